// Two small controls: the hot-key control, which shows and keeps a key with
// its modifiers (and the combinations it must not accept), and SysLink, text
// with links marked as <a> that the parent hears about when one is clicked.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/comctl/ControlBase.h"
#include "platform/comctl/Controls.h"

namespace qmv::platform::comctl {

namespace {

// ---- Hot-key control ----

std::wstring KeyName(UINT vk) {
  // Digits and letters have virtual-key codes equal to their characters, so the code is itself the
  // name. The ranges below count from their first key: VK_F1 + 4 gives "F5".
  if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) return std::wstring(1, static_cast<wchar_t>(vk));
  if (vk >= VK_F1 && vk <= VK_F24) return L"F" + std::to_wstring(vk - VK_F1 + 1);
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return L"Num " + std::to_wstring(vk - VK_NUMPAD0);
  switch (vk) {
    case VK_SPACE:
      return L"Space";
    case VK_BACK:
      return L"Backspace";
    case VK_TAB:
      return L"Tab";
    case VK_RETURN:
      return L"Enter";
    case VK_ESCAPE:
      return L"Esc";
    case VK_PRIOR:
      return L"Page Up";
    case VK_NEXT:
      return L"Page Down";
    case VK_END:
      return L"End";
    case VK_HOME:
      return L"Home";
    case VK_LEFT:
      return L"Left";
    case VK_UP:
      return L"Up";
    case VK_RIGHT:
      return L"Right";
    case VK_DOWN:
      return L"Down";
    case VK_INSERT:
      return L"Insert";
    case VK_DELETE:
      return L"Delete";
    case VK_PAUSE:
      return L"Pause";
    case VK_MULTIPLY:
      return L"Num *";
    case VK_ADD:
      return L"Num +";
    case VK_SUBTRACT:
      return L"Num -";
    case VK_DIVIDE:
      return L"Num /";
    case VK_DECIMAL:
      return L"Num Del";
  }
  // A key without a name here is still shown, by its code: 0xBA becomes "0xBA". Sixteen characters
  // hold even a full 32-bit value with its prefix and terminator.
  wchar_t code[16];
  swprintf(code, 16, L"0x%02X", vk);
  return code;
}

class HotKey : public Control {
 public:
  // The theme class is that of an edit box, which is why Paint draws with the edit parts and
  // states.
  HotKey(HWND hwnd, const CREATESTRUCTW*) : Control(hwnd, L"Edit") {}

  LRESULT Proc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    switch (msg) {
      case HKM_SETHOTKEY:
        // The key sits in the low byte and its HOTKEYF_ bits in the high one: Ctrl+Shift+F5 is
        // 0x0374. A key set this way isn't checked against the rules and sends no EN_CHANGE.
        m_vk = LOBYTE(LOWORD(wParam));
        m_mods = HIBYTE(LOWORD(wParam));
        Redraw();
        return 0;
      case HKM_GETHOTKEY:
        return MAKEWORD(m_vk, m_mods);
      case HKM_SETRULES:
        // wParam holds the HKCOMB_ combinations to refuse, lParam the modifiers to use in their
        // place. A key already stored is left as it is.
        m_invalid = static_cast<UINT>(wParam);
        m_fallback = LOWORD(lParam);
        return 0;
      case WM_GETDLGCODE:
        // Keeps a dialog from using the arrow keys to move the focus. Tab isn't asked for, so it
        // still leaves the control.
        return DLGC_WANTCHARS | DLGC_WANTARROWS;
      case WM_KEYDOWN:
      // Combinations with Alt arrive as system keys. They end here instead of in DefWindowProc, so
      // Alt+F4 is recorded and doesn't close the window.
      case WM_SYSKEYDOWN: {
        UINT vk = static_cast<UINT>(wParam);
        UINT mods = Modifiers();
        if (vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU) {
          // A modifier on its own drops the old key and shows what is held, such as "Ctrl + ",
          // until a main key follows.
          m_vk = 0;
          m_mods = mods;
        } else if ((vk == VK_BACK || vk == VK_DELETE) && mods == 0) {
          m_vk = 0;  // clears the key, as Windows does
          m_mods = 0;
        } else {
          m_vk = vk;
          // The fallback replaces the pressed modifiers and isn't added to them. If HKCOMB_NONE is
          // refused and the fallback is Ctrl and Alt, a plain K is stored as Ctrl + Alt + K.
          m_mods = Allowed(mods) ? mods : m_fallback;
          // Bit 24 marks an extended key, which tells the separate arrow keys from those on the
          // number pad. It is added after the rules are applied, so a fallback can't lose it.
          if (lParam & (1 << 24)) m_mods |= HOTKEYF_EXT;
        }
        Changed();
        return 0;
      }
      case WM_KEYUP:
      case WM_SYSKEYUP:
        // With no main key chosen, the display follows the modifiers still held and falls back to
        // "None" when the last goes up. A completed combination survives the release of its keys.
        if (m_vk == 0) {
          m_mods = Modifiers();
          Redraw();
        }
        return 0;
      case WM_CHAR:
      case WM_SYSCHAR:
        // The key was already taken on its way down; passing WM_SYSCHAR on would make Windows look
        // for a menu letter and beep.
        return 0;
      case WM_SETFOCUS:
      case WM_KILLFOCUS:
        // Both the themed border and the insertion mark depend on the focus.
        Redraw();
        return 0;
      case WM_LBUTTONDOWN:
        SetFocus(m_hwnd);
        return 0;
    }
    return Control::Proc(msg, wParam, lParam);
  }

