// What the graph manager's tests share: a COM apartment over a registry
// without registered filters, and a descriptor that makes nothing.
#pragma once

#include <gtest/gtest.h>

#include "graph/FGFilter.h"
#include "platform/com/objbase.h"
#include "platform/registry/winreg.h"

namespace qmv::graph::testing {

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) RegDeleteTreeW(root, L"Software\\Classes\\CLSID");
  }
  void TearDown() override { CoUninitialize(); }
};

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

}  // namespace qmv::graph::testing
