// The common-control wrappers' run-time classes, image lists made from
// bitmap resources, and the masked edit's keyboard and text handling.
#include <algorithm>
#include <cwchar>
#include <cwctype>

#include "platform/mfc/afxcmn.h"
#include "platform/resources/resourceapi.h"

// Gives the control classes their run-time type information, builds image lists from bitmaps, and
// makes an edit hold text of a fixed shape. The masked edit works from two strings of equal
// length: a space in m_strMask marks a separator copied from m_strInputTemplate, another character
// marks an input position and names the class it takes. WindowProc filters typing, deletion,
// clipboard messages and WM_SETTEXT against them, then hands the finished text to the edit through
// DefWindowProc, so its own WM_SETTEXT check is not entered again. An empty mask turns the
// filtering off.
IMPLEMENT_DYNAMIC(CImageList, CObject)
IMPLEMENT_DYNAMIC(CListCtrl, CWnd)
IMPLEMENT_DYNAMIC(CHeaderCtrl, CWnd)
IMPLEMENT_DYNAMIC(CSliderCtrl, CWnd)
IMPLEMENT_DYNAMIC(CSpinButtonCtrl, CWnd)
IMPLEMENT_DYNAMIC(CProgressCtrl, CWnd)
IMPLEMENT_DYNAMIC(CToolTipCtrl, CWnd)
IMPLEMENT_DYNAMIC(CLinkCtrl, CWnd)
IMPLEMENT_DYNAMIC(CHotKeyCtrl, CWnd)
IMPLEMENT_DYNAMIC(CMFCMaskedEdit, CEdit)

BOOL CImageList::Create(UINT nBitmapID, int cx, int nGrow, COLORREF crMask) {
  return Attach(ImageList_LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(nBitmapID), cx, nGrow, crMask,
                                     IMAGE_BITMAP, LR_CREATEDIBSECTION));
}

// Draws the item's first-column text into a bitmap the size of its row and returns that as a
// one-image list. The caller owns the list and must delete it; null means a bad index, an empty
// rectangle or a failed image list.
CImageList* CListCtrl::CreateDragImage(int nItem, LPPOINT lpPoint) {
  CRect rect;
  if (nItem < 0 || nItem >= GetItemCount() || !GetItemRect(nItem, &rect, LVIR_BOUNDS) || rect.IsRectEmpty())
    return nullptr;
  HDC screen = ::GetDC(m_hWnd);
  HDC dc = ::CreateCompatibleDC(screen);
  HBITMAP bitmap = ::CreateCompatibleBitmap(screen, rect.Width(), rect.Height());
  HGDIOBJ oldBitmap = ::SelectObject(dc, bitmap);
  CRect area(0, 0, rect.Width(), rect.Height());
  ::FillRect(dc, &area, ::GetSysColorBrush(COLOR_WINDOW));
  HFONT font = reinterpret_cast<HFONT>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0));
  // Without a font of its own the list draws in the DC's default one, and oldFont stays null so
  // nothing is put back below.
  HGDIOBJ oldFont = font ? ::SelectObject(dc, font) : nullptr;
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
  CRect label;
  GetItemRect(nItem, &label, LVIR_LABEL);
  // From the list's client coordinates to the bitmap's: a row at left 10 with its label at left 30
  // draws the text at x = 20.
  label.OffsetRect(-rect.left, -rect.top);
  CString text = GetItemText(nItem, 0);
  ::DrawTextW(dc, text.GetString(), text.GetLength(), &label,
              DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
  if (oldFont) ::SelectObject(dc, oldFont);
  ::SelectObject(dc, oldBitmap);
  ::DeleteDC(dc);
  ::ReleaseDC(m_hWnd, screen);
  auto* images = new CImageList;
  // The new list is empty, so a successful add returns index 0. The image list keeps its own copy,
  // so the bitmap can be deleted either way.
  bool made = images->Create(rect.Width(), rect.Height(), ILC_COLOR32 | ILC_MASK, 1, 0) &&
              ImageList_Add(images->m_hImageList, bitmap, nullptr) == 0;
  ::DeleteObject(bitmap);
  if (!made) {
    delete images;
    return nullptr;
  }
  if (lpPoint) *lpPoint = rect.TopLeft();
  return images;
}

