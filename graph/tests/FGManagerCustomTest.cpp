// The playback graph manager's lists as its construction fills them from the
// settings, its guards on two kinds of upstream pins, and the codec block list
// that adding a codec-loading filter puts in place.
#include "graph/FGManagerCustom.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string_view>

#include "app/AppHooks.h"
#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "common/MediaTypeNames.h"
#include "graph/DeinterlacerFilter.h"
#include "graph/FGFilterLAV.h"
#include "graph/FGFilterVideoRenderer.h"
#include "graph/tests/GraphTestSupport.h"
#include "graph/tests/SampleRecorder.h"
#include "platform/base/apihook.h"
#include "platform/dshow/baseclasses/source.h"
#include "platform/dshow/uuids.h"
#include "platform/lav/lavguids.h"
#include "platform/modules/libloaderapi.h"
#include "platform/testing/TestEnvironment.h"

namespace {

using namespace qmv::graph::testing;
using List = std::list<std::unique_ptr<CFGFilter>>;

// Parses the braced text form. The result starts as GUID_NULL, so it has a defined value whatever
// the text is.
GUID Guid(const wchar_t* text) {
  GUID g = GUID_NULL;
  CLSIDFromString(text, &g);
  return g;
}

// Returns the first descriptor with exactly this name, or null. The list keeps ownership, so the
// pointer is good only until the manager is released, which the next Make does.
const CFGFilter* Named(const List& list, const wchar_t* name) {
  for (const auto& f : list)
    if (f->GetName() == name) return f.get();
  return nullptr;
}
// Walks the flat type list pair by pair, so a GUID standing in the wrong half of a pair does not
// match. A null descriptor counts as having no pair, which lets a lookup by name be passed
// straight in.
bool HasPair(const CFGFilter* f, const GUID& major, const GUID& subtype) {
  if (!f) return false;
  const auto& t = f->GetTypes();
  for (size_t i = 0; i + 1 < t.size(); i += 2)
    if (t[i] == major && t[i + 1] == subtype) return true;
  return false;
}
// Collects the merit of each descriptor of the class, in list order. Comparing the result with a
// one-element vector therefore also checks that the class is listed exactly once.
std::vector<UINT64> MeritsOf(const List& list, const CLSID& clsid) {
  std::vector<UINT64> merits;
  for (const auto& f : list)
    if (f->GetCLSID() == clsid) merits.push_back(f->GetMerit());
  return merits;
}
// The values and the keys are parallel arrays: the position of a name in the keys is the position
// of its switch. A name that is not found changes nothing.
void SetSwitch(bool* values, const InternalFilterKey* keys, size_t count, const wchar_t* name, bool on) {
  for (size_t i = 0; i < count; ++i)
    if (std::wstring_view(keys[i].name) == name) values[i] = on;
}

class PlayerManagerTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    // The settings must exist before a manager is made, because its construction reads them to
    // fill its lists.
    m_app.m_pSettings = std::make_unique<CAppSettings>();
    // Selects the Enhanced Video Renderer, which the audio renderer test expects to find just
    // before the audio entries.
    settings().DSVidRen = 10;
    settings().SubtitleRenderer = 4;  // none: blocks only
    settings().AudioRendererType = L"QMV Audio Renderer";
  }
  void TearDown() override {
    // The manager goes first, while the settings it was built from still exist, and the registry
    // setup of the base class goes last.
    ReleaseManager();
    m_app.m_pSettings.reset();
    RegistryTest::TearDown();
  }
  CAppSettings& settings() { return *m_app.m_pSettings; }
  void AllSwitches(bool on) {
    std::fill(std::begin(settings().SrcFilters), std::end(settings().SrcFilters), on);
    std::fill(std::begin(settings().TraFilters), std::end(settings().TraFilters), on);
  }
  // Releases the previous manager first, so references and descriptor pointers from an earlier
  // call are no longer valid after this one. Settings have to be changed before the call to have
  // an effect on the lists.
  CFGManagerPlayer& Make(bool preview = false, bool capture = false) {
    ReleaseManager();
    m_manager = new CFGManagerPlayer(L"CFGManagerPlayer", L"", nullptr, preview, capture);
    // A new manager has a count of 0; this is the fixture's reference, which ReleaseManager gives
    // back.
    m_manager->NonDelegatingAddRef();
    return *m_manager;
  }
  void ReleaseManager() {
    if (m_manager) m_manager->NonDelegatingRelease();
    // Cleared so that a second call, such as the one from TearDown after a test has released the
    // manager itself, does nothing.
    m_manager = nullptr;
  }

  CVendrakeApp m_app;
  CFGManagerPlayer* m_manager = nullptr;
};

