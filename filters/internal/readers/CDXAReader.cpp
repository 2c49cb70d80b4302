/*
 * Serves a CD-XA track as a plain byte stream by cutting the sync, headers and error codes away
 * from each raw sector. Opening a file checks the RIFF header, then searches the first sectors
 * through the same Read that later serves the pull source, and moves the start of the stream to
 * the sector where a known signature appears. Registered byte patterns are tried when the search
 * ends without one. Positions count user data only and become a sector and an offset on each read.
 * Reads share one buffered sector and its intact flag, so opening resets both sector numbers
 * before the first read.
 */
#include "filters/internal/readers/CDXAReader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "common/PathTextHelpers.h"
#include "platform/base/debugapi.h"
#include "platform/dshow/graph/SourceChoice.h"
#include "platform/dshow/uuids.h"
#include "platform/fs/fileapi.h"
#include "platform/registry/winreg.h"

namespace {

// 64-bit, so that products with sector counts are computed in 64 bits. The layout adds up: 24 +
// 2324 = 2348, where the 4-byte stored code begins, and 2348 + 4 = 2352.
constexpr LONGLONG kUserData = 2324;
constexpr size_t kUserDataOffset = 24;
constexpr size_t kEdcOffset = 2348;
constexpr int kSearchSectors = 1000;

// Built once, on the first call. Each entry is the code of one byte: for 128, seven shifts leave 1
// and the eighth gives 0xD8018001.
const std::array<UINT32, 256>& EdcTable() {
  static const std::array<UINT32, 256> table = [] {
    std::array<UINT32, 256> t{};
    for (UINT32 i = 0; i < 256; ++i) {
      UINT32 r = i;
      for (int b = 0; b < 8; ++b) r = (r >> 1) ^ ((r & 1) ? 0xD8018001u : 0u);
      t[i] = r;
    }
    return t;
  }();
  return table;
}

UINT32 ReadLE32(const BYTE* p) {
  return static_cast<UINT32>(p[0]) | static_cast<UINT32>(p[1]) << 8 | static_cast<UINT32>(p[2]) << 16 |
         static_cast<UINT32>(p[3]) << 24;
}

}  // namespace

// Starting from 0 with no final inversion is what makes data followed by its own little-endian
// code come out as 0. A run of zero bytes gives 0 too.
UINT32 CdRomEdc(const BYTE* data, size_t size) {
  const auto& table = EdcTable();
  UINT32 edc = 0;
  for (size_t i = 0; i < size; ++i) edc = (edc >> 8) ^ table[(edc ^ data[i]) & 0xFF];
  return edc;
}

CCDXAStream::~CCDXAStream() { Close(); }

void CCDXAStream::Close() {
  if (m_hFile != INVALID_HANDLE_VALUE) CloseHandle(m_hFile);
  m_hFile = INVALID_HANDLE_VALUE;
}

bool CCDXAStream::Load(const WCHAR* path) {
  Close();
  m_hFile = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_READONLY | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  bool ok = false;
  if (m_hFile != INVALID_HANDLE_VALUE) {
    BYTE header[kTrackHeaderSize];
    DWORD read = 0;
    LARGE_INTEGER size{};
    // The RIFF size counts the 36 header bytes after its own field as well as the data, so 2352
    // bytes of data go with a RIFF size of 2388.
    if (ReadFile(m_hFile, header, sizeof(header), &read, nullptr) && read == sizeof(header) &&
        std::memcmp(header, "RIFF", 4) == 0 && std::memcmp(header + 8, "CDXA", 4) == 0 &&
        ReadLE32(header + 4) == ReadLE32(header + 40) + 36 && GetFileSizeEx(m_hFile, &size)) {
      // The division drops an incomplete last sector: a file of 7100 bytes holds 3 sectors, which
      // give 6972 stream bytes.
      m_llLength = (size.QuadPart - kTrackHeaderSize) / kRawSectorSize * kUserData;
      // Read adds this to every sector number, so a value left from an earlier file would make the
      // search start too far in.
      m_nFirstSector = 0;
      // No sector has this number, so the first read cannot reuse a sector of the previous file.
      m_nBufferedSector = -1;
      ok = LookForMediaSubType();
      m_llPosition = 0;
      m_nBufferedSector = -1;
    }
  }
  // A length of 0 makes SetPointer refuse every position and Read return no bytes, so the closed
  // handle is not used.
  if (!ok) {
    m_llLength = 0;
    Close();
  }
  return ok;
}

