/*
 * Turns the media types a pin reports through IAMStreamConfig into named groups of items, and
 * shows them in a type list and a size list. The entries of both combo boxes carry raw pointers
 * into the format array, so the array must outlive the entries and must not be emptied while they
 * are still in use. Loading fills the array, then the lists, then the chosen type; a later change
 * of type refills the size list through those stored pointers. The described texts double as group
 * names and as search keys for restoring a selection. The rest keeps a device's media type in the
 * profile and edits the rate and size of a video header.
 */
#include "capture/CaptureFormats.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "app/AppProfile.h"
#include "common/ComboBoxHelpers.h"
#include "platform/com/objbase.h"
#include "platform/dshow/amvideo.h"
#include "platform/dshow/dvdmedia.h"
#include "platform/dshow/uuids.h"
#include "platform/user/winuser.h"

// Two sizes, 768x288 and 768x576, stand here twice; the second one builds an equal media type,
// which AddMediaType drops.
const SIZE StandardCaptureSizes[24] = {
    {160, 120}, {192, 144}, {320, 240}, {384, 288}, {480, 240}, {512, 288}, {480, 360}, {512, 384},
    {640, 240}, {768, 288}, {640, 480}, {768, 576}, {704, 240}, {704, 288}, {704, 480}, {704, 576},
    {720, 240}, {720, 288}, {720, 480}, {720, 576}, {768, 240}, {768, 288}, {768, 480}, {768, 576},
};

// Equality covers the format block byte for byte, so two types that differ in nothing but the
// frame interval count as different entries. The sample size and the fixed-size and compression
// flags are not compared.
template <class T>
bool CFormatArray<T>::SameMediaType(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b) {
  if (a.majortype != b.majortype || a.subtype != b.subtype || a.formattype != b.formattype || a.cbFormat != b.cbFormat)
    return false;
  // Two types without a format block are equal whatever their pointers hold, and memcmp is not
  // reached with null.
  if (a.cbFormat == 0) return true;
  return a.pbFormat && b.pbFormat && std::memcmp(a.pbFormat, b.pbFormat, a.cbFormat) == 0;
}

// The body of SameMediaType is in this file while the class template is in the header, so other
// files that use the two arrays link against these instantiations.
template class CFormatArray<VIDEO_STREAM_CONFIG_CAPS>;
template class CFormatArray<AUDIO_STREAM_CONFIG_CAPS>;

namespace {

// The "…-0000-0010-8000-00AA00389B71" family of subtypes names a FOURCC or a
// wave format tag in its first field.
bool IsFourccSubtype(const GUID& subtype) {
  // A GUID in text form takes 38 characters and a terminator, so 40 is enough. StringFromGUID2
  // writes capital hex digits, which the case-sensitive search below relies on.
  wchar_t text[40] = {};
  StringFromGUID2(subtype, text, 40);
  return std::wcsstr(text, L"0000-0010-8000-00AA00389B71") != nullptr;
}

// The lowest byte is the first character: 0x32595559 gives 59 55 59 32, which reads "YUY2".
CString Fourcc(DWORD value) {
  CString text;
  text.Format(L"%c%c%c%c", static_cast<wchar_t>(value & 0xFF), static_cast<wchar_t>((value >> 8) & 0xFF),
              static_cast<wchar_t>((value >> 16) & 0xFF), static_cast<wchar_t>((value >> 24) & 0xFF));
  return text;
}

// The result points into the type's own format block and is valid as long as that block is. The
// length is checked before the cast, so a non-null result also tells callers that the whole
// video-info structure is there.
const BITMAPINFOHEADER* VideoHeader(const AM_MEDIA_TYPE* mt) {
  if (!mt || !mt->pbFormat) return nullptr;
  if (mt->formattype == FORMAT_VideoInfo && mt->cbFormat >= sizeof(VIDEOINFOHEADER))
    return &reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat)->bmiHeader;
  if (mt->formattype == FORMAT_VideoInfo2 && mt->cbFormat >= sizeof(VIDEOINFOHEADER2))
    return &reinterpret_cast<const VIDEOINFOHEADER2*>(mt->pbFormat)->bmiHeader;
  return nullptr;
}

