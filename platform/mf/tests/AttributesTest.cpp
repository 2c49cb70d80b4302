// Attribute stores and media types: typed items and their errors, the
// comparisons, copies, and the DirectShow representations of video types.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/dshow/dvdmedia.h"
#include "platform/dshow/strmif.h"
#include "platform/dshow/uuids.h"
#include "platform/mf/evr.h"
#include "platform/mf/mfapi.h"
#include "platform/modules/libloaderapi.h"

namespace {

// The three keys differ in their last byte alone, so a lookup that compared less than the whole
// GUID would mix them up.
DEFINE_GUID(kKeyA, 0x11111111, 0x2222, 0x3333, 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x01);
DEFINE_GUID(kKeyB, 0x11111111, 0x2222, 0x3333, 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x02);
DEFINE_GUID(kKeyC, 0x11111111, 0x2222, 0x3333, 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x03);

// Owns one reference and releases it at the end of the scope, also when an ASSERT leaves the test
// early.
template <class T>
struct Ref {
  T* p = nullptr;
  ~Ref() {
    if (p) p->Release();
  }
  T* operator->() const { return p; }
  // Gives the address of the raw pointer for use as an out parameter. It does not release what is
  // held, so the Ref must be empty at that point.
  T** operator&() { return &p; }
  operator T*() const { return p; }
};

// The 4 is an initial size, not a limit on the number of items.
Ref<IMFAttributes> NewStore() {
  Ref<IMFAttributes> store;
  EXPECT_EQ(S_OK, MFCreateAttributes(&store, 4));
  return store;
}

TEST(AttributesTest, EachTypeIsReadBackOnlyAsItsOwnType) {
  Ref<IMFAttributes> a = NewStore();
  const UINT8 blob[] = {1, 2, 3};
  ASSERT_EQ(S_OK, a->SetUINT32(kKeyA, 7));
  UINT32 u32 = 0;
  UINT64 u64 = 0;
  double d = 0;
  GUID g{};
  EXPECT_EQ(S_OK, a->GetUINT32(kKeyA, &u32));
  EXPECT_EQ(7u, u32);
  EXPECT_EQ(MF_E_INVALIDTYPE, a->GetUINT64(kKeyA, &u64));
  EXPECT_EQ(MF_E_ATTRIBUTENOTFOUND, a->GetUINT32(kKeyB, &u32));

  struct Case {
    const char* name;
    // A plain function pointer, which a lambda converts to just when it captures nothing; the
    // setters therefore work on the store they are passed.
    HRESULT (*set)(IMFAttributes*);
    MF_ATTRIBUTE_TYPE type;
  };
  static const UINT8* blobBytes = blob;
  const Case cases[] = {
      {"uint32", [](IMFAttributes* s) { return s->SetUINT32(kKeyB, 1); }, MF_ATTRIBUTE_UINT32},
      {"uint64", [](IMFAttributes* s) { return s->SetUINT64(kKeyB, 1ull << 40); }, MF_ATTRIBUTE_UINT64},
      {"double", [](IMFAttributes* s) { return s->SetDouble(kKeyB, 2.5); }, MF_ATTRIBUTE_DOUBLE},
      {"guid", [](IMFAttributes* s) { return s->SetGUID(kKeyB, kKeyC); }, MF_ATTRIBUTE_GUID},
      {"string", [](IMFAttributes* s) { return s->SetString(kKeyB, L"abc"); }, MF_ATTRIBUTE_STRING},
      {"blob", [](IMFAttributes* s) { return s->SetBlob(kKeyB, blobBytes, 3); }, MF_ATTRIBUTE_BLOB},
      {"unknown", [](IMFAttributes* s) { return s->SetUnknown(kKeyB, s); }, MF_ATTRIBUTE_IUNKNOWN},
  };
  // Each round overwrites the same key with another type, which also shows that a setter replaces
  // an item whose type differs instead of refusing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(S_OK, c.set(a));
    MF_ATTRIBUTE_TYPE type{};
    ASSERT_EQ(S_OK, a->GetItemType(kKeyB, &type));
    EXPECT_EQ(c.type, type);
    // Every typed getter but the item's own refuses it.
    EXPECT_EQ(c.type == MF_ATTRIBUTE_UINT32 ? S_OK : MF_E_INVALIDTYPE, a->GetUINT32(kKeyB, &u32));
    EXPECT_EQ(c.type == MF_ATTRIBUTE_UINT64 ? S_OK : MF_E_INVALIDTYPE, a->GetUINT64(kKeyB, &u64));
    EXPECT_EQ(c.type == MF_ATTRIBUTE_DOUBLE ? S_OK : MF_E_INVALIDTYPE, a->GetDouble(kKeyB, &d));
    EXPECT_EQ(c.type == MF_ATTRIBUTE_GUID ? S_OK : MF_E_INVALIDTYPE, a->GetGUID(kKeyB, &g));
    UINT32 length = 0;
    EXPECT_EQ(c.type == MF_ATTRIBUTE_STRING ? S_OK : MF_E_INVALIDTYPE, a->GetStringLength(kKeyB, &length));
    EXPECT_EQ(c.type == MF_ATTRIBUTE_BLOB ? S_OK : MF_E_INVALIDTYPE, a->GetBlobSize(kKeyB, &length));
    IUnknown* unknown = nullptr;
    EXPECT_EQ(c.type == MF_ATTRIBUTE_IUNKNOWN ? S_OK : MF_E_INVALIDTYPE,
              a->GetUnknown(kKeyB, IID_PPV_ARGS(&unknown)));
    // Non-null just in the round that stored an object, where GetUnknown handed out a reference of
    // its own.
    if (unknown) unknown->Release();
  }
  // The last round stored the store inside itself. Without this delete its count could not reach
  // zero when the Ref lets go, and it would leak.
  EXPECT_EQ(S_OK, a->DeleteItem(kKeyB));  // drops the reference on the store itself
  // The comma operator runs the setter first and yields the getter's value. The default passed is
  // 0, so a failed read cannot pass for the stored value; 1 << 40 also needs more than 32 bits.
  EXPECT_EQ(1ull << 40, (a->SetUINT64(kKeyC, 1ull << 40), MFGetAttributeUINT64(a, kKeyC, 0)));
  EXPECT_EQ(2.5, (a->SetDouble(kKeyC, 2.5), MFGetAttributeDouble(a, kKeyC, 0)));
  // kKeyB was deleted above, so the helper returns the default it was given.
  EXPECT_EQ(9u, MFGetAttributeUINT32(a, kKeyB, 9));
  EXPECT_EQ(S_OK, a->SetGUID(kKeyC, kKeyA));
  EXPECT_EQ(S_OK, a->GetGUID(kKeyC, &g));
  EXPECT_EQ(kKeyA, g);
  // kKeyA still holds a UINT32, so key and type are right and the null pointer alone causes the
  // error.
  EXPECT_EQ(E_POINTER, a->GetUINT32(kKeyA, nullptr));
}

