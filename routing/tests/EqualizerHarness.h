// The equalizer filter connected to a feeding pin of the tests' own, with
// samples handed to its Transform: for the equalizer's tests and benchmark.
#pragma once

#include <cstring>
#include <vector>

#include "platform/dshow/ksmedia.h"
#include "platform/dshow/uuids.h"
#include "routing/EqualizerFilter.h"

namespace eqtest {

// PCM or float, plain or extensible.
inline CMediaType AudioType(DWORD rate, WORD channels, WORD bits, bool isFloat = false, WORD validBits = 0,
                            bool extensible = false) {
  CMediaType mt;
  mt.majortype = MEDIATYPE_Audio;
  mt.subtype = isFloat ? MEDIASUBTYPE_IEEE_FLOAT : MEDIASUBTYPE_PCM;
  mt.formattype = FORMAT_WaveFormatEx;
  WAVEFORMATEXTENSIBLE wfx{};
  wfx.Format.wFormatTag = extensible ? WAVE_FORMAT_EXTENSIBLE : (isFloat ? 3 : WAVE_FORMAT_PCM);
  wfx.Format.nChannels = channels;
  wfx.Format.nSamplesPerSec = rate;
  wfx.Format.wBitsPerSample = bits;
  wfx.Format.nBlockAlign = WORD(channels * bits / 8);
  wfx.Format.nAvgBytesPerSec = rate * wfx.Format.nBlockAlign;
  if (extensible) {
    wfx.Format.cbSize = 22;
    wfx.Samples.wValidBitsPerSample = validBits ? validBits : bits;
    wfx.SubFormat = isFloat ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
  }
  mt.SetFormat(reinterpret_cast<BYTE*>(&wfx), extensible ? sizeof(WAVEFORMATEXTENSIBLE) : sizeof(WAVEFORMATEX));
  mt.SetSampleSize(wfx.Format.nBlockAlign);
  return mt;
}

// An output pin of the test's own that connects the equalizer's input with a
// given type; the test then hands samples to the filter itself.
class FeedFilter : public CBaseFilter {
 public:
  class Pin : public CBaseOutputPin {
   public:
    Pin(FeedFilter* filter, HRESULT* phr) : CBaseOutputPin(L"feed", filter, &filter->m_lock, phr, L"Out") {}
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    HRESULT GetMediaType(int position, CMediaType* type) override {
      if (position != 0) return VFW_S_NO_MORE_ITEMS;
      return type->Set(static_cast<FeedFilter*>(m_pFilter)->m_type);
    }
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
      props->cBuffers = 1;
      props->cbBuffer = 4096;
      props->cbAlign = 1;
      ALLOCATOR_PROPERTIES actual;
      return alloc->SetProperties(props, &actual);
    }
  };

  explicit FeedFilter(const CMediaType& type) : CBaseFilter(L"feed", nullptr, &m_lock, GUID_NULL), m_type(type) {
    HRESULT hr = S_OK;
    m_pin = new Pin(this, &hr);
  }
  ~FeedFilter() override { delete m_pin; }
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? m_pin : nullptr; }

  CCritSec m_lock;
  CMediaType m_type;
  Pin* m_pin;
};

// The equalizer connected to a feed of `type`, and samples to run through it.
class Equalizer {
 public:
  explicit Equalizer(const CMediaType& type) : m_feed(new FeedFilter(type)) {
    m_feed->AddRef();
    HRESULT hr = S_OK;
    m_eq = new CQmvSenqEqualizerFilter(nullptr, &hr);
    m_eq->AddRef();
    m_connected = m_feed->GetPin(0)->Connect(m_eq->GetPin(0), &type);
    m_allocator = new CMemAllocator(L"test", nullptr, &hr);
    m_allocator->AddRef();
    ALLOCATOR_PROPERTIES want{1, 1 << 20, 1, 0}, actual{};
    m_allocator->SetProperties(&want, &actual);
    m_allocator->Commit();
  }
  ~Equalizer() {
    m_allocator->Decommit();
    m_allocator->Release();
    m_feed->GetPin(0)->Disconnect();
    m_eq->GetPin(0)->Disconnect();
    m_eq->Release();
    m_feed->Release();
  }

  HRESULT Connected() const { return m_connected; }
  CQmvSenqEqualizerFilter* operator->() { return m_eq; }

  HRESULT Set(const EqualizerSettings& settings, bool isMusic = true) { return m_eq->SetSettings(&settings, isMusic); }

  // Runs the bytes through Transform as one sample; returns its result.
  HRESULT Run(std::vector<BYTE>& bytes, bool discontinuity = false, const CMediaType* announce = nullptr,
              long claimedLength = -1) {
    IMediaSample* sample = nullptr;
    if (FAILED(m_allocator->GetBuffer(&sample, nullptr, nullptr, 0))) return E_FAIL;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    std::memcpy(data, bytes.data(), bytes.size());
    sample->SetActualDataLength(claimedLength >= 0 ? claimedLength : long(bytes.size()));
    sample->SetDiscontinuity(discontinuity);
    if (announce) sample->SetMediaType(const_cast<CMediaType*>(announce));
    const HRESULT hr = m_eq->Transform(sample);
    std::memcpy(bytes.data(), data, bytes.size());
    sample->Release();
    return hr;
  }

  template <typename T>
  std::vector<T> RunValues(std::vector<T> values, bool discontinuity = false) {
    std::vector<BYTE> bytes(values.size() * sizeof(T));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    // A refused sample gives nothing back, which no expected output equals.
    if (Run(bytes, discontinuity) != S_OK) return {};
    std::memcpy(values.data(), bytes.data(), bytes.size());
    return values;
  }

 private:
  FeedFilter* m_feed;
  CQmvSenqEqualizerFilter* m_eq;
  CMemAllocator* m_allocator;
  HRESULT m_connected;
};

}  // namespace eqtest
