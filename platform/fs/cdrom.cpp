/*
 * Answers CD-ROM requests for drive letters backed by a CUE sheet, an ISO image, a folder or a
 * real Linux drive. DriveFor finds the letter's target and MakeDrive picks the CdDrive subclass
 * for it. OpenDevice puts that drive behind a handle, and DeviceIoControl finds it again through
 * the handle and turns control codes into calls on it. The drives report failures as Win32 error
 * codes, which DeviceIoControl stores as the last error. Images and real discs share BuildToc, so
 * their tables have one layout, which RootEntries reads back to name the audio tracks.
 */
#include "platform/fs/cdrom.h"

#include <fcntl.h>
#include <linux/cdrom.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "platform/base/cddrives.h"
#include "platform/base/handles.h"
#include "platform/base/utf.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/pathmap.h"

namespace qmv::platform::cdrom {

namespace {

// Bytes in a raw audio sector: 588 stereo samples of 16 bits.
constexpr UINT32 kRawSector = 2352;

void SetMsf(TRACK_DATA& t, UINT32 lba) {
  // Disc addresses count the two-second lead of 150 frames before sector 0. Sector 0 is therefore
  // 0:02:00, and sector 10000 is frame 10150, or 2:15:25.
  UINT32 frames = lba + 150;
  t.Address[0] = 0;
  t.Address[1] = static_cast<UCHAR>(frames / (60 * 75));
  t.Address[2] = static_cast<UCHAR>(frames / 75 % 60);
  t.Address[3] = static_cast<UCHAR>(frames % 75);
}

// What a CUE sheet or a real drive tells about one track before it goes into a table of contents.
// Bit 4 of control marks a data track.
struct TrackInfo {
  int number = 0;
  int control = 0;
  UINT32 start = 0;  // LBA
  std::string title, performer;
};

// A table of contents from the tracks and the lead-out sector.
void BuildToc(const std::vector<TrackInfo>& tracks, UINT32 leadOut, CDROM_TOC& toc) {
  std::memset(&toc, 0, sizeof(toc));
  toc.FirstTrack = static_cast<UCHAR>(tracks.empty() ? 0 : tracks.front().number);
  toc.LastTrack = static_cast<UCHAR>(tracks.empty() ? 0 : tracks.back().number);
  // The table has room for 100 entries; a sheet naming more tracks than a
  // disc can hold keeps its first ones (and its last track number).
  size_t n = 0;
  for (const TrackInfo& t : tracks) {
    if (n == MAXIMUM_NUMBER_TRACKS) break;
    TRACK_DATA& d = toc.TrackData[n++];
    d.Control = static_cast<UCHAR>(t.control);
    d.Adr = 1;
    d.TrackNumber = static_cast<UCHAR>(t.number);
    SetMsf(d, t.start);
  }
  // The lead-out follows the last track as number 0xAA, and its address is where that track ends.
  // It is left out when the tracks have filled the table.
  if (n < MAXIMUM_NUMBER_TRACKS) {
    TRACK_DATA& out = toc.TrackData[n++];
    out.Control = 0;
    out.Adr = 1;
    out.TrackNumber = 0xAA;
    SetMsf(out, leadOut);
  }
  // The length leaves out its own two bytes but counts the first and last track numbers, then 8
  // bytes an entry. Two tracks and the lead-out give 2 + 8 * 3 = 26, stored high byte first.
  UINT16 length = static_cast<UINT16>(2 + 8 * n);
  toc.Length[0] = static_cast<UCHAR>(length >> 8);
  toc.Length[1] = static_cast<UCHAR>(length);
}

// The 16-bit CRC with polynomial 0x1021, starting from zero and inverted at the end, as CD-TEXT
// packs carry it.
UINT16 CdTextCrc(const BYTE* data, size_t n) {
  UINT16 crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= static_cast<UINT16>(data[i] << 8);
    for (int b = 0; b < 8; ++b)
      crc = (crc & 0x8000) ? static_cast<UINT16>((crc << 1) ^ 0x1021) : static_cast<UINT16>(crc << 1);
  }
  return static_cast<UINT16>(~crc);
}

// CD-TEXT packs of one type: the texts of the disc (entry 0) and of every
// track, each ending with a zero byte, cut into 12-byte packs.
void AppendPacks(std::vector<BYTE>& packs, BYTE type, const std::vector<std::string>& texts, int& sequence) {
  // The texts are joined into one stream, and each byte remembers which text it came from, because
  // a pack may hold the end of one text and the start of the next.
  std::vector<std::pair<int, char>> stream;  // (track, byte)
  for (size_t t = 0; t < texts.size(); ++t) {
    for (char c : texts[t]) stream.push_back({static_cast<int>(t), c});
    stream.push_back({static_cast<int>(t), 0});
  }
  std::vector<int> counted(texts.size(), 0);
  for (size_t pos = 0; pos < stream.size(); pos += 12) {
    BYTE pack[18] = {};
    int track = stream[pos].first;
    pack[0] = type;
    pack[1] = static_cast<BYTE>(track & 0x7F);
    pack[2] = static_cast<BYTE>(sequence++);
    // Tells how many bytes of this text earlier packs already hold, at most 15. With "Album" and
    // "First song", the first pack takes 6 bytes of each (the zero included), so the second pack
    // starts in text 1 with a count of 6.
    pack[3] = static_cast<BYTE>(std::min(counted[static_cast<size_t>(track)], 15));
    for (size_t i = 0; i < 12; ++i) {
      if (pos + i < stream.size()) {
        pack[4 + i] = static_cast<BYTE>(stream[pos + i].second);
        ++counted[static_cast<size_t>(stream[pos + i].first)];
      }
    }
    // The CRC covers the 4 header bytes and the 12 text bytes, so it has to be computed after both
    // are filled in.
    UINT16 crc = CdTextCrc(pack, 16);
    pack[16] = static_cast<BYTE>(crc >> 8);
    pack[17] = static_cast<BYTE>(crc);
    packs.insert(packs.end(), pack, pack + 18);
  }
}

// Sectors that reads must report as damaged, taken from an environment variable named after the
// drive letter. "100-105,200" names seven sectors. Without the variable the set is empty, and
// items that don't start with a number are ignored.
std::set<UINT32> BadSectors(wchar_t letter) {
  std::set<UINT32> bad;
  char variable[] = "QMV_CDROM_?_BAD";
  variable[10] = static_cast<char>(std::towupper(letter));
  const char* value = std::getenv(variable);
  if (!value) return bad;
  std::stringstream list(value);
  for (std::string item; std::getline(list, item, ',');) {
    unsigned long first = 0, last = 0;
    // The range form is tried first, since a lone number also matches the start of its pattern but
    // fills in only one value.
    if (std::sscanf(item.c_str(), "%lu-%lu", &first, &last) == 2) {
      for (unsigned long s = first; s <= last; ++s) bad.insert(static_cast<UINT32>(s));
    } else if (std::sscanf(item.c_str(), "%lu", &first) == 1) {
      bad.insert(static_cast<UINT32>(first));
    }
  }
  return bad;
}

// ------------------------------------------------------------ a CUE sheet

// A count of decimal digits only, at most `limit`.
bool ParseCount(const std::string& text, UINT64 limit, UINT64* out) {
  // Twelve digits cannot overflow 64 bits, so the sum below needs no check at each step.
  if (text.empty() || text.size() > 12) return false;
  UINT64 value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<UINT64>(c - '0');
  }
  if (value > limit) return false;
  *out = value;
  return true;
}

