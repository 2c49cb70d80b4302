// Writes dialog templates in memory (DLGTEMPLATEEX, or DLGTEMPLATE), as
// programs that build their dialogs at run time do: the layer's own dialogs
// (file and colour dialogs) and tests use it.
#pragma once

#include <string>
#include <vector>

#include "platform/user/winuser.h"

namespace qmv::platform::user::dialogs {

class DialogTemplateWriter {
 public:
  // A DLGTEMPLATEEX (extended) or DLGTEMPLATE, with the font when `face` is
  // given (or the message font: no face, 0x7FFF points). Controls are visible
  // children.
  DialogTemplateWriter(DWORD style, short x, short y, short cx, short cy, const std::wstring& title = L"",
                       const std::wstring& face = L"MS Shell Dlg", WORD points = 8, bool extended = true,
                       DWORD exStyle = 0);
  // A control by predefined ordinal (0x80 Button ...) or by class name.
  DialogTemplateWriter& Add(WORD classOrdinal, const std::wstring& text, DWORD id, DWORD style, short x, short y,
                            short cx, short cy, DWORD exStyle = 0);
  DialogTemplateWriter& Add(const std::wstring& className, const std::wstring& text, DWORD id, DWORD style, short x,
                            short y, short cx, short cy, DWORD exStyle = 0);
  const DLGTEMPLATE* Get();
  // The template's size in bytes (after Get).
  size_t Size() const { return m_bytes.size(); }

 private:
  void Word(WORD w);
  void Dword(DWORD d);
  void Text(const std::wstring& s);
  void Align();
  void AddItem(bool ordinal, WORD classOrdinal, const std::wstring& className, const std::wstring& text, DWORD id,
               DWORD style, short x, short y, short cx, short cy, DWORD exStyle);

  std::vector<BYTE> m_bytes;
  bool m_extended;
  WORD m_count = 0;
  size_t m_countAt = 0;
};

}  // namespace qmv::platform::user::dialogs
