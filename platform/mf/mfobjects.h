// Media Foundation's basic objects: attribute stores, media types, buffers,
// samples and the asynchronous call contract.
#pragma once

#include "platform/com/objbase.h"
#include "platform/com/propidl.h"
// Included for its GetObject macro: IMFAsyncResult::GetObject has one name
// for every user, as every Windows user sees it through windows.h.
#include "platform/gdi/wingdi.h"
#include "platform/mf/mferror.h"

// Counts 100 ns units, so one second is 10000000 and one frame at 25 fps is 400000.
typedef LONGLONG MFTIME;

// The values are the PROPVARIANT tags themselves, so an item's vt can be compared with this enum
// without a translation table. A blob is the combination of two tags, VT_VECTOR and VT_UI1, and
// has to be compared whole.
typedef enum _MF_ATTRIBUTE_TYPE {
  MF_ATTRIBUTE_UINT32 = VT_UI4,
  MF_ATTRIBUTE_UINT64 = VT_UI8,
  MF_ATTRIBUTE_DOUBLE = VT_R8,
  MF_ATTRIBUTE_GUID = VT_CLSID,
  MF_ATTRIBUTE_STRING = VT_LPWSTR,
  MF_ATTRIBUTE_BLOB = VT_VECTOR | VT_UI1,
  MF_ATTRIBUTE_IUNKNOWN = VT_UNKNOWN
} MF_ATTRIBUTE_TYPE;

// Says which side's items must be found, with equal values, on the other. With ours {A, B} and
// theirs {A, B, C} and equal shared values, OUR_ITEMS, INTERSECTION and SMALLER match, while
// THEIR_ITEMS and ALL_ITEMS fail on C. SMALLER takes the store with fewer items, here ours.
typedef enum _MF_ATTRIBUTES_MATCH_TYPE {
  MF_ATTRIBUTES_MATCH_OUR_ITEMS = 0,
  MF_ATTRIBUTES_MATCH_THEIR_ITEMS = 1,
  MF_ATTRIBUTES_MATCH_ALL_ITEMS = 2,
  MF_ATTRIBUTES_MATCH_INTERSECTION = 3,
  MF_ATTRIBUTES_MATCH_SMALLER = 4
} MF_ATTRIBUTES_MATCH_TYPE;