BITMAPINFOHEADER* VideoHeader(AM_MEDIA_TYPE* mt) {
  return const_cast<BITMAPINFOHEADER*>(VideoHeader(static_cast<const AM_MEDIA_TYPE*>(mt)));
}

// Makes no checks of its own: call it after VideoHeader has returned non-null for the same type.
// The result is in units of 100 ns.
REFERENCE_TIME FrameInterval(const AM_MEDIA_TYPE* mt) {
  if (mt->formattype == FORMAT_VideoInfo)
    return reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat)->AvgTimePerFrame;
  return reinterpret_cast<const VIDEOINFOHEADER2*>(mt->pbFormat)->AvgTimePerFrame;
}

const WAVEFORMATEX* WaveFormat(const AM_MEDIA_TYPE* mt) {
  // 16 bytes reach to the end of wBitsPerSample but not to cbSize, so cbSize must not be read
  // through the returned pointer.
  if (!mt || mt->formattype != FORMAT_WaveFormatEx || !mt->pbFormat || mt->cbFormat < 16) return nullptr;
  return reinterpret_cast<const WAVEFORMATEX*>(mt->pbFormat);
}

// Leaves the list disabled; the callers enable it again once it has entries, so an early return
// shows an empty, greyed list.
void ResetList(HWND list) {
  SendMessageW(list, CB_RESETCONTENT, 0, 0);
  EnableWindow(list, FALSE);
}

int AddEntry(HWND list, const CString& text, const void* data) {
  const int at = static_cast<int>(SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString())));
  // The data goes to the index CB_ADDSTRING returned, since a sorted combo box may put the text
  // anywhere. The pointer remains the property of the format array.
  if (at >= 0) SendMessageW(list, CB_SETITEMDATA, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(data));
  return at;
}

bool SelectExact(HWND list, const CString& text) {
  const LRESULT at =
      SendMessageW(list, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text.GetString()));
  if (at == CB_ERR) return false;
  SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
  return true;
}

// Appends to what the list holds, so callers reset it first.
template <class T>
void FillSizes(const CFormatArray<T>& list, const CFormat<T>& group, HWND sizeList) {
  for (const auto& item : group.items) AddEntry(sizeList, list.DescribeSize(item.get()), item.get());
  FitComboDropDownWidth(sizeList);
}

// A media type DirectShow-allocated as a copy of `mt`, its format block `extra`
// bytes longer.
AM_MEDIA_TYPE* CopyWithRoom(const AM_MEDIA_TYPE& mt, ULONG extra) {
  AM_MEDIA_TYPE* copy = CreateMediaType(&mt);
  if (!copy || extra == 0) return copy;
  // The block comes from the COM task allocator because DeleteMediaType frees it with
  // CoTaskMemFree.
  auto* block = static_cast<BYTE*>(CoTaskMemAlloc(mt.cbFormat + extra));
  if (!block) {
    DeleteMediaType(copy);
    return nullptr;
  }
  std::memset(block, 0, mt.cbFormat + extra);
  if (copy->pbFormat) {
    std::memcpy(block, copy->pbFormat, copy->cbFormat);
    CoTaskMemFree(copy->pbFormat);
  }
  copy->pbFormat = block;
  copy->cbFormat = mt.cbFormat + extra;
  return copy;
}

