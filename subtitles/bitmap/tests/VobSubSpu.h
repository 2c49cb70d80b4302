// DVD subpicture units and VobSub packs written by the tests, and libavcodec's
// dvdsub decoder as the reference for the pictures.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// A picture of colour slots 0..3 placed at (x, y) of the frame.
struct SpuPicture {
  int x = 0, y = 0, w = 0, h = 0;
  std::vector<uint8_t> slots;  // w * h
  // Rows are stored one after the other without padding; the caller keeps col and row inside the
  // picture.
  uint8_t& At(int col, int row) { return slots[static_cast<size_t>(row) * w + col]; }
};

// Starts with slot 0 everywhere, which the default contrast word makes transparent, so only what a
// test paints is seen.
inline SpuPicture MakePicture(int x, int y, int w, int h) {
  SpuPicture p;
  p.x = x, p.y = y, p.w = w, p.h = h;
  p.slots.assign(static_cast<size_t>(w) * h, 0);
  return p;
}

struct SpuOptions {
  // With this value slot n takes palette entry n.
  uint16_t colorWord = 0x3210;     // slot 3 in the top nibble
  uint16_t contrastWord = 0xFFF0;  // slot 0 transparent
  bool forced = false;
  // Dates count units of 1024 ticks of the 90 kHz clock: 90 is 1024 ms and 176 is 2002 ms.
  int stopDate = -1;         // date of a stop-display block, none when negative
  int secondColorDate = -1;  // a later block with another colour command
};

// Packs four-bit values into bytes, high half first. The flag m_high tells that the next value
// opens a new byte.
class NibbleWriter {
 public:
  void Put(unsigned nibble) {
    if (m_high) {
      bytes.push_back(static_cast<uint8_t>(nibble << 4));
    } else {
      // A byte is there to complete, since m_high is false only after a push.
      bytes.back() |= static_cast<uint8_t>(nibble & 0xF);
    }
    m_high = !m_high;
  }
  // Writes the most significant nibble first: 0x15 in two nibbles comes out as 1, then 5.
  void Code(unsigned code, int nibbles) {
    for (int i = nibbles - 1; i >= 0; --i) Put((code >> (4 * i)) & 0xF);
  }
  // Drops the unused low half of the last byte, which is already zero, so the next code starts a
  // new byte.
  void Align() { m_high = true; }
  Bytes bytes;

 private:
  bool m_high = true;
};

// Writes one row as runs of equal slots, each code being the length times four plus the slot.
// Longer runs take more nibbles, and the leading zeros tell the reader how many: 5 pixels of slot
// 1 give 0x15 in two nibbles, 70 give 0x0119 in four.
inline void EncodeLine(NibbleWriter& out, const SpuPicture& p, int row) {
  int col = 0;
  while (col < p.w) {
    const uint8_t c = p.slots[static_cast<size_t>(row) * p.w + col];
    int run = 1;
    while (col + run < p.w && p.slots[static_cast<size_t>(row) * p.w + col + run] == c && run < 255) ++run;
    // A length of zero means up to the end of the line. An empty row of 720 is written as 255, 255
    // and this code for the last 210. Tails of up to three pixels stay with the one-nibble form,
    // which is shorter.
    if (col + run == p.w && run > 3) {
      out.Code(c, 4);  // the rest of the line
    } else if (run < 4) {
      out.Code(static_cast<unsigned>(run << 2 | c), 1);
    } else if (run < 16) {
      out.Code(static_cast<unsigned>(run << 2 | c), 2);
    } else if (run < 64) {
      out.Code(static_cast<unsigned>(run << 2 | c), 3);
    } else {
      out.Code(static_cast<unsigned>(run << 2 | c), 4);
    }
    col += run;
  }
  // Each row begins on a byte boundary, so a reader skips the odd half byte here.
  out.Align();
}

// Big-endian, as DVD units and program streams store their numbers. Both bytes must already exist.
inline void Put16(Bytes& b, size_t at, unsigned v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}