TEST(AttributesTest, StringsAndBlobsNeedRoomForTheWholeValue) {
  Ref<IMFAttributes> a = NewStore();
  ASSERT_EQ(S_OK, a->SetString(kKeyA, L"EVR Input0"));
  UINT32 length = 0;
  ASSERT_EQ(S_OK, a->GetStringLength(kKeyA, &length));
  EXPECT_EQ(10u, length);
  wchar_t small[10];
  // Ten characters fit in the array but the terminator does not, and the call fails instead of
  // cutting the text short. One more element, below, is exactly enough.
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER), a->GetString(kKeyA, small, 10, &length));
  wchar_t exact[11];
  ASSERT_EQ(S_OK, a->GetString(kKeyA, exact, 11, &length));
  EXPECT_EQ(std::wstring(L"EVR Input0"), exact);
  LPWSTR allocated = nullptr;
  ASSERT_EQ(S_OK, a->GetAllocatedString(kKeyA, &allocated, &length));
  EXPECT_EQ(std::wstring(L"EVR Input0"), allocated);
  CoTaskMemFree(allocated);

  const UINT8 bytes[] = {9, 8, 7, 6};
  ASSERT_EQ(S_OK, a->SetBlob(kKeyB, bytes, 4));
  UINT8 out[4] = {};
  UINT32 size = 0;
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER), a->GetBlob(kKeyB, out, 3, &size));
  // The full size is reported even though the call failed, so a caller can allocate that much and
  // try again.
  EXPECT_EQ(4u, size);
  ASSERT_EQ(S_OK, a->GetBlob(kKeyB, out, 4, &size));
  EXPECT_EQ(0, std::memcmp(out, bytes, 4));
  UINT8* copy = nullptr;
  ASSERT_EQ(S_OK, a->GetAllocatedBlob(kKeyB, &copy, &size));
  EXPECT_EQ(0, std::memcmp(copy, bytes, 4));
  CoTaskMemFree(copy);

  // The generic item of a blob is a counted byte vector, and goes back in.
  PROPVARIANT item;
  PropVariantInit(&item);
  ASSERT_EQ(S_OK, a->GetItem(kKeyB, &item));
  EXPECT_EQ(VT_VECTOR | VT_UI1, item.vt);
  ASSERT_EQ(4u, item.caub.cElems);
  EXPECT_EQ(7, item.caub.pElems[2]);
  ASSERT_EQ(S_OK, a->SetItem(kKeyC, item));
  BOOL equal = FALSE;
  // Compares type and contents: the item read from kKeyB equals the one just stored under kKeyC.
  EXPECT_EQ(S_OK, a->CompareItem(kKeyC, item, &equal));
  EXPECT_TRUE(equal);
  // Frees the byte vector that GetItem allocated. It has to happen before vt is overwritten,
  // because the tag tells PropVariantClear what to free.
  PropVariantClear(&item);
  item.vt = VT_I2;  // not an attribute type
  EXPECT_EQ(MF_E_INVALIDTYPE, a->SetItem(kKeyC, item));
  // With a null value pointer GetItem only reports whether the key is present; the next line is
  // the same question for a key that was not set.
  EXPECT_EQ(S_OK, a->GetItem(kKeyA, nullptr));
  EXPECT_EQ(MF_E_ATTRIBUTENOTFOUND, a->GetItem(GUID_NULL, nullptr));
}

