// A stand-in for the recovery module, for the tests: the recovery class as a
// source that loads any file and delivers a short run of 16-bit PCM on one
// output pin. QMV_RECOVERY_TEST set to "no-filesource" makes a filter without
// IFileSourceFilter, "no-output" a source whose Load makes no pin.
#include <cstdlib>
#include <cstring>

#include "platform/dshow/baseclasses/dllsetup.h"
#include "platform/dshow/baseclasses/source.h"
#include "platform/dshow/baseclasses/streams.h"
#include "platform/dshow/uuids.h"

namespace {

// Builds a small DirectShow module around one class whose behaviour is picked by an environment
// variable. The factory function makes either a file source or a plain source under the same class
// ID; Load then gives the file source its pin, and the pin's thread fills three buffers and ends
// the stream. The tests compare those bytes exactly, so the pattern and the block count must
// change in both places together.
const CLSID kRecoveryClass = {0x80DA0316, 0x22E8, 0x4CA8, {0xA4, 0x05, 0x79, 0x64, 0x91, 0x6D, 0x85, 0xA1}};

// The variable is read anew at each call, so one loaded module can change its behaviour between
// graphs. When it is unset, no mode matches.
bool Mode(const char* word) {
  const char* mode = std::getenv("QMV_RECOVERY_TEST");
  return mode && std::strcmp(mode, word) == 0;
}

class PcmPin : public CSourceStream {
 public:
  PcmPin(HRESULT* phr, CSource* source) : CSourceStream(L"pcm", phr, source, L"Out") {}

 protected:
  HRESULT GetMediaType(CMediaType* mt) override {
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = WAVE_FORMAT_PCM;
    wfx.nChannels = 1;
    wfx.nSamplesPerSec = 8000;
    wfx.wBitsPerSample = 16;
    // One channel of 16 bits makes 2 bytes a block, and 8000 of them give 16000 bytes a second.
    wfx.nBlockAlign = 2;
    wfx.nAvgBytesPerSec = 16000;
    mt->InitMediaType();
    mt->majortype = MEDIATYPE_Audio;
    mt->subtype = MEDIASUBTYPE_PCM;
    mt->formattype = FORMAT_WaveFormatEx;
    mt->SetFormat(reinterpret_cast<BYTE*>(&wfx), sizeof wfx);
    mt->SetSampleSize(2);
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
    props->cBuffers = 2;
    props->cbBuffer = 200;
    props->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    return alloc->SetProperties(props, &actual);
  }
  HRESULT FillBuffer(IMediaSample* sample) override {
    // S_FALSE makes the base class send the end of the stream, on which the renderer reports
    // completion.
    if (m_sent == 3) return S_FALSE;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    std::memset(data, 0x10 + m_sent, 200);
    sample->SetActualDataLength(200);
    // 200 bytes are 100 samples, or 12.5 ms at 8000 Hz: block 1 runs from 125000 to 250000 units.
    REFERENCE_TIME start = m_sent * 125000LL, stop = start + 125000LL;
    sample->SetTime(&start, &stop);
    ++m_sent;
    return S_OK;
  }

 private:
  // Not reset between runs, so a pin delivers its three blocks once.
  int m_sent = 0;
};

class RecoverySource : public CSource, public IFileSourceFilter {
 public:
  explicit RecoverySource(LPUNKNOWN unk) : CSource(L"recovery", unk, kRecoveryClass) {}
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == __uuidof(IFileSourceFilter)) return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
    return CSource::NonDelegatingQueryInterface(riid, ppv);
  }
  STDMETHODIMP Load(LPCOLESTR, const AM_MEDIA_TYPE*) override {
    if (!Mode("no-output")) {
      HRESULT hr = S_OK;
      // The pin's constructor adds it to the source, which owns and deletes it, so the pointer
      // need not be kept.
      new PcmPin(&hr, this);
    }
    // Success is reported without a pin too, so the lack of output shows up when the caller tries
    // to render.
    return S_OK;
  }
  STDMETHODIMP GetCurFile(LPOLESTR*, AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
};

// A filter that is no file source.
class PlainSource : public CSource {
 public:
  explicit PlainSource(LPUNKNOWN unk) : CSource(L"plain", unk, kRecoveryClass) {}
};

CUnknown* WINAPI CreateRecovery(LPUNKNOWN unk, HRESULT*) {
  if (Mode("no-filesource")) return new PlainSource(unk);
  return new RecoverySource(unk);
}

}  // namespace

CFactoryTemplate g_Templates[] = {{L"Quor-Tessaroute test", &kRecoveryClass, CreateRecovery, nullptr, nullptr}};
// The base classes' class factory code walks the table with this count, so the two must agree.
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