// One subpicture unit: RLE of both fields, then the control blocks.
inline Bytes EncodeSpu(const SpuPicture& p, const SpuOptions& o = {}) {
  // The fields are interlaced: even rows go to the top field, odd rows to the bottom one.
  NibbleWriter top, bottom;
  for (int row = 0; row < p.h; ++row) EncodeLine(row % 2 == 0 ? top : bottom, p, row);
  // Room for the unit's size and the control offset, which are known only at the end.
  Bytes unit(4);
  const size_t topOffset = unit.size();
  unit.insert(unit.end(), top.bytes.begin(), top.bytes.end());
  const size_t bottomOffset = unit.size();
  unit.insert(unit.end(), bottom.bytes.begin(), bottom.bytes.end());
  const size_t control = unit.size();
  // The area command stores the last column and row themselves, not one past them. Each pair of
  // 12-bit values shares three bytes: columns 100 to 149 become 06 40 95.
  const int right = p.x + p.w - 1, bottomRow = p.y + p.h - 1;
  Bytes block = {0,
                 0,
                 0,
                 0,
                 static_cast<uint8_t>(o.forced ? 0x00 : 0x01),
                 0x03,
                 static_cast<uint8_t>(o.colorWord >> 8),
                 static_cast<uint8_t>(o.colorWord),
                 0x04,
                 static_cast<uint8_t>(o.contrastWord >> 8),
                 static_cast<uint8_t>(o.contrastWord),
                 0x05,
                 static_cast<uint8_t>(p.x >> 4),
                 static_cast<uint8_t>((p.x & 0xF) << 4 | right >> 8),
                 static_cast<uint8_t>(right),
                 static_cast<uint8_t>(p.y >> 4),
                 static_cast<uint8_t>((p.y & 0xF) << 4 | bottomRow >> 8),
                 static_cast<uint8_t>(bottomRow),
                 0x06,
                 static_cast<uint8_t>(topOffset >> 8),
                 static_cast<uint8_t>(topOffset),
                 static_cast<uint8_t>(bottomOffset >> 8),
                 static_cast<uint8_t>(bottomOffset),
                 0xFF};
  std::vector<Bytes> blocks = {block};
  if (o.secondColorDate >= 0) {
    // Moves each palette number one slot down, 0x3210 becoming 0x0321, so the second colour
    // command differs from the first.
    const unsigned rotated = ((o.colorWord >> 4) | (o.colorWord << 12)) & 0xFFFF;
    blocks.push_back({static_cast<uint8_t>(o.secondColorDate >> 8), static_cast<uint8_t>(o.secondColorDate), 0, 0, 0x03,
                      static_cast<uint8_t>(rotated >> 8), static_cast<uint8_t>(rotated), 0xFF});
  }
  if (o.stopDate >= 0)
    blocks.push_back({static_cast<uint8_t>(o.stopDate >> 8), static_cast<uint8_t>(o.stopDate), 0, 0, 0x02, 0xFF});
  size_t at = control;
  for (size_t i = 0; i < blocks.size(); ++i) {
    // The last block names its own offset as the next one, which is how a reader knows the chain
    // has ended.
    const size_t next = i + 1 < blocks.size() ? at + blocks[i].size() : at;
    Put16(blocks[i], 2, static_cast<unsigned>(next));
    unit.insert(unit.end(), blocks[i].begin(), blocks[i].end());
    at += blocks[i].size();
  }
  Put16(unit, 0, static_cast<unsigned>(unit.size()));
  Put16(unit, 2, static_cast<unsigned>(control));
  return unit;
}

