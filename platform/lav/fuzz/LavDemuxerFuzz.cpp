// libFuzzer target: arbitrary bytes as a file behind the splitter's demuxer.
// Every stream it finds is described as media types and read back as the
// decoders do, and every packet is read, so nothing a file holds may crash
// the splitter or the type mapping.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/lav/LavDemuxer.h"
#include "platform/lav/LavMediaTypes.h"

namespace {

// The bytes as an upstream reader would serve them.
class MemoryReader : public IAsyncReader {
 public:
  MemoryReader(const std::uint8_t* data, std::size_t size) : m_data(data, data + size) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = riid == __uuidof(IAsyncReader) || riid == __uuidof(IUnknown) ? this : nullptr;
    return *ppv ? S_OK : E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP RequestAllocator(IMemAllocator*, ALLOCATOR_PROPERTIES*, IMemAllocator**) override { return E_NOTIMPL; }
  STDMETHODIMP Request(IMediaSample*, DWORD_PTR) override { return E_NOTIMPL; }
  STDMETHODIMP WaitForNext(DWORD, IMediaSample**, DWORD_PTR*) override { return E_NOTIMPL; }
  STDMETHODIMP SyncReadAligned(IMediaSample*) override { return E_NOTIMPL; }
  STDMETHODIMP SyncRead(LONGLONG position, LONG length, BYTE* buffer) override {
    if (position < 0 || length < 0) return E_INVALIDARG;
    const auto pos = static_cast<std::size_t>(position);
    const std::size_t n = pos < m_data.size() ? std::min<std::size_t>(length, m_data.size() - pos) : 0;
    if (n) std::memcpy(buffer, m_data.data() + pos, n);
    return n == static_cast<std::size_t>(length) ? S_OK : S_FALSE;
  }
  STDMETHODIMP Length(LONGLONG* total, LONGLONG* available) override {
    *total = *available = static_cast<LONGLONG>(m_data.size());
    return S_OK;
  }
  STDMETHODIMP BeginFlush() override { return S_OK; }
  STDMETHODIMP EndFlush() override { return S_OK; }

 private:
  std::vector<std::uint8_t> m_data;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // libav's complaints about broken input would only slow the fuzzer down.
  av_log_set_level(AV_LOG_QUIET);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MemoryReader reader(data, size);
  qmv::lav::Demuxer demuxer;
  if (FAILED(demuxer.OpenReader(&reader, qmv::lav::FormatSet()))) return 0;
  for (const auto& s : demuxer.Streams()) {
    for (const auto& mt : qmv::lav::MediaTypesForStream(s.par, s.frameRate, {s.language, s.title})) {
      AVCodecParameters* par = avcodec_parameters_alloc();
      qmv::lav::CodecParametersFromMediaType(mt, par);
      avcodec_parameters_free(&par);
    }
  }
  qmv::lav::Packet packet;
  for (int i = 0; i < 10000 && demuxer.Read(packet) == S_OK; ++i) {
  }
  demuxer.Seek(demuxer.Duration() / 2);
  for (int i = 0; i < 100 && demuxer.Read(packet) == S_OK; ++i) {
  }
  return 0;
}