TEST_F(PlayerManagerTest, WithEverySwitchOffTheSplitterSourceStillTakesPipes) {
  AllSwitches(false);
  CFGManagerPlayer& m = Make();
  ASSERT_EQ(m.SourceList().size(), 1u);
  // The list holds base class pointers. The cast is valid because the single source left in this
  // setup is the LAV splitter's descriptor, as the name check confirms.
  auto* source = static_cast<const CFGFilterLAVSplitterBase*>(m.SourceList().front().get());
  EXPECT_EQ(source->GetName(), L"LAV Splitter Source (internal)");
  EXPECT_EQ(source->GetMerit(), kMeritDoUse);
  // The pipe protocol is the only way left to reach this source: it has no check bytes, no
  // extensions and no enabled formats.
  EXPECT_EQ(source->m_protocols, std::vector<CStringW>{L"pipe"});
  EXPECT_TRUE(source->m_chkbytes.empty());
  EXPECT_TRUE(source->m_extensions.empty());
  EXPECT_TRUE(source->m_enabledFormats.empty());
  // No main splitter or decoder was reached; the fallbacks are there.
  EXPECT_EQ(Named(m.TransformList(), L"LAV Splitter (internal)"), nullptr);
  EXPECT_EQ(Named(m.TransformList(), L"LAV Video Decoder (internal)"), nullptr);
  EXPECT_EQ(Named(m.TransformList(), L"LAV Audio Decoder (internal)"), nullptr);
  const CFGFilter* video = Named(m.TransformList(), L"LAV Video Decoder (internal) (low merit)");
  ASSERT_NE(video, nullptr);
  // The fallback is listed at a merit of its own, apart from the main decoder's entry, which must
  // be absent here.
  EXPECT_EQ(video->GetMerit(), kMeritLavDecoderFallback);
  // A switched-off decoder keeps its types on the fallback.
  EXPECT_TRUE(HasPair(video, MEDIATYPE_Video, FourCCGuid("H264")));
  EXPECT_TRUE(HasPair(video, MEDIATYPE_Video, GUID_NULL));
  auto* splitterFallback =
      static_cast<const CFGFilterLAVSplitterBase*>(Named(m.TransformList(), L"LAV Splitter (internal) (low merit)"));
  ASSERT_NE(splitterFallback, nullptr);
  // The fallback splitter works the other way round from the source: everything is enabled with
  // "*", and the formats it must leave alone are named in the disabled list.
  EXPECT_EQ(splitterFallback->m_enabledFormats.front(), "*");
  EXPECT_EQ(splitterFallback->m_disabledFormats.size(), 19u);
  EXPECT_EQ(splitterFallback->m_disabledFormats.back(), "webvtt");
}

