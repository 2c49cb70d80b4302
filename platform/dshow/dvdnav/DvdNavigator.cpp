/*
 * Plays a DVD through libdvdnav and sends its video, audio and subpictures to three DirectShow
 * output pins. A worker thread reads one block at a time under the mutex m_nav, turns it into
 * state, events and payloads, then releases the mutex and delivers them. Commands run on the
 * caller's thread: they take m_nav, move libdvdnav and call JumpedLocked, whose jump count makes
 * the worker drop payloads read before the move. A method whose name ends in Locked expects m_nav
 * to be held, and where the filter lock m_lock is needed too, it is taken first. The worker starts
 * when a stopped filter is paused and is joined when the filter stops, so playback commands are
 * refused outside that time.
 */
#include "platform/dshow/dvdnav/DvdNavigatorImpl.h"

#include "platform/dshow/dvdnav/DvdNavLib.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>

#include "platform/dshow/evcode.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/fs/pathmap.h"
#include "platform/text/nls.h"

namespace qmv::platform::dshow {

namespace dn = dvdlib;

namespace {

// One second is 90000 ticks, so a frame lasts 3600 ticks at 25 frames a second and 3000 at 30;
// both divide evenly.
constexpr ULONGLONG kTicks = 90000;  // the disc's clock
// How long a pressed button shows its pressed colours.
constexpr std::chrono::milliseconds kPressShown{200};

// Null stands for the steady clock. It is atomic because it can be set from one thread while the
// worker reads it in another.
std::atomic<DvdNavigatorClock> g_clock{nullptr};

// The pointer is loaded once into a local, so the null test and the call use the same value even
// if the clock is replaced in between.
std::chrono::steady_clock::time_point NavigatorNow() {
  const DvdNavigatorClock clock = g_clock.load();
  return clock ? clock() : std::chrono::steady_clock::now();
}

// A command that is done by the time its call returns.
class DoneCommand final : public IDvdCmd {
 public:
  // Success adds a reference that the caller must release; an unknown interface leaves null in
  // ppv.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IDvdCmd)) {
      *ppv = static_cast<IDvdCmd*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override {
    // The new count is kept in a local because m_refs is gone once the object has deleted itself.
    ULONG n = --m_refs;
    if (n == 0) delete this;
    return n;
  }
  // Both waits can answer S_OK without looking at anything, because Done makes this object only
  // for a command that succeeded.
  STDMETHODIMP WaitForStart() override { return S_OK; }
  STDMETHODIMP WaitForEnd() override { return S_OK; }

 private:
  // The count starts at one, and that reference belongs to whoever receives the object from Done,
  // so Done needs no AddRef.
  std::atomic<ULONG> m_refs{1};
};

// Ends a command: hr passes through unchanged, and a caller that gave a ppCmd gets a finished
// command on success or null on failure. A null ppCmd is allowed and means that no command object
// is wanted.
HRESULT Done(HRESULT hr, IDvdCmd** ppCmd) {
  if (ppCmd) *ppCmd = SUCCEEDED(hr) ? new DoneCommand : nullptr;
  return hr;
}

}  // namespace

// The frame rate the disc's timecodes count in.
ULONG DvdTimeCodeFlags(dvdlib::dvdnav_s* dvd) {
  // The picture height decides: 576 or 288 lines count as 25 frames a second. A null navigator, a
  // failed query or another height gives 30.
  uint32_t w = 0, h = 0;
  if (dvd && dn::dvdnav_get_video_resolution(dvd, &w, &h) == DVDNAV_STATUS_OK && (h == 576 || h == 288))
    return DVD_TC_FLAG_25fps;
  return DVD_TC_FLAG_30fps;
}

// Splits a time in ticks into a timecode, rounding down to a whole frame. For example 329535000
// ticks are 3661 seconds and 45000 ticks over, which gives 1:01:01 and frame 12 at 25 frames a
// second, or frame 15 at 30.
DVD_HMSF_TIMECODE DvdHmsf(ULONGLONG t90k, ULONG flags) {
  const ULONGLONG fps = flags == DVD_TC_FLAG_25fps ? 25 : 30;
  const ULONGLONG seconds = t90k / kTicks;
  DVD_HMSF_TIMECODE tc{};
  // Hours have one byte, so a longer time is capped at 255 instead of wrapping round.
  tc.bHours = static_cast<BYTE>(std::min<ULONGLONG>(seconds / 3600, 255));
  tc.bMinutes = static_cast<BYTE>(seconds / 60 % 60);
  tc.bSeconds = static_cast<BYTE>(seconds % 60);
  // The remainder is multiplied by the rate before it is divided; dividing first would give 0 for
  // any part of a second. The largest result is 89999 * 30 / 90000 = 29.
  tc.bFrames = static_cast<BYTE>(t90k % kTicks * fps / kTicks);
  return tc;
}

// The disc packs two letters into one number, the first in the high byte: 0x656E is 'e', 'n' and
// is looked up as "en". The values 0 and 0xFFFF name no language and give 0.
LCID DvdLanguageOf(uint16_t code) {
  if (code == 0 || code == 0xFFFF) return 0;
  wchar_t name[3] = {static_cast<wchar_t>(code >> 8), static_cast<wchar_t>(code & 0xFF), 0};
  return ::LocaleNameToLCID(name, 0);
}

namespace {

// The reverse of DvdHmsf, exact to the frame but not to the tick: 45000 ticks become frame 12 at
// 25 frames a second, and frame 12 comes back as 43200. The 64-bit factors keep the sum from
// overflowing at high hour values.
ULONGLONG FromHmsf(const DVD_HMSF_TIMECODE& tc, ULONG flags) {
  const ULONGLONG fps = flags == DVD_TC_FLAG_25fps ? 25 : 30;
  return (static_cast<ULONGLONG>(tc.bHours) * 3600 + tc.bMinutes * 60ULL + tc.bSeconds) * kTicks +
         tc.bFrames * kTicks / fps;
}

// A locale id as the disc's two-letter code, "" when it has none.
std::string CodeOf(LCID lcid) {
  // Some languages have only a three-letter code, which does not fit the disc's two letters. They
  // give "" just like a locale of 0 or a failed lookup, and callers take "" as nothing to select.
  wchar_t name[9] = {};
  if (lcid == 0 || !GetLocaleInfoW(lcid, LOCALE_SISO639LANGNAME, name, 9) || wcslen(name) != 2) return {};
  return {static_cast<char>(name[0]), static_cast<char>(name[1])};
}

// stat follows links, so a link to a folder counts as a folder; a path that cannot be examined
// does not.
bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder holding the disc's VIDEO_TS.IFO, in any case of its name.
bool HasVideoManager(const std::string& dir) {
  // With the error code passed in, a folder that cannot be opened yields an empty listing and so
  // false, not an exception.
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    std::string name = e.path().filename().string();
    // The parameter is an unsigned char because toupper is undefined for the negative values that
    // bytes above 0x7F have in a signed char.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
    if (name == "VIDEO_TS.IFO") return true;
  }
  return false;
}

}  // namespace

// Passing null goes back to the steady clock. The clock is asked when a button press starts and
// while its end is awaited.
void SetDvdNavigatorClock(DvdNavigatorClock clock) { g_clock.store(clock); }

// On success the caller holds one reference to the requested interface. On failure ppv stays null
// and nothing is left allocated.
HRESULT CreateDVDNavigator(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // COM lets an outer object ask for nothing but IUnknown when it aggregates, since it needs the
  // inner, non-delegating one.
  if (pUnkOuter && riid != __uuidof(IUnknown)) return E_NOINTERFACE;
  HRESULT hr = S_OK;
  CUnknown* object = CDVDNavigator::CreateInstance(pUnkOuter, &hr);
  if (!object) return hr;
  // A new CUnknown has no references yet. This one keeps it alive through the query and is dropped
  // afterwards: if the query failed the object deletes itself, otherwise the caller's reference
  // remains. The non-delegating calls are needed because the plain ones would count on the outer
  // object.
  object->NonDelegatingAddRef();
  if (SUCCEEDED(hr)) hr = object->NonDelegatingQueryInterface(riid, ppv);
  object->NonDelegatingRelease();
  return hr;
}

// The nothrow new gives null when there is no memory for the filter, and phr then says so;
// otherwise phr is left as it was.
CUnknown* CDVDNavigator::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
  auto* nav = new (std::nothrow) CDVDNavigator(pUnk);
  if (!nav && phr) *phr = E_OUTOFMEMORY;
  return nav;
}

// The pins are created once here, and the code that uses them relies on that: the worker, Run and
// the flushes call them without a null test.
CDVDNavigator::CDVDNavigator(LPUNKNOWN pUnk) : CDvdFilterBase(L"DVD Navigator", pUnk, &m_lock, CLSID_DVDNavigator) {
  HRESULT hr = S_OK;
  m_video = std::make_unique<CDvdOutputPin>(this, &m_lock, &hr, DvdStreamKind::Video, L"Video");
  m_audio = std::make_unique<CDvdOutputPin>(this, &m_lock, &hr, DvdStreamKind::Audio, L"AC3");
  m_subpicture = std::make_unique<CDvdOutputPin>(this, &m_lock, &hr, DvdStreamKind::Subpicture, L"SubPicture");
}

CDVDNavigator::~CDVDNavigator() {
  // The worker has to be joined before m_nav is taken: it needs that mutex to see m_quit, so
  // joining while holding it would hang. Only then can the disc it reads from be closed.
  StopWorker();
  std::lock_guard<std::mutex> nav(m_nav);
  CloseDiscLocked();
}

