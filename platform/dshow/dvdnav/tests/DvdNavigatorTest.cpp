// The DVD Navigator on a small disc made by ffmpeg, spumux and dvdauthor
// (make-test-dvd.sh): a menu with two buttons, two titles of two chapters,
// two sound streams (English, French) and a subpicture stream. Navigation
// runs as fast as the disc can be read; a sink that holds the pictures it
// receives keeps the navigator at a known place inside a title.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/com/objidl.h"
#include "platform/com/ocidl.h"
#include "platform/dshow/baseclasses/amfilter.h"
#include "platform/dshow/control.h"
#include "platform/dshow/dvdif.h"
#include "platform/dshow/dvdmedia.h"
#include "platform/dshow/dvdnav/dvdnav.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/filters/filesource.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/fs/pathmap.h"
#include "platform/text/nls.h"

namespace {

using ATL::CComPtr;
using ATL::CComQIPtr;

// {6B1D3A4E-2F57-4C8A-9E21-0D5C7B3F9A12}
DEFINE_GUID(CLSID_TestDvdSink, 0x6B1D3A4E, 0x2F57, 0x4C8A, 0x9E, 0x21, 0x0D, 0x5C, 0x7B, 0x3F, 0x9A, 0x12);

std::wstring DiscFolder() { return qmv::platform::PosixPathToWindows(QMV_TEST_DVD_DIR "/VIDEO_TS"); }

// A sink that records what reaches it and, while held, keeps each sample
// until a flush or a stop lets it go.
class HoldingSink;

class HoldingPin : public CBaseInputPin, public IKsPropertySet {
 public:
  HoldingPin(HoldingSink* sink, CCritSec* lock, HRESULT* phr);
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == __uuidof(IKsPropertySet)) return GetInterface(static_cast<IKsPropertySet*>(this), ppv);
    return CBaseInputPin::NonDelegatingQueryInterface(riid, ppv);
  }
  // What a subpicture decoder is told is recorded.
  STDMETHODIMP Set(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD size) override;
  STDMETHODIMP Get(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP QuerySupported(REFGUID, DWORD, DWORD*) override { return E_NOTIMPL; }
  HRESULT CheckMediaType(const CMediaType* pmt) override {
    return IsEqualGUID(pmt->majortype, MEDIATYPE_DVD_ENCRYPTED_PACK) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;
  STDMETHODIMP EndOfStream() override;
  HRESULT Inactive() override;

 private:
  HoldingSink* m_sink;
};

class HoldingSink : public CBaseFilter {
 public:
  HoldingSink() : CBaseFilter(L"holding sink", nullptr, &m_filterLock, CLSID_TestDvdSink) {
    HRESULT hr = S_OK;
    m_pin = std::make_unique<HoldingPin>(this, &m_filterLock, &hr);
  }
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? m_pin.get() : nullptr; }

  void Hold(bool on) {
    std::lock_guard<std::mutex> lock(m);
    held = on;
    cv.notify_all();
  }
  // Waits until a sample waits in the sink (the navigator is held there).
  // A sample held before a flush does not count: a command that flushes
  // lets it go, and the next one held is of the place the command leads to.
  bool WaitHolding() {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, std::chrono::seconds(30), [&] { return holding; });
  }
  std::vector<BYTE> Received() {
    std::lock_guard<std::mutex> lock(m);
    return bytes;
  }
  void Forget() {
    std::lock_guard<std::mutex> lock(m);
    bytes.clear();
  }
  // Holds the `n`th sample with a time after the next flush, as a renderer
  // holds a picture until the clock reaches its time.
  void HoldStamped(int n) {
    std::lock_guard<std::mutex> lock(m);
    holdAtStamp = n;
    heldStamp = -1;
  }
  // The time of the sample held, once one is; the last time received since
  // the last flush.
  bool WaitHeldStamp(REFERENCE_TIME* at) {
    std::unique_lock<std::mutex> lock(m);
    const bool held = cv.wait_for(lock, std::chrono::seconds(30), [&] { return holding && heldStamp >= 0; });
    *at = heldStamp;
    return held;
  }
  // Waits for the stream's end (the n-th since the sink was made).
  bool WaitEnds(int n) {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, std::chrono::seconds(30), [&] { return ends >= n; });
  }
  REFERENCE_TIME LastStamp() {
    std::lock_guard<std::mutex> lock(m);
    return lastStamp;
  }

  std::mutex m;
  std::condition_variable cv;
  bool held = false;
  bool holding = false;
  bool flushing = false;
  bool stopped = false;
  int flushes = 0;
  std::vector<BYTE> bytes;
  int samples = 0;
  int stamped = 0, holdAtStamp = -1;  // samples with a time; the one to hold
  REFERENCE_TIME lastStamp = -1, heldStamp = -1;
  int ends = 0;
  // AM_KSPROPSETID_DvdSubPic as set: the property id and its bytes.
  std::vector<std::pair<DWORD, std::vector<BYTE>>> props;
  template <class T>
  bool LastProp(DWORD id, T* value) {
    std::lock_guard<std::mutex> lock(m);
    for (auto it = props.rbegin(); it != props.rend(); ++it)
      if (it->first == id && it->second.size() == sizeof(T)) {
        std::memcpy(value, it->second.data(), sizeof(T));
        return true;
      }
    return false;
  }

 private:
  CCritSec m_filterLock;
  std::unique_ptr<HoldingPin> m_pin;
};

HoldingPin::HoldingPin(HoldingSink* sink, CCritSec* lock, HRESULT* phr)
    : CBaseInputPin(L"holding pin", sink, lock, phr, L"In"), m_sink(sink) {}

STDMETHODIMP HoldingPin::Receive(IMediaSample* sample) {
  HRESULT hr = CBaseInputPin::Receive(sample);
  if (hr != S_OK) return hr;
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  std::unique_lock<std::mutex> lock(m_sink->m);
  if (m_sink->flushing) return S_FALSE;
  m_sink->bytes.insert(m_sink->bytes.end(), data, data + sample->GetActualDataLength());
  ++m_sink->samples;
  REFERENCE_TIME start = 0, stop = 0;
  if (SUCCEEDED(sample->GetTime(&start, &stop))) {
    m_sink->lastStamp = start;
    if (++m_sink->stamped == m_sink->holdAtStamp) {
      m_sink->held = true;
      m_sink->heldStamp = start;
    }
  }
  if (m_sink->held) {
    m_sink->holding = true;
    m_sink->cv.notify_all();
    m_sink->cv.wait(lock, [&] { return !m_sink->held || m_sink->flushing || m_sink->stopped; });
    m_sink->holding = false;
  }
  return S_OK;
}

STDMETHODIMP HoldingPin::Set(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD size) {
  if (!IsEqualGUID(set, AM_KSPROPSETID_DvdSubPic)) return E_PROP_SET_UNSUPPORTED;
  std::lock_guard<std::mutex> lock(m_sink->m);
  const BYTE* bytes = static_cast<const BYTE*>(data);
  m_sink->props.push_back({id, std::vector<BYTE>(bytes, bytes + size)});
  return S_OK;
}

