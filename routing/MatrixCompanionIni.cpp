/*
 * Turns a small INI text into a matrix on/off wish and a mode. FindMatrixCompanionIni tries the
 * candidate names in order and hands each existing file to ParseMatrixCompanionIni, which sorts
 * the key lines into one set of values for the whole file and one for the wanted track, then
 * merges the two setting by setting. Nothing is kept between calls, so an edited file counts from
 * the next lookup.
 */
#include "routing/MatrixCompanionIni.h"

#include <cwchar>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/utf.h"
#include "platform/fs/pathmap.h"
#include "platform/text/SmallText.h"

namespace {

// ASCII letters only: the grammar's names and words are ASCII.
using qmv::text::LowerAscii;

// "track <n>": the number after the six characters, leading spaces allowed,
// anything after the digits ignored.
bool IsTrackSection(const CStringW& section, int cueTrack) {
  // The caller passes the name trimmed and in lower case. Track 0 means no track, so a "[track 0]"
  // section is never matched.
  if (cueTrack == 0 || section.GetLength() <= 5 || section.Left(6) != L"track ") return false;
  const CStringW rest = TrimIniText(section.Mid(6));
  unsigned long long number = 0;
  int digits = 0;
  for (int i = 0; i < rest.GetLength() && rest[i] >= L'0' && rest[i] <= L'9'; ++i, ++digits) {
    number = number * 10 + unsigned(rest[i] - L'0');
    // Checked after each digit, so a long run of digits is refused before the 64-bit number can
    // wrap.
    if (number > 0xFFFFFFFFull) return false;
  }
  // "track 07 live" gives 7 and matches track 7; "track x" has no digits and matches nothing.
  return digits > 0 && number == unsigned(cueTrack);
}

// The Set flags keep an explicit "enabled=0" apart from a missing line. An unusable value leaves
// the earlier one standing; of several usable lines the last wins.
struct SectionValues {
  bool enabled = false, enabledSet = false;
  int mode = 0;
  bool modeSet = false;

  void Apply(const CStringW& key, const CStringW& value) {
    if (key == L"enabled") {
      if (value == L"1" || value == L"0") {
        enabled = value == L"1";
        enabledSet = true;
      }
    } else if (key == L"mode") {
      if (auto parsed = ParseCompanionModeWord(value)) {
        mode = *parsed;
        modeSet = true;
      }
    }
  }
};

}  // namespace

CStringW TrimIniText(const CStringW& text) {
  CStringW trimmed = text;
  trimmed.Trim(L" \t\r\n");
  return trimmed;
}

std::optional<MatrixRouteMode> ParseCompanionModeWord(const CStringW& text) {
  static const struct {
    const wchar_t* word;
    MatrixRouteMode mode;
  } kWords[] = {
      {L"stereo", MatrixRouteStereo},    {L"sq", MatrixRouteSQ},        {L"qs", MatrixRouteQS},
      {L"ds", MatrixRouteDolbySurround}, {L"pl1", MatrixRouteProLogic}, {L"pl2", MatrixRouteProLogic2},
  };
  const CStringW word = LowerAscii(TrimIniText(text));
  for (const auto& entry : kWords)
    if (word == entry.word) return entry.mode;
  return std::nullopt;
}

MatrixCompanionSettings ParseMatrixCompanionIni(const CStringW& iniPath, int cueTrack) {
  MatrixCompanionSettings result;
  std::string posix;
  if (!qmv::platform::WindowsPathToPosix(std::wstring_view(iniPath, size_t(iniPath.GetLength())), posix)) return result;
  std::ifstream in(posix, std::ios::binary);
  if (!in) return result;

  SectionValues whole, track;
  enum { None, Whole, Track } current = None;
  bool first = true;
  for (std::string bytes; std::getline(in, bytes);) {
    // Left in place, the UTF-8 byte order mark would hide a '[' at the start of the first line and
    // that section would be missed.
    if (first && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
    first = false;
    const CStringW line = TrimIniText(CStringW(qmv::platform::Utf8ToWide(bytes).c_str()));
    if (line.IsEmpty() || line[0] == L';' || line[0] == L'#') continue;
    if (line[0] == L'[' && line[line.GetLength() - 1] == L']') {
      const CStringW section = LowerAscii(TrimIniText(line.Mid(1, line.GetLength() - 2)));
      // An unknown section, or another track's, sets None, so its keys are skipped until the next
      // header.
      current = section == L"quor-matrix" ? Whole : IsTrackSection(section, cueTrack) ? Track : None;
      continue;
    }
    const int equals = line.Find(L'=');
    if (equals < 0 || current == None) continue;
    const CStringW key = LowerAscii(TrimIniText(line.Left(equals)));
    const CStringW value = LowerAscii(TrimIniText(line.Mid(equals + 1)));
    (current == Whole ? whole : track).Apply(key, value);
  }

  // Example for track 3: enabled=1 and mode=sq under [quor-matrix] with mode=qs under [track 3]
  // give enabled from the whole file and mode 2 from the track.
  const SectionValues& enabledFrom = track.enabledSet ? track : whole;
  result.enabled = enabledFrom.enabled;
  result.enabledSet = enabledFrom.enabledSet;
  const SectionValues& modeFrom = track.modeSet ? track : whole;
  result.mode = modeFrom.mode;
  result.modeSet = modeFrom.modeSet;
  return result;
}

MatrixCompanionLookup FindMatrixCompanionIni(const CStringW& firstPath, const CStringW& secondPath, int cueTrack) {
  for (const CStringW* path : {&firstPath, &secondPath}) {
    if (path->IsEmpty()) continue;
    const CStringW ini = *path + L".ini";
    std::string posix;
    if (!qmv::platform::WindowsPathToPosix(std::wstring_view(ini, size_t(ini.GetLength())), posix)) continue;
    std::error_code error;
    if (!std::filesystem::is_regular_file(posix, error)) continue;
    const MatrixCompanionSettings settings = ParseMatrixCompanionIni(ini, cueTrack);
    // A file without a usable setting does not end the search; the second path still gets its
    // turn.
    if (settings.enabledSet || settings.modeSet) {
      MatrixCompanionLookup found;
      static_cast<MatrixCompanionSettings&>(found) = settings;
      found.iniPath = ini;
      return found;
    }
  }
  return {};
}