// Our store holds A and B, theirs the same two values plus C, so the match types differ only in
// how they treat the extra item.
TEST(AttributesTest, ComparisonsFollowTheMatchType) {
  Ref<IMFAttributes> ours = NewStore(), theirs = NewStore();
  ours->SetUINT32(kKeyA, 1);
  ours->SetUINT32(kKeyB, 2);
  theirs->SetUINT32(kKeyA, 1);
  theirs->SetUINT32(kKeyB, 2);
  theirs->SetUINT32(kKeyC, 3);
  struct Case {
    MF_ATTRIBUTES_MATCH_TYPE match;
    BOOL expected;
  };
  // C has no partner in our store, which fails THEIR_ITEMS, and the counts 2 and 3 fail ALL_ITEMS.
  // SMALLER checks from our side, as we have fewer items, and finds both.
  const Case cases[] = {
      {MF_ATTRIBUTES_MATCH_OUR_ITEMS, TRUE},     {MF_ATTRIBUTES_MATCH_THEIR_ITEMS, FALSE},
      {MF_ATTRIBUTES_MATCH_ALL_ITEMS, FALSE},    {MF_ATTRIBUTES_MATCH_INTERSECTION, TRUE},
      {MF_ATTRIBUTES_MATCH_SMALLER, TRUE},
  };
  for (const auto& c : cases) {
    // Starts as the opposite of the expected answer, so a Compare that returned S_OK without
    // writing a result would be caught.
    BOOL result = !c.expected;
    ASSERT_EQ(S_OK, ours->Compare(theirs, c.match, &result));
    EXPECT_EQ(c.expected, result) << c.match;
  }
  // A differing shared value breaks every match.
  ours->SetUINT32(kKeyB, 5);
  // B is now 5 on our side and 2 on theirs. Both stores have the key, so no match type can leave
  // it out, and the expected column no longer applies.
  for (const auto& c : cases) {
    BOOL result = TRUE;
    ASSERT_EQ(S_OK, ours->Compare(theirs, c.match, &result));
    EXPECT_FALSE(result) << c.match;
  }
}

