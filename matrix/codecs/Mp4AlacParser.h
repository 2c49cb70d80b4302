// Reader of .m4a files for the matrix ALAC source: finds the one stereo Apple
// Lossless track, keeps its magic cookie and turns its sample tables into a
// packet table. The audio stays on disk; every read is bounded by the file size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quormatrix {

struct PacketEntry {
  std::uint64_t offset = 0;
  std::uint32_t size = 0;
  std::uint64_t startTick = 0;
  std::uint32_t duration = 0;
};

class BoundedFileReader;

class Mp4AlacParser {
 public:
  static constexpr std::size_t kCookieBytes = 36;

  bool Parse(const wchar_t* path, std::string& error);
  bool ReadPacket(std::size_t index, std::vector<std::uint8_t>& bytes) const;
  std::size_t FindPacket(std::uint64_t tick) const;

  const std::wstring& Path() const { return m_path; }
  const std::vector<std::uint8_t>& MagicCookie() const { return m_cookie; }
  const std::vector<PacketEntry>& Packets() const { return m_packets; }
  std::uint32_t SampleRate() const { return m_sampleRate; }
  std::uint32_t Timescale() const { return m_timescale; }
  std::uint16_t BitsPerSample() const { return m_bitsPerSample; }
  std::uint16_t Channels() const { return m_channels; }
  std::uint64_t TotalLength() const { return m_totalLength; }

 private:
  struct BoxHeader {
    std::uint32_t type = 0;
    std::uint64_t start = 0;
    std::uint64_t payload = 0;
    std::uint64_t end = 0;
  };
  struct StscEntry {
    std::uint32_t firstChunk;
    std::uint32_t samplesPerChunk;
    std::uint32_t descriptionIndex;
  };
  struct SttsEntry {
    std::uint32_t count;
    std::uint32_t delta;
  };
  struct AlacTrackInfo {
    std::uint32_t sampleRate = 0;
    std::uint32_t timescale = 0;
    std::uint16_t sampleSize = 0;
    std::uint16_t channels = 0;
    std::vector<std::uint8_t> cookie;
    // One size for every sample when the table gives a constant size, else one per sample.
    std::uint32_t constantSampleSize = 0;
    std::uint32_t sampleCount = 0;
    std::vector<std::uint32_t> sampleSizes;
    std::vector<std::uint64_t> chunkOffsets;
    std::vector<StscEntry> sampleToChunk;
    std::vector<SttsEntry> timeToSample;
    bool soundHandler = false;
    bool cookieFound = false;
    bool sampleDescriptionSeen = false;
  };

  static bool ReadBoxHeader(BoundedFileReader& in, std::uint64_t start, std::uint64_t limit, BoxHeader& box);
  static bool WalkBoxes(BoundedFileReader& in, std::uint64_t start, std::uint64_t end, AlacTrackInfo& track,
                        int depth);
  static bool ReadSampleDescription(BoundedFileReader& in, const BoxHeader& box, AlacTrackInfo& track);
  static bool ReadSampleSizes(BoundedFileReader& in, const BoxHeader& box, AlacTrackInfo& track);
  static bool ReadTimeToSample(BoundedFileReader& in, const BoxHeader& box, AlacTrackInfo& track);
  static bool ReadSampleToChunk(BoundedFileReader& in, const BoxHeader& box, AlacTrackInfo& track);
  static bool ReadChunkOffsets(BoundedFileReader& in, const BoxHeader& box, AlacTrackInfo& track, bool wide);
  bool Fail(std::string& error, const char* text);

  std::wstring m_path;
  std::vector<std::uint8_t> m_cookie;
  std::vector<PacketEntry> m_packets;
  std::uint32_t m_sampleRate = 0;
  std::uint32_t m_timescale = 0;
  std::uint16_t m_bitsPerSample = 0;
  std::uint16_t m_channels = 0;
  std::uint64_t m_totalLength = 0;
};

}  // namespace quormatrix
