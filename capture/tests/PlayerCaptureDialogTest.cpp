// The capture settings dialog: the stored choices read at the first device
// and written when the window goes, the camera's formats listed and a typed
// frame rate applied, a crossbar's inputs listed and routed, the output
// file's container and name, and a recording started and stopped through
// the main window; its look at 96 and 192 DPI; the panel made again in a
// new interface language.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "app/AppProfile.h"
#include "capture/PlayerCaptureBar.h"
#include "capture/PlayerCaptureDialog.h"
#include "capture/tests/ComboEntries.h"
#include "capture/tests/PanelLanguage.h"
#include "capture/tests/TestEncoders.h"
#include "dialogs/tests/DialogTestUtil.h"
#include "platform/capture/CaptureDevices.h"
#include "platform/capture/VirtualCapture.h"
#include "platform/com/ComObject.h"
#include "platform/com/comclasses.h"
#include "platform/com/objbase.h"
#include "platform/com/ocidl.h"
#include "platform/com/olectl.h"
#include "platform/comctl/PropertySheet.h"
#include "platform/dshow/amvideo.h"
#include "platform/dshow/baseclasses/amfilter.h"
#include "platform/dshow/captureif.h"
#include "platform/dshow/uuids.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/user/winuser.h"

namespace {

using ATL::CComPtr;
using namespace qmv::dialogs_test;
namespace fs = std::filesystem;

// Takes the place of the main window for the real dialog: it notes each graph build, command and
// status text instead of acting on it, so a test can read back what the dialog asked for. The
// fixture gives it to the dialog together with a plain popup as parent. The tests then store
// profile values, hand over a test-pattern camera or a fake crossbar, send the controls'
// notifications and check the dialog's fields, the controls and these records.
class RecordingHost : public ICaptureDialogHost {
 public:
  struct Build {
    int videoPreview;
    bool videoRecord;
    int audioPreview;
    bool audioRecord;
  };
  // Builds no graph and reports success, so the dialog goes on as after a real build. Each request
  // is appended, so `builds.back()` is the latest one and the size tells how often the dialog
  // asked.
  bool BuildCaptureRecordGraph(int vp, bool vr, int ap, bool ar) override {
    builds.push_back({vp, vr, ap, ar});
    return true;
  }
  // Answers with what the dialog last passed to SetRecording; the test reads the same flag to see
  // whether a click on Record took effect.
  bool IsRecording() const override { return recording; }
  void SetRecording(bool on) override { recording = on; }
  // The dialog is told that a graph exists while CaptureGraphEvents below gives no event
  // interface, so it runs here without graph events.
  bool HasCaptureGraph() const override { return true; }
  IMediaEventEx* CaptureGraphEvents() override { return nullptr; }
  void SendPlayerCommand(UINT id) override { commands.push_back(id); }
  void ShowStatusText(const CString& text) override { status = text; }
  void ClearDuration() override { durationCleared = true; }
  std::vector<Build> builds;
  std::vector<UINT> commands;
  bool recording = false;
  bool durationCleared = false;
  CString status;
};

// Input 0 a tuner (its audio is input 2), input 1 composite, input 2 the
// tuner's audio; output 0 video, routed from the composite input.
class FakeCrossbar final : public IAMCrossbar {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid != IID_IUnknown && riid != __uuidof(IAMCrossbar)) return E_NOINTERFACE;
    *ppv = static_cast<IAMCrossbar*>(this);
    // The reference handed out is counted in `refs`, which is how the crossbar test finds out
    // whether the dialog gave everything back.
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  // Does not delete at zero: the crossbar is a local variable of the test, and its count is kept
  // only to be compared.
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
  STDMETHODIMP get_PinCounts(long* outputs, long* inputs) override {
    *outputs = 2;
    *inputs = 3;
    return S_OK;
  }
  STDMETHODIMP CanRoute(long output, long input) override {
    // Both sides must agree. Input 2 to output 1 is true == true and gives S_OK, input 0 to output
    // 0 is false == false and also S_OK, input 0 to output 1 gives S_FALSE. S_FALSE is a success
    // code, so a caller has to compare with S_OK and not use SUCCEEDED.
    return (input == 2) == (output == 1) ? S_OK : S_FALSE;  // audio to output 1 only
  }
  STDMETHODIMP Route(long output, long input) override {
    // Stored as (output, input), in the order of the arguments. The routing is only noted:
    // get_IsRoutedTo keeps answering input 1 whatever was routed here.
    routes.emplace_back(output, input);
    return S_OK;
  }
  STDMETHODIMP get_IsRoutedTo(long output, long* input) override {
    // For the audio output there is no answer and `*input` stays as the caller left it.
    if (output != 0) return S_FALSE;
    *input = 1;
    return S_OK;
  }
  STDMETHODIMP get_CrossbarPinInfo(BOOL isInput, long index, long* related, long* type) override {
    static const long kTypes[] = {1, 2, 4096};
    static const long kRelated[] = {2, -1, 0};
    // Only the three inputs are described, so asking about an output pin fails. For input 0 the
    // answer is related pin 2 and type 1, the link by which choosing the tuner finds its sound;
    // input 1 has -1, no related pin.
    if (!isInput || index < 0 || index > 2) return E_INVALIDARG;
    *related = kRelated[index];
    *type = kTypes[index];
    return S_OK;
  }
  // Starts at 1 for the test's own hold, so 1 is also the count to expect once the dialog has let
  // go.
  ULONG refs = 1;
  std::vector<std::pair<long, long>> routes;
};

