// A property page site for tests: it records what the page tells it.
#pragma once

#include <vector>

#include "platform/com/ocidl.h"

namespace qmvtest {

// Meant to live on a test's stack: Release counts but deletes nothing, so the count can be read
// after the page has let go.
class FakePageSite final : public IPropertyPageSite {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = riid == IID_IUnknown || riid == IID_IPropertyPageSite ? this : nullptr;
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
  STDMETHODIMP OnStatusChange(DWORD flags) override {
    status.push_back(flags);
    return S_OK;
  }
  STDMETHODIMP GetLocaleID(LCID*) override { return E_NOTIMPL; }
  STDMETHODIMP GetPageContainer(IUnknown**) override { return E_NOTIMPL; }
  STDMETHODIMP TranslateAccelerator(LPMSG) override { return E_NOTIMPL; }

  // Starts at 1 for the test itself; a page that gave back its references leaves it at 1.
  ULONG refs = 1;
  // The flags in the order they arrived, so a test can check sequence and number as well as
  // content.
  std::vector<DWORD> status;
};

}  // namespace qmvtest
