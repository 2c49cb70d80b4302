// A splitter stand-in for the graph tests: one subtitle output pin of a
// given media type and a bag of attachments; the test delivers the samples.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "common/DsmBags.h"
#include "platform/dshow/baseclasses/amfilter.h"
#include "subtitles/bitmap/SubtitleInputPin.h"

// A subtitle type with a SUBTITLEINFO block of a language and the stream
// header after it.
inline CMediaType SubtitleInfoType(const GUID& subtype, const char* iso = "", const std::string& header = "") {
  CMediaType mt;
  mt.SetType(&MEDIATYPE_Subtitle);
  mt.SetSubtype(&subtype);
  mt.SetFormatType(&FORMAT_SubtitleInfo);
  std::vector<BYTE> block(sizeof(SUBTITLEINFO) + header.size(), 0);
  const DWORD offset = sizeof(SUBTITLEINFO);
  std::memcpy(block.data(), &offset, 4);
  std::memcpy(block.data() + 4, iso, std::min<size_t>(3, std::strlen(iso)));
  std::memcpy(block.data() + sizeof(SUBTITLEINFO), header.data(), header.size());
  mt.SetFormat(block.data(), static_cast<ULONG>(block.size()));
  return mt;
}

class BagSourcePin : public CBaseOutputPin {
 public:
  BagSourcePin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr, const CMediaType& mt)
      : CBaseOutputPin(L"BagSourcePin", filter, lock, phr, L"Subtitle"), m_type(mt) {}
  HRESULT CheckMediaType(const CMediaType* mt) override { return *mt == m_type ? S_OK : E_FAIL; }
  HRESULT GetMediaType(int position, CMediaType* mt) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *mt = m_type;
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override {
    properties->cBuffers = 1;
    properties->cbBuffer = 64 * 1024;
    ALLOCATOR_PROPERTIES actual{};
    return allocator->SetProperties(properties, &actual);
  }

 private:
  CMediaType m_type;
};

class BagSource : public CBaseFilter, public IDSMResourceBagImpl {
 public:
  explicit BagSource(const CMediaType& mt) : CBaseFilter(L"BagSource", nullptr, &m_lock, GUID_NULL) {
    HRESULT hr = S_OK;
    m_pin = new BagSourcePin(this, &m_lock, &hr, mt);
  }
  ~BagSource() override { delete m_pin; }
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IDSMResourceBag) return GetInterface(static_cast<IDSMResourceBag*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
  }
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? m_pin : nullptr; }
  BagSourcePin* Out() const { return m_pin; }

 private:
  CCritSec m_lock;
  BagSourcePin* m_pin;
};
