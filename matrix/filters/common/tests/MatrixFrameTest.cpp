// The shared declarations: class table, interfaces, the 5.1 float type and
// the registry reads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "TestSupport.h"
#include "matrix/filters/common/MatrixLibrary.h"
#include "platform/com/objbase.h"
#include "platform/dshow/uuids.h"

using namespace quormatrix;
using namespace matrixtest;

namespace {

// The braced text of a GUID takes 38 characters and a terminator, so 40 are enough. The buffer
// starts zeroed, so a failed conversion gives an empty string that matches none of the expected
// texts.
std::wstring GuidText(const GUID& guid) {
  wchar_t text[40] = {};
  StringFromGUID2(guid, text, 40);
  return text;
}

TEST(MatrixClasses, EachLibraryHasItsNameIdentifierMeritAndPins) {
  // The three vectors run in parallel: entry p of each describes pin p, so a new row needs them
  // all at the same length. The class identifier is kept as text, which makes a mismatch readable
  // in the test output.
  struct Case {
    const AMOVIESETUP_FILTER* setup;
    const wchar_t* name;
    const wchar_t* clsid;
    std::vector<std::wstring> pins;
    std::vector<BOOL> outputs;
    std::vector<BOOL> rendered;
  };
  const Case cases[] = {
      {&sudQuorMatrixAlac,
       L"Quor-Matrix ALAC",
       L"{25A046C8-0D74-45DC-A1E1-8D4B61730A29}",
       {L"5.1 Float PCM"},
       {TRUE},
       {FALSE}},
      {&sudQuorMatrixFlac,
       L"Quor-Matrix FLAC",
       L"{4E01D16A-59D2-44F1-A5D2-9A1C324B0C8A}",
       {L"5.1 Float PCM"},
       {TRUE},
       {FALSE}},
      {&sudQuorMatrixWav,
       L"Quor-Matrix WAV",
       L"{8AE7BA54-D8B5-42E1-8CD7-47F286563A19}",
       {L"5.1 Float PCM"},
       {TRUE},
       {FALSE}},
      {&sudQuorMatrixTransform,
       L"Quor-Matrix PCM Transform",
       L"{7D2B72A2-E1C7-4A27-B740-73EA52919043}",
       {L"Stereo PCM Input", L"5.1 Float PCM Output"},
       {FALSE, TRUE},
       {FALSE, FALSE}},
      {&sudQuorMatrixRenderer,
       L"Quor-Matrix Renderer",
       L"{B0534192-19D4-47B9-AF6B-9E9143E48D67}",
       {L"PCM"},
       {FALSE},
       {TRUE}},
      {&sudQuorMatrixAc3Renderer,
       L"Quor-Matrix AC3 Renderer",
       L"{71B693E4-993A-46DB-958D-44510892A137}",
       {L"PCM 5.1"},
       {FALSE},
       {TRUE}},
  };
  for (const Case& c : cases) {
    // The name is narrowed one character at a time, which is enough for these ASCII names and
    // labels any failure with the library it belongs to.
    SCOPED_TRACE(testing::Message() << std::string(c.name, c.name + std::wcslen(c.name)));
    EXPECT_EQ(std::wstring(c.setup->strName), c.name);
    EXPECT_EQ(GuidText(*c.setup->clsID), c.clsid);
    EXPECT_EQ(c.setup->dwMerit, 0x200000u);
    // This has to end the test on a mismatch, because the loop below uses the setup's pin count to
    // index the expected vectors.
    ASSERT_EQ(c.setup->nPins, c.pins.size());
    for (UINT p = 0; p < c.setup->nPins; ++p) {
      const AMOVIESETUP_PIN& pin = c.setup->lpPin[p];
      EXPECT_EQ(std::wstring(pin.strName), c.pins[p]);
      EXPECT_EQ(pin.bOutput, c.outputs[p]);
      EXPECT_EQ(pin.bRendered, c.rendered[p]);
      EXPECT_FALSE(pin.bZero);
      EXPECT_FALSE(pin.bMany);
      // The pointer is dereferenced, so a setup table must point at CLSID_NULL and not leave the
      // field null.
      EXPECT_EQ(*pin.clsConnectsToFilter, CLSID_NULL);
      // With no media types the unsigned nMediaTypes - 1 would wrap around and index far outside
      // the list, hence the assertion first.
      ASSERT_GE(pin.nMediaTypes, 1u);
      // The last type is the float one on every pin: a pin with a single type has it at index 0,
      // the transform's input has it at index 1 behind integer PCM.
      EXPECT_EQ(*pin.lpMediaType[pin.nMediaTypes - 1].clsMajorType, MEDIATYPE_Audio);
      EXPECT_EQ(*pin.lpMediaType[pin.nMediaTypes - 1].clsMinorType, MEDIASUBTYPE_IEEE_FLOAT);
    }
  }
  // The transform's input also takes integer PCM, listed first.
  EXPECT_EQ(sudQuorMatrixTransform.lpPin[0].nMediaTypes, 2u);
  EXPECT_EQ(*sudQuorMatrixTransform.lpPin[0].lpMediaType[0].clsMinorType, MEDIASUBTYPE_PCM);
}

TEST(MatrixInterfaces, CarryTheirPublishedIids) {
  // Callers ask for these interfaces by identifier, so a changed digit would cut off a client
  // built against the old value.
  EXPECT_EQ(GuidText(__uuidof(IQuorMatrixControl)), L"{B767FD90-2C30-48A6-991E-713981A65741}");
  EXPECT_EQ(GuidText(__uuidof(IQuorMatrixModeControl)), L"{FA97CDA4-DAB7-4CE1-9B3A-A2FF110C59A4}");
}

TEST(MatrixMediaType, OutputTypeIsTheFortyByteSixChannelFloatFormat) {
  CMediaType type;
  ASSERT_EQ(BuildMatrixOutputType(&type, 44100), S_OK);
  EXPECT_EQ(*type.Type(), MEDIATYPE_Audio);
  EXPECT_EQ(*type.Subtype(), MEDIASUBTYPE_IEEE_FLOAT);
  EXPECT_EQ(*type.FormatType(), FORMAT_WaveFormatEx);
  EXPECT_TRUE(type.IsFixedSize());
  EXPECT_EQ(type.GetSampleSize(), 24u);
  EXPECT_FALSE(type.IsTemporalCompressed());
  // The comparison below reads 40 bytes, so a shorter format block has to stop the test here.
  ASSERT_EQ(type.FormatLength(), 40u);
  // Byte by byte, as the documented layout puts it.
  const unsigned char expected[40] = {0xFE, 0xFF, 6,    0,    0x44, 0xAC, 0,    0,  // tag, channels, rate
                                      0x60, 0x26, 0x10, 0,                          // 44100 * 24
                                      24,   0,    32,   0,    22,   0,              // align, bits, cbSize
                                      32,   0,    0x0F, 0x06, 0,    0,              // valid bits, mask
                                      3,    0,    0,    0,    0,    0,    0x10, 0,
                                      0x80, 0,    0,    0xAA, 0,    0x38, 0x9B, 0x71};
  EXPECT_EQ(std::memcmp(type.Format(), expected, 40), 0);

  DWORD rate = 0;
  EXPECT_TRUE(IsMatrixOutputType(&type, &rate));
  EXPECT_EQ(rate, 44100u);
  // Only the speaker mask changes, from 0x60F to 0x3F, so the refusal that follows can come from
  // nothing else in the type.
  reinterpret_cast<WAVEFORMATEXTENSIBLE*>(type.Format())->dwChannelMask = 0x3F;
  EXPECT_FALSE(IsMatrixOutputType(&type));
  EXPECT_FALSE(IsMatrixOutputType(nullptr));
  EXPECT_EQ(BuildMatrixOutputType(nullptr, 48000), E_POINTER);
}

TEST(MatrixSettings, ModeWordsMapWithoutRegardToCase) {
  struct Case {
    const wchar_t* word;
    int mode;
  };
  // Mode 0 is both the meaning of some words and the answer to an unknown or empty one. The entry
  // pl3 shows that a word must match as a whole, not by its first letters.
  const Case cases[] = {{L"surround", 5}, {L"Dolby-Surround", 5}, {L"PL1", 1},    {L"prologic1", 1},
                        {L"pl2", 2},      {L"ProLogic2", 2},      {L"sQ", 3},     {L"QS", 4},
                        {L"ds", 0},       {L"stereo", 0},         {L"bypass", 0}, {L"", 0},
                        {L"pl3", 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(MatrixModeFromRegistryWord(c.word), c.mode);
  }
}

TEST(MatrixSettings, RegistryModeReadsOnlyAShortString) {
  // This has to come before the writes below, since it expects no Mode value at all.
  EXPECT_EQ(ReadRegistryMatrixMode(), 0) << "missing";
  SetMatrixString(L"Mode", L"PROLOGIC2");
  EXPECT_EQ(ReadRegistryMatrixMode(), 2);
  // This is sq followed by 61 spaces, 63 characters in all and one fewer than the length refused
  // below. Without the spaces the word would give mode 3.
  SetMatrixString(L"Mode", std::wstring(63, L' ').replace(0, 2, L"sq"));
  EXPECT_EQ(ReadRegistryMatrixMode(), 0) << "padded words are not words";
  // Two and 62 make 64 characters. The string reader is asked directly, because mode 0 alone could
  // not tell a refused value from an unknown word.
  SetMatrixString(L"Mode", L"sq" + std::wstring(62, L'x'));
  EXPECT_FALSE(ReadMatrixString(L"Mode").has_value()) << "64 characters is too long";
  // The number 3 is itself a valid mode, so the 0 expected next shows that a DWORD is not taken as
  // the mode.
  SetMatrixDword(L"Mode", 3);
  EXPECT_EQ(ReadRegistryMatrixMode(), 0) << "a value of another type";
  EXPECT_EQ(ReadMatrixDword(L"Mode"), 3u);
  EXPECT_FALSE(ReadMatrixDword(L"Missing").has_value());
}

}  // namespace