TEST_F(PlayerManagerTest, APreviewManagerIsBuiltForPictures) {
  AllSwitches(false);
  // Switched on to show that a row excluded from previews stays out in spite of its switch. The
  // audio switcher below is enabled for the same reason.
  SetSwitch(settings().SrcFilters, kSourceFilterKeys, kSourceFilterCount, L"SRC_FLAC", true);
  settings().EnableAudioSwitcher = true;
  CFGManagerPlayer& m = Make(/*preview=*/true);
  auto* source = static_cast<const CFGFilterLAVSplitterBase*>(m.SourceList().front().get());
  // Rows "or preview" are in even when switched off, "not preview" rows are
  // out even when switched on.
  auto has = [](const std::vector<CStringA>& formats, const char* f) {
    return std::find(formats.begin(), formats.end(), CStringA(f)) != formats.end();
  };
  EXPECT_TRUE(has(source->m_enabledFormats, "matroska"));
  EXPECT_TRUE(has(source->m_enabledFormats, "avi"));
  EXPECT_FALSE(has(source->m_enabledFormats, "flac"));
  EXPECT_FALSE(has(source->m_enabledFormats, "http"));
  EXPECT_TRUE(source->IsPreview());
  // The RDP redirection filter is blocked first of all.
  EXPECT_EQ(m.TransformList().front()->GetCLSID(), Guid(L"{AB9D6472-752F-43F6-B29E-61207BDA8E06}"));
  // BlockRDP is left at its default here; the fixed blocks test turns it off and then expects no
  // entry for this class.
  EXPECT_EQ(m.TransformList().front()->GetMerit(), kMeritBlock);
  EXPECT_NE(Named(m.TransformList(), L"LAV Splitter (internal)"), nullptr);
  // With the main splitter and video decoder present, the preview gets no low merit splitter, and
  // no low merit audio decoder either.
  EXPECT_EQ(Named(m.TransformList(), L"LAV Splitter (internal) (low merit)"), nullptr);
  EXPECT_NE(Named(m.TransformList(), L"LAV Video Decoder (internal)"), nullptr);
  EXPECT_EQ(Named(m.TransformList(), L"LAV Audio Decoder (internal) (low merit)"), nullptr);
  // Absent although EnableAudioSwitcher was set above.
  EXPECT_EQ(Named(m.TransformList(), L"Audio Switcher"), nullptr);
  const CFGFilter* nullText = Named(m.TransformList(), L"NullTextRenderer");
  ASSERT_NE(nullText, nullptr);
  EXPECT_EQ(nullText->GetMerit(), kMeritAboveDShow);
  const CFGFilter* preview = Named(m.TransformList(), L"VMR9 - Preview Window");
  ASSERT_NE(preview, nullptr);
  // The setting still selects the Enhanced Video Renderer, yet the preview window uses the VMR-9.
  EXPECT_EQ(preview->GetCLSID(), CLSID_VideoMixingRenderer9);
  const CFGFilter* audio = Named(m.TransformList(), L"Null Audio Renderer (Any)");
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(audio->GetTypes().size(), 26u);  // 13 pairs
  EXPECT_TRUE(HasPair(audio, MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_DTS));
}

TEST_F(PlayerManagerTest, TheVideoRendererFollowsTheSetting) {
  struct Case {
    int dsVidRen;
    bool capture;
    std::vector<std::pair<CLSID, UINT64>> renderers;  // descriptors of renderer classes, in order
  };
  const CLSID kVmr9 = CLSID_VideoMixingRenderer9;
  // In the rows with a presenter, the VMR-9 follows at 0x80000100ff, one below the presenter's
  // 0x8000010100, so it ranks directly behind it. Rows 5 and 15 expect none of the compared
  // classes. Setting 14 changes with capture: the QMV presenter gives way to the VMR-9 presenter.
  const Case cases[] = {
      {5, false, {}},
      {15, false, {}},
      {10, false, {{CLSID_EnhancedVideoRenderer, 0x8000010100}}},
      {12, false, {{CLSID_madVRAllocatorPresenter, 0x8000010100}, {kVmr9, 0x80000100ff}}},
      {14, false, {{CLSID_QmvVRAllocatorPresenter, 0x8000010100}, {kVmr9, 0x80000100ff}}},
      {14, true, {{CLSID_VMR9AllocatorPresenter, 0x8000010100}, {kVmr9, 0x80000100ff}}},
      {0, false, {{CLSID_VideoRendererDefault, 0x8000010000}, {kVmr9, 0x2000030000}, {CLSID_EnhancedVideoRenderer, 0x2000020000}}},
  };
  // Only descriptors of these classes are compared; all other transform filters in the list are
  // passed over.
  const CLSID renderers[] = {CLSID_EnhancedVideoRenderer, CLSID_madVRAllocatorPresenter, CLSID_QmvVRAllocatorPresenter,
                             CLSID_VMR9AllocatorPresenter, kVmr9, CLSID_VideoRendererDefault};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "DSVidRen " << c.dsVidRen << (c.capture ? " capture" : ""));
    settings().DSVidRen = c.dsVidRen;
    CFGManagerPlayer& m = Make(false, c.capture);
    std::vector<std::pair<CLSID, UINT64>> got;
    for (const auto& f : m.TransformList())
      if (std::find(std::begin(renderers), std::end(renderers), f->GetCLSID()) != std::end(renderers))
        got.emplace_back(f->GetCLSID(), f->GetMerit());
    // Compares classes, merits and order at once, so an additional renderer or a changed order
    // fails as well.
    EXPECT_TRUE(got == c.renderers);
  }
}

