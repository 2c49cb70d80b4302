// Writes PGS segments, display sets and .sup records for the tests, and
// decodes them with libavcodec's pgssub decoder as the reference.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Takes the first buffer by value, so the caller's own copy is untouched, and the fold appends the
// others in argument order.
template <typename... More>
Bytes Cat(Bytes first, const More&... more) {
  (first.insert(first.end(), more.begin(), more.end()), ...);
  return first;
}

struct PgsTestObject {
  int id = 0, x = 0, y = 0;
  bool cropped = false;
  int cropX = 0, cropY = 0, cropW = 0, cropH = 0;
};

// A picture of palette indices, row by row.
struct IndexImage {
  int w = 0, h = 0;
  std::vector<uint8_t> pixels;
};

// Big-endian, and only the low 16 bits survive: 640 is written as 02 80, while 0x12345 would come
// out as 23 45.
inline void Put16(Bytes& b, unsigned v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
inline void Put24(Bytes& b, unsigned v) {
  b.push_back(static_cast<uint8_t>(v >> 16));
  Put16(b, v & 0xFFFF);
}

// The size field has 16 bits, so a body must stay within 65535 bytes; larger run-length data has
// to be spread over more fragments in ObjectSegments.
inline Bytes Segment(uint8_t type, const Bytes& body) {
  Bytes s{type};
  Put16(s, static_cast<unsigned>(body.size()));
  s.insert(s.end(), body.begin(), body.end());
  return s;
}

// The fixed part takes 11 bytes. Each object adds 8, or 16 when it is cropped, and the reader
// learns which from the 0x80 flag, so flag and crop fields must be written under the same
// condition.
inline Bytes Presentation(int w, int h, int number, int paletteId, const std::vector<PgsTestObject>& objects) {
  Bytes b;
  Put16(b, w);
  Put16(b, h);
  b.push_back(0x10);
  Put16(b, number);
  b.push_back(0x80);
  b.push_back(0);
  b.push_back(static_cast<uint8_t>(paletteId));
  b.push_back(static_cast<uint8_t>(objects.size()));
  for (const auto& o : objects) {
    Put16(b, o.id);
    b.push_back(0);
    b.push_back(o.cropped ? 0x80 : 0);
    Put16(b, o.x);
    Put16(b, o.y);
    if (o.cropped) {
      Put16(b, o.cropX);
      Put16(b, o.cropY);
      Put16(b, o.cropW);
      Put16(b, o.cropH);
    }
  }
  return Segment(0x16, b);
}

inline Bytes Window(int x, int y, int w, int h) {
  Bytes b{1, 0};
  Put16(b, x);
  Put16(b, y);
  Put16(b, w);
  Put16(b, h);
  return Segment(0x17, b);
}

// Entries: id, Y, Cr, Cb, opacity.
inline Bytes PaletteSegment(int id, const std::vector<std::array<uint8_t, 5>>& entries) {
  Bytes b{static_cast<uint8_t>(id), 0};
  for (const auto& e : entries) b.insert(b.end(), e.begin(), e.end());
  return Segment(0x14, b);
}

inline Bytes EncodeRle(const IndexImage& image) {
  Bytes out;
  for (int y = 0; y < image.h; ++y) {
    const uint8_t* row = image.pixels.data() + y * image.w;
    for (int x = 0; x < image.w;) {
      // A run's length has 14 bits, six beside the flags and eight in the next byte, hence the
      // limit of 16383; longer runs continue as a new one.
      int n = 1;
      while (x + n < image.w && row[x + n] == row[x] && n < 16383) ++n;
      const uint8_t c = row[x];
      // One or two equal pixels are shorter as plain bytes. Index 0 can't be written that way
      // because a zero byte introduces a coded run.
      if (c != 0 && n <= 2) {
        out.insert(out.end(), n, c);
      } else {
        out.push_back(0);
        const uint8_t colourFlag = c ? 0x80 : 0;
        if (n < 64) {
          out.push_back(static_cast<uint8_t>(colourFlag | n));
        } else {
          // A run of 300 (0x12C) pixels of index 5 becomes 00 C1 2C 05.
          out.push_back(static_cast<uint8_t>(colourFlag | 0x40 | (n >> 8)));
          out.push_back(static_cast<uint8_t>(n));
        }
        if (c) out.push_back(c);
      }
      x += n;
    }
    // Two zeros end the row. They can't be mistaken for a run, whose length is at least 1.
    out.push_back(0);
    out.push_back(0);
  }
  return out;
}

// The object as object definition segments, its run-length data cut into
// `fragments` pieces.
inline Bytes ObjectSegments(int id, const IndexImage& image, int fragments = 1) {
  const Bytes rle = EncodeRle(image);
  Bytes out;
  // Rounded up so that the pieces cover all the data: 10 bytes in 3 fragments give 4, 4 and 2.
  // `fragments` must be at least 1.
  const size_t piece = (rle.size() + fragments - 1) / fragments;
  for (int i = 0; i < fragments; ++i) {
    const size_t from = std::min(rle.size(), i * piece), to = std::min(rle.size(), from + piece);
    Bytes b;
    Put16(b, id);
    b.push_back(0);
    // A single fragment is both first and last and gets 0xC0.
    b.push_back(static_cast<uint8_t>((i == 0 ? 0x80 : 0) | (i == fragments - 1 ? 0x40 : 0)));
    if (i == 0) {
      // The length counts the four bytes of width and height as well as the data of all fragments.
      Put24(b, static_cast<unsigned>(rle.size() + 4));
      Put16(b, image.w);
      Put16(b, image.h);
    }
    b.insert(b.end(), rle.begin() + from, rle.begin() + to);
    out = Cat(out, Segment(0x15, b));
  }
  return out;
}

inline Bytes EndSegment() { return Segment(0x80, {}); }

// The segments of concatenated segment bytes, one by one.
inline std::vector<Bytes> SplitSegments(const Bytes& all) {
  std::vector<Bytes> out;
  // A tail shorter than the three-byte segment header is dropped, and a last segment that claims
  // more than is left is cut at the end.
  for (size_t at = 0; at + 3 <= all.size();) {
    const size_t end = std::min(all.size(), at + 3 + ((all[at + 1] << 8) | all[at + 2]));
    out.emplace_back(all.begin() + at, all.begin() + end);
    at = end;
  }
  return out;
}

// A .sup record around one segment.
inline Bytes SupRecord(uint32_t pts90k, const Bytes& segment) {
  Bytes r{'P', 'G'};
  Put16(r, pts90k >> 16);
  Put16(r, pts90k & 0xFFFF);
  Put16(r, 0);
  Put16(r, 0);
  r.insert(r.end(), segment.begin(), segment.end());
  return r;
}
