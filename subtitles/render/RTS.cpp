/*
 * Connects a subtitle document to the subpicture queue as provider and stream, and keeps the state
 * its layout works with. The queue asks GetStartPosition for a position, walks on with GetNext and
 * reads the times of each with GetStart and GetStop; while libass is active, a single position
 * stands for the moment asked for. Style overrides, override tags and HTML-like tags change the
 * styles and the karaoke state that words are built from. Laid-out entries are cached under the
 * render lock, and OnChanged drops them. All renderers share one device context, which lives as
 * long as at least one of them does.
 */
#include "subtitles/render/RTS.h"

#include "subtitles/render/Words.h"

#include <cmath>
#include <cstring>

#include "common/LanguageCodes.h"
#include "platform/com/objbase.h"
#include "platform/fs/fileapi.h"
#include "platform/gdi/wingdi.h"
#include "platform/text/nls.h"
#include "subtitles/subpic/SubPicInterfaces.h"
#include "subtitles/subpic/SubtitleColorConversion.h"
#include "subtitles/text/HtmlColorNames.h"

namespace {

// The device context shared by every renderer and its count. Renderers are
// made and destroyed on several threads (the main window, the input pins),
// so both change under this lock only.
std::mutex g_sharedLock;
HDC g_sharedDC = nullptr;
int g_liveRenderers = 0;

// A position is the segment's index plus one, since a null position has to mean that there is
// none.
POSITION ToPosition(size_t index) { return reinterpret_cast<POSITION>(static_cast<uintptr_t>(index)); }
ptrdiff_t FromPosition(POSITION pos) { return static_cast<ptrdiff_t>(reinterpret_cast<uintptr_t>(pos)); }

// "<range>.<matrix>" to the conversion's range (2 PC, else 1) and matrix.
void SplitColourSpace(const CString& text, int& range, int& matrix) {
  const int dot = text.Find(L'.');
  const CString rangePart = dot < 0 ? text : text.Left(dot);
  const CString matrixPart = dot < 0 ? CString() : text.Mid(dot + 1);
  range = rangePart == L"PC" ? 2 : 1;
  // "TV.709" gives range 1 and matrix 2; a missing or unknown matrix gives 0.
  matrix = matrixPart == L"709" || matrixPart == L"240M" ? 2 : matrixPart == L"601" ? 1 : matrixPart == L"2020" ? 3 : 0;
}

}  // namespace

CRenderedTextSubtitle::CRenderedTextSubtitle(CCritSec* providerLock)
    : CSubPicProviderImpl(providerLock), m_caches(std::make_unique<RenderCaches>()) {
  std::lock_guard<std::mutex> lock(g_sharedLock);
  // The count goes up even if the device context cannot be created, so SharedDC can return null
  // while renderers are alive.
  if (g_liveRenderers++ == 0) {
    g_sharedDC = CreateCompatibleDC(nullptr);
    if (g_sharedDC) {
      SetBkMode(g_sharedDC, TRANSPARENT);
      SetTextColor(g_sharedDC, RGB(255, 255, 255));
      SetMapMode(g_sharedDC, MM_TEXT);
    }
  }
}

CRenderedTextSubtitle::~CRenderedTextSubtitle() {
  // Runs before the shared lock is taken, so the render lock is never waited for while holding it.
  ResetRenderState();
  std::lock_guard<std::mutex> lock(g_sharedLock);
  if (--g_liveRenderers == 0 && g_sharedDC) {
    DeleteDC(g_sharedDC);
    g_sharedDC = nullptr;
  }
}

HDC CRenderedTextSubtitle::SharedDC() {
  std::lock_guard<std::mutex> lock(g_sharedLock);
  return g_sharedDC;
}

// Recursive, so a thread that already holds it can enter again from a nested call. The local
// static is set up once, even when several threads come here first.
std::recursive_mutex& CRenderedTextSubtitle::SharedDCUse() {
  static std::recursive_mutex use;
  return use;
}

int CRenderedTextSubtitle::LiveRenderers() {
  std::lock_guard<std::mutex> lock(g_sharedLock);
  return g_liveRenderers;
}