// The unit cut into 2048-byte program-stream packs of one slot; the first
// pack carries a PTS.
inline Bytes PackUnit(const Bytes& unit, int slot, int64_t ptsMs) {
  Bytes out;
  size_t done = 0;
  bool first = true;
  while (done < unit.size()) {
    // Whatever is not written below keeps 0xFF, the stuffing value.
    Bytes pack(2048, 0xFF);
    pack[0] = 0, pack[1] = 0, pack[2] = 1, pack[3] = 0xBA;
    pack[4] = 0x44;
    // The low three bits give the pack header's stuffing length, here zero, so the PES packet
    // starts at byte 14.
    pack[13] = 0xF8;
    pack[14] = 0, pack[15] = 0, pack[16] = 1, pack[17] = 0xBD;
    pack[0x14] = 0x81;
    size_t h = 0;
    if (first) {
      pack[0x15] = 0x80;
      h = 5;
      const uint64_t pts = static_cast<uint64_t>(ptsMs) * 90;
      // The 33 bits of the PTS are split into 3, 15 and 15, each group closed by a marker bit. For
      // 1000 ms the value is 90000 and the bytes are 21 00 05 BF 21.
      pack[0x17] = static_cast<uint8_t>(0x21 | ((pts >> 29) & 0x0E));
      pack[0x18] = static_cast<uint8_t>(pts >> 22);
      pack[0x19] = static_cast<uint8_t>(((pts >> 14) & 0xFE) | 1);
      pack[0x1A] = static_cast<uint8_t>(pts >> 7);
      pack[0x1B] = static_cast<uint8_t>(((pts << 1) & 0xFE) | 1);
    } else {
      pack[0x15] = 0x00;
    }
    pack[0x16] = static_cast<uint8_t>(h);
    // The first payload byte names the substream, 0x20 for slot 0, and is not part of the unit.
    pack[0x17 + h] = static_cast<uint8_t>(0x20 + slot);
    // 2019 bytes of the unit fit in the first pack and 2024 in each later one, which has no PTS.
    const size_t room = 2048 - 0x18 - h;
    const size_t take = std::min(room, unit.size() - done);
    std::copy(unit.begin() + static_cast<ptrdiff_t>(done), unit.begin() + static_cast<ptrdiff_t>(done + take),
              pack.begin() + static_cast<ptrdiff_t>(0x18 + h));
    // The PES packet ends where the payload does; stuffing follows as a
    // padding packet so that the pack stays 2048 bytes.
    const size_t pesEnd = 0x18 + h + take;
    // The length counts what follows its own two bytes, hence from 0x14.
    Put16(pack, 0x12, static_cast<unsigned>(pesEnd - 0x14));
    if (pesEnd < 2048) {
      // A padding packet needs six bytes for its header; a smaller gap is left as 0xFF bytes.
      if (2048 - pesEnd >= 6) {
        pack[pesEnd] = 0, pack[pesEnd + 1] = 0, pack[pesEnd + 2] = 1, pack[pesEnd + 3] = 0xBE;
        Put16(pack, pesEnd + 4, static_cast<unsigned>(2048 - pesEnd - 6));
      }
    }
    out.insert(out.end(), pack.begin(), pack.end());
    done += take;
    first = false;
  }
  return out;
}

// The picture libavcodec's dvdsub decoder makes of a unit, in frame
// coordinates: 0xAARRGGBB per pixel of a width x height frame.
inline std::vector<uint32_t> DecodeSpuWithLibav(const Bytes& unit, const std::string& header, int width, int height) {
  std::vector<uint32_t> frame(static_cast<size_t>(width) * height, 0);
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVD_SUBTITLE);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  // The context frees its extradata with libav's own allocator, so it must come from there, and
  // the decoder may read into the zeroed padding behind it.
  ctx->extradata = static_cast<uint8_t*>(av_mallocz(header.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  std::copy(header.begin(), header.end(), ctx->extradata);
  ctx->extradata_size = static_cast<int>(header.size());
  // On failure the frame stays fully transparent, so a comparison with a painted picture fails
  // instead of passing.
  if (avcodec_open2(ctx, codec, nullptr) < 0) {
    avcodec_free_context(&ctx);
    return frame;
  }
  AVPacket* pkt = av_packet_alloc();
  av_new_packet(pkt, static_cast<int>(unit.size()));
  std::copy(unit.begin(), unit.end(), pkt->data);
  AVSubtitle sub{};
  int got = 0;
  if (avcodec_decode_subtitle2(ctx, &sub, &got, pkt) >= 0 && got) {
    for (unsigned r = 0; r < sub.num_rects; ++r) {
      const AVSubtitleRect* rect = sub.rects[r];
      // The second plane holds the colours as whole 32-bit ARGB values, the first one index per
      // pixel.
      const auto* palette = reinterpret_cast<const uint32_t*>(rect->data[1]);
      for (int y = 0; y < rect->h; ++y)
        for (int x = 0; x < rect->w; ++x) {
          const int fx = rect->x + x, fy = rect->y + y;
          if (fx >= 0 && fy >= 0 && fx < width && fy < height)
            frame[static_cast<size_t>(fy) * width + fx] = palette[rect->data[0][y * rect->linesize[0] + x]];
        }
    }
    avsubtitle_free(&sub);
  }
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  return frame;
}
