// The main window's media pipeline driven through its own doors, with the
// graph thread, a headless playlist and WAV files made here: failed entries
// are marked and passed over, five failures in a row stop the walk, requests
// inside a scope wait for its end, and a close during an open aborts it.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/comclasses.h"
#include "platform/dshow/baseclasses/source.h"
#include "platform/dshow/filters/WaveParser.h"
#include "playback/tests/FrameTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace playback_test;

// {0D5E0E2D-51A7-4B21-9C3E-7A1F00C0DE01}: the source of ".twopin" files: a
// quarter of a second of silence on one pin and, on the other, video of a
// kind no filter takes.
constexpr GUID kTwoPinSource = {0x0D5E0E2D, 0x51A7, 0x4B21, {0x9C, 0x3E, 0x7A, 0x1F, 0x00, 0xC0, 0xDE, 0x01}};
// {0D5E0E2D-51A7-4B21-9C3E-7A1F00C0DE03}: the source of ".onepin" files, the
// video alone.
constexpr GUID kOnePinSource = {0x0D5E0E2D, 0x51A7, 0x4B21, {0x9C, 0x3E, 0x7A, 0x1F, 0x00, 0xC0, 0xDE, 0x03}};
constexpr GUID kNobodysSubtype = {0x0D5E0E2D, 0x51A7, 0x4B21, {0x9C, 0x3E, 0x7A, 0x1F, 0x00, 0xC0, 0xDE, 0x02}};

class TwoPinStream : public CSourceStream {
 public:
  TwoPinStream(HRESULT* phr, CSource* parent, bool audio)
      : CSourceStream(audio ? L"Sound" : L"Picture", phr, parent, audio ? L"Sound" : L"Picture"), m_audio(audio) {}
  HRESULT GetMediaType(CMediaType* mt) override {
    if (!m_audio) {
      mt->InitMediaType();
      mt->SetType(&MEDIATYPE_Video);
      mt->SetSubtype(&kNobodysSubtype);
      return S_OK;
    }
    WAVEFORMATEX wfx{WAVE_FORMAT_PCM, 2, 48000, 48000 * 4, 4, 16, 0};
    CreateAudioMediaType(&wfx, mt, TRUE);
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
    props->cBuffers = std::max<long>(props->cBuffers, 2);
    props->cbBuffer = std::max<long>(props->cbBuffer, 4800 * 4);
    ALLOCATOR_PROPERTIES actual{};
    return alloc->SetProperties(props, &actual);
  }
  HRESULT FillBuffer(IMediaSample* sample) override {
    if (!m_audio || m_sent == 5) return S_FALSE;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    std::fill(data, data + 4800 * 4, BYTE{0});
    sample->SetActualDataLength(4800 * 4);
    REFERENCE_TIME start = m_sent * 1000000LL, stop = start + 1000000;
    sample->SetTime(&start, &stop);
    ++m_sent;
    return S_OK;
  }

 private:
  bool m_audio;
  int m_sent = 0;
};

class TwoPinSource : public CSource, public IFileSourceFilter {
 public:
  explicit TwoPinSource(bool sound) : CSource(L"Two Pins", nullptr, sound ? kTwoPinSource : kOnePinSource) {
    HRESULT hr = S_OK;
    if (sound) new TwoPinStream(&hr, this, true);
    new TwoPinStream(&hr, this, false);
  }
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == __uuidof(IFileSourceFilter)) return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
    return CSource::NonDelegatingQueryInterface(riid, ppv);
  }
  STDMETHODIMP Load(LPCOLESTR name, const AM_MEDIA_TYPE*) override {
    m_file = name;
    return S_OK;
  }
  STDMETHODIMP GetCurFile(LPOLESTR* name, AM_MEDIA_TYPE* mt) override {
    CheckPointer(name, E_POINTER);
    if (mt) *mt = AM_MEDIA_TYPE{};
    return AMGetWideString(m_file.c_str(), name);
  }

 private:
  std::wstring m_file;
};