STDMETHODIMP HoldingPin::BeginFlush() {
  {
    std::lock_guard<std::mutex> lock(m_sink->m);
    m_sink->flushing = true;
    ++m_sink->flushes;
    // What it held goes with the flush: from here on the sink holds
    // nothing, however late its receiving thread gets to leave.
    m_sink->holding = false;
    m_sink->stamped = 0;
    m_sink->lastStamp = -1;
    m_sink->cv.notify_all();
  }
  return CBaseInputPin::BeginFlush();
}

STDMETHODIMP HoldingPin::EndOfStream() {
  std::lock_guard<std::mutex> lock(m_sink->m);
  ++m_sink->ends;
  m_sink->cv.notify_all();
  return S_OK;
}

STDMETHODIMP HoldingPin::EndFlush() {
  {
    std::lock_guard<std::mutex> lock(m_sink->m);
    m_sink->flushing = false;
  }
  return CBaseInputPin::EndFlush();
}

HRESULT HoldingPin::Inactive() {
  {
    std::lock_guard<std::mutex> lock(m_sink->m);
    m_sink->stopped = true;
    m_sink->cv.notify_all();
  }
  return CBaseInputPin::Inactive();
}

constexpr WORD LANG_FRENCH_ID = 0x0C;

// The navigator's clock in a test: it stands still until the test moves it,
// and counts how often it was read.
std::atomic<int64_t> g_testClockMs{0};
std::atomic<int> g_testClockReads{0};
std::chrono::steady_clock::time_point TestClock() {
  ++g_testClockReads;
  return std::chrono::steady_clock::time_point(std::chrono::milliseconds(g_testClockMs.load()));
}

struct Event {
  LONG code;
  LONG_PTR p1;
  LONG_PTR p2;
};

class DvdNavigatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    qmv::platform::dshow::RegisterSystemFilters();
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)));
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_DVDNavigator, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&navigator)));
    control = navigator;
    info = navigator;
    ASSERT_TRUE(control && info);
    ASSERT_EQ(S_OK, graph->AddFilter(navigator, L"DVD Navigator"));
    ASSERT_EQ(S_OK, control->SetDVDDirectory(DiscFolder().c_str()));
    events = graph;
    media = graph;
    ASSERT_TRUE(events && media);
  }
  void TearDown() override {
    if (media) media->Stop();
    if (video) video->Hold(false);
    if (sound) sound->Hold(false);
    qmv::platform::dshow::SetDvdNavigatorClock(nullptr);
  }

  CComPtr<IPin> NavigatorPin(int index) {
    CComPtr<IEnumPins> pins;
    navigator->EnumPins(&pins);
    CComPtr<IPin> pin;
    for (int i = 0; i <= index; ++i) {
      pin.Release();
      if (pins->Next(1, &pin, nullptr) != S_OK) return nullptr;
    }
    return pin;
  }

  // Connects a holding sink to one of the navigator's pins (0 video, 1 sound,
  // 2 subpictures).
  HoldingSink* AttachSink(int pin, CComPtr<IBaseFilter>& filter) {
    auto* sink = new HoldingSink;
    filter = sink;
    EXPECT_EQ(S_OK, graph->AddFilter(filter, pin == 0 ? L"video sink" : pin == 1 ? L"sound sink" : L"subpicture sink"));
    CComPtr<IEnumPins> pins;
    filter->EnumPins(&pins);
    CComPtr<IPin> in;
    pins->Next(1, &in, nullptr);
    EXPECT_EQ(S_OK, graph->ConnectDirect(NavigatorPin(pin), in, nullptr));
    return sink;
  }
  void AttachVideoSink() { video = AttachSink(0, videoFilter); }

  // Reads events until one with this code (and first parameter, unless
  // any) arrives; everything read is kept in `seen`.
  bool WaitFor(LONG code, LONG_PTR p1 = -12345) {
    for (size_t i = checked; i < seen.size(); ++i)
      if (seen[i].code == code && (p1 == -12345 || seen[i].p1 == p1)) {
        checked = i + 1;
        return true;
      }
    checked = seen.size();
    for (int tries = 0; tries < 300; ++tries) {
      LONG c = 0;
      LONG_PTR a = 0, b = 0;
      if (events->GetEvent(&c, &a, &b, 100) != S_OK) continue;
      events->FreeEventParams(c, a, b);
      seen.push_back({c, a, b});
      checked = seen.size();
      if (c == code && (p1 == -12345 || a == p1)) return true;
    }
    std::string all;
    for (const auto& e : seen) all += " " + std::to_string(e.code) + "(" + std::to_string(e.p1) + ")";
    ADD_FAILURE() << "no event " << code << " among" << all;
    return false;
  }

  std::vector<LONG_PTR> FirstParams(LONG code) const {
    std::vector<LONG_PTR> out;
    for (const auto& e : seen)
      if (e.code == code) out.push_back(e.p1);
    return out;
  }

  CComPtr<IGraphBuilder> graph;
  CComPtr<IBaseFilter> navigator;
  CComQIPtr<IDvdControl2> control;
  CComQIPtr<IDvdInfo2> info;
  CComQIPtr<IMediaEventEx> events;
  CComQIPtr<IMediaControl> media;
  HoldingSink* video = nullptr;
  CComPtr<IBaseFilter> videoFilter;
  HoldingSink* sound = nullptr;
  CComPtr<IBaseFilter> soundFilter;
  std::vector<Event> seen;
  size_t checked = 0;
};

TEST_F(DvdNavigatorTest, DescribesTheDiscBeforePlaying) {
  WCHAR dir[260] = {};
  ULONG length = 0;
  ASSERT_EQ(S_OK, info->GetDVDDirectory(dir, 260, &length));
  EXPECT_EQ(DiscFolder(), std::wstring(dir));
  EXPECT_EQ(DiscFolder().size() + 1, length);

  ULONG volumes = 0, volume = 0, titles = 0;
  DVD_DISC_SIDE side{};
  ASSERT_EQ(S_OK, info->GetDVDVolumeInfo(&volumes, &volume, &side, &titles));
  EXPECT_EQ(2u, titles);
  EXPECT_EQ(1u, volume);

  struct {
    ULONG title;
    HRESULT hr;
    ULONG chapters;
  } const cases[] = {{1, S_OK, 2}, {2, S_OK, 2}, {0, E_INVALIDARG, 0}, {3, E_INVALIDARG, 0}};
  for (const auto& c : cases) {
    ULONG chapters = 0;
    EXPECT_EQ(c.hr, info->GetNumberOfChapters(c.title, &chapters)) << c.title;
    if (c.hr == S_OK) {
      EXPECT_EQ(c.chapters, chapters) << c.title;
    }
  }

  // The disc id is the same whether asked of the loaded disc or by path.
  ULONGLONG loaded = 0, byPath = 0;
  ASSERT_EQ(S_OK, info->GetDiscID(nullptr, &loaded));
  ASSERT_EQ(S_OK, info->GetDiscID(DiscFolder().c_str(), &byPath));
  EXPECT_NE(0u, loaded);
  EXPECT_EQ(loaded, byPath);

  DVD_DOMAIN domain{};
  ASSERT_EQ(S_OK, info->GetCurrentDomain(&domain));
  EXPECT_EQ(DVD_DOMAIN_Stop, domain);
}

