// The text subtitle document: every text format is read into one
// CSimpleTextSubtitle, an array of entries with a map of named styles and a
// list of time segments saying which entries show in each stretch of time.
// Readers fill it, the writer saves it and the text renderer derives from it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/atl/atlcoll.h"
#include "platform/atl/atltypes.h"
#include "platform/base/types.h"
#include "platform/gdi/wingdi.h"
#include "platform/text/atlstr.h"
#include "subtitles/text/LibassBridge.h"

// Entry and segment times: 100 ns units, or frame numbers in a frame-based
// document.
using STSTime = std::int64_t;

// A named style. Colours are COLORREFs (red in the low byte); alphas are
// transparencies, 0 opaque.
struct STSStyle {
  STSStyle();
  void SetDefault();
  bool operator==(const STSStyle& other) const;
  bool operator!=(const STSStyle& other) const { return !(*this == other); }

  CRect marginRect;
  int alignment;    // numeric keypad: 1-3 bottom, 4-6 middle, 7-9 top
  int borderStyle;  // 0 outline and shadow, 1 opaque box
  double outlineWidthX, outlineWidthY;
  double shadowDepthX, shadowDepthY;
  COLORREF colors[4];  // primary, secondary (karaoke), outline, shadow
  BYTE alpha[4];
  int charSet;  // GDI character set; decides how byte-coded entries decode
  CString fontName;
  double fontSize;
  double fontScaleX, fontScaleY;  // percent
  double fontSpacing;
  int fontWeight;
  int italic, underline, strikeOut;
  int blur;  // edge-blur passes
  double gaussianBlur;
  double angleZ, angleX, angleY;
  double shiftX, shiftY;
  int relativeTo;  // 0 window, 1 video, 2 automatic
  bool isByteCodedStyle;
  bool libassKerning;
  bool libassScaledBorderAndShadow;
  CString libassLinePrefix;
};

// Fills the character set, face, height (points at the screen's DPI), weight
// and the three flags of `lf` from the style; leaves the rest alone.
LOGFONTW& StyleToLogFont(LOGFONTW& lf, const STSStyle& style);

// Style name to owned style; names compare exactly.
class CSTSStyleMap : public CAtlMap<CString, STSStyle*, CStringElementTraits<CString>> {
 public:
  CSTSStyleMap() = default;
  virtual ~CSTSStyleMap() { Free(); }
  // Deletes every style and removes every name.
  void Free();
};

struct STSEntry {
  CString text;  // override blocks and "\N" stay; byte-coded unless isUnicode
  bool isUnicode = false;
  CString style;
  CString actor;
  CString effect;
  CRect marginRect{0, 0, 0, 0};
  int layer = 0;
  STSTime start = 0;
  STSTime end = 0;  // exclusive
  int readOrder = 0;
};

// Entries a before b in the order the reader met them, for callers that sort.
bool STSEntryReadOrderLess(const STSEntry& a, const STSEntry& b);

// A stretch of time with a fixed, non-empty set of visible entries.
struct STSSegment {
  STSSegment() = default;
  STSSegment(STSTime s, STSTime e) : start(s), end(e) {}
  STSSegment(const STSSegment& other) : start(other.start), end(other.end) { subs.Copy(other.subs); }
  STSSegment& operator=(const STSSegment& other) {
    start = other.start;
    end = other.end;
    subs.Copy(other.subs);
    return *this;
  }

  STSTime start = 0;
  STSTime end = 0;  // exclusive
  CAtlArray<int> subs;
};

// The player's subtitle renderer settings that a document reads: the user's
// default style and how far it overrides the file's. Built with the player's
// defaults until the application settings own them.
struct SubRendererSettings {
  STSStyle defaultStyle;
  bool overrideDefaultStyle = false;
  bool overrideAllStyles = false;
  bool renderSSAUsingLibass = false;
  bool renderSRTUsingLibass = false;
  CStringA openTypeLangHint;  // at most three characters
};

// Subtitle types: the document's `subtitleType` and SaveAs's format.
enum SubtitleType {
  TYPE_SRT = 0,
  TYPE_SUB = 1,
  TYPE_SMI = 2,
  TYPE_PSB = 3,
  TYPE_SSA = 4,
  TYPE_ASS = 5,
  TYPE_IDX = 6,
  TYPE_USF = 7,
  TYPE_XSS = 8,
  TYPE_TXT = 9,
  TYPE_RT = 10,
  TYPE_SUP = 11,
  TYPE_VTT = 12,
};
struct SubtitleExtension {
  int type;
  const wchar_t* extension;
};
// The extension of each subtitle type, in type order.
extern const SubtitleExtension SubtitleExtensions[13];

class CTextFile;

class CSimpleTextSubtitle : public CAtlArray<STSEntry> {
 public:
  CSimpleTextSubtitle();
  CSimpleTextSubtitle(const CSimpleTextSubtitle&) = delete;
  CSimpleTextSubtitle& operator=(const CSimpleTextSubtitle&) = delete;

  // Called after the entries or segments changed; the renderer drops layouts.
  virtual void OnChanged() {}
  virtual ~CSimpleTextSubtitle();
  // Makes this document a copy of `other` (not its language, override charset,
  // style override state or aspect compensation).
  virtual void Copy(const CSimpleTextSubtitle& other);
  // Clears entries, segments, styles and the three resolutions.
  virtual void Empty();

