// The classes the in-process WMI service answers, and how an area adds one.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/wmi/wbemcli.h"

namespace qmv::platform::wmi {

// One property value: null, a string or a 32-bit unsigned number.
struct Value {
  enum class Kind { Null, String, UInt32 } kind = Kind::Null;
  std::wstring text;
  uint32_t number = 0;
  static Value Of(std::wstring s) { return {Kind::String, std::move(s), 0}; }
  static Value Of(uint32_t n) { return {Kind::UInt32, {}, n}; }
};

// Property name (as the class spells it) and value; properties of the class
// missing from a row are null.
using Row = std::vector<std::pair<std::wstring, Value>>;

struct ClassDefinition {
  std::wstring name;
  std::vector<std::pair<std::wstring, CIMTYPE>> properties;
  std::function<std::vector<Row>()> rows;
};

// Adds (or replaces) a class of ROOT\CIMV2.
void RegisterClass(ClassDefinition definition);

}  // namespace qmv::platform::wmi
