// The Edit class: single-line and multi-line text with a selection and a
// caret, the clipboard commands, one level of undo, limits, passwords,
// numbers only, read-only text, margins and the EM_ messages.
#include <algorithm>
#include <cstring>
#include <cwctype>
#include <vector>

#include "platform/modules/libloaderapi.h"
#include "platform/process/globalmem.h"
#include "platform/user/controls/ControlsInternal.h"
#include "platform/user/controls/EditMenu.h"
#include "platform/uxtheme/uxtheme.h"

namespace qmv::platform::user::controls {
namespace {
// Apart from the other controls' pieces, which have the same names.
namespace edit_control {

// Counts UTF-16 units in the whole text. Replace is where the limit is enforced, so text given at
// creation or by WM_SETTEXT may be longer than it.
constexpr UINT kDefaultLimit = 32767;
constexpr WCHAR kPasswordChar = 0x25CF;  // the black circle of version 6 edits

// Offsets into EditState::text. After a word wrap the next line starts at start + length, and
// after a typed break at start + length + 2, past the CR LF. They describe the text as Layout last
// saw it, so a change of text must be followed by Layout.
struct Line {
  size_t start;
  size_t length;  // without the line break
};

// The text is one string with its CR LF pairs inside, and the selection, the lines and the undo
// positions are offsets into it. Two rules hold between messages: anchor and caret do not exceed
// text.size(), and lines has at least one entry. The functions below index lines without checking,
// so both matter.
struct EditState : ControlState {
  std::wstring text;
  // The end of the selection that stays put while Shift or a drag moves the caret. It may lie
  // before or after the caret; when they are equal nothing is selected. SelMin and SelMax give the
  // two in order.
  size_t anchor = 0;
  size_t caret = 0;
  UINT limit = kDefaultLimit;
  bool modified = false;
  bool canUndo = false;
  // A copy of the whole text rather than a record of the edit, which lets Undo swap it with the
  // current text.
  std::wstring undoText;
  size_t undoAnchor = 0, undoCaret = 0;
  bool typingRun = false;  // consecutive typing undoes as one
  // Zero shows the text as it is. A nonzero value also makes CopySelection refuse, which disables
  // cut along with copy.
  WCHAR password = 0;
  int leftMargin = -1;  // -1: from the font
  int rightMargin = -1;
  // Holds a rectangle set by EM_SETRECT and counts only while formatSet is true. Otherwise
  // FormatRect works the rectangle out again on each call from the client area, the margins and
  // the font.
  RECT format{};  // the formatting rectangle, client coordinates
  bool formatSet = false;
  int firstLine = 0;          // multi-line: the top visible line
  int scrollX = 0;            // pixels scrolled to the left
  std::vector<int> tabStops;  // dialog units
  std::wstring cue;
  bool focused = false;
  bool selecting = false;
  // Taken from the creation style at WM_NCCREATE. UpdateScrollBars goes by these two flags, not by
  // the window's present style.
  bool vbar = false;  // created with its own scroll bars
  bool hbar = false;
  std::vector<Line> lines;
};

DWORD Style(HWND hwnd) { return StyleOf(hwnd); }
bool Multi(HWND hwnd) { return (Style(hwnd) & ES_MULTILINE) != 0; }

size_t SelMin(const EditState* s) { return std::min(s->anchor, s->caret); }
size_t SelMax(const EditState* s) { return std::max(s->anchor, s->caret); }

// A DC with the control's font selected, released when it goes.
class FontDC {
 public:
  FontDC(HWND hwnd, const EditState* state) : m_hwnd(hwnd), m_dc(GetDC(hwnd)) {
    m_old = SelectObject(m_dc, ControlFont(state));
  }
  // The old font goes back before the DC is released, so that the control's font is not left
  // selected in a DC that others may get.
  ~FontDC() {
    SelectObject(m_dc, m_old);
    ReleaseDC(m_hwnd, m_dc);
  }
  HDC dc() const { return m_dc; }

