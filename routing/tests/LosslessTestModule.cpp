// Stand-ins for the suite's lossless decoder and renderer, for the tests: the
// decoder class passes PCM through, the renderer class keeps every byte it is
// given, which the test reads back through QmvTestRenderedBytes.
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/dshow/baseclasses/dllsetup.h"
#include "platform/dshow/baseclasses/renbase.h"
#include "platform/dshow/baseclasses/streams.h"
#include "platform/dshow/baseclasses/transip.h"
#include "platform/dshow/uuids.h"

namespace {

const CLSID kDecoderClass = {0x6E1E6B71, 0x4668, 0x4632, {0x91, 0xF8, 0x50, 0xE3, 0x19, 0xDA, 0x9B, 0x30}};
const CLSID kRendererClass = {0xF9E9C463, 0x58BF, 0x4F70, {0xB2, 0xC7, 0x11, 0x08, 0xBD, 0xA6, 0x43, 0xB1}};

std::mutex g_lock;
std::vector<BYTE> g_rendered;

bool IsPcm(const CMediaType* mt) { return mt->majortype == MEDIATYPE_Audio && mt->subtype == MEDIASUBTYPE_PCM; }

class PassThrough : public CTransInPlaceFilter {
 public:
  explicit PassThrough(LPUNKNOWN unk) : CTransInPlaceFilter(L"lossless decoder", unk, kDecoderClass, nullptr) {}
  HRESULT CheckInputType(const CMediaType* mt) override { return IsPcm(mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED; }
  HRESULT Transform(IMediaSample*) override { return S_OK; }
};

class Keeper : public CBaseRenderer {
 public:
  explicit Keeper(LPUNKNOWN unk, HRESULT* phr) : CBaseRenderer(kRendererClass, L"lossless renderer", unk, phr) {}
  HRESULT CheckMediaType(const CMediaType* mt) override { return IsPcm(mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED; }
  HRESULT DoRenderSample(IMediaSample* sample) override {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    std::lock_guard<std::mutex> lock(g_lock);
    g_rendered.insert(g_rendered.end(), data, data + sample->GetActualDataLength());
    return S_OK;
  }
  // Whatever the clock says, every sample is rendered at once.
  HRESULT ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*) override { return S_OK; }
};

CUnknown* WINAPI CreateDecoder(LPUNKNOWN unk, HRESULT*) { return new PassThrough(unk); }
CUnknown* WINAPI CreateRenderer(LPUNKNOWN unk, HRESULT* phr) { return new Keeper(unk, phr); }

}  // namespace

// The bytes rendered so far: copies up to `capacity` of them, answers how many
// there are, and forgets them when `clear` is set.
extern "C" size_t QmvTestRenderedBytes(BYTE* out, size_t capacity, int clear) {
  std::lock_guard<std::mutex> lock(g_lock);
  const size_t count = g_rendered.size();
  if (out) std::memcpy(out, g_rendered.data(), std::min(capacity, count));
  if (clear) g_rendered.clear();
  return count;
}

CFactoryTemplate g_Templates[] = {
    {L"lossless decoder test", &kDecoderClass, CreateDecoder, nullptr, nullptr},
    {L"lossless renderer test", &kRendererClass, CreateRenderer, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
