// The DV Splitter against ffmpeg: DV files ffmpeg makes, pushed frame by
// frame as a camcorder's interleaved stream, come out as the same frames on
// the video pin and as the sound ffmpeg decodes from them on the audio pins.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/capture/CaptureDevices.h"
#include "platform/capture/DvFrames.h"
#include "platform/capture/DvSplitter.h"
#include "platform/capture/DvVideoDecoder.h"
#include "platform/capture/tests/CaptureTestSupport.h"
#include "platform/com/objbase.h"
#include "platform/dshow/amvideo.h"
#include "platform/dshow/control.h"
#include "platform/dshow/mmreg.h"
#include "platform/dshow/uuids.h"
#include "platform/testing/FilterPins.h"
#include "platform/testing/TestEnvironment.h"

namespace qmv::platform::capture {
namespace {

using ATL::CComPtr;
using test::CRecorder;

// High-definition DV, which the splitter leaves to others.
DEFINE_GUID(kDvhdSubtype, 0x64687664, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);

// A DV file of `seconds` made by ffmpeg: the test pattern, and a different
// tone in each channel.
std::vector<BYTE> MakeDvFile(const std::filesystem::path& file, bool pal, int rate, double seconds) {
  int status = 0;
  const std::string video = pal ? "testsrc=size=720x576:rate=25" : "testsrc=size=720x480:rate=30000/1001";
  // The two channels differ in pitch and in loudness, so swapped or doubled channels can't pass
  // for the right sound. The trailing 2>&1 puts ffmpeg's error text into out, which the check
  // below prints.
  const std::string out = qmv::testing::RunAndCapture(
      "ffmpeg -v error -f lavfi -i " + video +
          " -f lavfi -i \"aevalsrc=exprs='0.5*sin(2*PI*440*t)|0.25*sin(2*PI*660*t)':s=" + std::to_string(rate) +
          "\" -t " + std::to_string(seconds) + " -pix_fmt " + (pal ? "yuv420p" : "yuv411p") +
          " -c:v dvvideo -c:a pcm_s16le -f dv -y '" + file.string() + "' 2>&1",
      &status);
  // EXPECT, since gtest's ASSERT macros need a function returning void. After a failure the
  // function still returns whatever the file holds, and the callers' checks on the frame count end
  // the test.
  EXPECT_EQ(0, status) << out;
  std::ifstream in(file, std::ios::binary);
  return std::vector<BYTE>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// ffmpeg's decode of the file's `stream`-th sound as 16-bit samples.
std::string FfmpegSound(const std::filesystem::path& file, int stream) {
  int status = 0;
  // Standard output carries the samples themselves, so ffmpeg's errors are kept out of it here.
  // One stereo sample is 4 bytes, left before right.
  const std::string pcm = qmv::testing::RunAndCapture(
      "ffmpeg -v error -f dv -i '" + file.string() + "' -map 0:a:" + std::to_string(stream) + " -f s16le -", &status);
  EXPECT_EQ(0, status);
  return pcm;
}

// The defaults make the type the splitter accepts; a test changes one argument at a time to get a
// type that must be refused.
CMediaType InterleavedType(const DVINFO& info, const GUID& subtype = MEDIASUBTYPE_dvsd,
                           const GUID& format = FORMAT_DvInfo, ULONG formatBytes = sizeof(DVINFO)) {
  CMediaType mt;
  mt.InitMediaType();
  mt.SetType(&MEDIATYPE_Interleaved);
  mt.SetSubtype(&subtype);
  mt.SetFormatType(&format);
  BYTE* block = mt.AllocFormatBuffer(formatBytes);
  std::memset(block, 0, formatBytes);
  // The smaller size bounds the copy: a 16-byte block gets the first 16 bytes of info, and a block
  // longer than DVINFO keeps zeros at its end.
  std::memcpy(block, &info, std::min<std::size_t>(formatBytes, sizeof(info)));
  return mt;
}

std::wstring PinName(IPin* pin) {
  PIN_INFO info{};
  pin->QueryPinInfo(&info);
  // QueryPinInfo hands out a counted reference to the filter; without this Release each call would
  // keep the filter alive.
  if (info.pFilter) info.pFilter->Release();
  return info.achName;
}

std::vector<std::wstring> PinNames(IBaseFilter* filter) {
  std::vector<std::wstring> names;
  CComPtr<IEnumPins> pins;
  filter->EnumPins(&pins);
  // The pin is let go before each further Next, which overwrites the pointer without releasing
  // what it held.
  for (CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) names.push_back(PinName(pin));
  return names;
}

// The result of FindPin is dropped, so a pin that does not exist comes back as a null pointer.
CComPtr<IPin> PinNamed(IBaseFilter* filter, const wchar_t* name) {
  CComPtr<IPin> pin;
  filter->FindPin(name, &pin);
  return pin;
}

// Samples are joined in the order they came, which gives one byte string to hold against ffmpeg's
// output whatever the size of each sample.
std::string Joined(const std::vector<test::Taken>& samples) {
  std::string all;
  for (const test::Taken& t : samples) all.append(reinterpret_cast<const char*>(t.bytes.data()), t.bytes.size());
  return all;
}

// Holds one graph, one splitter and the recorders behind it. A splitter serves one Connect, so a
// test with several cases calls TearDown and SetUp between them.
class DvSplitterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // CoInitializeEx gives S_FALSE when the thread is already initialized, which is a success too
    // and needs its own CoUninitialize.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    EnsureCaptureFilters();
    ASSERT_EQ(S_OK, m_made.Make());
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_DVSplitter, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IBaseFilter),
                                     reinterpret_cast<void**>(&m_splitter)));
  }
  void TearDown() override {
    // All COM pointers must be gone before CoUninitialize. They are also left empty, so that SetUp
    // can fill them again.
    m_recorders.clear();
    m_splitter.Release();
    m_made = test::CaptureGraph();
    CoUninitialize();
  }

  // Puts the frames into the splitter and a recorder behind each of its
  // outputs; the recorders in the outputs' order.
  void Connect(const CMediaType& type, std::vector<std::vector<BYTE>> samples, REFERENCE_TIME frameTime) {
    // A base-class filter starts with a count of zero, so the CComPtr takes the first reference.
    // AddFilter gives the graph its own, which keeps the source alive after this function returns.
    CComPtr<IBaseFilter> source(new test::CFramesSource(type, std::move(samples), frameTime));
    ASSERT_EQ(S_OK, m_made.graph->AddFilter(source, L"Camcorder"));
    ASSERT_EQ(S_OK, m_made.graph->AddFilter(m_splitter, L"DV Splitter"));
    // The outputs do not exist yet: the splitter makes them when its input is connected, from the
    // DVINFO in the media type.
    ASSERT_EQ(std::vector<std::wstring>{L"Input"}, PinNames(m_splitter));
    ASSERT_EQ(S_OK, m_made.graph->ConnectDirect(qmv::testing::FirstPin(source, PINDIR_OUTPUT),
                                                PinNamed(m_splitter, L"Input"), nullptr));
    // Read again after the connection, when the outputs are there. Index 0 is the input, so the
    // loop starts at 1 and the recorder of pin i lands at m_recorders[i - 1]: the video first,
    // then the sounds.
    const std::vector<std::wstring> names = PinNames(m_splitter);
    for (std::size_t i = 1; i < names.size(); ++i) {
      auto* recorder = new CRecorder();
      // Takes the first reference before the graph sees the recorder; the raw pointer stays good
      // as long as m_recorders holds it.
      m_recorders.emplace_back(recorder);
      ASSERT_EQ(S_OK, m_made.graph->AddFilter(recorder, (L"Recorder " + names[i]).c_str()));
      ASSERT_EQ(S_OK, m_made.graph->ConnectDirect(PinNamed(m_splitter, names[i].c_str()),
                                                  qmv::testing::FirstPin(recorder, PINDIR_INPUT), nullptr));
    }
  }

  // Runs until every recorder has `counts[i]` samples, then stops.
  void RunUntil(const std::vector<std::size_t>& counts) {
    CComPtr<IMediaControl> control;
    ASSERT_EQ(S_OK, m_made.graph->QueryInterface(&control));
    // Run may answer S_FALSE while filters are still on their way to running, so any success will
    // do.
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    // A recorder without a count is not waited for. WaitFor gives up after 20000 sleeps of a
    // millisecond, and EXPECT lets the loop go on, so the graph is stopped even then. The cast
    // holds because m_recorders gets nothing but CRecorder objects.
    for (std::size_t i = 0; i < counts.size() && i < m_recorders.size(); ++i)
      EXPECT_TRUE(static_cast<CRecorder*>(m_recorders[i].p)->WaitFor(counts[i])) << i;
    control->Stop();
  }

  // Returns a copy made under the recorder's lock. An index without a recorder, as after a failed
  // Connect, throws instead of reading past the end.
  std::vector<test::Taken> Taken(std::size_t i) { return static_cast<CRecorder*>(m_recorders.at(i).p)->Samples(); }

  test::CaptureGraph m_made;
  CComPtr<IBaseFilter> m_splitter;
  // In the order of the splitter's outputs after Connect; RunUntil and Taken use the same indexes.
  std::vector<CComPtr<IBaseFilter>> m_recorders;
};