// The sectors "mm:ss:ff" names (75 frames a second); false when a part is
// missing, seconds or frames are out of range or the sum passes 32 bits.
bool ParseMsf(const std::string& text, UINT64* sectors) {
  const size_t first = text.find(':');
  const size_t second = first == std::string::npos ? first : text.find(':', first + 1);
  if (second == std::string::npos) return false;
  UINT64 m = 0, s = 0, f = 0;
  // The minutes may use the full 32 bits because the sum is made in 64 bits and checked
  // afterwards. "02:15:25" gives (2 * 60 + 15) * 75 + 25 = 10150.
  if (!ParseCount(text.substr(0, first), 0xFFFFFFFFull, &m) ||
      !ParseCount(text.substr(first + 1, second - first - 1), 59, &s) || !ParseCount(text.substr(second + 1), 74, &f))
    return false;
  *sectors = (m * 60 + s) * 75 + f;
  return *sectors <= 0xFFFFFFFFull;
}

// Takes the first value from the rest of a CUE line: the text between quotes, or else up to the
// first blank. "My Album.bin" BINARY gives My Album.bin. A missing closing quote takes everything
// after the opening one, and a carriage return at the line's end is dropped.
std::string Unquote(std::string s) {
  s.erase(0, s.find_first_not_of(" \t"));
  s.erase(s.find_last_not_of(" \t\r") + 1);
  if (s.size() >= 2 && s.front() == '"') {
    size_t end = s.find('"', 1);
    return s.substr(1, end == std::string::npos ? std::string::npos : end - 1);
  }
  return s.substr(0, s.find_first_of(" \t"));
}

