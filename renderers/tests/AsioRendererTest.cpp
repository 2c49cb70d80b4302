// The renderers on ASIO drivers: channel lists, every driver sample type, DSD
// bit order and idle bytes, underruns, a driver that changes its rate or asks
// for a reset, a busy host, the close, and a pause while the queue is full.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <cwctype>
#include <thread>

#include "RendererTestSupport.h"
#include "platform/base/utf.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/registry/winreg.h"

using namespace quortest;
namespace audio = qmv::platform::audio;

namespace {

// A real-time driver whose two halves hold more than a test stream: it starts
// only when the whole stream is queued, so a busy machine cannot make it run dry
// in the middle.
constexpr char kWholeStreamFirst[] = "clock = realtime\nbuffer = 64 8192 2048 -1\n";

// A default endpoint for the shared fall-back, and the ASIO settings.
void UseAsio(const std::string& drivers, const std::wstring& driver, const std::wstring& channels,
             bool bitPerfect = true) {
  UseEndpoints("[endpoint]\nid = windows\nname = Windows\ndefault = 1\nmix = float32 48000\nclock = fast\n");
  UseAsioDrivers(drivers);
  // Clears what an earlier case left, so it has to come before the values below are set.
  ClearSettings(false);
  // Both groups get the same values, so it does not matter which of them a test's stream falls
  // under.
  for (const wchar_t* group : {L"Stereo", L"Multichannel"}) {
    SetDword(false, (std::wstring(group) + L"Backend").c_str(), 1);
    SetDword(false, (std::wstring(group) + L"BitPerfect").c_str(), bitPerfect ? 1 : 0);
    SetString(false, (std::wstring(group) + L"AsioDriver").c_str(), AsioClsid(driver));
    SetString(false, (std::wstring(group) + L"AsioChannels").c_str(), channels);
  }
}

// Sample i of a channel's recording, read back from the driver type as a
// left-justified 32-bit value.
int64_t Decode(const std::vector<uint8_t>& bytes, size_t i, const std::string& type) {
  const bool big = type.find("msb") != std::string::npos;
  // int32 types, with or without a trailing bit count, and float32 take the last branch, 4 bytes.
  const size_t size = type.find("int16") == 0 ? 2 : type.find("int24") == 0 ? 3 : type.find("float64") == 0 ? 8 : 4;
  uint8_t b[8];
  // Big-endian types are read backwards, so b is little-endian from here on: 12 34 56 becomes 56
  // 34 12.
  for (size_t k = 0; k < size; ++k) b[k] = bytes[i * size + (big ? size - 1 - k : k)];
  if (type.find("float32") == 0) {
    float v;
    std::memcpy(&v, b, 4);
    // Full scale is 2 to the 31st. A sample of 1.0 would not fit an int32_t, hence the 64-bit
    // result.
    return static_cast<int64_t>(std::llround(static_cast<double>(v) * 2147483648.0));
  }
  if (type.find("float64") == 0) {
    double v;
    std::memcpy(&v, b, 8);
    return static_cast<int64_t>(std::llround(v * 2147483648.0));
  }
  uint32_t word = 0;
  for (size_t k = 0; k < size; ++k) word |= static_cast<uint32_t>(b[k]) << (8 * k);
  // Moves the sign bit to bit 31, so 16-bit 0x1234 reads as 0x12340000.
  if (size < 4) return static_cast<int32_t>(word << (32 - 8 * size));
  // The plain names have eight characters, and what follows them is the number of valid bits, held
  // at the low end of the word.
  const size_t justified = type.size() > 8 ? std::stoul(type.substr(8)) : 0;  // int32lsb24 -> 24
  // For 24 valid bits the shift is 8. The upper 8 bits of the driver's word drop out and are not
  // compared.
  if (justified) return static_cast<int64_t>(static_cast<int32_t>(word << (32 - justified)));
  return static_cast<int32_t>(word);
}

// The input's samples of one channel as left-justified 32-bit values.
std::vector<int64_t> Channel(const std::vector<uint8_t>& input, unsigned channels, unsigned bytes, unsigned channel) {
  std::vector<int64_t> values;
  // Starts at the channel's first sample and steps by whole frames. The input is little-endian.
  for (size_t at = channel * bytes; at < input.size(); at += channels * bytes) {
    uint32_t word = 0;
    for (unsigned k = 0; k < bytes; ++k) word |= static_cast<uint32_t>(input[at + k]) << (8 * k);
    // Left-justified like the result of Decode, so the two compare directly whatever their widths:
    // 24-bit 1 becomes 0x100.
    values.push_back(static_cast<int32_t>(word << (32 - 8 * bytes)));
  }
  return values;
}

TEST(AsioRenderer, ChannelListPlacesEachInputOnItsOutput) {
  // The list 2,3 leaves outputs 0 and 1 unused, so an ignored list would show as sound on the
  // wrong outputs.
  UseAsio("[driver]\nname = Rec\noutputs = 4\nrates = 48000\n" + std::string(kWholeStreamFirst), L"Rec", L"2,3");
  const auto input = TestPcm(3000, 2, 3, 24, 11);
  Playback play(PcmType(Extensible(2, 48000, 24, 24, 3)), input, 1200);
  ASSERT_EQ(play.connected, S_OK);
  ASSERT_EQ(play.graph.PlayToEnd(), S_OK);
  const auto recording = AsioRecording(L"Rec");
  ASSERT_EQ(recording.outputs.size(), 4u);
  // Outputs that the list does not name have no recording at all.
  EXPECT_TRUE(recording.outputs[0].empty() && recording.outputs[1].empty());
  for (unsigned c = 0; c < 2; ++c) {
    const auto expected = Channel(input, 2, 3, c);
    const auto& out = recording.outputs[2 + c];
    // The recording is int32lsb, 4 bytes a sample. It may be longer than the stream, because the
    // driver takes whole halves.
    ASSERT_GE(out.size(), expected.size() * 4);
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(Decode(out, i, "int32lsb"), expected[i]) << c << " " << i;
    // After the stream, silence.
    for (size_t i = expected.size(); i < out.size() / 4; ++i) ASSERT_EQ(Decode(out, i, "int32lsb"), 0);
  }
  const std::wstring status = StatusText(play.renderer);
  EXPECT_NE(status.find(L"Connection: ASIO\r\nDriver: Rec\r\nDriver CLSID: " + AsioClsid(L"Rec") + L"\r\n"),
            std::wstring::npos);
  // Input and driver channels count from 0 in this line, so the second input goes to driver
  // channel 3, whose name is Out 4.
  EXPECT_NE(status.find(L"Channel 1 -> driver 3: Out 4 (32 valid bits / 32-bit driver buffer, integer)\r\n"),
            std::wstring::npos);
}

TEST(AsioRenderer, BadChannelListsFallBackToTheWindowsDefault) {
  // In turn: a repeated output, a missing entry, an empty list, a non-number, three entries for
  // two channels, an output past the last (3), a negative one, and a wrong separator.
  for (const wchar_t* list : {L"2,2", L"2,", L"", L"a,1", L"1,2,3", L"0,4", L"-1,0", L"0;1"}) {
    SCOPED_TRACE(qmv::platform::WideToUtf8(list));
    UseAsio("[driver]\nname = Rec\noutputs = 4\nclock = fast\nrates = 48000\n", L"Rec", list);
    Playback play(PcmType(Extensible(2, 48000, 16, 16, 3)), TestPcm(100, 2, 2, 16, 1), 400);
    // The connection succeeds even so, because PCM falls back to the shared endpoint. Only the
    // status text tells which output was opened and why the preferred one was not.
    ASSERT_EQ(play.connected, S_OK);
    const std::wstring status = StatusText(play.renderer);
    EXPECT_NE(status.find(L"Connection: WASAPI shared"), std::wstring::npos);
    EXPECT_NE(status.find(L"Preferred output could not open: 0x8004022A"), std::wstring::npos);
  }
}

TEST(AsioRenderer, OnlyAnInstalledDriverIsCreated) {
  // The per-user value names a class; one that no HKLM\SOFTWARE\ASIO entry
  // lists is never created, even when COM could create it.
  UseAsio("[driver]\nname = Rec\noutputs = 2\nclock = fast\nrates = 48000\n", L"Rec", L"0,1");
  // Removes only the installed-driver entry, after UseAsio has set everything up. The user's
  // setting still names the class.
  ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ASIO\\Rec"), ERROR_SUCCESS);
  {
    // The inner block ends this renderer before the second part of the test opens its own.
    Playback play(PcmType(Extensible(2, 48000, 16, 16, 3)), TestPcm(100, 2, 2, 16, 1), 400);
    ASSERT_EQ(play.connected, S_OK);
    const std::wstring status = StatusText(play.renderer);
    EXPECT_NE(status.find(L"Connection: WASAPI shared"), std::wstring::npos) << qmv::platform::WideToUtf8(status);
    EXPECT_NE(status.find(L"Preferred output could not open: 0x80040154"), std::wstring::npos);
  }
  // Listed again (in other letters' case), it plays.
  std::wstring clsid = AsioClsid(L"Rec");
  // Class IDs are hexadecimal, so the lower-case text names the same class, and the lookup must
  // not compare the letters exactly.
  for (wchar_t& c : clsid) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  // The size is in bytes and includes the terminating null, as REG_SZ data requires.
  ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ASIO\\Rec", L"CLSID", REG_SZ, clsid.c_str(),
                            static_cast<DWORD>((clsid.size() + 1) * sizeof(WCHAR))),
            ERROR_SUCCESS);
  Playback play(PcmType(Extensible(2, 48000, 16, 16, 3)), TestPcm(100, 2, 2, 16, 1), 400);
  ASSERT_EQ(play.connected, S_OK);
  EXPECT_NE(StatusText(play.renderer).find(L"Connection: ASIO"), std::wstring::npos);
}