  // HOTKEYF_EXT isn't shown. With modifiers alone the text keeps its trailing " + ", a sign that a
  // key is awaited.
  std::wstring Text() const {
    std::wstring text;
    if (m_mods & HOTKEYF_CONTROL) text += L"Ctrl + ";
    if (m_mods & HOTKEYF_SHIFT) text += L"Shift + ";
    if (m_mods & HOTKEYF_ALT) text += L"Alt + ";
    if (m_vk) text += KeyName(m_vk);
    return text.empty() ? L"None" : text;
  }

 protected:
  void Paint(HDC hdc) override {
    RECT client;
    GetClientRect(m_hwnd, &client);
    bool enabled = IsWindowEnabled(m_hwnd);
    if (Theme()) {
      int state = !enabled ? ETS_DISABLED : GetFocus() == m_hwnd ? ETS_FOCUSED : ETS_NORMAL;
      DrawThemeBackground(Theme(), hdc, EP_EDITTEXT, state, &client, nullptr);
    } else {
      FillSolid(hdc, client, GetSysColor(enabled ? COLOR_WINDOW : COLOR_3DFACE));
      RECT edge = client;
      DrawEdge(hdc, &edge, EDGE_SUNKEN, BF_RECT);
    }
    RECT text = client;
    InflateRect(&text, -Scale(3), 0);
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    std::wstring shown = Text();
    DrawTextW(hdc, shown.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    if (GetFocus() == m_hwnd) {
      // The insertion mark after the text, where the next key lands.
      SIZE size{};
      GetTextExtentPoint32W(hdc, shown.c_str(), static_cast<int>(shown.size()), &size);
      // Centres the mark on the same line as the text: a client height of 21 and a text height of
      // 15 put its top at 3.
      int top = (client.bottom - TextHeight()) / 2;
      FillSolid(hdc, {text.left + size.cx + 1, top, text.left + size.cx + 2, top + TextHeight()},
                GetSysColor(COLOR_WINDOWTEXT));
    }
  }

 private:
  // A negative GetKeyState means the key is down, as of the message being handled. The result lies
  // between 0 and 7.
  static UINT Modifiers() {
    return (GetKeyState(VK_SHIFT) < 0 ? HOTKEYF_SHIFT : 0) | (GetKeyState(VK_CONTROL) < 0 ? HOTKEYF_CONTROL : 0) |
           (GetKeyState(VK_MENU) < 0 ? HOTKEYF_ALT : 0);
  }
  bool Allowed(UINT mods) const {
    // Indexed by the modifier bits, Shift 1, Ctrl 2 and Alt 4, so 3 finds HKCOMB_SC. The table is
    // needed because the HKCOMB_ bits follow another order: 1 << 3 would be HKCOMB_A. Masking with
    // 7 keeps the index in range.
    static const UINT kCombination[8] = {HKCOMB_NONE, HKCOMB_S,  HKCOMB_C,  HKCOMB_SC,
                                         HKCOMB_A,    HKCOMB_SA, HKCOMB_CA, HKCOMB_SCA};
    return !(m_invalid & kCombination[mods & 7]);
  }
  void Changed() {
    Redraw();
    // Sent, not posted, after the new state is stored, so a parent asking with HKM_GETHOTKEY while
    // it handles this gets the new key.
    SendMessageW(Parent(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(m_hwnd), EN_CHANGE), reinterpret_cast<LPARAM>(m_hwnd));
  }

  // Zero in m_vk means no key, and zero in m_invalid means that no combination is refused.
  UINT m_vk = 0, m_mods = 0, m_invalid = 0, m_fallback = 0;
};

// ---- SysLink ----

struct Piece {
  std::wstring text;
  // Stays -1 for plain text. An index is used because a pointer would break when the vector of
  // links grows.
  int link = -1;  // index of the link it belongs to
};

struct Link {
  std::wstring id, url;
  UINT state = LIS_ENABLED;
  // One box per word, in client coordinates, so a link that wraps can cover several lines. Layout
  // rebuilds them on every run.
  std::vector<RECT> rects;
};

// Splits "<a href=\"u\" id=\"i\">text</a>" markup; anything else is text.
void ParseLinks(const std::wstring& markup, std::vector<Piece>& pieces, std::vector<Link>& links) {
  size_t pos = 0;
  // Reads one attribute's value, quoted or bare, and gives an empty string if the name or its
  // equals sign isn't found. The tag arrives without its closing bracket, so a bare value may end
  // with the string.
  auto attribute = [](const std::wstring& tag, const wchar_t* name) {
    size_t at = tag.find(name);
    if (at == std::wstring::npos) return std::wstring();
    at += wcslen(name);
    while (at < tag.size() && tag[at] == L' ') ++at;
    if (at >= tag.size() || tag[at] != L'=') return std::wstring();
    ++at;
    while (at < tag.size() && tag[at] == L' ') ++at;
    // Also steps past the opening quote, so the value starts at the character after it; a bare
    // value leaves quote at 0.
    wchar_t quote = at < tag.size() && (tag[at] == L'"' || tag[at] == L'\'') ? tag[at++] : 0;
    size_t end = quote ? tag.find(quote, at) : tag.find_first_of(L" >", at);
    return tag.substr(at, end == std::wstring::npos ? std::wstring::npos : end - at);
  };
  while (pos < markup.size()) {
    size_t open = markup.find(L"<a", pos);
    if (open == std::wstring::npos ||
        (open + 2 < markup.size() && markup[open + 2] != L'>' && markup[open + 2] != L' ')) {
      if (open == std::wstring::npos) {
        pieces.push_back({markup.substr(pos), -1});
        break;
      }
      // Another tag that merely starts with the same letter is text. "x<abbr>" gives "x<a" here
      // and the search goes on at "bbr>", so the loop always moves forward.
      pieces.push_back({markup.substr(pos, open + 2 - pos), -1});
      pos = open + 2;
      continue;
    }
    size_t tagEnd = markup.find(L'>', open);
    size_t close = tagEnd == std::wstring::npos ? std::wstring::npos : markup.find(L"</a>", tagEnd);
    // A tag that never ends or has no closing </a> leaves the whole remainder as literal text,
    // markup included.
    if (close == std::wstring::npos) {
      pieces.push_back({markup.substr(pos), -1});
      break;
    }
    if (open > pos) pieces.push_back({markup.substr(pos, open - pos), -1});
    std::wstring tag = markup.substr(open, tagEnd - open);
    Link link;
    link.url = attribute(tag, L"href");
    link.id = attribute(tag, L"id");
    links.push_back(link);
    // For Go <a href="u">here</a>! the tag ends at 14 and the closing one starts at 19, so four
    // characters from 15 give "here". The search resumes at 23, which leaves "!" as text.
    pieces.push_back({markup.substr(tagEnd + 1, close - tagEnd - 1), static_cast<int>(links.size()) - 1});
    pos = close + 4;
  }
}

// room counts characters including the terminator and must be at least 1, or room - 1 would wrap
// round. With room 48, a text of 60 is cut to 47 and the zero goes to index 47.
void CopyText(WCHAR* out, size_t room, const std::wstring& text) {
  size_t n = std::min(text.size(), room - 1);
  text.copy(out, n);
  out[n] = 0;
}

class SysLink : public Control {
 public:
  SysLink(HWND hwnd, const CREATESTRUCTW* create) : Control(hwnd, nullptr) {
    // The text given at creation comes in the create structure and not as WM_SETTEXT, so it has to
    // be parsed here.
    if (create && create->lpszName) SetMarkup(create->lpszName);
  }