// A disc described by a CUE sheet and its raw data files. The sheet is parsed once, in the
// constructor, into files laid end to end in sector numbers and tracks that start within them; the
// read methods then work from those lists. The data files are opened only when sectors are read.
class CueDrive : public CdDrive {
 public:
  CueDrive(const std::string& cuePath, std::set<UINT32> bad) : m_bad(std::move(bad)) {
    std::ifstream in(cuePath);
    // File names in the sheet are relative to the sheet's own folder. With no slash in the path
    // the folder is empty, because npos + 1 is 0.
    std::string folder = cuePath.substr(0, cuePath.find_last_of('/') + 1);
    UINT32 fileBase = 0;
    std::string line;
    TrackInfo* current = nullptr;
    while (std::getline(in, line)) {
      std::stringstream words(line);
      std::string keyword;
      words >> keyword;
      std::string rest;
      std::getline(words, rest);
      if (keyword == "FILE") {
        std::string name = Unquote(rest);
        std::string path = !name.empty() && name.front() == '/' ? name : folder + name;
        struct stat st;
        // Each file begins where the one before it ends. Files of 1000 and 500 sectors get bases 0
        // and 1000, and the lead-out comes to 1500. A file that cannot be found counts as 0
        // sectors, so it shifts nothing.
        if (!m_files.empty()) fileBase += m_files.back().sectors;
        UINT32 sectors = stat(path.c_str(), &st) == 0 ? static_cast<UINT32>(st.st_size / kRawSector) : 0;
        m_files.push_back({path, fileBase, sectors});
      } else if (keyword == "TRACK") {
        // A disc numbers its tracks 1 to 99, each above the one before: a
        // line with any other number is no track, and its indexes go with it.
        // So the table of contents holds every track and its lead-out, and
        // its first and last numbers never reach past its entries.
        std::istringstream fields(rest);
        std::string numberText, mode;
        fields >> numberText >> mode;
        UINT64 number = 0;
        // Cleared before the checks, so that INDEX and FLAGS lines after a rejected track don't
        // change the previous one.
        current = nullptr;
        if (!ParseCount(numberText, 99, &number) || number == 0) continue;
        if (!m_tracks.empty() && static_cast<int>(number) <= m_tracks.back().number) continue;
        // The track starts at its file's first sector until an INDEX 01 says otherwise. Any mode
        // but AUDIO marks it as data.
        m_tracks.push_back({static_cast<int>(number), mode == "AUDIO" ? 0 : 4, fileBase, {}, {}});
        // The pointer is taken anew after each push_back, as growing the vector may move the
        // tracks.
        current = &m_tracks.back();
      } else if (keyword == "INDEX" && current) {
        // A time out of range, or past what 32-bit sector numbers reach, is ignored.
        std::istringstream fields(rest);
        std::string index, time;
        fields >> index >> time;
        UINT64 number = 0, sectors = 0;
        // Only index 1 sets the start; index 0, the pause before a track, is passed over. The base
        // is that of the latest FILE line, so a track whose index 1 follows a new FILE starts in
        // that file. Time 00:02:00 in a file with base 1000 gives sector 1150.
        if (ParseCount(index, 99, &number) && number == 1 && ParseMsf(time, &sectors) &&
            fileBase + sectors <= 0xFFFFFFFFull)
          current->start = fileBase + static_cast<UINT32>(sectors);
      } else if (keyword == "FLAGS" && current) {
        // The flags are added to the control bits the TRACK line set, so a data track stays one.
        if (rest.find("PRE") != std::string::npos) current->control |= 1;
        if (rest.find("DCP") != std::string::npos) current->control |= 2;
        if (rest.find("4CH") != std::string::npos) current->control |= 8;
      } else if (keyword == "TITLE") {
        (current ? current->title : m_title) = Unquote(rest);
      } else if (keyword == "PERFORMER") {
        (current ? current->performer : m_performer) = Unquote(rest);
      }
    }
    m_leadOut = m_files.empty() ? 0 : m_files.back().base + m_files.back().sectors;
  }