TEST_F(DvdNavigatorTest, RefusesFoldersThatHoldNoDisc) {
  CComPtr<IBaseFilter> other;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_DVDNavigator, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&other)));
  CComQIPtr<IDvdControl2> c = other;
  const std::wstring parentOfDisc = qmv::platform::PosixPathToWindows(QMV_TEST_DVD_DIR "/..");
  EXPECT_TRUE(FAILED(c->SetDVDDirectory(L"Z:\\no\\such\\folder")));
  EXPECT_TRUE(FAILED(c->SetDVDDirectory(parentOfDisc.c_str())));
  EXPECT_EQ(E_POINTER, c->SetDVDDirectory(nullptr));
  ULONGLONG id = 0;
  EXPECT_EQ(E_INVALIDARG, CComQIPtr<IDvdInfo2>(other)->GetDiscID(L"Z:\\no\\such\\folder", &id));
  // Commands need a playing graph.
  EXPECT_EQ(VFW_E_DVD_GRAPHNOTREADY, control->PlayTitle(1, DVD_CMD_FLAG_None, nullptr));
}

TEST_F(DvdNavigatorTest, StartsInTheMenuAndItsButtonsStartTheTitles) {
  ASSERT_EQ(S_OK, control->SetOption(DVD_ResetOnStop, FALSE));
  ASSERT_TRUE(SUCCEEDED(media->Run()));
  ASSERT_TRUE(WaitFor(EC_DVD_DOMAIN_CHANGE, DVD_DOMAIN_VideoManagerMenu));
  ASSERT_TRUE(WaitFor(EC_DVD_STILL_ON));
  EXPECT_EQ(TRUE, seen[checked - 1].p1) << "buttons are shown";
  EXPECT_EQ((std::vector<LONG_PTR>{DVD_DOMAIN_FirstPlay, DVD_DOMAIN_VideoManagerMenu}),
            FirstParams(EC_DVD_DOMAIN_CHANGE))
      << "the disc starts in its first play";
  EXPECT_EQ(static_cast<LONG_PTR>(0xFFFFFFFF), seen[checked - 1].p2) << "the menu waits for ever";

  DVD_DOMAIN domain{};
  ASSERT_EQ(S_OK, info->GetCurrentDomain(&domain));
  EXPECT_EQ(DVD_DOMAIN_VideoManagerMenu, domain);
  ULONG buttons = 0, button = 0;
  ASSERT_EQ(S_OK, info->GetCurrentButton(&buttons, &button));
  EXPECT_EQ(2u, buttons);
  EXPECT_EQ(1u, button);
  RECT r{};
  ASSERT_EQ(S_OK, info->GetButtonRect(2, &r));
  EXPECT_EQ(100, r.left);
  EXPECT_EQ(300, r.top);
  ULONG at = 0;
  ASSERT_EQ(S_OK, info->GetButtonAtPosition(POINT{150, 320}, &at));
  EXPECT_EQ(2u, at);
  EXPECT_EQ(VFW_E_DVD_NO_BUTTON, info->GetButtonAtPosition(POINT{600, 20}, &at));
  // The menu's title-only commands are refused.
  EXPECT_EQ(VFW_E_DVD_INVALIDDOMAIN, control->PlayChapter(2, DVD_CMD_FLAG_None, nullptr));
  EXPECT_EQ(VFW_E_DVD_INVALIDDOMAIN, control->SelectAudioStream(1, DVD_CMD_FLAG_None, nullptr));

  // Down from the first button is the second; it plays the second title,
  // which ends the disc.
  ASSERT_EQ(S_OK, control->SelectRelativeButton(DVD_Relative_Lower));
  ASSERT_EQ(S_OK, info->GetCurrentButton(&buttons, &button));
  EXPECT_EQ(2u, button);
  ASSERT_EQ(S_OK, control->ActivateButton());
  ASSERT_TRUE(WaitFor(EC_DVD_STILL_OFF));
  ASSERT_TRUE(WaitFor(EC_DVD_DOMAIN_CHANGE, DVD_DOMAIN_Title));
  ASSERT_TRUE(WaitFor(EC_DVD_TITLE_CHANGE, 2));
  ASSERT_TRUE(WaitFor(EC_DVD_CHAPTER_START, 1));
  ASSERT_TRUE(WaitFor(EC_DVD_CHAPTER_START, 2));
  ASSERT_TRUE(WaitFor(EC_DVD_DOMAIN_CHANGE, DVD_DOMAIN_Stop));

  // The first title returns to the menu at its end.
  ASSERT_EQ(S_OK, control->PlayTitle(1, DVD_CMD_FLAG_None, nullptr));
  ASSERT_TRUE(WaitFor(EC_DVD_TITLE_CHANGE, 1));
  ASSERT_TRUE(WaitFor(EC_DVD_CHAPTER_START, 2));
  ASSERT_TRUE(WaitFor(EC_DVD_DOMAIN_CHANGE, DVD_DOMAIN_VideoManagerMenu));
  ASSERT_TRUE(WaitFor(EC_DVD_STILL_ON));
  ASSERT_EQ(S_OK, control->SelectAndActivateButton(1));
  ASSERT_TRUE(WaitFor(EC_DVD_TITLE_CHANGE, 1));
  EXPECT_EQ((std::vector<LONG_PTR>{2, 1, 1}), FirstParams(EC_DVD_TITLE_CHANGE));
}

