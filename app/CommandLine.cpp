// The command line of the player and of each one a second instance hands
// over.
#include <cstdlib>
#include <cwchar>

#include "app/AppSettings.h"
#include "app/AudioRendererList.h"
#include "common/PathTextHelpers.h"
#include "platform/fs/fileapi.h"

namespace {

// Parsing stops at the first character that is no digit, so "80%" gives 80. Text without a leading
// number gives 0, which callers cannot tell from a real zero.
long Decimal(const CString& text) { return std::wcstol(text.GetString(), nullptr, 10); }
unsigned long UnsignedDecimal(const CString& text) { return std::wcstoul(text.GetString(), nullptr, 10); }

// A switch that needs no value, and the flags it sets.
struct FlagSwitch {
  LPCWSTR name;
  ULONGLONG flags;
};

// Names are in lower case and without the leading slash or dash, because ParseCommandLine compares
// them with the lower-cased switch. A row with flags 0 still counts as a match and so does not
// bring up the help.
constexpr FlagSwitch kFlagSwitches[] = {
    {L"open", CLF_OPEN},
    {L"play", CLF_PLAY},
    {L"fullscreen", CLF_FULLSCREEN},
    {L"minimized", CLF_MINIMIZED},
    {L"new", CLF_NEW},
    {L"embedding", CLF_EMBEDDING},
    {L"help", CLF_HELP},
    {L"h", CLF_HELP},
    {L"?", CLF_HELP},
    {L"dvd", CLF_DVD},
    {L"cd", CLF_CD},
    {L"device", CLF_DEVICE},
    {L"add", CLF_ADD},
    {L"randomize", CLF_RANDOMIZE},
    {L"regvid", CLF_REGVID},
    {L"regaud", CLF_REGAUD},
    {L"regpl", CLF_REGPL},
    {L"regall", CLF_REGVID | CLF_REGAUD | CLF_REGPL},
    {L"unregall", CLF_UNREGALL},
    {L"unregvid", CLF_UNREGALL},
    {L"unregaud", CLF_UNREGALL},
    {L"iconsassoc", CLF_ICONSASSOC},
    {L"nofocus", CLF_NOFOCUS},
    {L"close", CLF_CLOSE},
    {L"standby", CLF_STANDBY},
    {L"hibernate", CLF_HIBERNATE},
    {L"shutdown", CLF_SHUTDOWN},
    {L"logoff", CLF_LOGOFF},
    {L"lock", CLF_LOCK},
    {L"d3dfs", CLF_D3DFULLSCREEN},
    {L"reset", CLF_RESET},
    {L"mute", CLF_MUTE},
    {L"monitoroff", CLF_MONITOROFF},
    {L"playnext", CLF_PLAYNEXT},
    {L"configlavsplitter", CLF_CONFIGLAVSPLITTER},
    {L"configlavaudio", CLF_CONFIGLAVAUDIO},
    {L"configlavvideo", CLF_CONFIGLAVVIDEO},
    {L"thumbnails", CLF_THUMBNAILS | CLF_NEW},
    {L"nocrashreporter", 0},  // accepted; the crash handler has no switch
};

// A name listed here takes the following argument as its value. It also needs its own branch in
// ParseCommandLine, or the value would be consumed without effect.
constexpr LPCWSTR kValueSwitches[] = {
    L"dub",           L"dubdelay",      L"sub",          L"filter",  L"dvdpos",     L"volume",
    L"start",         L"startpos",      L"adminoption",  L"slave",   L"fixedsize",  L"viewpreset",
    L"monitor",       L"pns",           L"webport",      L"dvbscan", L"dvbscanout", L"dvbbandwidth",
    L"dvbsymbolrate", L"audiorenderer", L"shaderpreset", L"hwgpu",   L"ab_start",   L"ab_end",
};

CString Trimmed(CString text) {
  text.Trim();
  return text;
}

}  // namespace

// Reads the text from right to left, with place holding the weight of the next digit. "01:02:03.5"
// gives a fraction of 500, then 3 + 120 + 3600 seconds, in total 3723500. Minutes and seconds that
// follow a colon need two digits for the weights to come out right. Text under four characters, or
// with any character but digits, colons and points, gives 0.
LONGLONG ParseTimeToMilliseconds(const CString& text) {
  if (text.GetLength() < 4) return 0;
  LONGLONG accumulator = 0;
  LONGLONG place = 1;
  LONGLONG fraction = 0;
  for (int i = text.GetLength() - 1; i >= 0; --i) {
    const wchar_t c = text[i];
    if (c >= L'0' && c <= L'9') {
      accumulator += (c - L'0') * place;
      place *= 10;
    } else if (c == L':') {
      // Two digits have raised place to 100 times the field's unit, and a colon makes that 60: 100
      // becomes 60 for minutes, then 6000 becomes 3600 for hours.
      place = place * 6 / 10;
    } else if (c == L'.') {
      // Here place is ten to the number of decimals, so ".25" gives 25 * 1000 / 100 = 250. The
      // reset lets the whole seconds start again at weight 1.
      fraction = accumulator * 1000 / place;
      accumulator = 0;
      place = 1;
    } else {
      return 0;
    }
  }
  return fraction + accumulator * 1000;
}