  // False too for a sheet that could not be opened, since no line was read from it. MakeDrive then
  // gives no drive.
  bool Valid() const { return !m_tracks.empty() && !m_files.empty(); }

  DWORD ReadToc(CDROM_TOC& toc) override {
    BuildToc(m_tracks, m_leadOut, toc);
    return ERROR_SUCCESS;
  }

  DWORD ReadCdText(std::vector<BYTE>& packs) override {
    // Entry 0 belongs to the disc and the tracks follow in order. Tracks without a text still add
    // an empty string, so the later ones keep their places.
    std::vector<std::string> titles{m_title}, performers{m_performer};
    bool any = !m_title.empty() || !m_performer.empty();
    for (const TrackInfo& t : m_tracks) {
      titles.push_back(t.title);
      performers.push_back(t.performer);
      any = any || !t.title.empty() || !t.performer.empty();
    }
    if (!any) return ERROR_NOT_SUPPORTED;
    packs.clear();
    // One sequence runs through both types: if the titles fill packs 0 to 4, the performers begin
    // at 5.
    int sequence = 0;
    AppendPacks(packs, 0x80, titles, sequence);
    AppendPacks(packs, 0x81, performers, sequence);
    return ERROR_SUCCESS;
  }

  // Copies whole sectors one after another into out, which must have room for count * 2352 bytes.
  // It stops at the first bad sector or one past the end, and the sectors before that are already
  // written.
  DWORD ReadRaw(UINT32 lba, UINT32 count, BYTE* out) override {
    for (UINT32 i = 0; i < count; ++i) {
      UINT32 sector = lba + i;
      if (m_bad.count(sector) || sector >= m_leadOut) return ERROR_CRC;
      auto file = std::find_if(m_files.begin(), m_files.end(),
                               [&](const File& f) { return sector >= f.base && sector < f.base + f.sectors; });
      if (file == m_files.end()) return ERROR_READ_FAULT;
      std::ifstream data(file->path, std::ios::binary);
      // The offset is widened before the multiplication: sector 1000000 lies 2352000000 bytes into
      // the file, past what a signed 32-bit number holds.
      data.seekg(static_cast<std::streamoff>(sector - file->base) * kRawSector);
      if (!data.read(reinterpret_cast<char*>(out + static_cast<size_t>(i) * kRawSector), kRawSector))
        return ERROR_READ_FAULT;
    }
    return ERROR_SUCCESS;
  }

 private:
  struct File {
    std::string path;
    UINT32 base;
    UINT32 sectors;
  };
  std::vector<File> m_files;
  std::vector<TrackInfo> m_tracks;
  std::string m_title, m_performer;
  UINT32 m_leadOut = 0;
  std::set<UINT32> m_bad;
};

// An ISO image: one data track of 2048-byte sectors.
// The volume identifier of an ISO 9660 primary volume descriptor (sector 16
// of 2048-byte sectors): 32 characters padded with blanks.
bool ReadIsoLabel(const std::string& path, std::wstring& label) {
  // Also used on real drives. Without O_NONBLOCK, Linux would refuse to open a drive that has no
  // disc ready.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  BYTE sector[2048];
  ssize_t got = pread(fd, sector, sizeof(sector), 16 * 2048);
  close(fd);
  // A short read, a descriptor type other than 1 or a missing "CD001" means no primary volume
  // descriptor is there, and the label is left unchanged.
  if (got != static_cast<ssize_t>(sizeof(sector)) || sector[0] != 1 || std::memcmp(sector + 1, "CD001", 5) != 0)
    return false;
  std::string id(reinterpret_cast<const char*>(sector + 40), 32);
  // A label of blanks only becomes empty, because npos + 1 is 0.
  id.erase(id.find_last_not_of(' ') + 1);
  label = Utf8ToWide(id);
  return true;
}