TEST(AsioRenderer, EveryPcmTypeDecodesBackToTheInput) {
  // The type is both what the driver is told to offer and what Decode is told to read. Container
  // and valid bits differ in some cases, such as 18 valid bits in 32.
  struct Case {
    const char* type;
    WORD bits, valid;  // the input's container and valid bits
  } cases[] = {
      {"int16lsb", 16, 16},   {"int16msb", 16, 16},   {"int24lsb", 24, 24},   {"int24msb", 24, 24},
      {"int32lsb", 32, 32},   {"int32msb", 32, 32},   {"float32lsb", 24, 24}, {"float32msb", 32, 24},
      {"float64lsb", 32, 32}, {"float64msb", 32, 32}, {"int32lsb16", 16, 16}, {"int32msb18", 32, 18},
      {"int32lsb20", 24, 20}, {"int32lsb24", 32, 24}, {"int32msb24", 24, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    UseAsio(std::string("[driver]\nname = T\noutputs = 2\nrates = 96000\ntypes = ") + c.type + "\n" + kWholeStreamFirst,
            L"T", L"0,1");
    const auto input = TestPcm(2500, 2, c.bits / 8, c.valid, c.bits);
    // A frame is 2 * bits / 8 bytes, so this buffer size is 500 frames for every container and the
    // stream arrives in five samples.
    Playback play(PcmType(Extensible(2, 96000, c.bits, c.valid, 3)), input, 1000 * c.bits / 8);
    ASSERT_EQ(play.connected, S_OK);
    // Stops here if the renderer fell back, since the recording below would then not hold this
    // stream.
    ASSERT_NE(StatusText(play.renderer).find(L"Connection: ASIO"), std::wstring::npos);
    ASSERT_EQ(play.graph.PlayToEnd(), S_OK);
    const auto recording = AsioRecording(L"T");
    for (unsigned ch = 0; ch < 2; ++ch) {
      const auto expected = Channel(input, 2, c.bits / 8, ch);
      for (size_t i = 0; i < expected.size(); ++i) {
        // Exact equality holds for the float types too: float32 has 24 bits of precision and is
        // given 24 valid bits, and float64 holds 32 without rounding.
        ASSERT_EQ(Decode(recording.outputs[ch], i, c.type), expected[i]) << "channel " << ch << " sample " << i;
      }
    }
  }
  // A channel must carry every valid bit: 32 valid bits do not fit 24.
  UseAsio("[driver]\nname = T\noutputs = 2\nclock = fast\nrates = 96000\ntypes = int24lsb\n", L"T", L"0,1");
  // Only the connection matters here. Narrowing the samples would lose bits, so the driver is
  // refused and the fall-back is used.
  Playback play(PcmType(Extensible(2, 96000, 32, 32, 3)), TestPcm(100, 2, 4, 32, 1), 800);
  ASSERT_EQ(play.connected, S_OK);
  EXPECT_NE(StatusText(play.renderer).find(L"Preferred output could not open: 0x8004022A"), std::wstring::npos);
}

uint8_t Reverse(uint8_t b) {
  uint8_t r = 0;
  // Bit 0 trades places with bit 7, so 0x01 becomes 0x80.
  for (int i = 0; i < 8; ++i) r |= static_cast<uint8_t>(((b >> i) & 1) << (7 - i));
  return r;
}

TEST(AsioRenderer, NativeDsdKeepsOrReversesTheBitsAndIdlesBetween) {
  for (const char* order : {"msb", "lsb"}) {
    SCOPED_TRACE(order);
    // The two halves hold 65536 bytes per channel, far more than the 5000 sent, so the driver does
    // not start until the end of the stream and cannot run dry within it.
    UseAsio(std::string("[driver]\nname = D\noutputs = 2\nclock = realtime\nbuffer = 64 65536 32768 -1\ndsd = ") +
                order + "\n",
            L"D", L"1,0");
    std::vector<uint8_t> input(2 * 5000);
    // i * 37 alone repeats every 256 bytes. The i / 7 breaks that, so a block moved by such a
    // distance would not compare equal.
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i * 37 + i / 7);
    Playback play(NativeDsdType(352800), input, 2000);
    ASSERT_EQ(play.connected, S_OK);
    ASSERT_EQ(play.graph.PlayToEnd(), S_OK);
    const bool msb = std::string(order) == "msb";
    const auto recording = AsioRecording(L"D");
    for (unsigned c = 0; c < 2; ++c) {
      const auto& out = recording.outputs[1 - c];  // the list put input 0 on output 1
      ASSERT_GE(out.size(), 5000u);
      for (size_t i = 0; i < 5000; ++i) {
        const uint8_t sent = input[i * 2 + c];
        // The input has its earliest bit lowest in each byte, so an lsb driver gets the bytes as
        // they are and an msb driver gets them mirrored.
        ASSERT_EQ(out[i], msb ? Reverse(sent) : sent) << i;
      }
      // The two idle bytes are mirror images, 01101001 and 10010110. Each has four ones and four
      // zeros, so it averages to silence, which a zero byte would not do in DSD.
      for (size_t i = 5000; i < out.size(); ++i) ASSERT_EQ(out[i], msb ? 0x96 : 0x69) << "idle byte " << i;
    }
    audio::VirtualAsioState state;
    ASSERT_TRUE(audio::VirtualAsioDriverState(L"D", &state));
    // The driver's rate counts bits: 352800 bytes per second times 8.
    EXPECT_EQ(state.rate, 2822400);
    EXPECT_EQ(state.ioFormat, kASIODSDFormat);
    const std::wstring status = StatusText(play.renderer);
    EXPECT_NE(status.find(std::wstring(L"(DSD bytes, ") + (msb ? L"MSB" : L"LSB") + L" first)"), std::wstring::npos);
    EXPECT_NE(status.find(L"Output: Native DSD64 (2822400 bits/s per channel)\r\n"), std::wstring::npos);
    // Closing leaves the driver in PCM mode.
    play.graph.control->Stop();
    // The driver is released when the input pin is disconnected, and a filter graph disconnects
    // pins only while stopped, so Stop comes first.
    CComPtr<IPin> pin;
    ASSERT_EQ(play.renderer->FindPin(L"In", &pin), S_OK);
    ASSERT_EQ(play.graph.graph->Disconnect(pin), S_OK);
    // Reads the state again, since the earlier call only filled in a snapshot.
    ASSERT_TRUE(audio::VirtualAsioDriverState(L"D", &state));
    EXPECT_EQ(state.ioFormat, kASIOPCMFormat);
    EXPECT_FALSE(state.buffersCreated);
  }
}