// A control's notification to the dialog, as the control sends it.
void Command(CWnd& dialog, int id, WORD code) {
  // SendMessage returns only after the dialog has handled the notification, so a test can check
  // the result on the next line. The id goes in the low word and the code in the high word, with
  // the control's window in LPARAM.
  dialog.SendMessage(WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(::GetDlgItem(dialog.m_hWnd, id)));
}

// Holds one dialog at a time with the things it works on. They are members so that TearDown can
// take them apart in a fixed order, also after a test that ended early on an ASSERT.
class PlayerCaptureDialogTest : public PlayerDialogTest {
 protected:
  void SetUp() override {
    PlayerDialogTest::SetUp();
    // COM has to be up on this thread before the capture filters are registered and a camera is
    // made. SUCCEEDED also accepts S_FALSE, the answer when the thread was initialized already.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    qmv::platform::capture::EnsureCaptureFilters();
    m_folder = qmv::testing::MakeTestDir("capture-dialog");
    m_parent.CreateEx(0, L"Static", L"", WS_POPUP, CRect(0, 0, 300, 700), nullptr, 0);
  }
  void TearDown() override {
    // The window goes while the host and the parent still exist, because closing it can still
    // write settings. The camera is released by hand further down since the member's own
    // destructor would run only after CoUninitialize.
    if (m_dialog && m_dialog->GetSafeHwnd()) m_dialog->DestroyWindow();
    m_dialog.reset();
    m_parent.DestroyWindow();
    m_camera.Release();
    CoUninitialize();
    PlayerDialogTest::TearDown();
  }
  CPlayerCaptureDialog& Make() {
    // Puts a new dialog object in place of the last one. A test that calls this twice destroys the
    // first window beforehand, which is also what makes the first dialog store its settings.
    m_dialog = std::make_unique<CPlayerCaptureDialog>(&m_host, &m_parent);
    EXPECT_TRUE(m_dialog->Create(IDD_CAPTURE_DIALOG, &m_parent));
    return *m_dialog;
  }
  // The test-pattern camera's capture pin configuration.
  CComPtr<IAMStreamConfig> Camera() {
    qmv::platform::capture::CameraDescription description;
    EXPECT_TRUE(qmv::platform::capture::ParseCameraDescription(L"sizes=640x480;rates=30;formats=YUY2", description));
    // The filter is kept in `m_camera` for as long as the dialog uses the pin's configuration.
    // There is room for one camera, so a test that needs another releases this one first, as the
    // look test does between its two sizes.
    EXPECT_EQ(S_OK, qmv::platform::capture::CreateTestPatternCamera(description, &m_camera));
    CComPtr<IEnumPins> pins;
    CComPtr<IPin> pin;
    m_camera->EnumPins(&pins);
    // The first pin enumerated is taken as the capture pin, and the configuration interface is
    // asked of the pin, not of the filter.
    pins->Next(1, &pin, nullptr);
    CComPtr<IAMStreamConfig> config;
    pin->QueryInterface(&config);
    return config;
  }

  fs::path m_folder;
  CWnd m_parent;
  RecordingHost m_host;
  CComPtr<IBaseFilter> m_camera;
  std::unique_ptr<CPlayerCaptureDialog> m_dialog;
};

TEST_F(PlayerCaptureDialogTest, StoredChoicesAreReadAtTheFirstDeviceAndWrittenWhenTheWindowGoes) {
  // A window that never loaded its settings writes none.
  Make();
  m_dialog->DestroyWindow();
  // -7 is only the default passed in here, so getting it back shows that the entry was not
  // written.
  EXPECT_EQ(-7, AppGetProfileInt(L"Capture", L"VidOutput", -7));

  const CString folder(m_folder.wstring().c_str());
  // These entries have to be in the profile before LoadCaptureSettings reads them; writing them
  // later would not change the dialog's fields.
  AppWriteProfileInt(L"Capture", L"VidPreview", 2);
  AppWriteProfileInt(L"Capture", L"AudOutput", 0);
  AppWriteProfileInt(L"Capture", L"FileFormat", 2);
  AppWriteProfileString(L"Capture", L"FileName", folder + L"\\clip_[time].avi");
  CPlayerCaptureDialog& d = Make();
  d.LoadCaptureSettings();
  EXPECT_EQ(2, d.videoPreview);
  // The stored 2 is the third state of the check box, neither checked nor unchecked.
  EXPECT_EQ(BST_INDETERMINATE, d.m_prevvidcheck.GetCheck());
  EXPECT_EQ(0, d.recordAudio);
  // Matroska: the name takes its extension, the buffer counts are not used.
  EXPECT_EQ(std::wstring(folder + L"\\clip_[time].mkv"), Text(d, IDC_CAPTURE_FILENAME));
  EXPECT_EQ((std::vector<std::wstring>{L"AVI", L"Ogg Media", L"Matroska", L"DirectShow Media"}),
            ComboEntries(d.m_fileformat.GetSafeHwnd()));
  EXPECT_FALSE(Enabled(d, IDC_CAPTURE_VIDBUFFERS));
  // Ogg Media without its multiplexer cannot record.
  d.m_fileformat.SetCurSel(1);
  // SetCurSel changes the list without notifying the parent, so the test sends the selection
  // change itself. Without it the file name and the Record button would keep the state of the
  // earlier format.
  Command(d, IDC_CAPTURE_FILEFORMAT, CBN_SELCHANGE);
  EXPECT_FALSE(Enabled(d, IDC_CAPTURE_RECORD));
  EXPECT_EQ(std::wstring(folder + L"\\clip_[time].ogm"), Text(d, IDC_CAPTURE_FILENAME));
  d.m_fileformat.SetCurSel(3);
  Command(d, IDC_CAPTURE_FILEFORMAT, CBN_SELCHANGE);
  d.DestroyWindow();
  // The profile held 2 before, so a 3 can only come from the dialog writing its last choice. The
  // two values after it were not touched and have to come out as they went in.
  EXPECT_EQ(3, AppGetProfileInt(L"Capture", L"FileFormat", -1));
  EXPECT_EQ(2, AppGetProfileInt(L"Capture", L"VidPreview", -1));
  EXPECT_EQ(0, AppGetProfileInt(L"Capture", L"AudOutput", -1));
  EXPECT_EQ(folder + L"\\clip_[time].dsm", AppGetProfileString(L"Capture", L"FileName", L""));
}

