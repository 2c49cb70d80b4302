/*
 * Reads DVD-Video title sets: ReadDvdTitleSetOfTitle finds the set that holds a title, and
 * CVobFile takes chapter times and track languages from an IFO file, then presents the numbered
 * VOB parts as one run of 2048-byte sectors. Open parses the IFO, collects the parts and passes
 * them to OpenParts; SeekSector and ReadSector then move through them with one part open at a
 * time. m_pos counts sectors over all parts, and m_offset is where the callers' sector 0 lies. Try
 * turns file exceptions into results.
 */
#include "common/VobFile.h"

#include <algorithm>
#include <cstring>
#include <cwctype>

#include "common/LanguageCodes.h"
#include "platform/fs/fileapi.h"

namespace {

constexpr UINT kReadFlags = CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary | CFile::osSequentialScan;

// A CFile operation whose failure (a thrown CFileException) is an answer.
template <class Fn>
bool Try(Fn&& fn) {
  try {
    return fn();
  } catch (CFileException* e) {
    // MFC throws these exceptions by pointer, so the handler has to release them.
    e->Delete();
    return false;
  }
}

// The digits are binary-coded decimal, with the frame rate in the top two bits of the last byte.
// Hex 00 01 30 52 means 12 frames at 25 per second: 1 min 30.48 s. For rate codes other than 1 and
// 3 the frames add nothing.
REFERENCE_TIME CellTime(const BYTE t[4]) {
  auto bcd = [](BYTE b) { return (b >> 4) * 10 + (b & 15); };
  int rate = (t[3] >> 6) == 1 ? 25 : (t[3] >> 6) == 3 ? 30 : 0;
  int frames = ((t[3] >> 4) & 3) * 10 + (t[3] & 15);
  // 30 frames stand for 30/1.001 per second.
  int milliseconds = rate == 25 ? frames * 1000 / 25 : rate == 30 ? static_cast<int>(frames * 1001 / 30) : 0;
  REFERENCE_TIME ms = bcd(t[0]) * 3600000LL + bcd(t[1]) * 60000LL + bcd(t[2]) * 1000LL + milliseconds;
  return ms * 10000;
}

}  // namespace

// ------------------------------------------------------------ CLBAFile

CLBAFile::~CLBAFile() { Close(); }

bool CLBAFile::Open(LPCWSTR fileName) {
  return Try([&] { return CFile::Open(fileName, kReadFlags) != FALSE; });
}

void CLBAFile::Close() {
  if (m_hFile != hFileNull)
    Try([&] {
      CFile::Close();
      return true;
    });
}

int CLBAFile::GetPositionLba() { return static_cast<int>(CFile::GetPosition() / 2048); }
int CLBAFile::GetLengthLba() { return static_cast<int>(CFile::GetLength() / 2048); }

int CLBAFile::SeekLba(int lba) {
  // Widening before the product matters from sector 1,048,576 on, where the byte position reaches
  // 2^31.
  return static_cast<int>(CFile::Seek(static_cast<LONGLONG>(lba) * 2048, CFile::begin) / 2048);
}

bool CLBAFile::ReadSector(BYTE* buffer) { return CFile::Read(buffer, 2048) == 2048; }

// ------------------------------------------------------------ title sets

bool ReadDvdTitleSetOfTitle(LPCWSTR videoTsIfo, unsigned title, unsigned& titleSet, unsigned& titleInSet) {
  CFile file;
  return Try([&] {
    if (!file.Open(videoTsIfo, CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary) || title == 0) return false;
    char id[12];
    if (file.Read(id, 12) != 12 || std::memcmp(id, "DVDVIDEO-VMG", 12) != 0) return false;
    BYTE b[4];
    file.Seek(0xC4, CFile::begin);
    if (file.Read(b, 4) != 4) return false;
    ULONGLONG table = static_cast<ULONGLONG>((b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3]) * 2048;
    // Entries of 12 bytes follow an 8-byte header, and the wanted bytes are the seventh and eighth
    // of an entry, hence the 14 below. Title 3 is read at table + 38.
    ULONGLONG entry = table + 12ULL * (title - 1);
    if (file.GetLength() < entry + 16) return false;
    file.Seek(static_cast<LONGLONG>(entry + 14), CFile::begin);
    BYTE set[2];
    if (file.Read(set, 2) != 2) return false;
    titleSet = set[0];
    titleInSet = set[1];
    return true;
  });
}

// ------------------------------------------------------------ CVobFile

CVobFile::~CVobFile() { Close(); }

BYTE CVobFile::ReadByte() {
  BYTE b = 0;
  return m_ifoFile.Read(&b, 1) == 1 ? b : 0;
}

WORD CVobFile::ReadBigEndian16() {
  BYTE b[2] = {};
  m_ifoFile.Read(b, 2);
  return static_cast<WORD>((b[0] << 8) | b[1]);
}

