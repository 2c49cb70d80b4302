/*
 * Loads a VobSub subtitle set, an index of timestamps and file positions plus a file of 2048-byte
 * packs, and serves it as a subtitle provider. Open parses the index into 32 language slots, loads
 * the packs into memory and reads every unit once to learn when it ends. At playback a time is
 * turned into an entry by binary search, the entry's packs are joined into one unit, and the
 * decoded picture is kept in `image` for the next call. All readers share the position of
 * `packets` and that one image, so calls must not overlap. Saving works on a compacted copy.
 */
#include "subtitles/bitmap/VobSubFile.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/LanguageCodes.h"
#include "platform/com/objbase.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/pathmap.h"
#include "subtitles/bitmap/BigEndian.h"
#include "subtitles/subpic/SubPicInterfaces.h"
#include "subtitles/text/TextFile.h"

namespace {

// Size of one pack in the packet data, and also the sector size in which the .ifo file counts.
constexpr size_t kPack = 2048;

// A "%d" number kept modulo 2^32, as a signed 32-bit field stores it.
int Wrap32(unsigned long long v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

std::string Narrow(const CString& text) { return std::string(CStringA(WideToUtf8(text)).GetString()); }

std::string Lower(std::string text) {
  // The cast to unsigned char is required: std::tolower is undefined for negative values, which
  // UTF-8 bytes can be where char is signed.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }
bool StartsWith(const std::string& text, const char* part) { return text.rfind(part, 0) == 0; }

// A time hh<sep>mm<sep>ss<sep>ms in ms (32-bit arithmetic); with `withSign`
// a leading "-" makes it negative and every leading sign is dropped.
bool ReadTime(std::string value, bool withSign, int& ms, int* items = nullptr) {
  bool negative = false;
  if (withSign) {
    negative = !value.empty() && value[0] == '-';
    // With nothing but signs the whole text is erased, the scan finds no number and the function
    // returns false.
    value.erase(0, value.find_first_not_of("+-"));
  }
  unsigned long long hh = 0, mm = 0, ss = 0, milli = 0;
  char c1, c2, c3;
  // One number is taken as milliseconds, seven items as a full time with any separator characters:
  // "00:01:02:500" gives 62 * 1000 + 500 = 62500. Text after the last number is ignored, which
  // lets a timestamp line carry its filepos. Any other item count fails and leaves ms as it was.
  const int n = std::sscanf(value.c_str(), "%llu%c%llu%c%llu%c%llu", &hh, &c1, &mm, &c2, &ss, &c3, &milli);
  if (items) *items = n;
  if (n == 1) {
    ms = Wrap32(hh);
  } else if (n == 7) {
    const uint32_t total =
        (static_cast<uint32_t>(hh) * 3600u + static_cast<uint32_t>(mm) * 60u + static_cast<uint32_t>(ss)) * 1000u +
        static_cast<uint32_t>(milli);
    ms = static_cast<int32_t>(total);
  } else {
    return false;
  }
  if (negative) ms = static_cast<int32_t>(0u - static_cast<uint32_t>(ms));
  return true;
}

// Writes the form ReadTime takes back, for example -1500 as "-00:00:01:500". Hours grow past two
// digits when needed.
std::string FormatTime(int64_t ms) {
  const bool negative = ms < 0;
  const uint64_t a = negative ? static_cast<uint64_t>(-ms) : static_cast<uint64_t>(ms);
  char text[64];
  std::snprintf(text, sizeof text, "%s%02llu:%02llu:%02llu:%03llu", negative ? "-" : "",
                static_cast<unsigned long long>(a / 3600000), static_cast<unsigned long long>(a / 60000 % 60),
                static_cast<unsigned long long>(a / 1000 % 60), static_cast<unsigned long long>(a % 1000));
  return text;
}

// Positions are the index plus one, so that entry 0 does not become the null position that means
// "none".
POSITION ToPosition(size_t index) { return reinterpret_cast<POSITION>(static_cast<uintptr_t>(index + 1)); }
size_t FromPosition(POSITION pos) { return static_cast<size_t>(reinterpret_cast<uintptr_t>(pos)) - 1; }

// Whether a pack read from `packets` belongs to slot l and begins a unit.
bool IsFirstPack(const BYTE* b, size_t slot) {
  // Byte 0x16 holds the length of the optional header, so the stream byte comes after it at 0x17 +
  // h. As h is at most 255, these reads stay well inside a pack. The tests ask for the pack and
  // private stream start codes, a time stamp being present, and a stream byte of 0x20 plus the
  // slot; slot 3 is 0x23.
  const size_t h = b[0x16];
  const BYTE id = b[0x17 + h];
  return Be32(b) == 0x000001BA && Be32(b + 0x0E) == 0x000001BD && (b[0x15] & 0x80) && (b[0x17] & 0xF0) == 0x20 &&
         (id & 0xE0) == 0x20 && (id & 0x1F) == slot;
}

}  // namespace

// Only the listed extensions are cut, so "film.en" stays whole and "film.en.idx" becomes
// "film.en". Open and Save then append their own extensions to this base name.
void StripKnownExtension(CString& path) {
  const int dot = path.ReverseFind(L'.');
  if (dot <= 0) return;
  CString extension = path.Mid(dot);
  extension.MakeLower();
  if (extension == L".ifo" || extension == L".idx" || extension == L".sub" || extension == L".sst" ||
      extension == L".son" || extension == L".rar")
    path.Truncate(dot);
}

CVobSubFile::CVobSubFile(CCritSec* pLock) : CSubPicProviderImpl(pLock) {}

CVobSubFile::~CVobSubFile() = default;

STDMETHODIMP CVobSubFile::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == __uuidof(IPersist) || riid == __uuidof(ISubStream))
    return GetInterface(static_cast<ISubStream*>(this), ppv);
  return CSubPicProviderImpl::NonDelegatingQueryInterface(riid, ppv);
}

