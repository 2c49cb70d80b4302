// The QMV audio renderer as an object: its settings, control interface,
// volume, pages and the checks of its media types, outside any graph.
#include <gtest/gtest.h>

#include <cmath>

#include "app/AppProfile.h"
#include "filters/audio/qmvrenderer/QmvAudioRenderer.h"
#include "filters/audio/qmvrenderer/QmvRendererPages.h"
#include "filters/audio/testing/AudioTestEndpoints.h"
#include "platform/dshow/vfwmsgs.h"

using namespace qmv::audiotest;

namespace {

// Checks a renderer that is never connected to anything, first through its COM interfaces and then
// through the models behind its property pages. Each test that creates a renderer first installs a
// virtual endpoint and a fresh profile, so no device or setting carries over from another test.
// Stored values must be in the profile before NewRenderer runs, since the getters are expected to
// show them straight afterwards. The page tests drive CQmvSettingsPageModel without a window, and
// the last one follows a choice from the page into the filter, on into the profile and back into a
// second page.
constexpr wchar_t kSection[] = L"Filters\\QMV Audio Renderer";

// CreateInstance hands over an object whose reference count is still zero, so the returned CComPtr
// takes the first reference and is the sole owner. The pointer stored in raw is borrowed: it
// carries no reference and is valid only while the filter is held. If creation fails the result is
// null and raw is left untouched.
CComPtr<IBaseFilter> NewRenderer(CQmvAudioRenderer** raw = nullptr) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  HRESULT hr = S_OK;
  CUnknown* object = CQmvAudioRenderer::CreateInstance(nullptr, &hr);
  EXPECT_EQ(hr, S_OK);
  if (!object) return nullptr;
  auto* renderer = static_cast<CQmvAudioRenderer*>(object);
  if (raw) *raw = renderer;
  return CComPtr<IBaseFilter>(renderer);
}

TEST(QmvRendererFilterTest, StoredSettingsAreValidatedAndSavedAsTwelveKeys) {
  UseAudioEndpoints("[endpoint]\nid = {a}\ndefault = 1\nclock = fast\n");
  UseFreshProfile();
  // Three stored values are unacceptable and each falls back on its own: duration 75 becomes 50,
  // mode 2 becomes 0 and method -1 becomes 0. The valid CrossFeed survives beside them, so one bad
  // value does not reset the rest. DummyChannels is not written here, so its TRUE below is the
  // default.
  AppWriteProfileInt(kSection, L"BufferDuration", 75);
  AppWriteProfileInt(kSection, L"DeviceMode", 2);
  AppWriteProfileInt(kSection, L"WasapiMethod", -1);
  AppWriteProfileInt(kSection, L"CrossFeed", 1);
  auto filter = NewRenderer();
  CComQIPtr<IQmvAudioRendererFilter> control = filter.p;
  ASSERT_TRUE(control);
  EXPECT_EQ(control->GetBufferDuration(), 50);
  EXPECT_EQ(control->GetWasapiMode(), 0);
  EXPECT_EQ(control->GetWasapiMethod(), 0);
  EXPECT_TRUE(control->GetCrossFeed());
  EXPECT_TRUE(control->GetDummyChannels());
  // The setter refuses 75 outright, whereas loading replaced the same number with 50.
  EXPECT_EQ(control->SetBufferDuration(75), E_INVALIDARG);
  EXPECT_EQ(control->SetBufferDuration(100), S_OK);
  EXPECT_EQ(control->SetDeviceId(L"{a}", L"Speakers A"), S_OK);
  EXPECT_EQ(control->SetPauseKeepActive(TRUE), S_OK);
  ASSERT_EQ(control->SaveSettings(), S_OK);
  struct Stored {
    const wchar_t* key;
    int value;
  } ints[] = {{L"DeviceMode", 0},        {L"WasapiMethod", 0},           {L"BufferDuration", 100},
              {L"UseBitExactOutput", 1}, {L"UseSystemLayoutChannels", 1}, {L"AltCheckFormat", 0},
              {L"ReleaseDeviceIdle", 0}, {L"CrossFeed", 1},              {L"DummyChannels", 1},
              {L"PauseKeepActive", 1}};
  // The fallback -99 matches no expected value, so a key that was never written fails here instead
  // of passing as a default. These ten integers and the two strings below make up the twelve keys.
  for (const Stored& s : ints) EXPECT_EQ(AppGetProfileInt(kSection, s.key, -99), s.value) << s.key;
  EXPECT_EQ(AppGetProfileString(kSection, L"SoundDeviceId", L"?"), CString(L"{a}"));
  EXPECT_EQ(AppGetProfileString(kSection, L"SoundDeviceName", L"?"), CString(L"Speakers A"));
}