  // Opening: a path or URL, an open text file, bytes or text in memory. Each
  // starts from an empty document; the readers are tried in an order chosen
  // by the extension. An empty name asks for a guessed one.
  bool Open(const CString& pathOrUrl, const CString& trackName, const CString& mediaFileName = L"");
  bool OpenTextFile(CTextFile* file, const CString& trackName);
  bool OpenData(const BYTE* data, int length, int charset, const CString& provider, const CString& languageCode,
                const CString& extension);
  bool OpenText(const CString& text, const CString& provider, const CString& languageCode, const CString& extension);
  bool OpenFromMemory(const BYTE* data, int length, const CString& trackName);
  void LoadStyleFile(const CString& subtitlePath);

  // Writes the document as one of the types SRT to ASS with a time shift in
  // milliseconds, in a CTextFile encoding; formats without styles may get a
  // ".style" companion with the "Default" style. False for other types and
  // when a file cannot be created. The saved name becomes `path`.
  bool SaveAs(CString fileName, int type, double fps = -1, int delay = 0, int fileEncoding = 0,
              bool writeStyleFile = true);
  // The entries as SubRip text, shifted by `delay` ms (frame numbers read
  // with `fps`); entries that would start before 0 are left out and the rest
  // numbered from 1. Text without override tags.
  CString ToSrtText(double fps, int delay);
  // Entry i's start and end in ms with the shift; false when it would start
  // before 0.
  bool EntryTimesMs(size_t i, double fps, int delay, long long& startMs, long long& endMs) const;
  static CString SrtBlock(int number, long long startMs, long long endMs, const CString& text);

  // A font registered for this document's text; removed when it empties.
  void KeepEmbeddedFont(HANDLE font);

  // Appends an entry and merges it into the segments in place. Text is trimmed
  // and its line breaks become "\N"; empty, zero-length and backward entries
  // are dropped. A negative readOrder means "next". Does not call OnChanged.
  void Add(CString text, bool isUnicode, STSTime start, STSTime end, CString style = L"Default",
           const CString& actor = L"", const CString& effect = L"", const CRect& marginRect = CRect(0, 0, 0, 0),
           int layer = 0, int readOrder = -1);
  // Rebuilds the segments from the entries, then OnChanged.
  void CreateSegments();
  // The segment containing t (100 ns) or null; `index` gets the segment found,
  // or where t falls between segments (-1 before the first, count after the
  // last); `count` the number of segments.
  const STSSegment* SearchSegment(STSTime t, double fps, int* index = nullptr, int* count = nullptr) const;
  // Frame numbers to 100 ns times; rebuilds the segments.
  void ConvertToTimeBased(double fps);

  // Stores `style` (owned from now on) under `name`; a different style already
  // of that name moves to the next free numbered name, and its entries follow.
  void AddStyle(CString name, STSStyle* style);
  // Ensures a "Default" style exists, made from the player's default style.
  STSStyle* CreateDefaultStyle(int charset);
  bool SetDefaultStyle(const STSStyle& style);
  void ResetMissingStylesToDefault();
  STSStyle* GetEntryStyle(int i);
  bool GetEntryStyleCopy(int i, STSStyle& out);
  bool GetStyleByName(const CString& name, STSStyle& out);
  bool CopyStyles(const CSTSStyleMap& from);
  bool CopyStylesTo(CSTSStyleMap& to) const;

  // The entry's text in Unicode, or byte-coded in its character set; override
  // blocks removed unless keepTags.
  CString GetEntryText(int i, bool keepTags = false);
  CString GetEntryTextBytes(int i, bool keepTags = false);
  void SetEntryText(int i, const CString& text);
  void SetEntryUnicode(int i, bool isUnicode);

  CAtlArray<STSSegment> segments;
  SubRendererSettings rendererSettings;
  CString name;
  LCID lcid = 0;
  CString languageName;
  CStringA languageCode;
  int subtitleType = TYPE_SRT;
  int timingMode = 0;  // 0 times, 1 frame numbers
  int encoding = 0;
  CString path;
  CString provider = L"Local";
  int hearingImpaired = -1;
  CSize storageRes{0, 0};
  CSize playRes{0, 0};
  CSize layoutRes{0, 0};
  int wrapStyle = 0;
  int collisions = 0;
  int scaledBorderAndShadow = -1;
  int scriptScaledBorderAndShadow = -1;
  CString yCbCrMatrix;
  bool styleOverrideActive = false;
  STSStyle defaultStyle;
  bool defaultStyleGenerated = false;
  int eventFormat = 0;  // SubStation Alpha event layout, set by its reader only
  CSTSStyleMap styles;
  int overrideCharset = 0;
  int aspectCompensationMode = 0;
  double aspectCompensationFactor = 1.0;
  LibassBridge libass{*this};

 private:
  std::vector<HANDLE> m_embeddedFonts;
  CString m_downloadedCopy;  // the local copy of a URL, deleted with the text

 protected:
  void NameFromLanguageCode(const CString& provider, const CString& languageCode, const CString& extension,
                            CString& trackName);
  STSEntry& Entry(int i);
  int EntryCharset(int i);
  void ResolveRelativeTo(STSStyle& style);
};
