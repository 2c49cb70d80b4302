// The structured-storage and moniker interfaces that DirectShow's device
// enumeration, filter persistence and the running object table are built on:
// ISequentialStream/IStream, IPersistStream, IPersistFile, IMoniker,
// IEnumMoniker, IBindCtx, IRunningObjectTable, IEnumString, IPropertyBag and
// IErrorLog; and the uniform data transfer of the clipboard and drag and drop:
// FORMATETC, STGMEDIUM, IDataObject and IEnumFORMATETC.
#pragma once

#include "platform/com/oaidl.h"
#include "platform/com/unknwn.h"
#include "platform/com/dispatch.h"

// Declares the abstract interfaces and plain structures through which objects are named, found,
// saved and handed over. A moniker names an object; binding it takes an IBindCtx, which carries
// the options of the operation and leads to the running object table, where a live object may
// already be registered. Monikers are persistent streams themselves, so they build on the stream
// and persistence interfaces. Data transfer is a separate path: a FORMATETC states the request and
// a STGMEDIUM carries the answer. Callers reach a method by its place in the vtable, so the order
// of declarations is part of each contract.
struct IMoniker;
struct IBindCtx;
struct IEnumMoniker;
struct IEnumString;
struct IRunningObjectTable;

// Filled by IStream::Stat. The name comes back as task memory that the caller frees with
// CoTaskMemFree; passing STATFLAG_NONAME leaves it out and spares that duty.
typedef struct tagSTATSTG {
  LPOLESTR pwcsName;
  DWORD type;
  ULARGE_INTEGER cbSize;
  FILETIME mtime;
  FILETIME ctime;
  FILETIME atime;
  DWORD grfMode;
  DWORD grfLocksSupported;
  CLSID clsid;
  DWORD grfStateBits;
  DWORD reserved;
} STATSTG;

// The origin decides how Seek reads its signed offset. In a stream of 100 bytes, -10 from
// STREAM_SEEK_END lands at 90, and 0 from STREAM_SEEK_CUR just reports the present position.
typedef enum tagSTREAM_SEEK { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 } STREAM_SEEK;
typedef enum tagSTATFLAG { STATFLAG_DEFAULT = 0, STATFLAG_NONAME = 1, STATFLAG_NOOPEN = 2 } STATFLAG;
typedef enum tagSTGTY { STGTY_STORAGE = 1, STGTY_STREAM = 2, STGTY_LOCKBYTES = 3, STGTY_PROPERTY = 4 } STGTY;
typedef enum tagSTGC { STGC_DEFAULT = 0, STGC_OVERWRITE = 1, STGC_ONLYIFCURRENT = 2 } STGC;

DECLARE_INTERFACE_IID_(ISequentialStream, IUnknown, "0C733A30-2A1C-11CE-ADE5-00AA0044773D") {
  // Success does not promise a full buffer. With 10 bytes left and cb of 16, a stream may succeed
  // and report 10, so callers that need an exact count must check *pcbRead.
  STDMETHOD(Read)(void* pv, ULONG cb, ULONG* pcbRead) PURE;
  STDMETHOD(Write)(const void* pv, ULONG cb, ULONG* pcbWritten) PURE;

 protected:
  // Protected and not virtual, as in the interfaces below: deleting through an interface pointer
  // does not compile, which leaves Release as the way to end an object's life, and the destructor
  // adds no slot to the vtable.
  ~ISequentialStream() = default;
};

DECLARE_INTERFACE_IID_(IStream, ISequentialStream, "0000000C-0000-0000-C000-000000000046") {
  STDMETHOD(Seek)(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER * plibNewPosition) PURE;
  STDMETHOD(SetSize)(ULARGE_INTEGER libNewSize) PURE;
  // Copies from this stream's current position to the current position of pstm and advances both,
  // so seek first when the whole content is wanted.
  STDMETHOD(CopyTo)(IStream * pstm, ULARGE_INTEGER cb, ULARGE_INTEGER * pcbRead, ULARGE_INTEGER * pcbWritten) PURE;
  STDMETHOD(Commit)(DWORD grfCommitFlags) PURE;
  STDMETHOD(Revert)() PURE;
  STDMETHOD(LockRegion)(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) PURE;
  STDMETHOD(UnlockRegion)(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) PURE;
  STDMETHOD(Stat)(STATSTG * pstatstg, DWORD grfStatFlag) PURE;
  STDMETHOD(Clone)(IStream * *ppstm) PURE;

 protected:
  ~IStream() = default;
};
using LPSTREAM = IStream*;