// Sizes of the standard table a single-format video group may also take.
void AddStandardSizes(CVidFormatArray& list) {
  // Adding a type can create a group and so reallocate the group vector. Looping over a snapshot
  // of pointers avoids that, and the groups themselves stay in place because they are held by
  // unique_ptr.
  std::vector<CFormat<VIDEO_STREAM_CONFIG_CAPS>*> before;
  for (const auto& g : list.Groups()) before.push_back(g.get());
  for (CFormat<VIDEO_STREAM_CONFIG_CAPS>* group : before) {
    // A group with several items already shows the device's own choice of sizes and is left as it
    // is.
    if (group->items.size() != 1) continue;
    const CFormatItem<VIDEO_STREAM_CONFIG_CAPS> item = [&] {
      CFormatItem<VIDEO_STREAM_CONFIG_CAPS> copy;
      copy.mt = group->items[0]->mt;
      copy.caps = group->items[0]->caps;
      return copy;
    }();
    const BITMAPINFOHEADER* header = VideoHeader(&item.mt);
    if (!header) continue;
    const LONG W = header->biWidth;
    const LONG H = header->biHeight;
    const VIDEO_STREAM_CONFIG_CAPS& K = item.caps;
    for (const SIZE& size : StandardCaptureSizes) {
      const LONG w = size.cx;
      const LONG h = size.cy;
      // The item's own size is in the list already; its height may be negative for a top-down
      // picture, hence the absolute value.
      if (w == W && h == std::labs(H)) continue;
      if (w < K.MinOutputSize.cx || w > K.MaxOutputSize.cx || h < K.MinOutputSize.cy || h > K.MaxOutputSize.cy)
        continue;
      // A granularity of 0 sets no limit and also must not reach the modulo. With a granularity of
      // 32 a width of 704 passes, while 720 leaves 16 and is skipped.
      if (K.OutputGranularityX >= 1 && w % K.OutputGranularityX != 0) continue;
      if (K.OutputGranularityY >= 1 && h % K.OutputGranularityY != 0) continue;
      AM_MEDIA_TYPE* copy = CopyWithRoom(item.mt, 0);
      if (!copy) continue;
      BITMAPINFOHEADER* bih = VideoHeader(copy);
      bih->biWidth = w;
      // Keeps the row order of the device's type: a negative height stays negative.
      bih->biHeight = H < 0 ? -h : h;
      // Bits to bytes: 720 * 576 * 16 = 6635520 bits, shifted right by 3 gives 829440 bytes.
      bih->biSizeImage = static_cast<DWORD>((w * h * static_cast<LONG>(bih->biBitCount)) >> 3);
      // This header already has aspect fields, so one entry marked 4:3 is enough and no second
      // header is made.
      if (copy->formattype == FORMAT_VideoInfo2) {
        auto* vih2 = reinterpret_cast<VIDEOINFOHEADER2*>(copy->pbFormat);
        vih2->dwPictAspectRatioX = 4;
        vih2->dwPictAspectRatioY = 3;
        list.AddMediaType(copy, K);
        continue;
      }
      // Not 4:3: also offered with a second video-info header saying 4:3.
      AM_MEDIA_TYPE* wide = 3 * w != 4 * h ? CopyWithRoom(*copy, 24) : nullptr;
      // AddMediaType frees the type it is given, so the wide version had to be made from the copy
      // before this call.
      list.AddMediaType(copy, K);
      if (!wide) continue;
      // The bitmap header starts at byte 48 of a VIDEOINFOHEADER and at byte 72 of a
      // VIDEOINFOHEADER2. An 88-byte block has grown to 112 here, and its last 40 bytes move from
      // 48 to 72; the two ranges overlap, hence memmove.
      std::memmove(wide->pbFormat + 72, wide->pbFormat + 48, wide->cbFormat - 72);
      auto* vih2 = reinterpret_cast<VIDEOINFOHEADER2*>(wide->pbFormat);
      // Bytes 48 to 71 still hold the start of the old bitmap header, so the six fields in that
      // gap are all written.
      vih2->dwInterlaceFlags = 0;
      vih2->dwCopyProtectFlags = 0;
      vih2->dwPictAspectRatioX = 4;
      vih2->dwPictAspectRatioY = 3;
      vih2->dwControlFlags = 0;
      vih2->dwReserved2 = 0;
      wide->formattype = FORMAT_VideoInfo2;
      list.AddMediaType(wide, K);
    }
  }
}

// Stands in for capabilities when the pin lists none. The unnamed pointer parameter serves to pick
// the video or audio overload from the template. Without a video header the result stays zeroed.
VIDEO_STREAM_CONFIG_CAPS MadeUpCaps(const AM_MEDIA_TYPE& current, const VIDEO_STREAM_CONFIG_CAPS*) {
  VIDEO_STREAM_CONFIG_CAPS caps{};
  const BITMAPINFOHEADER* header = VideoHeader(&current);
  if (!header) return caps;
  const SIZE input = {header->biWidth, static_cast<LONG>(std::labs(header->biHeight))};
  caps.InputSize = caps.MinCroppingSize = caps.MaxCroppingSize = input;
  caps.CropGranularityX = caps.CropGranularityY = caps.CropAlignX = caps.CropAlignY = 1;
  caps.MinOutputSize = {64, 64};
  caps.MaxOutputSize = {768, 576};
  caps.OutputGranularityX = 16;
  caps.OutputGranularityY = 1;
  // In 100 ns units: 10 ms a frame, or 100 frames a second, up to 10 seconds a frame.
  caps.MinFrameInterval = 100000;
  caps.MaxFrameInterval = 100000000;
  return caps;
}

