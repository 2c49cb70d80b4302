// The text subtitle readers. Each takes an open text file positioned at the
// start of its text, the empty document to fill and the character set for the
// styles it creates; false means "not this format", or, once entries were
// added, a syntax error where the reader stopped.
#pragma once

#include <climits>

#include "subtitles/text/STS.h"
#include "subtitles/text/TextFile.h"

using SubtitleReader = bool (*)(CTextFile* file, CSimpleTextSubtitle& sts, int charset);

// Hours, minutes, seconds and milliseconds of a cue time in 100 ns units;
// false when the time does not fit (a malformed time, whatever its fields).
inline bool ClockTimeToSTSTime(STSTime h, STSTime m, STSTime s, STSTime ms, STSTime& out) {
  STSTime t = 0;
  if (__builtin_mul_overflow(h, 3600, &t) || __builtin_mul_overflow(m, 60, &m) || __builtin_add_overflow(t, m, &t) ||
      __builtin_add_overflow(t, s, &t) || __builtin_mul_overflow(t, 1000, &t) || __builtin_add_overflow(t, ms, &t) ||
      __builtin_mul_overflow(t, 10000, &t))
    return false;
  out = t;
  return true;
}

// sum + unit * value, held at the nearest end of the 64-bit range when it
// does not fit: for readers whose times are cut to a range afterwards.
inline long long SaturatingMulAdd(long long sum, long long unit, long long value) {
  long long part = 0;
  if (__builtin_mul_overflow(unit, value, &part)) part = (unit < 0) != (value < 0) ? LLONG_MIN : LLONG_MAX;
  if (__builtin_add_overflow(sum, part, &sum)) sum = part < 0 ? LLONG_MIN : LLONG_MAX;
  return sum;
}

// Milliseconds at a time plus a duration, held within int.
inline int SaturatingAddMs(int time, int duration) {
  const long long sum = static_cast<long long>(time) + duration;
  return static_cast<int>(sum > INT_MAX ? INT_MAX : sum < INT_MIN ? INT_MIN : sum);
}

bool ReadSubRip(CTextFile* file, CSimpleTextSubtitle& sts, int charset);
bool ReadPowerDivX(CTextFile* file, CSimpleTextSubtitle& sts, int charset);
bool ReadSubViewer(CTextFile* file, CSimpleTextSubtitle& sts, int charset);
bool ReadVPlayer(CTextFile* file, CSimpleTextSubtitle& sts, int charset);
bool ReadSubStationAlpha(CTextFile* file, CSimpleTextSubtitle& sts, int charset);
bool ReadMicroDvd(CTextFile* file, CSimpleTextSubtitle& sts, int charset);
bool ReadMpl2(CTextFile* file, CSimpleTextSubtitle& sts, int charset);
bool ReadSami(CTextFile* file, CSimpleTextSubtitle& sts, int charset);

// MicroDVD brace codes to override blocks; "|" separates lines.
CString MicroDvdToSsa(const CString& text, bool isUnicode, int charset);
// A new style (owned by the caller) from the codes of a style definition.
STSStyle* MicroDvdStyleFromCodes(const CString& codes);
// MPL2's "/" before a line is italics.
CString Mpl2ToSsa(const CString& text, bool isUnicode, int charset);
// A SAMI caption's markup to override blocks; other tags vanish.
CString SamiTextToSsa(const CString& caption);
// Replaces every match of a lower-case pattern, ignoring the text's case.
void ReplaceNoCase(CString& text, const CString& pattern, const CString& replacement);

bool ReadXombieSub(CTextFile* file, CSimpleTextSubtitle& sts, int charset);

// Reads the encoded font data after a "fontname:" line, up to an empty line or
// a section header, and registers each font for the document.
void LoadSsaFonts(CTextFile* file, const CString& firstName, CSimpleTextSubtitle& sts);
// Decodes a font of an SSA "[Fonts]" section and registers it for this
// process; null when it cannot be decoded or registered.
HANDLE LoadEmbeddedFont(const CString& encoded);
// The bytes of an SSA-encoded attachment.
std::vector<BYTE> DecodeSsaAttachment(const CString& encoded);

struct SubtitleReaderRecord {
  SubtitleReader read;  // null: this build has no reader for the format yet
  int timingMode;
  int type;
};
extern const SubtitleReaderRecord SubtitleReaders[12];
// The reader indexes to try for a file, by its extension.
std::vector<int> OrderReadersByExtension(const CString& path);

// Where a reader's syntax error goes: the line number and the line's text.
// By default the message box; tests and tools may take it.
using SubtitleSyntaxErrorReporter = void (*)(const CString& message);
void SetSubtitleSyntaxErrorReporter(SubtitleSyntaxErrorReporter reporter);
