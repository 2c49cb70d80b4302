// The Smart Tee (CLSID_SmartTee): what its input gets goes out of its
// "Capture" pin as it is, and a copy without time stamps out of its "Preview"
// pin when a preview buffer is free at once. The preview never holds the
// capture back: a busy preview loses frames, the recording none.
#include "platform/capture/SmartTee.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <new>

#include "platform/capture/CaptureSource.h"
#include "platform/capture/FanOutPin.h"
#include "platform/dshow/baseclasses/amfilter.h"
#include "platform/dshow/captureif.h"

namespace qmv::platform::capture {

namespace {

// Passes one input stream on to two outputs. The input pin's Receive hands each sample to the
// preview pin and then to the capture pin, on the upstream's thread; the capture pin delivers the
// sample itself, the preview pin a copy in a buffer of its own allocator. The pins reach one
// another through the filter that owns them, and both outputs offer exactly the type the input is
// connected with. The input therefore has to be connected before an output can agree on a type.
class CSmartTee;

// Both outputs share this class, and m_preview alone decides the category, the buffer count and
// whether Send copies.
class CTeeOutputPin final : public CBaseOutputPin, public IKsPropertySet {
 public:
  CTeeOutputPin(CSmartTee* tee, CCritSec* lock, HRESULT* phr, LPCWSTR name, bool preview);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    CheckPointer(ppv, E_POINTER);
    if (riid == __uuidof(IKsPropertySet)) return GetInterface(static_cast<IKsPropertySet*>(this), ppv);
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
  }

  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override;
  // Quality messages go no further than this pin, so a late renderer behind one output cannot make
  // the source thin out the frames of both.
  STDMETHODIMP Notify(IBaseFilter*, Quality) override { return E_NOTIMPL; }

  // The pin's category, as capture pins answer it.
  STDMETHODIMP Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) override { return E_PROP_ID_UNSUPPORTED; }
  // A call with null `data` only asks for the size. `returned` is written before the size check,
  // so a caller whose buffer is too small still learns how many bytes it needs.
  STDMETHODIMP Get(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD size, DWORD* returned) override {
    if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
    if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
    if (!data && !returned) return E_POINTER;
    if (returned) *returned = sizeof(GUID);
    if (!data) return S_OK;
    if (size < sizeof(GUID)) return E_UNEXPECTED;
    std::memcpy(data, m_preview ? &PIN_CATEGORY_PREVIEW : &PIN_CATEGORY_CAPTURE, sizeof(GUID));
    return S_OK;
  }
  STDMETHODIMP QuerySupported(REFGUID set, DWORD id, DWORD* support) override {
    if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
    if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
    if (support) *support = KSPROPERTY_SUPPORT_GET;
    return S_OK;
  }

  // Sends the input's sample on (the capture pin) or a copy of it (the preview).
  HRESULT Send(IMediaSample* sample);

 private:
  CSmartTee* m_tee;
  bool m_preview;
};

class CTeeInputPin final : public CFanOutInputPin {
 public:
  CTeeInputPin(CSmartTee* tee, CCritSec* lock, CCritSec* receiveLock, HRESULT* phr);
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT CompleteConnect(IPin* receive) override;
  STDMETHODIMP Receive(IMediaSample* sample) override;

 protected:
  void ForEachConnectedOutput(const std::function<void(CBaseOutputPin&)>& call) override;

 private:
  // A plain back pointer: the filter owns its pins, so it outlives them.
  CSmartTee* m_tee;
};

class CSmartTee final : public CBaseFilter {
 public:
  CSmartTee(LPUNKNOWN outer, HRESULT* phr) : CBaseFilter(L"Smart Tee", outer, &m_lock, CLSID_SmartTee) {
    m_input = std::make_unique<CTeeInputPin>(this, &m_lock, &m_receiveLock, phr);
    m_capture = std::make_unique<CTeeOutputPin>(this, &m_lock, phr, L"Capture", false);
    m_previewPin = std::make_unique<CTeeOutputPin>(this, &m_lock, phr, L"Preview", true);
  }
  int GetPinCount() override { return 3; }
  CBasePin* GetPin(int n) override {
    switch (n) {
      case 0:
        return m_input.get();
      case 1:
        return m_capture.get();
      case 2:
        return m_previewPin.get();
      default:
        return nullptr;
    }
  }
  CTeeInputPin* Input() { return m_input.get(); }
  CTeeOutputPin* CapturePin() { return m_capture.get(); }
  CTeeOutputPin* PreviewPin() { return m_previewPin.get(); }

