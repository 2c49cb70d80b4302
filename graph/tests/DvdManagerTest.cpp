// The DVD manager: the navigator as the only source, pointed at the disc's
// video folder through the retries a path may need.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "graph/FGManagerCustom.h"
#include "graph/tests/GraphTestSupport.h"
#include "platform/com/comclasses.h"
#include "platform/dshow/baseclasses/amfilter.h"
#include "platform/dshow/dvdif.h"
#include "platform/dshow/vfwmsgs.h"

namespace {

using namespace qmv::graph::testing;

// What the navigator of a test accepts and reports.
struct NavigatorScript {
  std::vector<std::wstring> accepted;  // directories SetDVDDirectory takes
  std::wstring found = L"E:\\VIDEO_TS";  // what it finds itself without a path
  // Makes GetDVDDirectory succeed with an empty path, even after a directory was accepted.
  bool reportEmpty = false;
  // Paths passed to SetDVDDirectory in order, the refused ones included.
  std::vector<std::wstring> tried;
  // Flags and values passed to SetOption, in order.
  std::vector<std::pair<int, BOOL>> options;
  // The directory reported back; a refused path leaves it as it was. The script is a global
  // because the navigator is created through its class id, so a test has no other way to reach it.
  std::wstring current;
} g_nav;

// Stands in for the platform's DVD navigator and plays out g_nav. Setting the directory, reading
// it back and setting options do real work; the remaining DVD methods answer E_NOTIMPL and exist
// because the two interfaces declare them pure virtual.
class FakeNavigator : public CBaseFilter, public IDvdControl2, public IDvdInfo2 {
 public:
  // Copies the found directory when the object is made, so a test has to fill in g_nav.found
  // before the navigator is created.
  FakeNavigator() : CBaseFilter(L"Navigator", nullptr, &m_lock, CLSID_DVDNavigator) { g_nav.current = g_nav.found; }
  // Supplies the IUnknown methods once for the three bases that each bring their own copy,
  // forwarding them to the owner or to the NonDelegating versions.
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    // The casts choose which base's vtable the caller receives. Anything but the two DVD
    // interfaces goes on to CBaseFilter.
    if (riid == __uuidof(IDvdControl2)) return GetInterface(static_cast<IDvdControl2*>(this), ppv);
    if (riid == __uuidof(IDvdInfo2)) return GetInterface(static_cast<IDvdInfo2*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
  }
  // No pins: the tests stop at choosing the directory and nothing is connected.
  int GetPinCount() override { return 0; }
  CBasePin* GetPin(int) override { return nullptr; }