// Save writes the object's state without its class identifier; OleSaveToStream puts that in front,
// and a reader must consume it before calling Load.
DECLARE_INTERFACE_IID_(IPersistStream, IPersist, "00000109-0000-0000-C000-000000000046") {
  // Answers S_OK for changed and S_FALSE for unchanged. Both pass SUCCEEDED, so compare with S_OK.
  STDMETHOD(IsDirty)() PURE;
  STDMETHOD(Load)(IStream * pStm) PURE;
  STDMETHOD(Save)(IStream * pStm, BOOL fClearDirty) PURE;
  STDMETHOD(GetSizeMax)(ULARGE_INTEGER * pcbSize) PURE;

 protected:
  ~IPersistStream() = default;
};

DECLARE_INTERFACE_IID_(IPersistFile, IPersist, "0000010B-0000-0000-C000-000000000046") {
  STDMETHOD(IsDirty)() PURE;
  STDMETHOD(Load)(LPCOLESTR pszFileName, DWORD dwMode) PURE;
  // With fRemember true the named file becomes the current one, as in "save as"; with false it is
  // just a copy. A null name saves to the current file. SaveCompleted later tells the object that
  // it may write to its file again.
  STDMETHOD(Save)(LPCOLESTR pszFileName, BOOL fRemember) PURE;
  STDMETHOD(SaveCompleted)(LPCOLESTR pszFileName) PURE;
  STDMETHOD(GetCurFile)(LPOLESTR * ppszFileName) PURE;

 protected:
  ~IPersistFile() = default;
};

DECLARE_INTERFACE_IID_(IEnumUnknown, IUnknown, "00000100-0000-0000-C000-000000000046") {
  // The enumerators here share this rule: Next gives S_OK when all celt items were delivered and
  // S_FALSE when fewer were. With 3 items left, asking for 5 fills 3 entries and returns S_FALSE,
  // so a loop that tests SUCCEEDED would drop or misread the last batch. pceltFetched may be null
  // just when celt is 1.
  STDMETHOD(Next)(ULONG celt, IUnknown * *rgelt, ULONG * pceltFetched) PURE;
  STDMETHOD(Skip)(ULONG celt) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumUnknown * *ppenum) PURE;

 protected:
  ~IEnumUnknown() = default;
};

DECLARE_INTERFACE_IID_(IEnumString, IUnknown, "00000101-0000-0000-C000-000000000046") {
  // Each string delivered is task memory owned by the caller, to be freed with CoTaskMemFree.
  STDMETHOD(Next)(ULONG celt, LPOLESTR * rgelt, ULONG * pceltFetched) PURE;
  STDMETHOD(Skip)(ULONG celt) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumString * *ppenum) PURE;

 protected:
  ~IEnumString() = default;
};

DECLARE_INTERFACE_IID_(IEnumMoniker, IUnknown, "00000102-0000-0000-C000-000000000046") {
  // Each moniker delivered carries a reference that the caller must release.
  STDMETHOD(Next)(ULONG celt, IMoniker * *rgelt, ULONG * pceltFetched) PURE;
  STDMETHOD(Skip)(ULONG celt) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumMoniker * *ppenum) PURE;

 protected:
  ~IEnumMoniker() = default;
};

// Set cbStruct before passing this to either bind option method: it tells the callee how many
// bytes it may read or fill.
typedef struct tagBIND_OPTS {
  DWORD cbStruct;
  DWORD grfFlags;
  DWORD grfMode;
  DWORD dwTickCountDeadline;
} BIND_OPTS, *LPBIND_OPTS;

// Makes the table hold a strong reference, so the object stays alive until Revoke, even after its
// other users let go.
#define ROTFLAGS_REGISTRATIONKEEPSALIVE 0x1
#define ROTFLAGS_ALLOWANYCLIENT 0x2

