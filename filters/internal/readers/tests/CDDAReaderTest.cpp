// The audio CD track reader on a virtual drive made by the test: a CUE sheet
// with CD-TEXT over one BINARY file of 2352-byte sectors.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "filters/internal/readers/CDDAReader.h"
#include "filters/internal/testing/AvTestMedia.h"
#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/com/oleauto.h"
#include "platform/dshow/uuids.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/testing/TestFiles.h"

namespace {

namespace fs = std::filesystem;
// One sector of CD audio holds 588 stereo frames of 4 bytes.
constexpr size_t kSector = 2352;

// Track PCM: sample i of a track is (seed + i, -(seed + 3 i)) as 16 bits.
std::vector<BYTE> TrackPcm(UINT32 sectors, int seed) {
  std::vector<BYTE> bytes(sectors * kSector);
  auto* s = reinterpret_cast<INT16*>(bytes.data());
  // The channels run at different slopes, so a swapped channel or a slipped frame shows up in a
  // comparison. Seed 1000 gives (1000, -1000), then (1001, -1003); larger values wrap, as -53917
  // does to 11619.
  for (size_t i = 0; i < bytes.size() / 4; ++i) {
    s[2 * i] = static_cast<INT16>(seed + static_cast<int>(i));
    s[2 * i + 1] = static_cast<INT16>(-(seed + 3 * static_cast<int>(i)));
  }
  return bytes;
}

using qmv::testing::ReadBytes;

struct Track {
  std::string mode;  // "AUDIO" or "MODE1/2352"
  // Must be whole sectors, because MakeDisc divides by the sector size to find where the next
  // track starts.
  std::vector<BYTE> data;
  std::string extra;  // FLAGS, TITLE, PERFORMER lines
};

// Writes disc.bin and disc.cue and makes them drive `letter`.
void MakeDisc(const fs::path& dir, char letter, const std::vector<Track>& tracks, const std::string& discLines,
              const char* bad = nullptr) {
  // Truncating lets a test replace the disc that SetUp made. Both files are flushed only when the
  // function returns, so a reader has to be opened after that.
  std::ofstream bin(dir / "disc.bin", std::ios::binary | std::ios::trunc);
  std::ofstream cue(dir / "disc.cue", std::ios::trunc);
  cue << discLines << "FILE \"disc.bin\" BINARY\n";
  size_t sector = 0;
  for (size_t t = 0; t < tracks.size(); ++t) {
    char line[64];
    std::snprintf(line, sizeof(line), "  TRACK %02zu %s\n", t + 1, tracks[t].mode.c_str());
    cue << line << tracks[t].extra;
    // CUE times are minutes, seconds and frames at 75 sectors a second, so 4500 sectors make a
    // minute. Sector 107 is written as 00:01:32.
    std::snprintf(line, sizeof(line), "    INDEX 01 %02zu:%02zu:%02zu\n", sector / 4500, sector / 75 % 60, sector % 75);
    cue << line;
    bin.write(reinterpret_cast<const char*>(tracks[t].data.data()),
              static_cast<std::streamsize>(tracks[t].data.size()));
    sector += tracks[t].data.size() / kSector;
  }
  std::string variable = std::string("QMV_CDROM_") + letter;
  setenv(variable.c_str(), (dir / "disc.cue").c_str(), 1);
  variable += "_BAD";
  // With no list of bad sectors the variable is removed, so one set by an earlier test does not
  // carry over.
  if (bad)
    setenv(variable.c_str(), bad, 1);
  else
    unsetenv(variable.c_str());
}

// Rewinds first, so one stream can be read again with another chunk size. The first short read
// ends the loop, which is an empty one when the length is a multiple of the chunk; chunk must not
// be 0. The flag is written only when a read reports OLE_S_FIRST, so the caller sets its starting
// value.
std::vector<BYTE> ReadAll(CCDDAStream& stream, DWORD chunk, HRESULT* anyDiscontinuity = nullptr) {
  std::vector<BYTE> out;
  std::vector<BYTE> buffer(chunk);
  stream.SetPointer(0);
  for (;;) {
    DWORD read = 0;
    HRESULT hr = stream.Read(buffer.data(), chunk, FALSE, &read);
    if (hr == OLE_S_FIRST && anyDiscontinuity) *anyDiscontinuity = hr;
    out.insert(out.end(), buffer.begin(), buffer.begin() + read);
    if (read < chunk) break;
  }
  return out;
}

// Gives each test a fresh drive R: track 1 in sectors 0 to 29, track 2 in 30 to 106 and a data
// track in 107 to 126.
class CDDAReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qmv::testing::MakeTestDir("cdda");
    track1_ = TrackPcm(30, 1000);
    // Another length and seed than track 1, so reading the wrong track cannot pass for the right
    // one.
    track2_ = TrackPcm(77, -5000);
    std::vector<BYTE> data(20 * kSector, 0x5A);
    // Track 2 has no PERFORMER line on purpose: the fallback to the disc's artist is tested with
    // it.
    MakeDisc(dir_, 'R',
             {{"AUDIO", track1_, "    TITLE \"Opening theme\"\n    PERFORMER \"Guest\"\n"},
              {"AUDIO", track2_, "    FLAGS DCP 4CH\n    TITLE \"Second\"\n"},
              {"MODE1/2352", data, ""}},
             "TITLE \"A long disc title\"\nPERFORMER \"The Band\"\n");
  }
  void TearDown() override { unsetenv("QMV_CDROM_R"); }

  fs::path dir_;
  std::vector<BYTE> track1_, track2_;
};

