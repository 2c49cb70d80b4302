/*
 * Decides in two steps whether a file plays through the matrix filters. DecideMatrixRoute forms
 * the wish from the extension and the companion INI, and ApplyTrackMatrixOverride may replace it
 * with the tool bar's choice, read from a mutex-guarded record. DecideStagedMatrixRoute then picks
 * the source and renderer classes and checks the wish against their registration and the stored
 * "Mode" text, which it may rewrite. The kModes table links mode numbers, registry words and trace
 * names for these steps.
 */
#include "routing/MatrixRoute.h"

#include <algorithm>
#include <cwctype>
#include <iterator>

#include "common/TextUtils.h"
#include "matrix/filters/common/MatrixInterfaces.h"
#include "platform/base/debugapi.h"
#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/dshow/strmif.h"
#include "platform/registry/winreg.h"
#include "platform/text/SmallText.h"
#include "routing/SuiteRegistration.h"

// A const object at namespace scope is local to its source file by default; the extern
// declarations in the header included above are what let other files link to these.
const CLSID CLSID_QuorMatrixFlacSource = {0x4E01D16A, 0x59D2, 0x44F1, {0xA5, 0xD2, 0x9A, 0x1C, 0x32, 0x4B, 0x0C, 0x8A}};
const CLSID CLSID_QuorMatrixWavSource = {0x8AE7BA54, 0xD8B5, 0x42E1, {0x8C, 0xD7, 0x47, 0xF2, 0x86, 0x56, 0x3A, 0x19}};
const CLSID CLSID_QuorMatrixAlacSource = {0x25A046C8, 0x0D74, 0x45DC, {0xA1, 0xE1, 0x8D, 0x4B, 0x61, 0x73, 0x0A, 0x29}};
const CLSID CLSID_QuorMatrixRendererFilter = {
    0xB0534192, 0x19D4, 0x47B9, {0xAF, 0x6B, 0x9E, 0x91, 0x43, 0xE4, 0x8D, 0x67}};
const CLSID CLSID_QuorMatrixAc3RendererFilter = {
    0x71B693E4, 0x993A, 0x46DB, {0x95, 0x8D, 0x44, 0x51, 0x08, 0x92, 0xA1, 0x37}};

namespace {

using qmv::text::LowerAscii;

// The result keeps its dot and is in lower case. In "C:\v1.2\song" the last dot stands before the
// last slash, so it belongs to a folder and the extension is empty.
CStringW FinalExtension(const CStringW& path) {
  const int dot = path.ReverseFind(L'.');
  const int slash = std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
  if (dot < 0 || dot < slash) return CStringW();
  return LowerAscii(path.Mid(dot));
}

bool EqualIgnoringCase(const CStringW& a, const CStringW& b) {
  if (a.GetLength() != b.GetLength()) return false;
  for (int i = 0; i < a.GetLength(); ++i)
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  return true;
}

void Trace(const CStringW& line) { OutputDebugStringW(line + L"\n"); }

// A REG_SZ of at most `maxChars` characters under the matrix filters' key;
// anything else reads as empty.
CStringW ReadMatrixSetting(LPCWSTR name, DWORD maxChars) {
  wchar_t text[64] = {};
  // The size is in bytes and includes the terminator. A longer value makes the call fail, so it
  // reads as empty, not as a cut-off word. `maxChars` may not exceed 63, the room in `text`.
  DWORD size = (maxChars + 1) * sizeof(wchar_t);
  if (RegGetValueW(HKEY_CURRENT_USER, kQuorMatrixSettingsKey, name, RRF_RT_REG_SZ, nullptr, text, &size) !=
      ERROR_SUCCESS)
    return CStringW();
  return CStringW(text);
}

// Whether a created instance of the source class takes its mode per instance.
bool SourceTakesModePerInstance(const CLSID& source) {
  // The question can only be put to a live object, so a filter is created just for this and
  // released on return. A class that cannot be created counts as not taking the mode.
  ATL::CComPtr<IBaseFilter> probe;
  if (FAILED(CoCreateInstance(source, nullptr, CLSCTX_ALL, IID_IBaseFilter, reinterpret_cast<void**>(&probe))) ||
      !probe)
    return false;
  ATL::CComPtr<IQuorMatrixModeControl> control;
  return SUCCEEDED(probe->QueryInterface(__uuidof(IQuorMatrixModeControl), reinterpret_cast<void**>(&control))) &&
         control;
}

// `word` is what gets written to the registry, `texts` what is accepted when reading it back. Each
// row's word must also be among its texts, or a mode just stored would not match itself. Unused
// places in `texts` are null.
struct ModeRow {
  LPCWSTR shortName;
  LPCWSTR word;
  LPCWSTR texts[3];
};

// Indexed by the MatrixRouteMode value, so the rows must stay in the order of that enum: row 3 is
// MatrixRouteDolbySurround.
const ModeRow kModes[] = {
    {L"Stereo", L"bypass", {L"", L"stereo", L"bypass"}},
    {L"SQ", L"sq", {L"sq"}},
    {L"QS", L"qs", {L"qs"}},
    {L"DS", L"surround", {L"surround", L"dolby-surround"}},
    {L"PL1", L"pl1", {L"pl1", L"prologic1"}},
    {L"PL2", L"pl2", {L"pl2", L"prologic2"}},
};

const ModeRow* FindMode(int mode) { return mode >= 0 && mode < int(std::size(kModes)) ? &kModes[mode] : nullptr; }

}  // namespace