TEST(QmvRendererFilterTest, OutsideAGraphItReportsNoModeAndOnlyTheSettingsPage) {
  UseAudioEndpoints("[endpoint]\nid = {a}\ndefault = 1\nclock = fast\n");
  UseFreshProfile();
  auto filter = NewRenderer();
  CComQIPtr<IQmvAudioRendererFilter> control = filter.p;
  // Mode 3 means that nothing is playing; the graph tests see 0 for shared, 1 for exclusive and 2
  // for bitstream output.
  EXPECT_EQ(control->GetMode(), 3u);
  EXPECT_EQ(control->GetBitstreamType(), 0u);
  CComQIPtr<ISpecifyPropertyPages2> pages = filter.p;
  ASSERT_TRUE(pages);
  CAUUID ids{};
  ASSERT_EQ(pages->GetPages(&ids), S_OK);
  ASSERT_EQ(ids.cElems, 1u);
  EXPECT_TRUE(ids.pElems[0] == CLSID_QmvAudioRendererSettingsPage);
  // GetPages allocates the array and the caller must free it.
  CoTaskMemFree(ids.pElems);
  EXPECT_EQ(pages->GetPages(nullptr), E_POINTER);

  EXPECT_EQ(pages->CreatePage(CLSID_QmvAudioRendererSettingsPage, nullptr), E_POINTER);
  CComPtr<IPropertyPage> page;
  // The filter's own class id names no page. The failed call must leave page null, because the
  // next call passes the same pointer and an occupied one is refused.
  EXPECT_EQ(pages->CreatePage(CLSID_QmvAudioRenderer, &page), E_FAIL);
  ASSERT_EQ(pages->CreatePage(CLSID_QmvAudioRendererStatusPage, &page), S_OK);
  // A plain copy that holds no reference. CreatePage must reject a non-null target, since
  // overwriting it would lose the page it points to.
  IPropertyPage* occupied = page;
  EXPECT_EQ(pages->CreatePage(CLSID_QmvAudioRendererSettingsPage, &occupied), E_INVALIDARG);
  PROPPAGEINFO info{};
  ASSERT_EQ(page->GetPageInfo(&info), S_OK);
  EXPECT_STREQ(info.pszTitle, L"Status");
  EXPECT_EQ(info.size.cx, 392);
  EXPECT_EQ(info.size.cy, 143);
  CoTaskMemFree(info.pszTitle);
}

// The endpoint list keeps a reference on what it notifies: the renderer's
// own last reference must still free it.
TEST(QmvRendererFilterTest, TheProgramsLastReleaseFreesTheRenderer) {
  UseAudioEndpoints("[endpoint]\nid = {a}\ndefault = 1\nclock = fast\n");
  UseFreshProfile();
  auto filter = NewRenderer();
  ASSERT_TRUE(filter);
  // Detach gives up the pointer without releasing it, so this Release drops the last outside
  // reference and its return value is the final count.
  EXPECT_EQ(filter.Detach()->Release(), 0u);
}

TEST(QmvRendererFilterTest, VolumeAndBalanceAreClampedToTheirRanges) {
  UseAudioEndpoints("[endpoint]\nid = {a}\ndefault = 1\nclock = fast\n");
  UseFreshProfile();
  auto filter = NewRenderer();
  CComQIPtr<IBasicAudio> audio = filter.p;
  LONG value = 1;
  // Volume is in hundredths of a decibel. Values out of range succeed and are clamped: -10001
  // reads back as -10000 and 500 as 0.
  ASSERT_EQ(audio->put_Volume(-10001), S_OK);
  audio->get_Volume(&value);
  EXPECT_EQ(value, -10000);
  ASSERT_EQ(audio->put_Volume(500), S_OK);
  audio->get_Volume(&value);
  EXPECT_EQ(value, 0);
  ASSERT_EQ(audio->put_Balance(12000), S_OK);
  audio->get_Balance(&value);
  EXPECT_EQ(value, 10000);
  EXPECT_EQ(audio->GetTypeInfoCount(nullptr), E_NOTIMPL);
}