// ---------------------------------------------------------------- index

bool CVobSubFile::ReadIndexFile(const CString& path, int& version) {
  CWebTextFile file(CTextFile::ASCII, 0x4000000);
  if (!file.Open(path)) return false;
  bool error = false;
  // No "id" line has been read yet. Until one is, "alt", "delay" and "timestamp" lines are errors,
  // as they have no language to go to.
  int slot = -1;
  // The sum of the "delay" lines seen since the current "id" line, added to each later timestamp.
  int delay = 0;
  int vobId = -1, cellId = -1;
  long long cellTimestamp = 0;
  version = 0;
  bool first = true;
  CString wideLine;
  while (!error && file.ReadString(wideLine)) {
    wideLine.Trim();
    const std::string line = Narrow(wideLine);
    if (first) {
      first = false;
      const size_t at = line.find("VobSub index file, v");
      // The version number follows the 20 characters of the signature. A missing signature or a
      // version above 7 refuses the file. An accepted first line goes on to the colon test below,
      // which skips it in the form WriteIndexFile gives it.
      if (at == std::string::npos || std::sscanf(line.c_str() + at + 20, "%d", &version) != 1 || version > 7) {
        error = true;
        continue;
      }
    } else {
      if (line.empty()) continue;
      if (line[0] == '#') {
        // This comment line carries data: the ids and time stay in force for all following
        // timestamps until another such line replaces them.
        const size_t at = line.find("Vob/Cell ID:");
        if (at != std::string::npos)
          std::sscanf(line.c_str() + at + 12, "%d, %d (PTS: %lld)", &vobId, &cellId, &cellTimestamp);
        continue;
      }
    }
    const size_t colon = line.find(':');
    // Lines without a name before the colon, or without a value after it, are skipped, whereas an
    // unknown name further down fails the whole file.
    if (colon == std::string::npos || colon == 0) continue;
    const std::string name = Lower(line.substr(0, colon));
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t\r\n"));
    // If no such character is found, npos + 1 wraps to 0 and the value becomes empty, which is the
    // wanted result.
    value.erase(value.find_last_not_of(" \t\r\n") + 1);
    if (value.empty()) continue;
    const std::string lower = Lower(value);
    const char* v = value.c_str();
    unsigned long long a = 0, b = 0;
    if (name == "size") {
      if (std::sscanf(v, "%llux%llu", &a, &b) != 2)
        error = true;
      else
        size = CSize(Wrap32(a), Wrap32(b));
    } else if (name == "org") {
      if (std::sscanf(v, "%llu,%llu", &a, &b) != 2) {
        error = true;
      } else {
        x = Wrap32(a);
        y = Wrap32(b);
        org = CPoint(x, y);
      }
    } else if (name == "scale") {
      // Before version 5 a single percentage serves both axes; later versions give one for each.
      if (version < 5) {
        a = 100;
        if (std::sscanf(v, "%llu%%", &a) != 1)
          error = true;
        else
          scaleX = scaleY = Wrap32(a);
      } else if (std::sscanf(v, "%llu%%,%llu%%", &a, &b) != 2) {
        error = true;
      } else {
        scaleX = Wrap32(a);
        scaleY = Wrap32(b);
      }
    } else if (name == "alpha") {
      if (std::sscanf(v, "%llu", &a) != 1)
        error = true;
      else
        alpha = Wrap32(a);
    } else if (name == "smooth") {
      if (Contains(lower, "old") || Contains(lower, "2"))
        smooth = 2;
      else if (Contains(lower, "on") || Contains(lower, "1"))
        smooth = 1;
      else if (Contains(lower, "off") || Contains(lower, "0"))
        smooth = 0;
      else
        error = true;
    } else if (name == "fadein/out") {
      if (std::sscanf(v, "%llu,%llu", &a, &b) != 2) {
        error = true;
      } else {
        fadeIn = Wrap32(a);
        fadeOut = Wrap32(b);
      }
    } else if (name == "align") {
      std::vector<std::string> tokens;
      for (size_t at = 0; at < lower.size();) {
        at = lower.find_first_not_of(" \t", at);
        if (at == std::string::npos) break;
        const size_t end = std::min(lower.find_first_of(" \t", at), lower.size());
        tokens.push_back(lower.substr(at, end - at));
        at = end;
      }
      // Takes up to three words in order: "ON at LEFT TOP" sets align, skips "at" once, then sets
      // alignHor to 0 and alignVer to 0. If the line ends early, the remaining settings keep their
      // values.
      int place = 1;
      bool atSkipped = false;
      for (const auto& token : tokens) {
        if (place > 3) break;
        if (place == 1) {
          if (token == "on" || token == "1")
            align = true;
          else if (token == "off" || token == "0")
            align = false;
          else
            error = true;
        } else if (place == 2) {
          if (token == "at" && !atSkipped) {
            atSkipped = true;
            continue;
          }
          if (token == "left")
            alignHor = 0;
          else if (token == "center")
            alignHor = 1;
          else if (token == "right")
            alignHor = 2;
          else
            error = true;
        } else {
          if (token == "top")
            alignVer = 0;
          else if (token == "center")
            alignVer = 1;
          else if (token == "bottom")
            alignVer = 2;
          else
            error = true;
        }
        if (error) break;
        ++place;
      }
    } else if (name == "time offset") {
      int ms = 0;
      if (!ReadTime(value, true, ms)) {
        timeOffset = 0;
        error = true;
      } else {
        timeOffset = ms;
      }
    } else if (name == "forced subs") {
      if (Contains(lower, "on") || Contains(lower, "1"))
        onlyForced = true;
      else if (Contains(lower, "off") || Contains(lower, "0"))
        onlyForced = false;
      else
        error = true;
    } else if (name == "langidx") {
      if (std::sscanf(v, "%llu", &a) != 1) {
        currentLanguage = kNoLanguage;
        error = true;
      } else {
        const int index = Wrap32(a);
        // The index selects one of 32 slots, so any other number counts as no choice, and the
        // first "id" line then picks the language.
        currentLanguage = index >= 0 && index < 32 ? static_cast<size_t>(index) : kNoLanguage;
      }
    } else if (name == "palette") {
      unsigned p[16];
      // All 16 colours must be there. They are read into a local array first, so a short line
      // leaves dvdPalette untouched.
      if (std::sscanf(v, "%x,%x,%x,%x,%x,%x,%x,%x,%x,%x,%x,%x,%x,%x,%x,%x", &p[0], &p[1], &p[2], &p[3], &p[4], &p[5],
                      &p[6], &p[7], &p[8], &p[9], &p[10], &p[11], &p[12], &p[13], &p[14], &p[15]) != 16)
        error = true;
      else
        std::copy(std::begin(p), std::end(p), dvdPalette);
    } else if (name == "custom colors") {
      if (StartsWith(lower, "on") || StartsWith(lower, "1"))
        customPalette = true;
      else if (StartsWith(lower, "off") || StartsWith(lower, "0"))
        customPalette = false;
      else
        error = true;
      const size_t tridx = lower.find("tridx:");
      const size_t colors = lower.find("colors:");
      unsigned mask = 0, c[4];
      // Both parts are needed even when the custom colours are switched off.
      if (tridx == std::string::npos || colors == std::string::npos ||
          std::sscanf(lower.c_str() + tridx + 6, "%x", &mask) != 1 ||
          std::sscanf(lower.c_str() + colors + 7, "%x,%x,%x,%x", &c[0], &c[1], &c[2], &c[3]) != 4) {
        error = true;
      } else {
        // Each hex digit of tridx is a flag for one colour, the leftmost for colour 0. "1000"
        // gives bits 1, and "0110" gives 2 + 4 = 6. WriteIndexFile applies the reverse mapping.
        const int bits =
            (mask & 0x1000 ? 1 : 0) | (mask & 0x100 ? 2 : 0) | (mask & 0x10 ? 4 : 0) | (mask & 0x1 ? 8 : 0);
        const uint32_t colours[4] = {c[0], c[1], c[2], c[3]};
        SetCustomPalette(colours, bits);
      }
    } else if (name == "id") {
      // Packs the two letters into one number, the first in the high byte: "en" becomes 0x656E.
      const uint16_t code = static_cast<uint16_t>((static_cast<BYTE>(lower[0]) << 8) |
                                                  (lower.size() > 1 ? static_cast<BYTE>(lower[1]) : 0));
      const size_t at = lower.find("index:");
      if (at == std::string::npos || std::sscanf(lower.c_str() + at + 6, "%llu", &a) != 1 || Wrap32(a) < 0 ||
          Wrap32(a) > 31) {
        error = true;
      } else {
        slot = Wrap32(a);
        VobSubLanguage& language = languages[slot];
        language.code = code;
        language.name = language.altName = CString(FindVobSubLanguage(code).name);
        // Takes the first language listed unless a "langidx" line has already chosen one.
        if (currentLanguage == kNoLanguage) currentLanguage = static_cast<size_t>(slot);
        delay = 0;
      }
    } else if (name == "alt") {
      if (slot < 0)
        error = true;
      else
        languages[slot].altName = CString(value.c_str());
    } else if (name == "delay") {
      int ms = 0, items = 0;
      // A delay must be a full time here; a bare number of milliseconds is accepted for "time
      // offset" only.
      if (slot < 0 || !ReadTime(value, true, ms, &items) || items != 7)
        error = true;
      else
        delay = static_cast<int32_t>(static_cast<uint32_t>(delay) + static_cast<uint32_t>(ms));
    } else if (name == "timestamp") {
      int ms = 0, items = 0;
      const size_t at = lower.find("filepos:");
      unsigned long long filePos = 0;
      if (slot < 0 || !ReadTime(value, true, ms, &items) || items != 7 || at == std::string::npos ||
          std::sscanf(lower.c_str() + at + 8, "%llx", &filePos) != 1) {
        error = true;
      } else {
        auto& entries = languages[slot].entries;
        VobSubEntry entry;
        entry.start = static_cast<int64_t>(ms) + delay;
        // A negative delay may not move an entry before its predecessor, as FindEntryAt searches
        // by ascending start. With the last start at 10000, a delay of -3000 and a stamp of 12000,
        // the start would be 9000; it is raised to 10000 and the delay becomes -2000 for the
        // entries that follow. Without a negative delay the order is taken as the file gives it.
        if (delay < 0 && !entries.empty() && entry.start < entries.back().start) {
          delay += static_cast<int>(entries.back().start - entry.start);
          entry.start = entries.back().start;
        }
        entry.filePos = static_cast<int64_t>(filePos);
        entry.vobId = static_cast<int8_t>(vobId);
        entry.cellId = static_cast<int8_t>(cellId);
        entry.cellTimestamp = cellTimestamp;
        entry.valid = true;
        entries.push_back(entry);
      }
    } else {
      error = true;
    }
  }
  // After a failure the settings and languages read so far remain set; Open clears them.
  return !error;
}

