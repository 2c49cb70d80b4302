/*
 * Turns one CD track into a seekable run of bytes and offers it to the filter graph. Load on the
 * stream must succeed first: it opens the drive, finds the track's sector range in the table of
 * contents, completes the WAVE header and then reads through the stream itself to look for DTS.
 * That result decides whether position 0 is the header or the first sector byte, so Read, Size and
 * the media type set by the reader all depend on it. Read maps positions to sectors and keeps the
 * last good request in a buffer. CD-TEXT is collected last, and its absence does not fail the
 * load.
 */
#include "filters/internal/readers/CDDAReader.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/com/oleauto.h"
#include "platform/dshow/uuids.h"
#include "platform/fs/fileapi.h"
#include "platform/text/nls.h"

namespace {

constexpr UINT32 kSectorsPerRequest = 20;

void PutLE32(BYTE* p, UINT32 v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}
void PutLE16(BYTE* p, UINT16 v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
}

// Converts minute, second and frame to a sector number at 75 frames a second, less the 150 frames
// (two seconds) that precede sector 0. 03:10:25 gives 190 * 75 + 25 - 150 = 14125.
UINT32 SectorOf(const TRACK_DATA& t) {
  return static_cast<UINT32>((t.Address[1] * 60 + t.Address[2]) * 75 + t.Address[3]) - 150;
}

}  // namespace

// Fills the fields that are the same for every track: PCM, two channels, 44100 Hz, 16 bits, hence
// 4 bytes a frame and 176400 a second. The sizes at offsets 4 and 40 depend on the track and are
// set by Load.
CCDDAStream::CCDDAStream() {
  std::memcpy(m_header, "RIFF", 4);
  std::memcpy(m_header + 8, "WAVEfmt ", 8);
  PutLE32(m_header + 16, 16);
  PutLE16(m_header + 20, 1);
  PutLE16(m_header + 22, 2);
  PutLE32(m_header + 24, 44100);
  PutLE32(m_header + 28, 176400);
  PutLE16(m_header + 32, 4);
  PutLE16(m_header + 34, 16);
  std::memcpy(m_header + 36, "data", 4);
}

CCDDAStream::~CCDDAStream() { Close(); }

// Can be called repeatedly. Dropping the buffer count keeps sectors of the previous disc from
// being served after a new Load.
void CCDDAStream::Close() {
  if (m_hDrive != INVALID_HANDLE_VALUE) CloseHandle(m_hDrive);
  m_hDrive = INVALID_HANDLE_VALUE;
  m_nBuffCount = 0;
}

