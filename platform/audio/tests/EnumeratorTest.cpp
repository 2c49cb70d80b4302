/*
 * Checks the device enumerator against virtual endpoints described in text: listing, defaults,
 * properties, refused descriptions, notifications and the places a description can come from. The
 * endpoint list belongs to the process, so tests that look at endpoints first set or remove the
 * QMV_AUDIO_ENDPOINTS variable and reload. They then query through the COM interfaces, or change
 * the list through the audio functions and look at the outcome. Recorder collects what the
 * enumerator announces in between. The last test also writes registry values under
 * HKEY_CURRENT_USER and shows which source wins.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/audio/tests/AudioTestSupport.h"
#include "platform/base/utf.h"
#include "platform/registry/winreg.h"

using ATL::CComPtr;
using ATL::CComQIPtr;
using namespace qmv::audiotest;
namespace audio = qmv::platform::audio;

namespace {

// The order matters: listings are compared in it, and {front} stands before {hdmi} so that the
// default is not simply the first renderer. Endpoints without a flow line are renderers, and those
// without a state line are active.
const char kEndpoints[] = R"(
# two renderers, one of them the default, and a microphone
[endpoint]
id = {0.0.0.00000000}.{front}
name = Front Speakers (Virtual)
description = Speakers
adapter = Virtual Adapter
channels = 6
mask = 0x60F
form_factor = 1
mix = float32 48000

[endpoint]
id = {0.0.0.00000000}.{hdmi}
name = Television (HDMI)
default = 1
form_factor = 9
channels = 2
exclusive = pcm16, pcm24in32
rates = 44100 48000

[endpoint]
id = {0.0.0.00000000}.{unplugged}
name = Headphones
state = unplugged

[endpoint]
id = {0.0.1.00000000}.{mic}
flow = capture
name = Microphone
)";

// Reads the ids of a collection in its order. Failures inside are reported as non-fatal, since a
// function that returns a value cannot use ASSERT.
std::vector<std::wstring> Ids(IMMDeviceCollection* collection) {
  std::vector<std::wstring> ids;
  UINT count = 0;
  EXPECT_EQ(collection->GetCount(&count), S_OK);
  for (UINT i = 0; i < count; ++i) {
    CComPtr<IMMDevice> device;
    EXPECT_EQ(collection->Item(i, &device), S_OK);
    LPWSTR id = nullptr;
    EXPECT_EQ(device->GetId(&id), S_OK);
    // The string is copied before it is freed; GetId allocates it and leaves it to the caller.
    ids.emplace_back(id);
    CoTaskMemFree(id);
  }
  return ids;
}

TEST(AudioEnumerator, ListsEndpointsByFlowAndState) {
  UseDescription(kEndpoints);
  auto enumerator = Enumerator();
  // The mask selects by state, so {unplugged} appears only when its bit is set. With eAll the
  // microphone follows the renderers, as in the description.
  struct Case {
    EDataFlow flow;
    DWORD mask;
    std::vector<std::wstring> ids;
  } cases[] = {
      {eRender, DEVICE_STATE_ACTIVE, {L"{0.0.0.00000000}.{front}", L"{0.0.0.00000000}.{hdmi}"}},
      {eRender, DEVICE_STATE_UNPLUGGED, {L"{0.0.0.00000000}.{unplugged}"}},
      {eRender,
       DEVICE_STATEMASK_ALL,
       {L"{0.0.0.00000000}.{front}", L"{0.0.0.00000000}.{hdmi}", L"{0.0.0.00000000}.{unplugged}"}},
      {eCapture, DEVICE_STATE_ACTIVE, {L"{0.0.1.00000000}.{mic}"}},
      {eAll, DEVICE_STATE_ACTIVE, {L"{0.0.0.00000000}.{front}", L"{0.0.0.00000000}.{hdmi}", L"{0.0.1.00000000}.{mic}"}},
      {eCapture, DEVICE_STATE_DISABLED, {}},
  };
  for (const Case& c : cases) {
    CComPtr<IMMDeviceCollection> collection;
    ASSERT_EQ(enumerator->EnumAudioEndpoints(c.flow, c.mask, &collection), S_OK);
    // The list is cut to the expected length below, never extended. With two ids found and three
    // expected it stays at two and the comparison fails, so a missing endpoint is still noticed.
    std::vector<std::wstring> ids = Ids(collection);
    // Real sound cards of the machine may be listed too; the virtual ones come first.
    ids.resize(std::min(ids.size(), c.ids.size()));
    EXPECT_EQ(ids, c.ids) << "flow " << c.flow << " mask " << c.mask;
  }
  CComPtr<IMMDeviceCollection> collection;
  // A mask must name at least one state and no bit outside DEVICE_STATEMASK_ALL, which is 0xF;
  // 0x10 is the first bit above it. Flow 3 is likewise the first value after eAll.
  EXPECT_EQ(enumerator->EnumAudioEndpoints(eRender, 0, &collection), E_INVALIDARG);
  EXPECT_EQ(enumerator->EnumAudioEndpoints(eRender, 0x10, &collection), E_INVALIDARG);
  EXPECT_EQ(enumerator->EnumAudioEndpoints(static_cast<EDataFlow>(3), 1, &collection), E_INVALIDARG);
  EXPECT_EQ(enumerator->EnumAudioEndpoints(eRender, 1, nullptr), E_POINTER);
  CComPtr<IMMDeviceCollection> all;
  ASSERT_EQ(enumerator->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, &all), S_OK);
  CComPtr<IMMDevice> past;
  // An index past the end is an error and leaves the pointer null.
  EXPECT_EQ(all->Item(1000, &past), E_INVALIDARG);
  EXPECT_EQ(past, nullptr);
}

TEST(AudioEnumerator, FindsDefaultAndDevicesById) {
  UseDescription(kEndpoints);
  auto enumerator = Enumerator();
  // {hdmi} has default = 1 without naming a role, and that covers all three.
  for (ERole role : {eConsole, eMultimedia, eCommunications}) {
    CComPtr<IMMDevice> device;
    ASSERT_EQ(enumerator->GetDefaultAudioEndpoint(eRender, role, &device), S_OK);
    LPWSTR id = nullptr;
    ASSERT_EQ(device->GetId(&id), S_OK);
    EXPECT_STREQ(id, L"{0.0.0.00000000}.{hdmi}");
    CoTaskMemFree(id);
  }
  CComPtr<IMMDevice> device;
  // A default belongs to one direction, so eAll is valid for listing but not here. Role 3 is the
  // first value after eCommunications.
  EXPECT_EQ(enumerator->GetDefaultAudioEndpoint(eAll, eConsole, &device), E_INVALIDARG);
  EXPECT_EQ(enumerator->GetDefaultAudioEndpoint(eRender, static_cast<ERole>(3), &device), E_INVALIDARG);
  EXPECT_EQ(enumerator->GetDevice(L"{0.0.0.00000000}.{nowhere}", &device), E_NOTFOUND);
  EXPECT_EQ(device, nullptr);

  // The failed calls above left device null, so it can be filled here without losing a reference.
  ASSERT_EQ(enumerator->GetDevice(L"{0.0.0.00000000}.{unplugged}", &device), S_OK);
  DWORD state = 0;
  ASSERT_EQ(device->GetState(&state), S_OK);
  EXPECT_EQ(state, static_cast<DWORD>(DEVICE_STATE_UNPLUGGED));
  CComPtr<IAudioClient> client;
  // An unplugged endpoint can be found by id and asked for its state, but it cannot be opened.
  EXPECT_EQ(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&client)),
            AUDCLNT_E_DEVICE_INVALIDATED);

  // The flow is on a separate interface, which CComQIPtr asks the device for; the pointer is null
  // if the device does not have it.
  CComQIPtr<IMMEndpoint> endpoint(Device(L"{0.0.1.00000000}.{mic}"));
  ASSERT_TRUE(endpoint);
  // Starts with the wrong answer, so eCapture can only come from the call.
  EDataFlow flow = eRender;
  ASSERT_EQ(endpoint->GetDataFlow(&flow), S_OK);
  EXPECT_EQ(flow, eCapture);
}

TEST(AudioEnumerator, PropertyStoreAnswersEndpointProperties) {
  UseDescription(kEndpoints);
  CComPtr<IPropertyStore> store;
  // The device is a temporary, released at the end of this statement. The store has to keep
  // answering without the caller holding the device.
  ASSERT_EQ(Device(L"{0.0.0.00000000}.{front}")->OpenPropertyStore(STGM_READ, &store), S_OK);
  struct Text {
    PROPERTYKEY key;
    const wchar_t* value;
  } texts[] = {{PKEY_Device_FriendlyName, L"Front Speakers (Virtual)"},
               {PKEY_Device_DeviceDesc, L"Speakers"},
               {PKEY_DeviceInterface_FriendlyName, L"Virtual Adapter"}};
  for (const Text& t : texts) {
    PROPVARIANT value;
    ASSERT_EQ(store->GetValue(t.key, &value), S_OK);
    ASSERT_EQ(value.vt, VT_LPWSTR);
    EXPECT_STREQ(value.pwszVal, t.value);
    // The value owns its string, so each round must clear it. The numbers below own no memory and
    // need no clearing.
    PropVariantClear(&value);
  }
  struct Number {
    PROPERTYKEY key;
    ULONG value;
  } numbers[] = {{PKEY_AudioEndpoint_FormFactor, Speakers}, {PKEY_AudioEndpoint_PhysicalSpeakers, 0x60F}};
  for (const Number& n : numbers) {
    PROPVARIANT value;
    ASSERT_EQ(store->GetValue(n.key, &value), S_OK);
    ASSERT_EQ(value.vt, VT_UI4);
    EXPECT_EQ(value.ulVal, n.value);
  }
  PROPVARIANT value;
  ASSERT_EQ(store->GetValue(PKEY_AudioEngine_DeviceFormat, &value), S_OK);
  ASSERT_EQ(value.vt, VT_BLOB);
  ASSERT_EQ(value.blob.cbSize, sizeof(WAVEFORMATEXTENSIBLE));
  WAVEFORMATEXTENSIBLE format;
  // Copied out rather than cast, since the blob is plain bytes with no promise of alignment. The
  // size check before it keeps the copy within the blob.
  std::memcpy(&format, value.blob.pBlobData, sizeof(format));
  EXPECT_EQ(format.Format.nChannels, 6);
  EXPECT_EQ(format.Format.nSamplesPerSec, 48000u);
  EXPECT_EQ(format.dwChannelMask, 0x60Fu);
  PropVariantClear(&value);

  PROPERTYKEY unknown = {GUID_NULL, 77};
  // An unknown key is not an error: the answer is S_OK with an empty value.
  ASSERT_EQ(store->GetValue(unknown, &value), S_OK);
  EXPECT_EQ(value.vt, VT_EMPTY);
  // The store was opened with STGM_READ, so a write is refused.
  EXPECT_EQ(store->SetValue(PKEY_Device_FriendlyName, value), STG_E_ACCESSDENIED);

  CComPtr<IPropertyStore> hdmi;
  ASSERT_EQ(Device(L"{0.0.0.00000000}.{hdmi}")->OpenPropertyStore(STGM_READ, &hdmi), S_OK);
  ASSERT_EQ(hdmi->GetValue(PKEY_AudioEndpoint_FormFactor, &value), S_OK);
  EXPECT_EQ(value.ulVal, static_cast<ULONG>(DigitalAudioDisplayDevice));
}

TEST(AudioEnumerator, WithoutDescriptionTheDefaultEndpointPlays) {
  // Earlier tests in this process may have set the variable. It has to be gone before the reload,
  // which would otherwise load their file again.
  unsetenv("QMV_AUDIO_ENDPOINTS");
  audio::ReloadAudioEndpoints();
  auto enumerator = Enumerator();
  CComPtr<IMMDevice> device;
  ASSERT_EQ(enumerator->GetDefaultAudioEndpoint(eRender, eMultimedia, &device), S_OK);
  LPWSTR id = nullptr;
  ASSERT_EQ(device->GetId(&id), S_OK);
  std::wstring defaultId = id;
  CoTaskMemFree(id);
  CComPtr<IMMDeviceCollection> all;
  ASSERT_EQ(enumerator->EnumAudioEndpoints(eRender, DEVICE_STATEMASK_ALL, &all), S_OK);
  bool soundCard = false;
  // An id containing {alsa} marks a real sound card. On such a machine the default may be that
  // card, so the name of the default is checked only when there is none.
  for (const std::wstring& listed : Ids(all)) soundCard |= listed.find(L"{alsa}") != std::wstring::npos;
  if (!soundCard) {
    EXPECT_EQ(defaultId, L"{0.0.0.00000000}.{qmv-virtual-speakers}");
  }

  CComPtr<IAudioClient> client;
  // Whichever endpoint is the default, it must open and report a usable mix format.
  ASSERT_EQ(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&client)), S_OK);
  WAVEFORMATEX* mix = nullptr;
  ASSERT_EQ(client->GetMixFormat(&mix), S_OK);
  EXPECT_GT(mix->nSamplesPerSec, 0u);
  CoTaskMemFree(mix);
}

TEST(AudioEnumerator, BrokenDescriptionsAreRefused) {
  UseDescription(kEndpoints);
  // Each text has a single mistake, so a refusal can be traced to it. The last one is wrong only
  // because kEndpoints, loaded above, already uses the id.
  const char* broken[] = {
      "id = {x}\n",                                   // no section
      "[endpoint]\nname = no id\n",                   // no id
      "[endpoint]\nid = {a}\nchannels = many\n",      // bad number
      "[endpoint]\nid = {a}\nmix = float32\n",        // rate missing
      "[endpoint]\nid = {a}\nexclusive = pcm12\n",    // unknown sample type
      "[endpoint]\nid = {a}\nclock = slow\n",         // unknown clock
      "[endpoint]\nid = {a}\ncolour = blue\n",        // unknown key
      "[speakers]\nid = {a}\n",                       // unknown section
      "[endpoint]\nid = {0.0.0.00000000}.{front}\n",  // id in use
  };
  for (const char* text : broken) {
    EXPECT_EQ(audio::AddVirtualEndpoints(text), E_INVALIDARG) << text;
  }
  CComPtr<IMMDevice> device;
  // A refused description must leave nothing behind. In most cases the id {a} is read before the
  // bad line, so an endpoint added too early would be found here.
  EXPECT_EQ(Enumerator()->GetDevice(L"{a}", &device), E_NOTFOUND);

  // Windows line ends and a byte-order mark are fine.
  ASSERT_EQ(audio::AddVirtualEndpoints("\xEF\xBB\xBF[endpoint]\r\nid = {crlf}\r\nname = Line Out\r\n"), S_OK);
  CComPtr<IPropertyStore> store;
  ASSERT_EQ(Device(L"{crlf}")->OpenPropertyStore(STGM_READ, &store), S_OK);
  PROPVARIANT name;
  ASSERT_EQ(store->GetValue(PKEY_Device_FriendlyName, &name), S_OK);
  EXPECT_STREQ(name.pwszVal, L"Line Out");
  PropVariantClear(&name);

  // A description file that does not parse leaves the machine's own endpoints.
  UseDescription("[endpoint]\nchannels = 2\n");
  CComPtr<IMMDevice> fallback;
  // {hdmi} and the others are replaced by the reload, yet a default renderer must still exist.
  EXPECT_EQ(Enumerator()->GetDefaultAudioEndpoint(eRender, eConsole, &fallback), S_OK);
}

TEST(AudioEnumerator, EnumeratorCannotBeAggregated) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  CComPtr<IUnknown> inner;
  // The outer pointer 0x10 is no object, so the call must be refused before anything is called
  // through it. IID_IUnknown is the one interface that aggregation allows to ask for, which leaves
  // the outer object as the only reason to refuse.
  EXPECT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, reinterpret_cast<IUnknown*>(0x10), CLSCTX_INPROC_SERVER,
                             IID_IUnknown, reinterpret_cast<void**>(&inner)),
            CLASS_E_NOAGGREGATION);
}

// Records every notification as text.
class Recorder final : public IMMNotificationClient {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == __uuidof(IMMNotificationClient)) {
      *ppv = static_cast<IMMNotificationClient*>(this);
      // The returned pointer counts as a new reference, which its receiver releases.
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  // Only counts and never deletes, because the recorder lives on the stack of the test.
  STDMETHODIMP_(ULONG) Release() override { return --m_refs; }
  STDMETHODIMP OnDeviceStateChanged(LPCWSTR id, DWORD state) override {
    return Note(L"state " + std::wstring(id) + L" " + std::to_wstring(state));
  }
  STDMETHODIMP OnDeviceAdded(LPCWSTR id) override { return Note(L"added " + std::wstring(id)); }
  STDMETHODIMP OnDeviceRemoved(LPCWSTR id) override { return Note(L"removed " + std::wstring(id)); }
  // Writes flow, role and id, so the console role of a renderer reads "default 0 0 {new}". The id
  // may be null when no endpoint is left for the role.
  STDMETHODIMP OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR id) override {
    return Note(L"default " + std::to_wstring(flow) + L" " + std::to_wstring(role) + L" " +
                (id ? std::wstring(id) : L"(none)"));
  }
  STDMETHODIMP OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }

  // Hands out the events and leaves an empty list in one step under the lock. Each check therefore
  // sees only what happened since the previous Take.
  std::vector<std::wstring> Take() {
    std::lock_guard<std::mutex> lock(m_lock);
    return std::exchange(m_events, {});
  }
  // The initial 1 stands for the test's own hold on the object. The test reads the count at the
  // end to see that the enumerator gave back what it took.
  ULONG m_refs = 1;

 private:
  HRESULT Note(std::wstring text) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_events.push_back(std::move(text));
    return S_OK;
  }
  // Guards m_events, so a notification may arrive on another thread than the one calling Take.
  std::mutex m_lock;
  std::vector<std::wstring> m_events;
};

TEST(AudioEnumerator, NotifiesEndpointChanges) {
  UseDescription(kEndpoints);
  auto enumerator = Enumerator();
  Recorder recorder;
  ASSERT_EQ(enumerator->RegisterEndpointNotificationCallback(&recorder), S_OK);
  EXPECT_EQ(enumerator->RegisterEndpointNotificationCallback(nullptr), E_POINTER);

  ASSERT_EQ(audio::AddVirtualEndpoints("[endpoint]\nid = {new}\n"), S_OK);
  // Exactly one event, and it must already be there when AddVirtualEndpoints returns, since
  // nothing waits for it.
  EXPECT_EQ(recorder.Take(), std::vector<std::wstring>{L"added {new}"});

  ASSERT_EQ(audio::SetVirtualEndpointState(L"{new}", DEVICE_STATE_DISABLED), S_OK);
  EXPECT_EQ(recorder.Take(), std::vector<std::wstring>{L"state {new} 2"});
  // The value 3 is active and disabled together. A mask may combine states for listing, but an
  // endpoint has exactly one.
  EXPECT_EQ(audio::SetVirtualEndpointState(L"{new}", 3), E_INVALIDARG);
  EXPECT_EQ(audio::SetVirtualEndpointState(L"{none}", DEVICE_STATE_ACTIVE), E_NOTFOUND);
  ASSERT_EQ(audio::SetVirtualEndpointState(L"{new}", DEVICE_STATE_ACTIVE), S_OK);
  // Throws away the event of switching back to active, so the next Take holds the default changes
  // alone.
  recorder.Take();

  ASSERT_EQ(audio::SetDefaultAudioEndpoint(L"{new}"), S_OK);
  EXPECT_EQ(recorder.Take(),
            (std::vector<std::wstring>{L"default 0 0 {new}", L"default 0 1 {new}", L"default 0 2 {new}"}));

  // Removing the default hands the role to the first active renderer.
  ASSERT_EQ(audio::RemoveVirtualEndpoint(L"{new}"), S_OK);
  auto events = recorder.Take();
  // One removal and then one change for each of the three roles. Entry 2 is therefore the
  // multimedia role, number 1.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0], L"removed {new}");
  EXPECT_EQ(events[2], L"default 0 1 {0.0.0.00000000}.{front}");
  CComPtr<IMMDevice> gone;
  EXPECT_EQ(enumerator->GetDevice(L"{new}", &gone), E_NOTFOUND);

  ASSERT_EQ(enumerator->UnregisterEndpointNotificationCallback(&recorder), S_OK);
  // A second removal finds nothing, which shows that the first one really took the recorder out.
  EXPECT_EQ(enumerator->UnregisterEndpointNotificationCallback(&recorder), E_NOTFOUND);
  ASSERT_EQ(audio::AddVirtualEndpoints("[endpoint]\nid = {later}\n"), S_OK);
  EXPECT_TRUE(recorder.Take().empty());
  // Back at the initial 1: the enumerator holds no reference to an object that is about to leave
  // the stack.
  EXPECT_EQ(recorder.m_refs, 1u);
}

}  // namespace

namespace {

// Stores a string value under the settings key. The size is in bytes and includes the final null
// that c_str supplies. It returns void because ASSERT requires that; a failure here ends only this
// helper, not the calling test.
void SetSetting(const wchar_t* name, DWORD type, const std::wstring& data) {
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\QMV\\Audio", name, type, data.c_str(),
                            static_cast<DWORD>((data.size() + 1) * sizeof(WCHAR))),
            ERROR_SUCCESS);
}

TEST(AudioEnumerator, SettingsDescribeEndpointsWithoutTheVariable) {
  unsetenv("QMV_AUDIO_ENDPOINTS");
  // One line per string of a REG_MULTI_SZ value.
  std::wstring lines = L"[endpoint]";
  // Nulls are appended one by one, since a null inside a literal would end the text there. The
  // three lines with their nulls make 11 + 21 + 12 = 44 characters, and the null added by
  // SetSetting is the 45th, the empty string that closes a REG_MULTI_SZ.
  lines += L'\0';
  lines += L"id = {from-settings}";
  lines += L'\0';
  lines += L"default = 1";
  lines += L'\0';
  SetSetting(L"Endpoints", REG_MULTI_SZ, lines);
  // The reload has to follow the write for the new value to be read.
  audio::ReloadAudioEndpoints();
  CComPtr<IMMDevice> device;
  ASSERT_EQ(Enumerator()->GetDefaultAudioEndpoint(eRender, eConsole, &device), S_OK);
  LPWSTR id = nullptr;
  ASSERT_EQ(device->GetId(&id), S_OK);
  EXPECT_STREQ(id, L"{from-settings}");
  CoTaskMemFree(id);

  // A named file wins over the text.
  auto path = qmv::testing::MakeTestDir("settings") / "endpoints.ini";
  std::ofstream(path) << "[endpoint]\nid = {from-file}\n";
  SetSetting(L"EndpointsFile", REG_SZ, qmv::platform::Utf8ToWide(path.string()));
  audio::ReloadAudioEndpoints();
  CComPtr<IMMDevice> fromFile;
  EXPECT_EQ(Enumerator()->GetDevice(L"{from-file}", &fromFile), S_OK);
  CComPtr<IMMDevice> fromText;
  // The Endpoints value is still in the registry, yet its endpoint is gone: the file replaces the
  // text and is not merged with it.
  EXPECT_EQ(Enumerator()->GetDevice(L"{from-settings}", &fromText), E_NOTFOUND);

  // And the environment wins over both.
  UseDescription("[endpoint]\nid = {from-variable}\n");
  CComPtr<IMMDevice> fromVariable;
  EXPECT_EQ(Enumerator()->GetDevice(L"{from-variable}", &fromVariable), S_OK);
  CComPtr<IMMDevice> notNow;
  // Both registry values are still set at this point, so the variable too replaces the other
  // sources instead of adding to them.
  EXPECT_EQ(Enumerator()->GetDevice(L"{from-file}", &notNow), E_NOTFOUND);
}

}  // namespace