bool CVobSubFile::WriteIndexFile(const CString& path, int delay) {
  CTextFile file;
  if (!file.Save(path, CTextFile::ASCII)) return false;
  // The whole text is collected here and written in one go at the end.
  std::string out;
  auto line = [&](const std::string& text) { out += text + "\n"; };
  char buffer[512];
  auto format = [&](const char* f, auto... args) {
    // Text beyond 511 characters is cut, so language names, which have no fixed limit, are joined
    // on outside this helper.
    std::snprintf(buffer, sizeof buffer, f, args...);
    return std::string(buffer);
  };
  line(format("# VobSub index file, v%d (do not modify this line!)", 7));
  for (const char* text : {"# ",
                           "# To repair desyncronization, you can insert gaps this way:",
                           "# (it usually happens after vob id changes)",
                           "# ",
                           "#\t delay: [sign]hh:mm:ss:ms",
                           "# ",
                           "# Where:",
                           "#\t [sign]: +, - (optional)",
                           "#\t hh: hours (0 <= hh)",
                           "#\t mm/ss: minutes/seconds (0 <= mm/ss <= 59)",
                           "#\t ms: milliseconds (0 <= ms <= 999)",
                           "# ",
                           "#\t Note: You can't position a sub before the previous with a negative value.",
                           "# ",
                           "# You can also modify timestamps or delete a few subs you don't like.",
                           "# Just make sure they stay in increasing order.",
                           "",
                           "",
                           "# Settings",
                           ""})
    line(text);
  line("# Original frame size");
  line(format("size: %ldx%ld", static_cast<long>(size.cx), static_cast<long>(size.cy)));
  line("");
  line("# Origin, relative to the upper-left corner, can be overloaded by aligment");
  line(format("org: %d, %d", x, y));
  line("");
  line("# Image scaling (hor,ver), origin is at the upper-left corner or at the alignment coord (x, y)");
  line(format("scale: %d%%, %d%%", scaleX, scaleY));
  line("");
  line("# Alpha blending");
  line(format("alpha: %d%%", alpha));
  line("");
  line("# Smoothing for very blocky images (use OLD for no filtering)");
  line(format("smooth: %s", smooth == 0 ? "OFF" : smooth == 1 ? "ON" : "OLD"));
  line("");
  line("# In millisecs");
  line(format("fadein/out: %d, %d", fadeIn, fadeOut));
  line("");
  line("# Force subtitle placement relative to (org.x, org.y)");
  static const char* const kHor[] = {"LEFT", "CENTER", "RIGHT"};
  static const char* const kVer[] = {"TOP", "CENTER", "BOTTOM"};
  line(format("align: %s %s %s", align ? "ON at" : "OFF at", alignHor >= 0 && alignHor <= 2 ? kHor[alignHor] : "",
              alignVer >= 0 && alignVer <= 2 ? kVer[alignVer] : ""));
  line("");
  line("# For correcting non-progressive desync. (in millisecs or hh:mm:ss:ms)");
  line("# Note: Not effective in Subweave, use \"delay: ... \" instead.");
  // Printed unsigned, so an offset of -1000 appears as 4294966296. ReadTime keeps a single number
  // modulo 2^32 and gets -1000 back.
  line(format("time offset: %u", static_cast<unsigned>(timeOffset)));
  line("");
  line("# ON: displays only forced subtitles, OFF: shows everything");
  line(format("forced subs: %s", onlyForced ? "ON" : "OFF"));
  line("");
  line("# The original palette of the DVD");
  {
    std::string palette = "palette: ";
    for (int i = 0; i < 16; ++i) palette += format(i ? ", %06x" : "%06x", dvdPalette[i] & 0xFFFFFF);
    line(palette);
  }
  line("");
  line("# Custom colors (transp idxs and the four colors)");
  const unsigned mask = (transparentIndexes & 1 ? 0x1000u : 0) | (transparentIndexes & 2 ? 0x100u : 0) |
                        (transparentIndexes & 4 ? 0x10u : 0) | (transparentIndexes & 8 ? 0x1u : 0);
  line(format("custom colors: %s, tridx: %04x, colors: %06x, %06x, %06x, %06x", customPalette ? "ON" : "OFF", mask,
              customColors[0] & 0xFFFFFF, customColors[1] & 0xFFFFFF, customColors[2] & 0xFFFFFF,
              customColors[3] & 0xFFFFFF));
  line("");
  line("# Language index in use");
  line(format("langidx: %llu", static_cast<unsigned long long>(currentLanguage)));
  line("");
  for (size_t i = 0; i < 32; ++i) {
    VobSubLanguage& language = languages[i];
    // A slot with neither entries nor a code is unused. One with entries but no code is written
    // with the code "--", which changes the object itself; Save avoids that by writing from a
    // copy.
    if (language.entries.empty() && language.code == 0) continue;
    line("# " + Narrow(language.name));
    if (language.code == 0) language.code = 0x2D2D;
    line(format("id: %c%c, index: %llu", language.code >> 8, language.code & 0xFF, static_cast<unsigned long long>(i)));
    line("# Uncomment next line to activate alternative name in Subweave / Windows Media Player 6.x");
    // An alternative name equal to the normal one is written as a comment, so reading the file
    // back sets both from the language code.
    line((language.altName == language.name ? "# alt: " : "alt: ") + Narrow(language.altName));
    // The delay goes with each language: read before any "id" line it
    // would make the index unreadable, and each "id" starts from none.
    if (delay != 0) line("delay: " + FormatTime(delay));
    int lastVob = -1, lastCell = -1;
    for (const VobSubEntry& entry : language.entries) {
      if (!entry.valid) continue;
      // The ids are written only when they change. Leading entries with both ids at -1 get no
      // line, and -1 is also what the reader starts from.
      if (entry.vobId != lastVob || entry.cellId != lastCell) {
        line(format("# Vob/Cell ID: %d, %d (PTS: %lld)", entry.vobId, entry.cellId,
                    static_cast<long long>(entry.cellTimestamp)));
        lastVob = entry.vobId;
        lastCell = entry.cellId;
      }
      line("timestamp: " + FormatTime(entry.start) +
           format(", filepos: %09llx", static_cast<unsigned long long>(entry.filePos)));
    }
    line("");
  }
  file.WriteString(CString(out.c_str()));
  file.Close();
  return true;
}