TEST(AsioRenderer, DsdTransportsGoOnlyWhereTheyCanAndNeverFallBack) {
  UseAsio("[driver]\nname = D\noutputs = 2\nclock = fast\ndsd = msb\n", L"D", L"0,1");
  {
    // The driver can play DSD, but DoP is refused on it all the same, and unlike the PCM cases the
    // connection itself fails.
    Playback dop(DopType(176400), std::vector<uint8_t>(600, 0x05), 60);
    EXPECT_TRUE(FAILED(dop.connected)) << "DoP is a WASAPI transport";
    EXPECT_NE(StatusText(dop.renderer).find(L"Playback error: 0x8004022A"), std::wstring::npos);
  }
  // UseAsio set this to 1 for ASIO. With 0 the same native DSD stream has no driver to go to.
  SetDword(false, L"StereoBackend", 0);
  Playback dsd(NativeDsdType(705600), std::vector<uint8_t>(600, 0x69), 60);
  EXPECT_TRUE(FAILED(dsd.connected)) << "native DSD needs an ASIO driver";
  // And a driver without DSD: no shared fall-back for DSD either.
  UseAsio("[driver]\nname = P\noutputs = 2\nclock = fast\n", L"P", L"0,1");
  // PCM would connect to the shared endpoint here. DSD bits would only be noise there, so the
  // connection has to fail.
  Playback pcmOnly(NativeDsdType(705600), std::vector<uint8_t>(600, 0x69), 60);
  EXPECT_TRUE(FAILED(pcmOnly.connected));
}