DECLARE_INTERFACE_IID_(IRunningObjectTable, IUnknown, "00000010-0000-0000-C000-000000000046") {
  // The value put in *pdwRegister is the key for Revoke and NoteChangeTime. Keep it for as long as
  // the object is registered, because the moniker cannot be used to revoke.
  STDMETHOD(Register)(DWORD grfFlags, IUnknown * punkObject, IMoniker * pmkObjectName, DWORD * pdwRegister) PURE;
  STDMETHOD(Revoke)(DWORD dwRegister) PURE;
  STDMETHOD(IsRunning)(IMoniker * pmkObjectName) PURE;
  STDMETHOD(GetObject)(IMoniker * pmkObjectName, IUnknown * *ppunkObject) PURE;
  STDMETHOD(NoteChangeTime)(DWORD dwRegister, FILETIME * pfiletime) PURE;
  STDMETHOD(GetTimeOfLastChange)(IMoniker * pmkObjectName, FILETIME * pfiletime) PURE;
  STDMETHOD(EnumRunning)(IEnumMoniker * *ppenumMoniker) PURE;

 protected:
  ~IRunningObjectTable() = default;
};

DECLARE_INTERFACE_IID_(IBindCtx, IUnknown, "0000000E-0000-0000-C000-000000000046") {
  // The context holds a reference to the object until it is revoked or ReleaseBoundObjects runs,
  // so an object needed by several steps of one binding is not destroyed and remade between them.
  STDMETHOD(RegisterObjectBound)(IUnknown * punk) PURE;
  STDMETHOD(RevokeObjectBound)(IUnknown * punk) PURE;
  STDMETHOD(ReleaseBoundObjects)() PURE;
  STDMETHOD(SetBindOptions)(BIND_OPTS * pbindopts) PURE;
  STDMETHOD(GetBindOptions)(BIND_OPTS * pbindopts) PURE;
  STDMETHOD(GetRunningObjectTable)(IRunningObjectTable * *pprot) PURE;
  STDMETHOD(RegisterObjectParam)(LPOLESTR pszKey, IUnknown * punk) PURE;
  STDMETHOD(GetObjectParam)(LPOLESTR pszKey, IUnknown * *ppunk) PURE;
  STDMETHOD(EnumObjectParam)(IEnumString * *ppenum) PURE;
  STDMETHOD(RevokeObjectParam)(LPOLESTR pszKey) PURE;

 protected:
  ~IBindCtx() = default;
};
using LPBC = IBindCtx*;

// Results of IMoniker::IsSystemMoniker. The numbering has a gap at 6, so do not use these values
// as a dense table index.
typedef enum tagMKSYS {
  MKSYS_NONE = 0,
  MKSYS_GENERICCOMPOSITE = 1,
  MKSYS_FILEMONIKER = 2,
  MKSYS_ANTIMONIKER = 3,
  MKSYS_ITEMMONIKER = 4,
  MKSYS_POINTERMONIKER = 5,
  MKSYS_CLASSMONIKER = 7,
  MKSYS_OBJREFMONIKER = 8,
  MKSYS_SESSIONMONIKER = 9,
  MKSYS_LUAMONIKER = 10
} MKSYS;