TEST_F(PlayerManagerTest, TheAudioRendererComesWithItsFallbacks) {
  struct Case {
    const wchar_t* setting;
    std::vector<std::pair<const wchar_t*, UINT64>> renderers;
  };
  // Where several renderers are listed, their merits fall in list order. In the last row the
  // nameless entry has 0x2000020001, one more than the null renderer, and so comes just ahead of
  // it.
  const Case cases[] = {
      {L"", {{L"QMV Audio Renderer", 0x4000000001}, {L"Null Audio Renderer (Uncompressed)", 0x2000020000}}},
      {L"QMV Audio Renderer", {{L"QMV Audio Renderer", 0x8000010100}}},
      {L"Null Audio Renderer (Uncompressed)", {{L"Null Audio Renderer (Uncompressed)", 0x1000000000002}}},
      {L"Internal Audio Renderer",
       {{L"PlacidAR Audio Renderer", 0x8000010150}, {L"", 0x2000020001}, {L"Null Audio Renderer (Uncompressed)", 0x2000020000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.setting)));
    settings().AudioRendererType = c.setting;
    CFGManagerPlayer& m = Make();
    // The renderers come last, after the video renderer.
    std::vector<std::pair<CStringW, UINT64>> tail;
    auto it = m.TransformList().rbegin();
    // Walks back from the end and puts each entry at the front of tail, which restores the list
    // order. With three expected renderers it visits the third, the second and then the first.
    for (size_t i = 0; i < c.renderers.size(); ++i, ++it) tail.emplace(tail.begin(), (*it)->GetName(), (*it)->GetMerit());
    for (size_t i = 0; i < c.renderers.size(); ++i) {
      EXPECT_EQ(tail[i].first, c.renderers[i].first);
      EXPECT_EQ(tail[i].second, c.renderers[i].second);
    }
    // Steps over the expected renderers from the end. With three of them this is the fourth entry
    // from the back, which must be the video renderer, so no further audio entry can hide between
    // them.
    auto before = std::next(m.TransformList().rbegin(), static_cast<std::ptrdiff_t>(c.renderers.size()));
    EXPECT_EQ((*before)->GetName(), L"Enhanced Video Renderer");
  }
}

TEST_F(PlayerManagerTest, SubtitleFiltersArePreferredOrBlockedByTheRendererKind) {
  const GUID S1 = Guid(L"{9852A670-F845-491B-9BE6-EBD841B8A613}"), X1 = Guid(L"{2DFCB782-EC20-4A7C-B530-4577ADB33F21}");
  const GUID X2 = Guid(L"{6B237877-902B-4C6C-92F6-E63169A5166C}"), A1 = Guid(L"{8A3704F3-BE3B-4944-9FF3-EE8757FDBDA5}");
  // The blocked columns are looked up in the transform list and the preferred ones in the override
  // list.
  struct Case {
    const char* name;
    int subtitleRenderer, dsVidRen;
    bool blockSubweave, subweaveInstalled;
    bool s1Blocked, x1Blocked, a1Blocked;
    bool s1Preferred, x2Preferred;
  };
  // The first three rows differ only in the block setting and the registration. Blocking the
  // Subweave filter blocks S1 and X1, a mere registration blocks X1 alone, and A1 is blocked in
  // all three.
  const Case cases[] = {
      {"internal, Subweave blocked", 0, 6, true, false, true, true, true, false, false},
      {"internal, Subweave merely installed", 0, 6, false, true, false, true, true, false, false},
      {"internal, nothing installed", 0, 6, false, false, false, false, true, false, false},
      {"Subweave", 1, 10, true, false, false, true, true, true, false},
      {"XySubFilter", 2, 6, true, false, true, false, true, false, true},
      {"reserved kind", 3, 10, true, false, false, false, false, false, false},
      {"none", 4, 10, false, false, true, true, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings().SubtitleRenderer = c.subtitleRenderer;
    settings().DSVidRen = c.dsVidRen;
    settings().BlockSubweave = c.blockSubweave;
    // Clears the registration left by an earlier row, so that only the rows that ask for it see
    // the filter as installed.
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Classes\\CLSID");
    // Creates the class key with a default value only. The 18 bytes are the eight letters and the
    // terminating null at two bytes each.
    if (c.subweaveInstalled)
      RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Classes\\CLSID\\{9852A670-F845-491B-9BE6-EBD841B8A613}", nullptr,
                      REG_SZ, L"Subweave", 18);
    CFGManagerPlayer& m = Make();
    // The comparison holds only for exactly one entry with the block merit. An expected false is
    // therefore met by a class that is not listed at all.
    EXPECT_EQ(MeritsOf(m.TransformList(), S1) == std::vector<UINT64>{kMeritBlock}, c.s1Blocked);
    EXPECT_EQ(MeritsOf(m.TransformList(), X1) == std::vector<UINT64>{kMeritBlock}, c.x1Blocked);
    EXPECT_EQ(MeritsOf(m.TransformList(), A1) == std::vector<UINT64>{kMeritBlock}, c.a1Blocked);
    EXPECT_EQ(MeritsOf(m.OverrideList(), S1) == std::vector<UINT64>{kMeritAboveDShow}, c.s1Preferred);
    EXPECT_EQ(MeritsOf(m.OverrideList(), X2) == std::vector<UINT64>{kMeritAboveDShow}, c.x2Preferred);
  }
}