TEST_F(DvdNavigatorTest, ChaptersStreamsAndTimesInsideATitle) {
  AttachVideoSink();
  ASSERT_EQ(S_OK, control->SetOption(DVD_HMSF_TimeCodeEvents, TRUE));
  ASSERT_TRUE(SUCCEEDED(media->Run()));
  ASSERT_TRUE(WaitFor(EC_DVD_STILL_ON));
  video->Hold(true);
  video->Forget();

  ASSERT_EQ(S_OK, control->PlayChapterInTitle(1, 1, DVD_CMD_FLAG_Flush, nullptr));
  ASSERT_TRUE(WaitFor(EC_DVD_CHAPTER_START, 1));
  ASSERT_TRUE(video->WaitHolding());
  // The first picture of a title starts with an MPEG-2 sequence header.
  std::vector<BYTE> got = video->Received();
  ASSERT_GE(got.size(), 4u);
  EXPECT_EQ((std::vector<BYTE>{0, 0, 1, 0xB3}), std::vector<BYTE>(got.begin(), got.begin() + 4));

  DVD_PLAYBACK_LOCATION2 where{};
  ASSERT_EQ(S_OK, info->GetCurrentLocation(&where));
  EXPECT_EQ(1u, where.TitleNum);
  EXPECT_EQ(1u, where.ChapterNum);
  EXPECT_EQ(0, where.TimeCode.bSeconds);
  EXPECT_EQ(static_cast<ULONG>(DVD_TC_FLAG_30fps), where.TimeCodeFlags);
  DVD_HMSF_TIMECODE total{};
  ULONG flags = 0;
  ASSERT_EQ(S_OK, info->GetTotalTitleTime(&total, &flags));
  EXPECT_EQ(2, total.bSeconds);

  // Sound: two streams, English then French; the choice is reported.
  ULONG streams = 0, current = 0;
  ASSERT_EQ(S_OK, info->GetCurrentAudio(&streams, &current));
  EXPECT_EQ(2u, streams);
  EXPECT_EQ(0u, current);
  LCID language = 0;
  ASSERT_EQ(S_OK, info->GetAudioLanguage(0, &language));
  EXPECT_EQ(LANG_ENGLISH, PRIMARYLANGID(LANGIDFROMLCID(language)));
  ASSERT_EQ(S_OK, info->GetAudioLanguage(1, &language));
  EXPECT_EQ(LANG_FRENCH_ID, PRIMARYLANGID(LANGIDFROMLCID(language)));
  EXPECT_EQ(E_INVALIDARG, info->GetAudioLanguage(2, &language));
  DVD_AudioAttributes audio{};
  ASSERT_EQ(S_OK, info->GetAudioAttributes(1, &audio));
  EXPECT_EQ(DVD_AudioFormat_AC3, audio.AudioFormat);
  EXPECT_EQ(48000u, audio.dwFrequency);
  EXPECT_EQ(LANG_FRENCH_ID, PRIMARYLANGID(LANGIDFROMLCID(audio.Language)));
  ASSERT_EQ(S_OK, control->SelectAudioStream(1, DVD_CMD_FLAG_None, nullptr));
  ASSERT_TRUE(WaitFor(EC_DVD_AUDIO_STREAM_CHANGE, 1));
  ASSERT_EQ(S_OK, info->GetCurrentAudio(&streams, &current));
  EXPECT_EQ(1u, current);
  EXPECT_EQ(E_INVALIDARG, control->SelectAudioStream(2, DVD_CMD_FLAG_None, nullptr));

  // Subpictures: one English stream, off until turned on.
  BOOL disabled = FALSE;
  ASSERT_EQ(S_OK, info->GetCurrentSubpicture(&streams, &current, &disabled));
  EXPECT_EQ(1u, streams);
  ASSERT_EQ(S_OK, info->GetSubpictureLanguage(0, &language));
  EXPECT_EQ(LANG_ENGLISH, PRIMARYLANGID(LANGIDFROMLCID(language)));
  ASSERT_EQ(S_OK, control->SetSubpictureState(TRUE, DVD_CMD_FLAG_None, nullptr));
  ASSERT_TRUE(WaitFor(EC_DVD_SUBPICTURE_STREAM_CHANGE, 0));
  EXPECT_EQ(TRUE, seen[checked - 1].p2);
  ASSERT_EQ(S_OK, info->GetCurrentSubpicture(&streams, &current, &disabled));
  EXPECT_EQ(0u, current);
  EXPECT_FALSE(disabled);

  // Nothing forbids the title menu or a sound change here.
  ULONG uops = 0;
  ASSERT_EQ(S_OK, info->GetCurrentUOPS(&uops));
  EXPECT_EQ(0u, uops & (0x400u | 0x100000u));

  // The next chapter starts a second into the title; a paused navigator
  // gets there once it goes on.
  video->Forget();
  ASSERT_EQ(S_OK, control->Pause(TRUE));
  ASSERT_EQ(S_OK, control->PlayNextChapter(DVD_CMD_FLAG_Flush, nullptr));
  ASSERT_EQ(S_OK, control->Pause(FALSE));
  ASSERT_TRUE(WaitFor(EC_DVD_CHAPTER_START, 2));
  ASSERT_TRUE(video->WaitHolding());
  ASSERT_EQ(S_OK, info->GetCurrentLocation(&where));
  EXPECT_EQ(1u, where.TitleNum);
  EXPECT_EQ(2u, where.ChapterNum);
  EXPECT_EQ(1, where.TimeCode.bSeconds);
  ASSERT_TRUE(WaitFor(EC_DVD_CURRENT_HMSF_TIME));
  EXPECT_EQ(VFW_E_DVD_OPERATION_INHIBITED, control->PlayNextChapter(DVD_CMD_FLAG_None, nullptr));
  ASSERT_EQ(S_OK, control->PlayPrevChapter(DVD_CMD_FLAG_None, nullptr));
  ASSERT_TRUE(WaitFor(EC_DVD_CHAPTER_START, 1));
  EXPECT_EQ(E_INVALIDARG, control->PlayChapter(3, DVD_CMD_FLAG_None, nullptr));
}

// A command given with DVD_CMD_FLAG_Block returns once the disc is at the
// place it leads to: the location, the domain and the menu's buttons read
// right after it are the new ones, also while the pictures are held.
TEST_F(DvdNavigatorTest, ABlockingCommandReturnsAtItsPlace) {
  AttachVideoSink();
  ASSERT_TRUE(SUCCEEDED(media->Run()));
  ASSERT_TRUE(WaitFor(EC_DVD_STILL_ON));
  video->Hold(true);

  constexpr DWORD kBlock = DVD_CMD_FLAG_Flush | DVD_CMD_FLAG_Block;
  DVD_PLAYBACK_LOCATION2 where{};
  DVD_DOMAIN domain{};
  ASSERT_EQ(S_OK, control->PlayChapterInTitle(2, 2, kBlock, nullptr));
  ASSERT_EQ(S_OK, info->GetCurrentLocation(&where));
  EXPECT_EQ(2u, where.TitleNum);
  EXPECT_EQ(2u, where.ChapterNum);
  EXPECT_EQ(1, where.TimeCode.bSeconds);
  ASSERT_EQ(S_OK, info->GetCurrentDomain(&domain));
  EXPECT_EQ(DVD_DOMAIN_Title, domain);

  ASSERT_EQ(S_OK, control->PlayChapter(1, kBlock, nullptr));
  ASSERT_EQ(S_OK, info->GetCurrentLocation(&where));
  EXPECT_EQ(1u, where.ChapterNum);

  // The title menu, with its buttons; leaving it comes back to the title.
  ASSERT_EQ(S_OK, control->ShowMenu(DVD_MENU_Title, kBlock, nullptr));
  ASSERT_EQ(S_OK, info->GetCurrentDomain(&domain));
  EXPECT_EQ(DVD_DOMAIN_VideoManagerMenu, domain);
  ULONG buttons = 0, button = 0;
  ASSERT_EQ(S_OK, info->GetCurrentButton(&buttons, &button));
  EXPECT_EQ(2u, buttons);
  ASSERT_EQ(S_OK, control->Resume(kBlock, nullptr));
  ASSERT_EQ(S_OK, info->GetCurrentDomain(&domain));
  EXPECT_EQ(DVD_DOMAIN_Title, domain);
  ASSERT_EQ(S_OK, info->GetCurrentLocation(&where));
  EXPECT_EQ(2u, where.TitleNum);
  EXPECT_EQ(1u, where.ChapterNum);

  // A navigator held by Pause(TRUE) reads nothing: the call does not wait
  // for it, and the place is reached once it goes on.
  ASSERT_EQ(S_OK, control->Pause(TRUE));
  ASSERT_EQ(S_OK, control->PlayChapterInTitle(1, 2, kBlock, nullptr));
  ASSERT_EQ(S_OK, control->Pause(FALSE));
  ASSERT_TRUE(WaitFor(EC_DVD_TITLE_CHANGE, 1));
  ASSERT_TRUE(WaitFor(EC_DVD_CHAPTER_START, 2));
}

