/*
 * Manages media types whose format block lives in CoTaskMem memory and whose pUnk is a counted
 * reference. The free functions do the deep copy and the release, and CMediaType builds its
 * constructors, assignment and destructor on them. Methods that replace the format allocate the
 * new block before freeing the old one, so a failed allocation leaves the type unchanged. pbFormat
 * and cbFormat have to change together, since comparing and copying rely on both.
 */
#include "platform/dshow/baseclasses/mtype.h"

#include <cstring>

#include "platform/com/objbase.h"
#include "platform/dshow/uuids.h"

CMediaType::CMediaType() { InitMediaType(); }

CMediaType::CMediaType(const GUID* type) {
  InitMediaType();
  majortype = *type;
}

// phr is written only on failure, so the caller must set it to a success value beforehand. Without
// phr a failed format copy goes unreported.
CMediaType::CMediaType(const AM_MEDIA_TYPE& rt, HRESULT* phr) {
  InitMediaType();
  HRESULT hr = CopyMediaType(this, &rt);
  if (FAILED(hr) && phr) *phr = hr;
}

CMediaType::CMediaType(const CMediaType& rt, HRESULT* phr) : CMediaType(static_cast<const AM_MEDIA_TYPE&>(rt), phr) {}

CMediaType::~CMediaType() { FreeMediaType(*this); }

CMediaType& CMediaType::operator=(const CMediaType& rt) {
  Set(rt);
  return *this;
}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& rt) {
  Set(rt);
  return *this;
}

// Compares the three GUIDs and the format bytes only. Sample size, the fixed-size and compression
// flags and pUnk play no part, so types that differ just in those are equal. A nonzero length with
// a null block on either side compares unequal.
BOOL CMediaType::operator==(const CMediaType& rt) const {
  return IsEqualGUID(majortype, rt.majortype) && IsEqualGUID(subtype, rt.subtype) &&
         IsEqualGUID(formattype, rt.formattype) && cbFormat == rt.cbFormat &&
         (cbFormat == 0 || (pbFormat && rt.pbFormat && std::memcmp(pbFormat, rt.pbFormat, cbFormat) == 0));
}

BOOL CMediaType::operator!=(const CMediaType& rt) const { return !(*this == rt); }

HRESULT CMediaType::Set(const CMediaType& rt) { return Set(static_cast<const AM_MEDIA_TYPE&>(rt)); }

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& rt) {
  // Needed for self-assignment: the next step frees this type's format block, which would also be
  // the source.
  if (&rt == this) return S_OK;
  FreeMediaType(*this);
  HRESULT hr = CopyMediaType(this, &rt);
  // A half copy would look like a valid type with a missing format block.
  if (FAILED(hr)) InitMediaType();
  return hr;
}

// Only the major type decides; a type with no subtype or format still counts as valid.
BOOL CMediaType::IsValid() const { return !IsEqualGUID(majortype, GUID_NULL); }

// Returns 0 for variable-size samples even though lSampleSize may hold an older value, because
// SetVariableSize changes only the flag.
ULONG CMediaType::GetSampleSize() const { return IsFixedSize() ? lSampleSize : 0; }

// Zero stands for variable size. SetSampleSize(0) followed by GetSampleSize() gives 0, while
// SetSampleSize(4) makes the samples fixed at 4 bytes.
void CMediaType::SetSampleSize(ULONG sz) {
  if (sz == 0) {
    SetVariableSize();
  } else {
    bFixedSizeSamples = TRUE;
    lSampleSize = sz;
  }
}

void CMediaType::SetVariableSize() { bFixedSizeSamples = FALSE; }
void CMediaType::SetTemporalCompression(BOOL bCompressed) { bTemporalCompression = bCompressed; }

// A length of zero drops the format and succeeds without reading pformat. Otherwise pformat must
// point to at least cb readable bytes.
BOOL CMediaType::SetFormat(BYTE* pformat, ULONG cb) {
  if (cb == 0) {
    ResetFormatBuffer();
    return TRUE;
  }
  // Copied into a new block before the old one goes: callers may pass (part
  // of) this type's own format block.
  auto* p = static_cast<BYTE*>(CoTaskMemAlloc(cb));
  if (!p) return FALSE;  // the old block stays as it was
  std::memcpy(p, pformat, cb);
  if (pbFormat) CoTaskMemFree(pbFormat);
  pbFormat = p;
  cbFormat = cb;
  return TRUE;
}