// A name with neither a colon nor a leading double backslash counts as relative. It is made
// absolute against the current directory, but only if the result exists; otherwise it is returned
// as typed. Drive paths, URLs and network paths go through PrepareLongPath instead.
CString ResolveCommandLinePath(const CString& name) {
  if (name.Find(L':') < 0 && !(name.GetLength() >= 2 && name[0] == L'\\' && name[1] == L'\\')) {
    WCHAR full[2048] = {};
    const DWORD length = GetFullPathNameW(name, 2048, full, nullptr);
    // GetFullPathNameW returns 0 on failure and the needed size when the buffer is too small, so
    // only 1 to 2047 means that full holds a complete path.
    if (length >= 1 && length <= 2047 && GetFileAttributesW(full) != INVALID_FILE_ATTRIBUTES) return CString(full);
    return name;
  }
  CString path = name;
  PrepareLongPath(path, false);
  return path;
}

// Rewrites the arguments in place. Relative names depend on the current directory, so this has to
// run in the process, and at the time, whose directory the user meant.
void AbsoluteCommandLineFiles(std::vector<CString>& args) {
  for (CString& arg : args) {
    // Uses the same test for a switch as ParseCommandLine: a slash or dash with something after
    // it. A lone "-" is kept because it stands for standard input.
    if (arg.IsEmpty() || arg == L"-" || ((arg[0] == L'/' || arg[0] == L'-') && arg.GetLength() > 1)) continue;
    arg = ResolveCommandLinePath(arg);
  }
}

// Splits the text at "#" and drops empty pieces. The first piece is the title, the second a
// chapter or, if it has a colon, a time: "2#5" is title 2, chapter 5, and "2#00:05:30" is title 2
// at five and a half minutes. Further pieces are ignored.
void CAppSettings::ParseDvdPosition(const CString& text) {
  std::vector<CString> pieces;
  int start = 0;
  // With <= the last piece is handled as well: there hash becomes the text length and start moves
  // one past it, which ends the loop.
  while (start <= text.GetLength()) {
    int hash = text.Find(L'#', start);
    if (hash < 0) hash = text.GetLength();
    if (hash > start) pieces.push_back(text.Mid(start, hash - start));
    start = hash + 1;
  }
  if (pieces.empty()) return;
  commandLineDvdTitle = static_cast<ULONG>(UnsignedDecimal(pieces[0]));
  if (pieces.size() < 2) return;
  const CString& second = pieces[1];
  if (second.Find(L':', 1) > 0) {
    unsigned h = 0, m = 0, s = 0, f = 0;
    // Three converted fields are enough, so the part after the point may be missing and then stays
    // 0. With fewer, the time keeps its cleared value.
    if (swscanf(second.GetString(), L"%02u:%02u:%02u.%03u", &h, &m, &s, &f) >= 3)
      commandLineDvdTime = {static_cast<BYTE>(h), static_cast<BYTE>(m), static_cast<BYTE>(s), static_cast<BYTE>(f)};
  } else {
    commandLineDvdChapter = static_cast<ULONG>(UnsignedDecimal(second));
  }
}

