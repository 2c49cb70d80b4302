// Members of the JSON answers the online code reads (the subtitle service's
// and yt-dlp's), found by JSON pointer ("/attributes/language"). A member
// that is missing or of another kind leaves the field as it was.
#pragma once

#include <rapidjson/document.h>

#include <cstdint>
#include <initializer_list>
#include <string>

namespace qmv::online {

// Text: a string as it is, an integer in decimal. False when not read.
bool ReadJsonText(const rapidjson::Value& root, const char* pointer, std::string& out);
// A number: an integer that fits, or a boolean as 0 or 1. False when not read.
bool ReadJsonInt(const rapidjson::Value& root, const char* pointer, int32_t& out);

// One field of a record and where the answer keeps it.
struct JsonField {
  JsonField(const char* pointer, std::string* text) : pointer(pointer), text(text) {}
  JsonField(const char* pointer, int32_t* number) : pointer(pointer), number(number) {}
  const char* pointer;
  std::string* text = nullptr;
  int32_t* number = nullptr;
};
void ReadJsonFields(const rapidjson::Value& root, std::initializer_list<JsonField> fields);

}  // namespace qmv::online