STDMETHODIMP CRenderedTextSubtitle::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  // Both interfaces are answered with the ISubStream base; everything else goes on to the provider
  // base.
  if (riid == __uuidof(IPersist) || riid == __uuidof(ISubStream))
    return GetInterface(static_cast<ISubStream*>(this), ppv);
  return CSubPicProviderImpl::NonDelegatingQueryInterface(riid, ppv);
}

void CRenderedTextSubtitle::OnChanged() {
  CAutoLock lock(&m_renderLock);
  // The libass bridge keeps its own composite and learns of changes from
  // libass; the own layout is built anew.
  m_subtitles.clear();
  m_layout.Empty();
}

void CRenderedTextSubtitle::ResetRenderState() {
  OnChanged();
  CAutoLock lock(&m_renderLock);
  m_size = CSize(0, 0);
  m_videoRect.SetRectEmpty();
}

void CRenderedTextSubtitle::Copy(const CSimpleTextSubtitle& other) {
  CSimpleTextSubtitle::Copy(other);
  m_size = CSize(0, 0);
  // Only another renderer has a target size to take over; a plain document leaves it at zero.
  if (const auto* rendered = dynamic_cast<const CRenderedTextSubtitle*>(&other)) m_size = rendered->m_size;
}

void CRenderedTextSubtitle::Empty() {
  // The laid-out entries go before the document they were built from.
  ResetRenderState();
  CSimpleTextSubtitle::Empty();
}

void CRenderedTextSubtitle::SetStyleOverride(bool overrideDefault, bool overrideAll, const STSStyle& style) {
  // Set ahead of the early returns, so the character set follows the style even when nothing else
  // is applied.
  overrideCharset = style.charSet;
  const bool active = overrideDefault || overrideAll;
  SubRendererSettings& settings = rendererSettings;
  if (!active && settings.overrideDefaultStyle == active && settings.overrideAllStyles == overrideAll) return;
  if (active && styleOverrideActive && settings.overrideDefaultStyle == active &&
      settings.overrideAllStyles == overrideAll && style == settings.defaultStyle)
    return;
  styleOverrideActive = active;
  STSStyle overrideStyle = active ? style : defaultStyle;
  // Overriding all styles also counts as overriding the default one, so this flag is true for
  // either kind.
  settings.overrideDefaultStyle = active;
  settings.overrideAllStyles = overrideAll;
  if (overrideStyle.relativeTo == 2)
    overrideStyle.relativeTo = subtitleType == TYPE_SSA || subtitleType == TYPE_ASS ? 1 : 0;
  if (active) {
    scaledBorderAndShadow = 0;
    // For a 1280 x 720 script the factors are 3.33 and 2.5: a font size of 20 becomes 50 and a
    // left margin of 10 becomes 33. A script height of 288 leaves the style as it is, whatever the
    // width.
    if (playRes.cx > 0 && playRes.cy > 0 && playRes.cy != 288) {
      // The user's style is drawn for the 384 x 288 reference script.
      const double sx = playRes.cx / 384.0, sy = playRes.cy / 288.0;
      overrideStyle.fontSize *= sy;
      overrideStyle.fontSpacing *= sx;
      overrideStyle.marginRect.left = static_cast<LONG>(std::lround(overrideStyle.marginRect.left * sx));
      overrideStyle.marginRect.right = static_cast<LONG>(std::lround(overrideStyle.marginRect.right * sx));
      overrideStyle.marginRect.top = static_cast<LONG>(std::lround(overrideStyle.marginRect.top * sy));
      overrideStyle.marginRect.bottom = static_cast<LONG>(std::lround(overrideStyle.marginRect.bottom * sy));
    }
  } else {
    // Without an override the script's own setting comes back.
    scaledBorderAndShadow = scriptScaledBorderAndShadow;
  }
  SetDefaultStyle(overrideStyle);
  if (libass.IsActive()) libass.ApplyStyleOverrides();
}

bool CRenderedTextSubtitle::ParseSSATag(SSATagsPtr& out, const CString& block) {
  CAutoLock lock(&m_renderLock);
  // The tag cache belongs to the renderer, so it is read and filled under the render lock.
  out = ParseSSATagBlock(block, m_caches->tags);
  return true;
}