// Each read takes exactly one sector's user data, so signatures are looked for only at sector
// starts. A damaged sector is still examined, because OLE_S_FIRST is a success code.
bool CCDXAStream::LookForMediaSubType() {
  m_subtype = GUID_NULL;
  m_llPosition = 0;
  BYTE buff[kUserData];
  DWORD read = 0;
  for (int i = 0; i < kSearchSectors; ++i) {
    if (FAILED(Read(buff, sizeof(buff), FALSE, &read)) || read != sizeof(buff)) break;
    // Makes sector i the new position 0. With i = 150 the stream loses 150 * 2324 = 348600 bytes
    // at the front.
    auto found = [&](const GUID& subtype) {
      m_subtype = subtype;
      m_llPosition = 0;
      m_nFirstSector = i;
      m_llLength -= i * kUserData;
      return true;
    };
    if (std::memcmp(buff, ".RMF", 4) == 0) return found(MEDIASUBTYPE_RealMedia);
    if (std::memcmp(buff, "OggS", 4) == 0) return found(MEDIASUBTYPE_Ogg);
    if (std::memcmp(buff, "\x1A\x45\xDF\xA3", 4) == 0) return found(MEDIASUBTYPE_Matroska);
    if (std::memcmp(buff, "\x00\x00\x01\xBA", 4) == 0) {
      // The top bits after the pack start code tell the versions apart: 01 with a marker bit is
      // MPEG-2, 0010 with a marker bit is MPEG-1. 0x21 fails the first mask and passes the second.
      if ((buff[4] & 0xC4) == 0x44) return found(MEDIASUBTYPE_MPEG2_PROGRAM);
      if ((buff[4] & 0xF1) == 0x21) return found(MEDIASUBTYPE_MPEG1System);
      return false;
    }
    if (std::memcmp(buff, "RIFF", 4) == 0 && std::memcmp(buff + 8, "AVI ", 4) == 0) {
      m_subtype = MEDIASUBTYPE_Avi;
      m_llPosition = 0;
      m_nFirstSector = i;
      // A RIFF size leaves out its own 8-byte chunk header, hence the 8 added.
      m_llLength = std::min<LONGLONG>(m_llLength, static_cast<LONGLONG>(ReadLE32(buff + 4)) + 8);
      return true;
    }
    if ((std::memcmp(buff + 4, "ftyp", 4) == 0 && std::memcmp(buff + 8, "isom", 4) == 0 &&
         std::memcmp(buff + 16, "mp41", 4) == 0) ||
        std::memcmp(buff + 4, "mdat", 4) == 0 || std::memcmp(buff + 4, "moov", 4) == 0)
      return found(MEDIASUBTYPE_QTMovie);
  }
  m_llPosition = 0;
  return MatchesRegisteredBytes();
}