// The name is checked before Close, so a malformed path leaves the current track open. Failures
// after that point leave the drive closed.
bool CCDDAStream::Load(const WCHAR* path) {
  std::wstring name = path ? path : L"";
  size_t colon = name.find(L":\\");
  if (colon == std::wstring::npos || colon == 0) return false;
  std::wstring lower = name;
  for (wchar_t& c : lower) c = static_cast<wchar_t>(std::towlower(c));
  size_t ext = lower.find(L".cda");
  if (ext == std::wstring::npos || ext == 0 || colon - 1 >= ext - 1) return false;
  // Steps back to the first digit of the number before the extension: "D:\Track07.cda" gives 7,
  // since %d reads a leading zero as decimal.
  size_t digits = ext - 1;
  while (digits > 0 && std::iswdigit(name[digits - 1])) --digits;
  int track = 0;
  if (std::swscanf(name.c_str() + digits, L"%d", &track) != 1) return false;

  Close();
  WCHAR device[] = L"\\\\.\\?:";
  // Replaces the question mark, so a path on D: opens \\.\D:.
  device[4] = name[colon - 1];
  m_hDrive = CreateFileW(device, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_READONLY | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (m_hDrive == INVALID_HANDLE_VALUE) return false;

  DWORD returned = 0;
  if (!DeviceIoControl(m_hDrive, IOCTL_CDROM_READ_TOC, nullptr, 0, &m_TOC, sizeof(m_TOC), &returned, nullptr) ||
      track < m_TOC.FirstTrack || track > m_TOC.LastTrack) {
    Close();
    return false;
  }
  // The entries begin with the first track, which need not be track 1.
  int index = track - m_TOC.FirstTrack;
  // Copy permission (1) and four channels (3) do not matter; pre-emphasis is
  // accepted; a data track (2) is not.
  TRACK_DATA& entry = m_TOC.TrackData[index];
  // The mask keeps bits 0 and 2, so audio leaves 0 or 1 and a data track leaves 4 or 5.
  entry.Control &= 5;
  if (entry.Control != 0 && entry.Control != 1) {
    Close();
    return false;
  }
  m_nStartSector = SectorOf(entry);
  // The stop sector is exclusive. For the last track the next entry is the lead-out, which the
  // table of contents lists after the tracks.
  m_nStopSector = SectorOf(m_TOC.TrackData[index + 1]);
  m_llLength = static_cast<LONGLONG>(m_nStopSector - m_nStartSector) * kRawSectorSize;
  // The RIFF size leaves out its own first 8 bytes, so 36 of the 44 header bytes count.
  PutLE32(m_header + 4, static_cast<UINT32>(m_llLength + 36));
  PutLE32(m_header + 40, static_cast<UINT32>(m_llLength));
  // Must be cleared before the probe below, because Read and Size take their layout from it and a
  // previous track may have set it.
  m_bDTS = false;
  m_llPosition = 0;

  // DTS: the core's sync words, in their 16- and 14-bit, big- and
  // little-endian forms, in the first buffers of the track.
  {
    std::vector<BYTE> buffer(16384);
    DWORD read = 0;
    if (SUCCEEDED(Read(buffer.data(), static_cast<DWORD>(buffer.size()), FALSE, &read))) {
      UINT32 sync = ~0u;
      int syncWords = 0, buffers = 0;
      // Four buffers without a sync word end the search, and each word found allows one more. Four
      // words settle it, so at most seven buffers are read.
      while (read > 0 && buffers < syncWords + 4) {
        ++buffers;
        for (DWORD i = 0; i < read; ++i) {
          // The last four bytes are kept across buffers, so a sync word split between two reads is
          // still found. The 14-bit forms also need the two bytes after it, within the same
          // buffer.
          sync = (sync << 8) | buffer[i];
          if (sync == 0x7FFE8001 || sync == 0xFE7F0180 ||
              (sync == 0x1FFFE800 && i + 2 < read && buffer[i + 1] == 0x07 && (buffer[i + 2] & 0xF0) == 0xF0) ||
              (sync == 0xFF1F00E8 && i + 2 < read && (buffer[i + 1] & 0xF0) == 0xF0 && buffer[i + 2] == 0x07))
            ++syncWords;
        }
        if (syncWords >= 4) {
          m_bDTS = true;
          break;
        }
        if (FAILED(Read(buffer.data(), static_cast<DWORD>(buffer.size()), FALSE, &read))) break;
      }
    }
    // Rewinds after the probe. If DTS was found, 0 now means the first sector byte and no longer
    // the header.
    SetPointer(0);
  }

  ReadCdText(track);
  return true;
}

void CCDDAStream::ReadCdText(int track) {
  m_discTitle.Empty();
  m_trackTitle.Empty();
  m_discArtist.Empty();
  m_trackArtist.Empty();

  CDROM_READ_TOC_EX request{};
  request.Format = CDROM_READ_TOC_EX_FORMAT_CDTEXT;
  BYTE head[4] = {};
  DWORD returned = 0;
  if (!DeviceIoControl(m_hDrive, IOCTL_CDROM_READ_TOC_EX, &request, sizeof(request), head, sizeof(head), &returned,
                       nullptr))
    return;
  // The big-endian length does not count its own two bytes. A length of 38 gives 40 bytes: the
  // 4-byte head and two 18-byte packs.
  size_t size = static_cast<size_t>((head[0] << 8) | head[1]) + 2;
  if (size <= 4) return;
  std::vector<BYTE> data(size);
  if (!DeviceIoControl(m_hDrive, IOCTL_CDROM_READ_TOC_EX, &request, sizeof(request), data.data(),
                       static_cast<DWORD>(size), &returned, nullptr))
    return;

  int lastTrack = m_TOC.LastTrack;
  // Indexed by pack type less 0x80, then by track, where 0 stands for the whole disc.
  std::vector<std::vector<CStringW>> strings(16, std::vector<CStringW>(static_cast<size_t>(lastTrack) + 1));
  CStringW carried;
  for (size_t pos = 4; pos + sizeof(CDROM_TOC_CD_TEXT_DATA_BLOCK) <= size;
       pos += sizeof(CDROM_TOC_CD_TEXT_DATA_BLOCK)) {
    const BYTE* block = data.data() + pos;
    int packType = block[0];
    int packTrack = block[1] & 0x7F;
    int charPos = block[3] & 0x0F;
    bool unicode = (block[3] & 0x80) != 0;
    if (packTrack > lastTrack) continue;
    CStringW text, fragment;
    if (unicode) {
      WCHAR chars[6];
      for (int i = 0; i < 6; ++i) chars[i] = static_cast<WCHAR>(block[4 + 2 * i] | (block[5 + 2 * i] << 8));
      text = CStringW(chars, 6);
    } else {
      const char* bytes = reinterpret_cast<const char*>(block + 4);
      int len = static_cast<int>(strnlen(bytes, 12));
      WCHAR wide[13] = {};
      int n = len ? MultiByteToWideChar(CP_ACP, 0, bytes, len, wide, 12) : 0;
      text = CStringW(wide, n);
      // One pack can end a string and begin the next. "Hello", a zero and "World!" fill the 12
      // bytes: text is "Hello" and "World!" is kept for the pack that follows. With 11 or 12
      // characters there is no room for a second string.
      if (len < 11) {
        const char* rest = bytes + len + 1;
        int restLen = static_cast<int>(strnlen(rest, static_cast<size_t>(11 - len)));
        WCHAR wideRest[13] = {};
        int m = restLen ? MultiByteToWideChar(CP_ACP, 0, rest, restLen, wideRest, 12) : 0;
        fragment = CStringW(wideRest, m);
      }
    }
    if (packType < 0x80 || packType > 0x8F) continue;
    CStringW& entry = strings[static_cast<size_t>(packType - 0x80)][static_cast<size_t>(packTrack)];
    // charPos tells how many characters of the string came in earlier packs. 0 starts a string,
    // and 1 to 14 with a kept fragment joins the two, as with 6 after "World!". Otherwise the text
    // continues what the entry holds.
    if (charPos == 0)
      entry = text;
    else if (charPos <= 14 && !carried.IsEmpty())
      entry = carried + text;
    else
      entry += text;
    carried = fragment;
  }
  m_discTitle = strings[0][0];
  m_trackTitle = strings[0][static_cast<size_t>(track)];
  m_discArtist = strings[1][0];
  m_trackArtist = strings[1][static_cast<size_t>(track)];
}

// The end itself is a valid position. Outside the range the position stays put and the result is
// S_FALSE, which SUCCEEDED accepts, so callers must compare with S_OK.
HRESULT CCDDAStream::SetPointer(LONGLONG llPos) {
  if (llPos < 0 || llPos > Size()) return S_FALSE;
  m_llPosition = llPos;
  return S_OK;
}

// The caller must have sized m_buff for count sectors.
bool CCDDAStream::ReadSectors(UINT32 sector, UINT32 count) {
  auto attempt = [this](UINT32 first, UINT32 n, BYTE* out) {
    RAW_READ_INFO info{};
    // The raw read request takes its offset in 2048-byte units per sector, although each sector
    // delivers more bytes than that.
    info.DiskOffset.QuadPart = static_cast<LONGLONG>(first) * 2048;
    info.SectorCount = n;
    info.TrackMode = CDDA;
    DWORD returned = 0;
    for (int i = 0; i < kSectorReadAttempts; ++i) {
      if (DeviceIoControl(m_hDrive, IOCTL_CDROM_RAW_READ, &info, sizeof(info), out, n * kRawSectorSize, &returned,
                          nullptr))
        return true;
    }
    return false;
  };
  if (attempt(sector, count, m_buff.data())) return true;
  // Sector by sector, so that only the sectors that cannot be read are lost;
  // those become silence.
  bool whole = true;
  for (UINT32 i = 0; i < count; ++i) {
    BYTE* out = m_buff.data() + static_cast<size_t>(i) * kRawSectorSize;
    if (!attempt(sector + i, 1, out)) {
      std::memset(out, 0, kRawSectorSize);
      whole = false;
    }
  }
  return whole;
}

HRESULT CCDDAStream::Read(PBYTE pbBuffer, DWORD dwBytesToRead, BOOL, LPDWORD pdwBytesRead) {
  CAutoLock lock(&m_csLock);
  BYTE* out = pbBuffer;
  DWORD remaining = dwBytesToRead;
  LONGLONG p = m_llPosition;
  bool lost = false;
  if (!m_bDTS) {
    while (p < kTrackHeaderSize && remaining > 0) {
      DWORD n = std::min<DWORD>(static_cast<DWORD>(kTrackHeaderSize - p), remaining);
      std::memcpy(out, m_header + p, n);
      out += n;
      p += n;
      remaining -= n;
    }
    // From here p counts from the start of the sector data. A request that ended inside the header
    // makes it negative (4 bytes from position 0 give -40), and the loop below then does not run.
    p -= kTrackHeaderSize;
  }
  while (p >= 0 && p < m_llLength && remaining > 0) {
    UINT32 sector = m_nStartSector + static_cast<UINT32>(p / kRawSectorSize);
    size_t offset = static_cast<size_t>(p % kRawSectorSize);
    UINT32 count = std::min(kSectorsPerRequest, m_nStopSector - sector);
    size_t bytes = static_cast<size_t>(count) * kRawSectorSize;
    if (m_buff.size() < bytes) m_buff.resize(bytes);
    // The buffer is reused only when both first sector and count match, as in successive small
    // reads within one sector.
    if (m_nBuffCount != count || m_nBuffSector != sector) {
      // ReadSectors overwrites the buffer, so the old contents are disowned first. After a loss
      // nothing is marked as held, and the next read tries the drive again.
      m_nBuffCount = 0;
      if (ReadSectors(sector, count)) {
        m_nBuffSector = sector;
        m_nBuffCount = count;
      } else {
        lost = true;
      }
    }
    // Limited by the end of the buffer, of the request and of the track, whichever comes first.
    size_t n = std::min({bytes - offset, static_cast<size_t>(remaining), static_cast<size_t>(m_llLength - p)});
    std::memcpy(out, m_buff.data() + offset, n);
    out += n;
    p += static_cast<LONGLONG>(n);
    remaining -= static_cast<DWORD>(n);
  }
  DWORD copied = dwBytesToRead - remaining;
  if (pdwBytesRead) *pdwBytesRead = copied;
  // Advances by the bytes copied rather than from p, which no longer includes the header. At the
  // end of the track this adds 0 and the call still succeeds.
  m_llPosition += copied;
  return lost ? OLE_S_FIRST : S_OK;
}

LONGLONG CCDDAStream::Size(LONGLONG* pSizeAvailable) {
  LONGLONG size = m_bDTS ? m_llLength : m_llLength + kTrackHeaderSize;
  if (pSizeAvailable) *pSizeAvailable = size;
  return size;
}

// ------------------------------------------------------------ CCDDAReader

CCDDAReader::CCDDAReader(IUnknown* pUnk, HRESULT* phr)
    : CAsyncReader(L"QMV-KX CDDA Reader", pUnk, &m_stream, phr, CLSID_CDDAReader) {}

CCDDAReader::~CCDDAReader() = default;

STDMETHODIMP CCDDAReader::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == __uuidof(IFileSourceFilter)) return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
  if (riid == __uuidof(IAMMediaContent)) return GetInterface(static_cast<IAMMediaContent*>(this), ppv);
  return CAsyncReader::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CCDDAReader::QueryFilterInfo(FILTER_INFO* pInfo) {
  return FillFilterInfo(L"QMV-KX CDDA Reader", m_pGraph, pInfo);
}