DWORD CVobFile::ReadBigEndian32() {
  BYTE b[4] = {};
  m_ifoFile.Read(b, 4);
  return (static_cast<DWORD>(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
}

bool CVobFile::Open(const CString& ifoPath, std::vector<CString>& partNames, int pgc) {
  bool parsed = Try([&] {
    if (!m_ifoFile.Open(ifoPath, CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary)) return false;
    char id[12];
    if (m_ifoFile.Read(id, 12) != 12 || std::memcmp(id, "DVDVIDEO-VTS", 12) != 0) return false;

    // A two-byte count, then up to 8 entries of 8 bytes; clamping the count keeps the loop inside
    // the buffer.
    BYTE audio[66] = {};
    m_ifoFile.Seek(0x202, CFile::begin);
    m_ifoFile.Read(audio, sizeof(audio));
    int audioCount = std::min((audio[0] << 8) | audio[1], 8);
    for (int n = 0; n < audioCount; ++n) {
      const BYTE* a = audio + 2 + n * 8;
      int mode = a[0] >> 5;
      // The key is the base of the coding mode plus the index among all audio streams: a third
      // stream of mode 6 becomes 0x8A. Other modes get no name.
      DWORD base = mode == 0 ? 0x80 : mode == 4 ? 0xA0 : mode == 6 ? 0x88 : 0;
      if (!base) continue;
      char code[3] = {static_cast<char>(a[2]), static_cast<char>(a[3]), 0};
      m_trackNames[base + static_cast<DWORD>(n)] = LanguageNameFromIso6391(code);
    }
    BYTE subpictures[194] = {};
    m_ifoFile.Seek(0x254, CFile::begin);
    m_ifoFile.Read(subpictures, sizeof(subpictures));
    int subCount = std::min((subpictures[0] << 8) | subpictures[1], 32);
    for (int n = 0; n < subCount; ++n) {
      const BYTE* s = subpictures + 2 + n * 6;
      char code[3] = {static_cast<char>(s[2]), static_cast<char>(s[3]), 0};
      m_trackNames[0x20 + static_cast<DWORD>(n)] = LanguageNameFromIso6391(code);
    }

    m_ifoFile.Seek(0xCC, CFile::begin);
    ULONGLONG pgci = static_cast<ULONGLONG>(ReadBigEndian32()) * 2048;
    m_ifoFile.Seek(static_cast<LONGLONG>(pgci), CFile::begin);
    if (pgc < 1 || ReadBigEndian16() < pgc) return false;
    // Entries of 8 bytes follow an 8-byte header, with the chain's offset from the table start in
    // their second half: pgc 1 reads at pgci + 12.
    m_ifoFile.Seek(static_cast<LONGLONG>(pgci + 8ULL * static_cast<ULONGLONG>(pgc) + 4), CFile::begin);
    ULONGLONG chain = pgci + ReadBigEndian32();
    m_ifoFile.Seek(static_cast<LONGLONG>(chain + 2), CFile::begin);
    m_chaptersCount = ReadByte();
    int cellCount = ReadByte();
    m_ifoFile.Seek(static_cast<LONGLONG>(chain + 0xE6), CFile::begin);
    ULONGLONG programMap = chain + ReadBigEndian16();
    ULONGLONG cellTable = chain + ReadBigEndian16();

    std::vector<BYTE> entries(static_cast<size_t>(m_chaptersCount));
    m_ifoFile.Seek(static_cast<LONGLONG>(programMap), CFile::begin);
    if (!entries.empty()) m_ifoFile.Read(entries.data(), static_cast<UINT>(entries.size()));
    m_chapters[0] = 0;
    REFERENCE_TIME total = 0;
    for (int i = 1; i <= m_chaptersCount; ++i) {
      // Each entry is the 1-based number of a chapter's first cell. With entries 1 and 4 and 6
      // cells, chapter 1 spans cells 1 to 3 and chapter 2 cells 4 to 6.
      int first = entries[static_cast<size_t>(i - 1)];
      int next = i < m_chaptersCount ? entries[static_cast<size_t>(i)] : cellCount + 1;
      for (int cell = first; cell < next; ++cell) {
        BYTE entry[8] = {};
        m_ifoFile.Seek(static_cast<LONGLONG>(cellTable + 24ULL * static_cast<ULONGLONG>(cell - 1)), CFile::begin);
        if (m_ifoFile.Read(entry, 8) != 8) break;
        int blockMode = entry[0] >> 6;
        // Modes 2 and 3 continue a block whose first cell was already counted; adding them would
        // count parallel angles more than once.
        if (blockMode == 0 || blockMode == 1) total += CellTime(entry + 4);
      }
      // This is the time at which chapter i ends, so the keys are zero-based starts: chapters of 5
      // and 7 minutes give 0, 5 and 12 minutes, the last being the total.
      m_chapters[static_cast<BYTE>(i)] = total;
    }
    return true;
  });
  // Runs whether parsing succeeded, failed or threw, so that the IFO file does not stay open.
  Try([&] {
    if (m_ifoFile.m_hFile != CFile::hFileNull) m_ifoFile.Close();
    return true;
  });
  if (!parsed) return false;

  // The parts are named after the IFO, in the case its extension has.
  partNames.clear();
  CString base = ifoPath;
  int dot = base.ReverseFind(L'.');
  bool upper = dot >= 0 && base.Mid(dot + 1) == L"IFO";
  if (dot >= 0) base = base.Left(dot);
  // "VTS_01_0" shrinks to "VTS_01_", to which the part numbers are appended.
  while (!base.IsEmpty() && (base.Right(1) == L"." || std::iswdigit(base[base.GetLength() - 1])))
    base = base.Left(base.GetLength() - 1);
  int offset = -1;
  for (int j = 0; j < 100; ++j) {
    CString name;
    name.Format(upper ? L"%s%d.VOB" : L"%s%d.vob", base.GetString(), j);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(name, GetFileExInfoStandard, &data)) {
      // Part 0 may be missing, but the first gap after it ends the search. A part that is not a
      // whole number of sectors rejects the entire set.
      if (j == 0) continue;
      break;
    }
    ULONGLONG size = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    if (size % 2048 != 0) {
      partNames.clear();
      break;
    }
    if (size > 0) partNames.push_back(name);
    if (j == 0) offset = static_cast<int>(size / 2048);
  }
  return OpenParts(partNames, offset);
}

bool CVobFile::OpenParts(const std::vector<CString>& partNames, int titleOffset) {
  Close();
  if (partNames.empty()) return false;
  // Leading sectors are skipped only when there is more than one part; a lone part is read from
  // its start.
  m_offset = partNames.size() > 1 && titleOffset > 0 ? titleOffset : 0;
  for (const CString& name : partNames) {
    WIN32_FIND_DATAW fd{};
    HANDLE find = FindFirstFileW(name, &fd);
    if (find == INVALID_HANDLE_VALUE) {
      m_parts.clear();
      m_size = m_offset = 0;
      return false;
    }
    FindClose(find);
    ULONGLONG size = (static_cast<ULONGLONG>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
    m_parts.push_back({name, static_cast<int>(size / 2048)});
    m_size += static_cast<int>(size / 2048);
  }
  return true;
}

void CVobFile::Close() {
  m_file.Close();
  m_parts.clear();
  // With -1 the next ReadSector opens part 0, so without a SeekSector call reading starts at the
  // very first sector, not at m_offset.
  m_iFile = -1;
  m_pos = m_size = m_offset = 0;
}

int CVobFile::SeekSector(int sector) {
  if (m_parts.empty()) return -1;
  // With an offset of 100 and parts of 100 and 500 sectors, sector 50 becomes 150, which is sector
  // 50 of the second part. Requests outside the range are clamped to its ends.
  int target = std::max(sector + m_offset, m_offset);
  target = std::min(target, m_size - 1);
  int part = 0, first = 0;
  for (int sum = 0; part < static_cast<int>(m_parts.size()); ++part) {
    if (sum + m_parts[static_cast<size_t>(part)].size > target) {
      first = sum;
      break;
    }
    sum += m_parts[static_cast<size_t>(part)].size;
  }
  if (part >= static_cast<int>(m_parts.size())) return m_pos - m_offset;
  if (part != m_iFile || !m_file.IsOpen()) {
    m_file.Close();
    if (!m_file.Open(m_parts[static_cast<size_t>(part)].name)) return m_pos - m_offset;
    m_iFile = part;
  }
  m_pos = target;
  bool seeked = Try([&] { return m_file.SeekLba(target - first) == target - first; });
  return seeked ? m_pos - m_offset : -1;
}

bool CVobFile::ReadSector(BYTE* buffer) {
  if (m_pos >= m_size) return false;
  return Try([&] {
    // A used-up part is closed so that the next one opens at its first sector, letting reads run
    // across part borders.
    if (m_file.IsOpen() && m_file.GetPositionLba() >= m_file.GetLengthLba()) m_file.Close();
    if (!m_file.IsOpen()) {
      if (m_iFile >= static_cast<int>(m_parts.size()) - 1) return false;
      ++m_iFile;
      if (!m_file.Open(m_parts[static_cast<size_t>(m_iFile)].name)) {
        m_iFile = -1;
        return false;
      }
    }
    if (!m_file.ReadSector(buffer)) return false;
    ++m_pos;
    return true;
  });
}

CString CVobFile::GetTrackName(UINT trackNumber) const {
  auto it = m_trackNames.find(trackNumber);
  return it == m_trackNames.end() ? CString() : it->second;
}

REFERENCE_TIME CVobFile::GetChapterStart(BYTE chapter) const {
  // An unknown chapter yields 0, the same as the first one.
  auto it = m_chapters.find(chapter);
  return it == m_chapters.end() ? 0 : it->second;
}