TEST_F(PlayerCaptureDialogTest, TheCamerasFormatsAreListedAndATypedFrameRateIsAppliedWithEnter) {
  CPlayerCaptureDialog& d = Make();
  d.LoadCaptureSettings();
  d.SetVideoDevice(L"@device:test\\camera", Camera(), static_cast<IAMCrossbar*>(nullptr), nullptr);
  EXPECT_EQ(std::vector<std::wstring>{L"YUY2"}, ComboEntries(d.m_vidtype.GetSafeHwnd()));
  const auto sizes = ComboEntries(d.m_vidsize.GetSafeHwnd());
  EXPECT_NE(std::find(sizes.begin(), sizes.end(), L"640x480 30.00"), sizes.end());
  EXPECT_TRUE(Enabled(d, IDC_CAPTURE_SET));
  EXPECT_TRUE(Enabled(d, IDC_CAPTURE_RECORD));
  ASSERT_EQ(FORMAT_VideoInfo, d.videoFormat.formattype);
  // The time per frame is in units of 100 ns: 10,000,000 / 30 gives 333333, the camera's own rate.
  EXPECT_EQ(333333, reinterpret_cast<VIDEOINFOHEADER*>(d.videoFormat.pbFormat)->AvgTimePerFrame);

  // Setting the device may already have asked for builds, so the count is taken now and only the
  // growth caused by Enter is checked.
  const size_t before = m_host.builds.size();
  SetText(d, IDC_CAPTURE_FPS, L"25");
  d.m_vidfpsedit.SetFocus();
  // Enter is sent to the frame rate field while it has the focus. The typed 25 then becomes
  // 10,000,000 / 25 = 400000, and exactly one more build is asked for, without recording.
  PressKey(d, d.m_vidfpsedit.GetSafeHwnd(), VK_RETURN);
  EXPECT_EQ(400000, reinterpret_cast<VIDEOINFOHEADER*>(d.videoFormat.pbFormat)->AvgTimePerFrame);
  ASSERT_EQ(before + 1, m_host.builds.size());
  EXPECT_FALSE(m_host.builds.back().videoRecord);
  // The applied format is kept for the device, below a key without backslashes.
  AM_MEDIA_TYPE* stored = nullptr;
  ASSERT_TRUE(LoadDeviceFormat(L"@device:test\\camera", &stored));
  EXPECT_EQ(400000, reinterpret_cast<VIDEOINFOHEADER*>(stored->pbFormat)->AvgTimePerFrame);
  // LoadDeviceFormat hands over a media type that the caller owns, so both the structure and its
  // format block are freed here.
  DeleteMediaType(stored);

  // Closing the media lets the device go: the lists empty and switch off.
  d.SetVideoDevice(CString(), nullptr, static_cast<IAMCrossbar*>(nullptr), nullptr);
  EXPECT_TRUE(ComboEntries(d.m_vidtype.GetSafeHwnd()).empty());
  EXPECT_FALSE(Enabled(d, IDC_CAPTURE_VIDTYPE));
  EXPECT_FALSE(Enabled(d, IDC_CAPTURE_RECORD));
}

TEST_F(PlayerCaptureDialogTest, ACrossbarsVideoInputsAreListedAndAChosenOneIsRoutedWithItsSound) {
  CPlayerCaptureDialog& d = Make();
  FakeCrossbar crossbar;
  // No stream configuration is passed, only the crossbar, so what is listed comes from the
  // crossbar's pins. Of its three inputs only the two video ones appear.
  d.SetVideoDevice(L"@device:test\\card", nullptr, &crossbar, nullptr);
  EXPECT_EQ((std::vector<std::wstring>{L"Tuner", L"Composite"}), ComboEntries(d.m_vidinput.GetSafeHwnd()));
  // The input an output is routed from is the one shown, and it is routed again.
  EXPECT_EQ(1, d.m_vidinput.GetCurSel());
  EXPECT_FALSE(d.IsTunerInputSelected());
  // Setting the device already routed the input shown. Those entries are dropped so that the
  // comparison below sees only what the choice itself routes.
  crossbar.routes.clear();
  ASSERT_TRUE(d.SelectVideoInput(0));
  EXPECT_TRUE(d.IsTunerInputSelected());
  // Read as (output, input): the tuner goes to the video output 0, and its related input 2 goes to
  // the audio output 1.
  EXPECT_EQ((std::vector<std::pair<long, long>>{{0, 0}, {1, 2}}), crossbar.routes);
  EXPECT_FALSE(d.SelectVideoInput(2));  // the audio input is not listed
  // The crossbar lives on this function's stack while the dialog belongs to the fixture and
  // outlives it. The dialog therefore has to drop its references here; the count of 1 left over is
  // the test's own.
  d.SetVideoDevice(CString(), nullptr, static_cast<IAMCrossbar*>(nullptr), nullptr);
  EXPECT_EQ(1u, crossbar.refs);
}

