// Index files of VobSub pairs and the tagged text containers (TXB1, TXB2)
// of embedded text streams, chosen by the first byte of the input.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "fuzz/Fuzz.h"
#include "fuzz/FuzzSupport.h"
#include "platform/base/utf.h"
#include "platform/dshow/uuids.h"
#include "subtitles/bitmap/SubtitleInputPin.h"
#include "subtitles/bitmap/VobSubFile.h"

namespace {

// Brings DecodeSample into the public part, so that the fuzzer can hand samples over without a
// running graph. The stream callbacks do nothing, as there is no renderer to receive them.
class FuzzPin : public CSubtitleInputPin {
 public:
  using CSubtitleInputPin::CSubtitleInputPin;
  using CSubtitleInputPin::DecodeSample;
  void AddSubStream(ISubStream*) override {}
  void RemoveSubStream(ISubStream*) override {}
  void InvalidateSubtitle(REFERENCE_TIME, ISubStream*) override {}
};

class FuzzFilter : public CBaseFilter {
 public:
  // The pin is connected by hand, with no peer: the media type is set before CompleteConnect, so
  // that it is already in place when the connection completes.
  FuzzFilter() : CBaseFilter(L"FuzzFilter", nullptr, &m_filterLock, GUID_NULL) {
    HRESULT hr = S_OK;
    pin = new FuzzPin(this, &m_filterLock, &m_subtitleLock, &hr);
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Text);
    mt.SetSubtype(&GUID_NULL);
    pin->SetMediaType(&mt);
    pin->CompleteConnect(nullptr);
  }
  ~FuzzFilter() override {
    pin->BreakConnect();
    delete pin;
  }
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? pin : nullptr; }
  CCritSec m_filterLock, m_subtitleLock;
  FuzzPin* pin;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // An even first byte selects the index file reader, an odd one the text pin. The byte is then
  // dropped, so neither reader sees it.
  const uint8_t kind = data[0] % 2;
  ++data;
  --size;
  if (kind == 0) {
    const std::string path = qmv::fuzz::WriteInputFile("input.idx", data, size);
    CVobSubFile file(nullptr);
    int version = 0;
    file.ReadIndexFile(CString(qmv::platform::Utf8ToWide(path).c_str()), version);
    std::remove(path.c_str());
  } else {
    // Made at the first text input and kept for the life of the process, so whatever the pin
    // retains carries over from one input to the next.
    static FuzzFilter* filter = new FuzzFilter;
    SubtitleSample sample;
    sample.rtStart = 0;
    // One second, in units of 100 nanoseconds.
    sample.rtStop = 10000000;
    sample.data.assign(data, data + size);
    filter->pin->DecodeSample(sample);
  }
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  const std::string idx =
      std::string("\0", 1) +
      "# VobSub index file, v7 (do not modify this line!)\nsize: 720x480\norg: 0, 0\nscale: 100%, 100%\n"
      "align: OFF at LEFT TOP\ntime offset: 0\ncustom colors: OFF, tridx: 0000, colors: 000000, 000000, 000000, "
      "000000\nid: en, index: 0\ndelay: -00:00:01:000\ntimestamp: 00:00:01:000, filepos: 000000000\n";
  // The explicit length keeps the zero bytes inside the literal: 1 selector byte, 17 bytes of
  // header and 5 of "Hello" make 23. It has to change with the text.
  const std::string txb1 = std::string("\x01TXB1\0\x01\x00\x0D\x00\xE8\x03\x00\x00\xD0\x07\x00\x00Hello", 23);
  const std::string txb2 = std::string("\x01TXB2\0\x04\x00\x0A\x00\x00\x00", 12) + "1\n0:0:1,0";
  return {idx, txb1, txb2, "\x01plain text\r\n"};
}