// Items are keyed by GUID and carry their type. A typed getter does not convert: asking for a
// UINT64 where a UINT32 is stored gives MF_E_INVALIDTYPE, and an absent key gives
// MF_E_ATTRIBUTENOTFOUND.
DECLARE_INTERFACE_IID_(IMFAttributes, IUnknown, "2CD2D921-C447-44A7-A13C-4ADABFC247E3") {
  // pValue may be null, which turns the call into a test for the key's presence. Otherwise the
  // caller clears the returned value with PropVariantClear.
  STDMETHOD(GetItem)(REFGUID guidKey, PROPVARIANT * pValue) PURE;
  STDMETHOD(GetItemType)(REFGUID guidKey, MF_ATTRIBUTE_TYPE * pType) PURE;
  STDMETHOD(CompareItem)(REFGUID guidKey, REFPROPVARIANT Value, BOOL * pbResult) PURE;
  STDMETHOD(Compare)(IMFAttributes * pTheirs, MF_ATTRIBUTES_MATCH_TYPE MatchType, BOOL * pbResult) PURE;
  STDMETHOD(GetUINT32)(REFGUID guidKey, UINT32 * punValue) PURE;
  STDMETHOD(GetUINT64)(REFGUID guidKey, UINT64 * punValue) PURE;
  STDMETHOD(GetDouble)(REFGUID guidKey, double* pfValue) PURE;
  STDMETHOD(GetGUID)(REFGUID guidKey, GUID * pguidValue) PURE;
  STDMETHOD(GetStringLength)(REFGUID guidKey, UINT32 * pcchLength) PURE;
  // cchBufSize counts the terminator but the returned length does not: a value of 10 characters
  // needs a buffer of 11.
  STDMETHOD(GetString)(REFGUID guidKey, LPWSTR pwszValue, UINT32 cchBufSize, UINT32 * pcchLength) PURE;
  // The string is allocated for the caller, who frees it with CoTaskMemFree; GetAllocatedBlob
  // below works the same way.
  STDMETHOD(GetAllocatedString)(REFGUID guidKey, LPWSTR * ppwszValue, UINT32 * pcchLength) PURE;
  STDMETHOD(GetBlobSize)(REFGUID guidKey, UINT32 * pcbBlobSize) PURE;
  STDMETHOD(GetBlob)(REFGUID guidKey, UINT8 * pBuf, UINT32 cbBufSize, UINT32 * pcbBlobSize) PURE;
  STDMETHOD(GetAllocatedBlob)(REFGUID guidKey, UINT8 * *ppBuf, UINT32 * pcbSize) PURE;
  // Queries the stored object for riid, so the caller receives a new reference and has to release
  // it.
  STDMETHOD(GetUnknown)(REFGUID guidKey, REFIID riid, LPVOID * ppv) PURE;
  STDMETHOD(SetItem)(REFGUID guidKey, REFPROPVARIANT Value) PURE;
  STDMETHOD(DeleteItem)(REFGUID guidKey) PURE;
  STDMETHOD(DeleteAllItems)() PURE;
  STDMETHOD(SetUINT32)(REFGUID guidKey, UINT32 unValue) PURE;
  STDMETHOD(SetUINT64)(REFGUID guidKey, UINT64 unValue) PURE;
  STDMETHOD(SetDouble)(REFGUID guidKey, double fValue) PURE;
  STDMETHOD(SetGUID)(REFGUID guidKey, REFGUID guidValue) PURE;
  STDMETHOD(SetString)(REFGUID guidKey, LPCWSTR wszValue) PURE;
  STDMETHOD(SetBlob)(REFGUID guidKey, const UINT8* pBuf, UINT32 cbBufSize) PURE;
  // The store holds a reference on the object until the item is replaced or deleted. Storing an
  // object that refers back to the store makes a cycle, which has to be broken by deleting the
  // item.
  STDMETHOD(SetUnknown)(REFGUID guidKey, IUnknown * pUnknown) PURE;
  // Between LockStore and UnlockStore other threads cannot change the store, so a loop over
  // GetCount and GetItemByIndex sees stable indexes. Balance the two calls.
  STDMETHOD(LockStore)() PURE;
  STDMETHOD(UnlockStore)() PURE;
  STDMETHOD(GetCount)(UINT32 * pcItems) PURE;
  STDMETHOD(GetItemByIndex)(UINT32 unIndex, GUID * pguidKey, PROPVARIANT * pValue) PURE;
  // Replaces the contents of pDest instead of merging into them: items it held before are gone
  // afterwards.
  STDMETHOD(CopyAllItems)(IMFAttributes * pDest) PURE;

 protected:
  ~IMFAttributes() = default;
};

DECLARE_INTERFACE_IID_(IMFMediaBuffer, IUnknown, "045FA593-8799-42B8-BC8D-8968C6453507") {
  // The pointer is good until the matching Unlock. Maximum length is the capacity, current length
  // the part that holds valid data.
  STDMETHOD(Lock)(BYTE * *ppbBuffer, DWORD * pcbMaxLength, DWORD * pcbCurrentLength) PURE;
  STDMETHOD(Unlock)() PURE;
  STDMETHOD(GetCurrentLength)(DWORD * pcbCurrentLength) PURE;
  // Whoever writes into the locked memory has to call this as well, since the write itself does
  // not change the recorded length. The value may not exceed the maximum length.
  STDMETHOD(SetCurrentLength)(DWORD cbCurrentLength) PURE;
  STDMETHOD(GetMaxLength)(DWORD * pcbMaxLength) PURE;

 protected:
  ~IMFMediaBuffer() = default;
};