// The track reads as a WAVE file that libsndfile takes, whatever the size of
// the reads.
TEST_F(CDDAReaderTest, TrackIsAWaveFileOfItsPcm) {
  CCDDAStream stream;
  ASSERT_TRUE(stream.Load(L"R:\\Track02.cda"));
  EXPECT_FALSE(stream.IsDTS());
  // 77 sectors are 181104 bytes of PCM, and the 44-byte WAVE header makes 181148.
  EXPECT_EQ(stream.Size(), static_cast<LONGLONG>(track2_.size() + 44));
  std::vector<BYTE> whole = ReadAll(stream, 4096);
  // 43 and 45 end the first read just before and just after the end of the header. 47040 is
  // exactly 20 sectors, and with 47041 each read starts one byte further into a sector.
  for (DWORD chunk : {1u, 43u, 45u, 47040u, 47041u}) EXPECT_EQ(ReadAll(stream, chunk), whole) << chunk;

  fs::path wav = dir_ / "track02.wav";
  // The temporary stream closes at the end of this statement, so libsndfile opens a complete file.
  std::ofstream(wav, std::ios::binary)
      .write(reinterpret_cast<const char*>(whole.data()), static_cast<std::streamsize>(whole.size()));
  SF_INFO info{};
  SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  EXPECT_EQ(info.samplerate, 44100);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  ASSERT_EQ(info.frames, static_cast<sf_count_t>(track2_.size() / 4));
  std::vector<INT16> samples(static_cast<size_t>(info.frames) * 2);
  EXPECT_EQ(sf_readf_short(file, samples.data(), info.frames), info.frames);
  sf_close(file);
  EXPECT_EQ(std::memcmp(samples.data(), track2_.data(), track2_.size()), 0);
}

TEST_F(CDDAReaderTest, ReadsAcrossTheHeaderAndAtTheEnd) {
  CCDDAStream stream;
  ASSERT_TRUE(stream.Load(L"R:\\Track01.cda"));
  BYTE buffer[100];
  DWORD read = 0;
  // The last header field, the data size, lies at 40 to 43, so 100 bytes from here are those 4 and
  // then 96 of PCM.
  ASSERT_EQ(stream.SetPointer(40), S_OK);
  ASSERT_EQ(stream.Read(buffer, 100, FALSE, &read), S_OK);
  EXPECT_EQ(read, 100u);
  UINT32 dataSize;
  std::memcpy(&dataSize, buffer, 4);
  EXPECT_EQ(dataSize, track1_.size());
  EXPECT_EQ(std::memcmp(buffer + 4, track1_.data(), 96), 0);

  LONGLONG size = stream.Size();
  // The end is a valid position for this stream and reads as S_OK with no bytes, whereas
  // CCDXAStream refuses it. Only positions beyond it or below 0 give S_FALSE.
  EXPECT_EQ(stream.SetPointer(size), S_OK);
  EXPECT_EQ(stream.Read(buffer, 100, FALSE, &read), S_OK);
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(stream.SetPointer(size + 1), S_FALSE);
  EXPECT_EQ(stream.SetPointer(-1), S_FALSE);
}

