// The DST decoder library: frames made by the test encoder decode to the DSD
// they were made from, under every kind of map, table coding and flag; the
// limits, the failure texts and the four exports.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "DstEncoder.h"
#include "renderers/dst/quor_dst.h"

using namespace dsttest;

namespace {

// Holds one context for its whole life, so a test can send several frames through it in turn. Each
// call overwrites out and error, so a result needed later has to be copied first.
struct Decoder {
  explicit Decoder(unsigned channels) : context(quor_dst_create(channels)), channels(channels) {}
  ~Decoder() { quor_dst_destroy(context); }
  // Decodes `frame`; the result, the text and the output.
  int Decode(const std::vector<uint8_t>& frame) { return Decode(frame.data(), frame.size()); }
  int Decode(const uint8_t* frame, size_t bytes) {
    // The fill differs from the zeros the decoder clears its output to, so an output it never
    // touched can be told apart.
    out.assign(static_cast<size_t>(channels) * kChannelBytes, 0xEE);
    // No terminator is left in the buffer, so an empty text after a success proves that the
    // decoder wrote one.
    std::memset(error, 'x', sizeof error);
    return quor_dst_decode(context, frame, bytes, out.data(), out.size(), error, sizeof error);
  }
  DstDecoderContext* context;
  unsigned channels;
  std::vector<uint8_t> out;
  char error[256];
};

// Cuts the text before the bracket with stage, bit and sample. A text without a bracket comes back
// whole, since find then returns npos.
std::string Message(const char* error) {
  const std::string text = error;
  return text.substr(0, text.find(" ["));
}

// The spec is taken by value: maps and flags the caller has set go into the fit, and the caller's
// own copy stays unchanged.
FrameSpec Fitted(const std::vector<uint8_t>& dsd, unsigned channels, unsigned order, FrameSpec spec = {}) {
  FitFrame(dsd.data(), channels, order, &spec);
  return spec;
}

TEST(DstDecoder, FramesDecodeToTheDsdTheyWereMadeFrom) {
  struct Case {
    const char* what;
    unsigned channels;
    // A map has to name its elements in order of first use, because ReadMap takes a number already
    // seen or the next new one. {0, 1, 0, 2, 1, 3} brings in 1, 2 and 3 in turn and ends with four
    // elements.
    std::vector<unsigned> filterMap, probabilityMap;
    std::vector<bool> half;
    TableCoding filters, probabilities;
    // The number of filter taps, 128 being the most a table can hold. 7 and 100 are not multiples
    // of eight, so they also exercise a partly filled group of the lookup: 100 taps are 12 full
    // groups and 4 taps.
    unsigned order;
  } cases[] = {
      {"mono, plain tables", 1, {}, {}, {}, {}, {}, 128},
      {"stereo, one filter for both", 2, {0, 0}, {}, {}, {0, -1}, {1, -1}, 64},
      {"stereo, own filters, shared probabilities", 2, {0, 1}, {0, 0}, {true, false}, {2, -1}, {}, 32},
      {"3 channels, predicted with a given size", 3, {0, 1, 1}, {0, 1, 2}, {false, true, true}, {1, 3}, {0, 0}, 100},
      {"5 channels, half probability everywhere", 5, {}, {}, {true, true, true, true, true}, {0, -1}, {2, -1}, 16},
      {"6 channels, mixed map", 6, {0, 1, 0, 2, 1, 3}, {0, 0, 1, 1, 2, 2}, {}, {1, -1}, {1, 4}, 128},
      {"6 channels, one element each", 6, {}, {}, {false, true, false, true, false, true}, {2, 2}, {}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto dsd = SigmaDeltaDsd(c.channels, kChannelBytes, c.channels * 7 + c.order);
    FrameSpec spec;
    spec.filterMap = c.filterMap;
    spec.probabilityMap = c.probabilityMap;
    spec.halfProbability = c.half;
    spec = Fitted(dsd, c.channels, c.order, spec);
    spec.filterCoding = c.filters;
    spec.probabilityCoding = c.probabilities;
    const auto frame = WriteFrame(dsd.data(), c.channels, spec);
    // An uncoded frame is one byte longer than its DSD, so a smaller one that decodes must have
    // passed through the tables and the arithmetic decoder.
    EXPECT_LT(frame.size(), dsd.size()) << "fitted filters compress";
    Decoder decoder(c.channels);
    ASSERT_EQ(decoder.Decode(frame), 0) << decoder.error;
    EXPECT_STREQ(decoder.error, "");
    EXPECT_TRUE(decoder.out == dsd);
  }
}

TEST(DstDecoder, ContextsAndTheirLimits) {
  EXPECT_EQ(quor_dst_abi(), 1);
  EXPECT_EQ(quor_dst_create(0), nullptr);
  EXPECT_EQ(quor_dst_create(7), nullptr);
  // The two ends of the accepted range, next to the refused 0 and 7 above.
  for (unsigned channels : {1u, 6u}) {
    DstDecoderContext* context = quor_dst_create(channels);
    EXPECT_NE(context, nullptr);
    quor_dst_destroy(context);
  }
  quor_dst_destroy(nullptr);

  char error[256];
  // Serves as frame and output at once and needs no contents: the missing context is refused
  // before either is looked at.
  uint8_t out[4704];
  EXPECT_EQ(quor_dst_decode(nullptr, out, 10, out, sizeof out, error, sizeof error), -1);
  EXPECT_STREQ(error, "Missing DST decoder context [stage=unknown, bit=0/0, sample=0/37632]");
  // Without room for the text nothing is written, and the result stands.
  std::memset(error, 'x', sizeof error);
  EXPECT_EQ(quor_dst_decode(nullptr, out, 10, out, sizeof out, error, 0), -1);
  EXPECT_EQ(error[0], 'x');
  EXPECT_EQ(quor_dst_decode(nullptr, out, 10, out, sizeof out, nullptr, 100), -1);
  // A small buffer gets the text cut and terminated.
  EXPECT_EQ(quor_dst_decode(nullptr, out, 10, out, sizeof out, error, 8), -1);
  // Eight bytes hold seven characters and the terminator, which is exactly the first word of the
  // message.
  EXPECT_STREQ(error, "Missing");
}

TEST(DstDecoder, PacketAndOutputSizes) {
  const unsigned channels = 2;
  const auto dsd = SigmaDeltaDsd(channels, kChannelBytes, 3);
  const auto plain = PlainFrame(dsd.data(), channels);
  Decoder decoder(channels);
  // 0x80 announces a coded frame but leaves the segmentation bits clear. The frames of 2 and 65536
  // bytes therefore pass the size check and fail just after it with a different message.
  std::vector<uint8_t> big(65537, 0x80);
  struct Case {
    const char* what;
    const uint8_t* frame;
    size_t frameBytes;
    size_t outBytes;
    // Whether the size check is what refuses the call. False does not promise a decoded frame, so
    // the result is checked for the refused cases alone.
    bool sizeRefused;
  } cases[] = {
      {"1 byte", plain.data(), 1, 2 * 4704, true},
      {"65537 bytes", big.data(), 65537, 2 * 4704, true},
      {"output one byte short", plain.data(), plain.size(), 2 * 4704 - 1, true},
      {"no frame", nullptr, 100, 2 * 4704, true},
      {"2 bytes", big.data(), 2, 2 * 4704, false},
      {"65536 bytes", big.data(), 65536, 2 * 4704, false},
      {"exact output", plain.data(), plain.size(), 2 * 4704, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> out(c.outBytes);
    char error[256] = {};
    const int result = quor_dst_decode(decoder.context, c.frame, c.frameBytes, out.data(), out.size(), error, 256);
    EXPECT_EQ(Message(error) == "Invalid DST packet/output size", c.sizeRefused) << error;
    if (c.sizeRefused) {
      EXPECT_EQ(result, -1);
    }
  }
  // The size check comes before the frame is looked at: its text tells where the
  // previous call ended.
  auto truncated = WriteFrame(dsd.data(), channels, Fitted(dsd, channels, 64));
  // A field that crosses the end is read bit by bit, so the position stops exactly at 20 x 8 = 160
  // and not at the start of that field.
  truncated.resize(20);
  ASSERT_EQ(decoder.Decode(truncated), -1);
  std::vector<uint8_t> out(10);
  char error[256];
  ASSERT_EQ(quor_dst_decode(decoder.context, truncated.data(), truncated.size(), out.data(), out.size(), error, 256),
            -1);
  // Stage, position and total are reset after the size check, so they still hold the values of the
  // truncated frame, although this call failed for its output of 10 bytes.
  EXPECT_STREQ(error, "Invalid DST packet/output size [stage=prediction table, bit=160/160, sample=0/37632]");
}

TEST(DstDecoder, PlainFramesAreCopied) {
  const unsigned channels = 3;
  const auto dsd = SigmaDeltaDsd(channels, kChannelBytes, 5);
  Decoder decoder(channels);
  auto plain = PlainFrame(dsd.data(), channels);
  ASSERT_EQ(decoder.Decode(plain), 0);
  EXPECT_TRUE(decoder.out == dsd);
  // The second bit is skipped.
  plain[0] = 0x40;
  ASSERT_EQ(decoder.Decode(plain), 0);

  // Three channels need exactly 3 x 4704 + 1 = 14113 bytes, so both 14114 and 14112 are refused.
  struct Case {
    const char* what;
    std::vector<uint8_t> frame;
  } cases[] = {
      {"one byte more",
       [&] {
         auto f = PlainFrame(dsd.data(), channels);
         f.push_back(0);
         return f;
       }()},
      {"one byte less",
       [&] {
         auto f = PlainFrame(dsd.data(), channels);
         f.pop_back();
         return f;
       }()},
      {"a flag among the six",
       [&] {
         auto f = PlainFrame(dsd.data(), channels);
         // The flag byte is read as 1, 1 and 6 bits. 0x04 keeps the first bit 0, which means
         // uncoded, and makes the six read as 4 where 0 is required.
         f[0] = 0x04;
         return f;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(decoder.Decode(c.frame), -1);
    EXPECT_EQ(Message(decoder.error), "Invalid uncoded DST frame");
  }
}

// A coded frame with its bytes changed by `change`.
std::vector<uint8_t> Frame(unsigned channels, const std::function<void(FrameSpec&)>& change = nullptr) {
  const auto dsd = SigmaDeltaDsd(channels, kChannelBytes, 11);
  FrameSpec spec = Fitted(dsd, channels, 32);
  // Runs after the fit, so the values a case puts into a table are the ones handed to the encoder.
  if (change) change(spec);
  return WriteFrame(dsd.data(), channels, spec);
}

TEST(DstDecoder, FailuresOfTheHeaderAndTables) {
  const unsigned channels = 2;
  struct Case {
    const char* what;
    std::vector<uint8_t> frame;
    const char* message;
    const char* stage;
  } cases[] = {
      {"segmentation bit 2",
       [] {
         // The top bit marks a coded frame, and the next three, 0x40, 0x20 and 0x10, must all be
         // set. The two segmentation cases clear the first and the last of them.
         auto f = Frame(channels);
         f[0] &= ~0x40;
         return f;
       }(),
       "DST segmentation mode is unsupported by this backend", "header"},
      {"segmentation bit 4",
       [] {
         auto f = Frame(channels);
         f[0] &= ~0x10;
         return f;
       }(),
       "DST segmentation mode is unsupported by this backend", "header"},
      {"a predicted filter coefficient beyond 16 bits",
       Frame(channels,
             [](FrameSpec& s) {
               // A plain coefficient has 9 signed bits, -256 to 255, so a value this large can
               // arrive only by prediction from the coefficients before it. The range check then
               // runs on the finished table.
               s.filters[0][5] = 40000;
               s.filterCoding = {0, -1};
             }),
       "Invalid DST prediction table", "prediction table"},
      {"a probability of 129",
       Frame(channels,
             [](FrameSpec& s) {
               // Plain entries are 7 bits plus 1, hence 1 to 128, and can express neither 129 nor
               // the 0 of the next case. Both values sit behind the entries stored plainly, where
               // the predicted coding can reach them.
               s.probabilities[1][3] = 129;
               s.probabilityCoding = {1, -1};
             }),
       "Invalid DST probability table", "probability table"},
      {"a probability of 0",
       Frame(channels,
             [](FrameSpec& s) {
               s.probabilities[0][0] = 1;
               s.probabilities[0][2] = 0;
               s.probabilityCoding = {0, 2};
             }),
       "Invalid DST probability table", "probability table"},
      {"a residual code of more than 65535 zeros",
       Frame(channels,
             [](FrameSpec& s) {
               // The first coefficient is 0, so the prediction for the second is 0 and its
               // residual is the full 70000. With a size of 0 there are no low bits to take a
               // share, and the code needs 70000 zeros, above the limit of 65535.
               s.filters[0] = {0, 70000};
               s.filterCoding = {0, 0};
             }),
       "Oversized DST coefficient code", "prediction table"},
      {"filters whose eight taps add beyond 16 bits",
       Frame(channels,
             [](FrameSpec& s) {
               // Each coefficient fits 16 bits, so the table itself is accepted. BuildLookup then
               // subtracts all eight for pattern 0 and gets -(100 + 7 x 20000) = -140100. It runs
               // after both tables are read, which is why the stage is already the arithmetic
               // data.
               s.filters[1] = {100, 20000, 20000, 20000, 20000, 20000, 20000, 20000};
               s.filterCoding = {0, -1};
             }),
       "Invalid DST prediction filter", "arithmetic data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Decoder decoder(channels);
    EXPECT_EQ(decoder.Decode(c.frame), -1);
    EXPECT_EQ(Message(decoder.error), c.message) << decoder.error;
    EXPECT_NE(std::string(decoder.error).find(std::string("[stage=") + c.stage + ","), std::string::npos)
        << decoder.error;
  }
}

TEST(DstDecoder, MapsAndTheArithmeticHeader) {
  // Three channels: a map of its own ("0"), channel 1 in one bit (1: a new
  // element), channel 2 in two bits: 3 names no element when there are two.
  //   1 111 0 | 0 1 11 -> 1111 0011 11
  Decoder three(3);
  const std::vector<uint8_t> badFilterMap = {0xF3, 0xC0, 0x00};
  EXPECT_EQ(three.Decode(badFilterMap), -1);
  EXPECT_EQ(Message(three.error), "Invalid DST filter mapping");
  // The same for the probability map: filter map "all 0" (1), then 0 1 11.
  //   1 111 0 | 1 | 0 1 1 1 -> 1111 0101 11
  const std::vector<uint8_t> badProbabilityMap = {0xF5, 0xC0, 0x00};
  EXPECT_EQ(three.Decode(badProbabilityMap), -1);
  EXPECT_EQ(Message(three.error), "Invalid DST probability mapping");

  // The bit after the tables must be 0. Find it: the frame with it set
  // differs from the good frame in one bit.
  const unsigned channels = 1;
  const auto dsd = SigmaDeltaDsd(channels, kChannelBytes, 2);
  FrameSpec spec = Fitted(dsd, channels, 16);
  // Plain coding gives every table entry a fixed width, which is what lets the bit position below
  // be computed.
  spec.filterCoding = {};
  spec.probabilityCoding = {};
  auto frame = WriteFrame(dsd.data(), channels, spec);
  // Header 1+3+1+1(map)+1(half) = 7 bits, filter 7+1+16*9, probability 6+1+64*7.
  const size_t arithmeticHeader = 7 + (7 + 1 + 16 * 9) + (6 + 1 + 64 * 7);
  // The sum is 7 + 152 + 455 = 614, counted from 0, so the bit lies in byte 76 under the mask 0x80
  // >> 6 = 0x02.
  frame[arithmeticHeader / 8] |= static_cast<uint8_t>(0x80 >> (arithmeticHeader % 8));
  Decoder one(channels);
  EXPECT_EQ(one.Decode(frame), -1);
  EXPECT_EQ(Message(one.error), "Invalid DST arithmetic header");
}

TEST(DstDecoder, TruncationInTheTablesFailsInTheArithmeticDataReadsZeros) {
  const unsigned channels = 2;
  const auto dsd = SigmaDeltaDsd(channels, kChannelBytes, 8);
  const auto frame = WriteFrame(dsd.data(), channels, Fitted(dsd, channels, 64));
  Decoder decoder(channels);
  // Ends inside the filters.
  ASSERT_EQ(decoder.Decode(frame.data(), 30), -1);
  EXPECT_STREQ(decoder.error, "Truncated DST frame [stage=prediction table, bit=240/240, sample=0/37632]");
  // Zero bytes after the frame are what a shorter frame reads anyway.
  auto padded = frame;
  // A frame carries no length of its own: decoding stops after 37632 samples per channel, and
  // bytes left over are not an error.
  padded.insert(padded.end(), 16, 0);
  ASSERT_EQ(decoder.Decode(padded), 0);
  const auto whole = decoder.out;
  EXPECT_TRUE(whole == dsd);
  ASSERT_EQ(decoder.Decode(frame), 0);
  EXPECT_TRUE(decoder.out == whole);
  // Cut inside the arithmetic data: still decodes, the missing bits as zeros.
  ASSERT_EQ(decoder.Decode(frame.data(), frame.size() - 40), 0) << decoder.error;
  // Channels are interleaved by byte, so 100 bytes are 50 of each channel, or its first 400
  // samples. The end is not compared, because the zeros read there replace real code bits.
  EXPECT_TRUE(std::equal(decoder.out.begin(), decoder.out.begin() + 100, dsd.begin()))
      << "what was there decodes as before";
  // A failure leaves the context usable.
  ASSERT_EQ(decoder.Decode(frame), 0);
  // Maps, tables and history are built anew for each coded frame, so nothing of the cut one
  // carries over.
  EXPECT_TRUE(decoder.out == dsd);
}

// The symbols a shared library exports: defined, global or weak, in .dynsym.
std::set<std::string> Exports(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::set<std::string> names;
  // A library that cannot be opened yields no bytes and so an empty set, which makes the
  // comparison fail instead of passing unnoticed.
  if (bytes.size() < sizeof(Elf64_Ehdr)) return names;
  const auto* header = reinterpret_cast<const Elf64_Ehdr*>(bytes.data());
  const auto* sections = reinterpret_cast<const Elf64_Shdr*>(bytes.data() + header->e_shoff);
  for (int i = 0; i < header->e_shnum; ++i) {
    if (sections[i].sh_type != SHT_DYNSYM) continue;
    // For a dynamic symbol table, sh_link is the index of the section with its strings, and
    // st_name is an offset into that section.
    const char* strings = bytes.data() + sections[sections[i].sh_link].sh_offset;
    const auto* symbols = reinterpret_cast<const Elf64_Sym*>(bytes.data() + sections[i].sh_offset);
    for (size_t s = 0; s < sections[i].sh_size / sizeof(Elf64_Sym); ++s) {
      const unsigned bind = ELF64_ST_BIND(symbols[s].st_info);
      // Undefined entries are what the library imports, such as memcpy. Weak ones count as exports
      // because inline and template functions would leak out in that form.
      if (symbols[s].st_shndx != SHN_UNDEF && (bind == STB_GLOBAL || bind == STB_WEAK)) {
        names.insert(strings + symbols[s].st_name);
      }
    }
  }
  return names;
}

TEST(DstDecoder, ExactlyFourExports) {
  // Comparing whole sets catches an extra symbol as well as a missing one, so a new export has to
  // be added here too.
  EXPECT_EQ(Exports(QUOR_DST_LIBRARY),
            (std::set<std::string>{"quor_dst_abi", "quor_dst_create", "quor_dst_decode", "quor_dst_destroy"}));
}

}  // namespace