DECLARE_INTERFACE_IID_(IMF2DBuffer, IUnknown, "7DC9D5F9-9ED9-44EC-9BBF-0600BB589FBB") {
  // Scanline 0 is the top row of the image, and the pitch is negative when the rows lie bottom-up
  // in memory. Row y starts at scanline 0 plus y times the pitch: with a pitch of -256, row 2 is
  // 512 bytes before row 0.
  STDMETHOD(Lock2D)(BYTE * *ppbScanline0, LONG * plPitch) PURE;
  STDMETHOD(Unlock2D)() PURE;
  // Takes no lock of its own, so it is for use between Lock2D and Unlock2D.
  STDMETHOD(GetScanline0AndPitch)(BYTE * *pbScanline0, LONG * plPitch) PURE;
  STDMETHOD(IsContiguousFormat)(BOOL * pfIsContiguous) PURE;
  // Size of the image with the padding between rows left out, which is the size of buffer the
  // contiguous copies need. It can be smaller than the pitch times the height.
  STDMETHOD(GetContiguousLength)(DWORD * pcbLength) PURE;
  STDMETHOD(ContiguousCopyTo)(BYTE * pbDestBuffer, DWORD cbDestBuffer) PURE;
  STDMETHOD(ContiguousCopyFrom)(const BYTE* pbSrcBuffer, DWORD cbSrcBuffer) PURE;

 protected:
  ~IMF2DBuffer() = default;
};

// A sample is an attribute store plus a time, a duration and an ordered list of buffers. Times are
// in 100 ns units.
DECLARE_INTERFACE_IID_(IMFSample, IMFAttributes, "C40A00F2-B93A-4D80-AE8C-5A1C634F58E4") {
  STDMETHOD(GetSampleFlags)(DWORD * pdwSampleFlags) PURE;
  STDMETHOD(SetSampleFlags)(DWORD dwSampleFlags) PURE;
  STDMETHOD(GetSampleTime)(LONGLONG * phnsSampleTime) PURE;
  STDMETHOD(SetSampleTime)(LONGLONG hnsSampleTime) PURE;
  STDMETHOD(GetSampleDuration)(LONGLONG * phnsSampleDuration) PURE;
  STDMETHOD(SetSampleDuration)(LONGLONG hnsSampleDuration) PURE;
  STDMETHOD(GetBufferCount)(DWORD * pdwBufferCount) PURE;
  STDMETHOD(GetBufferByIndex)(DWORD dwIndex, IMFMediaBuffer * *ppBuffer) PURE;
  // Merges several buffers into one and leaves the sample holding that one, so buffer indexes and
  // pointers obtained earlier no longer describe the sample.
  STDMETHOD(ConvertToContiguousBuffer)(IMFMediaBuffer * *ppBuffer) PURE;
  STDMETHOD(AddBuffer)(IMFMediaBuffer * pBuffer) PURE;
  STDMETHOD(RemoveBufferByIndex)(DWORD dwIndex) PURE;
  STDMETHOD(RemoveAllBuffers)() PURE;
  STDMETHOD(GetTotalLength)(DWORD * pcbTotalLength) PURE;
  STDMETHOD(CopyToBuffer)(IMFMediaBuffer * pBuffer) PURE;

 protected:
  ~IMFSample() = default;
};

// IMFMediaType::IsEqual's flags: which parts of the two types agree.
#define MF_MEDIATYPE_EQUAL_MAJOR_TYPES 0x00000001u
// The four flags are separate bits, 0xF together. Types that differ just in frame size lose the
// 0x4 bit and give 0xB.
#define MF_MEDIATYPE_EQUAL_FORMAT_TYPES 0x00000002u
#define MF_MEDIATYPE_EQUAL_FORMAT_DATA 0x00000004u
#define MF_MEDIATYPE_EQUAL_FORMAT_USER_DATA 0x00000008u

DECLARE_INTERFACE_IID_(IMFMediaType, IMFAttributes, "44AE0FA8-EA31-4109-8D2E-4CAE4997C555") {
  STDMETHOD(GetMajorType)(GUID * pguidMajorType) PURE;
  STDMETHOD(IsCompressedFormat)(BOOL * pfCompressed) PURE;
  // S_OK means full agreement. S_FALSE is a success code too, so SUCCEEDED does not tell equal
  // from unequal; compare with S_OK or read the flags.
  STDMETHOD(IsEqual)(IMFMediaType * pIMediaType, DWORD * pdwFlags) PURE;
  STDMETHOD(GetRepresentation)(GUID guidRepresentation, LPVOID * ppvRepresentation) PURE;
  // Takes the same GUID that was given to GetRepresentation, since the GUID tells which structure
  // the pointer refers to and so how to free it.
  STDMETHOD(FreeRepresentation)(GUID guidRepresentation, LPVOID pvRepresentation) PURE;

 protected:
  ~IMFMediaType() = default;
};