DECLARE_INTERFACE_IID_(IMoniker, IPersistStream, "0000000F-0000-0000-C000-000000000046") {
  // pmkToLeft is the part of a composite name that stands before this moniker, or null when there
  // is none. The result is an interface of type riidResult with a reference for the caller.
  STDMETHOD(BindToObject)(IBindCtx * pbc, IMoniker * pmkToLeft, REFIID riidResult, void** ppvResult) PURE;
  STDMETHOD(BindToStorage)(IBindCtx * pbc, IMoniker * pmkToLeft, REFIID riid, void** ppvObj) PURE;
  STDMETHOD(Reduce)(IBindCtx * pbc, DWORD dwReduceHowFar, IMoniker * *ppmkToLeft, IMoniker * *ppmkReduced) PURE;
  STDMETHOD(ComposeWith)(IMoniker * pmkRight, BOOL fOnlyIfNotGeneric, IMoniker * *ppmkComposite) PURE;
  STDMETHOD(Enum)(BOOL fForward, IEnumMoniker * *ppenumMoniker) PURE;
  STDMETHOD(IsEqual)(IMoniker * pmkOtherMoniker) PURE;
  STDMETHOD(Hash)(DWORD * pdwHash) PURE;
  STDMETHOD(IsRunning)(IBindCtx * pbc, IMoniker * pmkToLeft, IMoniker * pmkNewlyRunning) PURE;
  STDMETHOD(GetTimeOfLastChange)(IBindCtx * pbc, IMoniker * pmkToLeft, FILETIME * pFileTime) PURE;
  STDMETHOD(Inverse)(IMoniker * *ppmk) PURE;
  STDMETHOD(CommonPrefixWith)(IMoniker * pmkOther, IMoniker * *ppmkPrefix) PURE;
  STDMETHOD(RelativePathTo)(IMoniker * pmkOther, IMoniker * *ppmkRelPath) PURE;
  STDMETHOD(GetDisplayName)(IBindCtx * pbc, IMoniker * pmkToLeft, LPOLESTR * ppszDisplayName) PURE;
  // *pchEaten tells how many characters were understood, so the caller can hand the rest of the
  // name to the next parser.
  STDMETHOD(ParseDisplayName)(IBindCtx * pbc, IMoniker * pmkToLeft, LPOLESTR pszDisplayName, ULONG * pchEaten,
                              IMoniker * *ppmkOut) PURE;
  STDMETHOD(IsSystemMoniker)(DWORD * pdwMksys) PURE;

 protected:
  ~IMoniker() = default;
};
using LPMONIKER = IMoniker*;

DECLARE_INTERFACE_IID_(IErrorLog, IUnknown, "3127CA40-446E-11CE-8135-00AA004BB851") {
  STDMETHOD(AddError)(LPCOLESTR pszPropName, EXCEPINFO * pExcepInfo) PURE;

 protected:
  ~IErrorLog() = default;
};

DECLARE_INTERFACE_IID_(IPropertyBag, IUnknown, "55272A00-42CB-11CE-8135-00AA004BB851") {
  // The type in pVar on entry is the one the caller wants, so the VARIANT must be initialised
  // first; VT_EMPTY accepts the stored type.
  STDMETHOD(Read)(LPCOLESTR pszPropName, VARIANT * pVar, IErrorLog * pErrorLog) PURE;
  STDMETHOD(Write)(LPCOLESTR pszPropName, VARIANT * pVar) PURE;

 protected:
  ~IPropertyBag() = default;
};

// These constants repeat the identifiers given as strings above, with the last two groups split
// into single bytes: ADE5-00AA... becomes 0xAD, 0xE5, 0x00, 0xAA. Both spellings must stay equal,
// or QueryInterface would fail depending on which one a caller uses.
DEFINE_GUID(IID_ISequentialStream, 0x0C733A30, 0x2A1C, 0x11CE, 0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D);
DEFINE_GUID(IID_IStream, 0x0000000C, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IPersistStream, 0x00000109, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IPersistFile, 0x0000010B, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IMoniker, 0x0000000F, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IEnumMoniker, 0x00000102, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IBindCtx, 0x0000000E, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IRunningObjectTable, 0x00000010, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IPropertyBag, 0x55272A00, 0x42CB, 0x11CE, 0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51);

// Uniform data transfer.
typedef WORD CLIPFORMAT;
using HGLOBAL = HANDLE;
struct HBITMAP__;
typedef HBITMAP__* HBITMAP;
struct HENHMETAFILE__;
typedef HENHMETAFILE__* HENHMETAFILE;
struct IStorage;
struct IAdviseSink;
struct IEnumSTATDATA;

// A header of variable length: the strings and device mode lie in tdData, beyond its declared
// single byte. Offsets count from the start of the structure and tdSize covers the whole block, so
// copy tdSize bytes, not sizeof.
typedef struct tagDVTARGETDEVICE {
  DWORD tdSize;
  WORD tdDriverNameOffset;
  WORD tdDeviceNameOffset;
  WORD tdPortNameOffset;
  WORD tdExtDevmodeOffset;
  BYTE tdData[1];
} DVTARGETDEVICE;