TEST_F(CDDAReaderTest, RefusesDataTracksAndTracksNotOnTheDisc) {
  CCDDAStream stream;
  // In order: a data track, a number past the last track, track 0, no number, no drive, another
  // extension, and a drive that the fixture does not set up.
  for (const wchar_t* name : {L"R:\\Track03.cda", L"R:\\Track04.cda", L"R:\\Track00.cda", L"R:\\Track.cda",
                              L"Track01.cda", L"R:\\Track01.wav", L"Q:\\Track01.cda"})
    EXPECT_FALSE(stream.Load(name)) << name;
  // Folders in the path, a single-digit number and an upper-case extension are all accepted.
  EXPECT_TRUE(stream.Load(L"R:\\some\\folder\\Track1.CDA"));
}

TEST_F(CDDAReaderTest, CdTextGivesTitlesAndArtistsWithDiscFallback) {
  HRESULT hr = S_OK;
  CComPtr<IBaseFilter> filter = new CCDDAReader(nullptr, &hr);
  CComQIPtr<IFileSourceFilter> source(filter);
  CComQIPtr<IAMMediaContent> content(filter);
  ASSERT_TRUE(source && content);
  ASSERT_EQ(source->Load(L"R:\\Track02.cda", nullptr), S_OK);
  CComBSTR title, author;
  ASSERT_EQ(content->get_Title(&title), S_OK);
  ASSERT_EQ(content->get_AuthorName(&author), S_OK);
  EXPECT_STREQ(title, L"Second");
  EXPECT_STREQ(author, L"The Band");  // no track performer: the disc's

  // Borrowed from the smart pointer, which holds the reference, so it is valid only as long as
  // filter is.
  CCDDAReader* reader = static_cast<CCDDAReader*>(filter.p);
  EXPECT_EQ(reader->Stream().DiscTitle(), L"A long disc title");
  // Track 1 names its own performer, which must win over the disc's.
  CCDDAStream first;
  ASSERT_TRUE(first.Load(L"R:\\Track01.cda"));
  EXPECT_EQ(first.TrackTitle(), L"Opening theme");
  EXPECT_EQ(first.TrackArtist(), L"Guest");
  EXPECT_EQ(content->get_Title(nullptr), E_POINTER);

  FILTER_INFO info{};
  ASSERT_EQ(filter->QueryFilterInfo(&info), S_OK);
  EXPECT_STREQ(info.achName, L"QMV-KX CDDA Reader");
  LPOLESTR name = nullptr;
  ASSERT_EQ(source->GetCurFile(&name, nullptr), S_OK);
  EXPECT_STREQ(name, L"R:\\Track02.cda");
  // The returned name is task memory that belongs to the caller.
  CoTaskMemFree(name);
}

TEST_F(CDDAReaderTest, ADiscWithoutCdTextHasEmptyTitles) {
  MakeDisc(dir_, 'R', {{"AUDIO", track1_, ""}}, "");
  HRESULT hr = S_OK;
  CComPtr<IBaseFilter> filter = new CCDDAReader(nullptr, &hr);
  CComQIPtr<IFileSourceFilter> source(filter);
  ASSERT_EQ(source->Load(L"R:\\Track01.cda", nullptr), S_OK);
  CComBSTR title;
  ASSERT_EQ(CComQIPtr<IAMMediaContent>(filter)->get_Title(&title), S_OK);
  // Checked apart from the length, because SysStringLen gives 0 for a null BSTR as well and would
  // hide a missing string.
  ASSERT_NE(title.m_str, nullptr);
  EXPECT_EQ(SysStringLen(title), 0u);
  // The last track ends at the lead-out.
  EXPECT_EQ(static_cast<CCDDAReader*>(filter.p)->Stream().Size(), static_cast<LONGLONG>(track1_.size() + 44));
}