TEST_F(PlayerCaptureDialogTest, RecordStartsTheRecordBranchesIntoTheNamedFilesAndStopLocksNothingAnyMore) {
  const CString folder(m_folder.wstring().c_str());
  AppWriteProfileString(L"Capture", L"FileName", folder + L"\\take_[time].avi");
  AppWriteProfileInt(L"Capture", L"FileFormat", 0);
  // Asks for the sound in a file of its own, which is why an audio multiplexer and an audio sink
  // are expected next to the video's further down.
  AppWriteProfileInt(L"Capture", L"SepAudio", 1);
  AppWriteProfileInt(L"Capture", L"VidBuffers", 5);
  CPlayerCaptureDialog& d = Make();
  d.LoadCaptureSettings();
  d.SetVideoDevice(L"@device:test\\camera", Camera(), static_cast<IAMCrossbar*>(nullptr), nullptr);
  // Remembered to be compared after Stop, which should bring the controls back to the state they
  // had before recording.
  const bool sizeEnabled = Enabled(d, IDC_CAPTURE_VIDSIZE);
  EXPECT_TRUE(sizeEnabled);
  ASSERT_TRUE(Enabled(d, IDC_CAPTURE_RECORD));
  Command(d, IDC_CAPTURE_RECORD, BN_CLICKED);
  // If the dialog refused to record, the text of its first message box becomes the failure
  // message.
  ASSERT_TRUE(m_host.recording) << (MessageBoxes().empty() ? std::wstring() : MessageBoxes().front());
  ASSERT_FALSE(m_host.builds.empty());
  EXPECT_TRUE(m_host.builds.back().videoRecord);
  EXPECT_TRUE(m_host.builds.back().audioRecord);
  EXPECT_EQ(std::vector<UINT>{887}, m_host.commands);
  // Every control but Stop is off while recording.
  EXPECT_EQ(L"Stop", Text(d, IDC_CAPTURE_RECORD));
  EXPECT_TRUE(Enabled(d, IDC_CAPTURE_RECORD));
  EXPECT_FALSE(Enabled(d, IDC_CAPTURE_VIDSIZE));
  EXPECT_FALSE(Enabled(d, IDC_CAPTURE_BROWSE));
  // The AVI goes through a File Writer named with the time; the sound also
  // into a WAV of the same name; the streams through buffer filters.
  ASSERT_TRUE(d.mux && d.sink && d.audioMux && d.audioSink && d.videoBuffer);
  EXPECT_TRUE(d.audioBuffer);  // record audio is on: the buffer waits for a device's sound
  // Gives the file name a sink was set to, or an empty string if there is no sink, no
  // IFileSinkFilter on it or no name. GetCurFile allocates the name for the caller, hence the
  // CoTaskMemFree after copying it.
  auto fileOf = [](IBaseFilter* sink) {
    CComQIPtr<IFileSinkFilter> named = sink;
    LPOLESTR name = nullptr;
    std::wstring text;
    if (named && SUCCEEDED(named->GetCurFile(&name, nullptr)) && name) {
      text = name;
      CoTaskMemFree(name);
    }
    return text;
  };
  const std::wstring video = fileOf(d.sink), audio = fileOf(d.audioSink);
  // `[time]` has to be replaced by a four-digit year and two-digit month and day, an underscore,
  // then two digits each for hours, minutes and seconds. The leading `.*` takes in the folder.
  EXPECT_TRUE(std::regex_match(video, std::wregex(L".*take_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.avi"))) << video;
  // Cutting the last three characters, `avi`, and adding `wav` keeps everything before them. The
  // two names can only match if both carry the same time, even when the clock moves on between
  // making them.
  EXPECT_EQ(video.substr(0, video.size() - 3) + L"wav", audio);

  // The same button stops the recording. The dialog then asks for a graph without the video record
  // branch, and the buffer filter made for the recording is gone.
  Command(d, IDC_CAPTURE_RECORD, BN_CLICKED);
  EXPECT_FALSE(m_host.recording);
  EXPECT_FALSE(m_host.builds.back().videoRecord);
  EXPECT_TRUE(m_host.durationCleared);
  EXPECT_EQ(CString(L"Completing..."), m_host.status);
  EXPECT_EQ(L"Record", Text(d, IDC_CAPTURE_RECORD));
  EXPECT_EQ(sizeEnabled, Enabled(d, IDC_CAPTURE_VIDSIZE));
  EXPECT_TRUE(Enabled(d, IDC_CAPTURE_BROWSE));
  EXPECT_FALSE(d.videoBuffer);
}

// Encoders of the compressor categories made by the test: two that name a
// property page (one video, one audio) and one with a Video for Windows
// configuration dialog instead.
DEFINE_GUID(kPagedVideoEncoder, 0xE1C0DE01, 0x6A2B, 0x4C3D, 0x9E, 0x4F, 0x50, 0x61, 0x72, 0x83, 0x94, 0x01);
// The four ids differ in their last byte alone, which is enough for each to be registered as a
// class of its own.
DEFINE_GUID(kPagedAudioEncoder, 0xE1C0DE01, 0x6A2B, 0x4C3D, 0x9E, 0x4F, 0x50, 0x61, 0x72, 0x83, 0x94, 0x02);
DEFINE_GUID(kVfwVideoEncoder, 0xE1C0DE01, 0x6A2B, 0x4C3D, 0x9E, 0x4F, 0x50, 0x61, 0x72, 0x83, 0x94, 0x03);
DEFINE_GUID(kBitRatePage, 0xE1C0DE01, 0x6A2B, 0x4C3D, 0x9E, 0x4F, 0x50, 0x61, 0x72, 0x83, 0x94, 0x04);

