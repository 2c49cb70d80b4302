// What the graph manager's tests share: a COM apartment over a registry
// without registered filters, and a descriptor that makes nothing.
#pragma once

#include <gtest/gtest.h>

#include "graph/FGFilter.h"
#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/dshow/mapper/devenum.h"
#include "platform/dshow/strmif.h"
#include "platform/dshow/uuids.h"
#include "platform/registry/winreg.h"

namespace qmv::graph::testing {

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) RegDeleteTreeW(root, L"Software\\Classes\\CLSID");
    // The system's own entries (the Video Renderer's) went too: written again
    // when first looked for, as in a fresh process.
    qmv::platform::dshow::RewriteSystemFilterEntries();
  }
  void TearDown() override { CoUninitialize(); }
};

// The WAVE parser registered as the system registers it (the platform does so
// only on the first File Source it makes, so a test cannot rely on the order).
inline void RegisterWaveParser() {
  const REGPINTYPES in[] = {{&MEDIATYPE_Stream, &MEDIASUBTYPE_WAVE}};
  const REGPINTYPES out[] = {{&MEDIATYPE_Audio, &GUID_NULL}};
  const REGFILTERPINS2 pins[] = {{0, 1, 1, in, 0, nullptr, nullptr},
                                 {REG_PINFLAG_B_OUTPUT, 1, 1, out, 0, nullptr, nullptr}};
  REGFILTER2 rf2{};
  rf2.dwVersion = 2;
  rf2.dwMerit = MERIT_UNLIKELY;
  rf2.cPins2 = 2;
  rf2.rgPins2 = pins;
  ATL::CComPtr<IFilterMapper2> mapper;
  ASSERT_EQ(S_OK, mapper.CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER));
  ASSERT_EQ(S_OK, mapper->RegisterFilter(CLSID_WAVEParser, L"Wave Parser", nullptr, nullptr, nullptr, &rf2));
}

// A descriptor of its own kind: enough for the list, which never creates.
class CPlainFilter : public CFGFilter {
 public:
  using CFGFilter::CFGFilter;
  HRESULT Create(IBaseFilter** ppBF, ExtraInterfaces&) override {
    if (!ppBF) return E_POINTER;
    return E_NOTIMPL;
  }
};

// A file descriptor that counts its deletions.
class CCountedFile : public CFGFilterFile {
 public:
  CCountedFile(const CLSID& clsid, const CStringW& name, UINT64 merit, int* deleted)
      : CFGFilterFile(clsid, L"none.ax", name, merit), m_deleted(deleted) {}
  ~CCountedFile() override {
    if (m_deleted) ++*m_deleted;
  }

 private:
  int* m_deleted;
};

// Names `file` as the class's in-process server (HKCR "CLSID\{...}\InprocServer32").
inline void SetClassServer(const CLSID& clsid, const CStringW& file) {
  LPOLESTR text = nullptr;
  ASSERT_EQ(S_OK, StringFromCLSID(clsid, &text));
  const CStringW key = CStringW(L"CLSID\\") + text + L"\\InprocServer32";
  CoTaskMemFree(text);
  ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(HKEY_CLASSES_ROOT, key, nullptr, REG_SZ, static_cast<LPCWSTR>(file),
                                           DWORD((file.GetLength() + 1) * sizeof(wchar_t))));
}

}  // namespace qmv::graph::testing
