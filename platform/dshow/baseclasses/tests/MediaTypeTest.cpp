// CMediaType and the media-type helpers: ownership of the format block and of
// pUnk, copies, partial matching.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/objbase.h"
#include "platform/dshow/baseclasses/streams.h"

namespace {

// Counts its references so that the tests can see AddRef/Release balance.
struct CountedUnknown : IUnknown {
  // The initial 1 stands for the test's own reference.
  LONG refs = 1;
  STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  // Reaching zero does not delete the object: it lives on the test's stack, and refs must stay
  // readable after the last Release. The count is a plain LONG, so it suits one thread only.
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
};

// Builds a complete RGB32 video type whose format block is zero except for biWidth. Two results
// therefore have equal blocks exactly when their widths are equal.
CMediaType VideoType(LONG width) {
  CMediaType mt(&MEDIATYPE_Video);
  mt.SetSubtype(&MEDIASUBTYPE_RGB32);
  mt.SetFormatType(&FORMAT_VideoInfo);
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  // The block is compared as a whole later, so bytes left unset could make equal types look
  // different.
  std::memset(vih, 0, sizeof(*vih));
  vih->bmiHeader.biWidth = width;
  return mt;
}

TEST(MediaType, CopyOwnsItsOwnFormatBlock) {
  CMediaType original = VideoType(640);
  CMediaType copy(original);
  ASSERT_NE(copy.Format(), nullptr);
  // The pointers differ while the types compare equal, so equality must look at the contents of
  // the block and not at its address.
  EXPECT_NE(copy.Format(), original.Format());
  EXPECT_TRUE(copy == original);
  // Written through the copy only. If the block were shared, the original's 640 would turn into
  // 320 as well.
  reinterpret_cast<VIDEOINFOHEADER*>(copy.Format())->bmiHeader.biWidth = 320;
  EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER*>(original.Format())->bmiHeader.biWidth, 640);
  EXPECT_TRUE(copy != original);
}

TEST(MediaType, AssignmentReplacesAndSelfAssignmentKeeps) {
  CMediaType a = VideoType(100);
  CMediaType b = VideoType(200);
  a = b;
  EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER*>(a.Format())->bmiHeader.biWidth, 200);
  CMediaType& alias = a;
  // Assigning through a reference to the same object: freeing the old block before copying from it
  // would lose the width of 200.
  a = alias;
  ASSERT_NE(a.Format(), nullptr);
  EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER*>(a.Format())->bmiHeader.biWidth, 200);
  EXPECT_EQ(a.Set(alias), S_OK);
}

TEST(MediaType, PunkIsReferencedByCopiesAndReleasedByFree) {
  CountedUnknown unk;
  {
    CMediaType mt(&MEDIATYPE_Audio);
    mt.pUnk = &unk;
    // Storing the raw pointer in pUnk adds no reference, so the one that mt will release is added
    // by hand. The count goes from 1 to 2 here, to 3 with the created copy, to 2 after
    // DeleteMediaType and back to 1 when mt is destroyed.
    unk.AddRef();
    AM_MEDIA_TYPE* created = CreateMediaType(&mt);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(unk.refs, 3);
    DeleteMediaType(created);
    EXPECT_EQ(unk.refs, 2);
  }
  EXPECT_EQ(unk.refs, 1);
}