// A transformEnd of 0 stretches the window to the end of the entry. With a window of 0 to 1000, a
// time of 500 and an acceleration of 2, f is 0.25, so going from 20 to 100 gives 25 + 15 = 40. An
// empty or reversed window never reaches the division, because the time cannot then be both at or
// after the start and before the end.
double CRenderedTextSubtitle::AnimateValue(double target, double current, bool animate) const {
  if (!animate || std::fabs(target - current) < 0.0001) return target;
  const double start = transformStart, end = transformEnd ? transformEnd : entryDuration, now = entryTime;
  if (now < start) return current;
  if (now < end) {
    const double f = std::pow((now - start) / (end - start), transformAccel);
    return f * target + (1 - f) * current;
  }
  return target;
}

namespace {

// "#rrggbb" or a colour keyword as a colour reference (red in the low byte);
// nothing that reads as a colour gives white.
COLORREF HtmlColour(CString value) {
  value.TrimLeft(L'#');
  DWORD rgb;
  if (const auto named = LookupHtmlColorName(std::wstring_view(value.GetString(), value.GetLength())))
    rgb = *named;
  else
    rgb = static_cast<DWORD>(std::wcstoul(value.GetString(), nullptr, 16));
  if (rgb == 0) rgb = 0xFFFFFF;
  // Swaps red and blue: 0xFF8000 becomes 0x0080FF.
  return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

}  // namespace

// Closing tags take their values back from the base style, not from an enclosing tag, since no
// stack of open tags is kept.
bool CRenderedTextSubtitle::ParseHtmlTag(const CString& tagText, STSStyle& style, const STSStyle& base) {
  if (tagText.Left(3) == L"!--") return true;
  // Has to be read from the untouched text, as the trimming below removes the leading slash along
  // with the one of a self-closing tag.
  const bool closing = !tagText.IsEmpty() && tagText[0] == L'/';
  CString text = tagText;
  text.Trim(L" /");
  const int space = text.Find(L' ');
  CString name = space < 0 ? text : text.Left(space);
  name.MakeLower();
  CString rest = space < 0 ? CString() : text.Mid(space + 1);
  rest.Trim();
  std::vector<std::pair<CString, CString>> attributes;
  // Each pass cuts one attribute off the front of the rest. The loop ends when no equals sign is
  // left or when one stands first, with no name before it.
  for (int equals; (equals = rest.Find(L'=')) > 0;) {
    CString attribute = rest.Left(equals);
    attribute.Trim();
    rest = rest.Mid(equals + 1);
    rest.TrimLeft();
    CString value;
    if (!rest.IsEmpty() && rest[0] == L'"') {
      const int end = rest.Find(L'"', 1);
      // A quoted value without its closing quote takes everything that is left.
      value = end < 0 ? rest.Mid(1) : rest.Mid(1, end - 1);
      rest = end < 0 ? CString() : rest.Mid(end + 1);
    } else {
      const int end = rest.Find(L' ');
      value = end < 0 ? rest : rest.Left(end);
      rest = end < 0 ? CString() : rest.Mid(end + 1);
    }
    value.Trim();
    attributes.emplace_back(attribute, value);
  }
  // Known tags that change nothing; returning true still marks them as markup.
  if (name == L"text" || name == L"span") return true;
  if (name == L"b" || name == L"strong") {
    style.fontWeight = closing ? base.fontWeight : FW_BOLD;
  } else if (name == L"i" || name == L"em") {
    style.italic = closing ? base.italic : TRUE;
  } else if (name == L"u") {
    style.underline = closing ? base.underline : TRUE;
  } else if (name == L"s" || name == L"strike" || name == L"del") {
    style.strikeOut = closing ? base.strikeOut : TRUE;
  } else if (name == L"font") {
    if (closing) {
      style.fontName = base.fontName;
      style.fontSize = base.fontSize;
      for (int i = 0; i < 4; ++i) style.colors[i] = base.colors[i];
      return true;
    }
    for (const auto& [attribute, value] : attributes) {
      if (value.IsEmpty()) continue;
      if (attribute == L"face") {
        style.fontName = value;
      } else if (attribute == L"size") {
        // The comparison adds one to the pointer to step over a sign. At a size of 18, "+4" gives
        // 22, "-4" gives 14 and "4" gives 4. Empty values were skipped above, so the first
        // character exists.
        const int number =
            static_cast<int>(std::wcstol(value.GetString() + (value[0] == L'+' || value[0] == L'-'), nullptr, 10));
        if (value[0] == L'+')
          style.fontSize += number;
        else if (value[0] == L'-')
          style.fontSize -= number;
        else
          style.fontSize = number;
      } else if (attribute == L"color") {
        style.colors[0] = HtmlColour(value);
      } else if (attribute == L"outline-color") {
        style.colors[2] = HtmlColour(value);
      } else if (attribute == L"shadow-color") {
        style.colors[3] = HtmlColour(value);
      } else if (attribute == L"outline-level") {
        style.outlineWidthX = style.outlineWidthY = static_cast<int>(std::wcstol(value.GetString(), nullptr, 10));
      } else if (attribute == L"shadow-level") {
        style.shadowDepthX = style.shadowDepthY = static_cast<int>(std::wcstol(value.GetString(), nullptr, 10));
      }
    }
  } else if (name == L"k") {
    if (attributes.size() == 1 && attributes[0].first == L"t") {
      karaokeKind = 1;
      // Each span starts where the one before it ended: times of 300 and then 200 give 0 to 300
      // and 300 to 500.
      karaokeFrom = karaokeTo;
      karaokeTo += static_cast<int>(std::wcstol(attributes[0].second.GetString(), nullptr, 10));
    }
  } else {
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- provider

STDMETHODIMP_(POSITION) CRenderedTextSubtitle::GetStartPosition(REFERENCE_TIME rt, double fps) {
  if (libass.IsActive()) {
    // Kept for GetStart and GetStop, which have no other source for the time while libass is
    // active.
    m_libassTime = rt;
    return ToPosition(1);
  }
  int index = 0;
  SearchSegment(rt, fps, &index);
  // The index found is passed on without adding one, so GetNext begins its search at that very
  // segment. A negative index starts at the first.
  return GetNext(ToPosition(static_cast<size_t>(std::max(index, 0))));
}

STDMETHODIMP_(POSITION) CRenderedTextSubtitle::GetNext(POSITION pos) {
  if (libass.IsActive()) return nullptr;
  // As positions are one above the index, the position's number is already the index of the
  // following segment: position 3 stands for index 2, and the search starts at index 3.
  const ptrdiff_t first = FromPosition(pos);
  const ptrdiff_t count = static_cast<ptrdiff_t>(segments.GetCount());
  if (first < 0 || first > count) return nullptr;
  for (ptrdiff_t i = first; i < count; ++i) {
    // Segments without any subtitle are passed over.
    if (segments[static_cast<size_t>(i)].subs.GetCount() > 0) return ToPosition(static_cast<size_t>(i) + 1);
  }
  return nullptr;
}

STDMETHODIMP_(REFERENCE_TIME) CRenderedTextSubtitle::GetStart(POSITION pos, double fps) {
  // GetStop returns one unit more than this, so a libass position covers just the moment asked
  // for. Before any request the span is 0 to 1.
  if (libass.IsActive()) return m_libassTime < 0 ? 0 : m_libassTime;
  const ptrdiff_t i = FromPosition(pos) - 1;
  if (i < 0 || i >= static_cast<ptrdiff_t>(segments.GetCount())) return -1;
  const STSTime start = segments[static_cast<size_t>(i)].start;
  // In timing mode 1 the segment times are frame numbers: frame 50 at 25 frames per second gives
  // 20,000,000 units of 100 ns, or two seconds. Otherwise the stored time is returned as it is.
  return timingMode == 1 ? static_cast<REFERENCE_TIME>(std::llround(start * 10000000.0 / fps)) : start;
}

STDMETHODIMP_(REFERENCE_TIME) CRenderedTextSubtitle::GetStop(POSITION pos, double fps) {
  if (libass.IsActive()) return m_libassTime < 0 ? 1 : m_libassTime + 1;
  const ptrdiff_t i = FromPosition(pos) - 1;
  if (i < 0 || i >= static_cast<ptrdiff_t>(segments.GetCount())) return -1;
  const STSTime end = segments[static_cast<size_t>(i)].end;
  return timingMode == 1 ? static_cast<REFERENCE_TIME>(std::llround(end * 10000000.0 / fps)) : end;
}

// ---------------------------------------------------------------- stream

STDMETHODIMP CRenderedTextSubtitle::GetClassID(CLSID* pClassID) {
  CheckPointer(pClassID, E_POINTER);
  *pClassID = CLSID_RenderedTextSubtitle;
  return S_OK;
}

STDMETHODIMP CRenderedTextSubtitle::GetStreamInfo(int i, WCHAR** ppName, LCID* pLCID) {
  if (i != 0) return E_INVALIDARG;
  // The name pointer is required, while the language identifier is filled in only on request.
  CheckPointer(ppName, E_POINTER);
  if (pLCID) *pLCID = lcid;
  CString text;
  if (!languageName.IsEmpty()) {
    CString language;
    if (lcid != 0 && lcid != static_cast<LCID>(-1)) {
      WCHAR localised[64] = {};
      // The returned length includes the terminating null, so only a value above 1 means there is
      // a name. If there is none, the name comes from the language identifier, and after that from
      // the stored language name.
      if (GetLocaleInfoEx(languageName, LOCALE_SLOCALIZEDLANGUAGENAME, localised, 64) > 1) language = localised;
      if (language.IsEmpty()) language = LanguageNameFromLcid(lcid).Left(64);
    }
    if (language.IsEmpty()) language = languageName;
    if (hearingImpaired == 1) language += L" [HI]";
    if (!provider.IsEmpty())
      text.Format(L"[%s] %s\t%s", provider.GetString(), name.GetString(), language.GetString());
    else
      text.Format(L"%s\t%s", name.GetString(), language.GetString());
  } else if (!provider.IsEmpty()) {
    text.Format(L"[%s] %s", provider.GetString(), name.GetString());
  } else {
    text = name;
  }
  // The name is returned in COM task memory with room for the terminating null, and the caller has
  // to free it with CoTaskMemFree.
  const size_t bytes = (static_cast<size_t>(text.GetLength()) + 1) * sizeof(WCHAR);
  *ppName = static_cast<WCHAR*>(CoTaskMemAlloc(bytes));
  if (!*ppName) return E_OUTOFMEMORY;
  std::memcpy(*ppName, text.GetString(), bytes);
  return S_OK;
}

STDMETHODIMP CRenderedTextSubtitle::Reload() {
  if (path.IsEmpty() || GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return E_FAIL;
  // Copies, so that the arguments do not refer to members of the object that Open is working on.
  const CString file = path, track = name;
  return Open(file, track) ? S_OK : E_FAIL;
}

STDMETHODIMP CRenderedTextSubtitle::SetSourceTargetInfo(LPCWSTR yuvMatrix, int, int targetWhiteLevel) {
  CString video = yuvMatrix ? yuvMatrix : L"";
  video.MakeUpper();
  int range = 1, matrix = 1;
  bool convert = false;
  SubtitleColorConversion* state = GetSubtitleColorConversion();
  // Without a matrix name, or with "NONE", the stored matrix and range keep their earlier values;
  // the two flags at the end are written in either case.
  if (!video.IsEmpty() && video != L"NONE") {
    SplitColourSpace(video, range, matrix);
    if (subtitleType == TYPE_SSA || subtitleType == TYPE_ASS) {
      int scriptRange = 1, scriptMatrix = 0;
      if (!yCbCrMatrix.IsEmpty()) SplitColourSpace(yCbCrMatrix, scriptRange, scriptMatrix);
      // Conversion needs a video matrix of 2 and an SSA or ASS script that names 601 or no matrix
      // at all. A "TV.601" script on "TV.709" video is converted, while a script marked "NONE" is
      // not.
      convert = matrix == 2 && (yCbCrMatrix.IsEmpty() || scriptMatrix == 1) && yCbCrMatrix != L"NONE";
    }
    state->matrix = matrix;
    state->range = range;
  }
  // A target white of 235 sets this flag and 255 clears it.
  state->tvLevelsOut = targetWhiteLevel < 245;
  state->convertMatrix = convert;
  return S_OK;
}

STDMETHODIMP_(LPCWSTR) CRenderedTextSubtitle::GetPath() {
  // The pointer leads into the renderer's own string, so it is good only until the path changes or
  // the renderer goes away.
  return provider == L"Local" && !path.IsEmpty() ? path.GetString() : L"";
}
