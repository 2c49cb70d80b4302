// Dialog templates (DLGTEMPLATE and DLGTEMPLATEEX with their items) read into
// one form: the layouts are Windows', with UTF-16 text and WORD or DWORD
// alignment, whether they come from a resource or were built in memory.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/user/winuser.h"

namespace qmv::platform::user::dialogs {

// A name in a template: absent, an ordinal (0xFFFF prefix) or a string.
struct NameOrOrdinal {
  bool present = false;
  WORD ordinal = 0;  // non-zero for an ordinal
  std::wstring text;

  // The pointer form Windows' calls take: MAKEINTRESOURCE for an ordinal.
  LPCWSTR AsParam() const {
    if (!present) return nullptr;
    return ordinal ? MAKEINTRESOURCEW(ordinal) : text.c_str();
  }
};

struct DialogItem {
  DWORD helpId = 0;
  DWORD style = 0;
  DWORD exStyle = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  DWORD id = 0;
  NameOrOrdinal cls;  // ordinals 0x80..0x85 name the predefined classes
  NameOrOrdinal text;
  std::vector<BYTE> data;  // creation data, passed in CREATESTRUCT
};

struct DialogTemplate {
  bool extended = false;
  DWORD helpId = 0;
  DWORD style = 0;
  DWORD exStyle = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  NameOrOrdinal menu;
  NameOrOrdinal cls;
  std::wstring title;
  bool hasFont = false;
  WORD pointSize = 0;
  WORD weight = FW_NORMAL;
  BYTE italic = 0;
  BYTE charset = DEFAULT_CHARSET;
  std::wstring face;
  std::vector<DialogItem> items;
};

// Reads a template of at most `size` bytes (SIZE_MAX when the caller does not
// know, as for templates in memory). False when it is cut short or malformed.
// `used` gets the template's length in bytes, for callers that copy it.
bool ParseDialogTemplate(const void* data, size_t size, DialogTemplate& out, size_t* used = nullptr);

// The class name of a predefined ordinal (0x80 Button ... 0x85 ComboBox), or null.
LPCWSTR PredefinedClassName(WORD ordinal);

}  // namespace qmv::platform::user::dialogs