// The name and media type change only after the stream has loaded. Fixed samples of one byte
// describe a plain byte stream.
STDMETHODIMP CCDDAReader::Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE*) {
  if (!m_stream.Load(pszFileName)) return E_FAIL;
  m_fn = pszFileName;
  CMediaType mt;
  mt.majortype = MEDIATYPE_Stream;
  mt.subtype = m_stream.IsDTS() ? MEDIASUBTYPE_DTS : MEDIASUBTYPE_WAVE;
  mt.bFixedSizeSamples = TRUE;
  mt.lSampleSize = 1;
  m_mt = mt;
  return S_OK;
}

STDMETHODIMP CCDDAReader::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE*) {
  return CopyLoadedName(m_fn, ppszFileName);
}

namespace {
// With both texts empty the caller gets an empty string and S_OK, not an error. The caller owns
// the returned BSTR.
HRESULT ReturnText(const CStringW& first, const CStringW& fallback, BSTR* out) {
  if (!out) return E_POINTER;
  const CStringW& text = first.IsEmpty() ? fallback : first;
  *out = SysAllocStringLen(text.GetString(), static_cast<UINT>(text.GetLength()));
  return *out ? S_OK : E_OUTOFMEMORY;
}
}  // namespace

STDMETHODIMP CCDDAReader::get_AuthorName(BSTR* pbstrAuthorName) {
  return ReturnText(m_stream.TrackArtist(), m_stream.DiscArtist(), pbstrAuthorName);
}

STDMETHODIMP CCDDAReader::get_Title(BSTR* pbstrTitle) {
  return ReturnText(m_stream.TrackTitle(), m_stream.DiscTitle(), pbstrTitle);
}