TEST_F(PlayerManagerTest, FixedBlocksAndTheVersionCheckedFilter) {
  // Turned off so that the class blocked by this setting can be shown to be absent below, while
  // the fixed blocks remain.
  settings().BlockRDP = false;
  CFGManagerPlayer& m = Make();
  const GUID first = Guid(L"{00A95963-3BE5-48C0-AD9F-3356D67EA09D}");
  const GUID last = Guid(L"{D3CD7858-971A-4838-ACEC-40CA5D529DC8}");
  // One element is expected, so each fixed block must be listed once and not repeated.
  EXPECT_EQ(MeritsOf(m.TransformList(), first), std::vector<UINT64>{kMeritBlock});
  EXPECT_EQ(MeritsOf(m.TransformList(), last), std::vector<UINT64>{kMeritBlock});
  EXPECT_TRUE(MeritsOf(m.TransformList(), Guid(L"{AB9D6472-752F-43F6-B29E-61207BDA8E06}")).empty());
  // Not registered: version 0, blocked.
  EXPECT_EQ(MeritsOf(m.TransformList(), Guid(L"{B38C58A0-1809-11D6-A458-EDAE78F1DF12}")), std::vector<UINT64>{kMeritBlock});
}

TEST_F(PlayerManagerTest, ExternalFiltersRankByTheirPlaceInTheUsersList) {
  // Builds one entry of the user's filter list and hands its ownership to the settings. Each entry
  // offers a single audio pair. The load types are 0 for preferred, 1 for blocked and 2 for the
  // entry's own merit, as the expected merits below show.
  auto add = [this](const wchar_t* name, int loadType, bool disabled, int type, const wchar_t* path, DWORD merit = 0) {
    auto fo = std::make_unique<FilterOverride>();
    fo->name = name;
    fo->iLoadType = loadType;
    fo->fDisabled = disabled;
    fo->type = type;
    fo->path = path;
    fo->dwMerit = merit;
    fo->clsid = Guid(L"{11111111-2222-3333-4444-555555555555}");
    fo->guids = {MEDIATYPE_Audio, FourCCGuid("TEST")};
    settings().m_filters.push_back(std::move(fo));
  };
  // The path is the running test program itself, a file that exists, so this entry is not dropped
  // for its path as the one under /nowhere is.
  add(L"top", 0, false, FilterOverride::EXTERNAL, L"/proc/self/exe");
  add(L"disabled", 0, true, FilterOverride::EXTERNAL, L"/proc/self/exe");
  add(L"missing module", 0, false, FilterOverride::EXTERNAL, L"/nowhere/filter.ax");
  add(L"blocked", 1, false, FilterOverride::EXTERNAL, L"/proc/self/exe");
  add(L"own merit", 2, false, FilterOverride::EXTERNAL, L"/proc/self/exe", 0x600000);
  add(L"bottom", 0, false, FilterOverride::EXTERNAL, L"/proc/self/exe");
  CFGManagerPlayer& m = Make();
  std::vector<std::pair<CStringW, UINT64>> got;
  // Neither the disabled entry nor the one whose file does not exist appears here, which leaves
  // four of the six.
  for (const auto& f : m.OverrideList()) {
    got.emplace_back(f->GetName(), f->GetMerit());
    EXPECT_TRUE(HasPair(f.get(), MEDIATYPE_Audio, FourCCGuid("TEST")));
    EXPECT_EQ(f->GetTypes().size(), 2u);
  }
  // The list is the user's order reversed, and the low part of each merit counts up from the
  // bottom: bottom 1, own merit 2, blocked 3, top 4. Dropped entries use up no number. An own
  // merit is shifted left by 16 bits first, so 0x600000 becomes 0x6000000000 and then gets its 2.
  const std::vector<std::pair<CStringW, UINT64>> expected = {
      {L"bottom", kMeritAboveDShow + 1}, {L"own merit", (UINT64(0x600000) << 16) + 2}, {L"blocked", kMeritBlock + 3},
      {L"top", kMeritAboveDShow + 4}};
  EXPECT_TRUE(got == expected);
  // In a preview manager a preferred filter is merely usable.
  CFGManagerPlayer& preview = Make(true);
  // The last entry is "top", which keeps its place value of 4; only the base merit is lower.
  EXPECT_EQ(preview.OverrideList().back()->GetMerit(), kMeritDoUse + 4);
}

