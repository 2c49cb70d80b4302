// What the settings model answers from several settings and the state of the
// system, and the favourites lists it keeps in the profile.
#include <algorithm>

#include "app/AppProfile.h"
#include "app/AppSettings.h"
#include "app/AudioRendererList.h"
#include "app/Edition.h"
#include "app/Monitors.h"
#include "common/ComModules.h"
#include "platform/com/objbase.h"
#include "platform/comdlg/jumplists.h"
#include "platform/dshow/uuids.h"
#include "platform/mfc/afxwin.h"
#include "platform/user/winuser.h"

namespace {

// IsVideoRendererAvailable looks these ids up to tell whether renderers 7, 12 and 14 are
// registered on the system.
constexpr GUID kDxrClsid = {0x760A8F35, 0x97E7, 0x479D, {0xAA, 0xF5, 0xDA, 0x9E, 0xFF, 0x95, 0xD7, 0x51}};
constexpr GUID kMadVrClsid = {0xE1A8B82A, 0x32CE, 0x4B0D, {0xBE, 0x0D, 0xAA, 0x68, 0xC7, 0x72, 0xE4, 0x23}};
constexpr GUID kQmvVideoRendererClsid = {0x71F080AA, 0x8661, 0x4093, {0xB1, 0x5E, 0x4F, 0x69, 0x03, 0xE7, 0x7D, 0x0A}};

bool IsOneOf(int value, std::initializer_list<int> list) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Null marks an unknown kind; the three favourites methods below test for it and then leave the
// profile alone.
LPCWSTR FavoritesSection(int kind) {
  switch (kind) {
    case 0:
      return L"Favorites\\Files";
    case 1:
      return L"Favorites\\DVDs";
    case 2:
      return L"Favorites\\Devices";
    default:
      return nullptr;
  }
}

}  // namespace

// Choices 0 and 2 hold only with the video renderers listed for them and otherwise fall back to 1.
// With DSVidRen at 7, choice 0 stays 0 but choice 2 becomes 1. The lists must stay equal to those
// in SubtitleRendererSupportsVideoRenderer.
int CAppSettings::GetEffectiveSubtitleRenderer() const {
  switch (SubtitleRenderer) {
    case 0:
      return IsOneOf(DSVidRen, {6, 7, 11, 12, 13, 14}) ? 0 : 1;
    case 2:
      return IsOneOf(DSVidRen, {6, 11, 12, 13, 14}) ? 2 : 1;
    default:
      return SubtitleRenderer;
  }
}

// An unknown subtitle renderer is refused here, although GetEffectiveSubtitleRenderer hands such a
// value back unchanged.
bool CAppSettings::SubtitleRendererSupportsVideoRenderer(int subtitleRenderer, int videoRenderer) {
  switch (subtitleRenderer) {
    case 0:
      return IsOneOf(videoRenderer, {6, 7, 11, 12, 13, 14});
    case 1:
    case 4:
      return true;
    case 2:
      return IsOneOf(videoRenderer, {6, 11, 12, 13, 14});
    default:
      return false;
  }
}

// Numbers without a case count as available with no lookup, so a renderer that depends on a
// registered component needs a case of its own.
bool CAppSettings::IsVideoRendererAvailable(int videoRenderer) {
  switch (videoRenderer) {
    case 2:
      return false;
    case 7:
      return IsClsidRegistered(kDxrClsid);
    case 10:
    case 11:
    case 13:
      return IsClsidRegistered(CLSID_EnhancedVideoRenderer);
    case 12:
      return IsClsidRegistered(kMadVrClsid);
    case 14:
      return IsClsidRegistered(kQmvVideoRendererClsid);
    default:
      return true;
  }
}