 private:
  // Both locks are declared before the pins that hold pointers to them, so they are made earlier
  // and destroyed later.
  CCritSec m_lock;
  // Separate from m_lock so that BeginFlush, which takes m_lock, can get through while Receive is
  // blocked in a delivery under this one.
  CCritSec m_receiveLock;
  std::unique_ptr<CTeeInputPin> m_input;
  std::unique_ptr<CTeeOutputPin> m_capture;
  std::unique_ptr<CTeeOutputPin> m_previewPin;
};

CTeeOutputPin::CTeeOutputPin(CSmartTee* tee, CCritSec* lock, HRESULT* phr, LPCWSTR name, bool preview)
    : CBaseOutputPin(L"Smart Tee output", tee, lock, phr, name), m_tee(tee), m_preview(preview) {}

HRESULT CTeeOutputPin::CheckMediaType(const CMediaType* mt) {
  CTeeInputPin* input = m_tee->Input();
  if (!input->IsConnected()) return VFW_E_NOT_CONNECTED;
  // The whole type must match, format block included, because samples are passed on or copied
  // without conversion.
  return *mt == input->CurrentMediaType() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CTeeOutputPin::GetMediaType(int position, CMediaType* mt) {
  CTeeInputPin* input = m_tee->Input();
  if (!input->IsConnected()) return VFW_E_NOT_CONNECTED;
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  *mt = input->CurrentMediaType();
  return S_OK;
}

// Buffers must hold whatever the input may bring, so the size is the largest of the downstream
// request, the upstream buffer and the type's sample size, and at least 1. With 8 upstream buffers
// and no count requested, the capture pin asks for 8 and the preview for 2.
HRESULT CTeeOutputPin::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) {
  ALLOCATOR_PROPERTIES upstream{};
  IMemAllocator* inputAllocator = nullptr;
  if (SUCCEEDED(m_tee->Input()->GetAllocator(&inputAllocator))) {
    inputAllocator->GetProperties(&upstream);
    // GetAllocator hands out a reference, which is given back once the properties are read.
    inputAllocator->Release();
  }
  const long sampleSize = static_cast<long>(m_tee->Input()->CurrentMediaType().GetSampleSize());
  props->cbBuffer = std::max<LONG>({props->cbBuffer, upstream.cbBuffer, static_cast<LONG>(sampleSize), 1});
  if (props->cBuffers <= 0) props->cBuffers = m_preview ? 2 : std::max<LONG>(1, upstream.cBuffers);
  if (props->cbAlign <= 0) props->cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = alloc->SetProperties(props, &actual);
  if (FAILED(hr)) return hr;
  // An allocator may succeed and still grant less than was asked; smaller buffers could not take a
  // full sample, so that counts as failure.
  return actual.cbBuffer < props->cbBuffer ? E_FAIL : S_OK;
}

