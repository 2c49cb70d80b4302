// CMediaType: an AM_MEDIA_TYPE that owns its format block (CoTaskMem memory)
// and its pUnk reference, and the free helpers that copy and free them.
#pragma once

#include "platform/dshow/baseclasses/combase.h"
#include "platform/dshow/mmreg.h"
#include "platform/dshow/strmif.h"

class CMediaType : public AM_MEDIA_TYPE {
 public:
  CMediaType();
  explicit CMediaType(const GUID* majortype);
  CMediaType(const AM_MEDIA_TYPE& mt, HRESULT* phr = nullptr);
  CMediaType(const CMediaType& mt, HRESULT* phr = nullptr);
  ~CMediaType();

  // A copy that cannot allocate its format leaves this type empty (invalid).
  CMediaType& operator=(const CMediaType& mt);
  CMediaType& operator=(const AM_MEDIA_TYPE& mt);

  BOOL operator==(const CMediaType& mt) const;
  BOOL operator!=(const CMediaType& mt) const;

  HRESULT Set(const CMediaType& rt);
  HRESULT Set(const AM_MEDIA_TYPE& rt);

  BOOL IsValid() const;
  const GUID* Type() const { return &majortype; }
  void SetType(const GUID* ptype) { majortype = *ptype; }
  const GUID* Subtype() const { return &subtype; }
  void SetSubtype(const GUID* ptype) { subtype = *ptype; }
  BOOL IsFixedSize() const { return bFixedSizeSamples; }
  BOOL IsTemporalCompressed() const { return bTemporalCompression; }
  ULONG GetSampleSize() const;
  void SetSampleSize(ULONG sz);
  void SetVariableSize();
  void SetTemporalCompression(BOOL bCompressed);

  const GUID* FormatType() const { return &formattype; }
  void SetFormatType(const GUID* pformattype) { formattype = *pformattype; }
  BYTE* Format() const { return pbFormat; }
  ULONG FormatLength() const { return cbFormat; }
  BOOL SetFormat(BYTE* pFormat, ULONG length);
  void ResetFormatBuffer();
  BYTE* AllocFormatBuffer(ULONG length);
  BYTE* ReallocFormatBuffer(ULONG length);

  void InitMediaType();
  // True when every field `ptype` specifies (non-null GUIDs, a format when it
  // names one) equals ours.
  BOOL MatchesPartial(const CMediaType* ptype) const;
  BOOL IsPartiallySpecified() const;
};

void WINAPI DeleteMediaType(AM_MEDIA_TYPE* pmt);
AM_MEDIA_TYPE* WINAPI CreateMediaType(const AM_MEDIA_TYPE* pSrc);
HRESULT WINAPI CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource);
void WINAPI FreeMediaType(AM_MEDIA_TYPE& mt);
HRESULT WINAPI CreateAudioMediaType(const WAVEFORMATEX* pwfx, AM_MEDIA_TYPE* pmt, BOOL bSetFormat);
