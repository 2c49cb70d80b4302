/*
 * Builds a packet index for the one stereo ALAC track of an MP4 file and reads packets by that
 * index. Parse walks the nested boxes, the Read methods for each table fill an AlacTrackInfo, and
 * the tables are then joined into m_packets with offset, size and time. ReadPacket and FindPacket
 * work on m_packets alone, so they need a successful Parse first. All file access goes through
 * BoundedFileReader, and box limits and table counts are checked before they are used.
 */
#include "matrix/codecs/Mp4AlacParser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "matrix/codecs/MediaFilePath.h"

namespace quormatrix {

// Random access to one file, every read bounded by the size taken at open.
class BoundedFileReader {
 public:
  // Cannot report failure itself, so callers ask IsOpen; every early return leaves m_fd at -1.
  explicit BoundedFileReader(const std::wstring& path) {
    std::string native;
    if (!MediaPathToNative(path, native)) return;
    m_fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) return;
    struct stat st {};
    // Only a regular file has a size that can bound the reads; pipes and devices are turned away.
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(m_fd);
      m_fd = -1;
      return;
    }
    m_size = static_cast<std::uint64_t>(st.st_size);
  }
  ~BoundedFileReader() {
    if (m_fd >= 0) ::close(m_fd);
  }
  // A copy would close the same descriptor a second time.
  BoundedFileReader(const BoundedFileReader&) = delete;
  BoundedFileReader& operator=(const BoundedFileReader&) = delete;

  bool IsOpen() const { return m_fd >= 0; }
  std::uint64_t Size() const { return m_size; }

  bool Read(std::uint64_t offset, void* buffer, std::size_t count) {
    // Written as a subtraction because offset + count could wrap around. With a size of 100 and an
    // offset of 90, a count of 20 exceeds the 10 bytes left and is refused.
    if (m_fd < 0 || offset > m_size || count > m_size - offset) return false;
    auto* out = static_cast<std::uint8_t*>(buffer);
    while (count > 0) {
      // pread may give fewer bytes than asked, so the loop goes on from there. Zero means that the
      // file has become shorter since it was opened, and it fails like an error; the buffer may
      // then be partly filled.
      const ssize_t got = ::pread(m_fd, out, count, static_cast<off_t>(offset));
      if (got <= 0) return false;
      out += got;
      offset += static_cast<std::uint64_t>(got);
      count -= static_cast<std::size_t>(got);
    }
    return true;
  }

 private:
  int m_fd = -1;
  std::uint64_t m_size = 0;
};