HRESULT CTeeOutputPin::Send(IMediaSample* sample) {
  // An unconnected output is no error: the other one keeps running.
  if (!IsConnected()) return S_OK;
  // No copy is made here, so downstream gets the upstream's own buffer with its times, and the
  // delivery result goes back to Receive.
  if (!m_preview) return Deliver(sample);
  IMediaSample* copy = nullptr;
  // A busy preview misses the frame rather than holding the capture.
  if (FAILED(GetDeliveryBuffer(&copy, nullptr, nullptr, AM_GBF_NOWAIT))) return S_OK;
  BYTE* from = nullptr;
  BYTE* to = nullptr;
  const long length = sample->GetActualDataLength();
  // A sample that does not fit is skipped. The copy has to be released on this path too, or the
  // preview allocator would run out of buffers.
  if (FAILED(sample->GetPointer(&from)) || FAILED(copy->GetPointer(&to)) || copy->GetSize() < length) {
    copy->Release();
    return S_OK;
  }
  std::memcpy(to, from, static_cast<std::size_t>(length));
  copy->SetActualDataLength(length);
  // Shown as it comes, not when its time says.
  copy->SetTime(nullptr, nullptr);
  // The buffer comes from a pool and may still carry values from its last use, so each property is
  // written, not just those that are set on the source.
  copy->SetMediaTime(nullptr, nullptr);
  // The query answers S_OK for yes and S_FALSE for no. Both are success codes, hence the
  // comparison with S_OK.
  copy->SetSyncPoint(sample->IsSyncPoint() == S_OK);
  copy->SetDiscontinuity(sample->IsDiscontinuity() == S_OK);
  AM_MEDIA_TYPE* type = nullptr;
  // A type is attached only when the format changes in mid-stream. The preview needs to hear of it
  // along with the first frame it applies to; GetMediaType returns an allocated copy, which is
  // freed here.
  if (sample->GetMediaType(&type) == S_OK && type) {
    copy->SetMediaType(type);
    DeleteMediaType(type);
  }
  Deliver(copy);
  copy->Release();
  return S_OK;  // the preview's troubles stay the preview's
}

CTeeInputPin::CTeeInputPin(CSmartTee* tee, CCritSec* lock, CCritSec* receiveLock, HRESULT* phr)
    : CFanOutInputPin(L"Smart Tee input", tee, lock, receiveLock, phr, L"Input"), m_tee(tee) {}

void CTeeInputPin::ForEachConnectedOutput(const std::function<void(CBaseOutputPin&)>& call) {
  // Capture comes before preview here, while Receive serves the preview first.
  for (CTeeOutputPin* out : {m_tee->CapturePin(), m_tee->PreviewPin()})
    if (out->IsConnected()) call(*out);
}

// Matters when the input connects after an output: each filter already connected downstream is
// asked whether it would take the new type. A type without a major type is refused.
HRESULT CTeeInputPin::CheckMediaType(const CMediaType* mt) {
  // Whatever the outputs already carry stays.
  for (CTeeOutputPin* out : {m_tee->CapturePin(), m_tee->PreviewPin()})
    if (out->IsConnected() && out->GetConnected()->QueryAccept(mt) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  return mt->majortype != GUID_NULL ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CTeeInputPin::CompleteConnect(IPin* receive) {
  HRESULT hr = CBaseInputPin::CompleteConnect(receive);
  if (FAILED(hr)) return hr;
  // Outputs connected before with another type connect again with this one.
  for (CTeeOutputPin* out : {m_tee->CapturePin(), m_tee->PreviewPin()})
    if (out->IsConnected() && !(out->CurrentMediaType() == m_mt)) m_tee->ReconnectPin(out, &m_mt);
  return S_OK;
}

STDMETHODIMP CTeeInputPin::Receive(IMediaSample* sample) {
  // EndOfStream takes the same lock, so the end of the stream cannot overtake a sample still being
  // delivered.
  CAutoLock lock(m_receiveLock);
  HRESULT hr = CBaseInputPin::Receive(sample);
  // The base class checks the pin's state and the sample; during a flush, for instance, it answers
  // S_FALSE and the sample goes to neither output.
  if (hr != S_OK) return hr;
  // The preview first: its copy is made before the recording may hold the
  // buffer, and it never waits.
  m_tee->PreviewPin()->Send(sample);
  // Only the capture pin's result reaches the upstream, so a capture branch that refuses samples
  // can stop the source, while the preview's result is ignored.
  return m_tee->CapturePin()->Send(sample);
}

}  // namespace

HRESULT CreateSmartTee(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateFilterObject<CSmartTee>(outer, riid, ppv);
}

}  // namespace qmv::platform::capture