class IsoDrive : public CdDrive {
 public:
  explicit IsoDrive(const std::string& path) : m_path(path) {
    struct stat st;
    m_sectors = stat(path.c_str(), &st) == 0 ? static_cast<UINT32>(st.st_size / 2048) : 0;
  }
  DWORD ReadVolume(std::wstring& label, std::wstring& fileSystem) override {
    // An image without a readable label still counts as a volume; it just has an empty name.
    if (!ReadIsoLabel(m_path, label)) label.clear();
    fileSystem = L"CDFS";
    return ERROR_SUCCESS;
  }
  DWORD ReadToc(CDROM_TOC& toc) override {
    // Track 1 with the data bit set, starting at sector 0, with the image's size as the lead-out.
    BuildToc({{1, 4, 0, {}, {}}}, m_sectors, toc);
    return ERROR_SUCCESS;
  }
  DWORD ReadCdText(std::vector<BYTE>&) override { return ERROR_NOT_SUPPORTED; }
  DWORD ReadRaw(UINT32, UINT32, BYTE*) override { return ERROR_INVALID_FUNCTION; }

 private:
  std::string m_path;
  UINT32 m_sectors = 0;
};

// A disc's file system given as a folder: one data track, the files below
// the folder, a label of its own.
class FolderDrive : public CdDrive {
 public:
  FolderDrive(const std::string& folder, wchar_t letter) : m_folder(folder) {
    char variable[] = "QMV_CDROM_?_LABEL";
    // Puts the drive letter in place of the question mark, so drive e reads QMV_CDROM_E_LABEL.
    variable[10] = static_cast<char>(std::towupper(letter));
    const char* label = std::getenv(variable);
    // Without the variable, the folder's own name is the label: "/mnt/disc" gives "disc". A
    // variable set to nothing gives an empty label.
    m_label = Utf8ToWide(label ? std::string(label) : folder.substr(folder.find_last_of('/') + 1));
  }
  DWORD CheckMedium() override {
    struct stat st;
    // Looked up on each call, so a folder that is removed later makes the drive report no disc,
    // and one that comes back makes it ready again.
    return stat(m_folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? ERROR_SUCCESS : ERROR_NOT_READY;
  }
  DWORD ReadToc(CDROM_TOC& toc) override {
    if (DWORD error = CheckMedium()) return error;
    BuildToc({{1, 4, 0, {}, {}}}, 0, toc);
    return ERROR_SUCCESS;
  }
  DWORD ReadVolume(std::wstring& label, std::wstring& fileSystem) override {
    if (DWORD error = CheckMedium()) return error;
    label = m_label;
    fileSystem = L"UDF";
    return ERROR_SUCCESS;
  }
  DWORD ReadCdText(std::vector<BYTE>&) override { return ERROR_NOT_SUPPORTED; }
  DWORD ReadRaw(UINT32, UINT32, BYTE*) override { return ERROR_INVALID_FUNCTION; }

 private:
  std::string m_folder;
  std::wstring m_label;
};

// A drive whose target is not there: a drive without a medium.
class EmptyDrive : public CdDrive {
 public:
  DWORD CheckMedium() override { return ERROR_NOT_READY; }
  DWORD ReadToc(CDROM_TOC&) override { return ERROR_NOT_READY; }
  DWORD ReadVolume(std::wstring&, std::wstring&) override { return ERROR_NOT_READY; }
  DWORD ReadCdText(std::vector<BYTE>&) override { return ERROR_NOT_READY; }
  DWORD ReadRaw(UINT32, UINT32, BYTE*) override { return ERROR_NOT_READY; }
};

// A drive of the machine, through the Linux CD-ROM ioctls.
class DeviceDrive : public CdDrive {
 public:
  // The device is opened for each request and closed again, so no descriptor is held between
  // calls.
  explicit DeviceDrive(std::string device, std::set<UINT32> bad) : m_device(std::move(device)), m_bad(std::move(bad)) {}

  DWORD CheckMedium() override {
    int fd = Open();
    if (fd < 0) return ERROR_NOT_READY;
    // Opening succeeds with an empty tray as well, so the drive itself has to be asked whether a
    // disc is ready.
    int status = ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT);
    close(fd);
    return status == CDS_DISC_OK ? ERROR_SUCCESS : ERROR_NOT_READY;
  }

