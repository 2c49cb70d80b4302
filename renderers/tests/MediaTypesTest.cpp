// The renderers' media types: which format blocks each build takes and the
// normalised form it keeps.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "RendererTestSupport.h"
#include "platform/dshow/ksmedia.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"
#include "renderers/QuorMediaTypes.h"

using namespace quor;

namespace {

// Adds a choice of sub-format to the support helper. Block align and byte rate are derived there,
// so a block agrees with itself until a test spoils one field on purpose.
WAVEFORMATEXTENSIBLE Extensible(WORD channels, DWORD rate, WORD bits, WORD valid, DWORD mask,
                                const GUID& sub = KSDATAFORMAT_SUBTYPE_PCM) {
  WAVEFORMATEXTENSIBLE f = quortest::Extensible(channels, rate, bits, valid, mask);
  f.SubFormat = sub;
  return f;
}

// The plain form has tag 1, no extra bytes and no mask. The struct is still of the extensible
// size; how much of it counts is decided by the length given to Type, 16 or 18 bytes for the plain
// blocks.
WAVEFORMATEXTENSIBLE Plain(WORD channels, DWORD rate, WORD bits) {
  WAVEFORMATEXTENSIBLE f = Extensible(channels, rate, bits, bits, 0);
  f.Format.wFormatTag = WAVE_FORMAT_PCM;
  f.Format.cbSize = 0;
  return f;
}

// A type over a copy of the block, `bytes` long.
struct Type {
  // Copies at most the struct itself. A shorter length cuts the block off, and a longer one, such
  // as the 41 bytes of a DoP row, leaves zeros at the end.
  Type(const GUID& subtype, const GUID& formatType, const WAVEFORMATEXTENSIBLE& f, ULONG bytes) : block(bytes) {
    std::memcpy(block.data(), &f, std::min<size_t>(bytes, sizeof f));
    mt.majortype = MEDIATYPE_Audio;
    mt.subtype = subtype;
    mt.formattype = formatType;
    mt.cbFormat = bytes;
    mt.pbFormat = block.data();
  }
  // Owns the bytes that mt.pbFormat points to. Moving a Type hands the buffer over and the pointer
  // stays good, but a copy would still point into the block of the Type it was copied from.
  std::vector<BYTE> block;
  AM_MEDIA_TYPE mt{};
};

Type Pcm(const WAVEFORMATEXTENSIBLE& f, ULONG bytes = 40) {
  return Type(MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, f, bytes);
}

Type Dop(DWORD rate, ULONG bytes = 40) {
  return Type(MEDIASUBTYPE_QuorDoP, FORMAT_QuorDoP, Extensible(2, rate, 24, 24, 3), bytes);
}

// The rate is bytes per second for one channel, eight DSD bits to a byte: DSD64 is 2822400 / 8 =
// 352800 and DSD512 is 22579200 / 8 = 2822400.
Type Dsd(DWORD rate) {
  return Type(MEDIASUBTYPE_QuorNativeDsd, FORMAT_QuorNativeDsd,
              Extensible(2, rate, 8, 8, 3, MEDIASUBTYPE_QuorNativeDsd), 40);
}

TEST(MediaTypes, TableOfBlocksAndTheirNormalisedForm) {
  // Six channels with a mask of only three bits, so the two counts disagree.
  WAVEFORMATEXTENSIBLE wrongMask = Extensible(6, 48000, 24, 24, 0x3F);
  wrongMask.dwChannelMask = 0x7;
  // One bit for one channel, so the count agrees. Only the position, above the highest defined
  // speaker, is left as the reason to refuse it.
  WAVEFORMATEXTENSIBLE highMask = Extensible(1, 48000, 16, 16, 0x40000);
  // More valid bits than the 16-bit container can hold.
  WAVEFORMATEXTENSIBLE validAbove = Extensible(2, 48000, 16, 24, 3);
  // Used under three subtypes: as plain PCM both builds must refuse it, the lossless private type
  // must too, and only the lossy private type on the lossy build takes it.
  WAVEFORMATEXTENSIBLE floatPlain = Extensible(2, 48000, 32, 32, 3, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
  WAVEFORMATEXTENSIBLE badAverage = Plain(2, 44100, 16);
  // 44100 frames of 4 bytes make 176400, so this says 176401.
  badAverage.Format.nAvgBytesPerSec += 1;
  WAVEFORMATEXTENSIBLE shortCb = Extensible(2, 44100, 16, 16, 3);
  shortCb.Format.cbSize = 21;

  // Plain blocks carry no mask, so the 3 and the 4 expected for stereo and mono are masks the
  // check has to supply: front left and right, and front centre. The rate limits are tried from
  // both sides: 7999 is refused and 8000 taken, 768000 taken and 768001 refused.
  struct Case {
    const char* what;
    Type type;
    bool lossy;
    HRESULT result;
    DWORD mask;  // of the normalised form, when accepted
    WORD valid;
  } cases[] = {
      {"16-byte PCMWAVEFORMAT, stereo", Pcm(Plain(2, 44100, 16), 16), false, S_OK, 3, 16},
      {"18-byte mono", Pcm(Plain(1, 8000, 24), 18), false, S_OK, 4, 24},
      {"17-byte block", Pcm(Plain(2, 44100, 16), 17), false, VFW_E_TYPE_NOT_ACCEPTED, 0, 0},
      {"tag 1 with 3 channels", Pcm(Plain(3, 44100, 16), 18), false, VFW_E_TYPE_NOT_ACCEPTED, 0, 0},
      {"8-bit", Pcm(Plain(2, 44100, 8), 18), false, VFW_E_TYPE_NOT_ACCEPTED, 0, 0},
      {"20-bit", Pcm(Extensible(2, 44100, 20, 20, 3)), false, VFW_E_TYPE_NOT_ACCEPTED, 0, 0},
      {"40-bit", Pcm(Extensible(2, 44100, 40, 40, 3)), false, VFW_E_TYPE_NOT_ACCEPTED, 0, 0},
      {"7999 Hz", Pcm(Plain(2, 7999, 16), 18), false, VFW_E_TYPE_NOT_ACCEPTED, 0, 0},
      {"768001 Hz", Pcm(Plain(2, 768001, 16), 18), false, VFW_E_TYPE_NOT_ACCEPTED, 0, 0},
      {"768000 Hz 8 channels", Pcm(Extensible(8, 768000, 32, 32, 0x63F)), false, S_OK, 0x63F, 32},
      {"byte rate off by one", Pcm(badAverage, 18), false, VFW_E_TYPE_NOT_ACCEPTED, 0, 0},
      {"24 in 32 extensible", Pcm(Extensible(2, 96000, 32, 24, 3)), false, S_OK, 3, 24},
      {"mask bits other than channels", Pcm(wrongMask), false, VFW_E_TYPE_NOT_ACCEPTED, 0, 0},
      {"mask beyond the speakers", Pcm(highMask), false, VFW_E_TYPE_NOT_ACCEPTED, 0, 0},
      {"24 valid in 16", Pcm(validAbove), false, VFW_E_TYPE_NOT_ACCEPTED, 0, 0},
      {"extensible cbSize 21", Pcm(shortCb), false, VFW_E_TYPE_NOT_ACCEPTED, 0, 0},
      {"extensible block of 39", Pcm(Extensible(2, 44100, 16, 16, 3), 39), false, VFW_E_TYPE_NOT_ACCEPTED, 0, 0},
      {"float as plain PCM, lossless", Pcm(floatPlain), false, VFW_E_TYPE_NOT_ACCEPTED, 0, 0},
      {"float as plain PCM, lossy", Pcm(floatPlain), true, VFW_E_TYPE_NOT_ACCEPTED, 0, 0},
      {"float, lossless private", Type(MEDIASUBTYPE_QuorLosslessPcm, FORMAT_QuorLosslessPcm, floatPlain, 40), false,
       VFW_E_TYPE_NOT_ACCEPTED, 0, 0},
      {"float, lossy private", Type(MEDIASUBTYPE_QuorLossyPcm, FORMAT_QuorLossyPcm, floatPlain, 40), true, S_OK, 3, 32},
      {"float 32/24, lossy private",
       Type(MEDIASUBTYPE_QuorLossyPcm, FORMAT_QuorLossyPcm,
            Extensible(2, 48000, 32, 24, 3, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT), 40),
       true, VFW_E_TYPE_NOT_ACCEPTED, 0, 0},
      {"lossless private", Type(MEDIASUBTYPE_QuorLosslessPcm, FORMAT_QuorLosslessPcm, Plain(2, 44100, 16), 18), false,
       S_OK, 3, 16},
      {"lossless private with a wave format type",
       Type(MEDIASUBTYPE_QuorLosslessPcm, FORMAT_WaveFormatEx, Plain(2, 44100, 16), 18), false, VFW_E_TYPE_NOT_ACCEPTED,
       0, 0},
      {"lossy private on the lossless build",
       Type(MEDIASUBTYPE_QuorLossyPcm, FORMAT_QuorLossyPcm, Plain(2, 44100, 16), 18), false, VFW_E_TYPE_NOT_ACCEPTED, 0,
       0},
      {"DoP 176400", Dop(176400), false, S_OK, 3, 24},
      {"DoP 352800 on the lossy build", Dop(352800), true, S_OK, 3, 24},
      {"DoP 88200", Dop(88200), false, VFW_E_TYPE_NOT_ACCEPTED, 0, 0},
      {"DoP block of 41", Dop(176400, 41), false, VFW_E_TYPE_NOT_ACCEPTED, 0, 0},
      {"native DSD512", Dsd(2822400), false, S_OK, 3, 8},
      {"native DSD64", Dsd(352800), true, S_OK, 3, 8},
      {"native DSD at a DoP rate", Dsd(176400), false, VFW_E_TYPE_NOT_ACCEPTED, 0, 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    WAVEFORMATEXTENSIBLE out{};
    // Starts as true so that a check which never writes it fails on the accepted integer rows.
    bool isFloat = true;
    Transport transport;
    EXPECT_EQ(CheckRendererType(&c.type.mt, c.lossy, &out, &isFloat, &transport), c.result);
    // For a refused type only the result counts; the zeros in those rows are never compared.
    if (c.result != S_OK) continue;
    // Whether the block came with 16, 18 or 40 bytes, the form kept is extensible, with the 22
    // extra bytes that go with it.
    EXPECT_EQ(out.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
    EXPECT_EQ(out.Format.cbSize, 22);
    EXPECT_EQ(out.dwChannelMask, c.mask);
    EXPECT_EQ(out.Samples.wValidBitsPerSample, c.valid);
    // The only accepted row with the lossy private subtype is the 32-bit float one, so the subtype
    // and valid bits can stand for the sub-format. An accepted row with 32-bit integers under that
    // subtype would need another condition here.
    EXPECT_EQ(isFloat, c.type.mt.subtype == MEDIASUBTYPE_QuorLossyPcm && c.valid == 32);
  }
  // With every out pointer null as well, the missing type has to be answered before anything is
  // written.
  EXPECT_EQ(CheckRendererType(nullptr, false, nullptr, nullptr, nullptr), E_POINTER);
}

// Takes the block of the accepted "DoP 176400" row and spoils one field at a time, so each refusal
// can only come from that field.
TEST(MediaTypes, DoPFieldsAreCheckedOneByOne) {
  struct Change {
    const char* field;
    // Changes just the named field and leaves those derived from it alone: 32 bits keeps the block
    // align of 6. The mask 0x600 still names two speakers, so counting its bits is not enough to
    // refuse it.
    void (*apply)(WAVEFORMATEXTENSIBLE&);
  } changes[] = {
      {"tag", [](WAVEFORMATEXTENSIBLE& f) { f.Format.wFormatTag = WAVE_FORMAT_PCM; }},
      {"cbSize", [](WAVEFORMATEXTENSIBLE& f) { f.Format.cbSize = 24; }},
      {"channels", [](WAVEFORMATEXTENSIBLE& f) { f.Format.nChannels = 6; }},
      {"bits", [](WAVEFORMATEXTENSIBLE& f) { f.Format.wBitsPerSample = 32; }},
      {"valid bits", [](WAVEFORMATEXTENSIBLE& f) { f.Samples.wValidBitsPerSample = 16; }},
      {"block align", [](WAVEFORMATEXTENSIBLE& f) { f.Format.nBlockAlign = 8; }},
      {"byte rate", [](WAVEFORMATEXTENSIBLE& f) { f.Format.nAvgBytesPerSec = 0; }},
      {"mask", [](WAVEFORMATEXTENSIBLE& f) { f.dwChannelMask = 0x600; }},
      {"sub-format", [](WAVEFORMATEXTENSIBLE& f) { f.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT; }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.field);
    // Built anew on each pass, or the changes would pile up and hide a field that is not checked.
    WAVEFORMATEXTENSIBLE f = Extensible(2, 176400, 24, 24, 3);
    c.apply(f);
    Type type(MEDIASUBTYPE_QuorDoP, FORMAT_QuorDoP, f, 40);
    EXPECT_EQ(CheckDopType(&type.mt, nullptr), VFW_E_TYPE_NOT_ACCEPTED);
  }
}

}  // namespace
