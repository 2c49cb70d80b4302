// A DirectShow media type described for people: a one-line summary for the
// file properties page and a field-by-field dump of the AM_MEDIA_TYPE for the
// pin information pages.
#pragma once

#include <vector>

#include "platform/base/guid.h"
#include "platform/base/types.h"
#include "platform/dshow/baseclasses/mtype.h"
#include "platform/text/atlstr.h"

class CMediaTypeDescription : public CMediaType {
 public:
  CMediaTypeDescription() = default;
  explicit CMediaTypeDescription(const AM_MEDIA_TYPE& mt) : CMediaType(mt) {}

  // "Video: H264 1920x1080 (16:9) 25fps 8000kbps", "Audio: AAC 48000Hz stereo
  // 192kbps", or the kind alone ("Text") when there is nothing more to say.
  CString ToText() const;
  // The dump, one line per entry; `lines` is cleared first. Format blocks are
  // read only within their length: a block shorter than its format type
  // promises is shown as raw bytes instead of decoded fields.
  void Dump(std::vector<CString>& lines) const;

  // Codec names from a video compression code, an audio format tag or a
  // subtitle subtype. The video and subtitle names may be empty.
  static CString GetVideoCodecName(const GUID& subtype, DWORD biCompression);
  static CString GetAudioCodecName(const GUID& subtype, WORD formatTag);
  static CString GetSubtitleCodecName(const GUID& subtype);
};