class OpenPipelineTest : public FrameTest {
 protected:
  // A quarter of a second of a tone, as a 16-bit stereo WAV file.
  CStringW Tone(const std::string& name) {
    return WriteWav(name, 12000, [](int i, int) { return static_cast<short>(6000 * std::sin(0.05 * i)); });
  }
  // A file that no filter can read.
  CStringW Broken(const std::string& name) {
    const fs::path path = m_folder / name;
    std::ofstream(path) << std::string(4096, '\x5A');
    return CStringW(path.wstring().c_str());
  }
  std::vector<bool> FailedMarks() const {
    std::vector<bool> marks;
    for (const auto& entry : m_playlist->Entries()) marks.push_back(entry.failed);
    return marks;
  }
};

TEST_F(OpenPipelineTest, FailedEntriesAreMarkedAndTheNextOnePlaysToItsEnd) {
  Add(Broken("garbage.wav"));
  Add(CStringW((m_folder / "missing.wav").wstring().c_str()));
  Add(Tone("tone.wav"));
  m_playlist->EnsureCurrent();
  m_frame->OpenCurrentEntry();
  ASSERT_TRUE(PumpUntil([&] { return m_frame->EndOfStreamReached(); }));
  EXPECT_EQ(m_frame->GetLoadState(), MediaLoadState::Loaded);
  EXPECT_EQ(FailedMarks(), (std::vector<bool>{true, true, false}));
  EXPECT_EQ(m_frame->ConsecutiveFailures(), 0);
  EXPECT_EQ(m_frame->GetCurrentFileName(), CStringW((m_folder / "tone.wav").wstring().c_str()));
  EXPECT_EQ(m_playlist->Entries()[2].duration, 2500000) << "a quarter of a second";
  // The end of the only pass leaves the media open, paused at its end.
  EXPECT_EQ(m_frame->GetMediaState(), State_Paused);

  m_frame->CloseMediaOrPostpone();
  EXPECT_EQ(m_frame->GetLoadState(), MediaLoadState::Closed);
  EXPECT_EQ(m_frame->m_pGB, nullptr);
  EXPECT_EQ(m_frame->GetLastErrorText(), CStringW(L"Closed"));
}

// The first size of the window is the same to the eye at any DPI.
TEST(MainWindowSize, TheFirstSizeGrowsWithTheMonitorsDpi) {
  if (!qmv::testing::InOwnProcess()) return;
  const fs::path monitors = qmv::testing::MakeTestDir("monitors") / "monitors.txt";
  std::ofstream(monitors) << "monitor x=0 y=0 width=3840 height=2160 dpi=192 primary\n";
  setenv("QMV_DISPLAYS", monitors.c_str(), 1);
  CMainFrame frame;
  ASSERT_TRUE(frame.CreateMainWindow(false));
  CRect rect;
  frame.GetWindowRect(&rect);
  EXPECT_EQ(rect.Width(), 1280);
  EXPECT_EQ(rect.Height(), 960);
  frame.DestroyWindow();
}

TEST_F(OpenPipelineTest, FiveFailuresInARowStopTheWalkOneEntryFurther) {
  for (int i = 0; i < 6; ++i) Add(Broken("broken" + std::to_string(i) + ".wav"));
  Add(Tone("tone.wav"));
  m_playlist->EnsureCurrent();
  m_frame->OpenCurrentEntry();
  ASSERT_TRUE(PumpUntil([&] { return m_frame->GetLoadState() == MediaLoadState::Closed && FailedMarks()[4]; }));
  // Let anything still queued run: nothing more may open.
  DrainMessages();
  EXPECT_EQ(m_frame->GetLoadState(), MediaLoadState::Closed);
  EXPECT_EQ(FailedMarks(), (std::vector<bool>{true, true, true, true, true, false, false}));
  EXPECT_EQ(m_frame->ConsecutiveFailures(), 0);
  EXPECT_EQ(m_frame->GetLastErrorText(), CStringW(L"Cannot render the file"));
  FramePlaylistEntry current;
  ASSERT_TRUE(m_playlist->GetCurrent(&current));
  EXPECT_TRUE(current.fileNames[0].Find(L"broken5.wav") >= 0) << "moved on once more, not opened";
}