TEST_F(PlayerManagerTest, ACaptureManagerAddsTheDeinterlacerOnlyWhenAskedTo) {
  for (bool on : {false, true}) {
    SCOPED_TRACE(on ? "CaptureDeinterlace on" : "CaptureDeinterlace off");
    settings().CaptureDeinterlace = on;
    // In a playback manager this setting brings in the QMV presenter. Using it here makes the
    // absence of that class at the end of the test mean something.
    settings().DSVidRen = 14;
    // Make is not used in this test, so the manager of the previous round has to be released by
    // hand before it is replaced.
    ReleaseManager();
    auto* capture = new CFGManagerCapture(nullptr);
    capture->NonDelegatingAddRef();
    // Handed to the fixture, which from now on owns the reference and releases it in TearDown.
    m_manager = capture;
    EXPECT_TRUE(capture->IsCapture());
    EXPECT_FALSE(capture->IsPreview());
    const CFGFilter* deinterlacer = Named(capture->TransformList(), L"Deinterlacer");
    if (!on) {
      EXPECT_EQ(deinterlacer, nullptr);
      continue;
    }
    ASSERT_NE(deinterlacer, nullptr);
    EXPECT_EQ(deinterlacer->GetCLSID(), CLSID_QmvDeinterlacer);
    // This is 0x100 above the 0x8000010100 that the chosen video renderer gets, so the
    // deinterlacer ranks ahead of it.
    EXPECT_EQ(deinterlacer->GetMerit(), 0x8000010200u);
    EXPECT_TRUE(HasPair(deinterlacer, MEDIATYPE_Video, GUID_NULL));
    EXPECT_EQ(capture->TransformList().back().get(), deinterlacer);
    // A capture manager never offers the outside QMV video renderer.
    EXPECT_TRUE(MeritsOf(capture->TransformList(), CLSID_QmvVRAllocatorPresenter).empty());
  }
}

