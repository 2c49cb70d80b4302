// The DSM container's parser: its headers (file and stream information,
// media types, chapters, resources, the sync-point index) read when the file
// opens, then every packet found as the splitter's demultiplexer finds them,
// and a seek.
#include <cstdint>
#include <memory>
#include <vector>

#include "filters/internal/dsm/DSMSplitter.h"
#include "filters/internal/dsm/DSMSplitterFile.h"
#include "filters/internal/testing/MemoryReader.h"

namespace {

// The bags live on the stack here; nothing takes references to them.
template <typename Bag>
class LocalBag : public Bag {
 public:
  STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 1; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto* source = new qmvtest::CMemoryAsyncReader(std::vector<BYTE>(data, data + size), MEDIASUBTYPE_DirectShowMedia);
  source->AddRef();
  IAsyncReader* reader = nullptr;
  if (FAILED(source->GetPin(0)->QueryInterface(__uuidof(IAsyncReader), reinterpret_cast<void**>(&reader)))) {
    __builtin_trap();
  }
  {
    LocalBag<IDSMResourceBagImpl> resources;
    LocalBag<IDSMChapterBagImpl> chapters;
    HRESULT hr = S_OK;
    CDSMSplitterFile file(reader, hr, resources, chapters);
    if (SUCCEEDED(hr)) {
      LONGLONG syncpos = 0;
      DsmPacketType type{};
      UINT64 len = 0;
      while (file.Remaining() >= 3) {
        const LONGLONG before = file.Position();
        if (!file.FindNextPacket(1 << 20, syncpos, type, len)) {
          if (file.Position() == before) break;
          continue;
        }
        const LONGLONG next = file.Position() + static_cast<LONGLONG>(len);
        if (type == DSMP_SAMPLE) {
          Packet packet;
          file.ReadSamplePacket(len, &packet);
        }
        if (next <= before) break;
        file.SeekTo(next);
      }
      file.SeekTo(file.LocateSeekPosition(10000000));
    }
  }
  reader->Release();
  source->Release();
  return 0;
}