// ---------------------------------------------------------------------------
// The masked edit.

void CMFCMaskedEdit::EnableMask(LPCTSTR lpszMask, LPCTSTR lpszInputTemplate, TCHAR chMaskInputTemplate,
                                LPCTSTR lpszValid) {
  // A null string counts as empty, and an empty or unequal pair returns early with the former mask
  // still in force.
  CString mask = lpszMask ? lpszMask : L"";
  CString input = lpszInputTemplate ? lpszInputTemplate : L"";
  // The mask and the template name the same positions.
  if (mask.IsEmpty() || mask.GetLength() != input.GetLength()) return;
  m_strMask = mask;
  m_strInputTemplate = input;
  m_chMaskInputTemplate = chMaskInputTemplate;
  SetValidChars(lpszValid);
  if (m_hWnd) {
    // Empty positions show the template character.
    CString shown = input;
    // Mask "DD DD" with template "__:__" and character '#' shows "##:##".
    for (int i = 0; i < shown.GetLength(); ++i)
      if (m_strMask[i] != L' ') shown.SetAt(i, m_chMaskInputTemplate);
    CEdit::DefWindowProc(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(shown.GetString()));
  }
}

void CMFCMaskedEdit::DisableMask() {
  m_strMask.Empty();
  m_strInputTemplate.Empty();
}

// The valid set, when there is one, narrows every class: with "01" a '2' fails even for 'D'. The
// lower-case classes also take a space, and an unlisted mask character takes nothing.
BOOL CMFCMaskedEdit::IsMaskedChar(TCHAR chChar, TCHAR chMaskChar) const {
  if (!m_strValid.IsEmpty() && m_strValid.Find(chChar) < 0) return FALSE;
  const wint_t c = static_cast<wint_t>(chChar);
  switch (chMaskChar) {
    case L'D':
      return std::iswdigit(c) != 0;
    case L'd':
      return std::iswdigit(c) || chChar == L' ';
    case L'+':
      return chChar == L'+' || chChar == L'-' || chChar == L' ';
    case L'C':
      return std::iswalpha(c) != 0;
    case L'c':
      return std::iswalpha(c) || chChar == L' ';
    case L'A':
      return std::iswalnum(c) != 0;
    case L'a':
      return std::iswalnum(c) || chChar == L' ';
    case L'*':
      return std::iswprint(c) != 0;
  }
  return FALSE;
}

// Searches from nPos itself onwards, whereas PrevInput looks strictly before it. In "DD DD"
// NextInput(2) is 3, PrevInput(3) is 1 and NextInput(5) is -1.
int CMFCMaskedEdit::NextInput(int nPos) const {
  for (int i = std::max(nPos, 0); i < m_strMask.GetLength(); ++i)
    if (m_strMask[i] != L' ') return i;
  return -1;
}

int CMFCMaskedEdit::PrevInput(int nPos) const {
  for (int i = std::min(nPos, m_strMask.GetLength()) - 1; i >= 0; --i)
    if (m_strMask[i] != L' ') return i;
  return -1;
}

// Arrives in WindowProc as WM_SETTEXT, so text that breaks the mask is refused there.
void CMFCMaskedEdit::SetWindowText(LPCTSTR lpszString) { ::SetWindowTextW(m_hWnd, lpszString); }

int CMFCMaskedEdit::GetWindowText(LPTSTR lpszStringBuf, int nMaxCount) const {
  CString text;
  GetWindowText(text);
  if (nMaxCount <= 0 || !lpszStringBuf) return 0;
  // One place is kept for the terminator: a buffer of 4 gets "123" out of "12345" and the result
  // is 3.
  int n = std::min(text.GetLength(), nMaxCount - 1);
  wmemcpy(lpszStringBuf, text.GetString(), static_cast<size_t>(n));
  lpszStringBuf[n] = 0;
  return n;
}