// An encoder that can be listed, chosen and configured but has no pins, so it can't be connected.
// `m_paged` decides which of the two ways of configuring it admits to; both are implemented, and
// the interface query hides the other one.
class CTestEncoder final : public CBaseFilter, public ISpecifyPropertyPages, public IAMVfwCompressDialogs {
 public:
  CTestEncoder(REFCLSID clsid, bool paged) : CBaseFilter(L"Test encoder", nullptr, &m_lock, clsid), m_paged(paged) {}
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    // A paged encoder hides the Video for Windows interface and the other kind hides its pages:
    // the unmatched request falls through to the base class, which knows neither. That is what
    // makes the dialog take one path or the other.
    if (m_paged && riid == __uuidof(ISpecifyPropertyPages))
      return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
    if (!m_paged && riid == __uuidof(IAMVfwCompressDialogs))
      return GetInterface(static_cast<IAMVfwCompressDialogs*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
  }
  int GetPinCount() override { return 0; }
  CBasePin* GetPin(int) override { return nullptr; }
  STDMETHODIMP GetPages(CAUUID* pages) override {
    pages->cElems = 1;
    // The array passes to the caller, who frees it with CoTaskMemFree, so it can't be static or a
    // member. Its one entry is the class the test registers for CBitRatePage.
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    pages->pElems[0] = kBitRatePage;
    return S_OK;
  }
  STDMETHODIMP ShowDialog(int dialog, HWND parent) override {
    // Notes the calls in order with their parent window. S_OK for a query means that the dialog
    // asked about exists, so a configuration call can follow.
    dialogs.emplace_back(dialog, parent);
    return S_OK;
  }
  STDMETHODIMP GetState(LPVOID, int*) override { return E_NOTIMPL; }
  STDMETHODIMP SetState(LPVOID, int) override { return E_NOTIMPL; }
  STDMETHODIMP SendDriverMessage(int, long, long) override { return E_NOTIMPL; }

  // What the page stored, and the dialog calls that came.
  LONG bitRate = 0;
  std::vector<std::pair<int, HWND>> dialogs;
  // The instances made, latest last.
  static inline std::vector<CTestEncoder*> made;

 private:
  CCritSec m_lock;
  bool m_paged;
};

// The encoder's page: one field, its bit rate, stored by Apply.
class CBitRatePage final : public qmv::platform::ComObject<IPropertyPage> {
 public:
  // The control id of the edit field. Apply finds the field by it, and EncoderFrameUser uses it to
  // type into the page.
  static constexpr int kField = 100;
  STDMETHODIMP SetPageSite(IPropertyPageSite*) override { return S_OK; }
  STDMETHODIMP Activate(HWND parent, LPCRECT rect, BOOL) override {
    // Created without WS_VISIBLE, since showing is left to Show. WS_EX_CONTROLPARENT lets the Tab
    // key of the surrounding dialog reach the field inside.
    m_window = CreateWindowExW(WS_EX_CONTROLPARENT, L"Static", L"", WS_CHILD, rect->left, rect->top,
                               rect->right - rect->left, rect->bottom - rect->top, parent, nullptr, nullptr, nullptr);
    CreateWindowExW(0, L"Static", L"Bit rate (kbit/s):", WS_CHILD | WS_VISIBLE, 10, 14, 120, 20, m_window, nullptr,
                    nullptr, nullptr);
    // The field starts with the encoder's present rate, so SetObjects has to come before Activate;
    // with no encoder it shows 0.
    CreateWindowExW(WS_EX_CLIENTEDGE, L"Edit", std::to_wstring(m_encoder ? m_encoder->bitRate : 0).c_str(),
                    WS_CHILD | WS_VISIBLE | WS_TABSTOP, 140, 10, 80, 24, m_window,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(kField)), nullptr, nullptr);
    return m_window ? S_OK : E_FAIL;
  }
  STDMETHODIMP Deactivate() override {
    DestroyWindow(m_window);
    m_window = nullptr;
    return S_OK;
  }
  STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override {
    static constexpr wchar_t kTitle[] = L"Encoding";
    // The size of the array includes the terminating zero, so the copy fits exactly. The title
    // belongs to the caller, who frees it.
    info->pszTitle = static_cast<LPOLESTR>(CoTaskMemAlloc(sizeof(kTitle)));
    std::wcscpy(info->pszTitle, kTitle);
    // Wide and high enough for the controls made in Activate: the field ends at 140 + 80 = 220
    // across and 10 + 24 = 34 down.
    info->size = {240, 60};
    return S_OK;
  }
  STDMETHODIMP SetObjects(ULONG count, IUnknown** objects) override {
    m_encoder = nullptr;
    CComPtr<ISpecifyPropertyPages> pages;
    // The downcast holds only because this page is named by CTestEncoder alone. The pointer is
    // kept without a reference, as `pages` releases its own on return, so whoever shows the page
    // has to keep the encoder alive. A count of 0 leaves the page without an encoder.
    if (count && SUCCEEDED(objects[0]->QueryInterface(&pages))) m_encoder = static_cast<CTestEncoder*>(pages.p);
    return S_OK;
  }
  STDMETHODIMP Show(UINT show) override {
    ShowWindow(m_window, static_cast<int>(show));
    return S_OK;
  }
  STDMETHODIMP Move(LPCRECT rect) override {
    MoveWindow(m_window, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
    return S_OK;
  }
  // Dirty until applied: OK always reaches it.
  STDMETHODIMP IsPageDirty() override { return m_applied ? S_FALSE : S_OK; }
  STDMETHODIMP Apply() override {
    wchar_t text[32] = {};
    GetWindowTextW(GetDlgItem(m_window, kField), text, 32);
    // Reads the text as a decimal number, so "6400" stores 6400 and text that doesn't start with a
    // number stores 0. The field has to exist still, so this must run before Deactivate.
    if (m_encoder) m_encoder->bitRate = std::wcstol(text, nullptr, 10);
    m_applied = true;
    return S_OK;
  }
  STDMETHODIMP Help(LPCOLESTR) override { return E_NOTIMPL; }
  STDMETHODIMP TranslateAccelerator(tagMSG*) override { return E_NOTIMPL; }

 private:
  HWND m_window = nullptr;
  CTestEncoder* m_encoder = nullptr;
  bool m_applied = false;
};