TEST(AttributesTest, ItemsKeepTheirOrderAndCopyWhole) {
  Ref<IMFAttributes> a = NewStore(), b = NewStore();
  a->SetUINT32(kKeyC, 3);
  a->SetString(kKeyA, L"x");
  a->SetUINT32(kKeyC, 4);  // replaced in place
  // An item that the source lacks, put there to show later that CopyAllItems empties the target
  // first.
  b->SetUINT32(kKeyB, 99);
  UINT32 count = 0;
  ASSERT_EQ(S_OK, a->GetCount(&count));
  EXPECT_EQ(2u, count);
  GUID key{};
  PROPVARIANT value;
  PropVariantInit(&value);
  // Index 0 is still kKeyC, the first key set, now with the value 4: replacing a value keeps its
  // position. The value is a plain integer, so it needs no PropVariantClear.
  ASSERT_EQ(S_OK, a->GetItemByIndex(0, &key, &value));
  EXPECT_EQ(kKeyC, key);
  EXPECT_EQ(4u, value.ulVal);
  // Two items have the indexes 0 and 1, so 2 is the first one out of range.
  EXPECT_EQ(E_INVALIDARG, a->GetItemByIndex(2, &key, nullptr));
  ASSERT_EQ(S_OK, a->CopyAllItems(b));
  BOOL same = FALSE;
  ASSERT_EQ(S_OK, a->Compare(b, MF_ATTRIBUTES_MATCH_ALL_ITEMS, &same));
  EXPECT_TRUE(same);
  EXPECT_EQ(MF_E_ATTRIBUTENOTFOUND, b->GetItem(kKeyB, nullptr));  // the old items went
  EXPECT_EQ(S_OK, a->DeleteItem(kKeyB));                           // absent: nothing to do
  EXPECT_EQ(S_OK, a->DeleteAllItems());
  a->GetCount(&count);
  EXPECT_EQ(0u, count);
}

// Builds the smallest type the comparisons need. The frame size is packed into one UINT64 with the
// width in the upper half: 320x240 becomes 0x00000140000000F0.
Ref<IMFMediaType> VideoType(const GUID& subtype, UINT32 width, UINT32 height) {
  Ref<IMFMediaType> type;
  EXPECT_EQ(S_OK, MFCreateMediaType(&type));
  type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  type->SetGUID(MF_MT_SUBTYPE, subtype);
  MFSetAttributeSize(type, MF_MT_FRAME_SIZE, width, height);
  return type;
}

TEST(MediaTypeTest, IsEqualNamesWhatAgrees) {
  Ref<IMFMediaType> a = VideoType(MFVideoFormat_NV12, 320, 240), b = VideoType(MFVideoFormat_NV12, 320, 240);
  DWORD flags = 0;
  EXPECT_EQ(S_OK, a->IsEqual(b, &flags));
  // All four flags at once: 1 + 2 + 4 + 8.
  EXPECT_EQ(0xFu, flags);
  // The frame size belongs to the format data, so just the 0x4 flag is lost and 0xB remains. User
  // data still agrees because neither type has any.
  MFSetAttributeSize(b, MF_MT_FRAME_SIZE, 640, 480);
  EXPECT_EQ(S_FALSE, a->IsEqual(b, &flags));
  EXPECT_EQ(MF_MEDIATYPE_EQUAL_MAJOR_TYPES | MF_MEDIATYPE_EQUAL_FORMAT_TYPES | MF_MEDIATYPE_EQUAL_FORMAT_USER_DATA,
            flags);
  // Now the subtype differs as well, which takes away the 0x2 flag and leaves 0x9.
  b->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_RGB32);
  EXPECT_EQ(S_FALSE, a->IsEqual(b, &flags));
  EXPECT_EQ(MF_MEDIATYPE_EQUAL_MAJOR_TYPES | MF_MEDIATYPE_EQUAL_FORMAT_USER_DATA, flags);
  EXPECT_EQ(E_INVALIDARG, a->IsEqual(nullptr, &flags));

  GUID major{};
  EXPECT_EQ(S_OK, a->GetMajorType(&major));
  EXPECT_EQ(MFMediaType_Video, major);
  BOOL compressed = FALSE;
  // IsCompressedFormat answers from this attribute: samples that do not depend on one another
  // count as uncompressed.
  a->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, TRUE);
  ASSERT_EQ(S_OK, a->IsCompressedFormat(&compressed));
  EXPECT_FALSE(compressed);
  Ref<IMFMediaType> empty;
  MFCreateMediaType(&empty);
  EXPECT_EQ(MF_E_ATTRIBUTENOTFOUND, empty->GetMajorType(&major));
  IMFVideoMediaType* video = nullptr;
  // The object from MFCreateMediaType also answers to the video interface when its major type is
  // video.
  ASSERT_EQ(S_OK, a->QueryInterface(IID_PPV_ARGS(&video)));
  video->Release();
}