  DWORD ReadVolume(std::wstring& label, std::wstring& fileSystem) override {
    if (DWORD error = CheckMedium()) return error;
    // An audio disc has no volume descriptor; it gives an empty label, not an error.
    if (!ReadIsoLabel(m_device, label)) label.clear();
    fileSystem = L"CDFS";
    return ERROR_SUCCESS;
  }

  DWORD ReadToc(CDROM_TOC& toc) override {
    int fd = Open();
    if (fd < 0) return ERROR_NOT_READY;
    cdrom_tochdr header{};
    if (ioctl(fd, CDROMREADTOCHDR, &header) != 0) {
      close(fd);
      return ERROR_NOT_READY;
    }
    std::vector<TrackInfo> tracks;
    UINT32 leadOut = 0;
    // Runs one step past the last track, and that extra step asks for the lead-out. With tracks 1
    // to 12, t = 13 reads the lead-out address, and only 1 to 12 enter the list.
    for (int t = header.cdth_trk0; t <= header.cdth_trk1 + 1; ++t) {
      cdrom_tocentry entry{};
      entry.cdte_track = static_cast<__u8>(t > header.cdth_trk1 ? CDROM_LEADOUT : t);
      entry.cdte_format = CDROM_LBA;
      if (ioctl(fd, CDROMREADTOCENTRY, &entry) != 0) {
        close(fd);
        return ERROR_NOT_READY;
      }
      if (t > header.cdth_trk1)
        leadOut = static_cast<UINT32>(entry.cdte_addr.lba);
      else
        tracks.push_back({t, entry.cdte_ctrl, static_cast<UINT32>(entry.cdte_addr.lba), {}, {}});
    }
    close(fd);
    BuildToc(tracks, leadOut, toc);
    return ERROR_SUCCESS;
  }

  DWORD ReadCdText(std::vector<BYTE>& packs) override {
    int fd = Open();
    if (fd < 0) return ERROR_NOT_READY;
    std::vector<BYTE> buffer(65536);
    unsigned char cdb[10] = {0x43,
                             0,
                             5,
                             0,
                             0,
                             0,
                             0,
                             static_cast<unsigned char>(buffer.size() >> 8),
                             static_cast<unsigned char>(buffer.size() & 0xFF),
                             0};
    unsigned char sense[32] = {};
    sg_io_hdr_t io{};
    io.interface_id = 'S';
    io.dxfer_direction = SG_DXFER_FROM_DEV;
    io.cmd_len = sizeof(cdb);
    io.cmdp = cdb;
    io.dxferp = buffer.data();
    io.dxfer_len = static_cast<unsigned>(buffer.size() - 1);
    io.sbp = sense;
    io.mx_sb_len = sizeof(sense);
    io.timeout = 10000;
    int rc = ioctl(fd, SG_IO, &io);
    close(fd);
    // Both results matter: the ioctl can succeed in sending the command while the drive answers
    // with an error status.
    if (rc != 0 || io.status != 0) return ERROR_NOT_SUPPORTED;
    // The drive's length leaves out its own two bytes, so 2 is added to get the whole answer. The
    // first 4 bytes are a header, and an answer no longer than that has no packs.
    size_t length = static_cast<size_t>((buffer[0] << 8) | buffer[1]) + 2;
    if (length <= 4 || length > buffer.size()) return ERROR_NOT_SUPPORTED;
    // Only the packs are passed on, as CueDrive does; DeviceIoControl puts its own header in
    // front.
    packs.assign(buffer.begin() + 4, buffer.begin() + static_cast<long>(length));
    return ERROR_SUCCESS;
  }

  // The whole range is checked against the bad sectors before the drive is touched, so unlike
  // CueDrive nothing is copied when one of them is hit. The rest is read in a single request.
  DWORD ReadRaw(UINT32 lba, UINT32 count, BYTE* out) override {
    for (UINT32 i = 0; i < count; ++i)
      if (m_bad.count(lba + i)) return ERROR_CRC;
    int fd = Open();
    if (fd < 0) return ERROR_NOT_READY;
    cdrom_read_audio request{};
    request.addr.lba = static_cast<int>(lba);
    request.addr_format = CDROM_LBA;
    request.nframes = static_cast<int>(count);
    request.buf = out;
    int rc = ioctl(fd, CDROMREADAUDIO, &request);
    close(fd);
    return rc == 0 ? ERROR_SUCCESS : ERROR_CRC;
  }