bool HasNativeMatrixSourceExtension(const CStringW& path) {
  const CStringW ext = FinalExtension(path);
  return ext == L".flac" || ext == L".wav" || ext == L".m4a";
}

LPCWSTR MatrixModeRegistryWord(int mode) {
  const ModeRow* row = FindMode(mode);
  return row ? row->word : L"bypass";
}

LPCWSTR MatrixModeShortName(int mode) {
  const ModeRow* row = FindMode(mode);
  return row ? row->shortName : L"Unknown";
}

// Stereo also accepts the empty text, so a missing "Mode" value counts as stereo. The text is not
// trimmed: " sq" matches nothing.
bool MatrixModeMatchesRegistryText(int mode, const CStringW& text) {
  const ModeRow* row = FindMode(mode);
  if (!row) return false;
  const CStringW lower = LowerAscii(text);
  for (LPCWSTR candidate : row->texts)
    if (candidate && lower == candidate) return true;
  return false;
}

// A missing or overlong value reads as empty and so chooses the PCM renderer.
bool MatrixOutputIsAc3() { return IsAc3OutputRenderer(ReadMatrixSetting(L"OutputRenderer", 31)); }

bool IsAc3OutputRenderer(const CStringW& text) {
  if (text.GetLength() != 3) return false;
  return std::towlower(text[0]) == L'a' && std::towlower(text[1]) == L'c' && text[2] == L'3';
}

// One record for the whole process. Hold Mutex() while using the reference; Copy() does so for
// readers.
TrackMatrixOverride& TrackMatrixOverride::Instance() {
  static TrackMatrixOverride record;
  return record;
}

std::mutex& TrackMatrixOverride::Mutex() {
  static std::mutex mutex;
  return mutex;
}

// The copy is complete before the lock is released, so the caller can compare paths and read the
// mode without holding the mutex.
TrackMatrixOverride TrackMatrixOverride::Copy() {
  std::lock_guard<std::mutex> lock(Mutex());
  return Instance();
}

// Takes no lock itself, so call it on a copy or with the mutex held.
bool TrackMatrixOverride::Matches(const CStringW& companion, const CStringW& media, int track) const {
  return active && cueTrack == track && EqualIgnoringCase(companionPath, companion) &&
         EqualIgnoringCase(mediaPath, media);
}

// The extension is tested first, so for other files no INI is looked for. The matrix route needs
// an explicit enabled=1: an INI with only mode=sq yields mode 1 but no request. The companion
// path's INI is tried before the media file's.
MatrixRouteDecision DecideMatrixRoute(const CStringW& companionPath, const CStringW& mediaPath, int cueTrack) {
  MatrixRouteDecision decision;
  if (!HasNativeMatrixSourceExtension(mediaPath)) {
    decision.reason = L"Native Quor-Matrix source not available for this extension";
    return decision;
  }
  decision.nativeSource = true;
  const MatrixCompanionLookup ini = FindMatrixCompanionIni(companionPath, mediaPath, cueTrack);
  decision.matrixRequested = ini.enabledSet && ini.enabled;
  decision.mode = ini.modeSet ? ini.mode : MatrixRouteStereo;
  decision.iniPath = ini.iniPath;
  decision.reason = decision.matrixRequested ? L"Quor-Matrix requested (not activated by observer)"
                                             : L"Quor-Lossless requested (normal graph unchanged)";
  return decision;
}

// The override works both ways: it can also switch off a route that the INI asks for. `iniPath`
// stays as it was, so it may name a file whose settings no longer apply.
bool ApplyTrackMatrixOverride(const CStringW& companionPath, const CStringW& mediaPath, int cueTrack,
                              MatrixRouteDecision& decision) {
  const TrackMatrixOverride copy = TrackMatrixOverride::Copy();
  if (!copy.Matches(companionPath, mediaPath, cueTrack) || !decision.nativeSource) return false;
  decision.matrixRequested = copy.matrixRequested;
  decision.mode = copy.mode;
  decision.reason = L"Track-scoped Matrix toolbar override";
  return true;
}