// Minimum and maximum are both the present format's values, so the range describes exactly that
// one format.
AUDIO_STREAM_CONFIG_CAPS MadeUpCaps(const AM_MEDIA_TYPE& current, const AUDIO_STREAM_CONFIG_CAPS*) {
  AUDIO_STREAM_CONFIG_CAPS caps{};
  if (const WAVEFORMATEX* wfx = WaveFormat(&current)) {
    caps.MinimumChannels = caps.MaximumChannels = wfx->nChannels;
    caps.MinimumBitsPerSample = caps.MaximumBitsPerSample = wfx->wBitsPerSample;
    caps.MinimumSampleFrequency = caps.MaximumSampleFrequency = wfx->nSamplesPerSec;
  }
  caps.ChannelsGranularity = caps.BitsPerSampleGranularity = caps.SampleFrequencyGranularity = 1;
  return caps;
}

template <class T, class List>
void LoadFormats(IAMStreamConfig* config, List& list, HWND typeList, HWND sizeList, CMediaType& chosen) {
  // This destroys the items that the combo entries point to, so both lists are reset straight
  // after.
  list.RemoveAll();
  ResetList(typeList);
  ResetList(sizeList);
  if (!config) return;

  AM_MEDIA_TYPE* current = nullptr;
  if (FAILED(config->GetFormat(&current))) current = nullptr;
  // Frees the pin's present type on each way out of the function, including the early returns
  // below.
  struct Freed {
    AM_MEDIA_TYPE*& mt;
    ~Freed() {
      if (mt) DeleteMediaType(mt);
    }
  } freeCurrent{current};

  int count = 0;
  int size = 0;
  // GetStreamCaps writes a structure of the reported size into `caps`, so a size other than that
  // of T must not be used; such a pin is treated as listing nothing.
  if (SUCCEEDED(config->GetNumberOfCapabilities(&count, &size)) && size == static_cast<int>(sizeof(T)) && count > 0) {
    for (int i = 0; i < count; ++i) {
      AM_MEDIA_TYPE* mt = nullptr;
      T caps{};
      if (SUCCEEDED(config->GetStreamCaps(i, &mt, reinterpret_cast<BYTE*>(&caps))) && mt) list.AddMediaType(mt, caps);
    }
  }
  // Runs before the fallback below, so a type taken from the pin's present format gets no standard
  // sizes beside it.
  if constexpr (std::is_same_v<T, VIDEO_STREAM_CONFIG_CAPS>) AddStandardSizes(list);

  if (list.Groups().empty()) {
    if (current && (current->majortype == MEDIATYPE_Video || current->majortype == MEDIATYPE_Audio)) {
      // The array frees what it is given and the guard frees `current`, so the array gets a copy
      // of its own.
      list.AddMediaType(CreateMediaType(current), MadeUpCaps(*current, static_cast<const T*>(nullptr)));
    } else {
      // A null major type stands for no choice, which leaves the pin its own format.
      chosen.majortype = GUID_NULL;
      return;
    }
  }

  for (const auto& group : list.Groups()) AddEntry(typeList, group->name, group.get());

  CFormat<T>* group = nullptr;
  CFormatItem<T>* item = nullptr;
  if (!current) {
    group = list.Groups()[0].get();
    item = group->items.empty() ? nullptr : group->items[0].get();
  } else if (!list.FindMediaType(current, &group, &item)) {
    // No listed type equals the present one, so the first group with the same major type and
    // subtype is shown. `item` stays null, and when no size entry then matches, `chosen` becomes
    // the pin's present type further down.
    for (const auto& g : list.Groups()) {
      for (const auto& i : g->items)
        if (i->mt.majortype == current->majortype && i->mt.subtype == current->subtype) {
          group = g.get();
          break;
        }
      if (group) break;
    }
    if (!group) return;  // nothing to choose: both lists stay off
  }

  FillSizes(list, *group, sizeList);
  if (!SelectExact(typeList, group->name) && SendMessageW(typeList, CB_GETCOUNT, 0, 0) > 0)
    SendMessageW(typeList, CB_SETCURSEL, 0, 0);
  SelectExact(sizeList, list.DescribeSize(item));
  FitComboDropDownWidth(typeList);

  const LRESULT at = SendMessageW(sizeList, CB_GETCURSEL, 0, 0);
  // The choice is read back from the selected entry, so `chosen` agrees with what the list shows.
  if (at != CB_ERR) {
    chosen = reinterpret_cast<CFormatItem<T>*>(SendMessageW(sizeList, CB_GETITEMDATA, static_cast<WPARAM>(at), 0))->mt;
  } else if (current) {
    chosen = *current;
  }
  EnableWindow(typeList, SendMessageW(typeList, CB_GETCOUNT, 0, 0) > 0);
  EnableWindow(sizeList, SendMessageW(sizeList, CB_GETCOUNT, 0, 0) > 0);
}