TEST(QmvRendererFilterTest, RateAndDeviceChoicesOutsideAGraph) {
  UseAudioEndpoints("[endpoint]\nid = {a}\nname = Alpha\ndefault = 1\nclock = fast\n");
  UseFreshProfile();
  auto filter = NewRenderer();
  CComQIPtr<IMediaSeeking> seeking = filter.p;
  // Unlike volume, a rate out of range is refused, not clamped.
  EXPECT_EQ(seeking->SetRate(0.2), VFW_E_UNSUPPORTED_AUDIO);
  EXPECT_EQ(seeking->SetRate(17), VFW_E_UNSUPPORTED_AUDIO);
  EXPECT_EQ(seeking->SetRate(1.5), S_OK);
  CComQIPtr<IQmvAudioRendererFilter> control = filter.p;
  // Choosing the default device while it is in use only stores the choice.
  EXPECT_EQ(control->SetDeviceId(L"", L""), S_OK);
  // Filled beforehand so that empty results prove GetDeviceId overwrote both strings.
  CStringW id = L"x", name = L"x";
  control->GetDeviceId(id, name);
  EXPECT_TRUE(id.IsEmpty() && name.IsEmpty());
  // The output devices as streams: the primary device first.
  CComQIPtr<IAMStreamSelect> select = filter.p;
  DWORD count = 0;
  ASSERT_EQ(select->Count(&count), S_OK);
  // The primary entry plus one endpoint gives indices 0 and 1, which is why Info on index 2
  // reports S_FALSE below.
  EXPECT_EQ(count, 2u);
  WCHAR* first = nullptr;
  DWORD group = 0;
  ASSERT_EQ(select->Info(0, nullptr, nullptr, nullptr, &group, &first, nullptr, nullptr), S_OK);
  EXPECT_STREQ(first, L"Primary Sound Driver");
  EXPECT_EQ(group, 255u);
  CoTaskMemFree(first);
  EXPECT_EQ(select->Info(2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), S_FALSE);
  EXPECT_EQ(select->Enable(1, 0), E_NOTIMPL);
  // Enabling a stream chooses its device: index 1 stores the same id and name that SetDeviceId
  // would.
  ASSERT_EQ(select->Enable(1, AMSTREAMSELECTENABLE_ENABLE), S_OK);
  control->GetDeviceId(id, name);
  EXPECT_EQ(id, L"{a}");
  EXPECT_EQ(name, L"Alpha");
}

TEST(QmvRendererFilterTest, MalformedFormatBlocksAreRefused) {
  UseAudioEndpoints("[endpoint]\nid = {a}\ndefault = 1\nclock = fast\n");
  UseFreshProfile();
  auto filter = NewRenderer();
  CComPtr<IPin> pin = PinOf(filter, PINDIR_INPUT);
  WAVEFORMATEXTENSIBLE noChannels = WaveFormat(WAVE_FORMAT_PCM, 2, 48000, 16);
  noChannels.Format.nChannels = 0;
  WAVEFORMATEXTENSIBLE narrow = WaveFormat(WAVE_FORMAT_PCM, 2, 48000, 16);
  // Two channels of 16 bits need 4 bytes a frame, so 2 cannot hold one.
  narrow.Format.nBlockAlign = 2;
  // The number after a format is the length its block is cut to: 30 falls short of the 40 bytes of
  // WAVEFORMATEXTENSIBLE, and 16 of the 18 of WAVEFORMATEX.
  struct Case {
    const char* what;
    CMediaType type;
  } cases[] = {
      {"extensible cut short", AudioType(WaveFormat(WAVE_FORMAT_PCM, 6, 48000, 16, 0x3F), 30)},
      {"shorter than WAVEFORMATEX", AudioType(WaveFormat(WAVE_FORMAT_PCM, 2, 48000, 16), 16)},
      {"no channels", AudioType(noChannels)},
      {"frames narrower than samples", AudioType(narrow)},
  };
  // S_FALSE is a success code, so the result is compared exactly; SUCCEEDED would count a refusal
  // as acceptance.
  for (const Case& c : cases) EXPECT_EQ(pin->QueryAccept(&c.type), S_FALSE) << c.what;
  // The undamaged stereo format is accepted, which ties the refusals above to the damage.
  CMediaType good = AudioType(WaveFormat(WAVE_FORMAT_PCM, 2, 48000, 16));
  EXPECT_EQ(pin->QueryAccept(&good), S_OK);
}

