/*
 * Builds a dialog template as a growing byte buffer, header first and then one record per control.
 * The constructor writes the header with an item count of zero, and each Add appends a record
 * through AddItem and patches that count, so the buffer is a complete template after every call.
 * Fields go through Word, Dword and Text, which append in order, so the order of calls is the
 * layout.
 */
#include "platform/user/dialogs/DialogTemplateWriter.h"

#include <cstring>

#include "platform/base/utf.h"

namespace qmv::platform::user::dialogs {

DialogTemplateWriter::DialogTemplateWriter(DWORD style, short x, short y, short cx, short cy, const std::wstring& title,
                                           const std::wstring& face, WORD points, bool extended, DWORD exStyle)
    : m_extended(extended) {
  // Set before the style is written, because this bit tells a reader that the font block follows
  // the title.
  if (!face.empty() || points == 0x7FFF) style |= DS_SETFONT;
  if (extended) {
    Word(1);
    Word(0xFFFF);
    Dword(0);  // help id
    Dword(exStyle);
    Dword(style);
  } else {
    Dword(style);
    Dword(exStyle);
  }
  // The count sits at byte 16 of an extended header and byte 8 of a plain one, so its offset is
  // kept for AddItem.
  m_countAt = m_bytes.size();
  Word(0);
  Word(static_cast<WORD>(x));
  Word(static_cast<WORD>(y));
  Word(static_cast<WORD>(cx));
  Word(static_cast<WORD>(cy));
  Word(0);  // no menu
  Word(0);  // the dialog class
  Text(title);
  if (style & DS_SETFONT) {
    Word(points);
    if (extended) {
      Word(FW_NORMAL);
      m_bytes.push_back(0);
      m_bytes.push_back(DEFAULT_CHARSET);
    }
    Text(face);
  }
}

DialogTemplateWriter& DialogTemplateWriter::Add(WORD classOrdinal, const std::wstring& text, DWORD id, DWORD style,
                                                short x, short y, short cx, short cy, DWORD exStyle) {
  AddItem(true, classOrdinal, L"", text, id, style, x, y, cx, cy, exStyle);
  return *this;
}

DialogTemplateWriter& DialogTemplateWriter::Add(const std::wstring& className, const std::wstring& text, DWORD id,
                                                DWORD style, short x, short y, short cx, short cy, DWORD exStyle) {
  AddItem(false, 0, className, text, id, style, x, y, cx, cy, exStyle);
  return *this;
}

void DialogTemplateWriter::AddItem(bool ordinal, WORD classOrdinal, const std::wstring& className,
                                   const std::wstring& text, DWORD id, DWORD style, short x, short y, short cx,
                                   short cy, DWORD exStyle) {
  // Each item starts on a DWORD boundary: a buffer of 30 bytes is padded to 32 first.
  Align();
  if (m_extended) {
    Dword(0);
    Dword(exStyle);
    Dword(style | WS_CHILD | WS_VISIBLE);
  } else {
    Dword(style | WS_CHILD | WS_VISIBLE);
    Dword(exStyle);
  }
  Word(static_cast<WORD>(x));
  Word(static_cast<WORD>(y));
  Word(static_cast<WORD>(cx));
  Word(static_cast<WORD>(cy));
  if (m_extended)
    Dword(id);
  else
    Word(static_cast<WORD>(id));
  if (ordinal) {
    Word(0xFFFF);
    Word(classOrdinal);
  } else {
    Text(className);
  }
  Text(text);
  // No creation data follows the item.
  Word(0);
  ++m_count;
  std::memcpy(m_bytes.data() + m_countAt, &m_count, sizeof m_count);
}

// The pointer is into the vector, so a later Add may reallocate and leave it dangling.
const DLGTEMPLATE* DialogTemplateWriter::Get() { return reinterpret_cast<const DLGTEMPLATE*>(m_bytes.data()); }

void DialogTemplateWriter::Word(WORD w) {
  m_bytes.push_back(static_cast<BYTE>(w & 0xFF));
  m_bytes.push_back(static_cast<BYTE>(w >> 8));
}
void DialogTemplateWriter::Dword(DWORD d) {
  Word(static_cast<WORD>(d & 0xFFFF));
  Word(static_cast<WORD>(d >> 16));
}
void DialogTemplateWriter::Text(const std::wstring& s) {
  for (char16_t c : qmv::platform::WideToUtf16(s)) Word(static_cast<WORD>(c));
  Word(0);
}
void DialogTemplateWriter::Align() {
  while (m_bytes.size() % 4) m_bytes.push_back(0);
}

}  // namespace qmv::platform::user::dialogs