// From the menu, a time in a title is reached in one command: the title
// starts there, in the chapter of that time.
TEST_F(DvdNavigatorTest, ATimeInATitleIsPlayedFromTheMenu) {
  AttachVideoSink();
  ASSERT_TRUE(SUCCEEDED(media->Run()));
  ASSERT_TRUE(WaitFor(EC_DVD_STILL_ON));
  video->Hold(true);
  DVD_HMSF_TIMECODE at{0, 0, 1, 10};
  ASSERT_EQ(S_OK, control->PlayAtTimeInTitle(2, &at, DVD_CMD_FLAG_Flush, nullptr));
  ASSERT_TRUE(WaitFor(EC_DVD_TITLE_CHANGE, 2));
  ASSERT_TRUE(WaitFor(EC_DVD_CHAPTER_START, 2));
  EXPECT_EQ((std::vector<LONG_PTR>{2}), FirstParams(EC_DVD_CHAPTER_START)) << "the first chapter is passed over";
  DVD_HMSF_TIMECODE past{0, 0, 5, 0};
  EXPECT_EQ(E_INVALIDARG, control->PlayAtTimeInTitle(2, &past, DVD_CMD_FLAG_Flush, nullptr)) << "past the title's end";
  EXPECT_EQ(E_INVALIDARG, control->PlayAtTimeInTitle(3, &at, DVD_CMD_FLAG_Flush, nullptr));
}

TEST_F(DvdNavigatorTest, SavedStateComesBackToThePlace) {
  AttachVideoSink();
  ASSERT_TRUE(SUCCEEDED(media->Run()));
  ASSERT_TRUE(WaitFor(EC_DVD_STILL_ON));
  video->Hold(true);
  ASSERT_EQ(S_OK, control->PlayChapterInTitle(1, 2, DVD_CMD_FLAG_Flush, nullptr));
  ASSERT_TRUE(WaitFor(EC_DVD_CHAPTER_START, 2));
  ASSERT_TRUE(video->WaitHolding());
  ASSERT_EQ(S_OK, control->SelectAudioStream(1, DVD_CMD_FLAG_None, nullptr));

  CComPtr<IDvdState> state;
  ASSERT_EQ(S_OK, info->GetState(&state));
  ULONGLONG disc = 0, stateDisc = 0;
  ASSERT_EQ(S_OK, info->GetDiscID(nullptr, &disc));
  ASSERT_EQ(S_OK, state->GetDiscID(&stateDisc));
  EXPECT_EQ(disc, stateDisc);

  // As bytes and back.
  CComQIPtr<IPersistMemory> persist = state.p;
  ASSERT_TRUE(persist);
  ULONG size = 0;
  ASSERT_EQ(S_OK, persist->GetSizeMax(&size));
  std::vector<BYTE> bytes(size);
  ASSERT_EQ(S_OK, persist->Save(bytes.data(), TRUE, size));
  CComPtr<IPersistMemory> loaded;
  ASSERT_EQ(S_OK, qmv::platform::dshow::CreateDVDState(nullptr, IID_PPV_ARGS(&loaded)));
  std::vector<BYTE> wrongVersion = bytes;
  wrongVersion[4] = 99;
  EXPECT_EQ(VFW_E_DVD_STATE_WRONG_VERSION, loaded->Load(wrongVersion.data(), size));
  std::vector<BYTE> garbage(size, 0x5A);
  EXPECT_EQ(VFW_E_DVD_STATE_CORRUPT, loaded->Load(garbage.data(), size));
  EXPECT_EQ(VFW_E_DVD_STATE_CORRUPT, loaded->Load(bytes.data(), 8));
  ASSERT_EQ(S_OK, loaded->Load(bytes.data(), size));
  CComQIPtr<IDvdState> restored = loaded.p;
  ASSERT_TRUE(restored);
  ULONGLONG restoredDisc = 0;
  ASSERT_EQ(S_OK, restored->GetDiscID(&restoredDisc));
  EXPECT_EQ(disc, restoredDisc);

  // Through a stream, and made again by its class id, as favourites are.
  CComQIPtr<IPersistStream> streamed = state.p;
  ASSERT_TRUE(streamed);
  CComPtr<IStream> stream;
  ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
  ASSERT_EQ(S_OK, streamed->Save(stream, TRUE));
  LARGE_INTEGER zero{};
  ASSERT_EQ(S_OK, stream->Seek(zero, STREAM_SEEK_SET, nullptr));
  CLSID cls{};
  ASSERT_EQ(S_OK, streamed->GetClassID(&cls));
  CComPtr<IPersistStream> again;
  ASSERT_EQ(S_OK, CoCreateInstance(cls, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&again)));
  ASSERT_EQ(S_OK, again->Load(stream));
  ULONGLONG againDisc = 0;
  ASSERT_EQ(S_OK, CComQIPtr<IDvdState>(again.p)->GetDiscID(&againDisc));
  EXPECT_EQ(disc, againDisc);

  // Resuming belongs to menus.
  EXPECT_EQ(VFW_E_DVD_INVALIDDOMAIN, control->Resume(DVD_CMD_FLAG_None, nullptr));
  DVD_PLAYBACK_LOCATION2 where{};
  ULONG streams = 0, current = 0;

  // Elsewhere, then the saved state.
  ASSERT_EQ(S_OK, control->PlayTitle(2, DVD_CMD_FLAG_Flush, nullptr));
  ASSERT_TRUE(WaitFor(EC_DVD_TITLE_CHANGE, 2));
  ASSERT_TRUE(video->WaitHolding());
  ASSERT_EQ(S_OK, control->SetState(CComQIPtr<IDvdState>(again.p), DVD_CMD_FLAG_Flush, nullptr));
  ASSERT_TRUE(WaitFor(EC_DVD_TITLE_CHANGE, 1));
  ASSERT_TRUE(video->WaitHolding());
  ASSERT_EQ(S_OK, info->GetCurrentLocation(&where));
  EXPECT_EQ(1u, where.TitleNum);
  EXPECT_EQ(2u, where.ChapterNum);
  EXPECT_EQ(1, where.TimeCode.bSeconds);
  ASSERT_EQ(S_OK, info->GetCurrentAudio(&streams, &current));
  EXPECT_EQ(1u, current);
}

// The pitch of AC-3 sound as ffmpeg decodes it: sign changes per second of
// the first channel.
double CrossingsPerSecond(const std::vector<BYTE>& ac3) {
  char name[] = "/tmp/qmv-dvd-sound-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return -1;
  const bool written = write(fd, ac3.data(), ac3.size()) == static_cast<ssize_t>(ac3.size());
  close(fd);
  std::vector<int16_t> pcm;
  if (written) {
    const std::string command =
        std::string("ffmpeg -nostdin -loglevel error -f ac3 -i ") + name + " -f s16le -ac 1 -ar 48000 -";
    if (FILE* p = popen(command.c_str(), "r")) {
      int16_t buffer[4096];
      size_t n = 0;
      while ((n = fread(buffer, sizeof(int16_t), 4096, p)) > 0) pcm.insert(pcm.end(), buffer, buffer + n);
      pclose(p);
    }
  }
  unlink(name);
  if (pcm.size() < 48000 / 2) return -1;
  int crossings = 0;
  for (size_t i = 1; i < pcm.size(); ++i)
    if ((pcm[i - 1] < 0) != (pcm[i] < 0)) ++crossings;
  return crossings * 48000.0 / static_cast<double>(pcm.size());
}

