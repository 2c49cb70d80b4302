// Registering the renderer libraries, and the graph finding the renderer by
// its media types once they are registered.
#include <gtest/gtest.h>

#include <algorithm>

#include "RendererTestSupport.h"
#include "platform/base/utf.h"
#include "platform/dshow/uuids.h"
#include "platform/registry/winreg.h"

using namespace quortest;

namespace {

// Gives the form in braces that registry keys use, 38 characters and a terminator, so 64 is ample.
std::wstring Text(REFCLSID clsid) {
  WCHAR text[64] = {};
  StringFromGUID2(clsid, text, 64);
  return text;
}

bool KeyExists(const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// Reads the unnamed default value. The size goes in as bytes, not characters. A missing key gives
// an empty string, which the test below relies on after unregistering.
std::wstring ServerPath(REFCLSID clsid) {
  WCHAR path[1024] = {};
  DWORD bytes = sizeof path;
  if (RegGetValueW(HKEY_CLASSES_ROOT, (L"CLSID\\" + Text(clsid) + L"\\InprocServer32").c_str(), nullptr, RRF_RT_REG_SZ,
                   nullptr, path, &bytes) != ERROR_SUCCESS) {
    return L"";
  }
  return path;
}

// The audio renderers the mapper lists for a media type.
std::vector<CLSID> MatchingRenderers(const GUID& subtype) {
  CComPtr<IFilterMapper2> mapper;
  EXPECT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&mapper)), S_OK);
  std::vector<CLSID> found;
  // EXPECT_EQ does not leave the function, so a mapper that could not be made is turned into an
  // empty list here.
  if (!mapper) return found;
  // The mapper reads its types in pairs of major type and subtype; the count of 1 passed below is
  // one pair, not one GUID.
  const GUID types[2] = {MEDIATYPE_Audio, subtype};
  CComPtr<IEnumMoniker> monikers;
  // Asks for filters with an input of this type that render it, with any merit above
  // MERIT_DO_NOT_USE. The call can succeed without giving an enumerator when nothing matches,
  // hence the second condition.
  if (FAILED(mapper->EnumMatchingFilters(&monikers, 0, FALSE, MERIT_DO_NOT_USE + 1, TRUE, 1, types, nullptr, nullptr,
                                         TRUE, FALSE, 0, nullptr, nullptr, nullptr)) ||
      !monikers) {
    return found;
  }
  CComPtr<IMoniker> moniker;
  while (monikers->Next(1, &moniker, nullptr) == S_OK) {
    CComPtr<IPropertyBag> bag;
    if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&bag)))) {
      VARIANT value;
      VariantInit(&value);
      CLSID clsid{};
      // The mapper's property bag holds the CLSID as a string, so it is parsed back before it can
      // be compared.
      if (SUCCEEDED(bag->Read(L"CLSID", &value, nullptr)) && value.vt == VT_BSTR &&
          SUCCEEDED(CLSIDFromString(value.bstrVal, &clsid))) {
        found.push_back(clsid);
      }
      // Frees the string from Read. It also holds for a failed Read, because VariantInit left the
      // value empty.
      VariantClear(&value);
    }
    // Next writes straight into the pointer, so it has to be empty again before the next turn or
    // the old moniker would leak.
    moniker.Release();
  }
  return found;
}

TEST(Registration, BothLibrariesRegisterAsAudioRenderersAndUnregister) {
  for (bool lossy : {false, true}) {
    SCOPED_TRACE(lossy ? "lossy" : "lossless");
    const CLSID clsid = lossy ? kLossyClsid : kLosslessClsid;
    const GUID& subtype = lossy ? MEDIASUBTYPE_QuorLossyPcm : MEDIASUBTYPE_QuorLosslessPcm;
    ASSERT_EQ(CallExport(lossy, "DllRegisterServer"), S_OK);
    // Registered as Windows names it: the POSIX root is drive Z:.
    std::string windowsPath = "Z:" + LibraryPath(lossy);
    // A library at /a/b.ax is thus expected as Z:\a\b.ax.
    std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
    EXPECT_EQ(qmv::platform::WideToUtf8(ServerPath(clsid)), windowsPath);
    EXPECT_TRUE(KeyExists(L"CLSID\\" + Text(CLSID_AudioRendererCategory) + L"\\Instance\\" + Text(clsid)));
    const auto found = MatchingRenderers(subtype);
    EXPECT_NE(std::find(found.begin(), found.end(), clsid), found.end());
    if (!lossy) {
      const auto dop = MatchingRenderers(MEDIASUBTYPE_QuorDoP);
      EXPECT_NE(std::find(dop.begin(), dop.end(), clsid), dop.end()) << "the lossless build names DoP too";
    }

    ASSERT_EQ(CallExport(lossy, "DllUnregisterServer"), S_OK);
    EXPECT_EQ(ServerPath(clsid), L"");
    EXPECT_FALSE(KeyExists(L"CLSID\\" + Text(CLSID_AudioRendererCategory) + L"\\Instance\\" + Text(clsid)));
    EXPECT_EQ(CallExport(lossy, "DllUnregisterServer"), S_OK) << "nothing left to take back";
  }
}

TEST(Registration, RenderPicksTheRegisteredRendererForThePrivateType) {
  // The stored back end and device of earlier tests would send it elsewhere.
  ClearSettings(false);
  // The device takes only 44100 Hz while the source below sends 96000, so playing at all needs a
  // conversion, and the recorded rate at the end shows it.
  UseEndpoints(
      "[endpoint]\nid = dac\nname = DAC\ndefault = 1\nexclusive = pcm24\nrates = 44100\nclock = fast\nrecord = 1\n");
  // Has to come before Render: the test adds no renderer to the graph, so the only way to one is
  // through the registration.
  ASSERT_EQ(CallExport(false, "DllRegisterServer"), S_OK);
  TestGraph graph;
  // 2000 frames of 2 channels and 3 bytes are 12000 bytes, sent as ten samples of 1200. A new
  // filter has no references yet; the CComPtr on the next line takes the first and owns it from
  // there.
  ByteSource* source =
      new ByteSource(PrivateType(Extensible(2, 96000, 24, 24, 3), false), TestPcm(2000, 2, 3, 24, 7), 1200);
  CComPtr<IBaseFilter> sourceFilter(source);
  ASSERT_EQ(graph.graph->AddFilter(sourceFilter, L"Source"), S_OK);
  CComPtr<IPin> out;
  ASSERT_EQ(sourceFilter->FindPin(L"Out", &out), S_OK);
  ASSERT_EQ(graph.graph->Render(out), S_OK);
  CComPtr<IPin> peer;
  ASSERT_EQ(out->ConnectedTo(&peer), S_OK);
  PIN_INFO info{};
  ASSERT_EQ(peer->QueryPinInfo(&info), S_OK);
  CLSID clsid{};
  info.pFilter->GetClassID(&clsid);
  EXPECT_EQ(clsid, kLosslessClsid);
  EXPECT_STREQ(info.achName, L"In");
  // QueryPinInfo hands out the filter with a reference added, which the caller gives back.
  info.pFilter->Release();
  // It plays: through the system default in the compatibility mode.
  EXPECT_EQ(graph.PlayToEnd(), S_OK);
  EXPECT_EQ(Recording(L"dac").format.Format.nSamplesPerSec, 44100u);
  graph.control->Stop();
  // Takes the registration back so that a later Render in another test does not find this
  // renderer.
  CallExport(false, "DllUnregisterServer");
}

}  // namespace