// ---------------------------------------------------------------- files

bool CVobSubFile::ReadIfoPalette(const CString& path) {
  CFile file;
  if (!file.Open(path, CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary)) return false;
  // Every read is checked, in 64-bit positions: a short or cut file is no
  // palette.
  auto readAt = [&](uint64_t position, void* to, UINT count) {
    try {
      // The position is compared with the length before the subtraction, which therefore cannot
      // wrap below zero.
      if (position > file.GetLength() || file.GetLength() - position < count) return false;
      if (file.Seek(static_cast<LONGLONG>(position), CFile::begin) != position) return false;
      return file.Read(to, count) == count;
    } catch (CException* e) {
      e->Delete();
      return false;
    }
  };
  BYTE word[4];
  if (!readAt(0xCC, word, 4)) return false;
  // The word at 0xCC counts sectors: a value of 2 puts the table at byte 4096. The word at 4096 +
  // 12 is then an offset from the table's start, and the colours lie 0xA4 bytes past that point.
  const uint64_t table = static_cast<uint64_t>(Be32(word)) * kPack;
  if (!readAt(table + 12, word, 4)) return false;
  BYTE entries[64];
  if (!readAt(table + Be32(word) + 0xA4, entries, sizeof entries)) return false;
  for (int i = 0; i < 16; ++i) {
    const BYTE* e = entries + i * 4;
    // The first byte of each four-byte entry is skipped, and the top byte already in the palette
    // value is kept.
    dvdPalette[i] = (dvdPalette[i] & 0xFF000000u) | DvdYCrCbToRgb(e[1], e[2], e[3]);
  }
  return true;
}