TEST_F(DvdNavigatorTest, TheChosenSoundStreamReachesTheSoundPin) {
  AttachVideoSink();
  sound = AttachSink(1, soundFilter);
  ASSERT_TRUE(SUCCEEDED(media->Run()));
  ASSERT_TRUE(WaitFor(EC_DVD_STILL_ON));

  // The second title's streams are sines of 880 Hz (English) and 1320 Hz
  // (French): each played to the end of the disc, from the title's start.
  for (const ULONG stream : {0UL, 1UL}) {
    SCOPED_TRACE(stream);
    video->Hold(true);
    ASSERT_EQ(S_OK, control->PlayTitle(2, DVD_CMD_FLAG_Flush, nullptr));
    ASSERT_TRUE(video->WaitHolding());
    ASSERT_EQ(S_OK, control->SelectAudioStream(stream, DVD_CMD_FLAG_None, nullptr));
    sound->Forget();
    video->Hold(false);
    ASSERT_TRUE(WaitFor(EC_DVD_DOMAIN_CHANGE, DVD_DOMAIN_Stop));
    const std::vector<BYTE> ac3 = sound->Received();
    ASSERT_GE(ac3.size(), 2u);
    // Sound frames follow each other with nothing of the disc's between.
    EXPECT_EQ(0x0B, ac3[0]);
    EXPECT_EQ(0x77, ac3[1]);
    const double crossings = CrossingsPerSecond(ac3);
    const double expected = stream == 0 ? 1760 : 2640;
    EXPECT_NEAR(expected, crossings, 150);
  }
}

// The subpicture decoder hears the disc's palette, that the menu's
// subpictures show, and the highlight of the selected button, which moves
// with the selection and goes when a button is pressed.
// A disc stores its pictures well ahead of their sound. A renderer holds a
// picture until the clock reaches its time; running, the clock goes by the
// sound, so the reading goes on past the held picture until the sound sent
// has reached its time. Paused, no clock runs: the held picture holds the
// reading as every pin's receiver does, the sound sent stays behind it.
TEST_F(DvdNavigatorTest, APictureHeldForItsTimeHoldsTheSoundBackOnlyWhilePaused) {
  AttachVideoSink();
  sound = AttachSink(1, soundFilter);
  ASSERT_TRUE(SUCCEEDED(media->Run()));
  ASSERT_TRUE(WaitFor(EC_DVD_STILL_ON));
  for (const bool running : {true, false}) {
    SCOPED_TRACE(running ? "running" : "paused");
    if (!running) ASSERT_TRUE(SUCCEEDED(media->Pause()));
    // The tenth time-stamped pack of pictures, a third of a second in.
    video->HoldStamped(10);
    ASSERT_EQ(S_OK, control->PlayTitle(2, DVD_CMD_FLAG_Flush, nullptr));
    REFERENCE_TIME picture = -1;
    ASSERT_TRUE(video->WaitHeldStamp(&picture));
    if (running) {
      const bool caughtUp = [&] {
        for (int i = 0; i < 3000; ++i, usleep(10000))
          if (sound->LastStamp() >= picture) return true;
        return false;
      }();
      EXPECT_TRUE(caughtUp) << "sound " << sound->LastStamp() << " picture " << picture;
    } else {
      // The reading waits on the held picture's pin since it sent it.
      EXPECT_LT(sound->LastStamp(), picture) << "the disc's sound behind the picture";
    }
    video->Hold(false);
  }
}

TEST_F(DvdNavigatorTest, TheSubpictureDecoderHearsThePaletteAndTheSelectedButton) {
  AttachVideoSink();
  CComPtr<IBaseFilter> subFilter;
  HoldingSink* sub = AttachSink(2, subFilter);
  ASSERT_TRUE(SUCCEEDED(media->Run()));
  ASSERT_TRUE(WaitFor(EC_DVD_STILL_ON));

  AM_PROPERTY_SPPAL palette{};
  ASSERT_TRUE(sub->LastProp(AM_PROPERTY_DVDSUBPIC_PALETTE, &palette));
  bool coloured = false;
  for (const AM_DVD_YUV& entry : palette.sppal) coloured |= entry.Y != 0;
  EXPECT_TRUE(coloured) << "the menu's program chain has its colours";
  AM_PROPERTY_COMPOSIT_ON shown = FALSE;
  ASSERT_TRUE(sub->LastProp(AM_PROPERTY_DVDSUBPIC_COMPOSIT_ON, &shown));
  EXPECT_EQ(TRUE, shown);
  AM_PROPERTY_SPHLI hli{};
  ASSERT_TRUE(sub->LastProp(AM_PROPERTY_DVDSUBPIC_HLI, &hli));
  EXPECT_EQ(1, hli.HLISS);
  EXPECT_EQ(100, hli.StartX);
  EXPECT_EQ(100, hli.StartY);
  EXPECT_NEAR(hli.StopX, 300, 1);
  EXPECT_NEAR(hli.StopY, 160, 1);
  EXPECT_EQ(15, hli.ColCon.patcon) << "the selected button's pixels are opaque";
  EXPECT_GT(palette.sppal[hli.ColCon.patcol].V, 200) << "and red";

  ASSERT_EQ(S_OK, control->SelectRelativeButton(DVD_Relative_Lower));
  ASSERT_TRUE(sub->LastProp(AM_PROPERTY_DVDSUBPIC_HLI, &hli));
  EXPECT_EQ(1, hli.HLISS);
  EXPECT_EQ(300, hli.StartY) << "the second button's";
  ASSERT_TRUE(WaitFor(EC_DVD_BUTTON_CHANGE, 2));
  EXPECT_EQ(2, seen[checked - 1].p2) << "the selected one";

  // Pressed, the button shows its pressed colours on the menu, which stays
  // (nothing is flushed) for the moment of the press on the navigator's
  // clock; then the disc goes where the button leads, whose title has no
  // highlight.
  qmv::platform::dshow::SetDvdNavigatorClock(&TestClock);
  int flushes = 0;
  {
    std::lock_guard<std::mutex> lock(sub->m);
    flushes = sub->flushes;
  }
  ASSERT_EQ(S_OK, control->ActivateButton());
  ASSERT_TRUE(WaitFor(EC_DVD_BUTTON_CHANGE, 2));
  EXPECT_EQ(2, seen[checked - 1].p2) << "the pressed one, drawn again";
  ASSERT_TRUE(sub->LastProp(AM_PROPERTY_DVDSUBPIC_HLI, &hli));
  EXPECT_EQ(1, hli.HLISS);
  EXPECT_EQ(300, hli.StartY) << "the second button's";
  EXPECT_EQ(15, hli.ColCon.patcon);
  const AM_DVD_YUV& lime = palette.sppal[hli.ColCon.patcol];
  EXPECT_GT(lime.Y, 100) << "lime, not red";
  EXPECT_LT(lime.V, 100);
  EXPECT_LT(lime.U, 100);
  // The navigator looks at its clock again and again while the press is
  // shown; the clock stands, so the menu stays.
  const int reads = g_testClockReads;
  for (int i = 0; i < 3000 && g_testClockReads < reads + 3; ++i) usleep(1000);
  EXPECT_GE(g_testClockReads, reads + 3) << "the navigator waits on its clock";
  {
    std::lock_guard<std::mutex> lock(sub->m);
    EXPECT_EQ(flushes, sub->flushes) << "the menu's subpicture stays";
  }
  DVD_DOMAIN domain{};
  ASSERT_EQ(S_OK, info->GetCurrentDomain(&domain));
  EXPECT_EQ(DVD_DOMAIN_VideoManagerMenu, domain);

  g_testClockMs += 200;
  ASSERT_TRUE(WaitFor(EC_DVD_DOMAIN_CHANGE, DVD_DOMAIN_Title));
  // The title's first navigation packet says it has no highlight.
  const auto highlighted = [&] { return !sub->LastProp(AM_PROPERTY_DVDSUBPIC_HLI, &hli) || hli.HLISS != 0; };
  for (int i = 0; i < 3000 && highlighted(); ++i) usleep(1000);
  EXPECT_EQ(0, hli.HLISS) << "a title has no highlight";
  std::lock_guard<std::mutex> lock(sub->m);
  EXPECT_GT(sub->flushes, flushes);
}