StagedMatrixRoute DecideStagedMatrixRoute(const CStringW& companionPath, const CStringW& mediaPath, int cueTrack) {
  StagedMatrixRoute staged;
  if (mediaPath.IsEmpty() || IsUrl(CString(mediaPath))) return staged;

  // This first decision is only traced and shows the wish without the tool bar; the override goes
  // into the second one below.
  const MatrixRouteDecision intent = DecideMatrixRoute(companionPath, mediaPath, cueTrack);
  if (intent.nativeSource) {
    CStringW line;
    line.Format(
        L"QMV-SENQ Quor-Matrix intent: file=%s; route=%s; mode=%s; ini=%s; intent-only (see Stage4 routing "
        L"result)",
        static_cast<LPCWSTR>(mediaPath), intent.matrixRequested ? L"Quor-Matrix" : L"Quor-Lossless",
        MatrixModeShortName(intent.mode), static_cast<LPCWSTR>(intent.iniPath));
    Trace(line);
  }

  MatrixRouteDecision decision = DecideMatrixRoute(companionPath, mediaPath, cueTrack);
  ApplyTrackMatrixOverride(companionPath, mediaPath, cueTrack, decision);
  if (!decision.nativeSource || !decision.matrixRequested) return staged;
  staged.decided = true;
  staged.mode = decision.mode;

  const CStringW ext = FinalExtension(mediaPath);
  if (ext == L".flac") {
    staged.sourceClsid = CLSID_QuorMatrixFlacSource;
    staged.sourceName = L"Quor-Matrix FLAC";
  } else if (ext == L".wav") {
    staged.sourceClsid = CLSID_QuorMatrixWavSource;
    staged.sourceName = L"Quor-Matrix WAV";
  } else {
    // Only .m4a is left here, because nativeSource was set for just three extensions.
    staged.sourceClsid = CLSID_QuorMatrixAlacSource;
    staged.sourceName = L"Quor-Matrix ALAC";
  }

  const bool ac3 = MatrixOutputIsAc3();
  staged.rendererClsid = ac3 ? CLSID_QuorMatrixAc3RendererFilter : CLSID_QuorMatrixRendererFilter;
  staged.rendererName = ac3 ? L"Quor-Matrix AC3 Renderer" : L"Quor-Matrix Renderer";
  Trace(CStringW(L"QMV-SENQ QuorMatrix Stage8: output=") + (ac3 ? L"AC-3" : L"PCM"));

  staged.configuredMode = ReadMatrixSetting(L"Mode", 63);
  const bool sourceRegistered = HasInprocServerFile(staged.sourceClsid);
  const bool rendererRegistered = HasInprocServerFile(staged.rendererClsid);

  // Without both filters the route cannot be taken, so the stored mode is left untouched.
  if (sourceRegistered && rendererRegistered) {
    if (SourceTakesModePerInstance(staged.sourceClsid)) {
      // Source selection sets the mode on the instance it loads.
      staged.configuredMode = MatrixModeRegistryWord(staged.mode);
    } else if (!MatrixModeMatchesRegistryText(staged.mode, staged.configuredMode)) {
      // With mode 3 and "sq" stored, "surround" is written. A stored "dolby-surround" already
      // matches mode 3 and is kept.
      const CStringW word = MatrixModeRegistryWord(staged.mode);
      if (RegSetKeyValueW(HKEY_CURRENT_USER, kQuorMatrixSettingsKey, L"Mode", REG_SZ, static_cast<LPCWSTR>(word),
                          DWORD((word.GetLength() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS) {
        // Updated only after a successful write. After a failure the old text stays, the test
        // below finds a mismatch and the route is not selected.
        staged.configuredMode = word;
        Trace(L"QMV-SENQ Quor-Matrix Stage6: configured registry mode for selected track");
      } else {
        Trace(L"QMV-SENQ Quor-Matrix Stage6: registry mode update failed; retaining fallback");
      }
    }
  }

  // The order fixes which reason is reported: a mode mismatch comes first and can hide a missing
  // registration. With SQ wanted, no "Mode" stored and no source registered, the reason names the
  // mode.
  if (!MatrixModeMatchesRegistryText(staged.mode, staged.configuredMode))
    staged.reason = L"Requested mode not configured in Quor-Matrix; per-instance control required";
  else if (!sourceRegistered)
    staged.reason = L"Native Quor-Matrix source not registered";
  else if (!rendererRegistered)
    staged.reason = L"Quor-Matrix output renderer not registered";
  else {
    staged.selected = true;
    staged.reason = L"Registered native source and matching configured mode";
  }

  CStringW line;
  line.Format(L"QMV-SENQ Quor-Matrix Stage4: file=%s; mode=%s; selected=%s; reason=%s", static_cast<LPCWSTR>(mediaPath),
              MatrixModeShortName(staged.mode), staged.selected ? L"native matrix" : L"existing Quor-Lossless path",
              static_cast<LPCWSTR>(staged.reason));
  Trace(line);
  return staged;
}