bool CCDXAStream::MatchesRegisteredBytes() {
  HKEY types = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, L"Media Type\\{e436eb83-524f-11ce-9f53-0020af0ba770}", 0, KEY_READ, &types) !=
      ERROR_SUCCESS)
    return false;
  // Only S_OK counts, so a pattern is never matched on bytes from a damaged sector or on a short
  // read.
  auto readAt = [this](LONGLONG position, BYTE* buffer, DWORD count) {
    DWORD got = 0;
    return SetPointer(position) == S_OK && Read(buffer, count, FALSE, &got) == S_OK && got == count;
  };
  bool found = false;
  WCHAR subName[256];
  for (DWORD i = 0; !found; ++i) {
    // Reset on each turn, because the call overwrites it with the length of the name.
    DWORD cch = 256;
    if (RegEnumKeyExW(types, i, subName, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY sub = nullptr;
    if (RegOpenKeyExW(types, subName, 0, KEY_READ, &sub) != ERROR_SUCCESS) continue;
    for (int j = 0; !found; ++j) {
      WCHAR valueName[16];
      std::swprintf(valueName, 16, L"%d", j);
      WCHAR pattern[257] = {};
      DWORD type = 0, cb = sizeof(pattern);
      // The values are named 0, 1, 2 and so on; the first one missing, of another type, too long
      // or without a terminator ends this subtype.
      if (RegQueryValueExW(sub, valueName, nullptr, &type, reinterpret_cast<LPBYTE>(pattern), &cb) != ERROR_SUCCESS ||
          (type != REG_SZ && type != REG_EXPAND_SZ) || cb > 256 * sizeof(WCHAR) || cb < sizeof(WCHAR) ||
          pattern[cb / sizeof(WCHAR) - 1] != 0)
        break;
      if (qmv::platform::MatchesCheckBytes(readAt, m_llLength, pattern)) {
        m_subtype = GuidFromString(CString(subName));
        found = true;
      }
    }
    RegCloseKey(sub);
  }
  RegCloseKey(types);
  m_llPosition = 0;
  return found;
}

// The end itself is refused, and a refused position leaves the old one in place.
HRESULT CCDXAStream::SetPointer(LONGLONG llPos) {
  if (llPos < 0 || llPos >= m_llLength) return S_FALSE;
  m_llPosition = llPos;
  return S_OK;
}

bool CCDXAStream::ReadSector(LONG sector) {
  std::memset(m_sector, 0, sizeof(m_sector));
  // Set before reading, so a bad sector is not retried while it stays buffered.
  m_nBufferedSector = sector;
  bool whole = false, intact = false;
  for (int attempt = 0; attempt < kSectorReadAttempts && !intact; ++attempt) {
    LARGE_INTEGER to{};
    to.QuadPart = kTrackHeaderSize + sector * kRawSectorSize;
    DWORD read = 0;
    whole = SetFilePointerEx(m_hFile, to, nullptr, FILE_BEGIN) &&
            ReadFile(m_hFile, m_sector, sizeof(m_sector), &read, nullptr) && read == sizeof(m_sector);
    if (!whole) break;
    // A stored code of 0 means that the sector carries none. Otherwise the 2336 bytes from the
    // sub-header on must check to 0; only a mismatch leads to another attempt.
    intact = ReadLE32(m_sector + kEdcOffset) == 0 || CdRomEdc(m_sector + 16, sizeof(m_sector) - 16) == 0;
  }
  if (!intact) {
    WCHAR line[128];
    std::swprintf(line, 128,
                  whole ? L"CDXA: sector %ld fails its error-detection code\n" : L"CDXA: sector %ld cannot be read\n",
                  static_cast<long>(sector));
    OutputDebugStringW(line);
  }
  return intact;
}

HRESULT CCDXAStream::Read(PBYTE pbBuffer, DWORD dwBytesToRead, BOOL, LPDWORD pdwBytesRead) {
  CAutoLock lock(&m_csLock);
  BYTE* out = pbBuffer;
  DWORD remaining = dwBytesToRead;
  LONGLONG p = m_llPosition;
  bool damaged = false;
  while (p >= 0 && p < m_llLength && remaining > 0) {
    LONG sector = m_nFirstSector + static_cast<LONG>(p / kUserData);
    if (sector != m_nBufferedSector) m_bBufferedIntact = ReadSector(sector);
    damaged = damaged || !m_bBufferedIntact;
    LONGLONG offset = p % kUserData;
    // Stops at the end of the sector, the stream or the request, whichever is nearest: 100 bytes
    // from position 2300 come as 24 and then 76.
    DWORD n = static_cast<DWORD>(std::min<LONGLONG>({kUserData - offset, m_llLength - p, remaining}));
    std::memcpy(out, m_sector + kUserDataOffset + offset, n);
    out += n;
    p += n;
    remaining -= n;
  }
  DWORD copied = dwBytesToRead - remaining;
  if (pdwBytesRead) *pdwBytesRead = copied;
  m_llPosition += copied;
  // Damage outranks a short count, so the caller must look at the count to notice the end.
  if (damaged) return OLE_S_FIRST;
  return remaining == 0 ? S_OK : S_FALSE;
}

LONGLONG CCDXAStream::Size(LONGLONG* pSizeAvailable) {
  if (pSizeAvailable) *pSizeAvailable = m_llLength;
  return m_llLength;
}

// ------------------------------------------------------------ CCDXAReader

CCDXAReader::CCDXAReader(IUnknown* pUnk, HRESULT* phr)
    : CAsyncReader(L"QMV-KX CDXA Reader", pUnk, &m_stream, phr, CLSID_CDXAReader) {}

CCDXAReader::~CCDXAReader() = default;

STDMETHODIMP CCDXAReader::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == __uuidof(IFileSourceFilter)) return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
  return CAsyncReader::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CCDXAReader::QueryFilterInfo(FILTER_INFO* pInfo) {
  return FillFilterInfo(L"QMV-KX CDXA Reader", m_pGraph, pInfo);
}

STDMETHODIMP CCDXAReader::Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE*) {
  CMediaType mt;
  mt.bFixedSizeSamples = TRUE;
  mt.lSampleSize = 1;
  // Clears the type of an earlier file first, so a failed load does not leave it behind.
  m_mt = mt;
  if (!m_stream.Load(pszFileName)) return E_FAIL;
  m_fn = pszFileName;
  mt.majortype = MEDIATYPE_Stream;
  mt.subtype = m_stream.GetSubType();
  m_mt = mt;
  return S_OK;
}

STDMETHODIMP CCDXAReader::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE*) {
  return CopyLoadedName(m_fn, ppszFileName);
}