template <class T>
bool Refill(const CFormatArray<T>& list, HWND typeList, HWND sizeList) {
  // The text has to be read before ResetList clears the box. The buffer has one character more for
  // the terminator, which the resize cuts off again.
  const int length = GetWindowTextLengthW(sizeList);
  std::wstring remembered(static_cast<std::size_t>(length) + 1, L'\0');
  GetWindowTextW(sizeList, remembered.data(), length + 1);
  remembered.resize(static_cast<std::size_t>(length));
  ResetList(sizeList);
  const LRESULT at = SendMessageW(typeList, CB_GETCURSEL, 0, 0);
  if (at == CB_ERR) return false;
  auto* group = reinterpret_cast<CFormat<T>*>(SendMessageW(typeList, CB_GETITEMDATA, static_cast<WPARAM>(at), 0));
  if (!group) return false;
  FillSizes(list, *group, sizeList);
  // When the new type lacks the remembered size, the list is filled and enabled but nothing is
  // selected, and the caller gets false.
  const bool chosen = SelectExact(sizeList, remembered.c_str());
  EnableWindow(sizeList, SendMessageW(sizeList, CB_GETCOUNT, 0, 0) > 0);
  return chosen;
}

}  // namespace

// The text is also the group name, so types described alike share one entry of the type list. The
// header's compression decides first: 0 with 24 bits gives "RGB24", and values above 5 are read as
// a FOURCC. The subtype is used when there is no video header.
CString CVidFormatArray::DescribeFormat(const AM_MEDIA_TYPE* mt) const {
  if (!mt) return L"Default";
  CString text;
  if (const BITMAPINFOHEADER* header = VideoHeader(mt)) {
    switch (header->biCompression) {
      case 0:
        text.Format(L"RGB%u", static_cast<unsigned>(header->biBitCount));
        return text;
      case 1:
        return L"RLE8";
      case 2:
        return L"RLE4";
      case 3:
        text.Format(L"BITF%u", static_cast<unsigned>(header->biBitCount));
        return text;
      case 4:
        return L"JPEG";
      case 5:
        return L"PNG";
      default:
        return Fourcc(header->biCompression);
    }
  }
  if (IsFourccSubtype(mt->subtype)) return Fourcc(mt->subtype.Data1);
  return L"Default";
}

// The selection is found again by this text, so a change to its layout must keep distinct sizes
// distinct. An interval of 400000 gives a rate of 25.00, and a second video-info header adds
// interlace flags and aspect, as in "720x576 25.00 i00 4:3".
CString CVidFormatArray::DescribeSize(const CFormatItem<VIDEO_STREAM_CONFIG_CAPS>* item) const {
  const BITMAPINFOHEADER* header = item ? VideoHeader(&item->mt) : nullptr;
  if (!header) return L"Default";
  const REFERENCE_TIME interval = FrameInterval(&item->mt);
  // A device that gives no frame interval has no rate to show.
  const float rate = interval > 0 ? 10000000.0f / static_cast<float>(interval) : 0.0f;
  CString text;
  text.Format(L"%ldx%ld %.2f", static_cast<long>(header->biWidth), static_cast<long>(header->biHeight),
              static_cast<double>(rate));
  if (item->mt.formattype == FORMAT_VideoInfo2) {
    const auto* vih2 = reinterpret_cast<const VIDEOINFOHEADER2*>(item->mt.pbFormat);
    text.AppendFormat(L" i%02x %u:%u", vih2->dwInterlaceFlags, vih2->dwPictAspectRatioX, vih2->dwPictAspectRatioY);
  }
  return text;
}