// The user at the encoder's frame, which is modal: once its page is up, a
// thread timer hands the frame to `look`, types the bit rate and presses OK.
struct EncoderFrameUser {
  // Everything here is static because a timer procedure gets no pointer of its own. A test sets
  // these values before it starts the timer and then reads `seen`.
  static inline std::wstring caption;
  static inline const wchar_t* typed = L"";
  static inline std::function<void(HWND)> look;
  static inline bool seen = false;
  static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) {
    HWND sheet = FindWindowW(nullptr, caption.c_str());
    // The frame or its page may not be up yet. Returning without stopping the timer means that the
    // next tick tries again.
    if (!sheet || !PropSheet_GetCurrentPageHwnd(sheet)) return;
    // Stopped before anything else, so that messages handled during `look` or while the frame
    // closes can't start a second round.
    KillTimer(nullptr, id);
    seen = true;
    if (look) look(sheet);
    // The handle from the property sheet is the page that hosts ours, and its first child is the
    // window made in Activate. GetDlgItem looks only at direct children, so it has to be given
    // that inner window.
    HWND page = GetWindow(PropSheet_GetCurrentPageHwnd(sheet), GW_CHILD);
    SetWindowTextW(GetDlgItem(page, CBitRatePage::kField), typed);
    PropSheet_PressButton(sheet, PSBTN_OK);
  }
};

HRESULT MakeEncoder(REFCLSID clsid, bool paged, REFIID riid, void** ppv) {
  auto* encoder = new CTestEncoder(clsid, paged);
  // The list holds plain pointers without references. An entry can be used only while the dialog
  // or another owner keeps the encoder, which is why tests look at the latest one right after
  // choosing it.
  CTestEncoder::made.push_back(encoder);
  // A new filter starts with a count of zero. Holding it during the query keeps it alive, and the
  // release afterwards leaves just the caller's reference, or destroys the object if the interface
  // was refused.
  encoder->NonDelegatingAddRef();
  const HRESULT hr = encoder->NonDelegatingQueryInterface(riid, ppv);
  encoder->NonDelegatingRelease();
  return hr;
}

// Two registrations are needed: the class lets the encoder be created, the category entry lets it
// be listed. The id and `paged` are captured by value because the maker runs long after this
// function has returned.
void RegisterTestEncoder(REFCLSID clsid, LPCWSTR name, const CLSID& category, bool paged) {
  qmv::platform::RegisterBuiltinClass(
      clsid, [clsid, paged](IUnknown*, REFIID riid, void** ppv) { return MakeEncoder(clsid, paged, riid, ppv); });
  RegisterTestEncoderEntry(clsid, name, category);
}

// Picks `label` in the encoder list `id` as the user does.
void ChooseEncoder(CWnd& dialog, int id, const wchar_t* label) {
  HWND list = ::GetDlgItem(dialog.m_hWnd, id);
  // Searches the whole list for the entire text. CB_ERR is -1, so a missing label fails the check
  // below instead of clearing the selection.
  const LRESULT at = ::SendMessageW(list, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(label));
  ASSERT_GE(at, 0) << CStringA(label).GetString();
  ::SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
  // CB_SETCURSEL sends no notification, so the change is announced here. For an encoder with pages
  // this call returns only after its frame has closed.
  Command(dialog, id, CBN_SELCHANGE);
}