TEST(AsioRenderer, AShortStreamStartsInTheDrainAndPlaysWhole) {
  // Fewer frames than two halves: only the drain starts the driver.
  UseAsio("[driver]\nname = Rec\nclock = realtime\nrates = 48000\nbuffer = 64 4096 1024 -1\n", L"Rec", L"0,1");
  const auto input = TestPcm(1500, 2, 2, 16, 3);
  // 6000 bytes are the whole 1500 frames, so the stream is a single sample, shorter than two
  // halves of 1024.
  Playback play(PcmType(Extensible(2, 48000, 16, 16, 3)), input, 6000);
  ASSERT_EQ(play.connected, S_OK);
  ASSERT_EQ(play.graph.PlayToEnd(), S_OK);
  const auto recording = AsioRecording(L"Rec");
  const auto expected = Channel(input, 2, 2, 1);
  // The count can be larger than the input, because the last half is filled up after the stream's
  // end.
  ASSERT_GE(recording.outputs[1].size() / 4, expected.size()) << "everything played before EC_COMPLETE";
  for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(Decode(recording.outputs[1], i, "int32lsb"), expected[i]);
}

TEST(AsioRenderer, ARateChangeOrAResetEndsPlayback) {
  // The script line makes the driver misbehave, and result is the error that the graph must report
  // for it.
  struct Case {
    const char* script;
    HRESULT result;
  } cases[] = {{"rate_change_after = 4 44100", VFW_E_INVALIDMEDIATYPE}, {"reset_after = 4", E_FAIL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    // Both rates are offered, so 48000 opens normally and the later change to 44100 is to a rate
    // the driver does support.
    UseAsio(std::string("[driver]\nname = S\nclock = realtime\nrates = 44100, 48000\nbuffer = 64 4096 256 -1\n") +
                c.script + "\n",
            L"S", L"0,1");
    // One second of sound is 48000 frames, more than 187 halves of 256, so there is still stream
    // left when the scripted event comes.
    Playback play(PcmType(Extensible(2, 48000, 16, 16, 3)), TestPcm(48000, 2, 2, 16, 2), 4000);
    ASSERT_EQ(play.connected, S_OK);
    // PlayToEnd hands back the error that ended playback, so neither a normal end nor a different
    // error passes.
    EXPECT_EQ(play.graph.PlayToEnd(), c.result);
    wchar_t line[48];
    // Going through uint32_t keeps a negative HRESULT to eight digits where unsigned long has 64
    // bits.
    std::swprintf(line, 48, L"Playback error: 0x%08lX", static_cast<unsigned long>(static_cast<uint32_t>(c.result)));
    EXPECT_NE(StatusText(play.renderer).find(line), std::wstring::npos);
  }
}

TEST(AsioRenderer, OneHostOfALibraryAtATime) {
  UseAsio("[driver]\nname = Rec\nclock = fast\ndsd = msb\n", L"Rec", L"0,1");
  // Stays alive to the end of the test and so keeps the driver's host taken for both renderers
  // opened below.
  Playback first(PcmType(Extensible(2, 48000, 16, 16, 3)), TestPcm(100, 2, 2, 16, 1), 400);
  ASSERT_EQ(first.connected, S_OK);
  ASSERT_NE(StatusText(first.renderer).find(L"Connection: ASIO"), std::wstring::npos);
  // A second renderer of the same build: the driver's host is taken.
  Playback second(PcmType(Extensible(2, 48000, 16, 16, 3)), TestPcm(100, 2, 2, 16, 1), 400);
  // The second renderer still connects, on the shared endpoint, so the refusal shows only in its
  // status text.
  ASSERT_EQ(second.connected, S_OK);
  EXPECT_NE(StatusText(second.renderer).find(L"Preferred output could not open: 0x800700AA"), std::wstring::npos);
  // The other build has a host of its own.
  for (const wchar_t* group : {L"Stereo", L"Multichannel"}) {
    // The flag true selects the settings of the other build, which UseAsio does not write.
    SetDword(true, (std::wstring(group) + L"Backend").c_str(), 1);
    SetString(true, (std::wstring(group) + L"AsioDriver").c_str(), AsioClsid(L"Rec"));
    SetString(true, (std::wstring(group) + L"AsioChannels").c_str(), L"0,1");
  }
  // The last argument opens the other build's renderer. It gets the ASIO driver although the first
  // renderer still holds it.
  Playback lossy(PcmType(Extensible(2, 48000, 16, 16, 3)), TestPcm(100, 2, 2, 16, 1), 400, true);
  ASSERT_EQ(lossy.connected, S_OK);
  EXPECT_NE(StatusText(lossy.renderer).find(L"Connection: ASIO"), std::wstring::npos);
}

TEST(AsioRenderer, APauseWhileTheQueueIsFullLosesNothing) {
  // Half a second of queue at 8 kHz and one sample of a second and a half:
  // the streaming thread waits for space when the pause comes.
  UseAsio("[driver]\nname = Rec\nclock = realtime\nrates = 8000\nbuffer = 64 4096 64 -1\n", L"Rec", L"0,1");
  const auto input = TestPcm(12000, 2, 2, 16, 9);
  // A buffer size equal to the input makes the whole stream one sample, so most of it is still
  // undelivered when the queue fills.
  Playback play(PcmType(Extensible(2, 8000, 16, 16, 3)), input, input.size());
  ASSERT_EQ(play.connected, S_OK);
  ASSERT_TRUE(SUCCEEDED(play.graph.control->Run()));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // 20 halves of 64 frames are 1280 frames, or 0.16 s. With 4000 more in the queue that is well
  // short of the 12000 sent, so the streaming thread is still waiting. The deadline keeps a driver
  // that does not start from hanging the test.
  while (AsioRecording(L"Rec").halves < 20 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The pause must neither drop the part of the sample that is still waiting nor queue it twice.
  ASSERT_TRUE(SUCCEEDED(play.graph.control->Pause()));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the paused time is not what is tested
  ASSERT_TRUE(SUCCEEDED(play.graph.control->Run()));
  ASSERT_TRUE(play.graph.WaitFor(EC_COMPLETE, 10000));
  const auto recording = AsioRecording(L"Rec");
  for (unsigned c = 0; c < 2; ++c) {
    const auto expected = Channel(input, 2, 2, c);
    ASSERT_GE(recording.outputs[c].size() / 4, expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      // A block lost or repeated at the pause would shift what follows, and the first wrong sample
      // shows where.
      ASSERT_EQ(Decode(recording.outputs[c], i, "int32lsb"), expected[i]) << "channel " << c << " sample " << i;
    }
  }
}

TEST(AsioRenderer, VolumeScalesACopyWhenNotBitPerfect) {
  // The final false turns off bit-perfect output in the settings, without which the volume would
  // not be applied.
  UseAsio("[driver]\nname = Rec\nrates = 48000\ntypes = int16lsb\n" + std::string(kWholeStreamFirst), L"Rec", L"0,1",
          false);
  const auto input = Samples({16384, 16384}, 2);
  Playback play(PcmType(Extensible(2, 48000, 16, 16, 3)), input, 400);
  ASSERT_EQ(play.connected, S_OK);
  CComQIPtr<IBasicAudio> volume(play.renderer);
  // The unit is a hundredth of a decibel, so this is -6 dB, a factor of about 0.5012. It is set
  // before playback so that the first sample is already scaled.
  ASSERT_EQ(volume->put_Volume(-600), S_OK);
  ASSERT_EQ(play.graph.PlayToEnd(), S_OK);
  const auto recording = AsioRecording(L"Rec");
  // 16384 * 0.5012 gives 8211, and Decode moves a 16-bit sample up by 16 bits, hence the 65536.
  EXPECT_EQ(Decode(recording.outputs[0], 0, "int16lsb"), 8211 * 65536);
  EXPECT_EQ(Decode(recording.outputs[1], 0, "int16lsb"), 8211 * 65536);
}

}  // namespace
