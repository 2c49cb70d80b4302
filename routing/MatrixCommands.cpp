/*
 * Carries out the Matrix menu's choices and reports what is available and sounding. Availability
 * is judged from the file extension and from COM registrations that point to an existing path. A
 * choice for a CD track is written to the Audio CD store under the disc's table of contents, while
 * one for a file or CUE track replaces the single shared TrackMatrixOverride record, guarded by
 * its mutex. The display name comes from the matrix source found in the graph, with the registry
 * as fallback.
 */
#include "routing/MatrixCommands.h"

#include <cwctype>
#include <optional>
#include <vector>

#include "matrix/filters/common/MatrixInterfaces.h"
#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/fs/fileapi.h"
#include "platform/registry/winreg.h"
#include "routing/AudioCdStore.h"
#include "routing/MatrixRoute.h"

const CLSID CLSID_QuorMatrixPcmTransform = {
    0x7D2B72A2, 0xE1C7, 0x4A27, {0xB7, 0x40, 0x73, 0xEA, 0x52, 0x91, 0x90, 0x43}};

namespace {

CStringW LowerWide(CStringW text) {
  for (int i = 0; i < text.GetLength(); ++i) text.SetAt(i, wchar_t(std::towlower(text[i])));
  return text;
}

// "OutputRenderer" (at most 31 characters) chooses the AC-3 renderer.
const CLSID& ChosenMatrixRenderer() {
  wchar_t text[32] = {};
  DWORD size = sizeof text;
  // A missing value, one of another type or one too long for the buffer makes the call fail and
  // counts as an empty name.
  if (RegGetValueW(HKEY_CURRENT_USER, kQuorMatrixSettingsKey, L"OutputRenderer", RRF_RT_REG_SZ, nullptr, text, &size) !=
      ERROR_SUCCESS)
    text[0] = 0;
  return IsAc3OutputRenderer(text) ? CLSID_QuorMatrixAc3RendererFilter : CLSID_QuorMatrixRendererFilter;
}

bool IsCdTrackName(const CStringW& fileName) {
  return fileName.GetLength() >= 4 && LowerWide(fileName.Right(4)) == L".cda";
}

// The Audio CD store's value for a menu code.
std::optional<AudioCdMatrixMode> CdStoreValue(int code) {
  // Code 0, the button's click, has no stored counterpart, so it falls to the default and
  // ApplyCdMatrixChoice returns false.
  switch (code) {
    case -1:
      return AudioCdAuto;
    case 1:
      return AudioCdOff;
    case 2:
      return AudioCdStereo;
    case 3:
      return AudioCdSQ;
    case 4:
      return AudioCdQS;
    case 5:
      return AudioCdDolbySurround;
    case 6:
      return AudioCdProLogic;
    case 7:
      return AudioCdProLogic2;
    default:
      return std::nullopt;
  }
}

}  // namespace

int NativeMatrixSourceKind(const CStringW& path) {
  const int dot = path.ReverseFind(L'.');
  const int slash = std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
  // A dot before the last separator belongs to a folder name, so "C:\x.flac\track" has no
  // extension here.
  if (dot < 0 || dot < slash) return 0;
  const CStringW ext = LowerWide(path.Mid(dot));
  if (ext == L".flac") return 1;
  if (ext == L".wav") return 2;
  if (ext == L".m4a") return 3;
  return 0;
}

bool IsMatrixClassRegistered(const CLSID& clsid) {
  // A GUID in braces takes 38 characters and a terminator, so 40 is enough.
  wchar_t braced[40];
  if (!StringFromGUID2(clsid, braced, 40)) return false;
  const CStringW key = CStringW(L"CLSID\\") + braced + L"\\InprocServer32";
  std::vector<wchar_t> path(32768);
  DWORD size = DWORD(path.size() * sizeof(wchar_t));
  if (RegGetValueW(HKEY_CLASSES_ROOT, key, nullptr, RRF_RT_REG_SZ, nullptr, path.data(), &size) != ERROR_SUCCESS)
    return false;
  return path[0] != 0 && GetFileAttributesW(path.data()) != INVALID_FILE_ATTRIBUTES;
}

bool IsMatrixRouteAvailableForFile(const CStringW& path) {
  // Indexed by NativeMatrixSourceKind's result, so the order must follow its numbers; the null at
  // 0 is never read, because kind 0 returns first.
  static const CLSID* const kSources[] = {nullptr, &CLSID_QuorMatrixFlacSource, &CLSID_QuorMatrixWavSource,
                                          &CLSID_QuorMatrixAlacSource};
  const int kind = NativeMatrixSourceKind(path);
  if (kind == 0) return false;
  return IsMatrixClassRegistered(*kSources[kind]) && IsMatrixClassRegistered(ChosenMatrixRenderer());
}

bool IsMatrixRouteAvailableForItem(const CStringW& fileName) {
  if (fileName.IsEmpty()) return false;
  if (IsCdTrackName(fileName))
    return IsMatrixClassRegistered(CLSID_QuorMatrixPcmTransform) && IsMatrixClassRegistered(ChosenMatrixRenderer());
  return IsMatrixRouteAvailableForFile(fileName);
}

