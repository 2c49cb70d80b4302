/*
 * Draws subtitles through libass on behalf of a text subtitle document. A track is filled from a
 * file, from a block of data or sample by sample; each of these ways starts with Reset, which
 * frees the old libass objects and makes new ones, and ends by marking the bridge active. Render
 * then sets the layout for the target, has libass produce its coverage bitmaps, blends them into a
 * buffer of its own and copies the visible part out. Style changes are forced onto the loaded
 * track, and taking them back can mean reading the script again. The buffer holds premultiplied
 * colour with transparency in the top byte, 255 meaning nothing drawn.
 */
#include "subtitles/text/LibassBridge.h"

#include <ass/ass.h>
#include <emmintrin.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/DsmBags.h"
#include "common/GraphHelpers.h"
#include "common/TextUtils.h"
#include "platform/com/atlbase.h"
#include "platform/dshow/strmif.h"
#include "platform/fs/afxfile.h"
#include "platform/fs/fileapi.h"
#include "subtitles/subpic/SubPicInterfaces.h"
#include "subtitles/text/LibassSrt.h"
#include "subtitles/text/STS.h"
#include "subtitles/text/TextFile.h"

namespace {

// The whole file as text: CR LF read as LF, as a file opened in text mode.
bool ReadFileAsText(const CString& path, std::string& text) {
  // The text is filled only after the whole file has been read, so each failing return leaves it
  // empty.
  text.clear();
  CFile file;
  if (!file.Open(path, CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary)) return false;
  std::string bytes;
  try {
    const ULONGLONG length = file.GetLength();
    // The limit keeps the length within what the casts to UINT here and to int elsewhere can hold.
    if (length > 0x7FFFFFFF) return false;
    bytes.resize(static_cast<size_t>(length));
    size_t done = 0;
    // A read may deliver less than was asked for, so it repeats until the buffer is full or a read
    // returns nothing. The buffer is then cut to what arrived.
    while (done < bytes.size()) {
      const UINT got = file.Read(bytes.data() + done, static_cast<UINT>(bytes.size() - done));
      if (got == 0) break;
      done += got;
    }
    bytes.resize(done);
  } catch (CException* e) {
    e->Delete();
    return false;
  }
  text.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Only a CR directly before an LF is dropped; a lone CR stays. The bytes a CR CR LF b become a
    // CR LF b.
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text += bytes[i];
  }
  return true;
}

// The caller owns the returned track and must free it with ass_free_track; null means that the
// file could not be read or parsed.
ASS_Track* ReadAssTrackFromFile(ASS_Library* library, const CString& path, const STSStyle& style) {
  std::string text;
  if (!ReadFileAsText(path, text)) return nullptr;
  ASS_Track* track = ass_read_memory(library, text.data(), text.size(), const_cast<char*>("UTF-8"));
  if (!track) {
    // Not UTF-8: the code page of the default style's character set, or the
    // bytes as they are.
    if (style.charSet != 0) {
      std::string codePage = AssPrintf("CP%u", CodePageFromCharset(static_cast<UINT>(style.charSet)));
      track = ass_read_memory(library, text.data(), text.size(), codePage.data());
    } else {
      track = ass_read_memory(library, text.data(), text.size(), nullptr);
    }
  }
  return track;
}

// The legacy SubStation numbering libass's override parser expects.
int LegacyAlignment(int alignment) {
  // Keypad numbering goes in: 1 to 3 bottom, 4 to 6 middle, 7 to 9 top. The legacy form has the
  // top at 5 to 7 and the middle at 9 to 11, so 5 becomes 10, 8 becomes 6, and 2 stays 2.
  if (alignment >= 4 && alignment <= 6) return alignment + 5;
  if (alignment >= 7 && alignment <= 9) return alignment - 2;
  return alignment;
}

const char* const kFontMimeTypes[] = {
    "application/x-truetype-font",
    "application/vnd.ms-opentype",
    "application/x-font-otf",
    "application/x-font-ttf",
    "application/font-sfnt",
    "font/otf",
    "font/ttf",
    "font/sfnt",
    "font/collection",
};