TEST(MediaType, FormatBufferHelpers) {
  CMediaType mt;
  BYTE bytes[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_TRUE(mt.SetFormat(bytes, sizeof(bytes)));
  EXPECT_EQ(mt.FormatLength(), 6u);
  BYTE* grown = mt.ReallocFormatBuffer(10);
  ASSERT_NE(grown, nullptr);
  // Growing from 6 to 10 bytes must keep the first 6; the 4 added bytes have no promised value and
  // are not compared.
  EXPECT_EQ(std::memcmp(grown, bytes, 6), 0);
  EXPECT_TRUE(mt.SetFormat(nullptr, 0));
  EXPECT_EQ(mt.Format(), nullptr);
  EXPECT_EQ(mt.FormatLength(), 0u);
  EXPECT_EQ(mt.AllocFormatBuffer(0), nullptr);
}

// Callers shorten a format by passing the type's own block back to it.
TEST(MediaType, SetFormatTakesThisTypesOwnBlock) {
  struct Case {
    ULONG from;
    ULONG length;
  } cases[] = {{0, 8}, {0, 3}, {2, 4}, {5, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "bytes " << c.from << ".." << c.from + c.length);
    CMediaType mt;
    const BYTE bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(mt.SetFormat(const_cast<BYTE*>(bytes), sizeof(bytes)));
    // The source lies inside the block being replaced, so its bytes must be saved before that
    // block is freed or overwritten. For {2, 4} the result is 3, 4, 5, 6.
    ASSERT_TRUE(mt.SetFormat(mt.Format() + c.from, c.length));
    ASSERT_EQ(mt.FormatLength(), c.length);
    EXPECT_EQ(std::memcmp(mt.Format(), bytes + c.from, c.length), 0);
  }
}

TEST(MediaType, CopyIgnoresALengthWithoutABlock) {
  AM_MEDIA_TYPE broken{};
  broken.majortype = MEDIATYPE_Audio;
  broken.cbFormat = 100;  // but no block
  AM_MEDIA_TYPE copy{};
  EXPECT_EQ(CopyMediaType(&copy, &broken), S_OK);
  // The length is brought into line with the missing block, so a reader of the copy does not
  // expect 100 bytes behind a null pointer.
  EXPECT_EQ(copy.cbFormat, 0u);
  EXPECT_EQ(copy.pbFormat, nullptr);
  EXPECT_EQ(CopyMediaType(nullptr, &broken), E_POINTER);
}

// A GUID_NULL field in the partial type acts as a wildcard. Once the format type is given, the
// block counts too: the last two rows differ only in width, 640 against 320, and only the first
// matches.
TEST(MediaType, MatchesPartialTable) {
  CMediaType full = VideoType(640);
  struct Case {
    const char* what;
    GUID major, sub, format;
    LONG width;  // 0: no format block
    BOOL expected;
  };
  const Case cases[] = {
      {"empty matches anything", GUID_NULL, GUID_NULL, GUID_NULL, 0, TRUE},
      {"major only", MEDIATYPE_Video, GUID_NULL, GUID_NULL, 0, TRUE},
      {"wrong major", MEDIATYPE_Audio, GUID_NULL, GUID_NULL, 0, FALSE},
      {"major and sub", MEDIATYPE_Video, MEDIASUBTYPE_RGB32, GUID_NULL, 0, TRUE},
      {"wrong sub", MEDIATYPE_Video, MEDIASUBTYPE_YV12, GUID_NULL, 0, FALSE},
      {"same format block", MEDIATYPE_Video, MEDIASUBTYPE_RGB32, FORMAT_VideoInfo, 640, TRUE},
      {"other format block", MEDIATYPE_Video, MEDIASUBTYPE_RGB32, FORMAT_VideoInfo, 320, FALSE},
  };
  for (const auto& c : cases) {
    CMediaType partial;
    partial.majortype = c.major;
    partial.subtype = c.sub;
    partial.formattype = c.format;
    if (c.width) {
      auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(partial.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
      std::memset(vih, 0, sizeof(*vih));
      vih->bmiHeader.biWidth = c.width;
    }
    EXPECT_EQ(full.MatchesPartial(&partial), c.expected) << c.what;
  }
}

TEST(MediaType, AudioTypeFromWaveFormat) {
  struct Case {
    WORD tag;
    GUID subtype;
    WORD cbSize;
    // A WAVEFORMATEX is 18 bytes and the extra bytes follow it, so the extensible row gives 18 +
    // 22 = 40.
    ULONG formatLength;
  };
  const Case cases[] = {
      {WAVE_FORMAT_PCM, MEDIASUBTYPE_PCM, 5, 18},  // PCM carries no extra bytes whatever cbSize says
      {WAVE_FORMAT_IEEE_FLOAT, MEDIASUBTYPE_IEEE_FLOAT, 0, 18},
      {WAVE_FORMAT_EXTENSIBLE, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, 22, 40},
  };
  for (const auto& c : cases) {
    // The larger structure is used for every row, so the 22 extra bytes really exist behind Format
    // when cbSize announces them.
    WAVEFORMATEXTENSIBLE wfx{};
    wfx.Format.wFormatTag = c.tag;
    wfx.Format.nChannels = 2;
    wfx.Format.nSamplesPerSec = 48000;
    wfx.Format.nBlockAlign = 8;
    wfx.Format.cbSize = c.cbSize;
    // Set in every row but used only for the extensible tag; the PCM row must still get its
    // subtype from the tag.
    wfx.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    AM_MEDIA_TYPE mt{};
    ASSERT_EQ(CreateAudioMediaType(&wfx.Format, &mt, TRUE), S_OK);
    EXPECT_EQ(mt.majortype, MEDIATYPE_Audio);
    EXPECT_EQ(mt.subtype, c.subtype) << c.tag;
    EXPECT_EQ(mt.formattype, FORMAT_WaveFormatEx);
    EXPECT_EQ(mt.lSampleSize, 8u);
    EXPECT_EQ(mt.cbFormat, c.formatLength) << c.tag;
    // A plain AM_MEDIA_TYPE has no destructor, so the format block is freed by hand in each round.
    FreeMediaType(mt);
    EXPECT_EQ(mt.pbFormat, nullptr);
  }
}

}  // namespace