 private:
  HWND m_hwnd;
  HDC m_dc;
  HGDIOBJ m_old;
};

// At least 1, even when the metrics cannot be read and tm stays zero, because callers divide by
// the result.
int LineHeight(HDC dc) {
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  return std::max<int>(1, tm.tmHeight);
}

int AverageWidth(HDC dc) {
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  return std::max<int>(1, tm.tmAveCharWidth);
}

// The text as shown: the password character stands for every character.
std::wstring Shown(const EditState* s, size_t start, size_t count) {
  // Measuring and drawing both go through this mask, so the caret and the selection line up with
  // the circles and not with the hidden letters. The caller must keep start within the text, as
  // substr throws beyond it.
  if (s->password) return std::wstring(count, s->password);
  return s->text.substr(start, count);
}

int TabWidth(HDC dc, const EditState* s) {
  // Tab stops count in dialog units: four to the average character.
  int units = s->tabStops.empty() ? 32 : s->tabStops.front();
  // With no stops set, 32 units make eight average characters: at an average width of 6 pixels the
  // tab is 32 * 6 / 4 = 48 pixels. The minimum of 1 keeps Offsets from dividing by zero.
  return std::max(1, units * AverageWidth(dc) / 4);
}

// The x of each character boundary of a piece of shown text, with tabs at
// their stops: result[i] is where character i starts, result[n] the end.
std::vector<int> Offsets(HDC dc, const EditState* s, const std::wstring& shown) {
  // One entry more than there are characters, so back() is valid for an empty line and gives a
  // width of 0.
  std::vector<int> out(shown.size() + 1, 0);
  int tab = TabWidth(dc, s);
  size_t i = 0;
  int x = 0;
  while (i < shown.size()) {
    if (shown[i] == L'\t') {
      // Moves to the next multiple of the tab width, even from a position exactly on a stop. With
      // 48-pixel tabs, x = 50 goes to 96, and x = 48 also goes to 96.
      x = (x / tab + 1) * tab;
      out[++i] = x;
      continue;
    }
    size_t j = i;
    while (j < shown.size() && shown[j] != L'\t') ++j;
    std::vector<int> extents(j - i);
    SIZE size{};
    // With no pointer for the fitting count, the maximum width of 0 is ignored and extents
    // receives the running width up to and including each character. Measuring the run as a whole
    // keeps the positions in step with how TextOutW will draw it.
    GetTextExtentExPointW(dc, shown.c_str() + i, static_cast<int>(j - i), 0, nullptr, extents.data(), &size);
    // The running width through character k is the left edge of character k + 1, hence the shift
    // by one.
    for (size_t k = i; k < j; ++k) out[k + 1] = x + extents[k - i];
    x += size.cx;
    i = j;
  }
  return out;
}

RECT FormatRect(HWND hwnd, EditState* s, HDC dc) {
  // A rectangle set by the program is used as it stands: margins, centring and the clamp below do
  // not apply to it.
  if (s->formatSet) return s->format;
  RECT r;
  GetClientRect(hwnd, &r);
  int avg = AverageWidth(dc);
  int left = s->leftMargin >= 0 ? s->leftMargin : std::max(1, avg / 4);
  int right = s->rightMargin >= 0 ? s->rightMargin : std::max(1, avg / 4);
  r.left += left;
  r.right -= right;
  if (!Multi(hwnd)) {
    // A single line sits in the middle of the control's height.
    int h = LineHeight(dc);
    // In a client area 24 pixels high with 16-pixel lines, top is 4 and the line covers 4 to 20. A
    // font taller than the control gives 0, so the text starts at the top edge and is cut off
    // below.
    int top = std::max<int>(0, (r.bottom - r.top - h) / 2);
    r.top += top;
    r.bottom = r.top + h;
  } else {
    r.top += 1;
  }
  // Margins wider than the control would otherwise give a negative width to the callers that
  // measure against it.
  if (r.right < r.left) r.right = r.left;
  return r;
}

// Either sign of horizontal scrolling, the automatic style or a horizontal scroll bar, turns
// wrapping off. Layout, ScrollToCaret and EM_LINESCROLL must agree on this, since wrapped text
// keeps scrollX at 0.
bool WordWraps(HWND hwnd) {
  DWORD style = Style(hwnd);
  return (style & ES_MULTILINE) && !(style & (ES_AUTOHSCROLL | WS_HSCROLL));
}

// Breaks the text into lines: at CR LF, and at the width of the formatting
// rectangle when the control wraps words.
void Layout(HWND hwnd, EditState* s) {
  s->lines.clear();
  if (!Multi(hwnd)) {
    // One entry covers everything, even empty text, so code that looks up a line works the same
    // for both kinds of edit.
    s->lines.push_back({0, s->text.size()});
    return;
  }
  FontDC fdc(hwnd, s);
  int width = 0;
  bool wrap = WordWraps(hwnd);
  if (wrap) {
    RECT r = FormatRect(hwnd, s, fdc.dc());
    width = r.right - r.left;
  }
  size_t pos = 0;
  const std::wstring& t = s->text;
  for (;;) {
    // Just the pair CR LF ends a line. A lone CR or LF stays inside its line as an ordinary
    // character.
    size_t end = t.find(L"\r\n", pos);
    size_t paraEnd = end == std::wstring::npos ? t.size() : end;
    size_t start = pos;
    // With no width at all nothing could fit, so the paragraph is left as one line instead of
    // being cut into single characters.
    if (wrap && width > 0) {
      while (start < paraEnd) {
        std::vector<int> x = Offsets(fdc.dc(), s, Shown(s, start, paraEnd - start));
        size_t fit = 0;
        while (fit < paraEnd - start && x[fit + 1] <= width) ++fit;
        // The rest of the paragraph fits; it is added after the loop, together with paragraphs
        // that needed no wrapping.
        if (fit == paraEnd - start) break;
        // Break after the last space that fits, or inside a word too long for the line.
        size_t brk = fit;
        // Looks back from the last character that fits. For "hello world" with 8 characters
        // fitting, the space at index 5 gives brk = 6: the first line is "hello " with its space,
        // and the next starts at "world". Without a space brk stays at fit and the word is split.
        for (size_t k = fit; k > 0; --k) {
          if (t[start + k - 1] == L' ') {
            brk = k;
            break;
          }
        }
        // When not even one character fits, one is taken anyway; otherwise start would not advance
        // and the loop would not end.
        if (brk == 0) brk = std::max<size_t>(1, fit);
        s->lines.push_back({start, brk});
        start += brk;
      }
    }
    // Also runs for an empty paragraph. Empty text therefore yields one line of length 0, and text
    // ending in CR LF yields an empty last line where the caret can stand.
    s->lines.push_back({start, paraEnd - start});
    if (end == std::wstring::npos) break;
    pos = end + 2;
  }
}

int LineOf(const EditState* s, size_t pos) {
  int found = 0;
  for (size_t i = 0; i < s->lines.size(); ++i) {
    if (s->lines[i].start <= pos) found = static_cast<int>(i);
  }
  return found;
}

int VisibleLines(HWND hwnd, EditState* s) {
  FontDC fdc(hwnd, s);
  RECT r = FormatRect(hwnd, s, fdc.dc());
  // Counts whole lines only: 50 pixels with 16-pixel lines give 3. The minimum of 1 keeps paging
  // and caret scrolling moving in a very low control.
  return std::max(1, static_cast<int>((r.bottom - r.top) / LineHeight(fdc.dc())));
}

// The client position of a character boundary.
POINT PosFromChar(HWND hwnd, EditState* s, size_t pos) {
  FontDC fdc(hwnd, s);
  RECT r = FormatRect(hwnd, s, fdc.dc());
  int lineIndex = LineOf(s, pos);
  const Line& line = s->lines[static_cast<size_t>(lineIndex)];
  std::vector<int> x = Offsets(fdc.dc(), s, Shown(s, line.start, line.length));
  // A position inside the line break is past the line's length; it is drawn at the end of the
  // line, and x is not read out of bounds.
  size_t inLine = std::min(pos - line.start, line.length);
  int lineWidth = x.back();
  int left = r.left;
  DWORD style = Style(hwnd);
  if (style & ES_CENTER)
    left = r.left + (r.right - r.left - lineWidth) / 2;
  else if (style & ES_RIGHT)
    left = r.right - lineWidth - 1;
  // Lines above firstLine get a y above the rectangle, and text scrolled away an x left of it.
  // ScrollToCaret depends on such outside values to tell which way to scroll.
  return POINT{left + x[inLine] - s->scrollX, r.top + (lineIndex - s->firstLine) * LineHeight(fdc.dc())};
}

size_t CharFromPos(HWND hwnd, EditState* s, POINT p) {
  FontDC fdc(hwnd, s);
  RECT r = FormatRect(hwnd, s, fdc.dc());
  int h = LineHeight(fdc.dc());
  // A point above the rectangle picks the line before the first visible one. Dragging the
  // selection past the top thus moves the caret there, and ScrollToCaret then scrolls up to it.
  int lineIndex = s->firstLine + (p.y >= r.top ? (p.y - r.top) / h : -1);
  lineIndex = std::clamp(lineIndex, 0, static_cast<int>(s->lines.size()) - 1);
  const Line& line = s->lines[static_cast<size_t>(lineIndex)];
  // Taking the line's origin from PosFromChar brings in alignment and horizontal scrolling, so rel
  // is measured from the line's first character wherever that is on screen.
  POINT origin = PosFromChar(hwnd, s, line.start);
  std::vector<int> x = Offsets(fdc.dc(), s, Shown(s, line.start, line.length));
  int rel = p.x - origin.x;
  // Steps over a character once the point is past its middle. For one that spans 20 to 30, rel =
  // 25 stays before it and rel = 26 goes after it. A point beyond the line's end gives the end,
  // before the line break.
  size_t best = 0;
  while (best < line.length && rel > (x[best] + x[best + 1]) / 2) ++best;
  return line.start + best;
}

void Notify(HWND hwnd, WORD code) { NotifyParent(hwnd, code); }

// A multi-line edit's own scroll bars show its lines and its widest line;
// they stay, disabled, when everything fits.
void UpdateScrollBars(HWND hwnd, EditState* s) {
  if (!Multi(hwnd) || !(s->vbar || s->hbar)) return;
  FontDC fdc(hwnd, s);
  RECT r = FormatRect(hwnd, s, fdc.dc());
  if (s->vbar) {
    int visible = std::max(1, static_cast<int>((r.bottom - r.top) / LineHeight(fdc.dc())));
    // The range ends at the last line's index and the page is the number of visible lines, so the
    // system stops the thumb at range - page + 1. With 10 lines and 4 visible that is 9 - 4 + 1 =
    // 6, the same value ScrollBy allows as its last.
    SCROLLINFO info{sizeof info,
                    SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL,
                    0,
                    std::max(0, static_cast<int>(s->lines.size()) - 1),
                    static_cast<UINT>(visible),
                    s->firstLine,
                    0};
    SetScrollInfo(hwnd, SB_VERT, &info, TRUE);
  }
  if (s->hbar) {
    int widest = 0;
    // Measures each line of the text, which makes this the costly part of an update for a long
    // text with a horizontal bar.
    for (const Line& line : s->lines)
      widest = std::max(widest, Offsets(fdc.dc(), s, Shown(s, line.start, line.length)).back());
    SCROLLINFO info{sizeof info,
                    SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL,
                    0,
                    widest,
                    static_cast<UINT>(std::max<LONG>(1, r.right - r.left)),
                    s->scrollX,
                    0};
    SetScrollInfo(hwnd, SB_HORZ, &info, TRUE);
  }
}

// Scrolls a multi-line edit as its scroll bars or the wheel ask.
void ScrollBy(HWND hwnd, EditState* s, bool vertical, WORD code, int thumb) {
  FontDC fdc(hwnd, s);
  RECT r = FormatRect(hwnd, s, fdc.dc());
  if (vertical) {
    int page = std::max(1, static_cast<int>((r.bottom - r.top) / LineHeight(fdc.dc())));
    // The highest first line that still fills the page, or 0 when all the lines fit.
    int last = std::max(0, static_cast<int>(s->lines.size()) - page);
    int line = s->firstLine;
    switch (code) {
      case SB_LINEUP:
        --line;
        break;
      case SB_LINEDOWN:
        ++line;
        break;
      case SB_PAGEUP:
        line -= page;
        break;
      case SB_PAGEDOWN:
        line += page;
        break;
      case SB_TOP:
        line = 0;
        break;
      case SB_BOTTOM:
        line = last;
        break;
      case SB_THUMBTRACK:
      case SB_THUMBPOSITION:
        line = thumb;
        break;
      // Codes that move nothing, such as the end of a scroll, leave without a repaint or a
      // notification.
      default:
        return;
    }
    line = std::clamp(line, 0, last);
    // At either end of the text the position does not change, and the parent must not be told of a
    // scroll that did not happen.
    if (line == s->firstLine) return;
    s->firstLine = line;
  } else {
    int step = AverageWidth(fdc.dc());
    int x = s->scrollX;
    switch (code) {
      case SB_LINELEFT:
        x -= step;
        break;
      case SB_LINERIGHT:
        x += step;
        break;
      case SB_PAGELEFT:
        x -= r.right - r.left;
        break;
      case SB_PAGERIGHT:
        x += r.right - r.left;
        break;
      case SB_LEFT:
        x = 0;
        break;
      case SB_THUMBTRACK:
      case SB_THUMBPOSITION:
        x = thumb;
        break;
      default:
        return;
    }
    x = std::max(0, x);
    if (x == s->scrollX) return;
    s->scrollX = x;
  }
  UpdateScrollBars(hwnd, s);
  InvalidateRect(hwnd, nullptr, TRUE);
  NotifyParent(hwnd, vertical ? EN_VSCROLL : EN_HSCROLL);
}

// Keeps the caret in view: scrolls lines (multi-line) or pixels (single line).
void ScrollToCaret(HWND hwnd, EditState* s) {
  if (Multi(hwnd)) {
    int line = LineOf(s, s->caret);
    int visible = VisibleLines(hwnd, s);
    if (line < s->firstLine) s->firstLine = line;
    if (line >= s->firstLine + visible) s->firstLine = line - visible + 1;
  }
  if (Multi(hwnd) && WordWraps(hwnd)) {
    s->scrollX = 0;
    UpdateScrollBars(hwnd, s);
    return;
  }
  FontDC fdc(hwnd, s);
  RECT r = FormatRect(hwnd, s, fdc.dc());
  POINT p = PosFromChar(hwnd, s, s->caret);
  int width = r.right - r.left;
  // Jumps by at least a third of the width, so that typing at the edge does not scroll on each
  // character. With a width of 300 and the caret 5 pixels past the right edge, the text moves by
  // 100, not by 6.
  if (p.x < r.left)
    s->scrollX -= std::max<int>(r.left - p.x, width / 3);
  else if (p.x >= r.right)
    s->scrollX += std::max<int>(p.x - r.right + 1, width / 3);
  s->scrollX = std::max(0, s->scrollX);
  UpdateScrollBars(hwnd, s);
}

// The order matters. Layout comes first because ScrollToCaret looks up the caret in lines, and the
// parent is told last, so a handler that reads the text or the selection finds them finished.
void Changed(HWND hwnd, EditState* s, bool notify) {
  Layout(hwnd, s);
  ScrollToCaret(hwnd, s);
  InvalidateRect(hwnd, nullptr, TRUE);
  if (notify) {
    Notify(hwnd, EN_UPDATE);
    Notify(hwnd, EN_CHANGE);
  }
}

// Clamps both ends to the text, so callers may pass positions beyond it. Setting a selection also
// ends the typing run: what is typed after a click or an arrow key is undone apart from what was
// typed before.
void SetSelection(HWND hwnd, EditState* s, size_t anchor, size_t caret) {
  s->anchor = std::min(anchor, s->text.size());
  s->caret = std::min(caret, s->text.size());
  s->typingRun = false;
  ScrollToCaret(hwnd, s);
  InvalidateRect(hwnd, nullptr, TRUE);
}

// Must run before the text or the selection changes. There is one level, so an earlier saved state
// is lost.
void SaveUndo(EditState* s) {
  s->undoText = s->text;
  s->undoAnchor = s->anchor;
  s->undoCaret = s->caret;
  s->canUndo = true;
}

// Replaces the selection with `insert` as far as the limit allows; false
// (and EN_MAXTEXT) when something did not fit.
bool Replace(HWND hwnd, EditState* s, std::wstring insert, bool canUndo, bool typing) {
  DWORD style = Style(hwnd);
  if (!Multi(hwnd)) {
    // A single line takes the text up to its first line break.
    size_t brk = insert.find_first_of(L"\r\n");
    if (brk != std::wstring::npos) insert.resize(brk);
  }
  if (style & ES_UPPERCASE)
    for (auto& c : insert) c = static_cast<WCHAR>(std::towupper(static_cast<wint_t>(c)));
  if (style & ES_LOWERCASE)
    for (auto& c : insert) c = static_cast<WCHAR>(std::towlower(static_cast<wint_t>(c)));
  size_t from = SelMin(s), to = SelMax(s);
  // The selection is about to go, so its characters count as free: limit 10, text 8 and selection
  // 3 leave 5 and give room 5. The comparison comes first because the sizes are unsigned and the
  // text may already exceed the limit; room is then 0.
  size_t room = s->limit > s->text.size() - (to - from) ? s->limit - (s->text.size() - (to - from)) : 0;
  bool truncated = insert.size() > room;
  if (truncated) insert.resize(room);
  if (!Multi(hwnd) && !(style & ES_AUTOHSCROLL) && !insert.empty()) {
    // Without automatic scrolling a single line takes only what fits its width.
    FontDC fdc(hwnd, s);
    RECT r = FormatRect(hwnd, s, fdc.dc());
    std::wstring would = s->text.substr(0, from) + insert + s->text.substr(to);
    // Drops characters from the end of the insertion until the whole resulting line fits,
    // measuring it anew each time. When the rest of the line is already too wide, nothing of the
    // insertion remains.
    while (!insert.empty() &&
           Offsets(fdc.dc(), s, s->password ? std::wstring(would.size(), s->password) : would).back() >
               r.right - r.left) {
      insert.pop_back();
      would = s->text.substr(0, from) + insert + s->text.substr(to);
      truncated = true;
    }
  }
  if (truncated) Notify(hwnd, EN_MAXTEXT);
  // Nothing to insert and nothing to delete: the undo state, the modified flag and the parent stay
  // untouched. An insertion cut down to nothing over a selection goes on and deletes the
  // selection.
  if (insert.empty() && from == to) return !truncated;
  // Only the first character of a typing run saves the state, so typing "abc" and undoing removes
  // all three. The test has to come before typingRun is updated below.
  if (canUndo && !(typing && s->typingRun)) SaveUndo(s);
  s->typingRun = typing;
  s->text.replace(from, to - from, insert);
  s->anchor = s->caret = from + insert.size();
  s->modified = true;
  Changed(hwnd, s, true);
  return !truncated;
}

bool CopySelection(HWND hwnd, EditState* s) {
  // WM_CUT deletes only after this function returns true, so a password or an empty selection is
  // left alone there too.
  if (s->password || SelMin(s) == SelMax(s)) return false;
  std::wstring piece = s->text.substr(SelMin(s), SelMax(s) - SelMin(s));
  if (!OpenClipboard(hwnd)) return false;
  EmptyClipboard();
  // Clipboard text needs a movable block and a terminating null, hence the extra character.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (piece.size() + 1) * sizeof(wchar_t));
  if (block) {
    std::memcpy(GlobalLock(block), piece.c_str(), (piece.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(block);
    // Once SetClipboardData succeeds the system owns the block, and freeing it here would spoil
    // the clipboard. It is ours to free only when the call fails.
    if (!SetClipboardData(CF_UNICODETEXT, block)) GlobalFree(block);
  }
  CloseClipboard();
  return block != nullptr;
}

void Paste(HWND hwnd, EditState* s) {
  if (Style(hwnd) & ES_READONLY) return;
  if (!OpenClipboard(hwnd)) return;
  std::wstring text;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (auto* p = static_cast<const wchar_t*>(GlobalLock(data))) {
      // The block's size bounds the search for the terminator, so data from another program
      // without one is not read past its end.
      text.assign(p, wcsnlen(p, GlobalSize(data) / sizeof(wchar_t)));
      GlobalUnlock(data);
    }
  }
  // Closed before Replace runs, because Replace notifies the parent, whose handler may want the
  // clipboard itself.
  CloseClipboard();
  if (Style(hwnd) & ES_NUMBER) {
    // One character that is not a digit refuses the whole paste: "12a" inserts nothing, not "12".
    if (text.find_first_not_of(L"0123456789") != std::wstring::npos) {
      MessageBeep(0);
      return;
    }
  }
  Replace(hwnd, s, text, true, false);
}

void Undo(HWND hwnd, EditState* s) {
  if (!s->canUndo) return;
  // Undoing twice redoes: the undo buffer takes what the undo replaced.
  std::swap(s->text, s->undoText);
  std::swap(s->anchor, s->undoAnchor);
  std::swap(s->caret, s->undoCaret);
  s->anchor = std::min(s->anchor, s->text.size());
  s->caret = std::min(s->caret, s->text.size());
  // The next typed character then saves a state of its own instead of joining a run from before
  // the undo.
  s->typingRun = false;
  s->modified = true;
  Changed(hwnd, s, true);
}

bool IsWordChar(WCHAR c) { return std::iswalnum(static_cast<wint_t>(c)) || c == L'_'; }

// Skips separators first and then the word before them, so the caret lands at a word's start: in
// "foo  bar" position 5 goes to 0. WordRight works the other way round, word first and then
// separators, and takes 0 to 5.
size_t WordLeft(const EditState* s, size_t pos) {
  while (pos > 0 && !IsWordChar(s->text[pos - 1])) --pos;
  while (pos > 0 && IsWordChar(s->text[pos - 1])) --pos;
  return pos;
}

size_t WordRight(const EditState* s, size_t pos) {
  while (pos < s->text.size() && IsWordChar(s->text[pos])) ++pos;
  while (pos < s->text.size() && !IsWordChar(s->text[pos])) ++pos;
  return pos;
}

// Extending keeps the anchor and moves only the caret; otherwise both go to the new place and the
// selection vanishes.
void MoveCaret(HWND hwnd, EditState* s, size_t to, bool extend) { SetSelection(hwnd, s, extend ? s->anchor : to, to); }

void KeyDown(HWND hwnd, EditState* s, WPARAM vk) {
  bool shift = GetKeyState(VK_SHIFT) & 0x8000;
  bool control = GetKeyState(VK_CONTROL) & 0x8000;
  size_t caret = s->caret;
  int line = LineOf(s, caret);
  // Refers into s->lines, which Layout clears and refills. It must not be used once Replace has
  // run in this function.
  const Line& current = s->lines[static_cast<size_t>(line)];
  // Keeps the caret's pixel column, not its character index, because characters differ in width.
  // The column is taken afresh from the caret each time, so after passing through a short line it
  // is that line's end that counts.
  auto toLine = [&](int target) {
    target = std::clamp(target, 0, static_cast<int>(s->lines.size()) - 1);
    POINT p = PosFromChar(hwnd, s, caret);
    POINT q = PosFromChar(hwnd, s, s->lines[static_cast<size_t>(target)].start);
    MoveCaret(hwnd, s, CharFromPos(hwnd, s, POINT{p.x, q.y}), shift);
  };
  switch (vk) {
    // Without Shift a selection collapses to its left end and the caret goes no further. A CR LF
    // is crossed in one step, so that the caret does not stop between the two characters.
    case VK_LEFT:
      if (!shift && SelMin(s) != SelMax(s))
        MoveCaret(hwnd, s, SelMin(s), false);
      else if (control)
        MoveCaret(hwnd, s, WordLeft(s, caret), shift);
      else if (caret > 0)
        MoveCaret(hwnd, s, caret >= 2 && s->text.compare(caret - 2, 2, L"\r\n") == 0 ? caret - 2 : caret - 1, shift);
      else
        MoveCaret(hwnd, s, 0, shift);
      break;
    case VK_RIGHT:
      if (!shift && SelMin(s) != SelMax(s))
        MoveCaret(hwnd, s, SelMax(s), false);
      else if (control)
        MoveCaret(hwnd, s, WordRight(s, caret), shift);
      else if (caret < s->text.size())
        MoveCaret(hwnd, s, s->text.compare(caret, 2, L"\r\n") == 0 ? caret + 2 : caret + 1, shift);
      else
        MoveCaret(hwnd, s, caret, shift);
      break;
    case VK_HOME:
      MoveCaret(hwnd, s, control ? 0 : current.start, shift);
      break;
    case VK_END:
      MoveCaret(hwnd, s, control ? s->text.size() : current.start + current.length, shift);
      break;
    case VK_UP:
      if (Multi(hwnd)) toLine(line - 1);
      break;
    case VK_DOWN:
      if (Multi(hwnd)) toLine(line + 1);
      break;
    case VK_PRIOR:
      if (Multi(hwnd)) toLine(line - VisibleLines(hwnd, s));
      break;
    case VK_NEXT:
      if (Multi(hwnd)) toLine(line + VisibleLines(hwnd, s));
      break;
    case VK_DELETE:
      if (Style(hwnd) & ES_READONLY) break;
      if (shift) {
        SendMessageW(hwnd, WM_CUT, 0, 0);
        break;
      }
      if (SelMin(s) == SelMax(s)) {
        if (caret >= s->text.size()) break;
        // Extends an empty selection over the next character, or over both halves of a CR LF, so
        // that Replace has something to delete. The field is set directly since Replace does the
        // layout and repainting.
        s->caret = s->text.compare(caret, 2, L"\r\n") == 0 ? caret + 2 : caret + 1;
      }
      Replace(hwnd, s, L"", true, false);
      break;
    case VK_INSERT:
      if (control)
        SendMessageW(hwnd, WM_COPY, 0, 0);
      else if (shift)
        SendMessageW(hwnd, WM_PASTE, 0, 0);
      break;
    default:
      break;
  }
}

void Char(HWND hwnd, EditState* s, WCHAR c) {
  DWORD style = Style(hwnd);
  // Ctrl with a letter arrives as the letter's place in the alphabet. These come before the
  // read-only test because selecting and copying stay allowed there; WM_CUT and WM_PASTE test the
  // style themselves. Sending messages instead of calling the functions lets a program that has
  // subclassed the edit see the commands.
  switch (c) {
    case 1:  // Ctrl+A
      SetSelection(hwnd, s, 0, s->text.size());
      return;
    case 3:  // Ctrl+C
      SendMessageW(hwnd, WM_COPY, 0, 0);
      return;
    case 22:  // Ctrl+V
      SendMessageW(hwnd, WM_PASTE, 0, 0);
      return;
    case 24:  // Ctrl+X
      SendMessageW(hwnd, WM_CUT, 0, 0);
      return;
    case 26:  // Ctrl+Z
      SendMessageW(hwnd, WM_UNDO, 0, 0);
      return;
    default:
      break;
  }
  if (style & ES_READONLY) return;
  if (c == L'\b') {
    if (SelMin(s) == SelMax(s)) {
      if (s->caret == 0) return;
      // Stretches the selection back over the previous character, or over a whole line break. In
      // "a\r\nb" with the caret at 3 the anchor becomes 1, so one Backspace joins the lines.
      s->anchor = s->caret >= 2 && s->text.compare(s->caret - 2, 2, L"\r\n") == 0 ? s->caret - 2 : s->caret - 1;
    }
    Replace(hwnd, s, L"", true, false);
    return;
  }
  if (c == L'\r' || c == L'\n') {
    // Either character is stored as CR LF, the one break Layout recognises.
    if (Multi(hwnd)) Replace(hwnd, s, L"\r\n", true, false);
    return;
  }
  // The record and unit separators are text (the context menu inserts them);
  // other control characters are keys, not text.
  if (c < 0x20 && c != L'\t' && c != 0x1E && c != 0x1F) return;
  if (c == L'\t' && !Multi(hwnd)) return;
  if ((style & ES_NUMBER) && (c < L'0' || c > L'9')) {
    // Windows shows a balloon here; the refusal is what counts.
    MessageBeep(0);
    return;
  }
  // The one call that marks its text as typing, which is what lets consecutive characters share an
  // undo state.
  Replace(hwnd, s, std::wstring(1, c), true, true);
}

void Paint(HWND hwnd, HDC dc) {
  auto* s = StateOf<EditState>(hwnd);
  DWORD style = Style(hwnd);
  bool enabled = IsWindowEnabled(hwnd);
  UINT colorMsg = (!enabled || (style & ES_READONLY)) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT;
  HBRUSH brush = ParentColors(hwnd, dc, colorMsg);
  RECT client;
  GetClientRect(hwnd, &client);
  // The whole client area is filled here because WM_ERASEBKGND reports itself done without
  // drawing.
  FillRect(dc, &client, brush);
  HGDIOBJ oldFont = SelectObject(dc, ControlFont(s));
  // ParentColors has already set the parent's text colour in the DC, so it is read back from
  // there; a disabled edit overrides it with grey.
  COLORREF textColor = enabled ? GetTextColor(dc) : GetSysColor(COLOR_GRAYTEXT);
  RECT r = FormatRect(hwnd, s, dc);
  int h = LineHeight(dc);
  int saved = SaveDC(dc);
  // Keeps horizontally scrolled text out of the margins. SaveDC before it lets RestoreDC remove
  // the clip and the colours in one go.
  IntersectClipRect(dc, r.left, r.top, r.right, Multi(hwnd) ? r.bottom : r.top + h);
  SetBkMode(dc, TRANSPARENT);
  bool showSel = s->focused || (style & ES_NOHIDESEL);
  if (s->text.empty() && !s->cue.empty() && !s->focused) {
    SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    TextOutW(dc, r.left, r.top, s->cue.c_str(), static_cast<int>(s->cue.size()));
  }
  for (int i = s->firstLine; i < static_cast<int>(s->lines.size()); ++i) {
    const Line& line = s->lines[static_cast<size_t>(i)];
    POINT origin = PosFromChar(hwnd, s, line.start);
    if (origin.y >= client.bottom) break;
    std::wstring shown = Shown(s, line.start, line.length);
    std::vector<int> x = Offsets(dc, s, shown);
    // The selection is cut down to this line's part. On a line it does not touch, from and to come
    // out equal, and no run counts as selected.
    size_t from = std::clamp(SelMin(s), line.start, line.start + line.length) - line.start;
    size_t to = std::clamp(SelMax(s), line.start, line.start + line.length) - line.start;
    // Runs of text between tabs, in the selection's colours where selected.
    size_t k = 0;
    while (k < shown.size()) {
      bool selected = showSel && k >= from && k < to;
      // A run ends where the selection begins or ends, or at a tab. "ab\tcd" with characters 1 to
      // 3 selected is drawn as "a", "b", the tab, "c" and "d", each from its own offset. A tab
      // draws no text, but a selected one still gets its highlight band.
      size_t end = k;
      while (end < shown.size() && (showSel && end >= from && end < to) == selected && shown[end] != L'\t') ++end;
      if (end == k) end = k + 1;  // a tab
      if (selected) {
        RECT band{origin.x + x[k], origin.y, origin.x + x[end], origin.y + h};
        FillRect(dc, &band, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
      } else {
        SetTextColor(dc, textColor);
      }
      if (shown[k] != L'\t') TextOutW(dc, origin.x + x[k], origin.y, shown.c_str() + k, static_cast<int>(end - k));
      k = end;
    }
  }
  // The caret is drawn as part of painting, so whatever moves it must also invalidate the window,
  // as SetSelection and Changed do.
  if (s->focused && SelMin(s) == SelMax(s)) {
    POINT p = PosFromChar(hwnd, s, s->caret);
    // Inverted like Windows' solid caret, so it shows on any background.
    RECT caret{p.x, p.y, p.x + std::max(1, Scale(hwnd, 1)), p.y + h};
    InvertRect(dc, &caret);
  }
  RestoreDC(dc, saved);
  SelectObject(dc, oldFont);
}

// The same choice as in Paint, so that the border and the inside ask the parent for the same
// colours.
UINT EditColorMessage(HWND hwnd) {
  return (!IsWindowEnabled(hwnd) || (Style(hwnd) & ES_READONLY)) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT;
}

// The combo box an edit is the field of, or null.
HWND ComboOf(HWND hwnd) {
  HWND parent = GetParent(hwnd);
  return parent && GetDlgCtrlID(hwnd) == 1001 && ClassIs(parent, L"ComboBox") ? parent : nullptr;
}

// The standard context menu: comctl32's menu with the items that cannot act
// now greyed, tracked at the point (the client centre for the keyboard's
// (-1, -1)); the chosen item is sent to the edit as its message.
void ContextMenu(HWND hwnd, EditState* s, LPARAM lParam) {
  if (GetFocus() != hwnd) SetFocus(hwnd);
  // The menu comes from comctl32 only if the process has it loaded already; GetModuleHandleW does
  // not load it, and without it no menu appears.
  HMODULE comctl = GetModuleHandleW(L"comctl32.dll");
  HMENU loaded = comctl ? LoadMenuW(comctl, MAKEINTRESOURCEW(1)) : nullptr;
  HMENU menu = loaded ? GetSubMenu(loaded, 0) : nullptr;
  if (!menu) {
    if (loaded) DestroyMenu(loaded);
    return;
  }
  POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  if (lParam == -1) {
    RECT client;
    GetClientRect(hwnd, &client);
    at = {(client.left + client.right) / 2, (client.top + client.bottom) / 2};
    ClientToScreen(hwnd, &at);
  }
  const DWORD style = Style(hwnd);
  const bool readOnly = (style & ES_READONLY) != 0, password = s->password != 0;
  const bool empty = SelMin(s) == SelMax(s);
  // True for empty text as well, since 0 equals its size, and Select All is then greyed.
  const bool all = SelMin(s) == 0 && SelMax(s) == s->text.size();
  auto enable = [menu](UINT id, bool on) { EnableMenuItem(menu, id, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED)); };
  enable(IDM_EDIT_UNDO, s->canUndo && !readOnly);
  enable(IDM_EDIT_CUT, !empty && !password && !readOnly);
  enable(IDM_EDIT_COPY, !empty && !password);
  enable(IDM_EDIT_PASTE, IsClipboardFormatAvailable(CF_UNICODETEXT) && !readOnly);
  enable(IDM_EDIT_DELETE, !empty && !readOnly);
  enable(IDM_EDIT_SELECTALL, !all);
  const LONG exStyle = GetWindowLongW(hwnd, GWL_EXSTYLE);
  const LONG rtlBits = WS_EX_RIGHT | WS_EX_RTLREADING;
  CheckMenuItem(menu, IDM_EDIT_RTLREADING, MF_BYCOMMAND | ((exStyle & rtlBits) ? MF_CHECKED : MF_UNCHECKED));
  // TPM_RETURNCMD makes the call return the chosen id, or 0 when the menu is dismissed, instead of
  // posting a command.
  const UINT command = static_cast<UINT>(
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, 0, hwnd, nullptr));
  // The popup belongs to the loaded menu and is destroyed with it, so menu must not be used after
  // this.
  DestroyMenu(loaded);
  // Messages are handled while the menu is open, and one of them may destroy the window and with
  // it the state. After this point s is not used; the work goes through messages to hwnd.
  if (!IsWindow(hwnd)) return;
  switch (command) {
    case IDM_EDIT_SELECTALL:
      SendMessageW(hwnd, EM_SETSEL, 0, -1);
      break;
    case IDM_EDIT_UNDO:
    case IDM_EDIT_CUT:
    case IDM_EDIT_COPY:
    case IDM_EDIT_PASTE:
    case IDM_EDIT_DELETE:
      // The id is sent unchanged, so these menu ids must equal the message numbers.
      SendMessageW(hwnd, command, 0, 0);
      break;
    case IDM_EDIT_RTLREADING:
      // Both bits change together: if either is set both are cleared, otherwise both are set. This
      // matches the check mark above, which shows when either is set.
      SetWindowLongW(hwnd, GWL_EXSTYLE, (exStyle & rtlBits) ? (exStyle & ~rtlBits) : (exStyle | rtlBits));
      InvalidateRect(hwnd, nullptr, TRUE);
      break;
    default:
      // The id's distance from the first insert item is the index into the table, so the ids must
      // be consecutive and in the table's order. Going through WM_CHAR applies the read-only and
      // digits-only rules.
      if (command >= IDM_EDIT_INSERTFIRST && command <= IDM_EDIT_INSERTLAST)
        SendMessageW(hwnd, WM_CHAR, kEditControlCharacters[command - IDM_EDIT_INSERTFIRST], 0);
      break;
  }
}

LRESULT CALLBACK EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* s = StateOf<EditState>(hwnd);
  // A window gets messages before WM_NCCREATE and may get some after WM_NCDESTROY, when there is
  // no state to work on.
  if (!s && msg != WM_NCCREATE) return DefWindowProcW(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_NCCREATE: {
      auto* state = new EditState;
      AttachState(hwnd, state);
      UseClassCursor(hwnd, IDC_IBEAM);
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
      if (cs->style & ES_PASSWORD) state->password = kPasswordChar;
      state->vbar = (cs->style & WS_VSCROLL) != 0;
      state->hbar = (cs->style & WS_HSCROLL) != 0;
      // A name that is a resource number is not a pointer to text and must not be read.
      if (cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) state->text = cs->lpszName;
      if (!(cs->style & ES_MULTILINE)) {
        size_t brk = state->text.find_first_of(L"\r\n");
        if (brk != std::wstring::npos) state->text.resize(brk);
      }
      // Gives lines its first entry before other messages look at it; WM_SIZE lays the text out
      // again for the real size.
      Layout(hwnd, state);
      return TRUE;
    }
    case WM_NCDESTROY:
      DetachState(hwnd);
      return 0;
    case WM_GETDLGCODE: {
      LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
      auto* m = reinterpret_cast<const MSG*>(lParam);
      // Enter is claimed from the dialog only by a multi-line edit with ES_WANTRETURN. The message
      // pointer may be null when the dialog merely asks what the control wants in general.
      if (Multi(hwnd) && m && m->message == WM_KEYDOWN && m->wParam == VK_RETURN && (Style(hwnd) & ES_WANTRETURN))
        code |= DLGC_WANTALLKEYS;
      // A combo box's field lets its list take Enter and Esc while dropped.
      if (HWND combo = ComboOf(hwnd)) code |= SendMessageW(combo, WM_GETDLGCODE, wParam, lParam) & DLGC_WANTMESSAGE;
      return code;
    }
    case WM_SETFONT:
      s->font = reinterpret_cast<HFONT>(wParam);
      // Margins go back to following the font, and the text is laid out again because character
      // widths have changed. The font handle is only kept, not owned.
      s->leftMargin = s->rightMargin = -1;
      Layout(hwnd, s);
      if (LOWORD(lParam)) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(s->font);
    case WM_SETTEXT: {
      std::wstring text = lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"";
      if (!Multi(hwnd)) {
        size_t brk = text.find_first_of(L"\r\n");
        if (brk != std::wstring::npos) text.resize(brk);
      }
      // Set directly and not through Replace, so the limit and the case styles do not apply and
      // the change cannot be undone. The selection and scroll positions are reset before Changed
      // uses them.
      s->text = text;
      s->anchor = s->caret = 0;
      s->canUndo = false;
      s->modified = false;
      s->scrollX = 0;
      s->firstLine = 0;
      s->typingRun = false;
      DefWindowProcW(hwnd, msg, wParam, reinterpret_cast<LPARAM>(L""));  // the title stays empty
      // A multi-line edit does not report text its program set.
      Changed(hwnd, s, !Multi(hwnd));
      return TRUE;
    }
    case WM_GETTEXT: {
      auto* buffer = reinterpret_cast<LPWSTR>(lParam);
      if (!buffer || !wParam) return 0;
      // wParam counts the terminator: room for 4 gives 3 characters and the null. The test for
      // zero above keeps the subtraction from wrapping round.
      size_t n = std::min(s->text.size(), static_cast<size_t>(wParam) - 1);
      s->text.copy(buffer, n);
      buffer[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(s->text.size());
    case WM_SIZE:
      Layout(hwnd, s);
      ScrollToCaret(hwnd, s);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_VSCROLL:
    case WM_HSCROLL: {
      if (!Multi(hwnd)) return 0;
      bool vertical = msg == WM_VSCROLL;
      int thumb = static_cast<short>(HIWORD(wParam));
      if (LOWORD(wParam) == SB_THUMBTRACK || LOWORD(wParam) == SB_THUMBPOSITION) {
        // The message carries only 16 bits of the thumb's position. The tracking position from
        // GetScrollInfo is a full int, which texts of more than 32767 lines need.
        SCROLLINFO info{sizeof info, SIF_TRACKPOS, 0, 0, 0, 0, 0};
        if (GetScrollInfo(hwnd, vertical ? SB_VERT : SB_HORZ, &info)) thumb = info.nTrackPos;
      }
      ScrollBy(hwnd, s, vertical, LOWORD(wParam), thumb);
      return 0;
    }
    case WM_MOUSEWHEEL:
      if (!Multi(hwnd)) return DefWindowProcW(hwnd, msg, wParam, lParam);
      // One notch of 120 gives three steps up, and -120 gives three steps down.
      for (int n = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA * 3; n != 0; n += n > 0 ? -1 : 1)
        ScrollBy(hwnd, s, true, n > 0 ? SB_LINEUP : SB_LINEDOWN, 0);
      return 0;
    case WM_NCPAINT:
      if (!PaintClientEdge(hwnd, s->focused, EditColorMessage(hwnd))) return DefWindowProcW(hwnd, msg, wParam, lParam);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      // The border too: what covers a control may have covered its frame.
      PaintClientEdge(hwnd, s->focused, EditColorMessage(hwnd));
      // Passes 0 and not wParam so that PaintWith takes the BeginPaint path, which marks the area
      // as painted. WM_PRINTCLIENT below draws into the caller's DC instead.
      return PaintWith(hwnd, 0, [&](HDC dc) { Paint(hwnd, dc); });
    case WM_PRINTCLIENT:
      return PaintWith(hwnd, wParam, [&](HDC dc) { Paint(hwnd, dc); });
    case WM_ENABLE:
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_SETFOCUS:
      s->focused = true;
      InvalidateRect(hwnd, nullptr, TRUE);
      Notify(hwnd, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      s->focused = false;
      s->selecting = false;
      InvalidateRect(hwnd, nullptr, TRUE);
      Notify(hwnd, EN_KILLFOCUS);
      return 0;
    case WM_LBUTTONDOWN: {
      if (GetFocus() != hwnd) SetFocus(hwnd);
      // Looked up after the focus has moved, because the parent may change the text when it hears
      // EN_SETFOCUS.
      size_t at = CharFromPos(hwnd, s, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      MoveCaret(hwnd, s, at, (wParam & MK_SHIFT) != 0);
      s->selecting = true;
      // With the mouse captured, a drag that leaves the window goes on extending the selection.
      SetCapture(hwnd);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (s->selecting) {
        size_t at = CharFromPos(hwnd, s, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        // Movement within one character changes nothing and would only cause repaints.
        if (at != s->caret) MoveCaret(hwnd, s, at, true);
      }
      return 0;
    case WM_LBUTTONUP:
      if (s->selecting) {
        s->selecting = false;
        ReleaseCapture();
      }
      return 0;
    // Another window has taken the mouse, so no button release will arrive to end the drag.
    case WM_CAPTURECHANGED:
      s->selecting = false;
      return 0;
    case WM_LBUTTONDBLCLK: {
      size_t at = CharFromPos(hwnd, s, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      size_t from = at, to = at;
      while (from > 0 && IsWordChar(s->text[from - 1])) --from;
      while (to < s->text.size() && IsWordChar(s->text[to])) ++to;
      SetSelection(hwnd, s, from, to);
      return 0;
    }
    case WM_KEYDOWN:
      if (HWND combo = ComboOf(hwnd)) {
        // The list's keys belong to the combo box.
        bool dropped = SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0) != 0;
        if (wParam == VK_UP || wParam == VK_DOWN || wParam == VK_PRIOR || wParam == VK_NEXT || wParam == VK_F4 ||
            (dropped && (wParam == VK_RETURN || wParam == VK_ESCAPE))) {
          SendMessageW(combo, WM_KEYDOWN, wParam, lParam);
          return 0;
        }
      }
      KeyDown(hwnd, s, wParam);
      return 0;
    case WM_CHAR:
      Char(hwnd, s, static_cast<WCHAR>(wParam));
      return 0;
    case WM_COPY:
      CopySelection(hwnd, s);
      return 0;
    case WM_CUT:
      if (!(Style(hwnd) & ES_READONLY) && CopySelection(hwnd, s)) Replace(hwnd, s, L"", true, false);
      return 0;
    case WM_CLEAR:
      if (!(Style(hwnd) & ES_READONLY)) Replace(hwnd, s, L"", true, false);
      return 0;
    case WM_PASTE:
      Paste(hwnd, s);
      return 0;
    case WM_UNDO:
    case EM_UNDO:
      if (!s->canUndo) return FALSE;
      Undo(hwnd, s);
      return TRUE;
    case EM_CANUNDO:
      return s->canUndo;
    case EM_EMPTYUNDOBUFFER:
      s->canUndo = false;
      s->undoText.clear();
      return 0;
    case EM_GETSEL: {
      auto from = static_cast<DWORD>(SelMin(s)), to = static_cast<DWORD>(SelMax(s));
      if (wParam) *reinterpret_cast<DWORD*>(wParam) = from;
      if (lParam) *reinterpret_cast<DWORD*>(lParam) = to;
      // The return value has 16 bits for each end, capped instead of wrapped: 10 to 70000 returns
      // 10 and 65535. The two pointers receive the full values.
      return MAKELRESULT(std::min<DWORD>(from, 0xFFFF), std::min<DWORD>(to, 0xFFFF));
    }
    case EM_SETSEL: {
      // -1 as the start removes the selection; -1 (or past the end) as the end selects to the end.
      auto start = static_cast<long long>(static_cast<int>(wParam));
      auto end = static_cast<long long>(static_cast<int>(lParam));
      size_t size = s->text.size();
      if (start < 0) {
        SetSelection(hwnd, s, s->caret, s->caret);
        return 0;
      }
      size_t a = std::min(static_cast<size_t>(start), size);
      // In a text of 5 characters, 0 and -1 select 0 to 5, and 2 and 100 select 2 to 5. A start
      // beyond the end is kept that way round, with the caret at the lower position.
      size_t b = end < 0 ? size : std::min(static_cast<size_t>(end), size);
      SetSelection(hwnd, s, a, b);
      return 0;
    }
    case EM_REPLACESEL:
      if (!lParam) return 0;
      // ES_READONLY is not tested: it restrains the user, while the program may still change the
      // text.
      Replace(hwnd, s, reinterpret_cast<LPCWSTR>(lParam), wParam != 0, false);
      return 0;
    case EM_GETMODIFY:
      return s->modified;
    case EM_SETMODIFY:
      s->modified = wParam != 0;
      return 0;
    case EM_LIMITTEXT:
      // Zero asks for the largest limit of the kind of edit. Text already longer than a new limit
      // is not cut.
      s->limit = wParam ? static_cast<UINT>(wParam) : (Multi(hwnd) ? 0xFFFFFFFFu : 0x7FFFFFFEu);
      return 0;
    case EM_GETLIMITTEXT:
      return s->limit;
    case EM_GETLINECOUNT:
      return Multi(hwnd) ? static_cast<LRESULT>(s->lines.size()) : 1;
    case EM_LINEINDEX: {
      int line = static_cast<int>(wParam) == -1 ? LineOf(s, s->caret) : static_cast<int>(wParam);
      if (line < 0 || line >= static_cast<int>(s->lines.size())) return -1;
      return static_cast<LRESULT>(s->lines[static_cast<size_t>(line)].start);
    }
    case EM_LINELENGTH: {
      if (static_cast<int>(wParam) == -1) {
        // The unselected characters of the lines the selection touches.
        const Line& first = s->lines[static_cast<size_t>(LineOf(s, SelMin(s)))];
        const Line& last = s->lines[static_cast<size_t>(LineOf(s, SelMax(s)))];
        // In "hello\r\nworld" with 2 to 9 selected, 2 characters stand before the selection and 12
        // - 9 = 3 after it, so the answer is 5. The minimum covers a selection that ends inside a
        // line break.
        return static_cast<LRESULT>((SelMin(s) - first.start) +
                                    (last.start + last.length - std::min(SelMax(s), last.start + last.length)));
      }
      if (wParam > s->text.size()) return 0;
      // wParam is a character position, not a line number: position 8 in "hello\r\nworld" answers
      // 5, the length of the second line.
      return static_cast<LRESULT>(s->lines[static_cast<size_t>(LineOf(s, wParam))].length);
    }
    case EM_LINEFROMCHAR: {
      size_t pos = static_cast<int>(wParam) == -1 ? SelMin(s) : std::min<size_t>(wParam, s->text.size());
      return Multi(hwnd) ? LineOf(s, pos) : 0;
    }
    case EM_GETLINE: {
      auto* buffer = reinterpret_cast<LPWSTR>(lParam);
      if (!buffer) return 0;
      size_t line = Multi(hwnd) ? wParam : 0;
      if (line >= s->lines.size()) return 0;
      // The first WORD of the buffer gives its size in characters; no terminator is written.
      WORD room = 0;
      // Read before the copy below overwrites it with text.
      std::memcpy(&room, buffer, sizeof room);
      const Line& l = s->lines[line];
      size_t n = std::min<size_t>(l.length, room);
      s->text.copy(buffer, n, l.start);
      return static_cast<LRESULT>(n);
    }
    case EM_GETFIRSTVISIBLELINE:
      if (Multi(hwnd)) return s->firstLine;
      {
        // A single line answers the first character in view.
        RECT r;
        {
          FontDC fdc(hwnd, s);
          r = FormatRect(hwnd, s, fdc.dc());
        }
        return static_cast<LRESULT>(CharFromPos(hwnd, s, POINT{r.left, r.top}));
      }
    case EM_LINESCROLL:
      if (!Multi(hwnd)) return FALSE;
      // Stops with the last line at the top of the view, further than ScrollBy goes, which keeps
      // the last page full.
      s->firstLine =
          std::clamp(s->firstLine + static_cast<int>(lParam), 0, std::max(0, static_cast<int>(s->lines.size()) - 1));
      if (!WordWraps(hwnd)) {
        FontDC fdc(hwnd, s);
        s->scrollX = std::max(0, s->scrollX + static_cast<int>(wParam) * AverageWidth(fdc.dc()));
      }
      UpdateScrollBars(hwnd, s);
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    case EM_SCROLL: {
      if (!Multi(hwnd)) return FALSE;
      int before = s->firstLine;
      int page = VisibleLines(hwnd, s);
      int delta = wParam == SB_LINEUP     ? -1
                  : wParam == SB_LINEDOWN ? 1
                  : wParam == SB_PAGEUP   ? -page
                  : wParam == SB_PAGEDOWN ? page
                                          : 0;
      if (!delta) return FALSE;
      s->firstLine = std::clamp(s->firstLine + delta, 0, std::max(0, static_cast<int>(s->lines.size()) - page));
      UpdateScrollBars(hwnd, s);
      InvalidateRect(hwnd, nullptr, TRUE);
      return MAKELRESULT(static_cast<WORD>(s->firstLine - before), TRUE);
    }
    case EM_SCROLLCARET:
      ScrollToCaret(hwnd, s);
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    case EM_GETRECT: {
      auto* r = reinterpret_cast<RECT*>(lParam);
      if (!r) return 0;
      FontDC fdc(hwnd, s);
      *r = FormatRect(hwnd, s, fdc.dc());
      return 0;
    }
    case EM_SETRECT:
    case EM_SETRECTNP: {
      auto* r = reinterpret_cast<const RECT*>(lParam);
      if (!r) {
        s->formatSet = false;
      } else {
        s->format = *r;
        if (wParam) {
          // wParam nonzero: the rectangle is relative to the current one.
          FontDC fdc(hwnd, s);
          bool was = s->formatSet;
          // Turned off for the one call so that FormatRect computes the rectangle from the client
          // area and the margins; otherwise it would return s->format, which already holds the new
          // values.
          s->formatSet = false;
          RECT base = FormatRect(hwnd, s, fdc.dc());
          s->formatSet = was;
          OffsetRect(&s->format, base.left, base.top);
        }
        s->formatSet = true;
      }
      Layout(hwnd, s);
      // EM_SETRECTNP differs only here: it leaves the repainting to the program.
      if (msg == EM_SETRECT) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    case EM_SETMARGINS:
      if (wParam & EC_LEFTMARGIN) s->leftMargin = LOWORD(lParam) == EC_USEFONTINFO ? -1 : LOWORD(lParam);
      if (wParam & EC_RIGHTMARGIN) s->rightMargin = HIWORD(lParam) == EC_USEFONTINFO ? -1 : HIWORD(lParam);
      Layout(hwnd, s);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case EM_GETMARGINS: {
      FontDC fdc(hwnd, s);
      // The same default as in FormatRect, so the answer matches the margins in use; the two must
      // change together.
      int avg = std::max(1, AverageWidth(fdc.dc()) / 4);
      return MAKELRESULT(s->leftMargin >= 0 ? s->leftMargin : avg, s->rightMargin >= 0 ? s->rightMargin : avg);
    }
    case EM_SETTABSTOPS: {
      s->tabStops.clear();
      auto* stops = reinterpret_cast<const int*>(lParam);
      if (wParam == 1 && stops)
        s->tabStops.push_back(*stops);
      else
        for (WPARAM i = 0; stops && i < wParam; ++i) s->tabStops.push_back(stops[i]);
      Layout(hwnd, s);
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    }
    case EM_SETPASSWORDCHAR: {
      s->password = static_cast<WCHAR>(wParam);
      LONG style = GetWindowLongW(hwnd, GWL_STYLE);
      // Keeps the style bit in step with the character. The layout is redone because the mask and
      // the real letters differ in width.
      SetWindowLongW(hwnd, GWL_STYLE, wParam ? (style | ES_PASSWORD) : (style & ~ES_PASSWORD));
      Layout(hwnd, s);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    case EM_GETPASSWORDCHAR:
      return s->password;
    case EM_SETREADONLY: {
      LONG style = GetWindowLongW(hwnd, GWL_STYLE);
      // The style bit is the whole state of being read-only: the editing code reads it again at
      // each command, so nothing else needs updating.
      SetWindowLongW(hwnd, GWL_STYLE, wParam ? (style | ES_READONLY) : (style & ~ES_READONLY));
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    }
    case EM_POSFROMCHAR: {
      // The position just past the last character is valid and gives the end of the text.
      if (wParam > s->text.size()) return -1;
      POINT p = PosFromChar(hwnd, s, wParam);
      return MAKELRESULT(static_cast<WORD>(p.x), static_cast<WORD>(p.y));
    }
    case EM_CHARFROMPOS: {
      size_t at = CharFromPos(hwnd, s, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      WORD line = static_cast<WORD>(Multi(hwnd) ? LineOf(s, at) : 0);
      return MAKELRESULT(static_cast<WORD>(at), line);
    }
    case EM_SETCUEBANNER:
      s->cue = lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"";
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    case EM_GETCUEBANNER: {
      auto* buffer = reinterpret_cast<LPWSTR>(wParam);
      if (!buffer || lParam <= 0) return FALSE;
      size_t n = std::min(s->cue.size(), static_cast<size_t>(lParam) - 1);
      s->cue.copy(buffer, n);
      buffer[n] = 0;
      return TRUE;
    }
    case WM_CONTEXTMENU:
      ContextMenu(hwnd, s, lParam);
      return 0;
    case EM_SHOWBALLOONTIP:
    case EM_HIDEBALLOONTIP:
      // Balloons are tooltips of the common controls, which this layer does
      // not attach to edits.
      return FALSE;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

}  // namespace edit_control
}  // namespace

// CS_DBLCLKS is what makes the system send WM_LBUTTONDBLCLK, on which selecting a word depends.
void RegisterEditClass() { RegisterControlClass(L"Edit", kEditAtom, edit_control::EditProc, CS_DBLCLKS | CS_PARENTDC); }

}  // namespace qmv::platform::user::controls