TEST_F(OpenPipelineTest, OpensAskedForInsideAScopeWaitForItsEndAndOnlyTheLastRuns) {
  const CStringW first = Tone("first.wav");
  const CStringW second = Tone("second.wav");
  {
    CMainFrame::Scope scope(*m_frame);
    for (const CStringW& file : {first, second}) {
      auto request = std::make_unique<OpenFileData>();
      request->fileNames.push_back(file);
      EXPECT_TRUE(m_frame->OpenMediaOrPostpone(std::move(request)));
    }
    EXPECT_EQ(m_frame->GetLoadState(), MediaLoadState::Closed) << "nothing runs inside the scope";
    EXPECT_EQ(m_frame->DeferredCount(), 2u);
  }
  ASSERT_TRUE(PumpUntil([&] { return m_frame->GetLoadState() == MediaLoadState::Loaded; }));
  auto* request = dynamic_cast<const OpenFileData*>(m_frame->GetLastOpenRequest());
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->fileNames.at(0), second);
  EXPECT_EQ(m_frame->DeferredCount(), 0u);
}

TEST_F(OpenPipelineTest, ACloseDuringAnOpenEndsClosedAndTheNextOpenPlays) {
  const CStringW tone = Tone("tone.wav");
  Add(tone);
  m_playlist->EnsureCurrent();
  m_frame->OpenCurrentEntry();
  // Still loading (the graph thread builds), or already loaded: either way
  // the close leaves nothing open and no result behind.
  m_frame->CloseMediaOrPostpone();
  EXPECT_EQ(m_frame->GetLoadState(), MediaLoadState::Closed);
  EXPECT_EQ(m_frame->m_pGB, nullptr);
  DrainMessages();
  EXPECT_EQ(m_frame->GetLoadState(), MediaLoadState::Closed);

  m_frame->OpenCurrentEntry();
  ASSERT_TRUE(PumpUntil([&] { return m_frame->EndOfStreamReached(); }));
  EXPECT_EQ(m_frame->GetLoadState(), MediaLoadState::Loaded);
}

}  // namespace

namespace {

// A file of which one pin finds no filter: the "Warning" listing it comes
// only when the user asked for it, and the rest plays either way; a file of
// which nothing renders fails after the same Warning.
TEST_F(OpenPipelineTest, APinThatFindsNoFilterIsReportedOnlyWhenAskedFor) {
  for (const bool sound : {true, false}) {
    const GUID& source = sound ? kTwoPinSource : kOnePinSource;
    qmv::platform::RegisterBuiltinClass(source, [sound](IUnknown* outer, REFIID riid, void** ppv) -> HRESULT {
      if (outer) return CLASS_E_NOAGGREGATION;
      auto* filter = new TwoPinSource(sound);
      filter->NonDelegatingAddRef();
      const HRESULT hr = filter->NonDelegatingQueryInterface(riid, ppv);
      filter->NonDelegatingRelease();
      return hr;
    });
    wchar_t clsid[40];
    StringFromGUID2(source, clsid, 40);
    const std::wstring key = std::wstring(L"Media Type\\Extensions\\") + (sound ? L".twopin" : L".onepin");
    ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), L"Source Filter", REG_SZ, clsid,
                                             static_cast<DWORD>((wcslen(clsid) + 1) * sizeof(wchar_t))));
  }
  std::ofstream(m_folder / "clip.twopin") << "two pins";
  std::ofstream(m_folder / "clip.onepin") << "one pin";
  const fs::path log = m_folder / "answers.log";
  setenv("QMV_ANSWERS_LOG", log.c_str(), 1);
  for (const bool report : {true, false}) {
    SCOPED_TRACE(report ? "reported" : "not reported");
    fs::remove(log);
    m_app.m_pSettings->ReportFailedPins = report;
    auto request = std::make_unique<OpenFileData>();
    request->fileNames.push_back(PathOf("clip.twopin"));
    ASSERT_TRUE(m_frame->OpenMediaOrPostpone(std::move(request)));
    ASSERT_TRUE(PumpUntil([&] { return m_frame->GetLoadState() == MediaLoadState::Loaded; }));
    ASSERT_TRUE(PumpUntil([&] { return m_frame->EndOfStreamReached(); }));
    std::string answered;
    if (std::ifstream in(log); in) std::getline(in, answered);
    if (report)
      // The source has no registered name: the graph knows it by its class.
      EXPECT_EQ(0u, answered.find("messagebox\tWarning\t{0D5E0E2D-51A7-4B21-9C3E-7A1F00C0DE01}::Picture")) << answered;
    else
      EXPECT_EQ("", answered);
    m_frame->CloseMediaOrPostpone();
    ASSERT_EQ(m_frame->GetLoadState(), MediaLoadState::Closed);

    // With nothing else in the file the open fails, after the same Warning.
    fs::remove(log);
    auto failing = std::make_unique<OpenFileData>();
    failing->fileNames.push_back(PathOf("clip.onepin"));
    ASSERT_TRUE(m_frame->OpenMediaOrPostpone(std::move(failing)));
    ASSERT_TRUE(PumpUntil([&] { return m_frame->GetLoadState() == MediaLoadState::Closed; }));
    EXPECT_EQ(m_frame->GetLastErrorText(), CStringW(L"Cannot render the file"));
    answered.clear();
    if (std::ifstream in(log); in) std::getline(in, answered);
    if (report)
      EXPECT_EQ(0u, answered.find("messagebox\tWarning\t{0D5E0E2D-51A7-4B21-9C3E-7A1F00C0DE03}::Picture")) << answered;
    else
      EXPECT_EQ("", answered);
  }
  unsetenv("QMV_ANSWERS_LOG");
}