// The comparison is exact, case included, and a missing type is no font.
bool IsFontMimeType(BSTR mime) {
  if (!mime) return false;
  const std::string text = WideToAnsi(mime);
  for (const char* type : kFontMimeTypes) {
    if (text == type) return true;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------- overrides

void BuildStyleOverrides(const STSStyle* base, const STSStyle& style, const CString* name,
                         std::vector<std::string>& lines) {
  // With a name, a line reads "Name.Field=value" and touches that style alone; without one, libass
  // applies the field to all styles of the track. The pointer taken next refers into this string,
  // which must stay unchanged until the end.
  const std::string prefix = name ? std::string(CStringA(WideToUtf8(*name)).GetString()) + "." : std::string();
  const char* p = prefix.c_str();
  auto colour = [&](int i) {
    return (static_cast<unsigned>(style.alpha[i]) << 24) | static_cast<unsigned>(style.colors[i]);
  };
  // Without a base every field is written. The argument is evaluated before the call, so each
  // caller must test base itself before reading through it.
  auto differs = [&](bool changed) { return !base || changed; };
  if (differs(base && base->fontName != style.fontName))
    lines.push_back(AssPrintf("%sFontName=%s", p, CStringA(WideToUtf8(style.fontName)).GetString()));
  static const char* const kColourNames[4] = {"PrimaryColour", "SecondaryColour", "OutlineColour", "BackColour"};
  for (int i = 0; i < 4; ++i) {
    // Colour and alpha share one value in the script, so a change of either writes both.
    if (differs(base && (base->colors[i] != style.colors[i] || base->alpha[i] != style.alpha[i])))
      lines.push_back(AssPrintf("%s%s=&H%8X", p, kColourNames[i], colour(i)));
  }
  if (differs(base && base->fontSize != style.fontSize)) lines.push_back(AssPrintf("%sFontSize=%f", p, style.fontSize));
  if (differs(base && base->fontWeight != style.fontWeight))
    lines.push_back(AssPrintf("%sBold=%d", p, style.fontWeight));
  if (differs(base && base->italic != style.italic)) lines.push_back(AssPrintf("%sItalic=%d", p, style.italic ? 1 : 0));
  if (differs(base && base->underline != style.underline))
    lines.push_back(AssPrintf("%sUnderline=%d", p, style.underline ? 1 : 0));
  if (differs(base && base->strikeOut != style.strikeOut))
    lines.push_back(AssPrintf("%sStrikeOut=%d", p, style.strikeOut ? 1 : 0));
  if (differs(base && base->fontSpacing != style.fontSpacing))
    lines.push_back(AssPrintf("%sSpacing=%f", p, style.fontSpacing));
  if (differs(base && base->angleZ != style.angleZ)) lines.push_back(AssPrintf("%sAngle=%f", p, style.angleZ));
  if (differs(base && base->borderStyle != style.borderStyle))
    lines.push_back(AssPrintf("%sBorderStyle=%d", p, style.borderStyle ? 3 : 1));
  if (differs(base && base->alignment != style.alignment))
    lines.push_back(AssPrintf("%sAlignment=%d", p, LegacyAlignment(style.alignment)));
  // The three margins go out together when any side differs. The script format has one vertical
  // margin, and it is taken from the bottom.
  if (differs(base && base->marginRect != style.marginRect)) {
    lines.push_back(AssPrintf("%sMarginL=%ld", p, static_cast<long>(style.marginRect.left)));
    lines.push_back(AssPrintf("%sMarginR=%ld", p, static_cast<long>(style.marginRect.right)));
    lines.push_back(AssPrintf("%sMarginV=%ld", p, static_cast<long>(style.marginRect.bottom)));
  }
  if (differs(base && base->charSet != style.charSet)) lines.push_back(AssPrintf("%sEncoding=%d", p, style.charSet));
  // The scales are percentages here and factors in libass: 100 is written as 1.000000.
  if (differs(base && base->fontScaleX != style.fontScaleX))
    lines.push_back(AssPrintf("%sScaleX=%f", p, style.fontScaleX / 100));
  if (differs(base && base->fontScaleY != style.fontScaleY))
    lines.push_back(AssPrintf("%sScaleY=%f", p, style.fontScaleY / 100));
  // The script format has a single number for the outline and one for the shadow, so the X values
  // stand for both axes. A width of 2 is written as 0.400000.
  if (differs(base && base->outlineWidthX != style.outlineWidthX))
    lines.push_back(AssPrintf("%sOutline=%f", p, style.outlineWidthX / 5));
  if (differs(base && base->shadowDepthX != style.shadowDepthX))
    lines.push_back(AssPrintf("%sShadow=%f", p, style.shadowDepthX / 5));
  if (differs(base && base->gaussianBlur != style.gaussianBlur))
    lines.push_back(AssPrintf("%sBlur=%f", p, style.gaussianBlur));
}

// ---------------------------------------------------------------- life cycle

LibassBridge::LibassBridge(CSimpleTextSubtitle& document) : m_document(&document), m_styleSnapshot(new CSTSStyleMap) {}

// The style snapshot is made once in the constructor and outlives each Reset, so it is deleted
// here and not in Unload.
LibassBridge::~LibassBridge() {
  Unload();
  delete m_styleSnapshot;
}

// The track and the renderer were made from the library, so they go before it. Clearing the
// pointers lets this run again, or after a partly failed Reset, without freeing anything twice.
void LibassBridge::Unload() {
  active = false;
  if (m_track) ass_free_track(m_track);
  if (m_renderer) ass_renderer_done(m_renderer);
  if (m_library) ass_library_done(m_library);
  m_track = nullptr;
  m_renderer = nullptr;
  m_library = nullptr;
}

// Leaves an empty track and a renderer behind, or null pointers where libass failed; it reports
// nothing, so callers must test the members. The styles copied here are the baseline against which
// ApplyStyleOverrides finds changes.
void LibassBridge::Reset() {
  Unload();
  m_document->CopyStylesTo(*m_styleSnapshot);
  m_hasStyleOverrides = false;
  // Fonts added from the graph went with the old library, so they have to be collected again.
  m_fontsLoaded = false;
  m_library = ass_library_init();
  if (!m_library) return;
  ass_set_fonts_dir(m_library, nullptr);
  m_renderer = ass_renderer_init(m_library);
  // 10,000 glyphs and 512 MiB of bitmaps (libass adds half as much again
  // for composite bitmaps).
  if (m_renderer) ass_set_cache_limits(m_renderer, 10000, 512);
  m_track = ass_new_track(m_library);
}

// Has to run after fonts are added to the library, because libass takes them up when the fonts are
// set. An empty family name is passed as null, which leaves the fallback to libass.
void LibassBridge::SetFonts() {
  if (!m_renderer) return;
  const std::string family = WideToAnsi(m_document->rendererSettings.defaultStyle.fontName);
  ass_set_fonts(m_renderer, nullptr, family.empty() ? nullptr : family.c_str(), ASS_FONTPROVIDER_AUTODETECT, nullptr,
                1);
}

// Kind 0 is SubRip text converted here; other kinds are scripts that libass parses itself. After
// Reset has run, a false return leaves the bridge inactive.
bool LibassBridge::LoadFile(int kind) {
  const CString path = m_document->path;
  // Tested before Reset, so a missing file leaves the present track as it was.
  if (path.IsEmpty() || GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return false;
  Reset();
  if (!m_library) return false;
  // Must come before the script is parsed, as that is when fonts embedded in it are extracted.
  ass_set_extract_fonts(m_library, 1);
  ass_set_style_overrides(m_library, nullptr);
  if (m_renderer) ass_renderer_done(m_renderer);
  m_renderer = ass_renderer_init(m_library);
  if (m_renderer) {
    ass_set_use_margins(m_renderer, 0);
    ass_set_font_scale(m_renderer, 1.0);
  }
  const STSStyle& style = m_document->rendererSettings.defaultStyle;
  ASS_Track* track = nullptr;
  if (kind != 0) {
    track = ReadAssTrackFromFile(m_library, path, style);
  } else {
    track = ass_new_track(m_library);
    if (track) {
      // libass releases the name with free, so it has to come from the C allocator.
      track->name = strdup(CStringA(WideToUtf8(path)).GetString());
      std::string text;
      const std::string& hint = m_document->rendererSettings.openTypeLangHint.GetString();
      if (ReadFileAsText(path, text)) {
        ReadSrtTrack(track, text, style, hint);
      } else {
        // A file that cannot be read yields a track with styles and no events.
        const std::string header = BuildAssScriptHeader(style, hint);
        ass_process_data(track, const_cast<char*>(header.data()), static_cast<int>(header.size()));
      }
    }
  }
  // Reset made an empty track, which the loaded one replaces.
  if (m_track) ass_free_track(m_track);
  m_track = track;
  // Without a renderer nothing could be drawn: the text renderer keeps the
  // document.
  if (!m_track || !m_renderer) return false;
  SetFonts();
  active = true;
  return true;
}

bool LibassBridge::LoadData(const BYTE* data, size_t size, int kind) {
  // `data` may be our own script copy: take it before the reset.
  const std::string bytes(reinterpret_cast<const char*>(data), data ? size : 0);
  Reset();
  if (!m_track || !m_renderer) return false;
  if (kind != 0) {
    // Kept so that ApplyStyleOverrides can load the script again when there is no file. The copy
    // ends at the first NUL, so trailing padding is left out.
    m_scriptData.assign(bytes.c_str(), strnlen(bytes.c_str(), bytes.size()));
    ass_process_codec_private(m_track, const_cast<char*>(bytes.data()), static_cast<int>(bytes.size()));
  } else {
    ReadSrtTrack(m_track, bytes, m_document->rendererSettings.defaultStyle,
                 m_document->rendererSettings.openTypeLangHint.GetString());
  }
  SetFonts();
  active = true;
  return true;
}

// Serves SubRip streams that arrive cue by cue. The first sample sets up the track with a
// generated header, and later ones only append events.
void LibassBridge::FeedSample(const BYTE* data, size_t size, REFERENCE_TIME start, REFERENCE_TIME stop) {
  if (!enabled || m_document->subtitleType != TYPE_SRT) return;
  const STSStyle& style = m_document->rendererSettings.defaultStyle;
  if (!active) {
    Reset();
    if (!m_track || !m_renderer) return;
    std::string header = BuildAssScriptHeader(style, m_document->rendererSettings.openTypeLangHint.GetString());
    m_scriptData = header;
    ass_process_codec_private(m_track, header.data(), static_cast<int>(header.size()));
    SetFonts();
    active = true;
  }
  std::string text;
  // The text ends at the first NUL or at the given size, whichever comes first.
  if (data) text.assign(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
  ConvertSrtTagsToAss(text, style);
  // The blur and the user's prefix go in front, so that tags inside the cue come later and
  // override them. A blur of 2 gives {\blur2} before the text.
  text = AssPrintf("{\\blur%u}", static_cast<unsigned>(style.blur)) + WideToAnsi(style.libassLinePrefix) + text;
  // Reference times count 100 ns units, 10,000 to the millisecond: 20,000,000 becomes 2000.
  const long long startMs = start / 10000;
  // The first field is libass's read order, and libass skips a number it has already taken. With
  // the start time as the number, a cue fed again does not appear twice.
  std::string chunk = AssPrintf("%lld,0,Default,Main,0,0,0,,%s", startMs, text.c_str());
  ass_process_chunk(m_track, chunk.data(), static_cast<int>(chunk.size()), startMs, (stop - start) / 10000);
}

// Forced styles are written into the track's own styles and cannot be lifted off, so going back
// means loading the script again. The two applied flags remember, from call to call, what has been
// forced.
void LibassBridge::ApplyStyleOverrides() {
  if (!active) return;
  CSimpleTextSubtitle& doc = *m_document;
  const SubRendererSettings& settings = doc.rendererSettings;
  std::vector<std::string> lines;
  POSITION pos = doc.styles.GetStartPosition();
  while (pos) {
    const auto* pair = doc.styles.GetNext(pos);
    // The default style is handled further down from the user's settings. A style that was not
    // there at the last Reset has no baseline and is passed over.
    if (pair->m_key == L"Default") continue;
    if (const auto* snapshot = m_styleSnapshot->Lookup(pair->m_key))
      BuildStyleOverrides(snapshot->m_value, *pair->m_value, &pair->m_key, lines);
  }
  const bool previous = m_hasStyleOverrides;
  m_hasStyleOverrides = !lines.empty();
  const bool apply = !lines.empty() || doc.subtitleType == TYPE_SRT || settings.overrideDefaultStyle ||
                     settings.overrideAllStyles || (m_defaultOverrideApplied && !m_allOverrideApplied);
  // Reads the script anew when nothing is left to force but something was, or when overriding all
  // styles has ended. If that override was on in the last call and is off now, the second
  // condition holds even while single styles still differ. The lines had to be gathered before
  // this point, because the reload renews the snapshot and a later comparison would find no
  // difference.
  const bool reload = (!apply && (m_defaultOverrideApplied || m_allOverrideApplied || previous)) ||
                      (m_allOverrideApplied && !settings.overrideAllStyles);
  if (reload) {
    m_defaultOverrideApplied = false;
    m_allOverrideApplied = false;
    if (!doc.path.IsEmpty()) {
      LoadFile(doc.subtitleType);
    } else if (!m_scriptData.empty()) {
      LoadData(reinterpret_cast<const BYTE*>(m_scriptData.data()), m_scriptData.size(), doc.subtitleType);
    }
  }
  // The reload may have failed and left the bridge inactive, with no track to force styles on.
  if (!apply || !active) return;

  const STSStyle user = settings.defaultStyle;
  const CString defaultName(L"Default");
  if (doc.subtitleType == TYPE_SRT) {
    // The user's style matches the one the document already carries, so there is nothing to force.
    if (user == doc.defaultStyle) return;
    BuildStyleOverrides(nullptr, user, nullptr, lines);
  } else if (settings.overrideAllStyles) {
    BuildStyleOverrides(nullptr, user, nullptr, lines);
    m_allOverrideApplied = true;
  } else if (settings.overrideDefaultStyle) {
    BuildStyleOverrides(nullptr, user, &defaultName, lines);
    m_defaultOverrideApplied = true;
  } else if (m_defaultOverrideApplied) {
    BuildStyleOverrides(nullptr, user, &defaultName, lines);
    m_defaultOverrideApplied = false;
  }
  // The list points into the strings of lines, which must not change until libass has taken them;
  // a null pointer ends it.
  std::vector<char*> list;
  for (auto& line : lines) list.push_back(line.data());
  list.push_back(nullptr);
  ass_set_style_overrides(m_library, list.data());
  // Setting the overrides only stores them in the library; this call writes them into the styles
  // of the track already loaded.
  ass_process_force_style(m_track);
  // Switching the bits off and on again makes the renderer drop its caches
  // even when they were set already.
  ass_set_selective_style_override_enabled(m_renderer, 0);
  ass_set_selective_style_override_enabled(m_renderer, ASS_OVERRIDE_BIT_SELECTIVE_FONT_SCALE);
}

// The first graph found is kept; later filters are ignored until SetFilterGraph changes it.
void LibassBridge::SetFilter(IBaseFilter* filter) {
  if (m_graph || !filter) return;
  FILTER_INFO info{};
  IFilterGraph* graph = nullptr;
  if (SUCCEEDED(filter->QueryFilterInfo(&info))) {
    graph = info.pGraph;
    // QueryFilterInfo adds a reference to the graph it returns, and this gives it back.
    if (info.pGraph) info.pGraph->Release();
  }
  SetFilterGraph(graph);
}

// Remembers an input pin of the first filter listed, from which LoadEmbeddedFonts searches
// upstream. With no graph or no such pin, that search does not take place.
void LibassBridge::SetFilterGraph(IFilterGraph* graph) {
  m_graph = graph;
  m_searchPin = nullptr;
  if (!graph) return;
  CComPtr<IEnumFilters> filters;
  if (FAILED(graph->EnumFilters(&filters)) || !filters) return;
  CComPtr<IBaseFilter> first;
  if (filters->Next(1, &first, nullptr) == S_OK && first) m_searchPin = GetFirstPinOfDirection(first, PINDIR_INPUT);
}

// ---------------------------------------------------------------- rendering

CRect LibassBridge::PlacementArea(const SubPicDesc& spd) const {
  // The rectangle in which libass lays out text, in target coordinates. Setting 1 picks the video,
  // setting 2 picks it only for SSA and ASS scripts, and other values pick the whole target.
  const CRect whole(0, 0, spd.w, spd.h);
  const CRect video(spd.videoRect);
  switch (m_document->rendererSettings.defaultStyle.relativeTo) {
    case 1:
      return video;
    case 2:
      return m_document->subtitleType == TYPE_SSA || m_document->subtitleType == TYPE_ASS ? video : whole;
    default:
      return whole;
  }
}

HRESULT LibassBridge::Render(REFERENCE_TIME time, const SubPicDesc& spd, RECT& changed, CSize& layoutSize,
                             CRect& layoutRect) {
  if (!active || !m_renderer || !m_track) return E_POINTER;
  if (spd.bpp != 32) return E_INVALIDARG;
  // Comes before the frame is rendered, so that fonts found in the graph already count for it.
  LoadEmbeddedFonts();
  const CRect area = PlacementArea(spd);
  layoutRect = area;
  layoutSize = CSize(area.Width(), area.Height());
  const CRect video(spd.videoRect);
  // Margins are needed only where the layout area is larger than the video. For video rows 140 to
  // 940 in a 1920 x 1080 target, the top margin is 140 and the bottom one 1080 - 940 = 140.
  // Negative values, from video reaching past the target, are cut to 0.
  if (area == video || (video.top <= 0 && video.bottom >= spd.h && (video.left <= 0 || video.right >= spd.w))) {
    ass_set_margins(m_renderer, 0, 0, 0, 0);
    ass_set_use_margins(m_renderer, 0);
  } else {
    // Top and bottom titles may go into the black bands around the video.
    ass_set_margins(m_renderer, std::max<int>(video.top, 0), std::max<int>(spd.h - video.bottom, 0),
                    std::max<int>(video.left, 0), std::max<int>(spd.w - video.right, 0));
    ass_set_use_margins(m_renderer, 1);
  }
  if (m_document->subtitleType != TYPE_SRT)
    ass_set_storage_size(m_renderer, m_document->storageRes.cx, m_document->storageRes.cy);
  // The frame is the placement area and not the target, so libass's image positions count from the
  // area's corner; BlendImages adds the offset.
  ass_set_frame_size(m_renderer, area.Width(), area.Height());
  // No image at this time gives E_FAIL and leaves the caller's changed rectangle untouched.
  if (!RenderFrame(time / 10000, spd)) return E_FAIL;
  changed = m_dirtyRect;
  return S_OK;
}

bool LibassBridge::RenderFrame(long long ms, const SubPicDesc& spd) {
  int change = 0;
  ASS_Image* images = ass_render_frame(m_renderer, m_track, ms, &change);
  if (!images) return false;
  const CRect frame(0, 0, spd.w, spd.h);
  const CRect area = PlacementArea(spd);
  // The composite is reused only for the same frame in the same place: a
  // placement area that moved at equal size must move the pictures too.
  if (change || frame != m_frameRect || area != m_areaRect) {
    m_areaRect = area;
    BlendImages(images);
    CRect dirty;
    dirty.IntersectRect(m_bufferRect, area);
    // Clipping to the area and to the target keeps the row copy below inside both buffers.
    dirty.IntersectRect(dirty, frame);
    m_dirtyRect = dirty;
    m_frameRect = frame;
  }
  const int bufferWidth = m_bufferRect.Width();
  const int rowBytes = m_dirtyRect.Width() * 4;
  // Everything was clipped away, which still counts as a rendered frame.
  if (rowBytes <= 0) return true;
  // Rows are copied over the target, not blended with it, so the transparent pixels inside the box
  // replace what was there. The source skips what was clipped: with the buffer starting at -10 and
  // the box at 0, each row starts 10 pixels in.
  for (int y = m_dirtyRect.top; y < m_dirtyRect.bottom; ++y) {
    const std::uint32_t* from = m_pixelBuffer.data() +
                                static_cast<size_t>(y - m_bufferRect.top) * static_cast<size_t>(bufferWidth) +
                                static_cast<size_t>(m_dirtyRect.left - m_bufferRect.left);
    BYTE* to = spd.bits + static_cast<ptrdiff_t>(y) * spd.pitch + static_cast<ptrdiff_t>(m_dirtyRect.left) * 4;
    std::memcpy(to, from, static_cast<size_t>(rowBytes));
  }
  return true;
}

// Finds the box around all images first, then blends them in list order, since later images lie
// over earlier ones. The list must not be empty, or the bounds keep their starting extremes;
// RenderFrame returns before that.
void LibassBridge::BlendImages(const ass_image* images) {
  ++m_blendCount;
  int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
  for (const ASS_Image* image = images; image; image = image->next) {
    left = std::min(left, image->dst_x);
    top = std::min(top, image->dst_y);
    right = std::max(right, image->dst_x + image->w);
    bottom = std::max(bottom, image->dst_y + image->h);
  }
  const int width = std::max(right - left, 0), height = std::max(bottom - top, 0);
  m_bufferRect = CRect(left, top, left + width, top + height);
  // The stored rectangle is in target coordinates, while left and top stay relative to the area
  // and still serve to index the buffer below.
  m_bufferRect.OffsetRect(m_areaRect.left, m_areaRect.top);
  m_pixelBuffer.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0xFF000000u);
  for (const ASS_Image* image = images; image; image = image->next) {
    for (int row = 0; row < image->h; ++row) {
      std::uint32_t* pixels = m_pixelBuffer.data() +
                              static_cast<size_t>(image->dst_y + row - top) * static_cast<size_t>(width) +
                              static_cast<size_t>(image->dst_x - left);
      // Rows are stride bytes apart but only w of them are coverage. The last row may end without
      // padding, so the blender must not read past w.
      BlendLibassRow(pixels, image->bitmap + static_cast<ptrdiff_t>(row) * image->stride, image->w, image->color);
    }
  }
}

// Tried at each Render until a resource bag turns up, because the flag is set only after one has
// been gone through.
void LibassBridge::LoadEmbeddedFonts() {
  if (m_fontsLoaded || !m_searchPin || !m_graph) return;
  CComQIPtr<IAMGraphStreams> streams(m_graph);
  if (!streams) return;
  CComPtr<IDSMResourceBag> bag;
  if (FAILED(streams->FindUpstreamInterface(m_searchPin, IID_IDSMResourceBag, reinterpret_cast<void**>(&bag),
                                            AM_INTF_SEARCH_FILTER)) ||
      !bag)
    return;
  const DWORD count = bag->GetResourceCount();
  for (DWORD i = 0; i < count; ++i) {
    BSTR name = nullptr, description = nullptr, mime = nullptr;
    BYTE* data = nullptr;
    DWORD length = 0;
    if (FAILED(bag->GetResource(i, &name, &description, &mime, &data, &length, nullptr))) continue;
    const std::string fontName = name ? WideToAnsi(name) : std::string();
    // libass copies the font data, so the block can be freed right after.
    if (IsFontMimeType(mime) && !fontName.empty() && data && length > 0)
      ass_add_font(m_library, fontName.c_str(), reinterpret_cast<const char*>(data), static_cast<int>(length));
    // The strings and the data of a resource belong to the caller, whether or not it was used as a
    // font.
    CoTaskMemFree(data);
    SysFreeString(name);
    SysFreeString(description);
    SysFreeString(mime);
  }
  m_fontsLoaded = true;
  // The renderer takes up the added fonts only when its fonts are set again.
  SetFonts();
}

// ---------------------------------------------------------------- blending

void BlendLibassRowScalar(std::uint32_t* pixels, const BYTE* coverage, int count, std::uint32_t color) {
  // The colour is 0xRRGGBBTT with TT the transparency, unlike the pixels, which have blue lowest.
  const unsigned opacity = 255 - (color & 0xFF);
  const unsigned sr = color >> 24, sg = (color >> 16) & 0xFF, sb = (color >> 8) & 0xFF;
  for (int i = 0; i < count; ++i) {
    // Adding 1 to the coverage lets both ends come out exact: at full opacity 255 gives (255 ×
    // 256) >> 8 = 255, and 0 gives 0.
    const unsigned a = (opacity * (coverage[i] + 1u)) >> 8;
    const std::uint32_t p = pixels[i];
    // The weights sum to 257, so a = 0 returns the old value and a = 255 the new one. White at a =
    // 127 over an empty pixel gives (255 × 128) >> 8 = 127.
    const unsigned b = ((p & 0xFF) * (256 - a) + sb * (a + 1)) >> 8;
    const unsigned g = (((p >> 8) & 0xFF) * (256 - a) + sg * (a + 1)) >> 8;
    const unsigned r = (((p >> 16) & 0xFF) * (256 - a) + sr * (a + 1)) >> 8;
    // Transparency shrinks as coverage grows: from 255, a = 0 keeps 255, a = 255 gives 0, and a =
    // 127 gives (256 × 129 - 1) >> 8 = 128.
    const unsigned alpha = (((p >> 24) + 1) * (256 - a) - 1) >> 8;
    pixels[i] = b | (g << 8) | (r << 16) | (alpha << 24);
  }
}

// Does the arithmetic of BlendLibassRowScalar on sixteen pixels at a time and hands it the rest,
// so a change to either formula must be made in both.
void BlendLibassRow(std::uint32_t* pixels, const BYTE* coverage, int count, std::uint32_t color) {
  // Sixteen-bit lanes hold every intermediate: colour P × (256 − a) + S ×
  // (a + 1) is at most 255 × 257, and the alpha lane's (A + 1) × (256 − a) − 1
  // is written as A × (256 − a) + (255 − a), at most 65535 too.
  const unsigned opacity = 255 - (color & 0xFF);
  const short sr = static_cast<short>(color >> 24), sg = static_cast<short>((color >> 16) & 0xFF),
              sb = static_cast<short>((color >> 8) & 0xFF);
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi16(1);
  const __m128i full = _mm_set1_epi16(256);
  const __m128i opacityV = _mm_set1_epi16(static_cast<short>(opacity));
  // The lanes follow the bytes of a pixel in memory: blue, green, red, transparency, for two
  // pixels.
  const __m128i source = _mm_setr_epi16(sb, sg, sr, 0, sb, sg, sr, 0);
  const __m128i alphaLanes = _mm_setr_epi16(0, 0, 0, -1, 0, 0, 0, -1);
  auto blendTwo = [&](__m128i p, __m128i a) {
    const __m128i inverse = _mm_sub_epi16(full, a);
    const __m128i colourAdd = _mm_mullo_epi16(source, _mm_add_epi16(a, one));
    const __m128i alphaAdd = _mm_sub_epi16(inverse, one);
    const __m128i add = _mm_or_si128(_mm_andnot_si128(alphaLanes, colourAdd), _mm_and_si128(alphaLanes, alphaAdd));
    // The sums go up to 65535, so the shift must be the logical one; an arithmetic shift would
    // take large values as negative.
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(p, inverse), add), 8);
  };
  int i = 0;
  for (; i + 16 <= count; i += 16) {
    for (int group = 0; group < 16; group += 4) {
      int k4;
      // Copying the four bytes avoids any demand on the alignment of the coverage.
      std::memcpy(&k4, coverage + i + group, 4);
      const __m128i k = _mm_unpacklo_epi8(_mm_cvtsi32_si128(k4), zero);
      const __m128i a = _mm_srli_epi16(_mm_mullo_epi16(_mm_add_epi16(k, one), opacityV), 8);
      // Repeats each of the four alphas over the four lanes of its pixel: a0 a0 a1 a1 and so on
      // first, then a0 four times and a1 four times in one register, a2 and a3 in the other.
      const __m128i pairs = _mm_unpacklo_epi16(a, a);
      const __m128i a01 = _mm_unpacklo_epi32(pairs, pairs);
      const __m128i a23 = _mm_unpackhi_epi32(pairs, pairs);
      __m128i* at = reinterpret_cast<__m128i*>(pixels + i + group);
      const __m128i p = _mm_loadu_si128(at);
      const __m128i lo = blendTwo(_mm_unpacklo_epi8(p, zero), a01);
      const __m128i hi = blendTwo(_mm_unpackhi_epi8(p, zero), a23);
      // After the shift each lane is at most 255, so the saturating pack changes no value.
      _mm_storeu_si128(at, _mm_packus_epi16(lo, hi));
    }
  }
  // The last 0 to 15 pixels, or the entire row when it is shorter than sixteen.
  BlendLibassRowScalar(pixels + i, coverage + i, count - i, color);
}