STDMETHODIMP CDVDNavigator::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  // The casts pick the right base among the filter's several interfaces, and GetInterface adds the
  // caller's reference.
  if (riid == __uuidof(IDvdControl2)) return GetInterface(static_cast<IDvdControl2*>(this), ppv);
  if (riid == __uuidof(IDvdInfo2)) return GetInterface(static_cast<IDvdInfo2*>(this), ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

// Pin numbers are fixed as video, audio, subpicture. Null past the last one is how the base class
// knows that an index is out of range; the pointer is returned without an added reference.
CBasePin* CDVDNavigator::GetPin(int n) {
  switch (n) {
    case 0:
      return m_video.get();
    case 1:
      return m_audio.get();
    case 2:
      return m_subpicture.get();
    default:
      return nullptr;
  }
}

// ------------------------------------------------------------------ the disc

bool CDVDNavigator::OpenDiscLocked(const std::string& posixDir) {
  // The new disc is opened and checked completely before the old one is closed, so a false return
  // leaves the previous disc and its state as they were.
  if (!IsDirectory(posixDir) || !HasVideoManager(posixDir)) return false;
  dn::dvdnav_t* dvd = nullptr;
  if (dn::dvdnav_open(&dvd, posixDir.c_str()) != DVDNAV_STATUS_OK) {
    // A failed open may still have handed back a handle, which then has to be closed here.
    if (dvd) dn::dvdnav_close(dvd);
    return false;
  }
  // A disc whose titles cannot be counted is refused, because the play commands check their title
  // numbers against that count.
  int32_t titles = 0;
  if (dn::dvdnav_get_number_of_titles(dvd, &titles) != DVDNAV_STATUS_OK) {
    dn::dvdnav_close(dvd);
    return false;
  }
  // From here on nothing fails: the old disc goes and the new one takes its place.
  CloseDiscLocked();
  m_dvd = dvd;
  ReadManagerLocked(posixDir);
  dn::dvdnav_set_readahead_flag(m_dvd, 1);
  // Chapters and times count from the start of the title's program chain.
  dn::dvdnav_set_PGC_positioning_flag(m_dvd, 1);
  // Language choices belong to the libdvdnav handle, so those made earlier are given again to each
  // newly opened folder. The temporary string lives until the end of the call that uses its data.
  if (!CodeOf(m_menuLanguage).empty()) dn::dvdnav_menu_language_select(m_dvd, CodeOf(m_menuLanguage).data());
  if (!CodeOf(m_audioLanguage).empty()) dn::dvdnav_audio_language_select(m_dvd, CodeOf(m_audioLanguage).data());
  if (!CodeOf(m_subpictureLanguage).empty())
    dn::dvdnav_spu_language_select(m_dvd, CodeOf(m_subpictureLanguage).data());
  m_posixDir = posixDir;
  m_domain = DVD_DOMAIN_Stop;
  // Makes the worker report the first play domain before it reads the first block.
  m_atDiscStart = true;
  m_title = m_chapter = m_buttons = m_button = 0;
  m_pressAwaitsPlace = false;
  m_inStill = false;
  // In the three choices -1 means that the user chose nothing and the disc's own setting holds.
  m_audioChoice = m_subpictureChoice = -1;
  m_subpictureOnChoice = -1;
  m_resumable = false;
  return true;
}

// Can be called with nothing open and more than once, since each pointer is cleared after its
// close. The manager information is closed before the reader it was opened from.
void CDVDNavigator::CloseDiscLocked() {
  if (m_dvd) dn::dvdnav_close(m_dvd);
  m_dvd = nullptr;
  if (m_vmg) dn::ifoClose(dn::AsIfo(m_vmg));
  m_vmg = nullptr;
  if (m_reader) dn::DVDClose(m_reader);
  m_reader = nullptr;
}

// Opens a second reader beside libdvdnav's own, for the title and parental tables. If that fails
// m_vmg is null and TitleLevelsLocked then restricts nothing, so the disc still plays.
void CDVDNavigator::ReadManagerLocked(const std::string& posixPath) {
  m_reader = dn::DVDOpen(posixPath.c_str());
  dn::ifo_handle_t* vmg = m_reader ? dn::ifoOpen(m_reader, 0) : nullptr;
  // Only read where there is one.
  if (vmg && !vmg->ptl_mait && vmg->vmgi_mat && vmg->vmgi_mat->ptl_mait) dn::ifoRead_PTL_MAIT(vmg);
  m_vmg = vmg;
}

// Without a folder the navigator looks for a disc in the optical drives.
bool CDVDNavigator::EnsureDiscLocked() {
  // An open disc is kept. A folder that was set is the only place tried, with no fallback to the
  // drives.
  if (m_dvd) return true;
  if (!m_dir.empty()) return OpenDiscLocked(m_posixDir);
  // Tries /dev/sr0 to /dev/sr3 and takes the first that libdvdnav can open; a device node that
  // does not exist is skipped.
  for (int i = 0; i < 4; ++i) {
    std::string device = "/dev/sr" + std::to_string(i);
    struct stat st {};
    if (stat(device.c_str(), &st) != 0) continue;
    dn::dvdnav_t* dvd = nullptr;
    if (dn::dvdnav_open(&dvd, device.c_str()) == DVDNAV_STATUS_OK) {
      m_dvd = dvd;
      ReadManagerLocked(device);
      dn::dvdnav_set_readahead_flag(m_dvd, 1);
      dn::dvdnav_set_PGC_positioning_flag(m_dvd, 1);
      m_posixDir = device;
      // Storing the device as the folder lets GetDVDDirectory report it and GetDiscID hash it like
      // a folder set by the caller.
      m_dir = PosixPathToWindows(device);
      return true;
    }
    if (dvd) dn::dvdnav_close(dvd);
  }
  return false;
}

// Trailing separators are cut, so "D:\MOVIE\" is stored as "D:\MOVIE"; a path of one character is
// kept as it is.
STDMETHODIMP CDVDNavigator::SetDVDDirectory(LPCWSTR pszwPath) {
  if (!pszwPath) return E_POINTER;
  std::wstring path(pszwPath);
  while (path.size() > 1 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  if (path.empty()) return E_INVALIDARG;
  std::string posix;
  if (!WindowsPathToPosix(path, posix)) return E_INVALIDARG;
  CAutoLock filter(&m_lock);
  // The disc may be replaced only while stopped, because a running worker uses the handle that
  // OpenDiscLocked closes.
  if (!IsStopped()) return VFW_E_DVD_INVALIDDOMAIN;
  std::lock_guard<std::mutex> nav(m_nav);
  // m_dir changes only after a successful open, so it keeps naming the disc that is really open.
  if (!OpenDiscLocked(posix)) return E_FAIL;
  m_dir = path;
  return S_OK;
}

// Meant to be called twice: with a null buffer it gives the size needed, in characters and with
// the terminator, then it fills the buffer. "D:\MOVIE" has 8 characters and needs 9. The size is
// also set when the buffer is too small.
STDMETHODIMP CDVDNavigator::GetDVDDirectory(LPWSTR pszwPath, ULONG ulMaxSize, ULONG* pulActualSize) {
  if (!pulActualSize) return E_POINTER;
  std::lock_guard<std::mutex> nav(m_nav);
  if (!EnsureDiscLocked()) {
    *pulActualSize = 0;
    return VFW_E_DVD_INVALID_DISC;
  }
  *pulActualSize = static_cast<ULONG>(m_dir.size() + 1);
  if (!pszwPath) return S_OK;
  if (ulMaxSize < m_dir.size() + 1) return E_OUTOFMEMORY;
  std::copy(m_dir.c_str(), m_dir.c_str() + m_dir.size() + 1, pszwPath);
  return S_OK;
}

// Returns 0 when the disc cannot be read or hashed, which callers take as having no id.
ULONGLONG CDVDNavigator::DiscIdOf(const std::string& posixDir) const {
  dn::dvd_reader_t* reader = dn::DVDOpen(posixDir.c_str());
  if (!reader) return 0;
  unsigned char md5[16] = {};
  const int got = dn::DVDDiscID(reader, md5);
  dn::DVDClose(reader);
  if (got != 0) return 0;
  ULONGLONG id = 0;
  // Folds the first 8 of the 16 hash bytes into a number, the first byte highest: bytes 01 02 and
  // so on give 0x0102... The order must stay the same, because SetState compares the result with
  // the id in a saved state.
  for (int i = 0; i < 8; ++i) id = id << 8 | md5[i];
  return id;
}

// With a path it looks at that folder and leaves the navigator's disc alone; with a null or empty
// path it uses the navigator's disc, opening one if need be.
STDMETHODIMP CDVDNavigator::GetDiscID(LPCWSTR pszwPath, ULONGLONG* pullDiscID) {
  if (!pullDiscID) return E_POINTER;
  *pullDiscID = 0;
  std::string posix;
  if (pszwPath && *pszwPath) {
    std::wstring path(pszwPath);
    while (path.size() > 1 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    if (!WindowsPathToPosix(path, posix) || !IsDirectory(posix) || !HasVideoManager(posix)) return E_INVALIDARG;
  } else {
    std::lock_guard<std::mutex> nav(m_nav);
    if (!EnsureDiscLocked()) return VFW_E_DVD_INVALID_DISC;
    // The path is copied so that the hashing, which reads from the disc, runs without m_nav and
    // does not hold up the worker.
    posix = m_posixDir;
  }
  *pullDiscID = DiscIdOf(posix);
  return *pullDiscID ? S_OK : VFW_E_DVD_INVALID_DISC;
}

// ------------------------------------------------------------------ states

bool CDVDNavigator::SoundBehind(REFERENCE_TIME picture) const {
  // Copied once so that both comparisons see the same value. It is -1 after a start or a jump, and
  // with no sound sent yet the answer is false.
  const REFERENCE_TIME sound = m_soundSent;
  return m_running && sound >= 0 && sound < picture;
}

// m_running is set only once the base class has accepted the run, since SoundBehind answers by it.
// The video pin is told after that, so that it finds the new state.
STDMETHODIMP CDVDNavigator::Run(REFERENCE_TIME tStart) {
  CAutoLock filter(&m_lock);
  const HRESULT hr = CBaseFilter::Run(tStart);
  if (SUCCEEDED(hr)) {
    m_running = true;
    m_video->Recheck();
  }
  return hr;
}

// From stopped this is where playing begins: a disc is made sure of, the base class readies the
// pins, and the worker starts last because it sends at once. From running, just the base state
// changes and the worker goes on.
STDMETHODIMP CDVDNavigator::Pause() {
  CAutoLock filter(&m_lock);
  m_running = false;
  if (IsStopped()) {
    {
      // Held for this block only, because StartWorker takes the same mutex and it is not
      // recursive.
      std::lock_guard<std::mutex> nav(m_nav);
      if (!EnsureDiscLocked()) {
        NotifyEvent(EC_DVD_ERROR, DVD_ERROR_Unexpected, 0);
        return VFW_E_DVD_INVALID_DISC;
      }
    }
    HRESULT hr = CBaseFilter::Pause();
    if (FAILED(hr)) return hr;
    StartWorker();
    return hr;
  }
  return CBaseFilter::Pause();
}

// The worker is joined here while m_lock is held, so nothing the worker runs may wait for m_lock.
HRESULT CDVDNavigator::FilterStop() {
  CAutoLock filter(&m_lock);
  m_running = false;
  // The pins decommit first, so that a send waiting for a buffer returns.
  HRESULT hr = CBaseFilter::Stop();
  StopWorker();
  std::lock_guard<std::mutex> nav(m_nav);
  // With the reset option the next run begins at the disc's first play; without it libdvdnav keeps
  // its place and playing goes on from there.
  if (m_resetOnStop && m_dvd) {
    dn::dvdnav_reset(m_dvd);
    m_domain = DVD_DOMAIN_Stop;
    m_atDiscStart = true;
    m_title = m_chapter = 0;
    m_inStill = false;
  }
  return hr;
}

void CDVDNavigator::StartWorker() {
  {
    // The state is set before the thread exists, so the worker's first round finds it complete.
    // Stream time starts again at 0, and m_newCell makes the first navigation packet map the
    // disc's time onto it.
    std::lock_guard<std::mutex> nav(m_nav);
    m_quit = false;
    m_discStopped = false;
    m_inStill = false;
    m_navPaused = false;
    m_pressShown = false;
    m_flushPending = false;
    m_discontinuity = true;
    m_soundSent = -1;
    m_elapsed = 0;
    m_newCell = true;
    // A decoder connected since the last run is told everything again.
    m_hliEverSent = m_compositEverSent = false;
    m_paletteDirty = true;
  }
  m_worker = std::thread([this] { WorkerLoop(); });
}

// May be called with no worker running. The caller must not hold m_nav, which the worker needs in
// order to finish.
void CDVDNavigator::StopWorker() {
  {
    // The flag is set under the mutex so that a waiting thread cannot miss it between testing its
    // condition and going to sleep.
    std::lock_guard<std::mutex> nav(m_nav);
    m_quit = true;
  }
  m_wake.notify_all();
  // A command blocked in WaitIfBlockedLocked sleeps on this second condition and has to be let go
  // as well.
  m_placed.notify_all();
  if (m_worker.joinable()) m_worker.join();
}

// Called after m_nav is released, so that a receiver of an event can call back into the navigator
// without hanging.
void CDVDNavigator::SendEvents(const Events& events) {
  for (const auto& e : events) NotifyEvent(e.code, e.p1, e.p2);
}

// ------------------------------------------------------------------ navigation

DVD_DOMAIN CDVDNavigator::DomainOfNavLocked() const {
  // Each test is against 1 because libdvdnav answers -1 on an error, which must not count as yes.
  // If none holds, the domain is the stop domain.
  if (dn::dvdnav_is_domain_fp(m_dvd) == 1) return DVD_DOMAIN_FirstPlay;
  if (dn::dvdnav_is_domain_vmgm(m_dvd) == 1) return DVD_DOMAIN_VideoManagerMenu;
  if (dn::dvdnav_is_domain_vtsm(m_dvd) == 1) return DVD_DOMAIN_VideoTitleSetMenu;
  if (dn::dvdnav_is_domain_vts(m_dvd) == 1) return DVD_DOMAIN_Title;
  return DVD_DOMAIN_Stop;
}

// Gives a mask of the parental levels that may play a title, bit 0 for level 1 up to bit 7 for
// level 8. Missing tables, an unknown title or a title without a parental id give 0xFF, so a disc
// that says nothing restricts nothing.
unsigned CDVDNavigator::TitleLevelsLocked(ULONG title) const {
  constexpr unsigned kEveryLevel = 0xFF;
  const dn::ifo_handle_t* vmg = dn::AsIfo(m_vmg);
  if (!vmg || !vmg->tt_srpt || title < 1 || title > vmg->tt_srpt->nr_of_srpts) return kEveryLevel;
  const dn::title_info_t& info = vmg->tt_srpt->title[title - 1];
  const dn::ptl_mait_t* table = vmg->ptl_mait;
  if (info.parental_id == 0 || !table || !table->countries || table->nr_of_countries == 0 ||
      info.title_set_nr > table->nr_of_vtss)
    return kEveryLevel;
  // The player's country's levels; a disc without them, its first country's.
  const uint16_t country = static_cast<uint16_t>(m_country[0] << 8 | m_country[1]);
  // The first country is the fallback and stays chosen unless the loop finds the player's own.
  const dn::ptl_mait_country_t* levels = &table->countries[0];
  for (unsigned i = 0; i < table->nr_of_countries; ++i)
    if (table->countries[i].country_code == country) levels = &table->countries[i];
  if (!levels->pf_ptl_mai) return kEveryLevel;
  unsigned allowed = 0;
  // The table's row is the title set number as it stands, while the level counts from 1 and its
  // column from 0. If only levels 4 to 8 share a bit with the title's id, the result is 0xF8.
  for (unsigned level = 1; level <= 8; ++level)
    if (levels->pf_ptl_mai[info.title_set_nr][level - 1] & info.parental_id) allowed |= 1U << (level - 1);
  return allowed;
}

// 0xFFFFFFFF means no limit. Otherwise SelectParentalLevel has kept the level within 1 to 8, which
// keeps the shift within the mask: with level 3 and mask 0xF8, bit 2 is clear and the title is
// refused.
bool CDVDNavigator::TitleAllowedLocked(ULONG title) const {
  if (m_parentalLevel == 0xFFFFFFFF) return true;
  return (TitleLevelsLocked(title) >> (m_parentalLevel - 1) & 1) != 0;
}

// The disc is left where it is, read no further: a command takes it on
// from there (a title or a menu played), as from the stop domain.
void CDVDNavigator::StopHereLocked(Events& events, LONG code, LONG_PTR param) {
  m_discStopped = true;
  // Makes the worker send the end of the streams in this same round and release a command that
  // waits for its place.
  m_streamsEnd = true;
  m_autoStop = AutoStop::None;
  m_title = m_chapter = 0;
  events.push_back({code, param, 0});
  // The cause is told first and the change of domain after it, and the latter only if the domain
  // really changes.
  if (m_domain != DVD_DOMAIN_Stop) {
    m_domain = DVD_DOMAIN_Stop;
    events.push_back({EC_DVD_DOMAIN_CHANGE, DVD_DOMAIN_Stop, 0});
  }
}

bool CDVDNavigator::AutoStopsAtLocked(DVD_DOMAIN domain, ULONG title, ULONG chapter, ULONGLONG time90k,
                                      Events& events) {
  // Returns true when it has stopped the disc; the caller must then report nothing more about the
  // place. After a stop m_autoStop is None, so it cannot fire twice.
  if (m_autoStop == AutoStop::None || m_discStopped) return false;
  bool inside = domain == DVD_DOMAIN_Title && title == m_autoStopTitle;
  if (m_autoStop == AutoStop::Chapters)
    inside = inside && chapter >= m_autoStopFirst && chapter <= m_autoStopLast;
  else
    inside = inside && time90k < m_autoStopEnd;
  // Until the jump's place is read the disc may still be where it was.
  if (inside) {
    // Arms the stop. For chapters 3 to 4, a chapter 2 read before the jump took effect is ignored,
    // chapter 3 arms it, and chapter 5, another title or a menu then stops the disc.
    m_autoStopReached = true;
    return false;
  }
  if (!m_autoStopReached) return false;
  StopHereLocked(events, m_autoStop == AutoStop::Chapters ? EC_DVD_CHAPTER_AUTOSTOP : EC_DVD_PLAYPERIOD_AUTOSTOP, 0);
  return true;
}

void CDVDNavigator::UpdateLocationLocked(Events& events) {
  // Works out where the disc is at a new cell and reports what changed, in the order domain,
  // title, chapter. The parental check and the automatic stop come first, as either can end
  // playing before the new place is announced.
  const DVD_DOMAIN domain = DomainOfNavLocked();
  int32_t title = 0, part = 0;
  // Outside a title, or when the query fails, title and part stay 0, and the tests below take that
  // as unknown.
  if (domain == DVD_DOMAIN_Title && dn::dvdnav_current_title_info(m_dvd, &title, &part) == DVDNAV_STATUS_OK &&
      title > 0 && !TitleAllowedLocked(static_cast<ULONG>(title))) {
    StopHereLocked(events, EC_DVD_ERROR, DVD_ERROR_LowParentalLevel);
    return;
  }
  // Neither the domain nor the chapter where a play stops by itself is told.
  const auto cellStart = static_cast<ULONGLONG>(std::max<int64_t>(dn::dvdnav_get_current_time(m_dvd), 0));
  if (AutoStopsAtLocked(domain, static_cast<ULONG>(std::max(title, 0)), static_cast<ULONG>(std::max(part, 0)),
                        cellStart, events))
    return;
  const bool entering = domain != m_domain;
  if (entering) {
    m_domain = domain;
    events.push_back({EC_DVD_DOMAIN_CHANGE, domain, 0});
  }
  if (domain != DVD_DOMAIN_Title || title <= 0) return;
  // Coming back from a menu counts as a title change even when the number is the same.
  if (entering || static_cast<ULONG>(title) != m_title) {
    m_title = static_cast<ULONG>(title);
    // Zero matches no real chapter, so the chapter event below is sent even if the new title
    // begins at the old chapter number.
    m_chapter = 0;
    // A new title starts with the disc's own stream choices, unless a
    // saved place brought its own.
    if (!m_choicesPending) {
      m_audioChoice = m_subpictureChoice = -1;
      m_subpictureOnChoice = -1;
    }
    events.push_back({EC_DVD_TITLE_CHANGE, title, 0});
  }
  // The flag covers a single arrival; the next title change drops the choices again.
  m_choicesPending = false;
  if (part > 0 && static_cast<ULONG>(part) != m_chapter) {
    m_chapter = static_cast<ULONG>(part);
    events.push_back({EC_DVD_CHAPTER_START, part, 0});
  }
}

LONG CDVDNavigator::CurrentAudioLocked() const {
  // The user's choice wins over the disc's. Negative answers from libdvdnav are all reported as
  // -1, no stream.
  if (m_audioChoice >= 0) return m_audioChoice;
  const int8_t s = dn::dvdnav_get_active_audio_stream(m_dvd);
  return s < 0 ? -1 : s;
}

void CDVDNavigator::CurrentSubpictureLocked(LONG* stream, bool* on) const {
  // The answer is a signed byte: -1 means no stream, and a set high bit makes it negative too.
  // 0x82, for example, is read as stream 2, not shown.
  const int8_t s = dn::dvdnav_get_active_spu_stream(m_dvd);
  LONG disc = -1;
  bool discOn = false;
  if (s >= 0) {
    disc = s & 0x1F;
    discOn = true;
  } else if (s != -1) {
    // The high bit says the stream is chosen but not shown.
    disc = s & 0x1F;
  }
  *stream = m_subpictureChoice >= 0 ? m_subpictureChoice : disc;
  *on = m_subpictureOnChoice >= 0 ? m_subpictureOnChoice != 0 : discOn;
  // Menus show their buttons whatever the user chose, the one pressed too.
  if (m_domain != DVD_DOMAIN_Title) *on = *on || m_buttons > 0 || m_pressShown;
}

ULONGLONG CDVDNavigator::TitleTimeLocked() const {
  // The cell's start within the title plus what has played of the cell. With a start of 900000, a
  // first packet at 50000 and the current one at 140000, the result is 990000, or 11 seconds.
  // Until the cell's first packet is read, the start alone is the best answer.
  if (!m_cellFirstSeen || m_vobuPtm < m_cellFirstPtm) return m_cellStart;
  return m_cellStart + (m_vobuPtm - m_cellFirstPtm);
}

// Turns one libdvdnav event into state under m_nav. Events are only collected here, and the
// payloads wait in m_payloads, so that the worker can send both without the mutex.
void CDVDNavigator::OnNavEventLocked(int event, const BYTE* block, int length, Events& events) {
  switch (event) {
    case DVDNAV_BLOCK_OK:
      SplitPackLocked(block, length);
      break;
    case DVDNAV_CELL_CHANGE:
      UpdateLocationLocked(events);
      // Asked at the start of the cell and kept, because TitleTimeLocked adds the progress inside
      // the cell to it.
      m_cellStart = static_cast<ULONGLONG>(std::max<int64_t>(dn::dvdnav_get_current_time(m_dvd), 0));
      m_cellFirstSeen = false;
      m_newCell = true;
      break;
    case DVDNAV_NAV_PACKET: {
      dn::pci_t* pci = dn::dvdnav_get_current_nav_pci(m_dvd);
      if (!pci) break;
      const LONGLONG s = pci->pci_gi.vobu_s_ptm, e = pci->pci_gi.vobu_e_ptm;
      if (m_newCell) {
        // The disc's clock can start anew with a cell, so an offset joins the cells into one
        // stream time. With 180000 elapsed and a cell starting at 45000 the offset is 135000: its
        // first picture goes out at 180000, and an end at 90000 brings the elapsed time to 225000.
        m_ptsOffset = m_elapsed - s;
        m_newCell = false;
      }
      // The maximum keeps the stream time from going back when a packet ends earlier than one
      // before it.
      m_elapsed = std::max(m_elapsed, e + m_ptsOffset);
      if (!m_cellFirstSeen) {
        m_cellFirstSeen = true;
        m_cellFirstPtm = static_cast<ULONGLONG>(s);
      }
      m_vobuPtm = static_cast<ULONGLONG>(s);
      // The end of a period can lie inside a cell, so it is tested at each navigation packet;
      // chapters change with cells and are tested there.
      if (m_autoStop == AutoStop::Period && AutoStopsAtLocked(m_domain, m_title, m_chapter, TitleTimeLocked(), events))
        break;
      // A status of 0 means that the packet has no highlight, whatever its button count says.
      const ULONG buttons = pci->hli.hl_gi.hli_ss ? pci->hli.hl_gi.btn_ns : 0;
      if (buttons != m_buttons) {
        m_buttons = buttons;
        int32_t current = 0;
        dn::dvdnav_get_current_highlight(m_dvd, &current);
        // If libdvdnav names no current button when a menu appears, button 1 is taken, so m_button
        // is 0 only without buttons.
        m_button = buttons ? static_cast<ULONG>(std::max(current, 1)) : 0;
        events.push_back({EC_DVD_BUTTON_CHANGE, static_cast<LONG_PTR>(m_buttons), static_cast<LONG_PTR>(m_button)});
      }
      if (m_hmsfEvents && m_domain == DVD_DOMAIN_Title) {
        const ULONGLONG t = TitleTimeLocked();
        const int second = static_cast<int>(t / kTicks);
        // Packets come more often than once a second, so the event goes out only when the whole
        // second changes. A jump sets the last one to -1, which makes the first packet after it
        // report.
        if (second != m_lastSecondSent) {
          m_lastSecondSent = second;
          const ULONG flags = DvdTimeCodeFlags(m_dvd);
          DVD_HMSF_TIMECODE tc = DvdHmsf(t, flags);
          ULONG packed = 0;
          // The event carries the four bytes of the timecode as one number.
          std::memcpy(&packed, &tc, sizeof packed);
          events.push_back({EC_DVD_CURRENT_HMSF_TIME, static_cast<LONG_PTR>(packed), static_cast<LONG_PTR>(flags)});
        }
      }
      break;
    }
    case DVDNAV_HIGHLIGHT: {
      const auto* h = reinterpret_cast<const dn::dvdnav_highlight_event_t*>(block);
      // A button that is already current is not told again. The select commands set m_button
      // themselves, so the highlight event they cause adds no second event.
      if (h->display && h->buttonN > 0 && static_cast<ULONG>(h->buttonN) != m_button) {
        m_button = static_cast<ULONG>(h->buttonN);
        dn::pci_t* pci = dn::dvdnav_get_current_nav_pci(m_dvd);
        if (pci && pci->hli.hl_gi.btn_ns) m_buttons = pci->hli.hl_gi.btn_ns;
        events.push_back({EC_DVD_BUTTON_CHANGE, static_cast<LONG_PTR>(m_buttons), static_cast<LONG_PTR>(m_button)});
      }
      break;
    }
    case DVDNAV_AUDIO_STREAM_CHANGE:
      events.push_back({EC_DVD_AUDIO_STREAM_CHANGE, CurrentAudioLocked(), 0});
      break;
    case DVDNAV_SPU_STREAM_CHANGE: {
      LONG stream = -1;
      bool on = false;
      CurrentSubpictureLocked(&stream, &on);
      events.push_back({EC_DVD_SUBPICTURE_STREAM_CHANGE, stream, on ? TRUE : FALSE});
      break;
    }
    case DVDNAV_STILL_FRAME: {
      const auto* still = reinterpret_cast<const dn::dvdnav_still_event_t*>(block);
      // libdvdnav reports the same still again until it is skipped; only the first report is
      // passed on.
      if (!m_inStill) {
        m_inStill = true;
        // The worker compares this with m_commands to see whether a command came after the still
        // began.
        m_commandsAtStill = m_commands;
        m_stillSeconds = still->length;
        // A length of 0xFF has no end and is told as 0xFFFFFFFF; other lengths are in seconds.
        events.push_back({EC_DVD_STILL_ON, m_buttons > 0 ? TRUE : FALSE,
                          static_cast<LONG_PTR>(still->length >= 0xFF ? 0xFFFFFFFF : still->length)});
      }
      break;
    }
    case DVDNAV_SPU_CLUT_CHANGE: {
      // Sixteen entries 0x00YYCrCb.
      if (length < 64) break;
      for (int i = 0; i < 16; ++i) {
        uint32_t entry = 0;
        std::memcpy(&entry, block + 4 * i, sizeof entry);
        // The palette wants brightness, Cb, Cr, while the entry holds Cr above Cb. So 0x00108040
        // becomes 0, 0x10, 0x40, 0x80.
        m_palette.sppal[i] = {0, static_cast<BYTE>(entry >> 16), static_cast<BYTE>(entry),
                              static_cast<BYTE>(entry >> 8)};
      }
      m_paletteDirty = true;
      break;
    }
    case DVDNAV_WAIT:
      // libdvdnav repeats the wait until it is skipped, so playing could not go on without this.
      dn::dvdnav_wait_skip(m_dvd);
      break;
    case DVDNAV_STOP:
      // The worker sleeps from its next round until a command clears this. The events go out only
      // if the stop domain was not already told.
      m_discStopped = true;
      if (m_domain != DVD_DOMAIN_Stop) {
        m_domain = DVD_DOMAIN_Stop;
        events.push_back({EC_DVD_DOMAIN_CHANGE, DVD_DOMAIN_Stop, 0});
        events.push_back({EC_DVD_PLAYBACK_STOPPED, 0, 0});
      }
      break;
    default:
      break;
  }
}

void CDVDNavigator::WorkerLoop() {
  // A DVD sector, the unit in which libdvdnav hands out blocks, has 2048 bytes.
  std::vector<BYTE> block(2048);
  for (;;) {
    Events events;
    std::vector<Payload> payloads;
    bool flush = false, discontinuity = false, endOfStream = false;
    unsigned jumps = 0;
    {
      // The mutex covers the waiting and the reading but not the sending below. A send can block
      // downstream until a flush, and the command that flushes needs this mutex.
      std::unique_lock<std::mutex> nav(m_nav);
      if (m_quit) return;
      if (m_navPaused) {
        m_wake.wait(nav, [&] { return m_quit || !m_navPaused; });
        if (m_quit) return;
      }
      if (m_inStill) {
        // A still waits for a command (a button, a jump) or for its time.
        auto ready = [&] { return m_quit || m_commands != m_commandsAtStill; };
        bool timedOut = false;
        // Lengths from 1 to 254 end by themselves; 0 and 0xFF wait for a command however long it
        // takes.
        if (m_stillSeconds > 0 && m_stillSeconds < 0xFF)
          timedOut = !m_wake.wait_for(nav, std::chrono::seconds(m_stillSeconds), ready);
        else
          m_wake.wait(nav, ready);
        if (m_quit) return;
        // Only a still whose time ran out is skipped here; LeaveStillLocked and StillOff skip it
        // in their own calls.
        if (timedOut) dn::dvdnav_still_skip(m_dvd);
        m_inStill = false;
        events.push_back({EC_DVD_STILL_OFF, 0, 0});
      } else if (m_discStopped) {
        // The disc played to its end: nothing more until a command.
        m_wake.wait(nav, [&] { return m_quit || !m_discStopped; });
        if (m_quit) return;
      }
      if (m_pressShown) {
        EndPressLocked(nav);
        if (m_quit) return;
      }
      if (m_atDiscStart) {
        // A disc played from its start is in its first play before any
        // cell: that program chain only decides where the disc goes.
        m_atDiscStart = false;
        if (m_domain != DVD_DOMAIN_FirstPlay) {
          m_domain = DVD_DOMAIN_FirstPlay;
          events.push_back({EC_DVD_DOMAIN_CHANGE, DVD_DOMAIN_FirstPlay, 0});
        }
      }
      int event = 0, length = 0;
      if (dn::dvdnav_get_next_block(m_dvd, block.data(), &event, &length) != DVDNAV_STATUS_OK) {
        events.push_back({EC_DVD_ERROR, DVD_ERROR_Unexpected, 0});
        m_domain = DVD_DOMAIN_Stop;
        m_discStopped = true;
        endOfStream = true;
        // Nothing more will be read, so a command waiting for its place is released now and not by
        // its timeout.
        PlacedLocked();
      } else {
        m_payloads.clear();
        OnNavEventLocked(event, block.data(), length, events);
        // Taking the payloads out lets them be sent after the mutex is released.
        payloads.swap(m_payloads);
        if (event == DVDNAV_STOP || m_streamsEnd) endOfStream = true;
        if (m_streamsEnd) {
          m_streamsEnd = false;
          PlacedLocked();
        }
        // These three events show that the jump has arrived: playing, standing still or ended.
        if (event == DVDNAV_NAV_PACKET || event == DVDNAV_STILL_FRAME || event == DVDNAV_STOP) PlacedLocked();
        if (event == DVDNAV_NAV_PACKET || event == DVDNAV_STILL_FRAME || event == DVDNAV_STOP)
          m_pressAwaitsPlace = false;
        if (event == DVDNAV_NAV_PACKET || event == DVDNAV_HIGHLIGHT || event == DVDNAV_SPU_STREAM_CHANGE ||
            event == DVDNAV_CELL_CHANGE || event == DVDNAV_STILL_FRAME)
          UpdateSubpicturePropsLocked();
      }
      flush = m_flushPending;
      m_flushPending = false;
      discontinuity = m_discontinuity;
      // The mark stays until a round really has payloads; otherwise a block without any, such as a
      // cell change, would use it up.
      if (!payloads.empty()) m_discontinuity = false;
      // The jump count that these payloads belong to, compared again before each one is sent.
      jumps = m_jumps;
    }
    if (flush) {
      for (CDvdOutputPin* pin : {m_video.get(), m_audio.get(), m_subpicture.get()})
        if (pin->IsConnected()) {
          // Closes the flush that JumpedLocked or EndPressLocked began; the receivers refuse data
          // until then. The new segment starts at 0 because the jump has set the stream time back
          // to 0.
          pin->DeliverEndFlush();
          pin->DeliverNewSegment(0, MAX_TIME, 1.0);
        }
    }
    // The decoder knows the colours and the highlight before the pictures
    // that use them.
    SendSubpictureProps();
    SendEvents(events);
    for (const auto& p : payloads) {
      {
        // Taken for the comparison alone and released before the delivery, which may wait for a
        // buffer.
        std::lock_guard<std::mutex> nav(m_nav);
        if (jumps != m_jumps) break;  // a jump came meanwhile: these are stale
      }
      p.pin->DeliverPayload(p.bytes.data(), p.bytes.size(), p.start, discontinuity);
    }
    // Comes after the payloads, so that the last ones read are not cut off.
    if (endOfStream)
      for (CDvdOutputPin* pin : {m_video.get(), m_audio.get(), m_subpicture.get()})
        if (pin->IsConnected()) pin->DeliverEndOfStream();
  }
}

void CDVDNavigator::PlacedLocked() {
  // Records the latest jump as arrived, which is the number WaitIfBlockedLocked looks for.
  m_placedJumps = m_jumps;
  m_placed.notify_all();
}

void CDVDNavigator::JumpedLocked(bool pressed) {
  // Called after libdvdnav has been moved, still under m_nav. The command count ends a still's
  // wait, while the jump count further down makes payloads already read stale; StillOff raises
  // just the first, because playing then goes on without a break.
  ++m_commands;
  // A command of its own ends a play that would stop by itself.
  m_autoStop = AutoStop::None;
  m_discStopped = false;
  ++m_jumps;
  m_flushPending = true;
  m_discontinuity = true;
  // Stream time begins again at 0, and the next navigation packet sets a new offset for it.
  m_elapsed = 0;
  m_newCell = true;
  m_lastSecondSent = -1;
  m_soundSent = -1;
  m_wake.notify_all();
  if (pressed) {
    // The menu stays as it is, its button in the pressed colours, for the
    // moment of the press; the worker flushes when that is over.
    m_pressShown = true;
    // The flush is put off until this moment: EndPressLocked begins it in the worker, which sends
    // nothing in the meantime.
    m_pressEnd = NavigatorNow() + kPressShown;
    return;
  }
  // A command during a press cuts it short.
  m_pressShown = false;
  // The pins' receivers drop what they hold; the worker ends the flush
  // before it sends again.
  for (CDvdOutputPin* pin : {m_video.get(), m_audio.get(), m_subpicture.get()})
    if (pin->IsConnected()) pin->DeliverBeginFlush();
}

void CDVDNavigator::EndPressLocked(std::unique_lock<std::mutex>& nav) {
  // The clock may be a test's, which moves without telling: looked at often.
  while (!m_quit && m_pressShown && NavigatorNow() < m_pressEnd) m_wake.wait_for(nav, std::chrono::milliseconds(5));
  if (m_quit || !m_pressShown) return;
  m_pressShown = false;
  for (CDvdOutputPin* pin : {m_video.get(), m_audio.get(), m_subpicture.get()})
    if (pin->IsConnected()) pin->DeliverBeginFlush();
  // With the press over, the decoder's highlight has to be worked out again without the pressed
  // colours.
  UpdateSubpicturePropsLocked();
}

// DVD_CMD_FLAG_Block: the call returns once the worker has read the place
// the jump leads to (its first navigation packet, a still or the disc's
// end), so that the location asked for next is the new one. A navigator
// held by Pause(TRUE) reads nothing: it is not waited for; nor, to keep a
// caller from hanging on a disc that gives nothing, past a few seconds.
void CDVDNavigator::WaitIfBlockedLocked(std::unique_lock<std::mutex>& nav, DWORD flags) {
  if (!(flags & DVD_CMD_FLAG_Block)) return;
  // The number of the caller's own jump, so this must follow JumpedLocked. A later jump that
  // arrives satisfies it too.
  const unsigned jumps = m_jumps;
  // The wait releases m_nav, without which the worker could not read the place. The difference is
  // taken as signed so that it still works when the counter wraps: placed 0 minus jump 0xFFFFFFFF
  // is 1, which counts as arrived.
  m_placed.wait_for(nav, std::chrono::seconds(5),
                    [&] { return m_quit || m_navPaused || static_cast<int>(m_placedJumps - jumps) >= 0; });
}

// libdvdnav keeps a still it reported until it is skipped, even across a
// jump: the new place would show the still instead of playing.
void CDVDNavigator::LeaveStillLocked() {
  // m_inStill stays set: the worker clears it when it wakes and reports the end of the still.
  if (m_inStill) dn::dvdnav_still_skip(m_dvd);
}

HRESULT CDVDNavigator::CheckPlayingLocked() const {
  // A joinable worker means that the filter is paused or running; StopWorker joins it, and
  // commands are refused again.
  if (!m_dvd || !m_worker.joinable()) return VFW_E_DVD_GRAPHNOTREADY;
  return S_OK;
}

HRESULT CDVDNavigator::TitleDomainOnlyLocked() const {
  HRESULT hr = CheckPlayingLocked();
  if (FAILED(hr)) return hr;
  // m_domain is what the worker last read, so just after an unblocked jump this still answers for
  // the old place.
  return m_domain == DVD_DOMAIN_Title ? S_OK : VFW_E_DVD_INVALIDDOMAIN;
}

STDMETHODIMP CDVDNavigator::PlayTitle(ULONG ulTitle, DWORD dwFlags, IDvdCmd** ppCmd) {
  return PlayChapterInTitle(ulTitle, 1, dwFlags, ppCmd);
}

STDMETHODIMP CDVDNavigator::PlayChapterInTitle(ULONG ulTitle, ULONG ulChapter, DWORD dwFlags, IDvdCmd** ppCmd) {
  // A unique_lock is used because WaitIfBlockedLocked has to release the mutex while it waits.
  std::unique_lock<std::mutex> nav(m_nav);
  HRESULT hr = CheckPlayingLocked();
  if (FAILED(hr)) return Done(hr, ppCmd);
  int32_t titles = 0, parts = 0;
  // If the count cannot be had it stays 0, and each title number is refused.
  dn::dvdnav_get_number_of_titles(m_dvd, &titles);
  if (ulTitle < 1 || ulTitle > static_cast<ULONG>(titles)) return Done(E_INVALIDARG, ppCmd);
  if (dn::dvdnav_get_number_of_parts(m_dvd, static_cast<int32_t>(ulTitle), &parts) != DVDNAV_STATUS_OK ||
      ulChapter < 1 || ulChapter > static_cast<ULONG>(parts))
    return Done(E_INVALIDARG, ppCmd);
  // The checks come before the still is left and the disc moved, so a refused command does not
  // disturb what plays.
  if (!TitleAllowedLocked(ulTitle)) return Done(VFW_E_DVD_LOW_PARENTAL_LEVEL, ppCmd);
  LeaveStillLocked();
  if (dn::dvdnav_part_play(m_dvd, static_cast<int32_t>(ulTitle), static_cast<int32_t>(ulChapter)) != DVDNAV_STATUS_OK)
    return Done(VFW_E_DVD_OPERATION_INHIBITED, ppCmd);
  JumpedLocked();
  WaitIfBlockedLocked(nav, dwFlags);
  return Done(S_OK, ppCmd);
}

STDMETHODIMP CDVDNavigator::PlayAtTimeInTitle(ULONG ulTitle, DVD_HMSF_TIMECODE* pStartTime, DWORD dwFlags,
                                              IDvdCmd** ppCmd) {
  if (!pStartTime) return Done(E_POINTER, ppCmd);
  // The title and the time in one step: from a menu the disc is not in the
  // title until the worker reads its first cell, so the time cannot wait
  // for the title domain.
  std::unique_lock<std::mutex> nav(m_nav);
  HRESULT hr = CheckPlayingLocked();
  if (FAILED(hr)) return Done(hr, ppCmd);
  int32_t titles = 0;
  dn::dvdnav_get_number_of_titles(m_dvd, &titles);
  if (ulTitle < 1 || ulTitle > static_cast<ULONG>(titles)) return Done(E_INVALIDARG, ppCmd);
  if (!TitleAllowedLocked(ulTitle)) return Done(VFW_E_DVD_LOW_PARENTAL_LEVEL, ppCmd);
  const ULONGLONG t = FromHmsf(*pStartTime, DvdTimeCodeFlags(m_dvd));
  uint64_t* times = nullptr;
  uint64_t duration = 0;
  // Only the duration is wanted. libdvdnav allocates the list of chapter times for the caller, who
  // must free it; freeing a null list does no harm.
  dn::dvdnav_describe_title_chapters(m_dvd, static_cast<int32_t>(ulTitle), &times, &duration);
  free(times);
  // A duration of 0 means it is not known, and the time is then left for libdvdnav to judge.
  if (duration && t >= duration) return Done(E_INVALIDARG, ppCmd);
  LeaveStillLocked();
  // The search works inside the current title, so the title is entered first. Time 0 is where
  // chapter 1 starts and needs no search.
  if (dn::dvdnav_part_play(m_dvd, static_cast<int32_t>(ulTitle), 1) != DVDNAV_STATUS_OK ||
      (t > 0 && dn::dvdnav_time_search(m_dvd, t) != DVDNAV_STATUS_OK))
    return Done(VFW_E_DVD_OPERATION_INHIBITED, ppCmd);
  JumpedLocked();
  WaitIfBlockedLocked(nav, dwFlags);
  return Done(S_OK, ppCmd);
}

// The stop shows up as the next block, from which the worker sends the events and the end of the
// streams. JumpedLocked flushes what is queued and wakes the worker to read that block.
HRESULT CDVDNavigator::StopPlayback() {
  std::lock_guard<std::mutex> nav(m_nav);
  HRESULT hr = CheckPlayingLocked();
  if (FAILED(hr)) return hr;
  LeaveStillLocked();
  if (dn::dvdnav_stop(m_dvd) != DVDNAV_STATUS_OK) return E_FAIL;
  JumpedLocked();
  return S_OK;
}

STDMETHODIMP CDVDNavigator::ReturnFromSubmenu(DWORD dwFlags, IDvdCmd** ppCmd) {
  std::unique_lock<std::mutex> nav(m_nav);
  HRESULT hr = CheckPlayingLocked();
  if (FAILED(hr)) return Done(hr, ppCmd);
  // Going up leads from a menu to the one above it, so other domains are refused before libdvdnav
  // is asked.
  if (m_domain != DVD_DOMAIN_VideoManagerMenu && m_domain != DVD_DOMAIN_VideoTitleSetMenu)
    return Done(VFW_E_DVD_INVALIDDOMAIN, ppCmd);
  LeaveStillLocked();
  if (dn::dvdnav_go_up(m_dvd) != DVDNAV_STATUS_OK) return Done(VFW_E_DVD_NO_GOUP_PGC, ppCmd);
  JumpedLocked();
  WaitIfBlockedLocked(nav, dwFlags);
  return Done(S_OK, ppCmd);
}

STDMETHODIMP CDVDNavigator::PlayAtTime(DVD_HMSF_TIMECODE* pTime, DWORD dwFlags, IDvdCmd** ppCmd) {
  if (!pTime) return Done(E_POINTER, ppCmd);
  std::unique_lock<std::mutex> nav(m_nav);
  HRESULT hr = TitleDomainOnlyLocked();
  if (FAILED(hr)) return Done(hr, ppCmd);
  // Counts in the title that m_title names, at the frame rate of the picture now playing.
  const ULONGLONG t = FromHmsf(*pTime, DvdTimeCodeFlags(m_dvd));
  uint64_t* times = nullptr;
  uint64_t duration = 0;
  dn::dvdnav_describe_title_chapters(m_dvd, static_cast<int32_t>(m_title), &times, &duration);
  free(times);
  if (duration && t >= duration) return Done(E_INVALIDARG, ppCmd);
  if (dn::dvdnav_time_search(m_dvd, t) != DVDNAV_STATUS_OK) return Done(VFW_E_DVD_OPERATION_INHIBITED, ppCmd);
  JumpedLocked();
  WaitIfBlockedLocked(nav, dwFlags);
  return Done(S_OK, ppCmd);
}

STDMETHODIMP CDVDNavigator::PlayChapter(ULONG ulChapter, DWORD dwFlags, IDvdCmd** ppCmd) {
  std::unique_lock<std::mutex> nav(m_nav);
  HRESULT hr = TitleDomainOnlyLocked();
  if (FAILED(hr)) return Done(hr, ppCmd);
  int32_t parts = 0;
  dn::dvdnav_get_number_of_parts(m_dvd, static_cast<int32_t>(m_title), &parts);
  // A failed query leaves parts at 0, and each chapter is then refused.
  if (ulChapter < 1 || ulChapter > static_cast<ULONG>(parts)) return Done(E_INVALIDARG, ppCmd);
  if (dn::dvdnav_part_search(m_dvd, static_cast<int32_t>(ulChapter)) != DVDNAV_STATUS_OK)
    return Done(VFW_E_DVD_OPERATION_INHIBITED, ppCmd);
  JumpedLocked();
  WaitIfBlockedLocked(nav, dwFlags);
  return Done(S_OK, ppCmd);
}

STDMETHODIMP CDVDNavigator::PlayPrevChapter(DWORD dwFlags, IDvdCmd** ppCmd) {
  ULONG chapter = 0;
  {
    // Held just while the place is read: PlayChapter takes the mutex again, and it is not
    // recursive. PlayChapter repeats the checks, so a change in between is caught there.
    std::lock_guard<std::mutex> nav(m_nav);
    HRESULT hr = TitleDomainOnlyLocked();
    if (FAILED(hr)) return Done(hr, ppCmd);
    chapter = m_chapter;
  }
  // Refuses chapter 1, and also 0, which means that no chapter has been read yet.
  if (chapter <= 1) return Done(VFW_E_DVD_OPERATION_INHIBITED, ppCmd);
  return PlayChapter(chapter - 1, dwFlags, ppCmd);
}

STDMETHODIMP CDVDNavigator::ReplayChapter(DWORD dwFlags, IDvdCmd** ppCmd) {
  ULONG chapter = 0;
  {
    std::lock_guard<std::mutex> nav(m_nav);
    HRESULT hr = TitleDomainOnlyLocked();
    if (FAILED(hr)) return Done(hr, ppCmd);
    chapter = m_chapter;
  }
  // A chapter of 0, not yet known, fails the range test in PlayChapter.
  return PlayChapter(chapter, dwFlags, ppCmd);
}

STDMETHODIMP CDVDNavigator::PlayNextChapter(DWORD dwFlags, IDvdCmd** ppCmd) {
  ULONG chapter = 0, parts = 0;
  {
    std::lock_guard<std::mutex> nav(m_nav);
    HRESULT hr = TitleDomainOnlyLocked();
    if (FAILED(hr)) return Done(hr, ppCmd);
    chapter = m_chapter;
    int32_t n = 0;
    dn::dvdnav_get_number_of_parts(m_dvd, static_cast<int32_t>(m_title), &n);
    parts = static_cast<ULONG>(std::max(n, 0));
  }
  // The last chapter has none after it: chapter 5 of 5 is refused, as is anything when the count
  // is not known.
  if (chapter >= parts) return Done(VFW_E_DVD_OPERATION_INHIBITED, ppCmd);
  return PlayChapter(chapter + 1, dwFlags, ppCmd);
}

STDMETHODIMP CDVDNavigator::PlayForwards(double dSpeed, DWORD /*dwFlags*/, IDvdCmd** ppCmd) {
  // Pictures go out at the disc's pace; only normal speed is offered.
  if (dSpeed <= 0) return Done(E_INVALIDARG, ppCmd);
  // Normal speed succeeds without changing anything, as it is already the speed in use.
  return Done(dSpeed == 1.0 ? S_OK : VFW_E_DVD_WRONG_SPEED, ppCmd);
}

STDMETHODIMP CDVDNavigator::PlayBackwards(double dSpeed, DWORD /*dwFlags*/, IDvdCmd** ppCmd) {
  if (dSpeed <= 0) return Done(E_INVALIDARG, ppCmd);
  // Valid speeds are refused too, since nothing here reads the disc backwards.
  return Done(VFW_E_DVD_WRONG_SPEED, ppCmd);
}

STDMETHODIMP CDVDNavigator::ShowMenu(DVD_MENU_ID MenuID, DWORD dwFlags, IDvdCmd** ppCmd) {
  // libdvdnav's menu ids are given as numbers, 2 for the title menu up to 7 for chapters, because
  // their names clash with the DirectShow ones used in the cases.
  dn::DVDMenuID_t menu;
  switch (MenuID) {
    case DVD_MENU_Title:
      menu = static_cast<dn::DVDMenuID_t>(2);
      break;
    case DVD_MENU_Root:
      menu = static_cast<dn::DVDMenuID_t>(3);
      break;
    case DVD_MENU_Subpicture:
      menu = static_cast<dn::DVDMenuID_t>(4);
      break;
    case DVD_MENU_Audio:
      menu = static_cast<dn::DVDMenuID_t>(5);
      break;
    case DVD_MENU_Angle:
      menu = static_cast<dn::DVDMenuID_t>(6);
      break;
    case DVD_MENU_Chapter:
      menu = static_cast<dn::DVDMenuID_t>(7);
      break;
    default:
      return Done(E_INVALIDARG, ppCmd);
  }
  std::unique_lock<std::mutex> nav(m_nav);
  HRESULT hr = CheckPlayingLocked();
  if (FAILED(hr)) return Done(hr, ppCmd);
  // The place is noted before the call, which moves the disc away from it, and stored only if the
  // call succeeds. A menu opened from another menu keeps the place of the title left earlier.
  DvdPlace here;
  const bool fromTitle = m_domain == DVD_DOMAIN_Title;
  if (fromTitle) {
    here.domain = DVD_DOMAIN_Title;
    here.title = m_title;
    here.chapter = m_chapter;
    here.time90k = TitleTimeLocked();
    here.audio = m_audioChoice;
    here.subpicture = m_subpictureChoice;
    here.subpictureOn = m_subpictureOnChoice;
  }
  LeaveStillLocked();
  if (dn::dvdnav_menu_call(m_dvd, menu) != DVDNAV_STATUS_OK) return Done(VFW_E_DVD_MENU_DOES_NOT_EXIST, ppCmd);
  if (fromTitle) {
    m_resumePlace = here;
    m_resumable = true;
  }
  JumpedLocked();
  WaitIfBlockedLocked(nav, dwFlags);
  return Done(S_OK, ppCmd);
}

// Goes to a saved place, for Resume and SetState. The chapter is played first to enter the title,
// then the time is searched within it, so the time decides where both are given.
HRESULT CDVDNavigator::PlayPlaceLocked(const DvdPlace& place) {
  if (!TitleAllowedLocked(place.title)) return VFW_E_DVD_LOW_PARENTAL_LEVEL;
  LeaveStillLocked();
  if (dn::dvdnav_part_play(m_dvd, static_cast<int32_t>(place.title), static_cast<int32_t>(std::max<ULONG>(place.chapter, 1))) !=
      DVDNAV_STATUS_OK)
    return VFW_E_DVD_OPERATION_INHIBITED;
  if (place.time90k > 0 && dn::dvdnav_time_search(m_dvd, place.time90k) != DVDNAV_STATUS_OK)
    return VFW_E_DVD_OPERATION_INHIBITED;
  JumpedLocked();
  // The saved stream choices hold in the title the jump leads to.
  m_audioChoice = place.audio;
  m_subpictureChoice = place.subpicture;
  m_subpictureOnChoice = place.subpicture >= 0 ? (place.subpictureOn ? 1 : 0) : -1;
  m_choicesPending = true;
  if (place.angle > 1) dn::dvdnav_angle_change(m_dvd, static_cast<int32_t>(place.angle));
  return S_OK;
}

STDMETHODIMP CDVDNavigator::Resume(DWORD dwFlags, IDvdCmd** ppCmd) {
  std::unique_lock<std::mutex> nav(m_nav);
  HRESULT hr = CheckPlayingLocked();
  if (FAILED(hr)) return Done(hr, ppCmd);
  // Resuming leads from a menu back to the title, so it makes no sense inside one.
  if (m_domain == DVD_DOMAIN_Title) return Done(VFW_E_DVD_INVALIDDOMAIN, ppCmd);
  if (!m_resumable) return Done(VFW_E_DVD_NO_RESUME_INFORMATION, ppCmd);
  hr = PlayPlaceLocked(m_resumePlace);
  if (SUCCEEDED(hr)) {
    // A place is used once; the next menu opened from a title stores a new one. A failed attempt
    // keeps it for another try.
    m_resumable = false;
    WaitIfBlockedLocked(nav, dwFlags);
  }
  return Done(hr, ppCmd);
}

// A command on the menu's buttons, run under the navigation lock; after it
// the decoder learns the new highlight and, for a selection, the graph
// hears of the button.
HRESULT CDVDNavigator::ButtonCommand(bool notify, const std::function<HRESULT()>& command) {
  HRESULT hr;
  ULONG buttons = 0, button = 0;
  bool pressing = false;
  {
    std::lock_guard<std::mutex> nav(m_nav);
    // An activation sets m_buttons to 0, so the count is kept for the event that reports the
    // press.
    const ULONG buttonsBefore = m_buttons;
    hr = command();
    // A failed command leaves early: the decoder and the graph hear nothing of it.
    if (FAILED(hr)) return hr;
    UpdateSubpicturePropsLocked();
    buttons = m_buttons;
    button = m_button;
    pressing = m_pressShown;
    // The press is drawn on the menu it was made on.
    if (pressing) {
      buttons = buttonsBefore;
      button = m_pressedButton;
    }
  }
  // Sent after m_nav is released, like the event below. Activations pass notify as false and
  // report the button only when its press is shown.
  SendSubpictureProps();
  if (notify || pressing)
    NotifyEvent(EC_DVD_BUTTON_CHANGE, static_cast<LONG_PTR>(buttons), static_cast<LONG_PTR>(button));
  return hr;
}

STDMETHODIMP CDVDNavigator::SelectRelativeButton(DVD_RELATIVE_BUTTON buttonDir) {
  return ButtonCommand(true, [&]() -> HRESULT {
    HRESULT hr = CheckPlayingLocked();
    if (FAILED(hr)) return hr;
    dn::pci_t* pci = dn::dvdnav_get_current_nav_pci(m_dvd);
    // Without buttons there is nothing to move between, whatever packet libdvdnav still holds.
    if (!pci || m_buttons == 0) return VFW_E_DVD_NO_BUTTON;
    dn::dvdnav_status_t st;
    switch (buttonDir) {
      case DVD_Relative_Upper:
        st = dn::dvdnav_upper_button_select(m_dvd, pci);
        break;
      case DVD_Relative_Lower:
        st = dn::dvdnav_lower_button_select(m_dvd, pci);
        break;
      case DVD_Relative_Left:
        st = dn::dvdnav_left_button_select(m_dvd, pci);
        break;
      case DVD_Relative_Right:
        st = dn::dvdnav_right_button_select(m_dvd, pci);
        break;
      default:
        return E_INVALIDARG;
    }
    if (st != DVDNAV_STATUS_OK) return VFW_E_DVD_NO_BUTTON;
    int32_t current = 0;
    // Which button lies in a direction is written in the disc's packet, so the result is read back
    // from libdvdnav. If it names none, the old number stays.
    dn::dvdnav_get_current_highlight(m_dvd, &current);
    if (current > 0) m_button = static_cast<ULONG>(current);
    return S_OK;
  });
}

STDMETHODIMP CDVDNavigator::ActivateButton() {
  return ButtonCommand(false, [&]() -> HRESULT {
    HRESULT hr = CheckPlayingLocked();
    if (FAILED(hr)) return hr;
    dn::pci_t* pci = dn::dvdnav_get_current_nav_pci(m_dvd);
    if (!pci || m_buttons == 0) return VFW_E_DVD_NO_BUTTON;
    // The press is recorded before the activation, because that can take the disc away from the
    // menu the button is on.
    PressButtonLocked(m_button);
    if (dn::dvdnav_button_activate(m_dvd, pci) != DVDNAV_STATUS_OK) return VFW_E_DVD_NO_BUTTON;
    // The old menu's buttons no longer count, and further button commands are refused until a
    // packet brings new ones.
    m_buttons = m_button = 0;
    m_pressAwaitsPlace = true;
    // A status other than 0 keeps the menu up for the time of the press; with 0 the pins are
    // flushed at once.
    JumpedLocked(m_pressed.HLISS != 0);
    return S_OK;
  });
}

STDMETHODIMP CDVDNavigator::SelectButton(ULONG ulButton) {
  return ButtonCommand(true, [&]() -> HRESULT {
    HRESULT hr = CheckPlayingLocked();
    if (FAILED(hr)) return hr;
    dn::pci_t* pci = dn::dvdnav_get_current_nav_pci(m_dvd);
    if (!pci || m_buttons == 0) return VFW_E_DVD_NO_BUTTON;
    // Buttons count from 1 to m_buttons; checking here tells a wrong number apart from a menu
    // without buttons.
    if (ulButton < 1 || ulButton > m_buttons) return E_INVALIDARG;
    if (dn::dvdnav_button_select(m_dvd, pci, static_cast<int32_t>(ulButton)) != DVDNAV_STATUS_OK)
      return VFW_E_DVD_NO_BUTTON;
    m_button = ulButton;
    return S_OK;
  });
}

STDMETHODIMP CDVDNavigator::SelectAndActivateButton(ULONG ulButton) {
  return ButtonCommand(false, [&]() -> HRESULT {
    HRESULT hr = CheckPlayingLocked();
    if (FAILED(hr)) return hr;
    dn::pci_t* pci = dn::dvdnav_get_current_nav_pci(m_dvd);
    if (!pci || m_buttons == 0) return VFW_E_DVD_NO_BUTTON;
    if (ulButton < 1 || ulButton > m_buttons) return E_INVALIDARG;
    // Follows the same order as ActivateButton, with the given button in place of the current one:
    // record the press, activate, clear the buttons, then jump.
    PressButtonLocked(ulButton);
    if (dn::dvdnav_button_select_and_activate(m_dvd, pci, static_cast<int32_t>(ulButton)) != DVDNAV_STATUS_OK)
      return VFW_E_DVD_NO_BUTTON;
    m_buttons = m_button = 0;
    m_pressAwaitsPlace = true;
    JumpedLocked(m_pressed.HLISS != 0);
    return S_OK;
  });
}

STDMETHODIMP CDVDNavigator::StillOff() {
  std::lock_guard<std::mutex> nav(m_nav);
  HRESULT hr = CheckPlayingLocked();
  if (FAILED(hr)) return hr;
  // A still with buttons waits for one of them.
  if (!m_inStill || m_buttons > 0) return VFW_E_DVD_OPERATION_INHIBITED;
  dn::dvdnav_still_skip(m_dvd);
  // Raises the command count alone, which wakes the worker from the still without making payloads
  // stale or flushing the pins.
  ++m_commands;
  m_wake.notify_all();
  return S_OK;
}

// Holds the navigation where it is (the pins send nothing more) until
// called again with FALSE.
STDMETHODIMP CDVDNavigator::Pause(BOOL bState) {
  std::lock_guard<std::mutex> nav(m_nav);
  HRESULT hr = CheckPlayingLocked();
  if (FAILED(hr)) return hr;
  m_navPaused = bState != FALSE;
  m_wake.notify_all();
  // A command blocked until its place is read would wait in vain on a held navigator, so it is
  // woken to see the new state.
  m_placed.notify_all();
  return S_OK;
}

STDMETHODIMP CDVDNavigator::SelectAudioStream(ULONG ulAudio, DWORD /*dwFlags*/, IDvdCmd** ppCmd) {
  Events events;
  {
    std::lock_guard<std::mutex> nav(m_nav);
    HRESULT hr = TitleDomainOnlyLocked();
    if (FAILED(hr)) return Done(hr, ppCmd);
    // Stream numbers run from 0 to 7, and a negative answer means that the disc has no such stream
    // here.
    if (ulAudio > 7 || dn::dvdnav_get_audio_logical_stream(m_dvd, static_cast<uint8_t>(ulAudio)) < 0)
      return Done(E_INVALIDARG, ppCmd);
    // libdvdnav is not told, so it sends no event for this and the method makes its own. The
    // choice holds until UpdateLocationLocked resets it at a title change.
    m_audioChoice = static_cast<LONG>(ulAudio);
    events.push_back({EC_DVD_AUDIO_STREAM_CHANGE, m_audioChoice, 0});
  }
  SendEvents(events);
  return Done(S_OK, ppCmd);
}

STDMETHODIMP CDVDNavigator::SelectSubpictureStream(ULONG ulSubPicture, DWORD /*dwFlags*/, IDvdCmd** ppCmd) {
  Events events;
  {
    std::lock_guard<std::mutex> nav(m_nav);
    HRESULT hr = TitleDomainOnlyLocked();
    if (FAILED(hr)) return Done(hr, ppCmd);
    // Subpicture streams run from 0 to 31, more than audio has, and a missing one is refused in
    // the same way.
    if (ulSubPicture > 31 || dn::dvdnav_get_spu_logical_stream(m_dvd, static_cast<uint8_t>(ulSubPicture)) < 0)
      return Done(E_INVALIDARG, ppCmd);
    m_subpictureChoice = static_cast<LONG>(ulSubPicture);
    LONG stream = -1;
    bool on = false;
    // Asked again so that the event tells whether the stream is shown, which depends on the user's
    // on or off choice and the disc.
    CurrentSubpictureLocked(&stream, &on);
    events.push_back({EC_DVD_SUBPICTURE_STREAM_CHANGE, stream, on ? TRUE : FALSE});
  }
  SendEvents(events);
  return Done(S_OK, ppCmd);
}

STDMETHODIMP CDVDNavigator::SetSubpictureState(BOOL bState, DWORD /*dwFlags*/, IDvdCmd** ppCmd) {
  Events events;
  {
    std::lock_guard<std::mutex> nav(m_nav);
    HRESULT hr = TitleDomainOnlyLocked();
    if (FAILED(hr)) return Done(hr, ppCmd);
    // Changes only whether subpictures show; the chosen stream stays, and the event repeats it
    // with the new state.
    m_subpictureOnChoice = bState ? 1 : 0;
    LONG stream = -1;
    bool on = false;
    CurrentSubpictureLocked(&stream, &on);
    events.push_back({EC_DVD_SUBPICTURE_STREAM_CHANGE, stream, on ? TRUE : FALSE});
  }
  SendEvents(events);
  return Done(S_OK, ppCmd);
}

STDMETHODIMP CDVDNavigator::SelectAngle(ULONG ulAngle, DWORD /*dwFlags*/, IDvdCmd** ppCmd) {
  Events events;
  {
    std::lock_guard<std::mutex> nav(m_nav);
    HRESULT hr = TitleDomainOnlyLocked();
    if (FAILED(hr)) return Done(hr, ppCmd);
    int32_t current = 0, count = 0;
    if (dn::dvdnav_get_angle_info(m_dvd, &current, &count) != DVDNAV_STATUS_OK) return Done(E_FAIL, ppCmd);
    // Angles count from 1. A failed change sends no event, so listeners keep the right number.
    if (ulAngle < 1 || ulAngle > static_cast<ULONG>(count)) return Done(E_INVALIDARG, ppCmd);
    if (dn::dvdnav_angle_change(m_dvd, static_cast<int32_t>(ulAngle)) != DVDNAV_STATUS_OK)
      return Done(VFW_E_DVD_OPERATION_INHIBITED, ppCmd);
    events.push_back({EC_DVD_ANGLE_CHANGE, count, static_cast<LONG_PTR>(ulAngle)});
  }
  SendEvents(events);
  return Done(S_OK, ppCmd);
}

STDMETHODIMP CDVDNavigator::SelectParentalLevel(ULONG ulParentalLevel) {
  // The level must be 1 to 8, or 0xFFFFFFFF for no limit; TitleAllowedLocked shifts by it and
  // relies on that range.
  if (ulParentalLevel != 0xFFFFFFFF && (ulParentalLevel < 1 || ulParentalLevel > 8)) return E_INVALIDARG;
  std::lock_guard<std::mutex> nav(m_nav);
  m_parentalLevel = ulParentalLevel;
  return S_OK;
}

STDMETHODIMP CDVDNavigator::SelectParentalCountry(BYTE bCountry[2]) {
  if (!bCountry) return E_POINTER;
  std::lock_guard<std::mutex> nav(m_nav);
  // The two letters choose the country's row in the disc's parental table, used from the next
  // title check on.
  m_country[0] = bCountry[0];
  m_country[1] = bCountry[1];
  return S_OK;
}

STDMETHODIMP CDVDNavigator::SelectKaraokeAudioPresentationMode(ULONG) { return VFW_E_DVD_NOT_IN_KARAOKE_MODE; }
STDMETHODIMP CDVDNavigator::SelectVideoModePreference(ULONG) { return E_NOTIMPL; }

STDMETHODIMP CDVDNavigator::ActivateAtPosition(POINT point) {
  return ButtonCommand(false, [&]() -> HRESULT {
    HRESULT hr = CheckPlayingLocked();
    if (FAILED(hr)) return hr;
    dn::pci_t* pci = dn::dvdnav_get_current_nav_pci(m_dvd);
    if (!pci || m_buttons == 0) return VFW_E_DVD_NO_BUTTON;
    // The button under the point is the one pressed.
    int32_t under = 0;
    // The point goes to libdvdnav unscaled, so it must be in the coordinates of the disc's
    // picture. If no button is there, under stays 0 and the activation below decides.
    if (dn::dvdnav_mouse_select(m_dvd, pci, point.x, point.y) == DVDNAV_STATUS_OK)
      dn::dvdnav_get_current_highlight(m_dvd, &under);
    PressButtonLocked(under > 0 ? static_cast<ULONG>(under) : 0);
    if (dn::dvdnav_mouse_activate(m_dvd, pci, point.x, point.y) != DVDNAV_STATUS_OK) return VFW_E_DVD_NO_BUTTON;
    m_buttons = m_button = 0;
    m_pressAwaitsPlace = true;
    JumpedLocked(m_pressed.HLISS != 0);
    return S_OK;
  });
}

STDMETHODIMP CDVDNavigator::SelectAtPosition(POINT point) {
  return ButtonCommand(true, [&]() -> HRESULT {
    HRESULT hr = CheckPlayingLocked();
    if (FAILED(hr)) return hr;
    dn::pci_t* pci = dn::dvdnav_get_current_nav_pci(m_dvd);
    if (!pci || m_buttons == 0) return VFW_E_DVD_NO_BUTTON;
    // A point outside the buttons leaves the current one selected, and no event is sent.
    if (dn::dvdnav_mouse_select(m_dvd, pci, point.x, point.y) != DVDNAV_STATUS_OK) return VFW_E_DVD_NO_BUTTON;
    int32_t current = 0;
    dn::dvdnav_get_current_highlight(m_dvd, &current);
    if (current > 0) m_button = static_cast<ULONG>(current);
    return S_OK;
  });
}

// libdvdnav does not stop by itself: the navigator watches where the disc
// goes (AutoStopsAtLocked).
STDMETHODIMP CDVDNavigator::PlayChaptersAutoStop(ULONG ulTitle, ULONG ulChapter, ULONG ulChaptersToPlay, DWORD dwFlags,
                                                 IDvdCmd** ppCmd) {
  std::unique_lock<std::mutex> nav(m_nav);
  HRESULT hr = CheckPlayingLocked();
  if (FAILED(hr)) return Done(hr, ppCmd);
  int32_t titles = 0, parts = 0;
  dn::dvdnav_get_number_of_titles(m_dvd, &titles);
  if (ulTitle < 1 || ulTitle > static_cast<ULONG>(titles) ||
      dn::dvdnav_get_number_of_parts(m_dvd, static_cast<int32_t>(ulTitle), &parts) != DVDNAV_STATUS_OK ||
      ulChapter < 1 || ulChapter > static_cast<ULONG>(parts) || ulChaptersToPlay < 1)
    return Done(E_INVALIDARG, ppCmd);
  if (!TitleAllowedLocked(ulTitle)) return Done(VFW_E_DVD_LOW_PARENTAL_LEVEL, ppCmd);
  LeaveStillLocked();
  if (dn::dvdnav_part_play(m_dvd, static_cast<int32_t>(ulTitle), static_cast<int32_t>(ulChapter)) != DVDNAV_STATUS_OK)
    return Done(VFW_E_DVD_OPERATION_INHIBITED, ppCmd);
  JumpedLocked();
  // Set after JumpedLocked, which clears any automatic stop, and before the wait, which releases
  // the mutex and lets the worker test the new place.
  m_autoStop = AutoStop::Chapters;
  m_autoStopTitle = ulTitle;
  m_autoStopFirst = ulChapter;
  // Chapter 3 with 2 to play gives a last chapter of 4. The count is capped at the title's number
  // of chapters so that a huge one cannot overflow: with 10 chapters, 0xFFFFFFFF gives 13, which
  // simply means to the end of the title.
  m_autoStopLast = ulChapter + std::min<ULONG>(ulChaptersToPlay - 1, static_cast<ULONG>(parts));
  m_autoStopReached = false;
  WaitIfBlockedLocked(nav, dwFlags);
  return Done(S_OK, ppCmd);
}

// The disc never asks here: libdvdnav takes a disc's own change of the
// level itself, so there is no change waiting to be accepted.
STDMETHODIMP CDVDNavigator::AcceptParentalLevelChange(BOOL) { return E_UNEXPECTED; }

STDMETHODIMP CDVDNavigator::SetOption(DVD_OPTION_FLAG flag, BOOL fState) {
  std::lock_guard<std::mutex> nav(m_nav);
  // The reset option is looked at when the filter stops and the time events at each navigation
  // packet, so a change during play takes effect without a restart.
  switch (flag) {
    case DVD_ResetOnStop:
      m_resetOnStop = fState;
      return S_OK;
    case DVD_HMSF_TimeCodeEvents:
      m_hmsfEvents = fState;
      return S_OK;
    case DVD_NotifyParentalLevelChange:
      m_notifyParental = fState;
      return S_OK;
    default:
      return E_NOTIMPL;
  }
}

STDMETHODIMP CDVDNavigator::SetState(IDvdState* pState, DWORD /*dwFlags*/, IDvdCmd** ppCmd) {
  if (!pState) return Done(E_POINTER, ppCmd);
  DvdPlace place;
  // The state is unpacked before the mutex is taken, and nothing moves unless it is readable and
  // belongs to this disc.
  if (!PlaceOfDvdState(pState, &place)) return Done(VFW_E_DVD_STATE_CORRUPT, ppCmd);
  std::lock_guard<std::mutex> nav(m_nav);
  HRESULT hr = CheckPlayingLocked();
  if (FAILED(hr)) return Done(hr, ppCmd);
  // Title and chapter numbers mean something else on another disc, so the ids must match before
  // the place is used.
  if (place.discId != DiscIdOf(m_posixDir)) return Done(VFW_E_DVD_STATE_WRONG_DISC, ppCmd);
  if (place.domain != DVD_DOMAIN_Title) {
    // A place in a menu comes back as the disc's top menu.
    LeaveStillLocked();
    // A place in a title set's menu calls menu 3, the root menu, and one in any other domain calls
    // menu 2, the title menu.
    if (dn::dvdnav_menu_call(m_dvd, static_cast<dn::DVDMenuID_t>(place.domain == DVD_DOMAIN_VideoTitleSetMenu ? 3 : 2)) !=
        DVDNAV_STATUS_OK)
      return Done(VFW_E_DVD_OPERATION_INHIBITED, ppCmd);
    JumpedLocked();
    return Done(S_OK, ppCmd);
  }
  return Done(PlayPlaceLocked(place), ppCmd);
}

STDMETHODIMP CDVDNavigator::PlayPeriodInTitleAutoStop(ULONG ulTitle, DVD_HMSF_TIMECODE* pStartTime,
                                                      DVD_HMSF_TIMECODE* pEndTime, DWORD dwFlags, IDvdCmd** ppCmd) {
  if (!pStartTime || !pEndTime) return Done(E_POINTER, ppCmd);
  std::unique_lock<std::mutex> nav(m_nav);
  HRESULT hr = CheckPlayingLocked();
  if (FAILED(hr)) return Done(hr, ppCmd);
  int32_t titles = 0;
  dn::dvdnav_get_number_of_titles(m_dvd, &titles);
  if (ulTitle < 1 || ulTitle > static_cast<ULONG>(titles)) return Done(E_INVALIDARG, ppCmd);
  const ULONG flags = DvdTimeCodeFlags(m_dvd);
  const ULONGLONG start = FromHmsf(*pStartTime, flags), end = FromHmsf(*pEndTime, flags);
  uint64_t* times = nullptr;
  uint64_t duration = 0;
  dn::dvdnav_describe_title_chapters(m_dvd, static_cast<int32_t>(ulTitle), &times, &duration);
  free(times);
  // The period must not be empty and must begin within the title. An end past the title is
  // accepted: leaving the title then stops the disc as well.
  if (end <= start || (duration && start >= duration)) return Done(E_INVALIDARG, ppCmd);
  if (!TitleAllowedLocked(ulTitle)) return Done(VFW_E_DVD_LOW_PARENTAL_LEVEL, ppCmd);
  LeaveStillLocked();
  if (dn::dvdnav_part_play(m_dvd, static_cast<int32_t>(ulTitle), 1) != DVDNAV_STATUS_OK ||
      (start > 0 && dn::dvdnav_time_search(m_dvd, start) != DVDNAV_STATUS_OK))
    return Done(VFW_E_DVD_OPERATION_INHIBITED, ppCmd);
  JumpedLocked();
  m_autoStop = AutoStop::Period;
  m_autoStopTitle = ulTitle;
  // The end itself is outside the period: playing stops at the first navigation packet at or after
  // it.
  m_autoStopEnd = end;
  m_autoStopReached = false;
  WaitIfBlockedLocked(nav, dwFlags);
  return Done(S_OK, ppCmd);
}

// Refused, with null in ppCmd, so that a caller who ignores the result finds no command to wait
// for.
STDMETHODIMP CDVDNavigator::SetGPRM(ULONG, WORD, DWORD, IDvdCmd** ppCmd) { return Done(E_NOTIMPL, ppCmd); }

STDMETHODIMP CDVDNavigator::SelectDefaultMenuLanguage(LCID Language) {
  const std::string code = CodeOf(Language);
  // Refused before it is stored, so m_menuLanguage is not replaced by a locale that the disc's two
  // letters cannot express.
  if (code.empty()) return E_INVALIDARG;
  std::lock_guard<std::mutex> nav(m_nav);
  m_menuLanguage = Language;
  // Applied at once to an open disc; the stored value serves folders opened later. The cast is
  // there because libdvdnav takes the code as a non-const string.
  if (m_dvd) dn::dvdnav_menu_language_select(m_dvd, const_cast<char*>(code.c_str()));
  return S_OK;
}

STDMETHODIMP CDVDNavigator::SelectDefaultAudioLanguage(LCID Language, DVD_AUDIO_LANG_EXT audioExtension) {
  const std::string code = CodeOf(Language);
  if (code.empty()) return E_INVALIDARG;
  std::lock_guard<std::mutex> nav(m_nav);
  // The locale and its extension are stored together, but libdvdnav is given just the language.
  m_audioLanguage = Language;
  m_audioExt = audioExtension;
  if (m_dvd) dn::dvdnav_audio_language_select(m_dvd, const_cast<char*>(code.c_str()));
  return S_OK;
}

STDMETHODIMP CDVDNavigator::SelectDefaultSubpictureLanguage(LCID Language, DVD_SUBPICTURE_LANG_EXT subpictureExtension) {
  const std::string code = CodeOf(Language);
  if (code.empty()) return E_INVALIDARG;
  std::lock_guard<std::mutex> nav(m_nav);
  // Works as for audio: kept for folders opened later, and passed on now if a disc is open.
  m_subpictureLanguage = Language;
  m_subpictureExt = subpictureExtension;
  if (m_dvd) dn::dvdnav_spu_language_select(m_dvd, const_cast<char*>(code.c_str()));
  return S_OK;
}

}  // namespace qmv::platform::dshow