namespace {

// Gives the same value as Be32 on the four type bytes in the file, and as a constant it can stand
// in a case label: "moov" is 0x6D6F6F76. The step through uint8_t prevents sign extension.
constexpr std::uint32_t FourCC(const char (&s)[5]) {
  return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
         (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

std::uint16_t Be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
std::uint32_t Be32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
std::uint64_t Be64(const std::uint8_t* p) { return (std::uint64_t(Be32(p)) << 32) | Be32(p + 4); }

// Bounds the recursion of WalkBoxes, since a file can nest containers as deeply as it likes.
constexpr int kMaxDepth = 12;
constexpr std::uint32_t kMaxSampleBytes = 1048576;
constexpr std::uint32_t kMaxTableEntries = 50000000;
constexpr std::uint32_t kMaxRunTableEntries = 5000000;
// Lower than kMaxTableEntries: a size table above this count is still read, but Parse then refuses
// the track before building the index.
constexpr std::uint64_t kMaxPackets = 10000000;

// Reads a table of `count` records of `recordBytes` bytes starting at `offset`
// in slices, so that a huge table never needs one huge buffer.
template <class Fn>
bool ForEachRecord(BoundedFileReader& in, std::uint64_t offset, std::uint32_t count, std::size_t recordBytes,
                   Fn&& fn) {
  // Counted in records, not bytes; 12-byte records make a buffer of 49152 bytes.
  constexpr std::size_t kSlice = 4096;
  std::vector<std::uint8_t> buffer(kSlice * recordBytes);
  for (std::uint32_t done = 0; done < count;) {
    // The last slice takes what is left: 10000 records are read as 4096, 4096 and 1808. A false
    // result from the callback ends the whole walk.
    const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(kSlice, count - done));
    if (!in.Read(offset + static_cast<std::uint64_t>(done) * recordBytes, buffer.data(), n * recordBytes)) return false;
    for (std::uint32_t i = 0; i < n; ++i)
      if (!fn(buffer.data() + i * recordBytes)) return false;
    done += n;
  }
  return true;
}

// The common head of the run tables: version and flags, an entry count within
// `maxCount`, and a payload long enough for every entry.
bool ReadTableCount(BoundedFileReader& in, std::uint64_t payload, std::uint64_t payloadSize, std::uint32_t maxCount,
                    std::size_t recordBytes, std::uint32_t& count) {
  std::uint8_t head[8];
  if (payloadSize < 8 || !in.Read(payload, head, 8)) return false;
  count = Be32(head + 4);
  // The product is formed in 64 bits, so a large count cannot wrap past the test. Three 8-byte
  // records need a payload of at least 8 + 24 = 32 bytes. An empty table is refused as well.
  return count >= 1 && count <= maxCount && payloadSize >= 8 + static_cast<std::uint64_t>(count) * recordBytes;
}

}  // namespace

// Drops a partly built index, so after a failed Parse there is no packet to read. The false result
// lets callers fail in one statement.
bool Mp4AlacParser::Fail(std::string& error, const char* text) {
  m_packets.clear();
  error = text;
  return false;
}

// Reads the box at start and accepts it only if it ends within limit, the end of its parent. A
// child can therefore never reach beyond the box that holds it.
bool Mp4AlacParser::ReadBoxHeader(BoundedFileReader& in, std::uint64_t start, std::uint64_t limit, BoxHeader& box) {
  if (limit > in.Size() || limit < start) return false;
  const std::uint64_t available = limit - start;
  std::uint8_t header[16];
  if (available <= 7 || !in.Read(start, header, 8)) return false;
  std::uint64_t size = Be32(header);
  std::uint64_t headerLength = 8;
  // A size of 1 means that the true 64-bit size follows the type, making the header 16 bytes long;
  // a size of 0 means that the box runs to the limit.
  if (size == 1) {
    if (available < 16 || !in.Read(start + 8, header + 8, 8)) return false;
    size = Be64(header + 8);
    headerLength = 16;
    if (size < 16 || size > available) return false;
  } else if (size == 0) {
    size = available;
  } else if (size < 8 || size > available) {
    return false;
  }
  box.type = Be32(header + 4);
  box.start = start;
  box.payload = start + headerLength;
  box.end = start + size;
  return true;
}

// Descends through the container boxes and hands each table to its reader, all of them filling the
// same track. One bad box ends the walk with false, which makes Parse pass over this track, not
// reject the file. If a table occurs twice, the later one replaces the earlier.
bool Mp4AlacParser::WalkBoxes(BoundedFileReader& in, std::uint64_t start, std::uint64_t end, AlacTrackInfo& track,
                              int depth) {
  if (depth > kMaxDepth || end > in.Size()) return false;
  std::uint64_t position = start;
  while (position < end) {
    BoxHeader box;
    if (!ReadBoxHeader(in, position, end, box)) return false;
    const std::uint64_t payloadSize = box.end - box.payload;
    switch (box.type) {
      case FourCC("trak"):
      case FourCC("mdia"):
      case FourCC("minf"):
      case FourCC("stbl"):
      case FourCC("moov"):
        if (!WalkBoxes(in, box.payload, box.end, track, depth + 1)) return false;
        break;
      case FourCC("hdlr"): {
        std::uint8_t payload[12];
        if (payloadSize < 12 || !in.Read(box.payload, payload, 12)) return false;
        // The handler type follows four bytes of version and flags and four more bytes.
        track.soundHandler = std::memcmp(payload + 8, "soun", 4) == 0;
        break;
      }
      case FourCC("mdhd"): {
        std::uint8_t payload[32];
        if (payloadSize <= 19) return false;
        const std::size_t readable = static_cast<std::size_t>(std::min<std::uint64_t>(payloadSize, 32));
        if (!in.Read(box.payload, payload, readable)) return false;
        std::uint32_t timescale;
        // The timescale comes after two times, whose width depends on the version: 4 + 4 + 4 =
        // offset 12 in version 0, and 4 + 8 + 8 = offset 20 in version 1. The latter needs 24
        // bytes of payload, hence the extra test.
        if (payload[0] == 0) {
          timescale = Be32(payload + 12);
        } else if (payload[0] == 1) {
          if (payloadSize <= 23) return false;
          timescale = Be32(payload + 20);
        } else {
          return false;
        }
        // Zero ticks per second would leave the packet times without a meaning.
        if (timescale == 0) return false;
        track.timescale = timescale;
        break;
      }
      case FourCC("stsd"):
        if (!ReadSampleDescription(in, box, track)) return false;
        break;
      case FourCC("stsz"):
        if (!ReadSampleSizes(in, box, track)) return false;
        break;
      case FourCC("stts"):
        if (!ReadTimeToSample(in, box, track)) return false;
        break;
      case FourCC("stsc"):
        if (!ReadSampleToChunk(in, box, track)) return false;
        break;
      case FourCC("stco"):
        if (!ReadChunkOffsets(in, box, track, false)) return false;
        break;
      case FourCC("co64"):
        if (!ReadChunkOffsets(in, box, track, true)) return false;
        break;
      default:
        break;
    }
    position = box.end;
  }
  return position == end;
}

// Accepts a single sample entry of type alac and takes from it the format and the codec
// configuration, here called the cookie. An entry of another type fails, which is how a video
// track drops out.
bool Mp4AlacParser::ReadSampleDescription(BoundedFileReader& in, const BoxHeader& box, AlacTrackInfo& track) {
  std::uint8_t head[8];
  if (box.end - box.payload < 8 || !in.Read(box.payload, head, 8) || Be32(head + 4) != 1) return false;
  BoxHeader entry;
  // 36 bytes are the 8-byte box header and the 28 bytes of fixed audio fields; nested boxes begin
  // after those.
  if (!ReadBoxHeader(in, box.payload + 8, box.end, entry) || entry.type != FourCC("alac") ||
      entry.end - entry.start < 36)
    return false;
  std::uint8_t fields[28];
  if (!in.Read(entry.payload, fields, sizeof(fields))) return false;
  track.channels = Be16(fields + 16);
  track.sampleSize = Be16(fields + 18);
  track.sampleRate = Be16(fields + 24);

  std::uint64_t position = entry.payload + 28;
  while (position < entry.end && !track.cookieFound) {
    BoxHeader nested;
    if (!ReadBoxHeader(in, position, entry.end, nested)) return false;
    if (nested.type == FourCC("alac")) {
      if (nested.end - nested.start != kCookieBytes) return false;
      track.cookie.resize(kCookieBytes);
      // Copied from the start of the box, header included. AlacPacketDecoder::Open expects such a
      // wrapper and skips its 12 bytes.
      if (!in.Read(nested.start, track.cookie.data(), kCookieBytes)) return false;
      track.cookieFound = true;
    }
    position = nested.end;
  }
  // The sample entry holds only the integer part of a 16.16 rate, which cannot
  // name rates above 65535 Hz; the cookie carries the true 32-bit rate.
  if (track.cookieFound) {
    // 12 bytes of box header, version and flags, then offset 20 within the ALAC configuration. A
    // rate of 96000 needs 17 bits and can only come from here. If the value is out of range, the
    // one from the sample entry stays.
    const std::uint32_t cookieRate = Be32(track.cookie.data() + 12 + 20);
    if (cookieRate >= 8000 && cookieRate <= 768000) track.sampleRate = cookieRate;
  }
  track.sampleDescriptionSeen = true;
  if (track.channels != 2 || track.sampleRate < 8000 || (track.sampleSize != 16 && track.sampleSize != 24))
    return false;
  return track.cookieFound;
}

// Stores either one size shared by all packets or a list with one size for each.
// constantSampleSize tells Parse which of them applies, so each branch resets the other form.
bool Mp4AlacParser::ReadSampleSizes(BoundedFileReader& in, const BoxHeader& box, AlacTrackInfo& track) {
  const std::uint64_t payloadSize = box.end - box.payload;
  std::uint8_t head[12];
  if (payloadSize < 12 || !in.Read(box.payload, head, 12)) return false;
  const std::uint32_t constant = Be32(head + 4);
  const std::uint32_t count = Be32(head + 8);
  if (count < 1 || count > kMaxTableEntries) return false;
  if (constant != 0) {
    // Kept as one value: a count of millions costs nothing until the packets
    // are built, and the samples must fit in the file that holds them.
    if (constant > kMaxSampleBytes || static_cast<std::uint64_t>(constant) * count > in.Size()) return false;
    track.constantSampleSize = constant;
    track.sampleCount = count;
    track.sampleSizes.clear();
    return true;
  }
  // The 4ull keeps the product in 64 bits. The test comes before the reserve, so a short box
  // cannot cause a large allocation.
  if (payloadSize < 12 + 4ull * count) return false;
  // Filled locally and moved into the track only when every record has passed; the other table
  // readers do the same.
  std::vector<std::uint32_t> sizes;
  sizes.reserve(count);
  const bool ok = ForEachRecord(in, box.payload + 12, count, 4, [&](const std::uint8_t* p) {
    const std::uint32_t size = Be32(p);
    if (size < 1 || size > kMaxSampleBytes) return false;
    sizes.push_back(size);
    return true;
  });
  if (!ok) return false;
  track.constantSampleSize = 0;
  track.sampleCount = count;
  track.sampleSizes = std::move(sizes);
  return true;
}

// Reads runs of equal durations: an entry of 3 and 4096 stands for three packets of 4096 ticks
// each.
bool Mp4AlacParser::ReadTimeToSample(BoundedFileReader& in, const BoxHeader& box, AlacTrackInfo& track) {
  std::uint32_t count;
  if (!ReadTableCount(in, box.payload, box.end - box.payload, kMaxRunTableEntries, 8, count)) return false;
  std::vector<SttsEntry> entries;
  entries.reserve(count);
  const bool ok = ForEachRecord(in, box.payload + 8, count, 8, [&](const std::uint8_t* p) {
    const SttsEntry e{Be32(p), Be32(p + 4)};
    // With no zero duration, start ticks strictly increase, and the binary search in FindPacket
    // relies on that order.
    if (e.count == 0 || e.delta == 0) return false;
    entries.push_back(e);
    return true;
  });
  if (!ok) return false;
  track.timeToSample = std::move(entries);
  return true;
}

// Reads how many packets each chunk holds. An entry applies from its firstChunk up to the chunk
// before the next entry's.
bool Mp4AlacParser::ReadSampleToChunk(BoundedFileReader& in, const BoxHeader& box, AlacTrackInfo& track) {
  std::uint32_t count;
  if (!ReadTableCount(in, box.payload, box.end - box.payload, kMaxRunTableEntries, 12, count)) return false;
  std::vector<StscEntry> entries;
  entries.reserve(count);
  const bool ok = ForEachRecord(in, box.payload + 8, count, 12, [&](const std::uint8_t* p) {
    const StscEntry e{Be32(p), Be32(p + 4), Be32(p + 8)};
    // The description index must be 1 because ReadSampleDescription allows just one entry.
    if (e.firstChunk == 0 || e.samplesPerChunk == 0 || e.descriptionIndex != 1) return false;
    // The first run has to start at chunk 1 and later ones must ascend. Every chunk then has a
    // run, and Parse can match them in a single forward pass.
    if (entries.empty() ? e.firstChunk != 1 : e.firstChunk <= entries.back().firstChunk) return false;
    entries.push_back(e);
    return true;
  });
  if (!ok) return false;
  track.sampleToChunk = std::move(entries);
  return true;
}

// Reads the 32-bit and the 64-bit table alike into 64-bit offsets. They count from the start of
// the file and are not checked here; Parse does that when it places each packet.
bool Mp4AlacParser::ReadChunkOffsets(BoundedFileReader& in, const BoxHeader& box, AlacTrackInfo& track, bool wide) {
  const std::size_t recordBytes = wide ? 8 : 4;
  std::uint32_t count;
  if (!ReadTableCount(in, box.payload, box.end - box.payload, kMaxTableEntries, recordBytes, count)) return false;
  std::vector<std::uint64_t> offsets;
  offsets.reserve(count);
  const bool ok = ForEachRecord(in, box.payload + 8, count, recordBytes, [&](const std::uint8_t* p) {
    offsets.push_back(wide ? Be64(p) : Be32(p));
    return true;
  });
  if (!ok) return false;
  track.chunkOffsets = std::move(offsets);
  return true;
}

bool Mp4AlacParser::Parse(const wchar_t* path, std::string& error) {
  // Results of an earlier file are cleared before anything can fail.
  m_packets.clear();
  m_cookie.clear();
  m_sampleRate = m_timescale = 0;
  m_bitsPerSample = m_channels = 0;
  m_totalLength = 0;
  if (!path || !*path) return Fail(error, "missing file name");
  BoundedFileReader in(path);
  if (!in.IsOpen()) return Fail(error, "file cannot be opened");
  const std::uint64_t fileSize = in.Size();
  if (fileSize <= 31) return Fail(error, "file too short");

  bool moovFound = false;
  int acceptedTracks = 0;
  AlacTrackInfo accepted;
  for (std::uint64_t position = 0; position < fileSize;) {
    BoxHeader box;
    if (!ReadBoxHeader(in, position, fileSize, box)) return Fail(error, "invalid top-level MP4 atom");
    if (box.type == FourCC("moov")) {
      for (std::uint64_t child = box.payload; child < box.end;) {
        BoxHeader trak;
        if (!ReadBoxHeader(in, child, box.end, trak)) return Fail(error, "invalid moov atom");
        if (trak.type == FourCC("trak")) {
          AlacTrackInfo track;
          // A track that fails the walk, has another handler or lacks a cookie is passed over, so
          // a video track beside the audio does no harm. Accepted tracks are counted, because two
          // of them would leave the choice open.
          if (WalkBoxes(in, trak.payload, trak.end, track, 0) && track.soundHandler && track.cookieFound) {
            ++acceptedTracks;
            accepted = std::move(track);
          }
        }
        child = trak.end;
      }
      moovFound = true;
    }
    position = box.end;
  }
  if (!moovFound || acceptedTracks != 1) return Fail(error, "expected exactly one supported stereo ALAC track");

  AlacTrackInfo& track = accepted;
  // WalkBoxes accepts a track in which a table is absent, so their presence is tested here before
  // they are joined.
  if (track.timescale == 0 || track.sampleRate == 0 || !track.sampleDescriptionSeen || track.sampleCount == 0 ||
      track.chunkOffsets.empty() || track.sampleToChunk.empty() || track.timeToSample.empty())
    return Fail(error, "incomplete ALAC sample tables");

  const std::uint64_t n = track.sampleCount;
  if (n > kMaxPackets) return Fail(error, "too many samples");
  std::uint64_t sum = 0;
  // The run lengths must add up to exactly the number of packets. The loop that assigns times
  // below depends on this to stay within m_packets. Stopping at the first excess also keeps the
  // sum small.
  for (const SttsEntry& e : track.timeToSample) {
    sum += e.count;
    if (sum > n) return Fail(error, "stts sample count mismatch");
  }
  if (sum != n) return Fail(error, "incomplete stts");

  m_packets.assign(static_cast<std::size_t>(n), PacketEntry{});
  std::uint64_t i = 0;
  std::size_t j = 0;
  // Here k counts chunks from 0, j is the current run and i the next packet; the table numbers
  // chunks from 1, hence k + 1. With runs of 5 packets from chunk 1 and 2 from chunk 3, four
  // chunks hold 5 + 5 + 2 + 2 = 14 packets.
  for (std::size_t k = 0; k < track.chunkOffsets.size(); ++k) {
    while (j + 1 < track.sampleToChunk.size() && k + 1 >= track.sampleToChunk[j + 1].firstChunk) ++j;
    std::uint64_t offset = track.chunkOffsets[k];
    for (std::uint32_t s = 0; s < track.sampleToChunk[j].samplesPerChunk; ++s) {
      // Must come before the size lookup, which would otherwise read past the end of sampleSizes.
      if (i >= n) return Fail(error, "ALAC chunk outside file or inconsistent stsc");
      const std::uint32_t size = track.constantSampleSize ? track.constantSampleSize : track.sampleSizes[i];
      if (offset > fileSize || size > fileSize - offset)
        return Fail(error, "ALAC chunk outside file or inconsistent stsc");
      m_packets[i] = PacketEntry{offset, size, 0, 0};
      // Packets lie back to back in a chunk: from offset 1000, sizes of 300 and 280 give offsets
      // 1000 and 1300. The check above has kept the end within the file, so the sum cannot
      // overflow.
      offset += size;
      ++i;
    }
  }
  // The chunks held fewer packets than the size table names, so the last entries would have stayed
  // empty.
  if (i != n) return Fail(error, "incomplete chunk table");

  std::uint64_t tick = 0;
  std::size_t packet = 0;
  // Expands the runs into start times. Runs of 2 at 4096 and 1 at 100 give starts 0, 4096 and
  // 8192, and a total of 8292 ticks, which becomes m_totalLength.
  for (const SttsEntry& e : track.timeToSample) {
    for (std::uint32_t m = 0; m < e.count; ++m, ++packet) {
      m_packets[packet].startTick = tick;
      m_packets[packet].duration = e.delta;
      tick += e.delta;
    }
  }

  // Set only now that nothing further can be refused. ReadPacket needs the path, because the file
  // opened here is closed on return.
  m_path = path;
  m_cookie = std::move(track.cookie);
  m_sampleRate = track.sampleRate;
  m_timescale = track.timescale;
  m_bitsPerSample = track.sampleSize;
  m_channels = track.channels;
  m_totalLength = tick;
  error.clear();
  return true;
}

// Opens the file anew on each call, so no descriptor is held between packets. Should the file have
// become shorter since Parse, the read fails, and the contents of the vector must not be used.
bool Mp4AlacParser::ReadPacket(std::size_t index, std::vector<std::uint8_t>& bytes) const {
  if (index >= m_packets.size()) return false;
  BoundedFileReader in(m_path);
  if (!in.IsOpen()) return false;
  const PacketEntry& entry = m_packets[index];
  bytes.resize(entry.size);
  return in.Read(entry.offset, bytes.data(), entry.size);
}

std::size_t Mp4AlacParser::FindPacket(std::uint64_t tick) const {
  // Finds the first packet that starts after the tick and steps back one. With starts 0, 4096 and
  // 8192, tick 5000 finds index 2 and gives 1. A tick beyond the end gives the last packet; an
  // empty index gives 0, which ReadPacket refuses.
  auto it = std::upper_bound(m_packets.begin(), m_packets.end(), tick,
                             [](std::uint64_t t, const PacketEntry& e) { return t < e.startTick; });
  const std::size_t index = static_cast<std::size_t>(it - m_packets.begin());
  return index == 0 ? 0 : index - 1;
}

}  // namespace quormatrix
