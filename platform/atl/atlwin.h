// ATL's window helpers that the framework's dialogs use: the walk over a
// dialog template's items, of either template form (DLGTEMPLATE or
// DLGTEMPLATEEX), as laid out in resources (16-bit words, UTF-16 text).
#pragma once

#include "platform/user/winuser.h"

namespace ATL {

class _DialogSplitHelper {
 public:
#pragma pack(push, 2)
  struct DLGTEMPLATEEX {
    WORD dlgVer;
    WORD signature;
    DWORD helpID;
    DWORD exStyle;
    DWORD style;
    WORD cDlgItems;
    short x;
    short y;
    short cx;
    short cy;
  };
  struct DLGITEMTEMPLATEEX {
    DWORD helpID;
    DWORD exStyle;
    DWORD style;
    short x;
    short y;
    short cx;
    short cy;
    DWORD id;
  };
#pragma pack(pop)

  static bool IsDialogEx(const DLGTEMPLATE* pTemplate) {
    return reinterpret_cast<const DLGTEMPLATEEX*>(pTemplate)->signature == 0xFFFF;
  }
  static WORD DlgTemplateItemCount(const DLGTEMPLATE* pTemplate) {
    return IsDialogEx(pTemplate) ? reinterpret_cast<const DLGTEMPLATEEX*>(pTemplate)->cDlgItems : pTemplate->cdit;
  }
  static DWORD DlgTemplateStyle(const DLGTEMPLATE* pTemplate) {
    return IsDialogEx(pTemplate) ? reinterpret_cast<const DLGTEMPLATEEX*>(pTemplate)->style : pTemplate->style;
  }

  // The first item: after the header's menu, class and title, and the font
  // when the style has DS_SETFONT, on a DWORD boundary.
  static const DLGITEMTEMPLATE* FindFirstDlgItem(const DLGTEMPLATE* pTemplate) {
    const bool ex = IsDialogEx(pTemplate);
    auto* p = reinterpret_cast<const WORD*>(reinterpret_cast<const BYTE*>(pTemplate) +
                                            (ex ? sizeof(DLGTEMPLATEEX) : sizeof(DLGTEMPLATE)));
    p = SkipSzOrOrd(p);  // menu
    p = SkipSzOrOrd(p);  // class
    p = SkipSz(p);       // title
    if (DlgTemplateStyle(pTemplate) & DS_SETFONT) {
      p += ex ? 3 : 1;  // point size (and weight, italic and character set)
      p = SkipSz(p);    // face
    }
    return reinterpret_cast<const DLGITEMTEMPLATE*>(AlignDword(p));
  }

  // The item after pItem: past its class, title and creation data.
  static const DLGITEMTEMPLATE* FindNextDlgItem(const DLGITEMTEMPLATE* pItem, BOOL bDialogEx) {
    auto* p = reinterpret_cast<const WORD*>(reinterpret_cast<const BYTE*>(pItem) +
                                            (bDialogEx ? sizeof(DLGITEMTEMPLATEEX) : sizeof(DLGITEMTEMPLATE)));
    p = SkipSzOrOrd(p);  // class
    p = SkipSzOrOrd(p);  // title
    WORD extra = *p++;   // creation data, counted in bytes
    p = reinterpret_cast<const WORD*>(reinterpret_cast<const BYTE*>(p) + extra);
    return reinterpret_cast<const DLGITEMTEMPLATE*>(AlignDword(p));
  }

  // An item's id and rectangle (dialog units) in either form.
  static DWORD ItemId(const DLGITEMTEMPLATE* pItem, BOOL bDialogEx) {
    return bDialogEx ? reinterpret_cast<const DLGITEMTEMPLATEEX*>(pItem)->id : pItem->id;
  }
  static RECT ItemRect(const DLGITEMTEMPLATE* pItem, BOOL bDialogEx) {
    if (bDialogEx) {
      auto* ex = reinterpret_cast<const DLGITEMTEMPLATEEX*>(pItem);
      return RECT{ex->x, ex->y, ex->x + ex->cx, ex->y + ex->cy};
    }
    return RECT{pItem->x, pItem->y, pItem->x + pItem->cx, pItem->y + pItem->cy};
  }

 private:
  static const WORD* SkipSz(const WORD* p) {
    while (*p) ++p;
    return p + 1;
  }
  static const WORD* SkipSzOrOrd(const WORD* p) { return *p == 0xFFFF ? p + 2 : SkipSz(p); }
  static const WORD* AlignDword(const WORD* p) {
    auto address = reinterpret_cast<UINT_PTR>(p);
    return reinterpret_cast<const WORD*>((address + 3) & ~static_cast<UINT_PTR>(3));
  }
};

}  // namespace ATL
