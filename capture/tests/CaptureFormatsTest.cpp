/*
 * Checks how the formats offered by a capture pin become a list of type names and a list of sizes,
 * and how a format is labelled, stored and changed. A fake pin hands out media types with
 * capability records; LoadStreamFormats groups them, fills two real combo boxes and reports the
 * chosen type. The expected labels tie these steps together, since types and sizes are found again
 * by their text. The storage test puts its own profile store in place and must take it out before
 * it ends.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/AppProfile.h"
#include "app/ProfileStore.h"
#include "capture/CaptureFormats.h"
#include "capture/tests/ComboEntries.h"
#include "platform/base/utf.h"
#include "platform/com/ComObject.h"
#include "platform/dshow/amvideo.h"
#include "platform/dshow/dvdmedia.h"
#include "platform/dshow/uuids.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/user/winuser.h"
#include "platform/user/winuser_controls.h"

namespace {

constexpr DWORD kYuy2 = 0x32595559;

// Subtypes made from a FOURCC differ only in Data1, so the remaining fields can be borrowed from
// any member of the family, here YUY2.
GUID FourccSubtype(DWORD fourcc) {
  GUID g = MEDIASUBTYPE_YUY2;
  g.Data1 = fourcc;
  return g;
}

// Compression 0 gives the RGB24 subtype whatever the bit count, so a label such as RGB32 has to
// come from the header. The default interval, 333333 units of 100 ns, is 30 frames a second.
CMediaType Video(LONG width, LONG height, DWORD compression, WORD bits, REFERENCE_TIME interval = 333333) {
  CMediaType mt(&MEDIATYPE_Video);
  mt.subtype = compression == 0 ? MEDIASUBTYPE_RGB24 : FourccSubtype(compression);
  mt.SetFormatType(&FORMAT_VideoInfo);
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  // A new format block isn't cleared. Fields not set below, such as biSizeImage, must be zero,
  // because comparing two media types compares the bytes of their blocks.
  std::memset(vih, 0, sizeof(VIDEOINFOHEADER));
  vih->AvgTimePerFrame = interval;
  vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih->bmiHeader.biWidth = width;
  vih->bmiHeader.biHeight = height;
  vih->bmiHeader.biBitCount = bits;
  vih->bmiHeader.biCompression = compression;
  return mt;
}

CMediaType Audio(DWORD rate, WORD bits, WORD channels) {
  CMediaType mt(&MEDIATYPE_Audio);
  mt.SetSubtype(&MEDIASUBTYPE_PCM);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  auto* wfx = reinterpret_cast<WAVEFORMATEX*>(mt.AllocFormatBuffer(sizeof(WAVEFORMATEX)));
  std::memset(wfx, 0, sizeof(WAVEFORMATEX));
  wfx->wFormatTag = 1;
  wfx->nChannels = channels;
  wfx->nSamplesPerSec = rate;
  wfx->wBitsPerSample = bits;
  // One sample of all channels: 6 channels of 24 bits take 18 bytes, so 48000 Hz gives 864000
  // bytes a second.
  wfx->nBlockAlign = static_cast<WORD>(channels * bits / 8);
  wfx->nAvgBytesPerSec = rate * wfx->nBlockAlign;
  return mt;
}

VIDEO_STREAM_CONFIG_CAPS Range(SIZE min, SIZE max, int gx, int gy) {
  VIDEO_STREAM_CONFIG_CAPS caps{};
  caps.MinOutputSize = min;
  caps.MaxOutputSize = max;
  caps.OutputGranularityX = gx;
  caps.OutputGranularityY = gy;
  return caps;
}

// A pin offering the formats a test gives, with a present format or none.
template <class Caps>
class FakeConfig : public qmv::platform::ComObject<IAMStreamConfig> {
 public:
  std::vector<std::pair<CMediaType, Caps>> offered;
  std::unique_ptr<CMediaType> current;
  // The size reported for a capability record. A test sets another value to act as a device whose
  // records the list can't read.
  int recordSize = sizeof(Caps);
  // The index whose GetStreamCaps call fails; -1 matches none.
  int failingIndex = -1;

  STDMETHODIMP SetFormat(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  STDMETHODIMP GetFormat(AM_MEDIA_TYPE** mt) override {
    // No present format is reported as a failure, which callers have to accept as a normal case.
    if (!current) return E_FAIL;
    *mt = CreateMediaType(current.get());
    return S_OK;
  }
  STDMETHODIMP GetNumberOfCapabilities(int* count, int* size) override {
    *count = static_cast<int>(offered.size());
    *size = recordSize;
    return S_OK;
  }
  // Each call allocates a new media type that the caller must free. The caps buffer must have room
  // for a whole Caps, and the index must be below the number of offered formats.
  STDMETHODIMP GetStreamCaps(int index, AM_MEDIA_TYPE** mt, BYTE* caps) override {
    if (index == failingIndex) return E_FAIL;
    *mt = CreateMediaType(&offered[static_cast<std::size_t>(index)].first);
    std::memcpy(caps, &offered[static_cast<std::size_t>(index)].second, sizeof(Caps));
    return S_OK;
  }
};

std::wstring Text(const CString& s) { return std::wstring(s.GetString(), static_cast<std::size_t>(s.GetLength())); }

// Owns a hidden parent window with the two combo boxes. The parent is declared first because the
// boxes are created as its children while the members are initialised; destroying it destroys them
// too.
class CaptureFormatsTest : public ::testing::Test {
 protected:
  HWND parent = CreateWindowExW(0, L"Static", L"", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
  HWND typeList = Combo();
  HWND sizeList = Combo();
  ~CaptureFormatsTest() override { DestroyWindow(parent); }

  HWND Combo() {
    // CBS_SORT orders entries by text, so a position in the box says nothing about the order in
    // which the pin offered the formats.
    return CreateWindowExW(0, L"ComboBox", L"", WS_CHILD | CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL, 0, 0, 100, 200,
                           parent, nullptr, nullptr, nullptr);
  }
  static std::vector<std::wstring> Entries(HWND list) { return ComboEntries(list); }
  static std::wstring Chosen(HWND list) {
    const LRESULT at = SendMessageW(list, CB_GETCURSEL, 0, 0);
    if (at == CB_ERR) return L"(none)";
    // CB_GETLBTEXT isn't told the size of the buffer, so labels read here must stay below 128
    // characters.
    wchar_t text[128] = {};
    SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text));
    return text;
  }
};

// One offered format stands for a whole range of sizes. Those of the standard table that lie
// within the range and on its steps are added, with the rate of the offered format.
TEST_F(CaptureFormatsTest, ASingleFormatIsOfferedInTheStandardSizesThatFitTheDevice) {
  FakeConfig<VIDEO_STREAM_CONFIG_CAPS> pin;
  // Widths in steps of 32: every width of the table but 720 is one.
  pin.offered.push_back({Video(640, 480, kYuy2, 16), Range({160, 120}, {768, 576}, 32, 1)});
  pin.current = std::make_unique<CMediaType>(Video(640, 480, kYuy2, 16));
  CVidFormatArray list;
  CMediaType chosen;
  LoadStreamFormats(&pin, list, typeList, sizeList, chosen);

  EXPECT_EQ(Entries(typeList), std::vector<std::wstring>({L"YUY2"}));
  const std::vector<std::wstring> sizes = Entries(sizeList);
  auto has = [&](const wchar_t* label) { return std::find(sizes.begin(), sizes.end(), label) != sizes.end(); };
  // The rate is 10000000 / 333333, shown with two decimals.
  EXPECT_TRUE(has(L"640x480 30.00"));
  EXPECT_TRUE(has(L"160x120 30.00"));
  EXPECT_TRUE(has(L"320x240 30.00"));
  EXPECT_TRUE(has(L"768x576 30.00"));
  // 720 is not a step of 32; 192x144 is, and 4:3.
  EXPECT_FALSE(has(L"720x480 30.00"));
  // 192 is 6 * 32, and 192 * 3 equals 144 * 4, so it is a valid step and needs no separate 4:3
  // entry.
  EXPECT_TRUE(has(L"192x144 30.00"));
  EXPECT_FALSE(has(L"192x144 30.00 i00 4:3"));
  // Not 4:3: a second entry says 4:3 in a second video-info header.
  EXPECT_TRUE(has(L"768x288 30.00"));
  // 768 * 3 is 2304 but 288 * 4 is only 1152, so the shape of the pixels has to be told apart from
  // the size.
  EXPECT_TRUE(has(L"768x288 30.00 i00 4:3"));
  EXPECT_EQ(Chosen(typeList), L"YUY2");
  EXPECT_EQ(Chosen(sizeList), L"640x480 30.00");
  EXPECT_TRUE(IsWindowEnabled(typeList));
  EXPECT_TRUE(IsWindowEnabled(sizeList));
  // The result is the pin's present format itself, not an entry built from the standard table.
  EXPECT_TRUE(chosen == *pin.current);

  // The added sizes carry their own image size; the 4:3 copy keeps the bitmap header.
  for (const auto& item : list.Groups()[0]->items) {
    if (list.DescribeSize(item.get()) != L"768x288 30.00 i00 4:3") continue;
    ASSERT_EQ(item->mt.cbFormat, sizeof(VIDEOINFOHEADER2));
    const auto* vih2 = reinterpret_cast<const VIDEOINFOHEADER2*>(item->mt.pbFormat);
    EXPECT_EQ(vih2->bmiHeader.biSizeImage, 768u * 288u * 2u);
    EXPECT_EQ(vih2->bmiHeader.biCompression, kYuy2);
    EXPECT_EQ(vih2->AvgTimePerFrame, 333333);
  }
}

// Five formats are offered: one is a repeat and one can't be read, which leaves two YUY2 sizes and
// one RGB24 size.
TEST_F(CaptureFormatsTest, ListedFormatsGroupByNameOnceEachAndGetNoStandardSizes) {
  FakeConfig<VIDEO_STREAM_CONFIG_CAPS> pin;
  const auto range = Range({160, 120}, {768, 576}, 8, 8);
  pin.offered = {{Video(640, 480, kYuy2, 16), range},
                 {Video(320, 240, kYuy2, 16), range},
                 {Video(640, 480, kYuy2, 16), range},  // the same again: listed once
                 {Video(352, 288, 0, 24, 400000), range},
                 {Video(160, 120, 0x47504A4D, 24), range}};
  // The last entry is counted by the pin but fails when read. It has to be passed over without
  // spoiling the formats before it.
  pin.failingIndex = 4;
  CVidFormatArray list;
  CMediaType chosen;
  LoadStreamFormats(&pin, list, typeList, sizeList, chosen);
  ASSERT_EQ(list.Groups().size(), 2u);
  // Groups keep the order in which the pin offers them, so YUY2 is first here although the sorted
  // box shows it second.
  EXPECT_EQ(Text(list.Groups()[0]->name), L"YUY2");
  EXPECT_EQ(list.Groups()[0]->items.size(), 2u);
  // The single RGB24 format takes standard sizes, the YUY2 pair none.
  EXPECT_GT(list.Groups()[1]->items.size(), 1u);
  EXPECT_EQ(Text(list.Groups()[1]->name), L"RGB24");
  // Sorted lists; without a present format the first format is chosen.
  EXPECT_EQ(Entries(typeList), std::vector<std::wstring>({L"RGB24", L"YUY2"}));
  // The default follows the pin's order and not the box's: YUY2 was offered first.
  EXPECT_EQ(Chosen(typeList), L"YUY2");
  EXPECT_EQ(Chosen(sizeList), L"640x480 30.00");

  // Another type picked: its sizes, the old size not among them.
  SendMessageW(typeList, CB_SETCURSEL, 0, 0);
  // Position 0 is RGB24 after sorting. Its format runs at 25.00 frames a second, so the earlier
  // label with 30.00 has no match; FALSE tells the caller that no size is selected.
  EXPECT_FALSE(RefillSizeList(list, typeList, sizeList));
  EXPECT_EQ(Chosen(sizeList), L"(none)");
  EXPECT_NE(std::find(Entries(sizeList).begin(), Entries(sizeList).end(), L"352x288 25.00"), Entries(sizeList).end());
}

TEST_F(CaptureFormatsTest, WithoutCapabilitiesThePresentFormatIsOfferedWithMadeUpRanges) {
  FakeConfig<VIDEO_STREAM_CONFIG_CAPS> pin;
  pin.current = std::make_unique<CMediaType>(Video(352, 288, kYuy2, 16, 400000));
  pin.recordSize = 64;  // not the record this list reads: the capabilities are not used
  pin.offered.push_back({Video(640, 480, kYuy2, 16), Range({160, 120}, {768, 576}, 16, 1)});
  CVidFormatArray list;
  CMediaType chosen;
  LoadStreamFormats(&pin, list, typeList, sizeList, chosen);
  ASSERT_EQ(list.Groups().size(), 1u);
  ASSERT_EQ(list.Groups()[0]->items.size(), 1u);
  // The limits are made up, and only InputSize comes from the present format. The longest
  // interval, 100000000 units of 100 ns, is ten seconds a frame.
  const VIDEO_STREAM_CONFIG_CAPS& caps = list.Groups()[0]->items[0]->caps;
  EXPECT_EQ(caps.MinOutputSize.cx, 64);
  EXPECT_EQ(caps.MaxOutputSize.cy, 576);
  EXPECT_EQ(caps.OutputGranularityX, 16);
  EXPECT_EQ(caps.InputSize.cx, 352);
  EXPECT_EQ(caps.MaxFrameInterval, 100000000);
  EXPECT_EQ(Chosen(sizeList), L"352x288 25.00");

  // Nothing at all: the chosen type is left without a major type.
  FakeConfig<VIDEO_STREAM_CONFIG_CAPS> silent;
  // The list and the boxes are used again on purpose: entries of the first call must be gone, and
  // the boxes disabled.
  LoadStreamFormats(&silent, list, typeList, sizeList, chosen);
  EXPECT_TRUE(chosen.majortype == GUID_NULL);
  EXPECT_FALSE(IsWindowEnabled(typeList));
  EXPECT_TRUE(Entries(typeList).empty());
}

// 800x600 lies outside the offered range, and with two formats of the type no standard sizes are
// added, so no entry can match it. The type is still found by name, and the chosen format stays
// the device's own.
TEST_F(CaptureFormatsTest, APresentFormatNotListedChoosesItsTypeAndNoSize) {
  FakeConfig<VIDEO_STREAM_CONFIG_CAPS> pin;
  const auto range = Range({160, 120}, {768, 576}, 8, 8);
  pin.offered = {{Video(640, 480, kYuy2, 16), range}, {Video(320, 240, kYuy2, 16), range}};
  pin.current = std::make_unique<CMediaType>(Video(800, 600, kYuy2, 16));
  CVidFormatArray list;
  CMediaType chosen;
  LoadStreamFormats(&pin, list, typeList, sizeList, chosen);
  EXPECT_EQ(Chosen(typeList), L"YUY2");
  EXPECT_EQ(Entries(sizeList).size(), 2u);
  EXPECT_EQ(Chosen(sizeList), L"(none)");
  EXPECT_TRUE(chosen == *pin.current);
}

TEST(CaptureFormatLabels, VideoAndAudioFormatsAndSizes) {
  CVidFormatArray video;
  CAudFormatArray audio;
  struct Case {
    CMediaType mt;
    const wchar_t* format;
  };
  // RGB, BITF and RLE labels end in the bit count; JPEG and FOURCC labels do without it.
  Case cases[] = {{Video(1, 1, 0, 32), L"RGB32"},
                  {Video(1, 1, 3, 16), L"BITF16"},
                  {Video(1, 1, 1, 8), L"RLE8"},
                  {Video(1, 1, 4, 24), L"JPEG"},
                  {Video(1, 1, 0x47504A4D, 24), L"MJPG"}};
  for (const auto& c : cases) EXPECT_EQ(Text(video.DescribeFormat(&c.mt)), c.format);
  EXPECT_EQ(Text(video.DescribeFormat(nullptr)), L"Default");
  CMediaType bare(&MEDIATYPE_Video);
  // The name has to come from the subtype, as there is no header to read.
  bare.subtype = FourccSubtype(0x3231564E);  // NV12, no format block
  EXPECT_EQ(Text(video.DescribeFormat(&bare)), L"NV12");
  bare.subtype = FORMAT_VideoInfo2;  // not of the FOURCC family
  EXPECT_EQ(Text(video.DescribeFormat(&bare)), L"Default");

  CMediaType cd = Audio(44100, 16, 2);
  EXPECT_EQ(Text(audio.DescribeFormat(&cd)), L"PCM ");
  CFormatItem<AUDIO_STREAM_CONFIG_CAPS> item;
  item.mt = cd;
  // 44100 * 16 * 2 is 1411200 bits a second, cut to 1411. The sample rate is padded to six
  // characters, and the bit rate to at least three, as the next label shows.
  EXPECT_EQ(Text(audio.DescribeSize(&item)), L" 44100KHz 16bps stereo 1411kbps ");
  item.mt = Audio(8000, 8, 1);
  EXPECT_EQ(Text(audio.DescribeSize(&item)), L"  8000KHz 8bps mono  64kbps ");
  item.mt = Audio(48000, 24, 6);
  EXPECT_EQ(Text(audio.DescribeSize(&item)), L" 48000KHz 24bps 6 channels 6912kbps ");
  // Changes the tag inside the existing block. A tag without a name is shown as three hexadecimal
  // digits.
  reinterpret_cast<WAVEFORMATEX*>(item.mt.pbFormat)->wFormatTag = 0x55;
  EXPECT_EQ(Text(audio.DescribeFormat(&item.mt)), L"0x055 ");
  EXPECT_EQ(Text(audio.DescribeSize(nullptr)), L"Unknown");

  CFormatItem<VIDEO_STREAM_CONFIG_CAPS> none;
  // An interval of 0 must give the rate 0.00 and not a division by zero; a negative height is
  // shown with its sign.
  none.mt = Video(720, -576, kYuy2, 16, 0);
  EXPECT_EQ(Text(video.DescribeSize(&none)), L"720x-576 0.00");
}

TEST(CaptureFormatStorage, ADeviceFormatIsKeptBelowCaptureAndReadBack) {
  const auto path = qmv::testing::MakeTestDir("capture-formats") / "profile.ini";
  ProfileStore store(CString(qmv::platform::Utf8ToWide(path.string()).c_str()));
  store.Clear();
  // From here the profile functions use this local store, so it must be taken out again before the
  // test returns and the store is destroyed.
  SetAppProfileStore(&store);
  const CString device = L"@device:pnp:\\\\?\\usb#vid_046d&pid_0825#1\\global";
  // Backslashes become slashes, because the key is placed below "Capture\" and would otherwise be
  // split into further levels.
  EXPECT_EQ(Text(DeviceFormatKey(device)), L"@device:pnp://?/usb#vid_046d&pid_0825#1/global");

  CMediaType format = Video(640, 480, kYuy2, 16);
  format.lSampleSize = 614400;
  SaveDeviceFormat(device, &format);
  const CString section = L"Capture\\" + DeviceFormatKey(device);
  BYTE* record = nullptr;
  UINT bytes = 0;
  ASSERT_TRUE(AppGetProfileBinary(section, L"MediaType", &record, &bytes));
  std::unique_ptr<BYTE[]> owner(record);
  // 88 bytes is AM_MEDIA_TYPE with 8-byte pointers: formattype follows 44 bytes of other fields,
  // and cbFormat stands at 72, behind padding and pUnk. The layout is checked byte by byte since
  // stored records depend on it.
  EXPECT_EQ(bytes, 88u);
  EXPECT_EQ(std::memcmp(record + 44, &FORMAT_VideoInfo, 16), 0);
  ULONG formatBytes = 0;
  std::memcpy(&formatBytes, record + 72, 4);
  EXPECT_EQ(formatBytes, sizeof(VIDEOINFOHEADER));

  AM_MEDIA_TYPE* read = nullptr;
  ASSERT_TRUE(LoadDeviceFormat(device, &read));
  EXPECT_TRUE(CMediaType(*read) == format);
  EXPECT_EQ(read->lSampleSize, 614400u);
  // A stored pointer would mean nothing in a later run, so it must come back null. The type read
  // belongs to the caller, who frees it.
  EXPECT_EQ(read->pUnk, nullptr);
  DeleteMediaType(read);

  // A record of another length restores nothing.
  const BYTE shortRecord[40] = {};
  AppWriteProfileBinary(section, L"MediaType", shortRecord, 40);
  EXPECT_FALSE(LoadDeviceFormat(device, &read));
  // On failure the output is set to null, so a caller has no old pointer left to free.
  EXPECT_EQ(read, nullptr);
  SaveDeviceFormat(L"", &format);  // no device: nothing written
  SetAppProfileStore(nullptr);
}

TEST(CaptureFormatChoice, TheSizeAndRateAreAppliedAndTheImageSizeNeverWrapsAround) {
  struct Case {
    WORD bits;
    int width, height;
    bool applied;
    DWORD sizeImage;
  };
  const Case cases[] = {
      {16, 640, 480, true, 614400},
      {24, 1920, -1080, true, 6220800},          // a negative height is made positive
      {32, 32767, 32767, true, 4294705156u},     // bits * height * width passes 32 bits before the / 8
      {48, 32767, 32767, false, 640 * 480 * 2},  // no header can say that size: refused, nothing changed
  };
  // At 32 bits the largest case is 32767 * 32767 * 4 = 4294705156, just below the 32-bit limit of
  // 4294967295. At 48 bits it would be 6442057734, so the call must refuse it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    VIDEOINFOHEADER vih{};
    vih.AvgTimePerFrame = 333333;
    vih.bmiHeader.biBitCount = c.bits;
    vih.bmiHeader.biWidth = 640;
    vih.bmiHeader.biHeight = 480;
    vih.bmiHeader.biSizeImage = 640 * 480 * 2;
    AM_MEDIA_TYPE mt{};
    mt.formattype = FORMAT_VideoInfo;
    mt.cbFormat = sizeof(vih);
    // The block is the local header, so changes can be read from vih directly; this media type
    // must not be freed.
    mt.pbFormat = reinterpret_cast<BYTE*>(&vih);
    EXPECT_EQ(c.applied, ApplyVideoFormatChoice(mt, 25.0, c.width, c.height));
    EXPECT_EQ(c.sizeImage, vih.bmiHeader.biSizeImage);
    // A refused choice must leave height, image size and rate all as they were, even though the
    // rate alone would have been valid.
    EXPECT_EQ(c.applied ? std::abs(c.height) : 480, vih.bmiHeader.biHeight);
    EXPECT_EQ(c.applied ? 400000 : 333333, vih.AvgTimePerFrame);
  }
  // No size typed: only the rate; no rate: only the size.
  VIDEOINFOHEADER vih{};
  vih.bmiHeader.biBitCount = 16;
  vih.bmiHeader.biWidth = 320;
  vih.bmiHeader.biHeight = 240;
  AM_MEDIA_TYPE mt{};
  mt.formattype = FORMAT_VideoInfo;
  mt.cbFormat = sizeof(vih);
  mt.pbFormat = reinterpret_cast<BYTE*>(&vih);
  // A width of 0 means that no size was given, even with a height beside it, so the width stays
  // 320. The rate becomes 10000000 / 29.97, rounded to 333667.
  EXPECT_TRUE(ApplyVideoFormatChoice(mt, 29.97, 0, 480));
  EXPECT_EQ(320, vih.bmiHeader.biWidth);
  EXPECT_EQ(333667, vih.AvgTimePerFrame);
  // A rate of 0 keeps the interval set by the call before.
  EXPECT_TRUE(ApplyVideoFormatChoice(mt, 0, 640, 480));
  EXPECT_EQ(333667, vih.AvgTimePerFrame);
  EXPECT_EQ(640, vih.bmiHeader.biWidth);
}

}  // namespace