TEST_F(DvSplitterTest, EachFrameGoesOutWholeAsVideoAndItsSoundAsFfmpegDecodesIt) {
  // At 25 frames a second, 48 kHz gives 1920 samples a frame and 32 kHz gives 1280. At 30000/1001
  // it is 1601.6, so the frames can't all hold the same number; hence the sound is compared as a
  // whole and not frame by frame.
  struct Case {
    const char* what;
    bool pal;
    int rate;
  } cases[] = {{"525 lines, 48 kHz", false, 48000},
               {"625 lines, 48 kHz", true, 48000},
               {"625 lines, 44.1 kHz", true, 44100},
               {"625 lines, 32 kHz", true, 32000}};
  const auto dir = qmv::testing::MakeTestDir("dv-splitter");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto file = dir / (std::string(c.pal ? "pal" : "ntsc") + std::to_string(c.rate) + ".dv");
    // A quarter of a second is 6.25 frames at 25 a second and about 7.5 at 30000/1001, hence the
    // least of 6 below.
    const std::vector<BYTE> bytes = MakeDvFile(file, c.pal, c.rate, 0.25);
    const std::size_t frameBytes = c.pal ? kDv625FrameBytes : kDv525FrameBytes;
    const REFERENCE_TIME frameTime = c.pal ? kDv625FrameTime : kDv525FrameTime;
    const auto frames = test::SplitFrames(bytes, frameBytes);
    ASSERT_GE(frames.size(), 6u);
    // SplitFrames drops a rest shorter than a frame; equal sizes show that there was none.
    ASSERT_EQ(bytes.size(), frames.size() * frameBytes);
    const std::string sound = FfmpegSound(file, 0);
    ASSERT_FALSE(sound.empty());

    DVINFO info{};
    // The first frame's packs fill the DVINFO, and through the media type they decide which sound
    // pins appear and at what rate.
    ASSERT_TRUE(ReadDvInfo(frames[0].data(), frames[0].size(), info));
    Connect(InterleavedType(info), frames, frameTime);
    ASSERT_EQ((std::vector<std::wstring>{L"Input", L"DVVidOut0", L"AudOut00"}), PinNames(m_splitter));

    // What the pins carry: the frame as dvsd video, the sound as 16-bit stereo.
    AM_MEDIA_TYPE video{}, audio{};
    ASSERT_EQ(S_OK, PinNamed(m_splitter, L"DVVidOut0")->ConnectionMediaType(&video));
    ASSERT_EQ(S_OK, PinNamed(m_splitter, L"AudOut00")->ConnectionMediaType(&audio));
    EXPECT_EQ(MEDIASUBTYPE_dvsd, video.subtype);
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(video.pbFormat);
    EXPECT_EQ(720, vih->bmiHeader.biWidth);
    EXPECT_EQ(c.pal ? 576 : 480, vih->bmiHeader.biHeight);
    EXPECT_EQ(frameTime, vih->AvgTimePerFrame);
    EXPECT_EQ(MEDIASUBTYPE_PCM, audio.subtype);
    const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(audio.pbFormat);
    EXPECT_EQ(static_cast<DWORD>(c.rate), wfx->nSamplesPerSec);
    EXPECT_EQ(2, wfx->nChannels);
    EXPECT_EQ(16, wfx->wBitsPerSample);
    // These free the format blocks that vih and wfx point into, so neither may be used from here
    // on.
    FreeMediaType(video);
    FreeMediaType(audio);

    RunUntil({frames.size(), frames.size()});
    const auto pictures = Taken(0), sounds = Taken(1);
    ASSERT_EQ(frames.size(), pictures.size());
    ASSERT_EQ(frames.size(), sounds.size());
    for (std::size_t f = 0; f < frames.size(); ++f) {
      SCOPED_TRACE(f);
      EXPECT_TRUE(pictures[f].bytes == frames[f]);
      // The source stamped frame f with [f, f + 1) frame times. Both pins must pass that on, and
      // each sound's stop is the next one's start, even where the number of samples changes from
      // frame to frame.
      EXPECT_EQ(static_cast<REFERENCE_TIME>(f) * frameTime, pictures[f].start);
      EXPECT_EQ(static_cast<REFERENCE_TIME>(f) * frameTime, sounds[f].start);
      EXPECT_EQ(static_cast<REFERENCE_TIME>(f + 1) * frameTime, sounds[f].stop);
    }
    // The sizes come first because a mismatch prints both numbers; the comparison of the bytes
    // just says false.
    EXPECT_EQ(sound.size(), Joined(sounds).size());
    EXPECT_TRUE(sound == Joined(sounds));
    // The next case needs a splitter with nothing connected and an empty m_recorders. SetUp also
    // runs after the last case, so gtest's own TearDown has a matching CoInitializeEx to undo.
    TearDown();
    SetUp();
  }
}