// Returns false only if the file cannot be opened or a file operation throws, which is what makes
// Open try the archive.
bool CVobSubFile::ReadPacketFile(const CString& path) {
  CFile file;
  if (!file.Open(path, CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary)) return false;
  try {
    packets.SetLength(file.GetLength());
    packets.SeekToBegin();
    BYTE block[kPack];
    for (;;) {
      const UINT got = file.Read(block, kPack);
      // Copying ends at the end of the file or at the first block that does not begin with a pack
      // start code.
      if (got < 4 || Be32(block) != 0x000001BA) break;
      packets.Write(block, got);
    }
  } catch (CException* e) {
    e->Delete();
    return false;
  }
  return true;
}

bool CVobSubFile::ReadPacketArchive(const CString& path) {
  if (path.GetLength() >= 260) return false;
  std::string posix;
  if (!qmv::platform::WindowsPathToPosix(std::wstring_view(path.GetString(), path.GetLength()), posix)) return false;
  archive* a = archive_read_new();
  if (!a) return false;
  archive_read_support_format_rar(a);
  archive_read_support_format_rar5(a);
  if (archive_read_open_filename(a, posix.c_str(), 64 * 1024) != ARCHIVE_OK) {
    archive_read_free(a);
    return false;
  }
  bool ok = true;
  archive_entry* entry = nullptr;
  while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
    const char* name = archive_entry_pathname(entry);
    const size_t length = name ? std::strlen(name) : 0;
    // The first member whose name ends in ".sub", in any letter case, is used; the search stops
    // there.
    if (length >= 4 && Lower(name + length - 4) == ".sub") {
      const la_int64_t unpacked = archive_entry_size(entry);
      // Keeps the size within what the 32-bit count of the later Write can hold.
      if (unpacked < 0 || unpacked > 0x7FFFFFFF) {
        ok = false;
        break;
      }
      // The buffer grows with the data the archive really holds: the size
      // in the member's header is a bound, not a promise. Data past it is
      // dropped.
      std::vector<BYTE> buffer;
      for (;;) {
        BYTE chunk[64 * 1024];
        const la_ssize_t got = archive_read_data(a, chunk, sizeof chunk);
        if (got < 0) {
          ok = false;
          break;
        }
        if (got == 0) break;
        // Once the buffer has reached the declared size, take is 0. The reading still goes on to
        // the member's end, so damage found there makes the load fail.
        const size_t take = std::min(static_cast<size_t>(got), static_cast<size_t>(unpacked) - buffer.size());
        buffer.insert(buffer.end(), chunk, chunk + take);
      }
      if (!ok) break;
      try {
        packets.SetLength(buffer.size());
        packets.SeekToBegin();
        if (!buffer.empty()) packets.Write(buffer.data(), static_cast<UINT>(buffer.size()));
        packets.SeekToBegin();
      } catch (CException* e) {
        e->Delete();
        ok = false;
      }
      break;
    }
    archive_read_data_skip(a);
  }
  archive_read_free(a);
  return ok;
}

// Writes whole packs up to the first block without a pack start code. With no packets at all an
// empty file is still created.
bool CVobSubFile::WritePacketFile(const CString& path) {
  CFile file;
  if (!file.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::shareDenyWrite | CFile::typeBinary)) return false;
  if (packets.GetLength() > 0) {
    packets.SeekToBegin();
    BYTE block[kPack];
    for (;;) {
      const UINT got = packets.Read(block, kPack);
      if (got < 4 || Be32(block) != 0x000001BA) break;
      file.Write(block, got);
    }
  }
  file.Close();
  return true;
}

bool CVobSubFile::WriteIndexAndPackets(const CString& path, int delay) {
  if (!WriteIndexFile(path + L".idx", delay) || !WritePacketFile(path + L".sub")) return false;
  // The object takes on the new path only after both files have been written.
  m_path = path + L".idx";
  return true;
}