TEST_F(PlayerCaptureDialogTest, ChoosingAnEncoderShowsItsPagesWhoseSettingsReachItAndTheChoiceIsKept) {
  qmv::platform::RegisterBuiltinClass(kBitRatePage, [](IUnknown*, REFIID riid, void** ppv) {
    return qmv::platform::HandOut(new CBitRatePage(), riid, ppv);
  });
  RegisterTestEncoder(kPagedVideoEncoder, L"Paged Video Encoder", CLSID_VideoCompressorCategory, true);
  RegisterTestEncoder(kPagedAudioEncoder, L"Paged Audio Encoder", CLSID_AudioCompressorCategory, true);
  RegisterTestEncoder(kVfwVideoEncoder, L"Configurable Encoder", CLSID_VideoCompressorCategory, false);
  CPlayerCaptureDialog& d = Make();
  d.LoadCaptureSettings();

  struct Case {
    int list;
    const wchar_t* label;
    const wchar_t* typed;
    LONG stored;
    const GUID* category;
    const GUID* clsid;
    ATL::CComPtr<IBaseFilter> CaptureChoices::*encoder;
  } cases[] = {
      {IDC_CAPTURE_VIDENC, L"(DS) Paged Video Encoder", L"6400", 6400, &CLSID_VideoCompressorCategory,
       &kPagedVideoEncoder, &CaptureChoices::videoEncoder},
      {IDC_CAPTURE_AUDENC, L"(DS) Paged Audio Encoder", L"192", 192, &CLSID_AudioCompressorCategory,
       &kPagedAudioEncoder, &CaptureChoices::audioEncoder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CStringA(c.label).GetString());
    // The frame comes up at once, captioned with the encoder's label; what
    // the user types there and confirms reaches the encoder the dialog keeps.
    EncoderFrameUser::caption = std::wstring(c.label) + L" Properties";
    EncoderFrameUser::typed = c.typed;
    EncoderFrameUser::look = nullptr;
    EncoderFrameUser::seen = false;
    // Started before the choice, since choosing blocks in the modal frame until it is closed. The
    // frame's message loop delivers the timer, and Tick stops it by the id it receives.
    SetTimer(nullptr, 0, 1, &EncoderFrameUser::Tick);
    ChooseEncoder(d, c.list, c.label);
    EXPECT_TRUE(EncoderFrameUser::seen);
    ASSERT_TRUE(d.*c.encoder);
    ASSERT_FALSE(CTestEncoder::made.empty());
    CTestEncoder* shown = CTestEncoder::made.back();
    // The instance whose page was shown has to be the very one the dialog keeps. A second instance
    // of the same class would not have the typed rate.
    EXPECT_EQ(static_cast<IBaseFilter*>(shown), (d.*c.encoder).p);
    EXPECT_EQ(c.stored, shown->bitRate);
    // The choice is kept by the encoder's display name, which names its class.
    const CString stored = AppGetProfileString(EncoderChoiceSection(*c.category), L"DisplayName", L"");
    wchar_t clsid[40] = {};
    StringFromGUID2(*c.clsid, clsid, 40);
    EXPECT_EQ(0, stored.Find(L"@device:sw:")) << CStringA(stored).GetString();
    // Find gives -1 when there is no match, so a position above 0 means that the class id stands
    // somewhere after the prefix checked above.
    EXPECT_LT(0, stored.Find(clsid)) << CStringA(stored).GetString();
  }

  // An encoder without pages shows its Video for Windows configuration, over the dialog.
  ChooseEncoder(d, IDC_CAPTURE_VIDENC, L"(DS) Configurable Encoder");
  CTestEncoder* configured = CTestEncoder::made.back();
  EXPECT_EQ((std::vector<std::pair<int, HWND>>{{VfwCompressDialog_QueryConfig, nullptr},
                                               {VfwCompressDialog_Config, d.GetSafeHwnd()}}),
            configured->dialogs);

  // How the frame looks over the dialog, at 96 and 192 DPI.
  SaveModalLooks("capture-encoder-pages", [&](const std::function<void(HWND)>& shoot) {
    EncoderFrameUser::caption = L"(DS) Paged Video Encoder Properties";
    EncoderFrameUser::typed = L"800";
    // Tick calls this while the frame is still open and before it presses OK, which is the only
    // time the frame can be photographed.
    EncoderFrameUser::look = shoot;
    SetTimer(nullptr, 0, 1, &EncoderFrameUser::Tick);
    ChooseEncoder(d, IDC_CAPTURE_AUDENC, L"Uncompressed");
    ChooseEncoder(d, IDC_CAPTURE_VIDENC, L"(DS) Paged Video Encoder");
  });
  // These statics outlive the test, so the callback, which is meant for use during SaveModalLooks,
  // and the plain encoder pointers are dropped here.
  EncoderFrameUser::look = nullptr;
  CTestEncoder::made.clear();
}