TEST(QmvRendererPagesTest, EnableRulesResetAndStatusTexts) {
  CQmvSettingsPageModel page;
  page.Load(nullptr, {{L"Primary Sound Driver", L""}, {L"Alpha", L"{a}"}});
  page.SelectMode(0);
  EXPECT_FALSE(page.IsEnabled(IDC_QMVAR_BITEXACT));
  page.SelectMode(1);
  // The system layout and alternative check options depend on bit-exact output being checked as
  // well as on the mode.
  page.SetChecked(IDC_QMVAR_BITEXACT, true);
  EXPECT_TRUE(page.IsEnabled(IDC_QMVAR_SYSTEMLAYOUT));
  page.SetChecked(IDC_QMVAR_BITEXACT, false);
  EXPECT_FALSE(page.IsEnabled(IDC_QMVAR_ALTCHECK));
  // Release when idle and keep active exclude each other: checking either disables the other, so
  // the first is cleared before the second is tried.
  page.SetChecked(IDC_QMVAR_RELEASEIDLE, true);
  EXPECT_FALSE(page.IsEnabled(IDC_QMVAR_KEEPACTIVE));
  page.SetChecked(IDC_QMVAR_RELEASEIDLE, false);
  page.SetChecked(IDC_QMVAR_KEEPACTIVE, true);
  EXPECT_FALSE(page.IsEnabled(IDC_QMVAR_RELEASEIDLE));
  page.device = 1;
  // Mode, bit-exact and keep active all differ from their defaults at this point, so Reset has to
  // change each of them.
  page.Reset();
  EXPECT_EQ(page.mode, 0);
  EXPECT_EQ(page.bufferMs, 50);
  EXPECT_TRUE(page.IsChecked(IDC_QMVAR_BITEXACT) && page.IsChecked(IDC_QMVAR_DUMMYCHANNELS));
  EXPECT_FALSE(page.IsChecked(IDC_QMVAR_KEEPACTIVE));
  EXPECT_EQ(page.device, 1);  // the device choice stays
  EXPECT_STREQ(CQmvSettingsPageModel::TooltipText(IDC_QMVAR_KEEPACTIVE),
               L"The renderer will send inaudible noise to the device.");
  EXPECT_STREQ(CQmvSettingsPageModel::TooltipText(IDC_QMVAR_CROSSFEED), L"");

  CStringW format, rate, channels;
  WAVEFORMATEXTENSIBLE padded = WaveFormat(WAVE_FORMAT_PCM, 2, 48000, 32, 0x3);
  // 24 valid bits in a 32-bit container are what makes the description say padded.
  padded.Samples.wValidBitsPerSample = 24;
  FormatWaveDescription(&padded.Format, &format, &rate, &channels);
  EXPECT_EQ(format, L"24-bit [padded] Integer");
  EXPECT_EQ(channels, L"2.0 / 0x3");
  EXPECT_EQ(rate, L"48000");
  WAVEFORMATEXTENSIBLE surround = WaveFormat(WAVE_FORMAT_IEEE_FLOAT, 6, 96000, 32, 0x3F);
  FormatWaveDescription(&surround.Format, &format, &rate, &channels);
  EXPECT_EQ(format, L"32-bit Float");
  EXPECT_EQ(channels, L"5.1 / 0x3f");
}

TEST(QmvRendererPagesTest, ApplyStoresEverySettingAndTheChosenDevice) {
  UseAudioEndpoints("[endpoint]\nid = {a}\nname = Alpha\ndefault = 1\nclock = fast\n");
  UseFreshProfile();
  auto filter = NewRenderer();
  CComQIPtr<IQmvAudioRendererFilter> control = filter.p;
  CQmvSettingsPageModel page;
  std::vector<QmvAudioDevice> devices;
  ASSERT_EQ(EnumerateAudioDevices(nullptr, &devices, nullptr, true), S_OK);
  page.Load(control, devices);
  EXPECT_EQ(page.device, 0);  // nothing stored: the first entry
  // An index into the list given to Load, where entry 1 is the endpoint {a}.
  page.device = 1;
  page.SelectMode(1);
  page.method = 1;
  page.bufferMs = 100;
  page.SetChecked(IDC_QMVAR_CROSSFEED, true);
  // Apply both sets the filter and saves: the profile is read below without a call to
  // SaveSettings.
  page.Apply(control);
  CStringW id, name;
  control->GetDeviceId(id, name);
  EXPECT_EQ(id, L"{a}");
  EXPECT_EQ(name, L"Alpha");
  EXPECT_EQ(control->GetWasapiMode(), 1);
  EXPECT_EQ(control->GetWasapiMethod(), 1);
  EXPECT_EQ(control->GetBufferDuration(), 100);
  EXPECT_TRUE(control->GetCrossFeed());
  EXPECT_EQ(AppGetProfileInt(kSection, L"WasapiMethod", -1), 1);
  EXPECT_EQ(AppGetProfileString(kSection, L"SoundDeviceId", L""), CString(L"{a}"));
  // A page loaded again finds the stored device by its id.
  CQmvSettingsPageModel again;
  again.Load(control, devices);
  EXPECT_EQ(again.device, 1);
  // With no graph there is no mode to name, so the status text is empty.
  EXPECT_EQ(QmvRendererStatus(control).mode, L"");
}

}  // namespace
