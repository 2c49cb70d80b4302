/*
 * Tests render endpoints backed by ALSA hardware devices, for a device that is missing and for
 * streams that must arrive bit for bit. The second test points ALSA at a configuration that writes
 * each device to a file, plays a known byte pattern through the audio client, then compares the
 * file with the pattern. ALSA_CONFIG_PATH is state of the whole process, so each test sets or
 * clears it before it opens a device.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "platform/audio/tests/AudioTestSupport.h"

using ATL::CComPtr;
using namespace qmv::audiotest;
namespace audio = qmv::platform::audio;

namespace {

// No machine has a 32nd sound card: the device is missing, as an unplugged
// card is, and opening it must fail the way Windows reports a lost device.
TEST(AudioAlsa, MissingHardwareDeviceIsInvalidated) {
  unsetenv("ALSA_CONFIG_PATH");  // the machine's own ALSA configuration
  UseDescription("");
  ASSERT_EQ(audio::AddAlsaEndpoint(31, 0), S_OK);
  // A negative card number is refused at once, whereas a card that is merely absent is accepted
  // above and fails only when opened.
  EXPECT_EQ(audio::AddAlsaEndpoint(-1, 0), E_INVALIDARG);
  // The id is built from the card and device numbers just added, so the two must be changed
  // together.
  const wchar_t* id = L"{0.0.0.00000000}.{alsa}.hw:31,0";
  auto client = Client(id);
  ASSERT_TRUE(client);
  WAVEFORMATEXTENSIBLE stereo = Format(false, 2, 48000, 16, 16, 0x3);
  EXPECT_EQ(client->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, &stereo.Format, nullptr),
            AUDCLNT_E_DEVICE_INVALIDATED);
  EXPECT_EQ(client->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, 0, 500000, 500000, &stereo.Format, nullptr),
            AUDCLNT_E_DEVICE_INVALIDATED);
  UINT32 padding = 0;
  // The failed Initialize must leave the client uninitialized, not half open.
  EXPECT_EQ(client->GetCurrentPadding(&padding), AUDCLNT_E_NOT_INITIALIZED);
  // The endpoint itself still answers its properties.
  CComPtr<IPropertyStore> store;
  ASSERT_EQ(Device(id)->OpenPropertyStore(STGM_READ, &store), S_OK);
  PROPVARIANT name;
  ASSERT_EQ(store->GetValue(PKEY_Device_FriendlyName, &name), S_OK);
  EXPECT_STREQ(name.pwszVal, L"hw:31,0");
  // The string in the variant belongs to the caller and is freed here.
  PropVariantClear(&name);
}

// An ALSA configuration of the test turns the devices the layer opens into
// files: "default" (shared mode), "hw:CARD,DEV" (exclusive mode) and
// "iec958:CARD=..,AES0=..,..." (IEC 61937), each file named after the device and
// its arguments, so that what reached ALSA can be read back byte for byte.
std::filesystem::path UseFileDevices() {
  // The name of a digital output's file keeps only CARD, AES0 and AES3, in that order: card 30
  // with AES0=6 and AES3=2 gives iec958-30-6-2.raw.
  const auto folder = qmv::testing::MakeTestDir("alsa");
  const std::string base = folder.string() + "/";
  std::ofstream(folder / "asound.conf")
      << "pcm.sink { type null }\n"
      << "pcm.!default { type file slave.pcm \"sink\" format \"raw\" file \"" << base << "default.raw\" }\n"
      << "pcm.hw { @args [ CARD DEV ] @args.CARD { type string } @args.DEV { type integer }\n"
      << "  type file slave.pcm \"sink\" format \"raw\"\n"
      << "  file { @func concat strings [ \"" << base << "hw-\" $CARD \"-\" $DEV \".raw\" ] } }\n"
      << "pcm.iec958 { @args [ CARD AES0 AES1 AES2 AES3 ] @args.CARD { type string }\n"
      << "  @args.AES0 { type integer } @args.AES1 { type integer } @args.AES2 { type integer }\n"
      << "  @args.AES3 { type integer } type file slave.pcm \"sink\" format \"raw\"\n"
      << "  file { @func concat strings [ \"" << base << "iec958-\" $CARD \"-\" $AES0 \"-\" $AES3 \".raw\" ] } }\n";
  // Set once the file is complete, since ALSA reads its configuration from this path when a device
  // is opened.
  setenv("ALSA_CONFIG_PATH", (folder / "asound.conf").c_str(), 1);
  return folder;
}

// Plays `signal`, then silence that pushes its end out of ALSA's own buffer.
void Play(IAudioClient* client, const std::vector<BYTE>& signal, UINT32 blockAlign) {
  // The ASSERT macros return from this function only; the caller goes on after a failure. The
  // signal must be a whole number of frames, as the division below drops a remainder.
  CComPtr<IAudioRenderClient> render;
  ASSERT_EQ(client->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void**>(&render)), S_OK);
  UINT32 bufferFrames = 0;
  ASSERT_EQ(client->GetBufferSize(&bufferFrames), S_OK);
  const size_t signalFrames = signal.size() / blockAlign;
  // Three buffers of silence follow the signal, so that its last frames are not left waiting in a
  // partly filled buffer.
  const size_t total = signalFrames + 3 * bufferFrames;
  size_t done = 0;
  UINT32 padding = 0;
  bool started = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Runs until everything is written and the last padding read was 0. The deadline turns a stalled
  // stream into a failed check below instead of a hang.
  while ((done < total || padding > 0) && std::chrono::steady_clock::now() < deadline) {
    ASSERT_EQ(client->GetCurrentPadding(&padding), S_OK);
    UINT32 frames = std::min<UINT32>(bufferFrames - padding, static_cast<UINT32>(total - done));
    // A packet never spans the end of the signal, because the silent flag covers a whole packet
    // and the copy would read past the vector. With 100 frames of signal left and 500 free, this
    // packet is 100 frames and silence starts with the next.
    if (done < signalFrames) frames = std::min<UINT32>(frames, static_cast<UINT32>(signalFrames - done));
    if (frames > 0) {
      BYTE* data = nullptr;
      ASSERT_EQ(render->GetBuffer(frames, &data), S_OK);
      if (done < signalFrames) std::memcpy(data, signal.data() + done * blockAlign, frames * blockAlign);
      ASSERT_EQ(render->ReleaseBuffer(frames, done < signalFrames ? 0 : AUDCLNT_BUFFERFLAGS_SILENT), S_OK);
      done += frames;
      // Starts only after the first packet is in, so the stream has data from its first moment.
      if (!started) {
        ASSERT_EQ(client->Start(), S_OK);
        started = true;
      }
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  ASSERT_EQ(padding, 0u);
  ASSERT_EQ(client->Stop(), S_OK);
}

TEST(AudioAlsa, StreamsReachTheirDevicesUnchanged) {
  const auto folder = UseFileDevices();
  UseDescription("");
  ASSERT_EQ(audio::AddAlsaEndpoint(30, 0), S_OK);
  // The compressed stream travels in frames shaped like 16-bit stereo PCM; only the subformat
  // tells the two apart.
  WAVEFORMATEXTENSIBLE ac3 = Format(false, 2, 48000, 16, 16, 0x3);
  ac3.SubFormat = KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_DIGITAL;
  struct Case {
    const char* what;
    AUDCLNT_SHAREMODE mode;
    DWORD flags;
    WAVEFORMATEXTENSIBLE format;
    const char* file;
  } cases[] = {
      {"shared float through default", AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM,
       Format(true, 2, 48000, 32, 32, 0x3), "default.raw"},
      {"exclusive 24-in-32 on the hardware device", AUDCLNT_SHAREMODE_EXCLUSIVE, 0,
       Format(false, 2, 96000, 32, 24, 0x3), "hw-30-0.raw"},
      // The channel status carries the non-audio bit (AES0 bit 1) and 48 kHz.
      {"IEC 61937 on the digital output", AUDCLNT_SHAREMODE_EXCLUSIVE, 0, ac3, "iec958-30-6-2.raw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto client = Client(L"{0.0.0.00000000}.{alsa}.hw:30,0");
    ASSERT_TRUE(client);
    // Exclusive mode gets a period equal to the buffer duration, 500000 units of 100 ns or 50 ms;
    // shared mode must pass 0 for the period.
    ASSERT_EQ(client->Initialize(c.mode, c.flags, 500000, c.mode == AUDCLNT_SHAREMODE_EXCLUSIVE ? 500000 : 0,
                                 &c.format.Format, nullptr),
              S_OK);
    std::vector<BYTE> signal(c.format.Format.nBlockAlign * 7000);
    // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, byte 256 is
    // 1792 + 1, which is 1 in a byte. A lost or repeated block of that size would therefore show.
    for (size_t i = 0; i < signal.size(); ++i) signal[i] = static_cast<BYTE>(i * 7 + i / 251);
    Play(client, signal, c.format.Format.nBlockAlign);
    // Drops the client before the file is read, so that the stream is no longer in use.
    client.Release();
    std::ifstream file(folder / c.file, std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    std::vector<BYTE> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // At least as long, not equal: the silence that Play adds follows the signal.
    ASSERT_GE(bytes.size(), signal.size());
    EXPECT_EQ(std::memcmp(bytes.data(), signal.data(), signal.size()), 0);
  }
}

}  // namespace