 private:
  int Open() const { return open(m_device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }
  std::string m_device;
  std::set<UINT32> m_bad;
};

// Only s is lowered, so the suffix must be given in lower case: "DISC.CUE" matches ".cue".
bool EndsWith(const std::string& s, const char* suffix) {
  size_t n = std::strlen(suffix);
  if (s.size() < n) return false;
  return std::equal(s.end() - static_cast<long>(n), s.end(), suffix,
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// The order of the tests matters: a missing target becomes a drive without a disc, and a folder is
// taken as one even if its name ends in ".cue" or ".iso". Whatever is left is treated as a device.
// A sheet without tracks or files gives null.
std::shared_ptr<CdDrive> MakeDrive(const std::string& target, wchar_t letter) {
  struct stat st;
  if (stat(target.c_str(), &st) != 0) return std::make_shared<EmptyDrive>();
  if (S_ISDIR(st.st_mode)) return std::make_shared<FolderDrive>(target, letter);
  if (EndsWith(target, ".cue")) {
    auto drive = std::make_shared<CueDrive>(target, BadSectors(letter));
    return drive->Valid() ? drive : nullptr;
  }
  if (EndsWith(target, ".iso")) return std::make_shared<IsoDrive>(target);
  return std::make_shared<DeviceDrive>(target, BadSectors(letter));
}

// The object behind an open drive handle. It shares ownership of the drive, so a CUE sheet parsed
// on opening serves the later requests on that handle.
class CdDeviceObject : public KernelObject {
 public:
  explicit CdDeviceObject(std::shared_ptr<CdDrive> drive) : drive(std::move(drive)) {}
  const char* KindName() const override { return "cdrom"; }
  std::shared_ptr<CdDrive> drive;
};

}  // namespace

// Builds a new drive on each call, so changes to the target or to a CUE sheet are seen the next
// time. Null means that the letter has no target or that its sheet is unusable.
std::shared_ptr<CdDrive> DriveFor(wchar_t letter) {
  std::string target = CdDriveTarget(letter);
  return target.empty() ? nullptr : MakeDrive(target, letter);
}

// Asks only for a configured target, so a drive without a disc still counts.
bool IsCdDrive(wchar_t letter) { return !CdDriveTarget(letter).empty(); }

// Lists the audio tracks as files, such as Track01.cda. The result is empty when there is no drive
// or its table cannot be read.
std::vector<std::wstring> RootEntries(wchar_t letter) {
  std::vector<std::wstring> names;
  auto drive = DriveFor(letter);
  CDROM_TOC toc{};
  if (!drive || drive->ReadToc(toc) != ERROR_SUCCESS) return names;
  // The entries the table holds, not the span of its track numbers: a real
  // drive's disc may claim tracks its table has no room for.
  const size_t length = static_cast<size_t>((toc.Length[0] << 8) | toc.Length[1]);
  // Undoes the sum in BuildToc: a length of 26 gives (26 - 2) / 8 = 3 entries, the last being the
  // lead-out.
  const size_t entries = std::min<size_t>(length < 2 ? 0 : (length - 2) / 8, MAXIMUM_NUMBER_TRACKS);
  for (size_t i = 0; i < entries; ++i) {
    const TRACK_DATA& track = toc.TrackData[i];
    // Skips unused entries, the lead-out and data tracks, which have no audio to list.
    if (track.TrackNumber == 0 || track.TrackNumber == 0xAA || (track.Control & 4)) continue;
    wchar_t name[16];
    std::swprintf(name, 16, L"Track%02d.cda", track.TrackNumber);
    names.push_back(name);
  }
  return names;
}

bool OpenDevice(const wchar_t* path, HANDLE& handle) {
  // Accepts exactly the form "\\.\E:", six characters with the letter at index 4. With anything
  // longer, such as a path below the drive, the function returns false and leaves the handle
  // alone.
  if (!path || std::wcslen(path) != 6 || std::wcsncmp(path, L"\\\\.\\", 4) != 0 || path[5] != L':') return false;
  auto drive = DriveFor(path[4]);
  if (!drive) return false;
  handle = InsertHandle(std::make_shared<CdDeviceObject>(std::move(drive)));
  return true;
}

}  // namespace qmv::platform::cdrom

using namespace qmv::platform;

BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize, LPVOID lpOutBuffer,
                     DWORD nOutBufferSize, LPDWORD lpBytesReturned, LPOVERLAPPED) {
  // On failure only the last error is set; lpBytesReturned keeps its old value.
  auto fail = [](DWORD error) {
    SetLastError(error);
    return FALSE;
  };
  auto device = LookupHandleAs<cdrom::CdDeviceObject>(hDevice);
  if (!device) return fail(ERROR_INVALID_FUNCTION);
  DWORD returned = 0;
  if (dwIoControlCode == IOCTL_STORAGE_CHECK_VERIFY2 || dwIoControlCode == IOCTL_STORAGE_CHECK_VERIFY) {
    // Asks only whether a medium is in the drive; a media change count may
    // be asked for too, and there is never one to report.
    if (DWORD error = device->drive->CheckMedium()) return fail(error);
    if (lpOutBuffer && nOutBufferSize >= sizeof(ULONG)) {
      std::memset(lpOutBuffer, 0, sizeof(ULONG));
      returned = sizeof(ULONG);
    }
  } else if (dwIoControlCode == IOCTL_CDROM_READ_TOC) {
    if (!lpOutBuffer || nOutBufferSize < sizeof(CDROM_TOC)) return fail(ERROR_INSUFFICIENT_BUFFER);
    CDROM_TOC toc{};
    if (DWORD error = device->drive->ReadToc(toc)) return fail(error);
    // The two length bytes are added back: two tracks return 28 bytes. BuildToc stops at 100
    // entries, so the most is 2 + 802 = 804 bytes, the size of CDROM_TOC.
    returned = 2 + ((toc.Length[0] << 8) | toc.Length[1]);
    std::memcpy(lpOutBuffer, &toc, returned);
  } else if (dwIoControlCode == IOCTL_CDROM_READ_TOC_EX) {
    if (!lpInBuffer || nInBufferSize < sizeof(CDROM_READ_TOC_EX) || !lpOutBuffer || nOutBufferSize < 4)
      return fail(ERROR_INVALID_PARAMETER);
    const auto* request = static_cast<const CDROM_READ_TOC_EX*>(lpInBuffer);
    if (request->Format != CDROM_READ_TOC_EX_FORMAT_CDTEXT) return fail(ERROR_INVALID_PARAMETER);
    std::vector<BYTE> packs;
    if (DWORD error = device->drive->ReadCdText(packs)) return fail(error);
    std::vector<BYTE> data(4);
    // The length counts the two bytes after it as well as the packs. Two packs of 18 bytes give
    // 38, and the whole answer is 40 bytes.
    UINT16 length = static_cast<UINT16>(packs.size() + 2);
    data[0] = static_cast<BYTE>(length >> 8);
    data[1] = static_cast<BYTE>(length);
    data.insert(data.end(), packs.begin(), packs.end());
    // A small buffer gets the start of the answer and no error, so a caller can pass 4 bytes, read
    // the length and ask again with enough room.
    returned = std::min<DWORD>(nOutBufferSize, static_cast<DWORD>(data.size()));
    std::memcpy(lpOutBuffer, data.data(), returned);
  } else if (dwIoControlCode == IOCTL_CDROM_RAW_READ) {
    if (!lpInBuffer || nInBufferSize < sizeof(RAW_READ_INFO)) return fail(ERROR_INVALID_PARAMETER);
    const auto* info = static_cast<const RAW_READ_INFO*>(lpInBuffer);
    if (info->TrackMode != CDDA) return fail(ERROR_INVALID_PARAMETER);
    DWORD needed = info->SectorCount * 2352;
    if (!lpOutBuffer || nOutBufferSize < needed) return fail(ERROR_INSUFFICIENT_BUFFER);
    // The offset counts 2048 bytes a sector although raw sectors of 2352 bytes are returned.
    // Offset 20480 is therefore sector 10.
    UINT32 lba = static_cast<UINT32>(info->DiskOffset.QuadPart / 2048);
    if (DWORD error = device->drive->ReadRaw(lba, info->SectorCount, static_cast<BYTE*>(lpOutBuffer)))
      return fail(error);
    returned = needed;
  } else {
    return fail(ERROR_INVALID_FUNCTION);
  }
  if (lpBytesReturned) *lpBytesReturned = returned;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