// Declared without its members, which is enough for the pointer that GetVideoFormat returns and
// keeps the full definition out of this header.
struct _MFVIDEOFORMAT;
typedef struct _MFVIDEOFORMAT MFVIDEOFORMAT;

DECLARE_INTERFACE_IID_(IMFVideoMediaType, IMFMediaType, "B99F381F-A8F9-47A2-A5AF-CA3A225A3890") {
  // Returns the pointer directly instead of an HRESULT. The structure belongs to the media type,
  // so the caller does not free it.
  STDMETHOD_(const MFVIDEOFORMAT*, GetVideoFormat)() PURE;
  STDMETHOD(GetVideoRepresentation)(GUID guidRepresentation, LPVOID * ppvRepresentation, LONG lStride) PURE;

 protected:
  ~IMFVideoMediaType() = default;
};

// Carries an operation's outcome to IMFAsyncCallback::Invoke. GetStatus returns the status of the
// operation as its own result, so a failure there is the operation's and not the call's.
DECLARE_INTERFACE_IID_(IMFAsyncResult, IUnknown, "AC6B7889-0740-4D51-8619-905994A55CC6") {
  STDMETHOD(GetState)(IUnknown * *ppunkState) PURE;
  STDMETHOD(GetStatus)() PURE;
  STDMETHOD(SetStatus)(HRESULT hrStatus) PURE;
  STDMETHOD(GetObject)(IUnknown * *ppObject) PURE;
  // Unlike GetState, this adds no reference: the pointer must not be released and is good while
  // the result is alive.
  STDMETHOD_(IUnknown*, GetStateNoAddRef)() PURE;

 protected:
  ~IMFAsyncResult() = default;
};

DECLARE_INTERFACE_IID_(IMFAsyncCallback, IUnknown, "A27003CF-2354-4F2A-8D6A-AB7CFF15437E") {
  // A callback with no special wishes may return E_NOTIMPL, and callers then use default
  // behaviour, so that code must not be treated as a failed operation.
  STDMETHOD(GetParameters)(DWORD * pdwFlags, DWORD * pdwQueue) PURE;
  STDMETHOD(Invoke)(IMFAsyncResult * pAsyncResult) PURE;

 protected:
  ~IMFAsyncCallback() = default;
};

// Events and collections travel through the transform contract; nothing
// here makes them.
struct IMFMediaEvent;
// Incomplete types: they can be passed as pointers, but calling a method or Release on them needs
// their full declaration.
struct IMFCollection;

// Areas and ratios of video types.
typedef struct _MFRatio {
  DWORD Numerator;
  DWORD Denominator;
} MFRatio;

// A fixed-point number equal to value plus fract / 65536. 1.5 is value 1 and fract 32768; -0.5 is
// value -1 and fract 32768, because the fraction is added even to a negative value.
typedef struct _MFOffset {
  WORD fract;
  short value;
} MFOffset;

typedef struct _MFVideoArea {
  MFOffset OffsetX;
  MFOffset OffsetY;
  SIZE Area;
} MFVideoArea;
// Two 4-byte offsets and an 8-byte SIZE, with no padding. The structure is stored as raw bytes in
// blobs, so its size must stay the same on each platform.
static_assert(sizeof(MFVideoArea) == 16);

typedef enum _MFVideoInterlaceMode {
  MFVideoInterlace_Unknown = 0,
  MFVideoInterlace_Progressive = 2,
  MFVideoInterlace_FieldInterleavedUpperFirst = 3,
  MFVideoInterlace_FieldInterleavedLowerFirst = 4,
  MFVideoInterlace_FieldSingleUpper = 5,
  MFVideoInterlace_FieldSingleLower = 6,
  MFVideoInterlace_MixedInterlaceOrProgressive = 7
} MFVideoInterlaceMode;