// A still-picture source: its pin reports a duration and keeps the stop it
// is given.
const CLSID kStillSource = {0x7DF62B50, 0x6843, 0x11D2, {0x9E, 0xEB, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
const CLSID kMpeg2Demultiplexer = {0xAFB6C280, 0x2C41, 0x11D3, {0x8A, 0x60, 0x00, 0x00, 0xF8, 0x1E, 0x0E, 0x4A}};

class StillPin : public CSourceStream, public CSourceSeeking {
 public:
  // The seeking base gets the pin as its owner, so both halves act as one COM object. Both bases
  // are constructed before m_lock, so neither may take the lock in its constructor.
  StillPin(HRESULT* phr, CSource* parent, REFERENCE_TIME duration)
      : CSourceStream(L"Still", phr, parent, L"Out"),
        CSourceSeeking(L"Still seeking", AsUnknown(static_cast<CSourceStream*>(this)), phr, &m_lock) {
    // The stop starts equal to the duration, so a guard that leaves the pin alone can be told from
    // one that moves the stop.
    m_rtDuration = m_rtStop = duration;
  }
  // Both bases have an IUnknown of their own. Sending all three methods to the stream's owner
  // gives the pin one identity and one reference count.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    return CSourceStream::GetOwner()->QueryInterface(riid, ppv);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return CSourceStream::GetOwner()->AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return CSourceStream::GetOwner()->Release(); }
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    // Seeking has to be answered by the seeking base; everything else belongs to the stream.
    if (riid == __uuidof(IMediaSeeking)) return CSourceSeeking::NonDelegatingQueryInterface(riid, ppv);
    return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
  }
  STDMETHODIMP_(ULONG) NonDelegatingAddRef() override { return CSourceStream::NonDelegatingAddRef(); }
  STDMETHODIMP_(ULONG) NonDelegatingRelease() override { return CSourceStream::NonDelegatingRelease(); }
  // Makes the protected stop time readable, which is what the test compares after connecting.
  REFERENCE_TIME Stop() const { return m_rtStop; }

 protected:
  HRESULT GetMediaType(CMediaType* pmt) override {
    pmt->InitMediaType();
    pmt->majortype = MEDIATYPE_Video;
    pmt->subtype = FourCCGuid("NV12");
    pmt->formattype = FORMAT_None;
    return S_OK;
  }
  // Asks for the smallest allocation that lets a connection succeed: one buffer of 16 bytes.
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
    props->cBuffers = 1;
    props->cbBuffer = 16;
    ALLOCATOR_PROPERTIES actual{};
    return alloc->SetProperties(props, &actual);
  }
  // S_FALSE means the end of the stream. The test only connects pins and never runs the graph, so
  // no sample is needed.
  HRESULT FillBuffer(IMediaSample*) override { return S_FALSE; }
  HRESULT ChangeStart() override { return S_OK; }
  // Nothing to do here: the seeking base has already stored the new stop when it calls this.
  HRESULT ChangeStop() override { return S_OK; }
  HRESULT ChangeRate() override { return S_OK; }

 private:
  CCritSec m_lock;
};

class StillSource : public CSource {
 public:
  StillSource(const CLSID& clsid, REFERENCE_TIME duration) : CSource(L"Still", nullptr, clsid) {
    HRESULT hr = S_OK;
    // The stream adds itself to the filter when it is constructed, and the filter deletes its
    // pins, so m_pin is only a borrowed pointer.
    m_pin = new StillPin(&hr, this, duration);
  }
  StillPin* m_pin;
};