TEST_F(DvdNavigatorTest, SubpicturesReachTheirPinOnlyWhenShown) {
  AttachVideoSink();
  CComPtr<IBaseFilter> subFilter;
  HoldingSink* sub = AttachSink(2, subFilter);
  ASSERT_TRUE(SUCCEEDED(media->Run()));
  ASSERT_TRUE(WaitFor(EC_DVD_STILL_ON));
  // The menu's buttons are drawn by its subpicture.
  EXPECT_FALSE(sub->Received().empty());

  // The second title carries one subtitle: one subpicture unit, whose first
  // two bytes give its whole size.
  for (const BOOL shown : {FALSE, TRUE}) {
    SCOPED_TRACE(shown);
    video->Hold(true);
    ASSERT_EQ(S_OK, control->PlayTitle(2, DVD_CMD_FLAG_Flush, nullptr));
    ASSERT_TRUE(video->WaitHolding());
    ASSERT_EQ(S_OK, control->SetSubpictureState(shown, DVD_CMD_FLAG_None, nullptr));
    sub->Forget();
    video->Hold(false);
    ASSERT_TRUE(WaitFor(EC_DVD_DOMAIN_CHANGE, DVD_DOMAIN_Stop));
    const std::vector<BYTE> unit = sub->Received();
    if (!shown) {
      EXPECT_TRUE(unit.empty());
      continue;
    }
    ASSERT_GE(unit.size(), 4u);
    EXPECT_EQ(unit.size(), static_cast<size_t>(unit[0] << 8 | unit[1]));
  }
}

// The disc's second title is for parental levels 4 to 8, the first for
// every level: below 4 the second is refused, whether asked for or reached
// through the menu's button, where the disc stops with Windows' error.
TEST_F(DvdNavigatorTest, TheParentalLevelKeepsTheTitlesAboveItFromPlaying) {
  ASSERT_TRUE(SUCCEEDED(media->Run()));
  ASSERT_TRUE(WaitFor(EC_DVD_STILL_ON));
  struct {
    ULONG title;
    HRESULT hr;
    ULONG levels;
  } const titles[] = {{1, S_OK, 0xFF00},  // DVD_PARENTAL_LEVEL_1 to _8
                      {2, S_OK, 0xF800},  // _4 to _8
                      {3, E_INVALIDARG, 0}};
  for (const auto& t : titles) {
    ULONG levels = 0;
    EXPECT_EQ(t.hr, info->GetTitleParentalLevels(t.title, &levels)) << t.title;
    if (t.hr == S_OK) {
      EXPECT_EQ(t.levels, levels) << t.title;
    }
  }

  BYTE us[2] = {'U', 'S'};
  ASSERT_EQ(S_OK, control->SelectParentalCountry(us));
  ASSERT_EQ(S_OK, control->SelectParentalLevel(3));
  ULONG level = 0;
  BYTE country[2] = {};
  ASSERT_EQ(S_OK, info->GetPlayerParentalLevel(&level, country));
  EXPECT_EQ(3u, level);
  EXPECT_EQ('U', country[0]);
  DVD_HMSF_TIMECODE second{0, 0, 1, 0};
  EXPECT_EQ(VFW_E_DVD_LOW_PARENTAL_LEVEL, control->PlayTitle(2, DVD_CMD_FLAG_Block, nullptr));
  EXPECT_EQ(VFW_E_DVD_LOW_PARENTAL_LEVEL, control->PlayAtTimeInTitle(2, &second, DVD_CMD_FLAG_Block, nullptr));
  EXPECT_EQ(VFW_E_DVD_LOW_PARENTAL_LEVEL, control->PlayChaptersAutoStop(2, 1, 1, DVD_CMD_FLAG_Block, nullptr));

  ASSERT_EQ(S_OK, control->SelectAndActivateButton(2));
  ASSERT_TRUE(WaitFor(EC_DVD_ERROR, DVD_ERROR_LowParentalLevel));
  ASSERT_TRUE(WaitFor(EC_DVD_DOMAIN_CHANGE, DVD_DOMAIN_Stop));
  EXPECT_TRUE(FirstParams(EC_DVD_TITLE_CHANGE).empty()) << "the second title never began";
  DVD_DOMAIN domain{};
  ASSERT_EQ(S_OK, info->GetCurrentDomain(&domain));
  EXPECT_EQ(DVD_DOMAIN_Stop, domain);

  // From there a title the level allows plays; at level 4 the second does.
  ASSERT_EQ(S_OK, control->PlayTitle(1, DVD_CMD_FLAG_None, nullptr));
  ASSERT_TRUE(WaitFor(EC_DVD_TITLE_CHANGE, 1));
  ASSERT_EQ(S_OK, control->SelectParentalLevel(4));
  ASSERT_EQ(S_OK, control->PlayTitle(2, DVD_CMD_FLAG_None, nullptr));
  ASSERT_TRUE(WaitFor(EC_DVD_TITLE_CHANGE, 2));
  // The disc asks for no change of the level here: none is waiting.
  EXPECT_EQ(E_UNEXPECTED, control->AcceptParentalLevelChange(TRUE));
}