bool CAppSettings::IsCinemaDisplaySeparate() const {
  // QMV-ZUreda has no cinema display: its full screen never goes there.
  if (IsSecondEdition() || !CinemaOutput || CinemaMonitorID.IsEmpty()) return false;
  CWnd* main = AfxGetMainWnd();
  if (!main || !main->m_hWnd) return false;
  const CMonitor found = CMonitors().FindMonitor(CinemaMonitorID, CinemaMonitorDevice);
  if (found.IsEmpty()) return false;
  // The lookup is repeated, and a handle that differs between the two answers counts as no
  // separate display.
  const CMonitor again = CMonitors().FindMonitor(CinemaMonitorID, CinemaMonitorDevice);
  if (again.Handle() != found.Handle()) return false;
  // MONITOR_DEFAULTTONEAREST yields a monitor even when the window lies outside every screen, so
  // the comparison always has a real handle on its left.
  return MonitorFromWindow(main->m_hWnd, MONITOR_DEFAULTTONEAREST) != found.Handle();
}

// The override wins over everything, then the cinema device while that display is separate, and
// last the stored setting.
CString CAppSettings::GetEffectiveAudioRenderer() const {
  if (!AudioRendererOverride().IsEmpty()) return AudioRendererOverride();
  if (IsCinemaDisplaySeparate() && !CinemaAudioDeviceID.IsEmpty()) return L"QMV Audio Renderer";
  return AudioRendererType;
}

void CAppSettings::ClearRecentFiles() {
  {
    // The lock also covers the time when maxSize is 0, so code that takes it sees either the full
    // limit or the restored one, never the temporary zero.
    std::lock_guard lock(m_mediaHistory.Lock());
    const size_t limit = m_mediaHistory.maxSize;
    m_mediaHistory.maxSize = 0;
    // Both stores are emptied even when this instance holds no entry: the
    // profile may hold entries another instance or an earlier run wrote.
    m_mediaHistory.entries.clear();
    PruneMediaHistory(0);
    PrunePlaylistHistory(0);
    ++m_mediaHistory.changeCounter;
    m_mediaHistory.entries.shrink_to_fit();
    m_mediaHistory.currentKey.Empty();
    m_mediaHistory.maxSize = limit;
  }
  // Counting down keeps the indexes still to come valid when Remove closes the gap it leaves.
  for (int i = MRUDub.GetSize() - 1; i >= 0; --i) MRUDub.Remove(i);
  MRUDub.WriteList();

  CComPtr<IApplicationDestinations> destinations;
  // The jump list is cleared last and its failure is ignored: by then the histories are already
  // empty. COM must be initialised on the calling thread for this step to work.
  if (SUCCEEDED(CoCreateInstance(CLSID_ApplicationDestinations, nullptr, CLSCTX_INPROC_SERVER,
                                 __uuidof(IApplicationDestinations), reinterpret_cast<void**>(&destinations))) &&
      destinations)
    destinations->RemoveAllDestinations();
}

// Reading stops at the first empty value, so numbering must have no gaps: with Name0 and Name2
// stored, only Name0 is returned.
void CAppSettings::ReadFavorites(int kind, std::vector<CString>& favorites) const {
  favorites.clear();
  const LPCWSTR section = FavoritesSection(kind);
  if (!section) return;
  for (int i = 0;; ++i) {
    CString name;
    name.Format(L"Name%d", i);
    const CString entry = AppGetProfileString(section, name, L"");
    if (entry.IsEmpty()) break;
    favorites.push_back(entry);
  }
}

void CAppSettings::WriteFavorites(int kind, const std::vector<CString>& favorites) {
  const LPCWSTR section = FavoritesSection(kind);
  if (!section) return;
  // The null name drops the whole section first. Without this, shortening a list from three
  // entries to two would leave Name2 behind, and ReadFavorites would bring it back.
  AppWriteProfileString(section, nullptr, nullptr);
  for (size_t i = 0; i < favorites.size(); ++i) {
    CString name;
    name.Format(L"Name%zu", i);
    AppWriteProfileString(section, name, favorites[i]);
  }
}

void CAppSettings::AddFavorite(int kind, const CString& entry) {
  if (!FavoritesSection(kind)) return;
  std::vector<CString> favorites;
  ReadFavorites(kind, favorites);
  // The comparison is exact, including case; a duplicate returns before the profile is rewritten.
  if (std::find(favorites.begin(), favorites.end(), entry) != favorites.end()) return;
  favorites.push_back(entry);
  WriteFavorites(kind, favorites);
}