// A file that only the file source could read, the check bytes of a WAVE
// file over a body no parser makes sense of: with the internal MP4 source on
// the user hears the file looks damaged, otherwise that it cannot be
// rendered; the lone source pin never gets a Warning of its own.
TEST_F(OpenPipelineTest, AFileOnlyTheFileSourceCouldReadIsCalledDamagedWhileTheMp4SourceIsOn) {
  std::string bytes = "RIFF";
  bytes += std::string("\xF8\x0F\x00\x00", 4) + "WAVE" + std::string(4084, '\x5A');
  std::ofstream(m_folder / "cut.take", std::ios::binary) << bytes;
  // The check bytes Windows' setup leaves for WAVE files, which the platform
  // writes only with the first File Source a process makes.
  qmv::platform::dshow::RegisterWaveParserEntries();
  const fs::path log = m_folder / "answers.log";
  setenv("QMV_ANSWERS_LOG", log.c_str(), 1);
  size_t mp4 = kSourceFilterCount;
  for (size_t i = 0; i < kSourceFilterCount; ++i)
    if (std::wstring_view(kSourceFilterKeys[i].name) == L"SRC_MP4") mp4 = i;
  ASSERT_LT(mp4, kSourceFilterCount);
  struct Case {
    const char* what;
    bool report, mp4;
    const wchar_t* error;
  } cases[] = {
      {"reported, MP4 source on", true, true,
       L"Cannot render the file. File might be damaged or incomplete. Send file to developers for analysis."},
      {"reported, MP4 source off", true, false, L"Cannot render the file"},
      {"not reported", false, true, L"Cannot render the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(log);
    m_app.m_pSettings->ReportFailedPins = c.report;
    m_app.m_pSettings->SrcFilters[mp4] = c.mp4;
    auto request = std::make_unique<OpenFileData>();
    request->fileNames.push_back(PathOf("cut.take"));
    ASSERT_TRUE(m_frame->OpenMediaOrPostpone(std::move(request)));
    ASSERT_TRUE(PumpUntil([&] { return m_frame->GetLoadState() == MediaLoadState::Closed; }));
    EXPECT_EQ(m_frame->GetLastErrorText(), CStringW(c.error));
    std::string answered;
    if (std::ifstream in(log); in) std::getline(in, answered);
    EXPECT_EQ("", answered);
  }
  unsetenv("QMV_ANSWERS_LOG");
}

}  // namespace