// A play of chapters, or of a period of a title, stops by itself at its
// end: the pictures stop where the next chapter (or the end time) begins,
// the graph hears why, and the disc is in the stop domain, from which
// another title plays.
TEST_F(DvdNavigatorTest, PlaysThatStopByThemselvesEndWhereTheyWereToEnd) {
  AttachVideoSink();
  ASSERT_TRUE(SUCCEEDED(media->Run()));
  ASSERT_TRUE(WaitFor(EC_DVD_STILL_ON));
  struct Case {
    const char* what;
    std::function<HRESULT()> play;
    LONG stopped;
    REFERENCE_TIME before;  // the last picture starts before this, on the play's own timeline
  };
  DVD_HMSF_TIMECODE start{0, 0, 0, 6}, end{0, 0, 1, 0};  // 0.2 s to 1 s, the first unit ending at 0.5 s
  const Case cases[] = {
      {"the first chapter", [&] { return control->PlayChaptersAutoStop(1, 1, 1, DVD_CMD_FLAG_Block, nullptr); },
       EC_DVD_CHAPTER_AUTOSTOP, 10500000},
      // More than the title holds: it stops where the title leads on, its menu.
      {"the two chapters", [&] { return control->PlayChaptersAutoStop(1, 1, 5, DVD_CMD_FLAG_Block, nullptr); },
       EC_DVD_CHAPTER_AUTOSTOP, 21000000},
      {"a second of the title",
       [&] { return control->PlayPeriodInTitleAutoStop(1, &start, &end, DVD_CMD_FLAG_Block, nullptr); },
       EC_DVD_PLAYPERIOD_AUTOSTOP, 10500000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t from = seen.size();
    ASSERT_EQ(S_OK, c.play());
    ASSERT_TRUE(WaitFor(c.stopped));
    ASSERT_TRUE(WaitFor(EC_DVD_DOMAIN_CHANGE, DVD_DOMAIN_Stop));
    // Every picture sent came before the end of the stream.
    ASSERT_TRUE(video->WaitEnds(static_cast<int>(&c - cases) + 1));
    std::vector<LONG_PTR> chapters;
    for (size_t i = from; i < seen.size(); ++i)
      if (seen[i].code == EC_DVD_CHAPTER_START) chapters.push_back(seen[i].p1);
    const std::vector<LONG_PTR> begun =
        c.stopped == EC_DVD_CHAPTER_AUTOSTOP && c.before > 20000000 ? std::vector<LONG_PTR>{1, 2} : std::vector<LONG_PTR>{1};
    EXPECT_EQ(chapters, begun);
    const REFERENCE_TIME last = video->LastStamp();
    EXPECT_GT(last, c.before - 6000000) << "the span played";
    EXPECT_LT(last, c.before);
  }
  EXPECT_EQ(E_INVALIDARG, control->PlayChaptersAutoStop(1, 3, 1, DVD_CMD_FLAG_None, nullptr));
  EXPECT_EQ(E_INVALIDARG, control->PlayChaptersAutoStop(1, 1, 0, DVD_CMD_FLAG_None, nullptr));
  EXPECT_EQ(E_INVALIDARG, control->PlayPeriodInTitleAutoStop(1, &end, &start, DVD_CMD_FLAG_None, nullptr));
}

// What the disc's information tells of its menus and titles (the streams
// its authoring gave them), the languages of its menus, and the system
// registers as the disc plays.
TEST_F(DvdNavigatorTest, TheDiscsAttributesMenuLanguagesAndRegistersAreTold) {
  AttachVideoSink();
  ASSERT_TRUE(SUCCEEDED(media->Run()));
  ASSERT_TRUE(WaitFor(EC_DVD_STILL_ON));
  const LCID english = ::LocaleNameToLCID(L"en", 0), french = ::LocaleNameToLCID(L"fr", 0);

  DVD_MenuAttributes manager{};
  ASSERT_EQ(S_OK, info->GetVMGAttributes(&manager));
  EXPECT_EQ(720u, manager.VideoAttributes.ulSourceResolutionX);
  EXPECT_EQ(480u, manager.VideoAttributes.ulSourceResolutionY);
  EXPECT_EQ(DVD_VideoCompression_MPEG2, manager.VideoAttributes.Compression);
  EXPECT_TRUE(manager.fSubpicturePresent) << "the buttons";
  for (BOOL region : manager.fCompatibleRegion) EXPECT_TRUE(region) << "a disc for every region";

  DVD_MenuAttributes menus{};
  DVD_TitleAttributes title{};
  ASSERT_EQ(S_OK, info->GetTitleAttributes(1, &menus, &title));
  EXPECT_EQ(60u, title.VideoAttributes.ulFrameRate);
  EXPECT_EQ(4u, title.VideoAttributes.ulAspectX);
  ASSERT_EQ(2u, title.ulNumberOfAudioStreams);
  EXPECT_EQ(english, title.AudioAttributes[0].Language);
  EXPECT_EQ(french, title.AudioAttributes[1].Language);
  for (const DVD_AudioAttributes& audio : {title.AudioAttributes[0], title.AudioAttributes[1]}) {
    EXPECT_EQ(DVD_AudioFormat_AC3, audio.AudioFormat);
    EXPECT_EQ(48000u, audio.dwFrequency);
    EXPECT_EQ(1, audio.bNumberOfChannels) << "made of one sine each";
  }
  ASSERT_EQ(1u, title.ulNumberOfSubpictureStreams);
  EXPECT_EQ(english, title.SubpictureAttributes[0].Language);
  EXPECT_EQ(E_INVALIDARG, info->GetTitleAttributes(3, &menus, &title));
  EXPECT_EQ(VFW_E_DVD_INVALIDDOMAIN, info->GetTitleAttributes(0xFFFFFFFF, &menus, &title)) << "no title plays";

  ULONG count = 0;
  ASSERT_EQ(S_OK, info->GetMenuLanguages(nullptr, 0, &count));
  std::vector<LCID> languages(count + 1, 0);
  ASSERT_EQ(S_OK, info->GetMenuLanguages(languages.data(), static_cast<ULONG>(languages.size()), &count));
  languages.resize(count);
  EXPECT_EQ(languages, std::vector<LCID>{english});

  BYTE us[2] = {'U', 'S'};
  ASSERT_EQ(S_OK, control->SelectParentalCountry(us));
  ASSERT_EQ(S_OK, control->SelectParentalLevel(6));
  // The disc stays in the chapter while its pictures are held.
  video->Hold(true);
  ASSERT_EQ(S_OK, control->PlayChapterInTitle(2, 2, DVD_CMD_FLAG_None, nullptr));
  ASSERT_TRUE(video->WaitHolding());
  ASSERT_TRUE(WaitFor(EC_DVD_CHAPTER_START, 2));
  ASSERT_EQ(S_OK, control->SelectAudioStream(1, DVD_CMD_FLAG_None, nullptr));
  ASSERT_EQ(S_OK, control->SetSubpictureState(TRUE, DVD_CMD_FLAG_None, nullptr));
  SPRMARRAY registers{};
  ASSERT_EQ(S_OK, info->GetAllSPRMs(&registers));
  EXPECT_EQ(1, registers[1]) << "the sound stream";
  EXPECT_EQ(0x40, registers[2]) << "subpicture stream 0, shown";
  EXPECT_EQ(1, registers[3]) << "the angle";
  EXPECT_EQ(2, registers[4]) << "the title";
  EXPECT_EQ(2, registers[5]) << "its number in its title set";
  EXPECT_EQ(2, registers[7]) << "the chapter";
  EXPECT_EQ('U' << 8 | 'S', registers[12]);
  EXPECT_EQ(6, registers[13]);
}

}  // namespace