// Clears the results of the previous command line, reads the arguments in one pass, then
// reconciles the start time with the A-B range. Members not reset here, such as the volume, web
// port and GPU number, keep what an earlier command line set. Start, dub delay and A-B times are
// stored in units of 100 ns, hence the factor 10000 on milliseconds.
void CAppSettings::ParseCommandLine(const std::vector<CString>& args) {
  // Saved before the flags are cleared, so that a later command line without an after-playback
  // action keeps the earlier one.
  const ULONGLONG afterPlayback = commandLineFlags & CLF_AFTERPLAYBACK_MASK;
  commandLineFlags = 0;
  commandLineFiles.clear();
  commandLineDubs.clear();
  commandLineSubtitles.clear();
  commandLineFilters.clear();
  commandLineDubDelay = 0;
  commandLineStart = 0;
  commandLineABStart = 0;
  commandLineABEnd = 0;
  commandLineDvdTitle = 0;
  commandLineDvdChapter = 0;
  commandLineDvdTime = {};
  commandLineFixedWidth = commandLineFixedHeight = 0;
  // INT_MIN marks that no position was given; zero and negative values can be real coordinates
  // when several monitors are in use.
  commandLineFixedX = commandLineFixedY = INT_MIN;
  commandLineMonitor = 0;
  commandLineOptionsPage = 0;
  commandLinePnSPreset.Empty();
  commandLineDvbScanStart = commandLineDvbScanEnd = 0;
  commandLineDvbBandwidth = commandLineDvbSymbolRate = 0;
  commandLineDvbScanOut.Empty();
  commandLineDvbScanSave = false;

  for (size_t i = 0; i < args.size(); ++i) {
    const CString& arg = args[i];
    if (arg.IsEmpty()) continue;
    // A lone "-" means standard input, while a lone "/" is handled as a path.
    if ((arg[0] != L'/' && arg[0] != L'-') || arg.GetLength() == 1) {
      commandLineFiles.push_back(arg == L"-" ? CString(L"pipe://stdin") : ResolveCommandLinePath(arg));
      continue;
    }
    CString name = arg.Mid(1);
    name.MakeLower();

    bool matched = false;
    for (const FlagSwitch& s : kFlagSwitches) {
      if (name == s.name) {
        commandLineFlags |= s.flags;
        matched = true;
        break;
      }
    }
    if (!matched && name == L"dvbscansave") {
      commandLineDvbScanSave = true;
      matched = true;
    }
    if (!matched && name == L"debug") {
      commandLineDebug = true;
      matched = true;
    }
    bool takesValue = false;
    if (!matched)
      for (LPCWSTR s : kValueSwitches) takesValue = takesValue || name == s;
    // The next argument is taken whatever it begins with, so "-1" can be a value. A value switch
    // at the very end stays unmatched and is reported like an unknown one.
    if (!matched && takesValue && i + 1 < args.size()) {
      matched = true;
      const CString value = args[++i];
      if (name == L"dub" || name == L"dubdelay") {
        commandLineDubs.push_back(ResolveCommandLinePath(value));
        const int delay = value.Find(L"DELAY");
        if (name == L"dubdelay" && delay >= 0) {
          // Skips the five letters of DELAY and one separator: "film DELAY -120ms.ac3" leaves
          // "-120ms.ac3", which is read as -120 and stored as -1200000. If nothing follows the
          // word, the delay is 0.
          const CString rest = delay + 6 <= value.GetLength() ? value.Mid(delay + 6) : CString();
          commandLineDubDelay = static_cast<LONGLONG>(std::wcstol(rest.GetString(), nullptr, 10)) * 10000;
        }
      } else if (name == L"sub") {
        commandLineSubtitles.push_back(ResolveCommandLinePath(value));
      } else if (name == L"filter") {
        commandLineFilters.push_back(value);
      } else if (name == L"dvdpos") {
        ParseDvdPosition(value);
      } else if (name == L"volume") {
        const long volume = Decimal(value);
        if (volume >= 0 && volume <= 100) {
          commandLineVolume = static_cast<int>(volume);
          commandLineFlags |= CLF_VOLUME;
        } else {
          commandLineFlags |= CLF_UNRECOGNIZEDSWITCH;
        }
      } else if (name == L"start") {
        commandLineStart = static_cast<LONGLONG>(Decimal(value)) * 10000;
        commandLineFlags |= CLF_STARTVALID;
      } else if (name == L"startpos") {
        commandLineStart = ParseTimeToMilliseconds(value) * 10000;
        commandLineFlags |= CLF_STARTVALID;
      } else if (name == L"adminoption") {
        commandLineFlags |= CLF_ADMINOPTION;
        commandLineOptionsPage = static_cast<int>(Decimal(value));
      } else if (name == L"slave") {
        // The handle comes as a decimal number. If it names no existing window, the switch is
        // accepted but has no effect.
        const HWND window = reinterpret_cast<HWND>(static_cast<INT_PTR>(std::wcstoll(value.GetString(), nullptr, 10)));
        if (window && IsWindow(window)) {
          commandLineSlaveWindow = window;
          commandLineFlags |= CLF_SLAVE;
        }
      } else if (name == L"fixedsize") {
        std::vector<CString> pieces;
        int start = 0;
        // Stops after three commas, so there are at most four pieces and the last takes the rest.
        // "800,600" sets only the size, "800,600,10,20" the position too; three pieces still set
        // only the size.
        while (pieces.size() < 3) {
          const int comma = value.Find(L',', start);
          if (comma < 0) break;
          pieces.push_back(Trimmed(value.Mid(start, comma - start)));
          start = comma + 1;
        }
        pieces.push_back(Trimmed(value.Mid(start)));
        if (pieces.size() == 4) {
          commandLineFixedX = static_cast<int>(Decimal(pieces[2]));
          commandLineFixedY = static_cast<int>(Decimal(pieces[3]));
        }
        if (pieces.size() >= 2) {
          commandLineFixedWidth = static_cast<int>(Decimal(pieces[0]));
          commandLineFixedHeight = static_cast<int>(Decimal(pieces[1]));
          if (commandLineFixedWidth > 0 && commandLineFixedHeight > 0) commandLineFlags |= CLF_FIXEDSIZE;
        }
      } else if (name == L"viewpreset") {
        const ULONGLONG presets[] = {CLF_VIEWPRESET_MINIMAL, CLF_VIEWPRESET_COMPACT, CLF_VIEWPRESET_NORMAL,
                                     CLF_VIEWPRESET_CUSTOM};
        const long preset = Decimal(value);
        commandLineFlags |= preset >= 1 && preset <= 4 ? presets[preset - 1] : CLF_UNRECOGNIZEDSWITCH;
      } else if (name == L"monitor") {
        commandLineMonitor = static_cast<int>(Decimal(value));
        commandLineFlags |= CLF_MONITOR;
      } else if (name == L"pns") {
        commandLinePnSPreset = value;
      } else if (name == L"webport") {
        const long port = Decimal(value);
        // The cast turns a negative number into a very large one, so a single comparison rejects
        // both ends. A rejected port leaves the previous value.
        if (static_cast<unsigned long>(port) <= 65535) commandLineWebPort = static_cast<int>(port);
      } else if (name == L"dvbscan") {
        // The search starts at index 1, so at least one character must stand before the dash.
        // "474000-858000" is accepted; a zero start or a descending range sets nothing.
        const int dash = value.Find(L'-', 1);
        if (dash > 0) {
          const unsigned long from = UnsignedDecimal(value.Left(dash));
          const unsigned long to = UnsignedDecimal(value.Mid(dash + 1));
          if (from != 0 && to >= from) {
            commandLineDvbScanStart = static_cast<UINT>(from);
            commandLineDvbScanEnd = static_cast<UINT>(to);
            commandLineFlags |= CLF_DVBSCAN;
          }
        }
      } else if (name == L"dvbscanout") {
        commandLineDvbScanOut = value;
      } else if (name == L"dvbbandwidth") {
        commandLineDvbBandwidth = static_cast<UINT>(UnsignedDecimal(value));
      } else if (name == L"dvbsymbolrate") {
        commandLineDvbSymbolRate = static_cast<UINT>(UnsignedDecimal(value));
      } else if (name == L"audiorenderer") {
        SelectCommandLineAudioRenderer(static_cast<int>(Decimal(value)));
      } else if (name == L"shaderpreset") {
        auto found = m_Shaders.find(value);
        // An unknown preset name leaves the current shader lists and LastPreset untouched.
        if (found != m_Shaders.end()) {
          LastPreset.Empty();
          PreResize = found->second.preResize;
          PostResize = found->second.postResize;
          LastPreset = value;
        }
      } else if (name == L"hwgpu") {
        commandLineHwGpu = static_cast<int>(Decimal(value));
      } else if (name == L"ab_start") {
        commandLineABStart = ParseTimeToMilliseconds(value) * 10000;
      } else if (name == L"ab_end") {
        commandLineABEnd = ParseTimeToMilliseconds(value) * 10000;
      }
    }
    if (!matched) commandLineFlags |= CLF_HELP | CLF_UNRECOGNIZEDSWITCH;
  }

  // Done after the loop so that the order of the switches does not matter. A range whose start is
  // not before its end is dropped entirely, and this must come first because the next check relies
  // on the range.
  if (commandLineABStart && commandLineABEnd && commandLineABStart >= commandLineABEnd)
    commandLineABStart = commandLineABEnd = 0;
  // A start outside the range moves to its beginning: with A at 10 s and B at 20 s, both 0 s and
  // 25 s become 10 s. An end of 0 means no upper limit.
  if (commandLineStart < commandLineABStart || (commandLineABEnd && commandLineABEnd < commandLineStart)) {
    commandLineStart = commandLineABStart;
    commandLineFlags |= CLF_STARTVALID;
  }
  if (!(commandLineFlags & CLF_AFTERPLAYBACK_MASK)) commandLineFlags |= afterPlayback;
}
