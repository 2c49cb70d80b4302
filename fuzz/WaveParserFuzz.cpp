// WAVE files of any origin, through the system's WAVE Parser: the layout
// its chunk walk finds, then the filter opened on them, its output type,
// duration and a seek into the middle, as a graph asks.
#include <cstdint>
#include <vector>

#include "filters/internal/testing/MemoryReader.h"
#include "fuzz/Fuzz.h"
#include "fuzz/FuzzSupport.h"
#include "platform/dshow/filters/WaveParser.h"
#include "platform/dshow/uuids.h"

using qmv::platform::dshow::CWaveParser;
using qmv::platform::dshow::ParseWave;
using qmv::platform::dshow::WaveLayout;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // This reference is held beside the one QueryInterface adds for the IAsyncReader. Both are given
  // up at the end, after the parser that reads through them.
  auto* source = new qmvtest::CMemoryAsyncReader(std::vector<BYTE>(data, data + size), MEDIASUBTYPE_WAVE);
  source->AddRef();
  IAsyncReader* reader = nullptr;
  if (FAILED(source->GetPin(0)->QueryInterface(__uuidof(IAsyncReader), reinterpret_cast<void**>(&reader))))
    __builtin_trap();

  WaveLayout layout;
  // A file the walk refuses is a normal outcome; only an accepted layout is checked. The data
  // cannot begin before byte 12, because the RIFF id, the size and the WAVE id take four bytes
  // each.
  if (ParseWave(reader, layout) == S_OK) {
    // What the output pin builds on: the data inside the file, a whole format
    // block whose extra bytes it holds.
    if (layout.dataOffset < 12 || layout.dataBytes < 0 ||
        layout.dataOffset + layout.dataBytes > static_cast<LONGLONG>(size))
      __builtin_trap();
    // This has to come before the cast, which reads a whole WAVEFORMATEX, and before the
    // subtraction below, which would wrap around for a shorter block.
    if (layout.format.size() < sizeof(WAVEFORMATEX)) __builtin_trap();
    const auto* format = reinterpret_cast<const WAVEFORMATEX*>(layout.format.data());
    // With the 18 bytes of WAVEFORMATEX taken off, a block of 40 bytes allows a cbSize of up to
    // 22.
    if (format->cbSize > layout.format.size() - sizeof(WAVEFORMATEX)) __builtin_trap();
  }

  HRESULT hr = S_OK;
  auto* parser = static_cast<CWaveParser*>(CWaveParser::CreateInstance(nullptr, &hr));
  if (!parser) __builtin_trap();
  // A new object's count starts at zero, so this takes the first reference. The matching
  // NonDelegatingRelease at the end destroys the filter, whether or not the file opened.
  parser->NonDelegatingAddRef();
  // The order matters: the file is opened only if construction succeeded, and pin 1, the output,
  // is asked for only when both pins exist. A file that does not open is no failure of the run.
  if (SUCCEEDED(hr) && SUCCEEDED(parser->Open(reader)) && parser->GetPinCount() == 2) {
    // GetPin adds no reference, so the output is not released here; the enumerator and the seeking
    // interface below are.
    CBasePin* output = parser->GetPin(1);
    IEnumMediaTypes* types = nullptr;
    if (SUCCEEDED(output->EnumMediaTypes(&types))) {
      // Each type handed out belongs to the caller, so it is freed before the next is asked for.
      // The loop ends at the first answer other than S_OK.
      AM_MEDIA_TYPE* type = nullptr;
      while (types->Next(1, &type, nullptr) == S_OK) DeleteMediaType(type);
      types->Release();
    }
    IMediaSeeking* seeking = nullptr;
    if (SUCCEEDED(output->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)))) {
      LONGLONG duration = 0;
      if (SUCCEEDED(seeking->GetDuration(&duration))) {
        if (duration < 0) __builtin_trap();
        // A duration of 40000 units gives a seek to 20000 with the stop at 40000; a duration of 0
        // gives a seek to 0. The result is ignored because the parser may refuse the seek, as long
        // as it survives it.
        LONGLONG middle = duration / 2, stop = duration;
        seeking->SetPositions(&middle, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning);
      }
      seeking->Release();
    }
    parser->Close();
  }
  parser->NonDelegatingRelease();
  reader->Release();
  source->Release();
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  return {
      // ffmpeg -f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.004 -c:a pcm_s16le: with its LIST chunk.
      qmv::fuzz::LiteralBytes(
          "\x52\x49\x46\x46\x86\x00\x00\x00\x57\x41\x56\x45\x66\x6d\x74\x20\x10\x00\x00\x00\x01\x00\x01\x00"
          "\x40\x1f\x00\x00\x80\x3e\x00\x00\x02\x00\x10\x00\x4c\x49\x53\x54\x1a\x00\x00\x00\x49\x4e\x46\x4f"
          "\x49\x53\x46\x54\x0e\x00\x00\x00\x4c\x61\x76\x66\x35\x39\x2e\x32\x37\x2e\x31\x30\x30\x00\x64\x61"
          "\x74\x61\x40\x00\x00\x00\x00\x00\x6b\x05\x32\x0a\xc5\x0d\xb6\x0f\xcd\x0f\x05\x0e\x94\x0a\xe4\x05"
          "\x81\x00\x0f\xfb\x33\xf6\x7f\xf2\x64\xf0\x21\xf0\xbf\xf1\x0c\xf5\xa6\xf9\xff\xfe\x76\x04\x66\x09"
          "\x3b\x0d\x7e\x0f\xed\x0f\x7a\x0e\x50\x0b\xd0\x06\x82\x01\x06\xfc\x03\xf7\x0f\xf3\xa4\xf0"),
      // sox -n -r 8000 -c 1 -b 8 -e unsigned-integer out.wav synth 0.003 sine 440
      qmv::fuzz::LiteralBytes(
          "\x52\x49\x46\x46\x3c\x00\x00\x00\x57\x41\x56\x45\x66\x6d\x74\x20\x10\x00\x00\x00\x01\x00\x01\x00"
          "\x40\x1f\x00\x00\x40\x1f\x00\x00\x01\x00\x08\x00\x64\x61\x74\x61\x18\x00\x00\x00\x84\x9d\xb9\xcd"
          "\xd8\xd7\xce\xbb\xa1\x83\x64\x48\x35\x28\x27\x30\x43\x5c\x7a\x9a\xb3\xcb\xd3\xe0"),
      // ffmpeg's WAVE_FORMAT_EXTENSIBLE: three channels of 24 bits.
      qmv::fuzz::LiteralBytes(
          "\x52\x49\x46\x46\xa6\x00\x00\x00\x57\x41\x56\x45\x66\x6d\x74\x20\x28\x00\x00\x00\xfe\xff\x03\x00"
          "\x40\x1f\x00\x00\x40\x19\x01\x00\x09\x00\x18\x00\x16\x00\x18\x00\x0b\x00\x00\x00\x01\x00\x00\x00"
          "\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71\x4c\x49\x53\x54\x1a\x00\x00\x00\x49\x4e\x46\x4f"
          "\x49\x53\x46\x54\x0e\x00\x00\x00\x4c\x61\x76\x66\x35\x39\x2e\x32\x37\x2e\x31\x30\x30\x00\x64\x61"
          "\x74\x61\x48\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x6b\x05\x00\x6b\x05\x00\x6b\x05"
          "\x00\x32\x0a\x00\x32\x0a\x00\x32\x0a\x00\xc5\x0d\x00\xc5\x0d\x00\xc5\x0d\x00\xb6\x0f\x00\xb6\x0f"
          "\x00\xb6\x0f\x00\xcd\x0f\x00\xcd\x0f\x00\xcd\x0f\x00\x05\x0e\x00\x05\x0e\x00\x05\x0e\x00\x94\x0a"
          "\x00\x94\x0a\x00\x94\x0a"),
  };
}
