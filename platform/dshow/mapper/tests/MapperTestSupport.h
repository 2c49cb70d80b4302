// What the mapper's tests share: a COM apartment, a clean set of mapper keys
// and small helpers to read monikers.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/com/oleauto.h"
#include "platform/dshow/mapper/devenum.h"
#include "platform/dshow/mapper/monikers.h"
#include "platform/dshow/strmif.h"
#include "platform/dshow/uuids.h"
#include "platform/registry/winreg.h"

namespace qmv::platform::dshow::testing {

inline std::wstring BracedText(REFGUID guid) {
  WCHAR text[40] = {};
  StringFromGUID2(guid, text, 40);
  return text;
}

// Every test starts from a registry without categories, filters or devices,
// even when several tests share one process.
class MapperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) RegDeleteTreeW(root, L"Software\\Classes\\CLSID");
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Microsoft\\ActiveMovie\\devenum");
  }
  void TearDown() override { CoUninitialize(); }

  static ATL::CComPtr<IFilterMapper2> Mapper() {
    ATL::CComPtr<IFilterMapper2> mapper;
    EXPECT_EQ(S_OK, mapper.CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER));
    return mapper;
  }
};

inline std::wstring DisplayName(IMoniker* moniker) {
  LPOLESTR name = nullptr;
  if (!moniker || FAILED(moniker->GetDisplayName(nullptr, nullptr, &name))) return L"<none>";
  std::wstring text(name);
  CoTaskMemFree(name);
  return text;
}

// A string property of the moniker's bag, or "<missing>".
inline std::wstring BagText(IMoniker* moniker, LPCOLESTR property) {
  ATL::CComPtr<IPropertyBag> bag;
  if (FAILED(moniker->BindToStorage(nullptr, nullptr, __uuidof(IPropertyBag), reinterpret_cast<void**>(&bag))))
    return L"<no bag>";
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  if (FAILED(bag->Read(property, &value, nullptr))) return L"<missing>";
  std::wstring text(value.bstrVal, SysStringLen(value.bstrVal));
  VariantClear(&value);
  return text;
}

// The friendly names an enumerator yields, in order.
inline std::vector<std::wstring> FriendlyNames(IEnumMoniker* monikers) {
  std::vector<std::wstring> names;
  if (!monikers) return names;
  for (;;) {
    ATL::CComPtr<IMoniker> moniker;
    ULONG fetched = 0;
    if (monikers->Next(1, &moniker, &fetched) != S_OK || fetched != 1) break;
    names.push_back(BagText(moniker, L"FriendlyName"));
  }
  return names;
}

}  // namespace qmv::platform::dshow::testing
