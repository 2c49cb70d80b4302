// The formats a capture pin or an encoder's output pin offers, grouped by
// format name ("YUY2", "PCM "), behind the type and size drop-down lists of
// the capture settings, and a device's chosen format kept in the profile.
#pragma once

#include <memory>
#include <vector>

#include "platform/dshow/baseclasses/mtype.h"
#include "platform/gdi/bitmapheader.h"
#include "platform/dshow/streamconfig.h"
#include "platform/text/atlstr.h"

template <class T>
struct CFormatItem {
  CMediaType mt;
  T caps{};
};

template <class T>
class CFormat {
 public:
  explicit CFormat(const CString& formatName) : name(formatName) {}
  virtual ~CFormat() = default;
  CString name;
  std::vector<std::unique_ptr<CFormatItem<T>>> items;
};

template <class T>
class CFormatArray {
 public:
  virtual ~CFormatArray() = default;
  virtual CString DescribeFormat(const AM_MEDIA_TYPE* mt) const = 0;
  virtual CString DescribeSize(const CFormatItem<T>* item) const = 0;

  // The first item whose type, subtype, format type and format block equal
  // `mt`'s.
  bool FindMediaType(const AM_MEDIA_TYPE* mt, CFormat<T>** group, CFormatItem<T>** item) const {
    if (!mt) return false;
    for (const auto& g : m_groups)
      for (const auto& i : g->items)
        if (SameMediaType(i->mt, *mt)) {
          if (group) *group = g.get();
          if (item) *item = i.get();
          return true;
        }
    return false;
  }

  CFormat<T>* GetGroup(const CString& name) {
    for (const auto& g : m_groups)
      if (g->name == name) return g.get();
    m_groups.push_back(std::make_unique<CFormat<T>>(name));
    return m_groups.back().get();
  }

  // Takes `mt`, allocated by the caller as DirectShow allocates media types,
  // and frees it; false when there is none or an equal one is listed.
  bool AddMediaType(AM_MEDIA_TYPE* mt, const T& caps) {
    if (!mt) return false;
    if (FindMediaType(mt, nullptr, nullptr)) {
      DeleteMediaType(mt);
      return false;
    }
    auto item = std::make_unique<CFormatItem<T>>();
    item->mt = *mt;
    item->caps = caps;
    const CString name = DescribeFormat(mt);
    DeleteMediaType(mt);
    GetGroup(name)->items.push_back(std::move(item));
    return true;
  }

  void RemoveAll() { m_groups.clear(); }
  const std::vector<std::unique_ptr<CFormat<T>>>& Groups() const { return m_groups; }

  static bool SameMediaType(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b);

 private:
  std::vector<std::unique_ptr<CFormat<T>>> m_groups;
};

class CVidFormatArray : public CFormatArray<VIDEO_STREAM_CONFIG_CAPS> {
 public:
  CString DescribeFormat(const AM_MEDIA_TYPE* mt) const override;
  CString DescribeSize(const CFormatItem<VIDEO_STREAM_CONFIG_CAPS>* item) const override;
};

class CAudFormatArray : public CFormatArray<AUDIO_STREAM_CONFIG_CAPS> {
 public:
  CString DescribeFormat(const AM_MEDIA_TYPE* mt) const override;
  CString DescribeSize(const CFormatItem<AUDIO_STREAM_CONFIG_CAPS>* item) const override;
};

// The bitmap header of a VIDEOINFOHEADER or VIDEOINFOHEADER2 format; null
// for any other format.
BITMAPINFOHEADER* CaptureVideoHeader(AM_MEDIA_TYPE& mt);
// Frames a second of such a format (10000000 / AvgTimePerFrame); 0 without one.
double CaptureFrameRate(const AM_MEDIA_TYPE& mt);

// The sizes offered beside the one a device lists when it lists a single one.
extern const SIZE StandardCaptureSizes[24];

// Fills `list` from the pin's configuration and the two drop-down lists from
// `list`, chooses the pin's present format (or the first one) and gives the
// chosen media type in `chosen`.
void LoadStreamFormats(IAMStreamConfig* config, CVidFormatArray& list, HWND typeList, HWND sizeList,
                       CMediaType& chosen);
void LoadStreamFormats(IAMStreamConfig* config, CAudFormatArray& list, HWND typeList, HWND sizeList,
                       CMediaType& chosen);
// Refills the size list for the chosen type, keeping the size chosen before
// when the type has it; true when a size is chosen.
bool RefillSizeList(const CVidFormatArray& list, HWND typeList, HWND sizeList);
bool RefillSizeList(const CAudFormatArray& list, HWND typeList, HWND sizeList);

// The profile section of a device's format: "Capture\" and the moniker
// display name with its backslashes made slashes.
CString DeviceFormatKey(const CString& displayName);
void SaveDeviceFormat(const CString& displayName, const AM_MEDIA_TYPE* mt);
// A new media type (free it with DeleteMediaType) read from the profile.
bool LoadDeviceFormat(const CString& displayName, AM_MEDIA_TYPE** mt);

// Puts the user's frame rate (when above 0) and size (when both are not 0)
// into a video-info format, as the settings' Set button does: AvgTimePerFrame
// = 10000000 / rate, the size with a positive height and biSizeImage = bits *
// height * width / 8, worked out in 64 bits. A picture whose size does not
// fit the header's 32 bits is refused: false, and the type is left as it was.
bool ApplyVideoFormatChoice(AM_MEDIA_TYPE& mt, double frameRate, int width, int height);