// Zero means unknown here as in the enums below. The largest value, 16, needs five bits: shifted
// by 27 in a DirectShow control word it reaches bit 31, so the shift has to be done on an unsigned
// value.
typedef enum _MFVideoTransferFunction {
  MFVideoTransFunc_Unknown = 0,
  MFVideoTransFunc_10 = 1,
  MFVideoTransFunc_18 = 2,
  MFVideoTransFunc_20 = 3,
  MFVideoTransFunc_22 = 4,
  MFVideoTransFunc_709 = 5,
  MFVideoTransFunc_240M = 6,
  MFVideoTransFunc_sRGB = 7,
  MFVideoTransFunc_28 = 8,
  MFVideoTransFunc_Log_100 = 9,
  MFVideoTransFunc_Log_316 = 10,
  MFVideoTransFunc_709_sym = 11,
  MFVideoTransFunc_2020_const = 12,
  MFVideoTransFunc_2020 = 13,
  MFVideoTransFunc_26 = 14,
  MFVideoTransFunc_2084 = 15,
  MFVideoTransFunc_HLG = 16
} MFVideoTransferFunction;

// The numbering is separate for each colour enum: BT.709 is 2 here, 1 among the matrices and 5
// among the transfer functions. A value cannot be carried from one enum to another by a cast.
typedef enum _MFVideoPrimaries {
  MFVideoPrimaries_Unknown = 0,
  MFVideoPrimaries_reserved = 1,
  MFVideoPrimaries_BT709 = 2,
  MFVideoPrimaries_BT470_2_SysM = 3,
  MFVideoPrimaries_BT470_2_SysBG = 4,
  MFVideoPrimaries_SMPTE170M = 5,
  MFVideoPrimaries_SMPTE240M = 6,
  MFVideoPrimaries_EBU3213 = 7,
  MFVideoPrimaries_SMPTE_C = 8,
  MFVideoPrimaries_BT2020 = 9,
  MFVideoPrimaries_XYZ = 10,
  MFVideoPrimaries_DCI_P3 = 11,
  MFVideoPrimaries_ACES = 12
} MFVideoPrimaries;

typedef enum _MFVideoLighting {
  MFVideoLighting_Unknown = 0,
  MFVideoLighting_bright = 1,
  MFVideoLighting_office = 2,
  MFVideoLighting_dim = 3,
  MFVideoLighting_dark = 4
} MFVideoLighting;

// Normal and 0_255 share the value 1, Wide and 16_235 share 2. A switch can list one name of each
// pair, as both would be duplicate case labels.
typedef enum _MFNominalRange {
  MFNominalRange_Unknown = 0,
  MFNominalRange_Normal = 1,
  MFNominalRange_Wide = 2,
  MFNominalRange_0_255 = 1,
  MFNominalRange_16_235 = 2,
  MFNominalRange_48_208 = 3,
  MFNominalRange_64_127 = 4
} MFNominalRange;

typedef enum _MFVideoTransferMatrix {
  MFVideoTransferMatrix_Unknown = 0,
  MFVideoTransferMatrix_BT709 = 1,
  MFVideoTransferMatrix_BT601 = 2,
  MFVideoTransferMatrix_SMPTE240M = 3,
  MFVideoTransferMatrix_BT2020_10 = 4,
  MFVideoTransferMatrix_BT2020_12 = 5
} MFVideoTransferMatrix;

// The first four nonzero names are bits and the rest are combinations: MPEG2 is 0x4 | 0x1, DV_PAL
// 0x4 | 0x2 and Cosited 0x4 | 0x2 | 0x1. MPEG1 equals the aligned-planes bit alone, so compare
// whole values to tell the layouts apart.
typedef enum _MFVideoChromaSubsampling {
  MFVideoChromaSubsampling_Unknown = 0,
  MFVideoChromaSubsampling_ProgressiveChroma = 0x8,
  MFVideoChromaSubsampling_Horizontally_Cosited = 0x4,
  MFVideoChromaSubsampling_Vertically_Cosited = 0x2,
  MFVideoChromaSubsampling_Vertically_AlignedChromaPlanes = 0x1,
  MFVideoChromaSubsampling_MPEG2 = 0x5,
  MFVideoChromaSubsampling_MPEG1 = 0x1,
  MFVideoChromaSubsampling_DV_PAL = 0x6,
  MFVideoChromaSubsampling_Cosited = 0x7
} MFVideoChromaSubsampling;