bool ApplyCdMatrixChoice(const CStringW& trackPath, int code) {
  WCHAR drive = 0;
  UINT track = 0;
  if (!ParseCdaTrackPath(trackPath, drive, track)) return false;
  const DriveCdToc disc = ReadDriveCdToc(drive);
  if (!disc.valid || disc.hasDataTrack || !disc.toc.IsValid()) return false;
  // With first track 1 and 12 track starts, tracks 1 to 12 pass and 13 is refused.
  if (track < disc.toc.firstTrack || track >= disc.toc.firstTrack + disc.toc.trackStarts.size()) return false;
  const std::optional<AudioCdMatrixMode> value = CdStoreValue(code);
  if (!value) return false;
  return SetAudioCdTrackMode(disc.toc, track, *value);
}

bool ApplyTrackMatrixChoice(const CStringW& companionPath, const CStringW& mediaPath, int cueTrack, int code) {
  if (code < -1 || code > 7) return false;
  // Held from the first look at the record to the last write, so another holder of the mutex never
  // sees a half-changed record. DecideMatrixRoute runs under it and must not lock it again, as
  // std::mutex is not recursive.
  std::lock_guard<std::mutex> lock(TrackMatrixOverride::Mutex());
  TrackMatrixOverride& record = TrackMatrixOverride::Instance();
  if (code == -1) {
    record = TrackMatrixOverride{};
    return true;
  }
  bool requested = false;
  int mode = MatrixRouteStereo;
  if (record.Matches(companionPath, mediaPath, cueTrack)) {
    requested = record.matrixRequested;
    mode = record.mode;
  } else {
    const MatrixRouteDecision decision = DecideMatrixRoute(companionPath, mediaPath, cueTrack);
    requested = decision.matrixRequested;
    mode = decision.mode;
  }
  // A click flips the route but keeps the mode, and so does "off" below: SQ switched off stays
  // recorded, and the next click on the same track brings SQ back.
  if (code == 0) {
    requested = !requested;
  } else if (code == 1) {
    requested = false;
  } else {
    requested = true;
    // Relies on the route's modes being numbered from 0 in the menu's order: code 2, stereo, gives
    // 0, code 3, SQ, gives 1, and code 7, Pro Logic II, gives 5.
    mode = code - 2;
  }
  record.active = true;
  record.matrixRequested = requested;
  record.mode = mode;
  // The two paths and the CUE track tie the override to one entry; Matches compares against them
  // at the next choice.
  record.companionPath = companionPath;
  record.mediaPath = mediaPath;
  record.cueTrack = cueTrack;
  return true;
}

CStringW MatrixModeDisplayName(IFilterGraph* graph) {
  if (!graph) return CStringW();
  ATL::CComPtr<IEnumFilters> filters;
  if (FAILED(graph->EnumFilters(&filters)) || !filters) return CStringW();
  bool matrix = false;
  std::optional<CStringW> instanceMode;
  for (ATL::CComPtr<IBaseFilter> filter; filters->Next(1, &filter, nullptr) == S_OK; filter.Release()) {
    FILTER_INFO info{};
    if (FAILED(filter->QueryFilterInfo(&info))) continue;
    // QueryFilterInfo hands out a counted reference to the graph, which would leak if it were not
    // released here.
    if (info.pGraph) info.pGraph->Release();
    const CStringW name(info.achName);
    if (name.Find(L"Quor-Matrix FLAC") < 0 && name.Find(L"Quor-Matrix WAV") < 0 && name.Find(L"Quor-Matrix ALAC") < 0)
      continue;
    matrix = true;
    ATL::CComPtr<IQuorMatrixModeControl> control;
    if (SUCCEEDED(filter->QueryInterface(__uuidof(IQuorMatrixModeControl), reinterpret_cast<void**>(&control))) &&
        control) {
      wchar_t text[32] = {};
      // With several matrix sources in the graph, the last one that reports a mode decides the
      // name.
      if (SUCCEEDED(control->GetMode(text, 32))) instanceMode = CStringW(text);
    }
  }
  if (!matrix) return CStringW();

  CStringW mode;
  // The filter's own mode goes before the registry's "Mode", which is one value for the user and
  // may differ from what this instance plays.
  if (instanceMode) {
    mode = *instanceMode;
  } else {
    wchar_t text[32] = {};
    DWORD size = sizeof text;
    if (RegGetValueW(HKEY_CURRENT_USER, kQuorMatrixSettingsKey, L"Mode", RRF_RT_REG_SZ, nullptr, text, &size) !=
        ERROR_SUCCESS)
      return L"Quor-Matrix";
    mode = text;
  }
  // Lower case lets the comparisons accept any spelling such as "SQ" or "Sq"; an unknown word ends
  // in the general name.
  mode = LowerWide(mode);
  if (mode == L"bypass" || mode == L"stereo") return L"Stereo";
  if (mode == L"sq") return L"Quadraphonic SQ";
  if (mode == L"qs") return L"Quadraphonic QS";
  if (mode == L"ds" || mode == L"surround") return L"Dolby Surround";
  if (mode == L"pl1") return L"Dolby Pro Logic";
  if (mode == L"pl2") return L"Dolby Pro Logic II";
  return L"Quor-Matrix";
}