void CMediaType::ResetFormatBuffer() {
  if (pbFormat) CoTaskMemFree(pbFormat);
  pbFormat = nullptr;
  cbFormat = 0;
}

// Returns a block to be filled by the caller. A block of the same length is reused with its old
// contents, and a new one is uninitialised. Zero returns null but keeps the current block;
// ResetFormatBuffer is what removes it.
BYTE* CMediaType::AllocFormatBuffer(ULONG length) {
  if (length == 0) return nullptr;
  if (cbFormat == length && pbFormat) return pbFormat;
  auto* p = static_cast<BYTE*>(CoTaskMemAlloc(length));
  if (!p) return nullptr;  // the old block stays as it was
  if (pbFormat) CoTaskMemFree(pbFormat);
  pbFormat = p;
  cbFormat = length;
  return p;
}

// Differs from AllocFormatBuffer in keeping the old bytes that fit.
BYTE* CMediaType::ReallocFormatBuffer(ULONG length) {
  if (length == 0) return nullptr;
  if (cbFormat == length && pbFormat) return pbFormat;
  auto* p = static_cast<BYTE*>(CoTaskMemAlloc(length));
  if (!p) return nullptr;
  if (pbFormat) {
    // Copies the shorter of the two lengths. Going from 40 to 24 bytes keeps the first 24; going
    // from 24 to 40 keeps all 24 and leaves the last 16 uninitialised.
    std::memcpy(p, pbFormat, cbFormat < length ? cbFormat : length);
    CoTaskMemFree(pbFormat);
  }
  pbFormat = p;
  cbFormat = length;
  return p;
}

// Overwrites the pointers without freeing them, so use it only when the type owns nothing: on
// fresh storage, or after FreeMediaType. Samples start out fixed at a size of 1.
void CMediaType::InitMediaType() {
  std::memset(static_cast<AM_MEDIA_TYPE*>(this), 0, sizeof(AM_MEDIA_TYPE));
  lSampleSize = 1;
  bFixedSizeSamples = TRUE;
}

// The subtype is not looked at: a type with major and format types but a null subtype is not
// partial here.
BOOL CMediaType::IsPartiallySpecified() const {
  return IsEqualGUID(majortype, GUID_NULL) || IsEqualGUID(formattype, GUID_NULL);
}

// A null GUID in ppartial acts as a wildcard for that field. The format block is compared only
// when ppartial names a format type, and then length and bytes must both match.
BOOL CMediaType::MatchesPartial(const CMediaType* ppartial) const {
  if (!IsEqualGUID(ppartial->majortype, GUID_NULL) && !IsEqualGUID(majortype, ppartial->majortype)) return FALSE;
  if (!IsEqualGUID(ppartial->subtype, GUID_NULL) && !IsEqualGUID(subtype, ppartial->subtype)) return FALSE;
  if (!IsEqualGUID(ppartial->formattype, GUID_NULL)) {
    if (!IsEqualGUID(formattype, ppartial->formattype)) return FALSE;
    if (cbFormat != ppartial->cbFormat) return FALSE;
    if (cbFormat != 0 && std::memcmp(pbFormat, ppartial->pbFormat, cbFormat) != 0) return FALSE;
  }
  return TRUE;
}

// Releases what the structure owns but not the structure itself, and nulls both pointers so that a
// second call does nothing. The GUIDs and other fields keep their values.
void WINAPI FreeMediaType(AM_MEDIA_TYPE& mt) {
  if (mt.cbFormat != 0 || mt.pbFormat) {
    CoTaskMemFree(mt.pbFormat);
    mt.cbFormat = 0;
    mt.pbFormat = nullptr;
  }
  if (mt.pUnk) {
    mt.pUnk->Release();
    mt.pUnk = nullptr;
  }
}