TEST_F(PlayerCaptureDialogTest, TheSystemsAudioCompressorsAreOfferedWithTheFormatsTheyCode) {
  CPlayerCaptureDialog& d = Make();
  d.LoadCaptureSettings();
  const auto encoders = ComboEntries(::GetDlgItem(d.m_hWnd, IDC_CAPTURE_AUDENC));
  for (const wchar_t* label : {L"(DS) MPEG Layer-3", L"(DS) IMA ADPCM", L"(DS) Microsoft ADPCM", L"(DS) CCITT A-Law",
                               L"(DS) CCITT u-Law", L"(DS) GSM 6.10"})
    EXPECT_NE(encoders.end(), std::find(encoders.begin(), encoders.end(), label)) << CStringA(label).GetString();

  // MPEG Layer-3: its one type, and 128 kbit/s CD-rate stereo chosen among its rates.
  ChooseEncoder(d, IDC_CAPTURE_AUDENC, L"(DS) MPEG Layer-3");
  ASSERT_TRUE(d.audioEncoder);
  EXPECT_EQ(std::vector<std::wstring>{L"0x055 "}, ComboEntries(::GetDlgItem(d.m_hWnd, IDC_CAPTURE_AUDENCTYPE)));
  EXPECT_EQ(L" 44100KHz 0bps stereo 128kbps ", Text(d, IDC_CAPTURE_AUDENCFORMAT));
  ASSERT_EQ(FORMAT_WaveFormatEx, d.audioEncoderFormat.formattype);
  // 128 kbit/s is 128,000 / 8 = 16,000 bytes per second.
  EXPECT_EQ(16000u, reinterpret_cast<const WAVEFORMATEX*>(d.audioEncoderFormat.pbFormat)->nAvgBytesPerSec);
  const auto sizes = ComboEntries(::GetDlgItem(d.m_hWnd, IDC_CAPTURE_AUDENCFORMAT));
  EXPECT_NE(sizes.end(), std::find(sizes.begin(), sizes.end(), L" 22050KHz 0bps mono  32kbps "));

  // Another format picked is what the encoder is to put out.
  HWND formats = ::GetDlgItem(d.m_hWnd, IDC_CAPTURE_AUDENCFORMAT);
  const LRESULT at = ::SendMessageW(formats, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                    reinterpret_cast<LPARAM>(L" 48000KHz 0bps stereo 320kbps "));
  ASSERT_GE(at, 0);
  ::SendMessageW(formats, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
  Command(d, IDC_CAPTURE_AUDENCFORMAT, CBN_SELCHANGE);
  // The format block is fetched again after the choice, since the dialog may have replaced the
  // earlier one. 320 kbit/s is 320,000 / 8 = 40,000 bytes per second.
  const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(d.audioEncoderFormat.pbFormat);
  EXPECT_EQ(48000u, wfx->nSamplesPerSec);
  EXPECT_EQ(40000u, wfx->nAvgBytesPerSec);
}

TEST_F(PlayerCaptureDialogTest, LooksAtBothDpisAndIsTwiceAsLargeAt192) {
  std::vector<int> widths;
  SaveLooks(
      "capture-dialog",
      [&] {
        CPlayerCaptureDialog& d = Make();
        d.LoadCaptureSettings();
        d.SetVideoDevice(L"@device:test\\camera", Camera(), static_cast<IAMCrossbar*>(nullptr), nullptr);
        return capture::test::ShowSizedInParent(d, m_parent, widths);
      },
      [&] {
        // Clears away this size's window and camera, so that the next one starts with a new dialog
        // and a free `m_camera`.
        m_dialog->DestroyWindow();
        m_camera.Release();
      });
  // The template's 132 dialog units.
  capture::test::ExpectTwiceAsWideAt192(widths, 132);
}

TEST_F(PlayerCaptureDialogTest, ALanguageChangeRemakesThePanelInTheNewLanguageWithItsChoicesKept) {
  capture::test::PanelInLanguages<CPlayerCaptureBar> panel(&m_host);
  ASSERT_TRUE(panel.Create());
  // The dialog object is a member of the bar and stays the same through a language change. Only
  // the windows are made again, so this reference holds, while control handles fetched earlier
  // would not.
  CPlayerCaptureDialog& d = panel.bar.m_capdlg;
  auto& language = panel.language;

  // No device was ever opened: the texts change, nothing is loaded.
  language.German();
  EXPECT_EQ(L"Aufnahmeeinstellungen", panel.Title());
  EXPECT_EQ(L"Bild aufnehmen", Text(d, IDC_CAPTURE_RECVIDEO));
  EXPECT_FALSE(d.SettingsLoaded());
  EXPECT_TRUE(ComboEntries(d.m_fileformat.GetSafeHwnd()).empty());
  language.English();

  // With a camera, Matroska chosen and a size picked, the new window
  // shows the same choices in the other language.
  d.LoadCaptureSettings();
  d.SetVideoDevice(L"@device:test\\camera", Camera(), static_cast<IAMCrossbar*>(nullptr), nullptr);
  d.m_fileformat.SetCurSel(2);
  Command(d, IDC_CAPTURE_FILEFORMAT, CBN_SELCHANGE);
  const auto sizes = ComboEntries(d.m_vidsize.GetSafeHwnd());
  const auto vga = std::find(sizes.begin(), sizes.end(), L"640x480 30.00");
  ASSERT_NE(vga, sizes.end());
  // The index comes from the listed text, so the test doesn't depend on where the camera's sizes
  // stand in the list.
  d.m_vidsize.SetCurSel(static_cast<int>(vga - sizes.begin()));
  Command(d, IDC_CAPTURE_VIDSIZE, CBN_SELCHANGE);
  const std::wstring file = Text(d, IDC_CAPTURE_FILENAME);
  ASSERT_EQ(L".mkv", file.substr(file.size() - 4));

  language.German();
  EXPECT_EQ(L"Aufnahmeeinstellungen", panel.Title());
  struct Row {
    int id;
    const wchar_t* text;
  } german[] = {{11260, L"Bild"},
                {IDC_CAPTURE_RECVIDEO, L"Bild aufnehmen"},
                {IDC_CAPTURE_SET, L"Setzen"},
                {IDC_CAPTURE_SEPAUDIO, L"Ton als WAV"},
                {IDC_CAPTURE_RECORD, L"Aufnehmen"}};
  for (const Row& row : german) EXPECT_EQ(row.text, Text(d, row.id)) << row.id;
  EXPECT_TRUE(d.SettingsLoaded());
  EXPECT_EQ(std::vector<std::wstring>{L"YUY2"}, ComboEntries(d.m_vidtype.GetSafeHwnd()));
  // With nothing selected GetCurSel gives -1, which turns into a huge index; `at` then throws and
  // the test fails instead of reading outside the list.
  EXPECT_EQ(L"640x480 30.00", ComboEntries(d.m_vidsize.GetSafeHwnd()).at(static_cast<size_t>(d.m_vidsize.GetCurSel())));
  EXPECT_EQ(2, d.m_fileformat.GetCurSel());
  EXPECT_EQ(file, Text(d, IDC_CAPTURE_FILENAME));
  EXPECT_TRUE(Enabled(d, IDC_CAPTURE_RECORD));
  ASSERT_EQ(FORMAT_VideoInfo, d.videoFormat.formattype);
  // The picked size has to survive in the format itself, not only as the text shown in the list.
  EXPECT_EQ(640, reinterpret_cast<VIDEOINFOHEADER*>(d.videoFormat.pbFormat)->bmiHeader.biWidth);

  // A second remake, back to the built-in texts, shows that the choices also last through more
  // than one change.
  language.English();
  EXPECT_EQ(L"Capture Settings", panel.Title());
  EXPECT_EQ(L"Record Video", Text(d, IDC_CAPTURE_RECVIDEO));
  EXPECT_EQ(L"Record", Text(d, IDC_CAPTURE_RECORD));
  EXPECT_EQ(2, d.m_fileformat.GetCurSel());
}

}  // namespace