typedef enum tagDVASPECT { DVASPECT_CONTENT = 1, DVASPECT_THUMBNAIL = 2, DVASPECT_ICON = 4, DVASPECT_DOCPRINT = 8 } DVASPECT;

// Single bits, so a request can accept several media: TYMED_HGLOBAL | TYMED_ISTREAM is 1 | 4 = 5.
typedef enum tagTYMED {
  TYMED_HGLOBAL = 1,
  TYMED_FILE = 2,
  TYMED_ISTREAM = 4,
  TYMED_ISTORAGE = 8,
  TYMED_GDI = 16,
  TYMED_MFPICT = 32,
  TYMED_ENHMF = 64,
  TYMED_NULL = 0
} TYMED;

typedef enum tagDATADIR { DATADIR_GET = 1, DATADIR_SET = 2 } DATADIR;

// In a request, tymed may combine media, while dwAspect names one view. An lindex of -1 means the
// whole of the data, and a null ptd means no particular device.
typedef struct tagFORMATETC {
  CLIPFORMAT cfFormat;
  DVTARGETDEVICE* ptd;
  DWORD dwAspect;
  LONG lindex;
  DWORD tymed;
} FORMATETC, *LPFORMATETC;

// tymed selects the valid union member and here holds a single medium; with TYMED_NULL none is
// valid. A null pUnkForRelease leaves the receiver to free the medium itself, otherwise the
// provider frees it through that object. ReleaseStgMedium handles both cases.
typedef struct tagSTGMEDIUM {
  DWORD tymed;
  union {
    HBITMAP hBitmap;
    HANDLE hMetaFilePict;
    HENHMETAFILE hEnhMetaFile;
    HGLOBAL hGlobal;
    LPOLESTR lpszFileName;
    IStream* pstm;
    IStorage* pstg;
  };
  IUnknown* pUnkForRelease;
} STGMEDIUM, *LPSTGMEDIUM;

DECLARE_INTERFACE_IID_(IEnumFORMATETC, IUnknown, "00000103-0000-0000-C000-000000000046") {
  STDMETHOD(Next)(ULONG celt, FORMATETC * rgelt, ULONG * pceltFetched) PURE;
  STDMETHOD(Skip)(ULONG celt) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumFORMATETC * *ppenum) PURE;

 protected:
  ~IEnumFORMATETC() = default;
};

DECLARE_INTERFACE_IID_(IDataObject, IUnknown, "0000010E-0000-0000-C000-000000000046") {
  STDMETHOD(GetData)(FORMATETC * pformatetcIn, STGMEDIUM * pmedium) PURE;
  // Unlike GetData, the caller supplies the medium here and the object fills it.
  STDMETHOD(GetDataHere)(FORMATETC * pformatetc, STGMEDIUM * pmedium) PURE;
  STDMETHOD(QueryGetData)(FORMATETC * pformatetc) PURE;
  STDMETHOD(GetCanonicalFormatEtc)(FORMATETC * pformatectIn, FORMATETC * pformatetcOut) PURE;
  // When fRelease is true and the call succeeds, the medium belongs to the data object and the
  // caller must not free it. Otherwise it stays with the caller.
  STDMETHOD(SetData)(FORMATETC * pformatetc, STGMEDIUM * pmedium, BOOL fRelease) PURE;
  STDMETHOD(EnumFormatEtc)(DWORD dwDirection, IEnumFORMATETC * *ppenumFormatEtc) PURE;
  STDMETHOD(DAdvise)(FORMATETC * pformatetc, DWORD advf, IAdviseSink * pAdvSink, DWORD * pdwConnection) PURE;
  STDMETHOD(DUnadvise)(DWORD dwConnection) PURE;
  STDMETHOD(EnumDAdvise)(IEnumSTATDATA * *ppenumAdvise) PURE;

 protected:
  ~IDataObject() = default;
};
using LPDATAOBJECT = IDataObject*;

DEFINE_GUID(IID_IEnumFORMATETC, 0x00000103, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IDataObject, 0x0000010E, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