// ---------------------------------------------------------------- open

bool CVobSubFile::Open(CString path) {
  m_path = path;
  StripKnownExtension(path);
  Close();
  int version = 0;
  bool ok;
  try {
    ok = ReadIndexFile(path + L".idx", version);
  } catch (CException* e) {
    e->Delete();
    ok = false;
  }
  // Index files before version 6 take their palette from the .ifo file, so for them a missing or
  // short .ifo fails the load.
  if (ok && version < 6) ok = ReadIfoPalette(path + L".ifo");
  if (ok) ok = ReadPacketFile(path + L".sub") || ReadPacketArchive(path + L".rar");
  if (!ok) {
    Close();
    return false;
  }
  title = path;
  for (size_t slot = 0; slot < 32; ++slot) {
    auto& entries = languages[slot].entries;
    for (size_t j = 0; j < entries.size(); ++j) {
      VobSubEntry& entry = entries[j];
      entry.stop = entry.start;
      entry.forced = false;
      size_t unitSize = 0, controlOffset = 0;
      const auto unit = ReadSubpictureUnit(j, slot, unitSize, controlOffset);
      if (!unit) {
        // The entry stays in the list, marked invalid, so the indexes behind the positions do not
        // shift; ShownEntry hides it.
        entry.valid = false;
        continue;
      }
      const bool hasNext = j + 1 < entries.size();
      // Sets the display time before parsing, in case the control data gives none: the gap to the
      // next entry, or 3000 ms for the last one.
      image.delay = hasNext ? entries[j + 1].start - entry.start : 3000;
      image.ParseControlSequence(unit.get(), unitSize, controlOffset, CVobSubImage::kAllTimes);
      // Parsing may have set a longer time. With starts at 1000 and 4000, a parsed 5000 is cut to
      // 3000, so the entry stops at 4000 when the next begins.
      if (hasNext) image.delay = std::min<int64_t>(image.delay, entries[j + 1].start - entry.start);
      entry.stop = entry.start + image.delay;
      entry.forced = image.forced;
      entry.animated = image.animated;
      if (j > 0 && entries[j - 1].stop > entry.start) entries[j - 1].stop = entry.start;
    }
  }
  // The image now holds control data of the last unit parsed, not a picture, so DecodeEntry must
  // not take it for a cached one.
  image.Invalidate();
  return true;
}

void CVobSubFile::Close() {
  ResetSettings();
  title.Empty();
  packets.SetLength(0);
  image.Invalidate();
  currentLanguage = kNoLanguage;
  for (auto& language : languages) {
    language.code = 0;
    language.name.Empty();
    language.altName.Empty();
    language.entries.clear();
  }
}

std::unique_ptr<BYTE[]> CVobSubFile::ReadSubpictureUnit(size_t j, size_t slot, size_t& unitSize,
                                                        size_t& controlOffset) {
  // A slot outside the range means the current language, and if there is none either, no unit is
  // returned.
  if (slot >= 32) slot = currentLanguage;
  if (slot >= 32) return nullptr;
  const auto& entries = languages[slot].entries;
  if (j >= entries.size()) return nullptr;
  const int64_t filePos = entries[j].filePos;
  if (filePos < 0 || filePos >= static_cast<int64_t>(packets.GetLength())) return nullptr;
  if (packets.Seek(filePos, CFile::begin) != static_cast<ULONGLONG>(filePos)) return nullptr;
  BYTE block[kPack];
  // A pack cut off by the end of the data counts as missing.
  if (packets.Read(block, kPack) < kPack) return nullptr;
  if (!IsFirstPack(block, slot)) return nullptr;
  size_t h = block[0x16];
  // The unit begins right after the stream byte with its total size, then the offset of its
  // control part, both big-endian and 16 bits wide. Both outputs have meaning only when a unit is
  // returned.
  unitSize = Be16(block + 0x18 + h);
  controlOffset = Be16(block + 0x1A + h);
  // The control part must have room for at least its first four bytes. This also rules out a unit
  // size of zero.
  if (unitSize < controlOffset + 4) return nullptr;
  std::unique_ptr<BYTE[]> unit(new (std::nothrow) BYTE[unitSize]);
  if (!unit) return nullptr;
  size_t done = 0;
  for (;;) {
    // A pack carries 2048 - 24 - h bytes of the unit. With h = 5 that is 2019, so a unit of 3000
    // bytes takes 2019 here and the remaining 981 from the next pack.
    const size_t take = std::min(unitSize - done, kPack - 0x18 - h);
    std::memcpy(unit.get() + done, block + 0x18 + h, take);
    done += take;
    if (done >= unitSize) break;
    // The next pack of this slot; the end of the packets ends the unit,
    // which is then no unit at all.
    for (;;) {
      if (packets.Read(block, kPack) < kPack) return nullptr;
      h = block[0x16];
      // Packs of several languages may be interleaved, so those with another stream byte are
      // passed over.
      if (block[0x17 + h] == 0x20 + slot) break;
    }
  }
  return unit;
}

// Finds the last entry starting at or before t, or kNoLanguage if t is before them all. The starts
// must be ascending. For starts 1000, 4000 and 9000, a t of 5000 gives entry 1 and a t of 500
// gives none. Whether the entry has already stopped is left to the caller.
size_t CVobSubFile::FindEntryAt(int64_t t) const {
  if (currentLanguage >= 32) return kNoLanguage;
  const auto& entries = languages[currentLanguage].entries;
  if (entries.empty()) return kNoLanguage;
  const size_t last = entries.size() - 1;
  if (t >= entries[last].start) return last;
  size_t i = 0, j = last, answer = kNoLanguage;
  while (i < j) {
    const size_t mid = (i + j) / 2;
    const int64_t start = entries[mid].start;
    if (t == start) return mid;
    if (t < start) {
      // The answer can be dropped because `i` still points at the best entry so far, which the
      // loop tests again before it ends.
      answer = kNoLanguage;
      j = j == mid ? mid - 1 : mid;
    } else {
      answer = mid;
      i = i == mid ? mid + 1 : mid;
    }
  }
  return answer;
}

