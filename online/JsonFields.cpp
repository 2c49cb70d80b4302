/*
 * Reads single values out of parsed JSON and reports whether a fitting one was found.
 * ReadJsonFields runs a list of such reads in order and drops their results, so every listed field
 * is optional and keeps its earlier value.
 */
#include "online/JsonFields.h"

#include <rapidjson/pointer.h>

namespace qmv::online {

bool ReadJsonText(const rapidjson::Value& root, const char* pointer, std::string& out) {
  const rapidjson::Value* v = rapidjson::Pointer(pointer).Get(root);
  if (!v) return false;
  if (v->IsString()) {
    out.assign(v->GetString(), v->GetStringLength());
    return true;
  }
  if (v->IsInt64()) {
    out = std::to_string(v->GetInt64());
    return true;
  }
  // Reached by integers above the signed 64-bit range, such as 9223372036854775808.
  if (v->IsUint64()) {
    out = std::to_string(v->GetUint64());
    return true;
  }
  return false;
}

bool ReadJsonInt(const rapidjson::Value& root, const char* pointer, int32_t& out) {
  const rapidjson::Value* v = rapidjson::Pointer(pointer).Get(root);
  if (!v) return false;
  // Fractions and integers beyond 32 bits, such as 2147483648, fail this test and the next.
  if (v->IsInt()) {
    out = v->GetInt();
    return true;
  }
  if (v->IsBool()) {
    out = v->GetBool() ? 1 : 0;
    return true;
  }
  return false;
}

void ReadJsonFields(const rapidjson::Value& root, std::initializer_list<JsonField> fields) {
  for (const JsonField& field : fields) {
    if (field.text) ReadJsonText(root, field.pointer, *field.text);
    if (field.number) ReadJsonInt(root, field.pointer, *field.number);
  }
}

}  // namespace qmv::online