// For structures that were themselves allocated with CoTaskMemAlloc, as by CreateMediaType. Using
// it on a stack or member object would free memory that is not on that heap.
void WINAPI DeleteMediaType(AM_MEDIA_TYPE* pmt) {
  if (!pmt) return;
  FreeMediaType(*pmt);
  CoTaskMemFree(pmt);
}

// Overwrites the target without freeing what it held, so a target in use must go through
// FreeMediaType first, as Set does.
HRESULT WINAPI CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource) {
  CheckPointer(pmtTarget, E_POINTER);
  CheckPointer(pmtSource, E_POINTER);
  *pmtTarget = *pmtSource;
  if (pmtSource->cbFormat != 0 && pmtSource->pbFormat) {
    pmtTarget->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(pmtSource->cbFormat));
    if (!pmtTarget->pbFormat) {
      pmtTarget->cbFormat = 0;
      // The structure copy brought over the source's pUnk without a reference. It is cleared so
      // that a later FreeMediaType does not release a count this target never took.
      pmtTarget->pUnk = nullptr;
      return E_OUTOFMEMORY;
    }
    std::memcpy(pmtTarget->pbFormat, pmtSource->pbFormat, pmtSource->cbFormat);
  } else {
    // A length without a block (or the reverse) is not a format: copy neither.
    pmtTarget->pbFormat = nullptr;
    pmtTarget->cbFormat = 0;
  }
  // Taken only once the format copy has succeeded, so the failure path has no reference to undo.
  if (pmtTarget->pUnk) pmtTarget->pUnk->AddRef();
  return S_OK;
}

AM_MEDIA_TYPE* WINAPI CreateMediaType(const AM_MEDIA_TYPE* pSrc) {
  if (!pSrc) return nullptr;
  auto* pmt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (!pmt) return nullptr;
  if (FAILED(CopyMediaType(pmt, pSrc))) {
    CoTaskMemFree(pmt);
    return nullptr;
  }
  return pmt;
}

// Clears pmt without freeing it, so it must not own anything on entry. Without bSetFormat the type
// names FORMAT_WaveFormatEx but carries no block.
HRESULT WINAPI CreateAudioMediaType(const WAVEFORMATEX* pwfx, AM_MEDIA_TYPE* pmt, BOOL bSetFormat) {
  CheckPointer(pwfx, E_POINTER);
  CheckPointer(pmt, E_POINTER);
  std::memset(pmt, 0, sizeof(*pmt));
  pmt->majortype = MEDIATYPE_Audio;
  // SubFormat lies in the extra bytes after WAVEFORMATEX, so it is read only if cbSize says they
  // are present. Other formats get a subtype derived from the tag.
  if (pwfx->wFormatTag == WAVE_FORMAT_EXTENSIBLE && pwfx->cbSize >= 22) {
    pmt->subtype = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(pwfx)->SubFormat;
  } else {
    pmt->subtype = qmv::dshow::SubtypeFromFourCC(pwfx->wFormatTag);
  }
  pmt->formattype = FORMAT_WaveFormatEx;
  pmt->bFixedSizeSamples = TRUE;
  pmt->bTemporalCompression = FALSE;
  pmt->lSampleSize = pwfx->nBlockAlign;
  if (bSetFormat) {
    // For plain PCM the extra bytes are ignored whatever cbSize says, and the copy's cbSize is
    // zeroed below to match its length. Other tags take the header plus cbSize bytes, so pwfx must
    // really be that long.
    ULONG cb = pwfx->wFormatTag == WAVE_FORMAT_PCM ? sizeof(WAVEFORMATEX) : sizeof(WAVEFORMATEX) + pwfx->cbSize;
    pmt->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(cb));
    if (!pmt->pbFormat) return E_OUTOFMEMORY;
    std::memcpy(pmt->pbFormat, pwfx, cb);
    if (pwfx->wFormatTag == WAVE_FORMAT_PCM) reinterpret_cast<WAVEFORMATEX*>(pmt->pbFormat)->cbSize = 0;
    pmt->cbFormat = cb;
  }
  return S_OK;
}
