// A section list holding one section's bytes, as the section service hands
// it out: for tests and fuzzing of the table parser.
#pragma once

#include <utility>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/dshow/mpeg2data.h"

class SectionListFake : public qmv::platform::ComObject<ISectionList> {
 public:
  explicit SectionListFake(std::vector<BYTE> bytes) : m_bytes(std::move(bytes)) {}

  STDMETHODIMP Initialize(DWORD, IUnknown*, PMPEG2_FILTER, DWORD, HANDLE) override { return E_NOTIMPL; }
  STDMETHODIMP InitializeWithRawSections(void*) override { return E_NOTIMPL; }
  STDMETHODIMP CancelPendingRequest() override { return E_NOTIMPL; }
  STDMETHODIMP GetNumberOfSections(WORD* count) override {
    *count = 1;
    return S_OK;
  }
  STDMETHODIMP GetSectionData(WORD number, DWORD* length, PSECTION* section) override {
    if (number != 0) return E_INVALIDARG;
    *length = static_cast<DWORD>(m_bytes.size());
    // An empty section still has an address: the reader must not touch it.
    *section = reinterpret_cast<PSECTION>(m_bytes.empty() ? &m_empty : m_bytes.data());
    return S_OK;
  }
  STDMETHODIMP GetProgramIdentifier(PID*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTableIdentifier(TID*) override { return E_NOTIMPL; }

 private:
  std::vector<BYTE> m_bytes;
  BYTE m_empty = 0;
};