// 12-bit sound at 32 kHz has a stereo pair in each half of the frame: the
// test writes every 12-bit code into the frames of an ffmpeg file and
// marks their packs so; ffmpeg's decode of that file is the reference.
TEST_F(DvSplitterTest, TwelveBitSoundComesOutAsTwoPairsExpandedAsFfmpegDoes) {
  const auto dir = qmv::testing::MakeTestDir("dv-splitter-12");
  const auto file = dir / "pal32000.dv";
  std::vector<BYTE> bytes = MakeDvFile(file, true, 32000, 0.2);
  ASSERT_EQ(5 * kDv625FrameBytes, bytes.size());
  // Each half of a 625-line frame has 6 sequences of 9 audio blocks. After 6 * 9 = 54 sample pairs
  // each of these blocks has taken one more group of 3 bytes.
  const int round = 54, sequences = 6;
  for (std::size_t f = 0; f < 5; ++f) {
    BYTE* frame = bytes.data() + f * kDv625FrameBytes;
    // A sequence is 150 blocks of 80 bytes, 12000 in all. Its first audio block is block 6, and
    // the others follow 16 blocks apart: s = 1, a = 2 gives 12000 + 38 * 80 = 15040.
    auto audioBlock = [&](int s, int a) { return frame + s * 12000 + (6 + a * 16) * 80; };
    for (int s = 0; s < 12; ++s)
      for (int a = 0; a < 9; ++a) {
        BYTE* block = audioBlock(s, a);
        // Two channels in each block, 12-bit nonlinear.
        if (block[3] == 0x50) {
          // Bits 5 and 6 of byte 5 become 01 for two channels, and the low three bits of byte 7
          // become 1 for the 12-bit coding. The other bits stay as ffmpeg wrote them, the 32 kHz
          // rate in byte 7 among them.
          block[5] = static_cast<BYTE>((block[5] & 0x9F) | 0x20);
          block[7] = static_cast<BYTE>((block[7] & 0xF8) | 1);
        }
      }
    // A frame takes 2 * 1280 * 2 = 5120 codes in a row, more than the 4096 there are, so each
    // frame holds them all. The start moves by 977 a frame, so no two frames carry the same sound.
    unsigned code = static_cast<unsigned>(f) * 977;
    for (int half = 0; half < 2; ++half)
      for (int n = 0; n < 1280; ++n) {
        // DV scatters neighbouring samples over sequences and blocks. For half 1 and n = 100:
        // sequence (33 + 2) % 6 + 6 = 11, block 3 + 46 / 18 = 5, byte 8 + 3 * 1 = 11. The first 8
        // bytes are the block's ID and pack; the last group, for n / 54 = 23, starts at 77 and
        // ends with the block at 79.
        BYTE* at = audioBlock((n / 3 + 2 * (n % 3)) % sequences + half * sequences, 3 * (n % 3) + (n % round) / 18) +
                   8 + 3 * (n / round);
        const unsigned a = code++ % 4096, b = code++ % 4096;
        // Two 12-bit codes share 3 bytes: the upper 8 bits of each, then both low nibbles, a's on
        // top. 0xABC and 0xABD become AB AB CD.
        at[0] = static_cast<BYTE>(a >> 4);
        at[1] = static_cast<BYTE>(b >> 4);
        at[2] = static_cast<BYTE>((a & 0x0F) << 4 | (b & 0x0F));
      }
  }
  {
    // ffmpeg must decode the very bytes the splitter will get. The inner scope closes the file,
    // and so flushes it, before ffmpeg opens it.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  const std::string first = FfmpegSound(file, 0), second = FfmpegSound(file, 1);
  // 5 frames of 1280 stereo samples, each expanded to 16 bits: 25600 bytes for a pair.
  ASSERT_EQ(5u * 1280 * 4, first.size());
  ASSERT_EQ(5u * 1280 * 4, second.size());
  // Were the pairs alike, a splitter that swapped its two sound pins would still pass.
  ASSERT_NE(first, second);

  const auto frames = test::SplitFrames(bytes, kDv625FrameBytes);
  DVINFO info{};
  // Read from the changed frames, so the DVINFO tells of 12-bit sound and the splitter makes a
  // second sound pin.
  ASSERT_TRUE(ReadDvInfo(frames[0].data(), frames[0].size(), info));
  Connect(InterleavedType(info), frames, kDv625FrameTime);
  ASSERT_EQ((std::vector<std::wstring>{L"Input", L"DVVidOut0", L"AudOut00", L"AudOut01"}), PinNames(m_splitter));
  RunUntil({5, 5, 5});
  EXPECT_EQ(5u, Taken(0).size());
  EXPECT_TRUE(first == Joined(Taken(1)));
  EXPECT_TRUE(second == Joined(Taken(2)));
}

TEST_F(DvSplitterTest, OnlyWholeFramesOfTheStreamsSystemGoOutAndSoundOfAnotherRateIsLeftOut) {
  // What the input takes: standard-definition DV with its DVINFO.
  DVINFO none{};
  CComPtr<IPin> input = PinNamed(m_splitter, L"Input");
  ASSERT_TRUE(input);
  struct Offer {
    const char* what;
    CMediaType type;
    HRESULT accepted;
  } offers[] = {{"dvsd with DVINFO", InterleavedType(none), S_OK},
                {"dvhd", InterleavedType(none, kDvhdSubtype), S_FALSE},
                {"no DVINFO", InterleavedType(none, MEDIASUBTYPE_dvsd, FORMAT_VideoInfo), S_FALSE},
                {"short DVINFO", InterleavedType(none, MEDIASUBTYPE_dvsd, FORMAT_DvInfo, 16), S_FALSE}};
  // QueryAccept asks without connecting, so the input is still free for Connect below. A zeroed
  // DVINFO is accepted: here the kind and size of the format block count, not its contents.
  for (const Offer& o : offers) EXPECT_EQ(o.accepted, input->QueryAccept(&o.type)) << o.what;
  CMediaType video = InterleavedType(none);
  video.SetType(&MEDIATYPE_Video);
  EXPECT_EQ(S_FALSE, input->QueryAccept(&video));
  input.Release();

  const auto dir = qmv::testing::MakeTestDir("dv-splitter-strays");
  const auto pal48 = test::SplitFrames(MakeDvFile(dir / "pal48.dv", true, 48000, 0.12), kDv625FrameBytes);
  const auto pal44 = test::SplitFrames(MakeDvFile(dir / "pal44.dv", true, 44100, 0.12), kDv625FrameBytes);
  const auto ntsc = test::SplitFrames(MakeDvFile(dir / "ntsc.dv", false, 48000, 0.1), kDv525FrameBytes);
  ASSERT_GE(pal48.size(), 2u);
  const std::string sound = FfmpegSound(dir / "pal48.dv", 0);
  // Every frame of the 625-line 48 kHz file holds 1920 samples.
  ASSERT_GE(sound.size(), 2u * 1920 * 4);

  // The start of a real frame, so its header is right and its length alone marks it as a stray.
  std::vector<BYTE> cut(pal48[1].begin(), pal48[1].begin() + 1000);
  DVINFO info{};
  ASSERT_TRUE(ReadDvInfo(pal48[0].data(), pal48[0].size(), info));
  // Samples 0, 2 and 4 are whole 625-line frames and go out as video. Sample 1 is of the other
  // system and sample 3 is too short. Sample 2 has 44.1 kHz sound on a 48 kHz pin, so its sound
  // stays behind. A good frame comes last, so by then the strays have had their turn.
  Connect(InterleavedType(info), {pal48[0], ntsc[0], pal44[0], cut, pal48[1]}, kDv625FrameTime);
  RunUntil({3, 2});
  const auto pictures = Taken(0), sounds = Taken(1);
  ASSERT_EQ(3u, pictures.size());
  EXPECT_TRUE(pictures[0].bytes == pal48[0]);
  EXPECT_TRUE(pictures[1].bytes == pal44[0]);
  EXPECT_TRUE(pictures[2].bytes == pal48[1]);
  // The last frame keeps the time of the fifth sample sent; what is left out makes a gap and does
  // not pull later frames forward.
  EXPECT_EQ(4 * kDv625FrameTime, pictures[2].start);
  ASSERT_EQ(2u, sounds.size());
  EXPECT_EQ(4 * kDv625FrameTime, sounds[1].start);
  // The two sounds are from frames 0 and 1 of the 48 kHz file, so together they equal the first 2
  // * 1920 * 4 = 15360 bytes of ffmpeg's decode, although three samples lay between them.
  EXPECT_TRUE(sound.substr(0, 2 * 1920 * 4) == Joined(sounds));
}

// A tape without sound (its audio source packs say "no information") gives
// the video pin alone, and its frames go out as before.
TEST_F(DvSplitterTest, ATapeWithoutSoundHasTheVideoPinAlone) {
  const auto dir = qmv::testing::MakeTestDir("dv-splitter-silent");
  const auto frames = test::SplitFrames(MakeDvFile(dir / "ntsc.dv", false, 48000, 0.1), kDv525FrameBytes);
  ASSERT_GE(frames.size(), 2u);
  DVINFO info{};
  ASSERT_TRUE(ReadDvInfo(frames[0].data(), frames[0].size(), info));
  // The frames still hold ffmpeg's sound; just the DVINFO in the media type denies it. The missing
  // sound pin thus shows that the pins follow the type.
  info.dwDVAAuxSrc = info.dwDVAAuxSrc1 = 0xFFFFFFFF;
  Connect(InterleavedType(info), {frames[0], frames[1]}, kDv525FrameTime);
  ASSERT_EQ((std::vector<std::wstring>{L"Input", L"DVVidOut0"}), PinNames(m_splitter));
  RunUntil({2});
  const auto pictures = Taken(0);
  ASSERT_EQ(2u, pictures.size());
  EXPECT_TRUE(pictures[1].bytes == frames[1]);
}

// The video pin's frames are what the DV Video Decoder takes: its first
// picture is ffmpeg's decode of the first frame.
TEST_F(DvSplitterTest, TheVideoPinFeedsTheDvVideoDecoder) {
  const auto dir = qmv::testing::MakeTestDir("dv-splitter-decoder");
  const auto file = dir / "ntsc.dv";
  const auto frames = test::SplitFrames(MakeDvFile(file, false, 48000, 0.1), kDv525FrameBytes);
  ASSERT_GE(frames.size(), 1u);
  int status = 0;
  const std::string picture = qmv::testing::RunAndCapture(
      "ffmpeg -v error -i '" + file.string() + "' -frames:v 1 -f rawvideo -pix_fmt yuyv422 -", &status);
  ASSERT_EQ(720u * 480 * 2, picture.size());

  DVINFO info{};
  ASSERT_TRUE(ReadDvInfo(frames[0].data(), frames[0].size(), info));
  CComPtr<IBaseFilter> source(new test::CFramesSource(InterleavedType(info), {frames[0]}, kDv525FrameTime));
  CComPtr<IBaseFilter> decoder;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_DVVideoCodec, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IBaseFilter),
                                   reinterpret_cast<void**>(&decoder)));
  // Wired by hand, since Connect would put a recorder straight behind the video pin. Being first
  // in m_recorders, this sink answers to RunUntil and Taken(0). The splitter's sound pin stays
  // unconnected, and the picture must arrive all the same.
  auto* sink = new CRecorder();
  m_recorders.emplace_back(sink);
  ASSERT_EQ(S_OK, m_made.graph->AddFilter(source, L"Camcorder"));
  ASSERT_EQ(S_OK, m_made.graph->AddFilter(m_splitter, L"DV Splitter"));
  ASSERT_EQ(S_OK, m_made.graph->AddFilter(decoder, L"DV Video Decoder"));
  ASSERT_EQ(S_OK, m_made.graph->AddFilter(sink, L"Recorder"));
  // This connection has to come first: DVVidOut0 does not exist until the splitter's input is
  // connected.
  ASSERT_EQ(S_OK, m_made.graph->ConnectDirect(qmv::testing::FirstPin(source, PINDIR_OUTPUT),
                                              PinNamed(m_splitter, L"Input"), nullptr));
  ASSERT_EQ(S_OK, m_made.graph->ConnectDirect(PinNamed(m_splitter, L"DVVidOut0"),
                                              qmv::testing::FirstPin(decoder, PINDIR_INPUT), nullptr));
  // The recorder takes any type, so the decoder's output is pinned down here to YUY2, the byte
  // layout of ffmpeg's yuyv422. The format is left open for the decoder to fill in.
  CMediaType yuy2;
  yuy2.SetType(&MEDIATYPE_Video);
  yuy2.SetSubtype(&MEDIASUBTYPE_YUY2);
  ASSERT_EQ(S_OK, m_made.graph->ConnectDirect(qmv::testing::FirstPin(decoder, PINDIR_OUTPUT),
                                              qmv::testing::FirstPin(sink, PINDIR_INPUT), &yuy2));
  RunUntil({1});
  const auto shown = Taken(0);
  ASSERT_EQ(1u, shown.size());
  // The match is exact to the byte, with no tolerance for rounding in the decoder.
  EXPECT_TRUE(std::string(shown[0].bytes.begin(), shown[0].bytes.end()) == picture);
}

}  // namespace
}  // namespace qmv::platform::capture