TEST(MediaTypeTest, DirectShowVideoInfo2CarriesSizeRateAspectInterlaceAndColour) {
  VIDEOINFOHEADER2 vih{};
  vih.rcSource = {0, 0, 720, 576};
  vih.rcTarget = vih.rcSource;
  // The frame time of 24000/1001 fps in 100 ns units: 10000000 * 1001 / 24000 = 417083.33, rounded
  // down.
  vih.AvgTimePerFrame = 417083;
  vih.dwInterlaceFlags = AMINTERLACE_IsInterlaced | AMINTERLACE_Field1First | AMINTERLACE_DisplayModeBobOrWeave;
  vih.dwPictAspectRatioX = 16;
  vih.dwPictAspectRatioY = 9;
  // Colour: limited range (2), BT.709 matrix (1), BT.709 primaries (2), HLG (16).
  vih.dwControlFlags = AMCONTROL_USED | AMCONTROL_COLORINFO_PRESENT | (2u << 12) | (1u << 15) | (2u << 22) |
                       (16u << 27);
  vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih.bmiHeader.biWidth = 720;
  vih.bmiHeader.biHeight = 576;
  vih.bmiHeader.biBitCount = 12;
  // For a FourCC format the first field of the subtype GUID is the FourCC itself, which is what
  // biCompression holds.
  vih.bmiHeader.biCompression = MEDIASUBTYPE_NV12.Data1;
  AM_MEDIA_TYPE mt{};
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = MEDIASUBTYPE_NV12;
  mt.formattype = FORMAT_VideoInfo2;
  mt.cbFormat = sizeof vih;
  mt.pbFormat = reinterpret_cast<BYTE*>(&vih);

  Ref<IMFMediaType> type;
  ASSERT_EQ(S_OK, MFCreateMediaType(&type));
  ASSERT_EQ(S_OK, MFInitMediaTypeFromAMMediaType(type, &mt));
  UINT32 w = 0, h = 0;
  ASSERT_EQ(S_OK, MFGetAttributeSize(type, MF_MT_FRAME_SIZE, &w, &h));
  EXPECT_EQ(720u, w);
  EXPECT_EQ(576u, h);
  ASSERT_EQ(S_OK, MFGetAttributeRatio(type, MF_MT_FRAME_RATE, &w, &h));
  EXPECT_EQ(24000u, w);
  EXPECT_EQ(1001u, h);
  ASSERT_EQ(S_OK, MFGetAttributeRatio(type, MF_MT_PIXEL_ASPECT_RATIO, &w, &h));
  // The picture aspect is divided by the frame's own shape: (16 * 576) : (9 * 720) = 9216 : 6480,
  // which reduces by 144 to 64:45.
  EXPECT_EQ(64u, w);  // 16:9 over 720x576
  EXPECT_EQ(45u, h);
  // Interlaced with field 1 first, and no flag for single fields, means both fields share a sample
  // with the upper one leading.
  EXPECT_EQ(UINT32(MFVideoInterlace_FieldInterleavedUpperFirst), MFGetAttributeUINT32(type, MF_MT_INTERLACE_MODE, 0));
  EXPECT_EQ(UINT32(MFNominalRange_16_235), MFGetAttributeUINT32(type, MF_MT_VIDEO_NOMINAL_RANGE, 0));
  EXPECT_EQ(UINT32(MFVideoTransferMatrix_BT709), MFGetAttributeUINT32(type, MF_MT_YUV_MATRIX, 0));
  EXPECT_EQ(UINT32(MFVideoPrimaries_BT709), MFGetAttributeUINT32(type, MF_MT_VIDEO_PRIMARIES, 0));
  EXPECT_EQ(UINT32(MFVideoTransFunc_HLG), MFGetAttributeUINT32(type, MF_MT_TRANSFER_FUNCTION, 0));
  // The lighting bits of the control flags were left at zero, which means unknown, and an unknown
  // value is left out of the store instead of being written as 0.
  EXPECT_EQ(MF_E_ATTRIBUTENOTFOUND, type->GetItem(MF_MT_VIDEO_LIGHTING, nullptr));

  // And back: the same format block.
  AM_MEDIA_TYPE* back = nullptr;
  ASSERT_EQ(S_OK, type->GetRepresentation(FORMAT_VideoInfo2, reinterpret_cast<void**>(&back)));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(MEDIASUBTYPE_NV12, back->subtype);
  ASSERT_EQ(sizeof(VIDEOINFOHEADER2), back->cbFormat);
  const auto* out = reinterpret_cast<const VIDEOINFOHEADER2*>(back->pbFormat);
  EXPECT_EQ(417083, out->AvgTimePerFrame);
  // The picture aspect is computed back from the pixel aspect: (720 * 64) : (576 * 45) = 46080 :
  // 25920 = 16:9.
  EXPECT_EQ(16u, out->dwPictAspectRatioX);
  EXPECT_EQ(9u, out->dwPictAspectRatioY);
  EXPECT_EQ(vih.dwControlFlags, out->dwControlFlags);
  EXPECT_EQ(720, out->bmiHeader.biWidth);
  EXPECT_EQ(576, out->bmiHeader.biHeight);
  // The source block left biSizeImage at zero, so this value is worked out: NV12 takes 12 bits a
  // pixel, giving 622080 bytes.
  EXPECT_EQ(720u * 576u * 3u / 2u, out->bmiHeader.biSizeImage);
  EXPECT_TRUE(out->dwInterlaceFlags & AMINTERLACE_IsInterlaced);
  // Frees the AM_MEDIA_TYPE together with its format block, so back and out are invalid from here
  // on.
  EXPECT_EQ(S_OK, type->FreeRepresentation(FORMAT_VideoInfo2, back));
  void* none = nullptr;
  EXPECT_EQ(MF_E_UNSUPPORTED_REPRESENTATION, type->GetRepresentation(FORMAT_MFVideoFormat, &none));

  // Only the major type changes; the format block is still a good video one, so the audio type is
  // what gets refused.
  mt.majortype = MEDIATYPE_Audio;
  EXPECT_EQ(MF_E_INVALIDMEDIATYPE, MFInitMediaTypeFromAMMediaType(type, &mt));
}