  // The path is recorded before it is judged, so g_nav.tried shows the whole sequence of attempts.
  // The comparison is exact, including case and trailing blanks; that is what lets the
  // trailing-blank case fail on the path "D:\VIDEO_TS ".
  STDMETHODIMP SetDVDDirectory(LPCWSTR path) override {
    g_nav.tried.push_back(path);
    for (const auto& a : g_nav.accepted)
      if (a == path) {
        g_nav.current = path;
        return S_OK;
      }
    return E_FAIL;
  }
  STDMETHODIMP SetOption(DVD_OPTION_FLAG flag, BOOL state) override {
    g_nav.options.emplace_back(flag, state);
    return S_OK;
  }
  // The size counts characters with the terminating null: "E:\VIDEO_TS" has 11, so 12 must fit and
  // 12 is reported. An empty directory writes just the terminator and reports 0, though the call
  // itself succeeds.
  STDMETHODIMP GetDVDDirectory(LPWSTR path, ULONG size, ULONG* actual) override {
    std::wstring d = g_nav.reportEmpty ? L"" : g_nav.current;
    if (d.size() + 1 > size) return E_OUTOFMEMORY;
    std::copy(d.c_str(), d.c_str() + d.size() + 1, path);
    *actual = static_cast<ULONG>(d.empty() ? 0 : d.size() + 1);
    return S_OK;
  }
  STDMETHODIMP PlayTitle(ULONG ulTitle, DWORD dwFlags, IDvdCmd** ppCmd) override { return E_NOTIMPL; }
  STDMETHODIMP PlayChapterInTitle(ULONG ulTitle, ULONG ulChapter, DWORD dwFlags, IDvdCmd** ppCmd) override { return E_NOTIMPL; }
  STDMETHODIMP PlayAtTimeInTitle(ULONG ulTitle, DVD_HMSF_TIMECODE* pStartTime, DWORD dwFlags, IDvdCmd** ppCmd) override { return E_NOTIMPL; }
  // IMediaFilter declares a Stop with the same signature, so this one replaces CBaseFilter's as
  // well: stopping the filter also gives E_NOTIMPL.
  STDMETHODIMP Stop() override { return E_NOTIMPL; }
  STDMETHODIMP ReturnFromSubmenu(DWORD dwFlags, IDvdCmd** ppCmd) override { return E_NOTIMPL; }
  STDMETHODIMP PlayAtTime(DVD_HMSF_TIMECODE* pTime, DWORD dwFlags, IDvdCmd** ppCmd) override { return E_NOTIMPL; }
  STDMETHODIMP PlayChapter(ULONG ulChapter, DWORD dwFlags, IDvdCmd** ppCmd) override { return E_NOTIMPL; }
  STDMETHODIMP PlayPrevChapter(DWORD dwFlags, IDvdCmd** ppCmd) override { return E_NOTIMPL; }
  STDMETHODIMP ReplayChapter(DWORD dwFlags, IDvdCmd** ppCmd) override { return E_NOTIMPL; }
  STDMETHODIMP PlayNextChapter(DWORD dwFlags, IDvdCmd** ppCmd) override { return E_NOTIMPL; }
  STDMETHODIMP PlayForwards(double dSpeed, DWORD dwFlags, IDvdCmd** ppCmd) override { return E_NOTIMPL; }
  STDMETHODIMP PlayBackwards(double dSpeed, DWORD dwFlags, IDvdCmd** ppCmd) override { return E_NOTIMPL; }
  STDMETHODIMP ShowMenu(DVD_MENU_ID MenuID, DWORD dwFlags, IDvdCmd** ppCmd) override { return E_NOTIMPL; }
  STDMETHODIMP Resume(DWORD dwFlags, IDvdCmd** ppCmd) override { return E_NOTIMPL; }
  STDMETHODIMP SelectRelativeButton(DVD_RELATIVE_BUTTON buttonDir) override { return E_NOTIMPL; }
  STDMETHODIMP ActivateButton() override { return E_NOTIMPL; }
  STDMETHODIMP SelectButton(ULONG ulButton) override { return E_NOTIMPL; }
  STDMETHODIMP SelectAndActivateButton(ULONG ulButton) override { return E_NOTIMPL; }
  STDMETHODIMP StillOff() override { return E_NOTIMPL; }
  // Unlike Stop, this takes a parameter and so does not replace the Pause of CBaseFilter, which
  // remains reachable through IMediaFilter.
  STDMETHODIMP Pause(BOOL bState) override { return E_NOTIMPL; }
  STDMETHODIMP SelectAudioStream(ULONG ulAudio, DWORD dwFlags, IDvdCmd** ppCmd) override { return E_NOTIMPL; }
  STDMETHODIMP SelectSubpictureStream(ULONG ulSubPicture, DWORD dwFlags, IDvdCmd** ppCmd) override { return E_NOTIMPL; }
  STDMETHODIMP SetSubpictureState(BOOL bState, DWORD dwFlags, IDvdCmd** ppCmd) override { return E_NOTIMPL; }
  STDMETHODIMP SelectAngle(ULONG ulAngle, DWORD dwFlags, IDvdCmd** ppCmd) override { return E_NOTIMPL; }
  STDMETHODIMP SelectParentalLevel(ULONG ulParentalLevel) override { return E_NOTIMPL; }
  STDMETHODIMP SelectParentalCountry(BYTE bCountry[2]) override { return E_NOTIMPL; }
  STDMETHODIMP SelectKaraokeAudioPresentationMode(ULONG ulMode) override { return E_NOTIMPL; }
  STDMETHODIMP SelectVideoModePreference(ULONG ulPreferredDisplayMode) override { return E_NOTIMPL; }
  STDMETHODIMP ActivateAtPosition(POINT point) override { return E_NOTIMPL; }
  STDMETHODIMP SelectAtPosition(POINT point) override { return E_NOTIMPL; }
  STDMETHODIMP PlayChaptersAutoStop(ULONG ulTitle, ULONG ulChapter, ULONG ulChaptersToPlay, DWORD dwFlags, IDvdCmd** ppCmd) override { return E_NOTIMPL; }
  STDMETHODIMP AcceptParentalLevelChange(BOOL bAccept) override { return E_NOTIMPL; }
  STDMETHODIMP SetState(IDvdState* pState, DWORD dwFlags, IDvdCmd** ppCmd) override { return E_NOTIMPL; }
  STDMETHODIMP PlayPeriodInTitleAutoStop(ULONG ulTitle, DVD_HMSF_TIMECODE* pStartTime, DVD_HMSF_TIMECODE* pEndTime, DWORD dwFlags, IDvdCmd** ppCmd) override { return E_NOTIMPL; }
  STDMETHODIMP SetGPRM(ULONG ulIndex, WORD wValue, DWORD dwFlags, IDvdCmd** ppCmd) override { return E_NOTIMPL; }
  STDMETHODIMP SelectDefaultMenuLanguage(LCID Language) override { return E_NOTIMPL; }
  STDMETHODIMP SelectDefaultAudioLanguage(LCID Language, DVD_AUDIO_LANG_EXT audioExtension) override { return E_NOTIMPL; }
  STDMETHODIMP SelectDefaultSubpictureLanguage(LCID Language, DVD_SUBPICTURE_LANG_EXT subpictureExtension) override { return E_NOTIMPL; }
  // From here on the methods belong to IDvdInfo2, the reading half.
  STDMETHODIMP GetCurrentDomain(DVD_DOMAIN* pDomain) override { return E_NOTIMPL; }
  STDMETHODIMP GetCurrentLocation(DVD_PLAYBACK_LOCATION2* pLocation) override { return E_NOTIMPL; }
  STDMETHODIMP GetTotalTitleTime(DVD_HMSF_TIMECODE* pTotalTime, ULONG* ulTimeCodeFlags) override { return E_NOTIMPL; }
  STDMETHODIMP GetCurrentButton(ULONG* pulButtonsAvailable, ULONG* pulCurrentButton) override { return E_NOTIMPL; }
  STDMETHODIMP GetCurrentAngle(ULONG* pulAnglesAvailable, ULONG* pulCurrentAngle) override { return E_NOTIMPL; }
  STDMETHODIMP GetCurrentAudio(ULONG* pulStreamsAvailable, ULONG* pulCurrentStream) override { return E_NOTIMPL; }
  STDMETHODIMP GetCurrentSubpicture(ULONG* pulStreamsAvailable, ULONG* pulCurrentStream, BOOL* pbIsDisabled) override { return E_NOTIMPL; }
  STDMETHODIMP GetCurrentUOPS(ULONG* pulUOPs) override { return E_NOTIMPL; }
  STDMETHODIMP GetAllSPRMs(SPRMARRAY* pRegisterArray) override { return E_NOTIMPL; }
  STDMETHODIMP GetAllGPRMs(GPRMARRAY* pRegisterArray) override { return E_NOTIMPL; }
  STDMETHODIMP GetAudioLanguage(ULONG ulStream, LCID* pLanguage) override { return E_NOTIMPL; }
  STDMETHODIMP GetSubpictureLanguage(ULONG ulStream, LCID* pLanguage) override { return E_NOTIMPL; }
  STDMETHODIMP GetTitleAttributes(ULONG ulTitle, DVD_MenuAttributes* pMenu, DVD_TitleAttributes* pTitle) override { return E_NOTIMPL; }
  STDMETHODIMP GetVMGAttributes(DVD_MenuAttributes* pATR) override { return E_NOTIMPL; }
  STDMETHODIMP GetCurrentVideoAttributes(DVD_VideoAttributes* pATR) override { return E_NOTIMPL; }
  STDMETHODIMP GetAudioAttributes(ULONG ulStream, DVD_AudioAttributes* pATR) override { return E_NOTIMPL; }
  STDMETHODIMP GetKaraokeAttributes(ULONG ulStream, DVD_KaraokeAttributes* pAttributes) override { return E_NOTIMPL; }
  STDMETHODIMP GetSubpictureAttributes(ULONG ulStream, DVD_SubpictureAttributes* pATR) override { return E_NOTIMPL; }
  STDMETHODIMP GetDVDVolumeInfo(ULONG* pulNumOfVolumes, ULONG* pulVolume, DVD_DISC_SIDE* pSide, ULONG* pulNumOfTitles) override { return E_NOTIMPL; }
  STDMETHODIMP GetDVDTextNumberOfLanguages(ULONG* pulNumOfLangs) override { return E_NOTIMPL; }
  STDMETHODIMP GetDVDTextLanguageInfo(ULONG ulLangIndex, ULONG* pulNumOfStrings, LCID* pLangCode, DVD_TextCharSet* pbCharacterSet) override { return E_NOTIMPL; }
  STDMETHODIMP GetDVDTextStringAsNative(ULONG ulLangIndex, ULONG ulStringIndex, BYTE* pbBuffer, ULONG ulMaxBufferSize, ULONG* pulActualSize, DVD_TextStringType* pType) override { return E_NOTIMPL; }
  STDMETHODIMP GetDVDTextStringAsUnicode(ULONG ulLangIndex, ULONG ulStringIndex, WCHAR* pchwBuffer, ULONG ulMaxBufferSize, ULONG* pulActualSize, DVD_TextStringType* pType) override { return E_NOTIMPL; }
  STDMETHODIMP GetPlayerParentalLevel(ULONG* pulParentalLevel, BYTE pbCountryCode[2]) override { return E_NOTIMPL; }
  STDMETHODIMP GetNumberOfChapters(ULONG ulTitle, ULONG* pulNumOfChapters) override { return E_NOTIMPL; }
  STDMETHODIMP GetTitleParentalLevels(ULONG ulTitle, ULONG* pulParentalLevels) override { return E_NOTIMPL; }
  STDMETHODIMP IsAudioStreamEnabled(ULONG ulStreamNum, BOOL* pbEnabled) override { return E_NOTIMPL; }
  STDMETHODIMP GetDiscID(LPCWSTR pszwPath, ULONGLONG* pullDiscID) override { return E_NOTIMPL; }
  // A different signature from the GetState of IMediaFilter, which CBaseFilter goes on answering.
  STDMETHODIMP GetState(IDvdState** pStateData) override { return E_NOTIMPL; }
  STDMETHODIMP GetMenuLanguages(LCID* pLanguages, ULONG ulMaxLanguages, ULONG* pulActualLanguages) override { return E_NOTIMPL; }
  STDMETHODIMP GetButtonAtPosition(POINT point, ULONG* pulButtonIndex) override { return E_NOTIMPL; }
  STDMETHODIMP GetCmdFromEvent(LONG_PTR lParam1, IDvdCmd** pCmdObj) override { return E_NOTIMPL; }
  STDMETHODIMP GetDefaultMenuLanguage(LCID* pLanguage) override { return E_NOTIMPL; }
  STDMETHODIMP GetDefaultAudioLanguage(LCID* pLanguage, DVD_AUDIO_LANG_EXT* pAudioExtension) override { return E_NOTIMPL; }
  STDMETHODIMP GetDefaultSubpictureLanguage(LCID* pLanguage, DVD_SUBPICTURE_LANG_EXT* pSubpictureExtension) override { return E_NOTIMPL; }
  STDMETHODIMP GetDecoderCaps(DVD_DECODER_CAPS* pCaps) override { return E_NOTIMPL; }
  STDMETHODIMP GetButtonRect(ULONG ulButton, RECT* pRect) override { return E_NOTIMPL; }
  STDMETHODIMP IsSubpictureStreamEnabled(ULONG ulStreamNum, BOOL* pbEnabled) override { return E_NOTIMPL; }