bool CVobSubFile::DecodeEntry(size_t j, size_t, int64_t t) {
  const size_t slot = currentLanguage;
  if (slot >= 32) return false;
  const auto& entries = languages[slot].entries;
  if (j >= entries.size()) return false;
  const VobSubEntry& entry = entries[j];
  // The kept picture is reused for the same entry and language. An animated one is decoded again
  // once t reaches the time it was decoded for.
  const bool cached =
      image.language == slot && image.entry == j && !(entry.animated && t >= entry.start + image.currentTime);
  if (!cached) {
    size_t unitSize = 0, controlOffset = 0;
    const auto unit = ReadSubpictureUnit(j, slot, unitSize, controlOffset);
    if (!unit || unitSize == 0 || controlOffset == 0) return false;
    image.start = entry.start;
    // Decoding goes as far as the milliseconds since the entry's start, so an animation shows its
    // state at t. A negative t asks for the final state.
    const int limit = t >= 0 ? static_cast<int>(static_cast<uint32_t>(t - entry.start)) : CVobSubImage::kAllTimes;
    const bool decoded = image.Decode(unit.get(), unitSize, controlOffset, limit, customPalette, transparentIndexes,
                                      dvdPalette, customColors);
    // Decoding can set its own display time, so the stop worked out by Open, already cut at the
    // next entry, is put back.
    image.delay = entry.stop - entry.start;
    if (!decoded) return false;
    image.entry = j;
    image.language = slot;
  }
  // With only forced subtitles wanted, an unforced picture is decoded and kept but reported as not
  // to be shown.
  return onlyForced ? image.forced : true;
}

// Rebuilds the packets language by language and drops packs that no valid entry uses. The source
// is not const because reading moves its packet position.
bool CVobSubFile::CopyFrom(CVobSubFile& source) {
  Close();
  size = source.size;
  x = source.x;
  y = source.y;
  org = source.org;
  scaleX = source.scaleX;
  scaleY = source.scaleY;
  alpha = source.alpha;
  smooth = source.smooth;
  fadeIn = source.fadeIn;
  fadeOut = source.fadeOut;
  align = source.align;
  alignHor = source.alignHor;
  alignVer = source.alignVer;
  timeOffset = source.timeOffset;
  onlyForced = source.onlyForced;
  customPalette = source.customPalette;
  transparentIndexes = source.transparentIndexes;
  std::copy(std::begin(source.dvdPalette), std::end(source.dvdPalette), dvdPalette);
  std::copy(std::begin(source.customColors), std::end(source.customColors), customColors);
  title = source.title;
  currentLanguage = source.currentLanguage;
  // Starts from the source's length as a first size; the end of the function cuts it to what was
  // written.
  packets.SetLength(source.packets.GetLength());
  packets.SeekToBegin();
  for (size_t i = 0; i < 32; ++i) {
    const VobSubLanguage& from = source.languages[i];
    VobSubLanguage& to = languages[i];
    to.code = from.code;
    to.name = from.name;
    to.altName = from.altName;
    for (const VobSubEntry& e : from.entries) {
      if (!e.valid) continue;
      if (e.filePos < 0 || source.packets.Seek(e.filePos, CFile::begin) != static_cast<ULONGLONG>(e.filePos)) continue;
      // The entry's packs are gathered first: a unit whose packs run past
      // the end of the packets is not copied at all.
      std::vector<BYTE> packs(kPack);
      if (source.packets.Read(packs.data(), kPack) < kPack) continue;
      const BYTE* last = packs.data();
      // Counts the bytes left after the two leading 16-bit words. Those words sit in the first
      // pack only, so its header is taken as 4 bytes longer. For a size of 3000 and h = 5: 2996 -
      // (2048 - 33) = 981 bytes remain, the same as in ReadSubpictureUnit.
      int remaining = static_cast<int>(Be16(last + 0x18 + last[0x16])) - 4;
      bool complete = true;
      while (remaining > 0) {
        const int header = 0x18 + last[0x16] + ((last[0x15] & 0x80) ? 4 : 0);
        remaining -= static_cast<int>(kPack) - header;
        if (remaining <= 0) break;
        BYTE block[kPack];
        bool found = false;
        while (source.packets.Read(block, kPack) == kPack) {
          // A continuation pack has this language's stream byte and no time stamp; a stamp would
          // mark the start of another unit.
          if (!(block[0x15] & 0x80) && block[0x17 + block[0x16]] == 0x20 + i) {
            found = true;
            break;
          }
        }
        if (!found) {
          complete = false;
          break;
        }
        packs.insert(packs.end(), block, block + kPack);
        // Taken anew after each insert, because the vector may have moved its data.
        last = packs.data() + packs.size() - kPack;
      }
      if (!complete) continue;
      VobSubEntry copy = e;
      // The entry must point to where its packs lie in the new packets, not to their place in the
      // source.
      copy.filePos = static_cast<int64_t>(packets.GetPosition());
      packets.Write(packs.data(), static_cast<UINT>(packs.size()));
      to.entries.push_back(copy);
    }
  }
  packets.SetLength(packets.GetPosition());
  return true;
}

// Writing from a copy leaves this object's entries, packets and path as they are. The delay is not
// added to the entries but written as "delay" lines, which take effect when the index is read.
bool CVobSubFile::Save(CString path, int delay) {
  StripKnownExtension(path);
  CVobSubFile copy(nullptr);
  copy.CopyFrom(*this);
  return copy.WriteIndexAndPackets(path, delay);
}