// A track of DTS frames (as a DTS audio CD carries them) is the bare bit
// stream, with the DTS subtype.
TEST_F(CDDAReaderTest, DtsTrackIsPresentedWithoutHeader) {
  fs::path dts = dir_ / "tone.dts";
  // FFmpeg marks its dca encoder as experimental and runs it only with -strict -2.
  ASSERT_TRUE(
      qmvtest::MakeWithFfmpeg("-f lavfi -i sine=frequency=440:duration=1 -ac 2 -ar 44100 -c:a dca "
                              "-strict -2 -f dts",
                              dts));
  std::vector<BYTE> bits = ReadBytes(dts);
  // Rounds up to whole sectors and fills with zeros: 3000 bytes would become 4704.
  bits.resize((bits.size() + kSector - 1) / kSector * kSector);
  // Track 1 stays PCM, so the checks at the end show that DTS is detected for each track and not
  // for the whole disc.
  MakeDisc(dir_, 'R', {{"AUDIO", track1_, ""}, {"AUDIO", bits, ""}}, "");

  HRESULT hr = S_OK;
  CComPtr<IBaseFilter> filter = new CCDDAReader(nullptr, &hr);
  ASSERT_EQ(CComQIPtr<IFileSourceFilter>(filter)->Load(L"R:\\Track02.cda", nullptr), S_OK);
  auto* reader = static_cast<CCDDAReader*>(filter.p);
  EXPECT_TRUE(reader->Stream().IsDTS());
  EXPECT_EQ(reader->LoadType()->subtype, MEDIASUBTYPE_DTS);
  // No 44 bytes are added here, unlike for a PCM track.
  EXPECT_EQ(reader->Stream().Size(), static_cast<LONGLONG>(bits.size()));
  // 10000 is no multiple of 2352, so the reads also start and end inside sectors.
  EXPECT_EQ(ReadAll(reader->Stream(), 10000), bits);

  CCDDAStream pcm;
  ASSERT_TRUE(pcm.Load(L"R:\\Track01.cda"));
  EXPECT_FALSE(pcm.IsDTS());
}

// Sectors the drive cannot read come out as silence after retries, and the
// data that holds them follows a discontinuity.
TEST_F(CDDAReaderTest, UnreadableSectorsBecomeSilenceMarkedAsDiscontinuity) {
  // Track 2 starts at sector 30; its sectors 5 and 40 to 41 are bad.
  MakeDisc(dir_, 'R', {{"AUDIO", track1_, ""}, {"AUDIO", track2_, ""}}, "", "35,70-71");
  CCDDAStream stream;
  ASSERT_TRUE(stream.Load(L"R:\\Track02.cda"));
  HRESULT flagged = S_OK;
  std::vector<BYTE> all = ReadAll(stream, 8192, &flagged);
  EXPECT_EQ(flagged, OLE_S_FIRST);
  // Bad sectors keep their place and length, so the data after them does not move.
  ASSERT_EQ(all.size(), track2_.size() + 44);
  std::vector<BYTE> expected = track2_;
  for (size_t s : {5u, 40u, 41u}) std::fill(expected.begin() + s * kSector, expected.begin() + (s + 1) * kSector, 0);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), all.begin() + 44));

  // A read of good sectors only is not marked.
  BYTE buffer[kSector];
  DWORD read = 0;
  // Skipping the header and 10 sectors starts the read on a sector boundary, so exactly one good
  // sector is touched.
  ASSERT_EQ(stream.SetPointer(44 + 10 * kSector), S_OK);
  EXPECT_EQ(stream.Read(buffer, kSector, FALSE, &read), S_OK);
  ASSERT_EQ(stream.SetPointer(44 + 40 * kSector), S_OK);
  EXPECT_EQ(stream.Read(buffer, kSector, FALSE, &read), OLE_S_FIRST);
  // A flagged read still delivers the full count; the silence is counted like any other data.
  EXPECT_EQ(read, kSector);
}

}  // namespace