  LRESULT Proc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    switch (msg) {
      case WM_SETTEXT:
        SetMarkup(lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"");
        // Lets Windows store the raw markup as the window's text, beside the parsed pieces.
        DefWindowProcW(m_hwnd, msg, wParam, lParam);
        Redraw();
        return TRUE;
      case LM_GETITEM:
      case LM_SETITEM: {
        auto* item = reinterpret_cast<LITEM*>(lParam);
        if (!item) return FALSE;
        Link* link = Find(*item);
        if (!link) return FALSE;
        if (msg == LM_GETITEM) {
          if (item->mask & LIF_STATE) item->state = link->state & item->stateMask;
          if (item->mask & LIF_ITEMID) CopyText(item->szID, MAX_LINKID_TEXT, link->id);
          if (item->mask & LIF_URL) CopyText(item->szUrl, L_MAX_URL_LENGTH, link->url);
        } else {
          // Changes just the bits named in stateMask. A focused, enabled link has state 3; mask 2
          // with state 0 leaves 1, disabled but still focused.
          if (item->mask & LIF_STATE) link->state = (link->state & ~item->stateMask) | (item->state & item->stateMask);
          // To rename a link, the caller must select it by index; if selected by id, szID is the
          // id it already has.
          if (item->mask & LIF_ITEMID) link->id = item->szID;
          if (item->mask & LIF_URL) link->url = item->szUrl;
          Redraw();
        }
        return TRUE;
      }
      case LM_HITTEST: {
        auto* info = reinterpret_cast<LHITTESTINFO*>(lParam);
        if (!info) return FALSE;
        int index = LinkAt(info->pt);
        if (index < 0) return FALSE;
        Describe(index, info->item);
        return TRUE;
      }
      case LM_GETIDEALHEIGHT: {
        // wParam is the widest the text may be, and 0 stands for the present client width. The
        // link boxes are then laid for that width until the next Layout.
        RECT r{0, 0, wParam ? static_cast<LONG>(wParam) : ClientWidth(), 0};
        Layout(nullptr, r);
        if (lParam) *reinterpret_cast<SIZE*>(lParam) = {r.right, r.bottom};
        return r.bottom;
      }
      case WM_GETDLGCODE:
        // Without links the control reports itself as static text, with nothing to operate by
        // keyboard.
        return m_links.empty() ? DLGC_STATIC : DLGC_WANTCHARS;
      case WM_LBUTTONDOWN: {
        int index = LinkAt({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        if (index >= 0) {
          // The focus moves first, so the item sent with the notification already carries
          // LIS_FOCUSED.
          Focus(index);
          Activate(index, NM_CLICK);
        }
        return 0;
      }
      case WM_KEYDOWN:
        if (wParam == VK_RETURN && m_focus >= 0 && !(Style() & LWS_IGNORERETURN)) Activate(m_focus, NM_RETURN);
        if (wParam == VK_SPACE && m_focus >= 0) Activate(m_focus, NM_CLICK);
        return 0;
      case WM_SETFOCUS:
        // The first focus goes to the first link; later the control returns to the link it had,
        // since losing the focus doesn't clear m_focus.
        if (m_focus < 0 && !m_links.empty()) Focus(0);
        Redraw();
        return 0;
      case WM_KILLFOCUS:
        Redraw();
        return 0;
      case WM_SETCURSOR: {
        POINT pt;
        // WM_SETCURSOR carries no position, so it is asked for and converted to client
        // coordinates. Away from a link the base class chooses the cursor.
        GetCursorPos(&pt);
        ScreenToClient(m_hwnd, &pt);
        if (LinkAt(pt) >= 0) {
          SetCursor(LoadCursorW(nullptr, IDC_HAND));
          return TRUE;
        }
        break;
      }
    }
    return Control::Proc(msg, wParam, lParam);
  }

 protected:
  void Paint(HDC hdc) override {
    RECT client;
    GetClientRect(m_hwnd, &client);
    m_textColour = GetSysColor(COLOR_WINDOWTEXT);
    if (Style() & LWS_TRANSPARENT)
      DrawThemeParentBackground(m_hwnd, hdc, &client);
    else {
      // Set before asking the parent, so that if it leaves the colour alone, reading it back gives
      // the system's text colour.
      SetTextColor(hdc, m_textColour);
      auto brush = reinterpret_cast<HBRUSH>(
          SendMessageW(Parent(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(hdc), reinterpret_cast<LPARAM>(m_hwnd)));
      m_textColour = GetTextColor(hdc);
      // The brush belongs to the parent or the system, so it isn't deleted here.
      FillRect(hdc, &client, brush ? brush : GetSysColorBrush(COLOR_3DFACE));
    }
    SetBkMode(hdc, TRANSPARENT);
    RECT r = client;
    Layout(hdc, r);
  }

 private:
  int ClientWidth() const {
    RECT client;
    GetClientRect(m_hwnd, &client);
    return client.right;
  }

  void SetMarkup(LPCWSTR markup) {
    m_pieces.clear();
    m_links.clear();
    // The old index may not exist among the new links, and Layout uses m_focus as an index without
    // a range check.
    m_focus = -1;
    ParseLinks(markup, m_pieces, m_links);
  }

  // Lays the text out word by word within `area`, drawing when `hdc` is
  // given; `area` comes back as the extent used.
  void Layout(HDC hdc, RECT& area) {
    HDC dc = hdc ? hdc : GetDC(m_hwnd);
    HGDIOBJ oldFont = SelectObject(dc, Font());
    LOGFONTW lf{};
    GetObjectW(Font(), sizeof(lf), &lf);
    lf.lfUnderline = TRUE;
    // GDI has no underline switch for a DC, so links need a second font made from the control's
    // own.
    HFONT underline = CreateFontIndirectW(&lf);
    int lineHeight = TextHeight();
    int x = area.left, y = area.top, right = area.left, width = area.right - area.left;
    for (auto& link : m_links) link.rects.clear();
    for (const Piece& piece : m_pieces) {
      bool isLink = piece.link >= 0;
      SelectObject(dc, isLink ? underline : Font());
      size_t start = 0;
      while (start < piece.text.size()) {
        size_t end = piece.text.find_first_of(L" \n", start);
        // A word takes its following space or line break with it: "Go to here" is laid out as "Go
        // ", "to " and "here".
        end = end == std::wstring::npos ? piece.text.size() : end + 1;
        std::wstring word = piece.text.substr(start, end - start);
        bool newline = !word.empty() && word.back() == L'\n';
        if (newline) word.pop_back();
        SIZE size{};
        GetTextExtentPoint32W(dc, word.c_str(), static_cast<int>(word.size()), &size);
        // At x 80 in a width of 100, a word of 30 would reach 110 and moves down a line. A word at
        // the left edge stays even if too wide, since a new line would give it no more room. Width
        // 0 turns wrapping off.
        if (x > area.left && width > 0 && x + size.cx > area.left + width) {
          x = area.left;
          y += lineHeight;
        }
        RECT box{x, y, x + size.cx, y + lineHeight};
        if (isLink) m_links[static_cast<size_t>(piece.link)].rects.push_back(box);
        if (hdc) {
          // Plain text, and links asked to look like it, take the colour the
          // parent set while answering WM_CTLCOLORSTATIC.
          COLORREF colour = m_textColour;
          if (isLink) {
            const UINT state = m_links[static_cast<size_t>(piece.link)].state;
            if (!(state & LIS_DEFAULTCOLORS))
              colour = (state & LIS_ENABLED) ? GetSysColor(COLOR_HOTLIGHT) : GetSysColor(COLOR_GRAYTEXT);
          }
          SetTextColor(dc, colour);
          TextOutW(dc, x, y, word.c_str(), static_cast<int>(word.size()));
        }
        x += size.cx;
        right = std::max(right, x);
        if (newline) {
          x = area.left;
          y += lineHeight;
        }
        start = end;
      }
    }
    if (hdc && m_focus >= 0 && GetFocus() == m_hwnd) {
      for (const RECT& r : m_links[static_cast<size_t>(m_focus)].rects) DrawFocusRect(dc, &r);
    }
    // The font must leave the DC before it is deleted, and a borrowed DC is released only after
    // that.
    SelectObject(dc, oldFont);
    DeleteObject(underline);
    if (!hdc) ReleaseDC(m_hwnd, dc);
    area.right = right;
    // The last line is counted although y still points at its top, so even empty text is one line
    // high.
    area.bottom = y + lineHeight;
  }

  int LinkAt(POINT pt) {
    RECT area{0, 0, ClientWidth(), 0};
    // Measures anew so that the boxes match the present size, even if nothing has been painted
    // since it changed.
    Layout(nullptr, area);
    for (size_t i = 0; i < m_links.size(); ++i)
      for (const RECT& r : m_links[i].rects)
        if (PtInRect(&r, pt)) return static_cast<int>(i);
    return -1;
  }

  Link* Find(const LITEM& item) {
    // An index takes precedence over an id when the mask has both. With equal ids the first link
    // is found. The pointer holds until new markup replaces the links.
    if (item.mask & LIF_ITEMINDEX)
      return item.iLink >= 0 && item.iLink < static_cast<int>(m_links.size())
                 ? &m_links[static_cast<size_t>(item.iLink)]
                 : nullptr;
    if (item.mask & LIF_ITEMID)
      for (auto& link : m_links)
        if (link.id == item.szID) return &link;
    return nullptr;
  }

  void Describe(int index, LITEM& item) const {
    const Link& link = m_links[static_cast<size_t>(index)];
    item.mask = LIF_ITEMINDEX | LIF_STATE | LIF_ITEMID | LIF_URL;
    item.iLink = index;
    item.state = link.state;
    // Every state bit is filled in, so all are marked as valid.
    item.stateMask = 0xFFFFFFFF;
    CopyText(item.szID, MAX_LINKID_TEXT, link.id);
    CopyText(item.szUrl, L_MAX_URL_LENGTH, link.url);
  }

  void Focus(int index) {
    for (auto& link : m_links) link.state &= ~static_cast<UINT>(LIS_FOCUSED);
    // Must be set before SetFocus, which runs the WM_SETFOCUS handler at once; if it found -1
    // there, it would choose the first link instead.
    m_focus = index;
    if (index >= 0) m_links[static_cast<size_t>(index)].state |= LIS_FOCUSED;
    SetFocus(m_hwnd);
    Redraw();
  }

  void Activate(int index, UINT code) {
    // A disabled link can hold the focus but never notifies the parent.
    if (!(m_links[static_cast<size_t>(index)].state & LIS_ENABLED)) return;
    NMLINK nm{};
    // The parent gets a copy, and nothing of the link is read after Notify, as the parent may
    // answer by setting new text.
    Describe(index, nm.item);
    Notify(code, &nm.hdr);
  }

  std::vector<Piece> m_pieces;
  std::vector<Link> m_links;
  COLORREF m_textColour = 0;
  int m_focus = -1;
};

}  // namespace

// Shares its name with the Windows function for system-wide keys but registers a window class,
// which must exist before such a control is created.
void RegisterHotKey() { RegisterControlClass(HOTKEY_CLASSW, &Make<HotKey>, CS_DBLCLKS, IDC_IBEAM); }
void RegisterSysLink() { RegisterControlClass(WC_LINK, &Make<SysLink>); }

}  // namespace qmv::platform::comctl