CString CAudFormatArray::DescribeFormat(const AM_MEDIA_TYPE* mt) const {
  if (!mt) return L"Unknown";
  CString text;
  if (const WAVEFORMATEX* wfx = WaveFormat(mt)) {
    if (wfx->wFormatTag == 1) return L"PCM ";
    // Format tag 0x55 gives "0x055 " here, while a type known by its subtype alone gives "0x0055"
    // below, so the two form separate groups.
    text.Format(L"0x%03x ", static_cast<unsigned>(wfx->wFormatTag));
    return text;
  }
  if (IsFourccSubtype(mt->subtype)) {
    text.Format(L"0x%04x", static_cast<unsigned>(mt->subtype.Data1));
    return text;
  }
  return L"Unknown";
}

CString CAudFormatArray::DescribeSize(const CFormatItem<AUDIO_STREAM_CONFIG_CAPS>* item) const {
  const WAVEFORMATEX* wfx = item ? WaveFormat(&item->mt) : nullptr;
  if (!wfx) return L"Unknown";
  CString text;
  text.Format(L"%6uKHz %ubps ", static_cast<unsigned>(wfx->nSamplesPerSec), static_cast<unsigned>(wfx->wBitsPerSample));
  if (wfx->nChannels == 1)
    text += L"mono ";
  else if (wfx->nChannels == 2)
    text += L"stereo ";
  else
    text.AppendFormat(L"%u channels ", static_cast<unsigned>(wfx->nChannels));
  // For 44100 Hz, 16-bit stereo, 176400 bytes a second make 1411200 bits, shown as 1411.
  text.AppendFormat(L"%3ukbps ", static_cast<unsigned>(static_cast<std::uint32_t>(wfx->nAvgBytesPerSec * 8u) / 1000u));
  return text;
}

void LoadStreamFormats(IAMStreamConfig* config, CVidFormatArray& list, HWND typeList, HWND sizeList,
                       CMediaType& chosen) {
  LoadFormats<VIDEO_STREAM_CONFIG_CAPS>(config, list, typeList, sizeList, chosen);
}

void LoadStreamFormats(IAMStreamConfig* config, CAudFormatArray& list, HWND typeList, HWND sizeList,
                       CMediaType& chosen) {
  LoadFormats<AUDIO_STREAM_CONFIG_CAPS>(config, list, typeList, sizeList, chosen);
}

bool RefillSizeList(const CVidFormatArray& list, HWND typeList, HWND sizeList) {
  return Refill(list, typeList, sizeList);
}

bool RefillSizeList(const CAudFormatArray& list, HWND typeList, HWND sizeList) {
  return Refill(list, typeList, sizeList);
}

CString DeviceFormatKey(const CString& displayName) {
  CString key = displayName;
  // A backslash separates levels in the section path, so one inside the display name would split
  // the name into nested sections.
  key.Replace(L'\\', L'/');
  return key;
}

namespace {

// The fields are copied to fixed offsets, so the stored layout does not depend on the pointer size
// of the build. The gaps hold padding and the two pointers, at 64 and 80.
constexpr UINT kMediaTypeRecord = 88;

CString DeviceSection(const CString& displayName) { return L"Capture\\" + DeviceFormatKey(displayName); }

}  // namespace

void SaveDeviceFormat(const CString& displayName, const AM_MEDIA_TYPE* mt) {
  if (displayName.IsEmpty() || !mt) return;
  // The record is the media type's 64-bit image; its two pointers mean
  // nothing once stored, so they are written as zeros.
  BYTE record[kMediaTypeRecord] = {};
  std::memcpy(record + 0, &mt->majortype, 16);
  std::memcpy(record + 16, &mt->subtype, 16);
  std::memcpy(record + 32, &mt->bFixedSizeSamples, 4);
  std::memcpy(record + 36, &mt->bTemporalCompression, 4);
  std::memcpy(record + 40, &mt->lSampleSize, 4);
  std::memcpy(record + 44, &mt->formattype, 16);
  std::memcpy(record + 72, &mt->cbFormat, 4);
  const CString section = DeviceSection(displayName);
  AppWriteProfileBinary(section, L"MediaType", record, kMediaTypeRecord);
  if (mt->cbFormat && mt->pbFormat) AppWriteProfileBinary(section, L"Format", mt->pbFormat, mt->cbFormat);
}