 private:
  // Handed to CBaseFilter by address as the filter's lock, so it has to live as long as the
  // filter.
  CCritSec m_lock;
};

class DvdManagerTest : public RegistryTest {
 protected:
  // The registry fixture is set up first and torn down last, so it surrounds the settings object.
  // The script is reset because it is global and would carry over from the previous test.
  void SetUp() override {
    RegistryTest::SetUp();
    m_app.m_pSettings = std::make_unique<CAppSettings>();
    g_nav = NavigatorScript();
  }
  void TearDown() override {
    // The class registration outlives a test unless it is removed, and a later test would then get
    // the fake navigator.
    qmv::platform::UnregisterBuiltinClass(CLSID_DVDNavigator);
    m_app.m_pSettings.reset();
    RegistryTest::TearDown();
  }
  // Makes CLSID_DVDNavigator create a FakeNavigator. The script is not captured: the object reads
  // g_nav when it is made.
  static void InstallNavigator() {
    qmv::platform::RegisterBuiltinClass(CLSID_DVDNavigator, [](IUnknown*, REFIID riid, void** ppv) {
      auto* f = new FakeNavigator();
      // The new object starts with a count of 0, so a reference is held across the query. On
      // success the caller's reference keeps the object alive after the release below; on failure
      // that release brings the count back to 0 and deletes it.
      f->NonDelegatingAddRef();
      HRESULT hr = f->NonDelegatingQueryInterface(riid, ppv);
      f->NonDelegatingRelease();
      return hr;
    });
  }
  // Holds the settings that SetUp installs and TearDown removes.
  CVendrakeApp m_app;
};

TEST_F(DvdManagerTest, TheNavigatorIsPointedAtTheVideoFolderThroughTheRetries) {
  // The path goes both to the manager's constructor and to AddSourceFilter. The last field lists
  // the directories the navigator must have been offered, in order, ending with the one it takes.
  struct Case {
    const char* name;
    bool navigator;
    const wchar_t* path;
    std::vector<std::wstring> accepted;
    bool reportEmpty;
    HRESULT expected;
    std::vector<std::wstring> tried;
  };
  // Up to three attempts are made: the path, the path with VIDEO_TS appended, and the path with a
  // backslash and VIDEO_TS. "D:" gives D:, D:VIDEO_TS and D:\VIDEO_TS, and the third is accepted;
  // "D:\" already succeeds at the second. If none is taken the result is E_INVALIDARG. An empty
  // path skips the attempts and relies on the directory the navigator reports.
  const Case cases[] = {
      {"no navigator", false, L"D:\\", {}, false, VFW_E_CANNOT_LOAD_SOURCE_FILTER, {}},
      {"disc root, leading blanks dropped", true, L"  D:\\", {L"D:\\VIDEO_TS"}, false, S_OK, {L"D:\\", L"D:\\VIDEO_TS"}},
      {"drive without backslash", true, L"D:", {L"D:\\VIDEO_TS"}, false, S_OK, {L"D:", L"D:VIDEO_TS", L"D:\\VIDEO_TS"}},
      {"the video folder itself", true, L"D:\\VIDEO_TS", {L"D:\\VIDEO_TS"}, false, S_OK, {L"D:\\VIDEO_TS"}},
      {"trailing blank kept", true, L"D:\\VIDEO_TS ", {L"D:\\VIDEO_TS"}, false, E_INVALIDARG,
       {L"D:\\VIDEO_TS ", L"D:\\VIDEO_TS VIDEO_TS", L"D:\\VIDEO_TS \\VIDEO_TS"}},
      {"accepted but reported empty", true, L"D:\\VIDEO_TS", {L"D:\\VIDEO_TS"}, true, E_INVALIDARG, {L"D:\\VIDEO_TS"}},
      {"no path: the navigator finds a disc", true, L"", {}, false, S_OK, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so the one without a navigator finds neither the platform's own nor a
    // fake left by another case.
    qmv::platform::UnregisterBuiltinClass(CLSID_DVDNavigator);
    if (c.navigator) InstallNavigator();
    // A fresh script, filled in before AddSourceFilter creates the navigator, whose constructor
    // reads it.
    g_nav = NavigatorScript();
    g_nav.accepted = c.accepted;
    g_nav.reportEmpty = c.reportEmpty;
    auto* manager = new CFGManagerDVD(L"CFGManagerDVD", c.path, nullptr);
    // The manager is held by hand through this reference until the release at the end of the loop
    // body.
    manager->NonDelegatingAddRef();
    {
      // The inner block releases the interface pointers before the manager's last reference is
      // given up.
      ATL::CComPtr<IGraphBuilder> graph;
      manager->NonDelegatingQueryInterface(__uuidof(IGraphBuilder), reinterpret_cast<void**>(&graph));
      ATL::CComPtr<IBaseFilter> navigator;
      // The name passed in has no effect: the filter is looked up below as "DVD Navigator".
      EXPECT_EQ(graph->AddSourceFilter(c.path, L"ignored", &navigator), c.expected);
      EXPECT_EQ(g_nav.tried, c.tried);
      if (SUCCEEDED(c.expected)) {
        ASSERT_NE(navigator, nullptr);
        // Both options are expected in this order, and exactly once.
        const std::vector<std::pair<int, BOOL>> options = {{DVD_ResetOnStop, FALSE}, {DVD_HMSF_TimeCodeEvents, TRUE}};
        EXPECT_EQ(g_nav.options, options);
      } else {
        EXPECT_EQ(navigator, nullptr);
        // Options come after the directory has been settled, so a failure on the way there leaves
        // none set.
        EXPECT_TRUE(g_nav.options.empty());
      }
      // Once made, the navigator stays in the graph whatever followed.
      ATL::CComPtr<IBaseFilter> inGraph;
      // True also for the cases that ended in E_INVALIDARG: the caller gets no pointer, but the
      // filter remains in the graph. It is absent just where no navigator could be created.
      EXPECT_EQ(graph->FindFilterByName(L"DVD Navigator", &inGraph) == S_OK, c.navigator);
      // The expected answer is the same in the case without a navigator, so the missing result
      // pointer has to be noticed before any loading is tried.
      EXPECT_EQ(graph->AddSourceFilter(c.path, nullptr, nullptr), E_POINTER);
      // Takes the navigator out before the manager is released; in the case without one there is
      // nothing to remove.
      if (inGraph) graph->RemoveFilter(inGraph);
    }
    // That filter is kept out of DVD graphs.
    const CFGFilter* last = manager->TransformList().back().get();
    // The entry is the last one in the transform list and is owned by the manager, so it is read
    // before the release below. The extra parentheses keep the commas of the braced CLSID from
    // being taken as macro arguments.
    EXPECT_EQ(last->GetCLSID(), (CLSID{0xF50B3F13, 0x19C4, 0x11CF, {0xAA, 0x9A, 0x02, 0x60, 0x8C, 0x9B, 0xAB, 0xA2}}));
    // This merit bars the filter from being chosen automatically when the graph is built.
    EXPECT_EQ(last->GetMerit(), MERIT64_DO_NOT_USE);
    manager->NonDelegatingRelease();
  }
}

TEST_F(DvdManagerTest, RenderingWithoutANavigatorFailsAsASourceThatCannotLoad) {
  // The platform has a navigator of its own: this machine is one without.
  qmv::platform::UnregisterBuiltinClass(CLSID_DVDNavigator);
  auto* manager = new CFGManagerDVD(L"CFGManagerDVD", L"D:\\", nullptr);
  manager->NonDelegatingAddRef();
  // RenderFile has to report the source's own error, the same one AddSourceFilter gives without a
  // navigator, and not a general rendering failure.
  EXPECT_EQ(manager->RenderFile(L"D:\\", nullptr), VFW_E_CANNOT_LOAD_SOURCE_FILTER);
  manager->NonDelegatingRelease();
}

}  // namespace