void CMFCMaskedEdit::GetWindowText(CString& rstrString) const {
  CWnd::GetWindowText(rstrString);
  if (m_strMask.IsEmpty() || !m_bGetMaskedCharsOnly || rstrString.GetLength() != m_strMask.GetLength()) return;
  CString masked;
  // "12:34" under "DD DD" comes back as "1234"; positions not yet filled keep their template
  // character.
  for (int i = 0; i < m_strMask.GetLength(); ++i)
    if (m_strMask[i] != L' ') masked += rstrString[i];
  rstrString = masked;
}

LRESULT CMFCMaskedEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_strMask.IsEmpty()) return CEdit::WindowProc(message, wParam, lParam);
  auto caret = [&] {
    DWORD start = 0, end = 0;
    CEdit::DefWindowProc(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    return static_cast<int>(start);
  };
  // Replaces one character in place, so the length never changes. It reads through CWnd to get the
  // separators too, and sets the caret afterwards because WM_SETTEXT moves it to the start.
  auto put = [&](int pos, TCHAR ch, int caretAfter) {
    CString text;
    CWnd::GetWindowText(text);
    if (text.GetLength() != m_strMask.GetLength()) return;
    text.SetAt(pos, ch);
    CEdit::DefWindowProc(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.GetString()));
    CEdit::DefWindowProc(EM_SETSEL, static_cast<WPARAM>(caretAfter), caretAfter);
  };
  switch (message) {
    case WM_CHAR: {
      auto ch = static_cast<TCHAR>(wParam);
      if (ch == VK_BACK) {
        // The previous input position empties; the caret goes there.
        int pos = PrevInput(caret());
        if (pos >= 0) put(pos, m_chMaskInputTemplate, pos);
        return 0;
      }
      if (ch < L' ') return CEdit::WindowProc(message, wParam, lParam);
      int pos = NextInput(caret());
      if (pos < 0 || !IsMaskedChar(ch, m_strMask[pos])) {
        ::MessageBeep(static_cast<UINT>(-1));
        return 0;
      }
      // Typing '2' at position 1 of "1_:__" gives "12:__" with the caret at 3, past the colon.
      int next = NextInput(pos + 1);
      put(pos, ch, next >= 0 ? next : pos + 1);
      return 0;
    }
    case WM_KEYDOWN:
      if (wParam == VK_DELETE) {
        int at = caret();
        int pos = NextInput(at);
        // Delete empties the next input position, even beyond a separator, and leaves the caret
        // where it was.
        if (pos >= 0) put(pos, m_chMaskInputTemplate, at);
        return 0;
      }
      break;
    case WM_SETTEXT: {
      // Text that does not fit the mask is refused; with masked characters
      // only, the input positions are filled in order.
      CString given = lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"";
      CString text = m_strInputTemplate;
      if (m_bSetMaskedCharsOnly) {
        int next = 0;
        for (int i = 0; i < text.GetLength(); ++i) {
          if (m_strMask[i] == L' ') continue;
          // A character that does not fit is used up all the same: "1x3" under "DD DD" gives
          // "1_:3_". Surplus characters are dropped.
          TCHAR ch = next < given.GetLength() ? given[next++] : m_chMaskInputTemplate;
          text.SetAt(i, IsMaskedChar(ch, m_strMask[i]) ? ch : m_chMaskInputTemplate);
        }
      } else {
        // The mask is not empty here, so null or empty text is refused too and the control keeps
        // what it shows.
        if (given.GetLength() != text.GetLength()) return FALSE;
        for (int i = 0; i < text.GetLength(); ++i) {
          if (m_strMask[i] == L' ') {
            if (given[i] != m_strInputTemplate[i]) return FALSE;
          } else if (given[i] != m_chMaskInputTemplate && !IsMaskedChar(given[i], m_strMask[i])) {
            return FALSE;
          }
          text.SetAt(i, given[i]);
        }
      }
      return CEdit::DefWindowProc(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.GetString()));
    }
    // Letting these through could change the text's length, and put gives up when it differs from
    // the mask's.
    case WM_PASTE:
    case WM_CUT:
    case WM_CLEAR:
      // The separators stay where they are.
      return 0;
  }
  return CEdit::WindowProc(message, wParam, lParam);
}
