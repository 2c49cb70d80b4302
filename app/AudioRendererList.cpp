/*
 * Lists the DirectShow audio renderer devices by readable name and turns the number given on the
 * command line into a stored renderer choice. Each device moniker yields a display name, which
 * ShownName converts to the text used as map key, while the display name itself is what gets
 * stored in the override. Enumeration needs COM initialised on the calling thread; when a COM step
 * fails early, the map comes back empty.
 */
#include "app/AudioRendererList.h"

#include <string>

#include "platform/base/utf.h"
#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/com/oleauto.h"
#include "platform/dshow/strmif.h"
#include "platform/dshow/uuids.h"

namespace {

constexpr wchar_t kDefaultDirectSound[] =
    L"@device:cm:{E0F158E1-CB04-11D0-BD4E-00A0C911CE86}\\Default DirectSound Device";
constexpr wchar_t kDefaultWaveOut[] = L"@device:cm:{E0F158E1-CB04-11D0-BD4E-00A0C911CE86}\\Default WaveOut Device";

// Splits code points above 0xFFFF into surrogates where wchar_t is 32 bits wide: 0x1F600 becomes
// 0xD83D 0xDE00, which sorts before 0xFF01 although the code point is larger.
std::u16string Utf16(const CStringW& text) {
  std::u16string out;
  for (int i = 0; i < text.GetLength(); ++i) {
    const char32_t c = static_cast<char32_t>(text[i]);
    if (c >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

CStringW ShownName(IMoniker* moniker, const CStringW& displayName) {
  if (displayName == kDefaultDirectSound) return L"DirectSound: Default Device";
  if (displayName == kDefaultWaveOut) return L"WaveOut: Default Device  [Old/Do not use]";
  CComPtr<IPropertyBag> bag;
  if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&bag))) || !bag) return displayName;
  CStringW name;
  VARIANT value;
  VariantInit(&value);
  if (SUCCEEDED(bag->Read(L"FriendlyName", &value, nullptr))) {
    if (value.vt == VT_BSTR && value.bstrVal) name = value.bstrVal;
    VariantClear(&value);
    if (SUCCEEDED(bag->Read(L"WaveOutId", &value, nullptr))) {
      if (value.vt == VT_I4 && value.lVal != -1) name = L"WaveOut: " + name;
      name += L"  [Old/Do not use]";
      VariantClear(&value);
    }
  }
  return name;
}

}  // namespace

bool Utf16OrdinalLess::operator()(const CStringW& left, const CStringW& right) const {
  return Utf16(left) < Utf16(right);
}

std::unique_ptr<AudioRendererMap> EnumerateAudioRenderers() {
  auto renderers = std::make_unique<AudioRendererMap>();
  CComPtr<ICreateDevEnum> devices;
  if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&devices))) || !devices)
    return renderers;
  CComPtr<IEnumMoniker> monikers;
  // An empty category returns S_FALSE, a success code, with no enumerator, so FAILED alone would
  // not catch it.
  if (devices->CreateClassEnumerator(CLSID_AudioRendererCategory, &monikers, 0) != S_OK || !monikers)
    return renderers;
  // Release runs after continue too, so Next gets an empty pointer each round and no moniker
  // leaks.
  for (CComPtr<IMoniker> moniker; monikers->Next(1, &moniker, nullptr) == S_OK; moniker.Release()) {
    LPOLESTR display = nullptr;
    if (FAILED(moniker->GetDisplayName(nullptr, nullptr, &display)) || !display) continue;
    const CStringW displayName(display);
    CoTaskMemFree(display);
    renderers->emplace(ShownName(moniker, displayName), displayName);
  }
  return renderers;
}

CString& AudioRendererOverride() {
  static CString override;
  return override;
}

void SelectCommandLineAudioRenderer(int position) {
  AudioRendererOverride().Empty();
  // Position 1 is the empty text. With two devices, 4 and 5 are the devices and 6 and 7 the null
  // renderers.
  std::vector<CString> list = {L"", L"Internal Audio Renderer", L"QMV Audio Renderer"};
  const auto devices = EnumerateAudioRenderers();
  for (const auto& [shown, display] : *devices) list.push_back(display);
  list.push_back(L"Null Audio Renderer (Any)");
  list.push_back(L"Null Audio Renderer (Uncompressed)");
  if (position >= 1 && static_cast<size_t>(position) <= list.size()) AudioRendererOverride() = list[position - 1];
}