TEST(MediaTypeTest, RgbTypesMapToDirect3DFormatSubtypesAndKeepTheirOrientation) {
  VIDEOINFOHEADER vih{};
  vih.AvgTimePerFrame = 400000;
  vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih.bmiHeader.biWidth = 64;
  // A positive height in a bitmap header means that the bottom row comes first in memory.
  vih.bmiHeader.biHeight = 32;  // bottom-up
  vih.bmiHeader.biBitCount = 32;
  AM_MEDIA_TYPE mt{};
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = MEDIASUBTYPE_RGB32;
  mt.formattype = FORMAT_VideoInfo;
  mt.cbFormat = sizeof vih;
  mt.pbFormat = reinterpret_cast<BYTE*>(&vih);
  Ref<IMFMediaType> type;
  ASSERT_EQ(S_OK, MFCreateMediaType(&type));
  ASSERT_EQ(S_OK, MFInitMediaTypeFromAMMediaType(type, &mt));
  GUID subtype{};
  ASSERT_EQ(S_OK, type->GetGUID(MF_MT_SUBTYPE, &subtype));
  EXPECT_EQ(MFVideoFormat_RGB32, subtype);
  // The Media Foundation subtype starts with the Direct3D format number, 22 for X8R8G8B8, unlike
  // the DirectShow GUID that went in.
  EXPECT_EQ(22u, subtype.Data1);
  // Bottom-up rows give a negative stride: 64 pixels * 4 bytes = 256, so -256. The attribute is a
  // UINT32, hence the cast; readers have to cast it back to a signed type.
  EXPECT_EQ(static_cast<UINT32>(-256), MFGetAttributeUINT32(type, MF_MT_DEFAULT_STRIDE, 0));
  UINT32 num = 0, den = 0;
  MFGetAttributeRatio(type, MF_MT_FRAME_RATE, &num, &den);
  // 10000000 / 400000 = 25 frames a second.
  EXPECT_EQ(25u, num);
  EXPECT_EQ(1u, den);
  AM_MEDIA_TYPE* back = nullptr;
  ASSERT_EQ(S_OK, type->GetRepresentation(FORMAT_VideoInfo, reinterpret_cast<void**>(&back)));
  EXPECT_EQ(MEDIASUBTYPE_RGB32, back->subtype);
  const auto* out = reinterpret_cast<const VIDEOINFOHEADER*>(back->pbFormat);
  // Still positive, so the negative stride was turned back into a bottom-up header.
  EXPECT_EQ(32, out->bmiHeader.biHeight);
  EXPECT_EQ(DWORD(BI_RGB), out->bmiHeader.biCompression);
  EXPECT_EQ(400000, out->AvgTimePerFrame);
  type->FreeRepresentation(FORMAT_VideoInfo, back);

  Ref<IMFVideoMediaType> video;
  ASSERT_EQ(S_OK, MFCreateVideoMediaTypeFromSubtype(&MFVideoFormat_YUY2, &video));
  ASSERT_EQ(S_OK, video->GetGUID(MF_MT_SUBTYPE, &subtype));
  EXPECT_EQ(MFVideoFormat_YUY2, subtype);
}