// ---------------------------------------------------------------- provider

const VobSubEntry* CVobSubFile::ShownEntry(POSITION pos) const {
  if (!pos || currentLanguage >= 32) return nullptr;
  const size_t i = FromPosition(pos);
  const auto& entries = languages[currentLanguage].entries;
  if (i >= entries.size()) return nullptr;
  const VobSubEntry& entry = entries[i];
  if (!entry.valid || (onlyForced && !entry.forced)) return nullptr;
  return &entry;
}

STDMETHODIMP_(POSITION) CVobSubFile::GetStartPosition(REFERENCE_TIME rt, double) {
  // Reference times count 100 ns units and entries count milliseconds, hence the factor of 10000
  // here and in GetStart and GetStop.
  const int64_t t = rt / 10000;
  size_t i = FindEntryAt(t);
  if (i == kNoLanguage) return nullptr;
  const VobSubEntry* entry = ShownEntry(ToPosition(i));
  if (!entry) return nullptr;
  // In the gap after an entry has stopped, the next one is the start position. If an entry runs
  // from 1000 to 3000 and t is 3500, the following entry is returned, or null if it is hidden or
  // absent.
  if (t >= entry->stop) {
    ++i;
    if (!ShownEntry(ToPosition(i))) return nullptr;
  }
  return ToPosition(i);
}

STDMETHODIMP_(POSITION) CVobSubFile::GetNext(POSITION pos) {
  if (!pos) return nullptr;
  const POSITION next = ToPosition(FromPosition(pos) + 1);
  return ShownEntry(next) ? next : nullptr;
}

STDMETHODIMP_(REFERENCE_TIME) CVobSubFile::GetStart(POSITION pos, double) {
  const VobSubEntry* entry = ShownEntry(pos);
  return entry ? entry->start * 10000 : 0;
}

STDMETHODIMP_(REFERENCE_TIME) CVobSubFile::GetStop(POSITION pos, double) {
  const VobSubEntry* entry = ShownEntry(pos);
  return entry ? entry->stop * 10000 : 0;
}

STDMETHODIMP_(bool) CVobSubFile::IsAnimated(POSITION pos) {
  const VobSubEntry* entry = ShownEntry(pos);
  return entry ? entry->animated : false;
}

STDMETHODIMP CVobSubFile::Render(SubPicDesc& spd, REFERENCE_TIME rt, double, RECT& bbox) {
  if (spd.bpp != 32) return E_INVALIDARG;
  const int64_t t = rt / 10000;
  // DecodeEntry has to run first, since it fills the start and delay that the second test reads.
  // Past the entry's stop nothing is drawn.
  if (!DecodeEntry(FindEntryAt(t), currentLanguage, t) || t >= image.start + image.delay) return E_FAIL;
  return RenderImage(spd, bbox);
}

STDMETHODIMP CVobSubFile::GetRelativeTo(POSITION, RelativeTo& relativeTo) {
  relativeTo = VIDEO;
  return S_OK;
}

STDMETHODIMP CVobSubFile::GetClassID(CLSID* pClassID) {
  CheckPointer(pClassID, E_POINTER);
  *pClassID = CLSID_VobSubFile;
  return S_OK;
}

// Streams are numbered over the slots that have entries: with only slots 0 and 3 filled, stream 1
// is slot 3. A negative number is treated as 0.
size_t CVobSubFile::StreamSlot(int i) const {
  if (i < 0) i = 0;
  for (size_t slot = 0; slot < 32; ++slot) {
    if (languages[slot].entries.empty()) continue;
    if (i-- == 0) return slot;
  }
  return kNoLanguage;
}

STDMETHODIMP_(int) CVobSubFile::GetStreamCount() {
  int count = 0;
  for (const auto& language : languages) count += language.entries.empty() ? 0 : 1;
  return count;
}

STDMETHODIMP CVobSubFile::GetStreamInfo(int i, WCHAR** ppName, LCID* pLCID) {
  const size_t slot = StreamSlot(i);
  if (slot == kNoLanguage) return E_FAIL;
  const VobSubLanguage& language = languages[slot];
  if (ppName && FAILED(CopyStreamName(language.altName, ppName))) return E_OUTOFMEMORY;
  if (pLCID) {
    const uint16_t code = FindVobSubLanguage(language.code).code;
    // Unpacks the code into its two letters again, so 0x656E gives "en", with a closing zero.
    const char letters[3] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF), 0};
    *pLCID = LcidFromIso6391(letters);
  }
  return S_OK;
}

// The reverse of StreamSlot: counts the filled slots before the current one. Without a current
// language it answers 0.
STDMETHODIMP_(int) CVobSubFile::GetStream() {
  if (currentLanguage >= 32) return 0;
  int stream = 0;
  for (size_t slot = 0; slot < currentLanguage; ++slot) stream += languages[slot].entries.empty() ? 0 : 1;
  return stream;
}

STDMETHODIMP CVobSubFile::SetStream(int iStream) {
  const size_t slot = StreamSlot(iStream);
  // A negative number selects the first stream, and is no error even when there are no streams at
  // all.
  if (slot == kNoLanguage) return iStream < 0 ? S_OK : E_FAIL;
  currentLanguage = slot;
  image.Invalidate();
  return S_OK;
}

STDMETHODIMP CVobSubFile::Reload() {
  // The index is looked for before Open is called, because Open discards the loaded subtitles
  // first; if the file is gone they stay usable. The title is empty when nothing has been loaded.
  if (title.IsEmpty() || GetFileAttributesW(title + L".idx") == INVALID_FILE_ATTRIBUTES) return E_FAIL;
  return Open(title) ? S_OK : E_FAIL;
}