bool LoadDeviceFormat(const CString& displayName, AM_MEDIA_TYPE** mt) {
  if (!mt) return false;
  *mt = nullptr;
  const CString section = DeviceSection(displayName);
  BYTE* record = nullptr;
  UINT bytes = 0;
  if (!AppGetProfileBinary(section, L"MediaType", &record, &bytes)) return false;
  // The profile function hands over an array that the caller must delete; the owner does so on the
  // returns below too.
  std::unique_ptr<BYTE[]> recordOwner(record);
  if (bytes != kMediaTypeRecord) return false;
  auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (!type) return false;
  // Zeroing leaves pUnk null, so DeleteMediaType has no interface to release.
  std::memset(type, 0, sizeof(AM_MEDIA_TYPE));
  std::memcpy(&type->majortype, record + 0, 16);
  std::memcpy(&type->subtype, record + 16, 16);
  std::memcpy(&type->bFixedSizeSamples, record + 32, 4);
  std::memcpy(&type->bTemporalCompression, record + 36, 4);
  std::memcpy(&type->lSampleSize, record + 40, 4);
  std::memcpy(&type->formattype, record + 44, 16);
  BYTE* format = nullptr;
  UINT formatBytes = 0;
  // The block's length is that of the stored value; the cbFormat kept in the record is not read
  // back.
  if (AppGetProfileBinary(section, L"Format", &format, &formatBytes)) {
    std::unique_ptr<BYTE[]> formatOwner(format);
    if (formatBytes > 0) {
      type->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(formatBytes));
      // The length is set together with the pointer, so a failed allocation leaves a type with no
      // format block and a length of 0.
      if (type->pbFormat) {
        std::memcpy(type->pbFormat, format, formatBytes);
        type->cbFormat = formatBytes;
      }
    }
  }
  *mt = type;
  return true;
}

bool ApplyVideoFormatChoice(AM_MEDIA_TYPE& mt, double frameRate, int width, int height) {
  // Other formats, VIDEOINFOHEADER2 among them, are left unchanged and still count as success.
  if (mt.formattype != FORMAT_VideoInfo || !mt.pbFormat || mt.cbFormat < sizeof(VIDEOINFOHEADER)) return true;
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat);
  if (width != 0 && height != 0) {
    const std::uint64_t bytes = static_cast<std::uint64_t>(vih->bmiHeader.biBitCount) *
                                static_cast<std::uint64_t>(std::llabs(height)) *
                                static_cast<std::uint64_t>(std::llabs(width)) / 8;
    // Checked before anything is written, the frame rate included. At 32 bits, 40000x40000 needs
    // 6400000000 bytes, above the limit of 4294967295, and is refused.
    if (bytes > 0xFFFFFFFFULL) return false;
    vih->bmiHeader.biWidth = width;
    vih->bmiHeader.biHeight = std::abs(height);
    vih->bmiHeader.biSizeImage = static_cast<DWORD>(bytes);
  }
  // The fraction is cut off: 30 frames a second become 333333 units, 25 become 400000.
  if (frameRate > 0) vih->AvgTimePerFrame = static_cast<REFERENCE_TIME>(10000000.0 / frameRate);
  return true;
}

BITMAPINFOHEADER* CaptureVideoHeader(AM_MEDIA_TYPE& mt) { return VideoHeader(&mt); }

double CaptureFrameRate(const AM_MEDIA_TYPE& mt) {
  // This check also covers what FrameInterval takes for granted about the block. The result 0
  // means no known rate, and ApplyVideoFormatChoice in turn leaves the interval alone when given
  // 0.
  if (!VideoHeader(&mt)) return 0;
  const REFERENCE_TIME interval = FrameInterval(&mt);
  return interval > 0 ? 10000000.0 / static_cast<double>(interval) : 0;
}