TEST(MediaFoundationTimeTest, FrameRatesAndTimesConvertBothWays) {
  struct Case {
    UINT32 num, den;
    UINT64 average;
  };
  // The averages are rounded to whole 100 ns units: 30000/1001 gives 333666.67 and becomes 333667.
  const Case cases[] = {{24000, 1001, 417083}, {30000, 1001, 333667}, {60000, 1001, 166833},
                        {25, 1, 400000},       {50, 1, 200000},       {24, 1, 416667}};
  for (const auto& c : cases) {
    UINT64 average = 0;
    ASSERT_EQ(S_OK, MFFrameRateToAverageTimePerFrame(c.num, c.den, &average));
    EXPECT_EQ(c.average, average) << c.num << "/" << c.den;
    UINT32 num = 0, den = 0;
    // Dividing back does not give the exact rate, as 10000000 / 417083 is not 24000/1001. The
    // conversion therefore has to recognise the common rates from their rounded times.
    ASSERT_EQ(S_OK, MFAverageTimePerFrameToFrameRate(c.average, &num, &den));
    EXPECT_EQ(c.num, num);
    EXPECT_EQ(c.den, den);
  }
  UINT32 num = 0, den = 0;
  // Not one of the rates in the table: 10000000 / 500000 reduces to 20/1.
  ASSERT_EQ(S_OK, MFAverageTimePerFrameToFrameRate(500000, &num, &den));  // 20 fps
  EXPECT_EQ(20u, num);
  EXPECT_EQ(1u, den);
  // 3.33 becomes 3 and, on the next line, 6.67 becomes 7: the quotient is rounded to the nearest
  // whole number.
  EXPECT_EQ(3, MFllMulDiv(10, 1, 3, 0));
  EXPECT_EQ(7, MFllMulDiv(20, 1, 3, 0));  // 6.67 rounds up
  // 2^62 * 4 is 2^64, which does not fit in a LONGLONG, and the result stops at the largest value
  // instead of wrapping.
  EXPECT_EQ(0x7FFFFFFFFFFFFFFFll, MFllMulDiv(1ll << 62, 4, 1, 0));
  EXPECT_EQ(417083, MFllMulDiv(10000000, 1001, 24000, 0));
  EXPECT_EQ(S_OK, MFStartup(MF_VERSION, MFSTARTUP_FULL));
  // A refused version does not count as a start, so the single MFShutdown below balances the one
  // successful MFStartup.
  EXPECT_EQ(MF_E_BAD_STARTUP_VERSION, MFStartup(0x00010070, MFSTARTUP_FULL));
  EXPECT_EQ(S_OK, MFShutdown());
}

// Programs that look functions up at run time must get the same addresses as code linked against
// them, so each lookup is compared with the function's own address.
TEST(MediaFoundationModulesTest, ProgramsFindTheFunctionsInTheirLibrariesByName) {
  HMODULE mfplat = LoadLibraryW(L"mfplat.dll");
  HMODULE evr = LoadLibraryW(L"evr.dll");
  ASSERT_NE(mfplat, nullptr);
  ASSERT_NE(evr, nullptr);
  EXPECT_EQ(reinterpret_cast<FARPROC>(&MFCreateMediaType), GetProcAddress(mfplat, "MFCreateMediaType"));
  EXPECT_EQ(reinterpret_cast<FARPROC>(&MFCreateVideoSampleFromSurface),
            GetProcAddress(evr, "MFCreateVideoSampleFromSurface"));
  EXPECT_EQ(reinterpret_cast<FARPROC>(&MFCreateDXSurfaceBuffer), GetProcAddress(evr, "MFCreateDXSurfaceBuffer"));
  // An unknown name has to give null, since programs use that to detect a function that is not
  // available.
  EXPECT_EQ(nullptr, GetProcAddress(evr, "MFCreateMediaTypeThatDoesNotExist"));
  // Each LoadLibraryW took a reference on its module, and these calls give them back.
  FreeLibrary(mfplat);
  FreeLibrary(evr);
}

}  // namespace
