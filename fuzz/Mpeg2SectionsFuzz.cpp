// Broadcast tables as any multiplex may send them: the input is served as
// the section of every table the parser asks for.
#include <cstdlib>
#include <string>
#include <vector>

#include "capture/Mpeg2DataParser.h"
#include "capture/tests/SectionListFake.h"
#include "fuzz/Fuzz.h"
#include "fuzz/FuzzSupport.h"

namespace {

// Lives on the caller's stack: its first reference is never released.
class InputSections : public qmv::platform::ComObject<IMpeg2Data> {
 public:
  explicit InputSections(std::vector<BYTE> bytes) : m_bytes(std::move(bytes)) {}
  STDMETHODIMP GetSection(PID, TID tid, PMPEG2_FILTER, DWORD, ISectionList** list) override {
    // The table id the parser asks for, so the whole section is decoded.
    std::vector<BYTE> bytes = m_bytes;
    if (!bytes.empty()) bytes[0] = tid;
    *list = new SectionListFake(std::move(bytes));
    return S_OK;
  }
  STDMETHODIMP GetTable(PID, TID, PMPEG2_FILTER, DWORD, ISectionList**) override { return E_NOTIMPL; }
  STDMETHODIMP GetStreamOfSections(PID, TID, PMPEG2_FILTER, HANDLE, IUnknown**) override { return E_NOTIMPL; }

 private:
  std::vector<BYTE> m_bytes;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InputSections sections(std::vector<BYTE>(data, data + size));
  CMpeg2DataParser parser(&sections);
  parser.ParseSDT(506000, 8000, 0);
  int vct = 0;
  parser.ParseMGT(vct);
  parser.ParseVCT(57000, 6000, 0, 0xC8);
  parser.ParsePAT();
  parser.ParseNIT();
  EITData event;
  parser.ParseEIT(0x6DCA, event);
  if (event.parentalRating < -1 || event.parentalRating > 18) abort();
  for (const auto& [sid, channel] : parser.Channels) {
    if (channel.audioCount > DigitalChannel::kMaxStreams || channel.subtitleCount > DigitalChannel::kMaxStreams)
      abort();
    channel.ToString();
  }
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  return {
      // A service table with one television service named "TV".
      qmv::fuzz::LiteralBytes("\x42\xB0\x00\x12\x34\xC3\x00\x00\x21\x14\xFF\x00\x0A\xFC\x80\x09\x48\x07\x01\x01"
                              "A\x02TV\xDE\xAD\xBE\xEF"),
      // A running event of service 0x6DCA with a short event descriptor.
      qmv::fuzz::LiteralBytes("\x4E\xF0\x00\x6D\xCA\xC3\x00\x01\x04\x01\x21\x14\x01\x4E\x11\x11\xE5\xA2"
                              "\x20\x15\x00\x01\x30\x00\x80\x0B\x4D\x09"
                              "deu\x02"
                              "TV\x02"
                              "ok\xDE\xAD\xBE\xEF"),
      // An association table pointing program 10 at PID 0x100.
      qmv::fuzz::LiteralBytes("\x00\xB0\x00\x00\x01\xC3\x00\x00\x00\x0A\xE1\x00\xDE\xAD\xBE\xEF"),
  };
}
