// Dialog templates built in memory for the framework's tests.
#pragma once

#include <vector>

#include "platform/mfc/afxdlgs.h"

namespace qmv::mfc::testing {

// A dialog template built in memory.
class Template {
 public:
  Template(LPCWSTR title, short cx, short cy,
           DWORD style = DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU) {
    DLGTEMPLATE header{};
    header.style = style | DS_SETFONT;
    header.cx = cx;
    header.cy = cy;
    Add(&header, sizeof header);
    Word(0);  // no menu
    Word(0);  // the dialog class
    Text(title);
    Word(9);
    Text(L"DejaVu Sans");
  }
  // classAtom: 0x80 button, 0x81 edit, 0x82 static, 0x83 list box, 0x85 combo box.
  void Item(WORD classAtom, WORD id, DWORD style, LPCWSTR text, short x, short y, short cx, short cy) {
    while (m_bytes.size() % 4) m_bytes.push_back(0);
    DLGITEMTEMPLATE item{};
    item.style = style | WS_CHILD | WS_VISIBLE;
    item.x = x;
    item.y = y;
    item.cx = cx;
    item.cy = cy;
    item.id = id;
    Add(&item, sizeof item);
    Word(0xFFFF);
    Word(classAtom);
    Text(text);
    Word(0);
    ++reinterpret_cast<DLGTEMPLATE*>(m_bytes.data())->cdit;
  }
  LPCDLGTEMPLATE Get() const { return reinterpret_cast<LPCDLGTEMPLATE>(m_bytes.data()); }

 private:
  void Add(const void* p, size_t n) {
    auto* b = static_cast<const BYTE*>(p);
    m_bytes.insert(m_bytes.end(), b, b + n);
  }
  void Word(WORD w) { Add(&w, sizeof w); }
  void Text(LPCWSTR s) {
    for (; *s; ++s) Word(static_cast<WORD>(*s));
    Word(0);
  }
  std::vector<BYTE> m_bytes;
};

// A property page made from a template in memory, under a title.
inline void UseTemplate(PROPSHEETPAGEW& psp, const Template& t, LPCWSTR title) {
  psp.dwFlags |= PSP_DLGINDIRECT | PSP_USETITLE;
  psp.pResource = t.Get();
  psp.pszTitle = title;
}

}  // namespace qmv::mfc::testing