TEST_F(PlayerManagerTest, StillPicturesAreStoppedAtWholeRepeatsAndEmptyDemultiplexerPinsAreRefused) {
  struct Case {
    const char* name;
    CLSID clsid;
    REFERENCE_TIME duration;
    int stillSeconds;
    HRESULT expected;
    REFERENCE_TIME stop;
  };
  // Times are in units of 100 ns. A 3 s picture fits three whole times into 10 s, so the stop
  // becomes 90000000 and not 100000000. Without a length the wanted time itself is used, and a
  // longer picture keeps its own. The demultiplexer pin is refused only when its length is 0, and
  // otherwise its stop is not moved.
  const Case cases[] = {
      {"3 s picture, 10 s wanted", kStillSource, 30000000, 10, S_OK, 90000000},
      {"no length", kStillSource, 0, 10, S_OK, 100000000},
      {"longer than wanted", kStillSource, 150000000, 10, S_OK, 150000000},
      {"still duration off", kStillSource, 30000000, 0, S_OK, 30000000},
      {"empty demultiplexer pin", kMpeg2Demultiplexer, 0, 10, E_FAIL, 0},
      {"demultiplexer pin with a length", kMpeg2Demultiplexer, 30000000, 10, S_OK, 30000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings().StillVideoDuration = c.stillSeconds;
    // A new manager is made for each row, after the still duration has been set.
    CFGManagerPlayer& m = Make();
    HeldFilter<StillSource> source(new StillSource(c.clsid, c.duration));
    HeldFilter<SampleRecorder> recorder(new SampleRecorder(MEDIATYPE_Video));
    ASSERT_EQ(S_OK, m.AddFilter(source.filter(), L"Still"));
    ASSERT_EQ(S_OK, m.AddFilter(recorder.filter(), L"Recorder"));
    // This call does the work under test: the manager either refuses the pin or has set the pin's
    // stop by the time it returns.
    EXPECT_EQ(m.ConnectDirect(FirstPin(source.filter(), PINDIR_OUTPUT), FirstPin(recorder.filter(), PINDIR_INPUT), nullptr),
              c.expected);
    // A refused connection leaves no stop time worth comparing.
    if (SUCCEEDED(c.expected)) {
      EXPECT_EQ(source->m_pin->Stop(), c.stop);
    }
    // Both filters leave the graph before the holders at the top of the loop body give up their
    // references.
    m.RemoveFilter(source.filter());
    m.RemoveFilter(recorder.filter());
  }
}

// A filter that is only its class: enough for the manager to add it.
class CClassOnlyFilter : public CBaseFilter {
 public:
  // Only the address of m_lock is passed on, since the member is constructed after the base class.
  explicit CClassOnlyFilter(const CLSID& clsid) : CBaseFilter(L"ClassOnly", nullptr, &m_lock, clsid) {}
  int GetPinCount() override { return 0; }
  CBasePin* GetPin(int) override { return nullptr; }

 private:
  CCritSec m_lock;
};

// Adding one of the two filters that load the system's codec libraries puts
// the codec block list in place: a blocked codec library then fails to load,
// an unlisted one still loads. Other filters, or an application without its
// ntdll.dll handle, leave every library loadable.
TEST_F(PlayerManagerTest, AddingACodecLoadingFilterBlocksTheBrokenCodecLibraries) {
  const auto dir = qmv::testing::MakeTestDir("codec-block-list");
  // Both files are copies of the same module, so if one loads and the other does not, the name
  // alone made the difference.
  for (const char* name : {"ff_vfw.dll", "allowed.dll"})
    std::filesystem::copy_file(QMV_REGISTRATION_MODULE, dir / name, std::filesystem::copy_options::overwrite_existing);
  auto loads = [&](const char* name) {
    // Each byte of the path is widened by itself, which is correct for ASCII paths.
    const std::string text = (dir / name).string();
    HMODULE module = LoadLibraryExW(std::wstring(text.begin(), text.end()).c_str(), nullptr, 0);
    // Read before FreeLibrary or any other call can change the last error.
    const DWORD error = module ? 0 : GetLastError();
    // Unloaded at once, so that each later check has to load the library anew instead of finding
    // it already in the process.
    if (module) FreeLibrary(module);
    // A failure counts as blocked only with this error code. A wrong path or a broken copy would
    // give another code and fail the test.
    EXPECT_TRUE(module || error == ERROR_GEN_FAILURE) << error;
    return module != nullptr;
  };
  const CLSID other = Guid(L"{7B2F1D02-2C3D-4E4F-9051-62738495A6C0}");
  const struct {
    const char* what;
    CLSID clsid;
    bool ntdll;
    bool blocked;
  } cases[] = {
      {"AVI Decompressor", CLSID_AVIDec, true, true},
      {"ACM Wrapper", CLSID_ACMWrapper, true, true},
      {"another filter", other, true, false},
      {"no ntdll.dll handle", CLSID_AVIDec, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Set up and removed in each round, so that a block list put in place by one row cannot affect
    // the next.
    InitializeApiHooks();
    // The last row leaves the handle null on purpose: the same filter class as in the first row
    // must then block nothing.
    m_app.m_hNtDll = c.ntdll ? LoadLibraryW(L"ntdll.dll") : nullptr;
    CFGManagerPlayer& m = Make();
    EXPECT_TRUE(loads("ff_vfw.dll"));  // nothing is blocked before the filter comes
    CClassOnlyFilter* filter = new CClassOnlyFilter(c.clsid);
    // The test keeps its own reference, because the filter has to stay valid until the manager has
    // let go of it.
    filter->NonDelegatingAddRef();
    EXPECT_EQ(S_OK, m.AddFilter(filter, L"Codecs"));
    // The only change since the first load is the filter added in between, so a failure now is the
    // effect of adding it.
    EXPECT_EQ(loads("ff_vfw.dll"), !c.blocked);
    EXPECT_TRUE(loads("allowed.dll"));
    // The manager goes first because it still holds the filter; after that the test's own
    // reference is the last one.
    ReleaseManager();
    filter->NonDelegatingRelease();
    RemoveAppHooks();
    // The handle is freed only after the hooks have been removed, so it stays valid for as long as
    // they are in place.
    if (m_app.m_hNtDll) FreeLibrary(m_app.m_hNtDll);
    m_app.m_hNtDll = nullptr;
  }
}

}  // namespace
