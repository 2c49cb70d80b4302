/*
 * Chooses the main playlist of a Blu-ray disc and reads the disc's titles. FindMainPlaylist runs
 * ReadPlaylist on each .mpls file and ranks the results by duration, file size and picture height.
 * ReadPlaylist walks the play items with a Cursor and passes each item's stream table to
 * ReadStreamTable, which calls ReadStreamEntry per stream. The next item or entry is located by
 * the length stored in the file, so fields that are not parsed do no harm. The stream list is
 * shared by all reads of one object and keeps growing, so results depend on the playlists read
 * before. ReadBlurayDiscTitle works apart from this, on the XML files.
 */
#include "common/BdmvClipInfo.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>

#include "common/LanguageCodes.h"
#include "platform/base/errors.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/fs/crt_file.h"
#include "platform/fs/fileapi.h"
#include "platform/text/nls.h"

namespace {

// In units of 100 ns: 1800000000 / 10000000 = 180 seconds. It limits only the list of offered
// playlists, not the choice of the main one.
constexpr REFERENCE_TIME kListedPlaylistMinimum = 1800000000;  // three minutes

// 45000 ticks are one second: 45000 * 20000 / 90 = 10000000. The cast comes first because the
// product does not fit in 32 bits.
REFERENCE_TIME TicksToReferenceTime(DWORD ticks45kHz) { return static_cast<REFERENCE_TIME>(ticks45kHz) * 20000 / 90; }

// The path without its last `count` components (either separator counts).
CString WithoutLastComponents(CString path, int count) {
  // With count 2, "D:\BDMV\PLAYLIST\00001.mpls" becomes "D:\BDMV". The path becomes empty when the
  // separators run out.
  for (int i = 0; i < count; ++i) {
    int slash = std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
    path = slash < 0 ? CString() : path.Left(slash);
  }
  return path;
}

// Returns 0 for an unknown code, which cannot raise a playlist's maximum height.
UINT HeightOfVideoFormat(BYTE format) {
  switch (format) {
    case 1:
    case 3:
      return 480;
    case 2:
    case 7:
      return 576;
    case 4:
    case 6:
      return 1080;
    case 5:
      return 720;
    case 8:
      return 2160;
    default:
      return 0;
  }
}

// Decides how ReadStreamEntry reads the attributes: video types have one byte of format and frame
// rate and no language.
bool IsVideoCoding(BYTE type) {
  return type == 0x01 || type == 0x02 || type == 0x1B || type == 0x20 || type == 0x24 || type == 0xEA;
}

// For these types a byte of presentation and sample rate is followed by a three-letter language.
bool IsAudioCoding(BYTE type) {
  return type == 0x03 || type == 0x04 || (type >= 0x80 && type <= 0x86) || type == 0xA1 || type == 0xA2;
}

struct FindHandle {
  HANDLE h = INVALID_HANDLE_VALUE;
  ~FindHandle() {
    if (h != INVALID_HANDLE_VALUE) FindClose(h);
  }
};

// Names of the files matching a pattern, in the order the search returns them.
std::vector<CString> FindFiles(const CString& pattern) {
  std::vector<CString> names;
  WIN32_FIND_DATAW data{};
  FindHandle find;
  find.h = FindFirstFileW(pattern, &data);
  // A missing folder and a pattern without matches both give an empty list.
  if (find.h == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.emplace_back(data.cFileName);
  } while (FindNextFileW(find.h, &data));
  return names;
}

bool SameClips(const BdmvPlaylist& a, const BdmvPlaylist& b) {
  // The item counts must be equal before std::equal runs, as it reads as many items from b as a
  // has. Start and stop times are not compared.
  if (a.fileSize != b.fileSize || a.items.size() != b.items.size()) return false;
  return std::equal(a.items.begin(), a.items.end(), b.items.begin(),
                    [](const BdmvPlaylistItem& x, const BdmvPlaylistItem& y) { return x.file == y.file; });
}

CString Utf8ToWide(const char* text) {
  CString out;
  if (!text || !*text) return out;
  // The length includes the terminator: "abc" gives 4, and the string is set to 3. A result of 0
  // is a failure and 1 an empty text.
  int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (length <= 1) return out;
  MultiByteToWideChar(CP_UTF8, 0, text, -1, out.GetBufferSetLength(length - 1), length);
  out.ReleaseBuffer(length - 1);
  return out;
}

}  // namespace

// Big-endian reads at a position of the open playlist file. A read past the end
// gives zeros, so a truncated playlist still reads as far as it goes.
class CBdmvClipInfo::Cursor {
 public:
  Cursor(HANDLE file, LONGLONG size) : file_(file), size_(size) {}

  LONGLONG Position() const { return pos_; }
  // False when the position lies past the end of the file: nothing more can be
  // read there.
  bool Seek(LONGLONG pos) {
    // The end itself is allowed, because the last entry may finish exactly there.
    if (pos < 0 || pos > size_) return false;
    pos_ = pos;
    return true;
  }
  // Unchecked: reads past the end give zeros.
  void SetPosition(LONGLONG pos) { pos_ = pos; }
  void Skip(LONGLONG count) { pos_ += count; }

  void Read(void* out, DWORD count) {
    auto* bytes = static_cast<BYTE*>(out);
    // Zeroes the whole output first, so that a short or failed read leaves zeros behind. The
    // position moves on by the full count either way, which keeps later offsets in step.
    std::fill(bytes, bytes + count, BYTE{0});
    if (pos_ < size_) {
      LARGE_INTEGER to;
      to.QuadPart = pos_;
      DWORD got = 0;
      if (SetFilePointerEx(file_, to, nullptr, FILE_BEGIN)) ReadFile(file_, bytes, count, &got, nullptr);
    }
    pos_ += count;
  }
  BYTE U8() {
    BYTE b = 0;
    Read(&b, 1);
    return b;
  }
  USHORT U16() {
    BYTE b[2];
    Read(b, 2);
    return static_cast<USHORT>(b[0] << 8 | b[1]);
  }
  DWORD U32() {
    BYTE b[4];
    Read(b, 4);
    // The casts keep the shift unsigned: a first byte of 0x80 or more would not fit in an int once
    // shifted by 24.
    return static_cast<DWORD>(b[0]) << 24 | static_cast<DWORD>(b[1]) << 16 | static_cast<DWORD>(b[2]) << 8 | b[3];
  }

 private:
  HANDLE file_;
  LONGLONG size_;
  LONGLONG pos_ = 0;
};

CBdmvClipInfo::~CBdmvClipInfo() { CloseFile(); }

void CBdmvClipInfo::CloseFile() {
  if (file_ != INVALID_HANDLE_VALUE) {
    CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
  }
}

bool CBdmvClipInfo::HasPid(USHORT pid) const {
  return std::any_of(streams_.begin(), streams_.end(), [pid](const BdmvStream& s) { return s.pid == pid; });
}

// One stream entry: its reference, then its attributes. False when the entry
// cannot be positioned in, which ends the table.
bool CBdmvClipInfo::ReadStreamEntry(Cursor& in) {
  BdmvStream stream;
  LONGLONG referenceStart = in.Position();
  BYTE referenceLength = in.U8();
  switch (in.U8()) {
    case 1:
      stream.pid = in.U16();
      break;
    case 2:
    case 4:
      in.Skip(2);
      stream.pid = in.U16();
      break;
    case 3:
      in.Skip(1);
      stream.pid = in.U16();
      break;
    default:
      break;
  }
  // Goes on from the stored length, not from the bytes read: a reference at 100 with length 9 puts
  // the attributes at 110.
  if (!in.Seek(referenceStart + 1 + referenceLength)) return false;

  LONGLONG attributesStart = in.Position();
  BYTE attributesLength = in.U8();
  LONGLONG next = attributesStart + 1 + attributesLength;
  // The first entry with a PID wins and later ones are stepped over. Entries that name no PID
  // share the value 0, so only the first of them is kept.
  if (HasPid(stream.pid)) return in.Seek(next);

  stream.codingType = in.U8();
  bool hasLanguage = false;
  if (IsVideoCoding(stream.codingType)) {
    BYTE b = in.U8();
    // A byte of 0x61 gives format 6, which is 1080 lines, and frame rate code 1.
    stream.videoFormat = b >> 4;
    stream.frameRate = b & 0x0F;
  } else if (IsAudioCoding(stream.codingType)) {
    BYTE b = in.U8();
    stream.audioPresentation = b >> 4;
    stream.sampleRate = b & 0x0F;
    hasLanguage = true;
  } else if (stream.codingType == 0x90 || stream.codingType == 0x91) {
    hasLanguage = true;
  } else if (stream.codingType == 0x92) {
    in.Skip(1);  // character code
    hasLanguage = true;
  }
  if (hasLanguage) {
    // Fills three of the four characters; the last stays zero and ends the string.
    in.Read(stream.language, 3);
    stream.lcid = LcidFromIso6392(stream.language);
  }
  // Kept even if the attributes run past the end of the file; the failed seek then only ends the
  // table.
  streams_.push_back(stream);
  return in.Seek(next);
}

void CBdmvClipInfo::ReadStreamTable(Cursor& in) {
  in.Skip(4);  // length, reserved
  for (BYTE& count : streamCounts_) count = in.U8();
  in.Skip(5);

  auto skipReferenceBlock = [&in] {
    BYTE n = in.U8();
    // Skips a reserved byte, n one-byte references and a padding byte when n is odd: for n = 3
    // that is 1 + 3 + 1 = 5.
    in.Skip(1 + n + (n & 1));
  };
  // Entries in table order; the block counts say how many reference blocks
  // follow each entry (secondary audio one, secondary video two).
  const struct {
    int count;
    int referenceBlocks;
  } groups[] = {
      {streamCounts_[0], 0}, {streamCounts_[1], 0}, {streamCounts_[2] + streamCounts_[6], 0},
      {streamCounts_[3], 0}, {streamCounts_[4], 1}, {streamCounts_[5], 2},
  };
  for (const auto& group : groups) {
    for (int i = 0; i < group.count; ++i) {
      // Gives up this table only. ReadPlaylist finds the next item by its own length.
      if (!ReadStreamEntry(in)) return;
      for (int b = 0; b < group.referenceBlocks; ++b) skipReferenceBlock();
    }
  }
}

// Appends to playlist.items, so the caller must empty them first; leftovers would also count as
// repeated clips. After a format error the items and duration read so far remain.
HRESULT CBdmvClipInfo::ReadPlaylist(const CString& path, REFERENCE_TIME& duration, BdmvPlaylist& playlist) {
  duration = 0;
  CString bdmvFolder = WithoutLastComponents(path, 2);

  CloseFile();
  file_ = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_READONLY | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  // Turns the system error into an HRESULT: error 2, file not found, becomes 0x80070002.
  if (file_ == INVALID_HANDLE_VALUE) return static_cast<HRESULT>(0x80070000u | GetLastError());

  LARGE_INTEGER size{};
  // If this fails the size stays 0, every read gives zeros and the header check rejects the file.
  GetFileSizeEx(file_, &size);
  Cursor in(file_, size.QuadPart);

  char header[8];
  in.Read(header, 8);
  std::string version(header + 4, 4);
  if (std::string(header, 4) != "MPLS" || (version != "0100" && version != "0200" && version != "0300")) {
    CloseFile();
    return VFW_E_INVALID_FILE_FORMAT;
  }
  playlist.fileSize = size.QuadPart;

  DWORD playlistStart = in.U32();
  in.U32();  // mark list: not needed
  in.SetPosition(playlistStart);
  in.Skip(6);  // length, reserved
  USHORT itemCount = in.U16();
  in.U16();  // sub-paths

  HRESULT hr = S_OK;
  for (USHORT i = 0; i < itemCount; ++i) {
    LONGLONG itemStart = in.Position();
    USHORT itemLength = in.U16();
    char name[5], codec[4];
    in.Read(name, 5);
    in.Read(codec, 4);
    // Also stops at a truncated file: past the end the identifier reads as zeros, so an item count
    // that is too high cannot keep the loop going.
    if (std::string(codec, 4) != "M2TS") {
      CloseFile();
      return VFW_E_INVALID_FILE_FORMAT;
    }
    BdmvPlaylistItem item;
    item.file.Format(L"%s\\STREAM\\%c%c%c%c%c.M2TS", bdmvFolder.GetString(), name[0], name[1], name[2], name[3],
                     name[4]);
    in.U8();
    bool multiAngle = (in.U8() & 0x10) != 0;
    in.U8();  // STC id
    item.start = TicksToReferenceTime(in.U32());
    item.stop = TicksToReferenceTime(in.U32());
    duration += item.stop - item.start;
    in.Skip(8 + 4);  // user-operation mask, random access and still mode
    if (multiAngle) {
      BYTE angles = in.U8();
      // The count includes the first angle, and each further one takes 10 bytes. A count of 0
      // would otherwise move the position back by 10.
      if (angles == 0) angles = 1;
      in.U8();
      in.Skip((angles - 1) * 10);
    }
    ReadStreamTable(in);

    for (const BdmvPlaylistItem& earlier : playlist.items) {
      if (earlier.file == item.file) hr = S_FALSE;
    }
    playlist.items.push_back(item);
    // The item length does not count its own two bytes: an item at 60 with length 80 is followed
    // by one at 142.
    in.SetPosition(itemStart + itemLength + 2);
  }
  CloseFile();

  // Looks at all streams gathered so far, not just this playlist's, since a stream known from an
  // earlier playlist is not added again.
  for (const BdmvStream& stream : streams_) {
    if (stream.videoFormat >= 1 && stream.videoFormat <= 8)
      playlist.maxVideoHeight = std::max(playlist.maxVideoHeight, HeightOfVideoFormat(stream.videoFormat));
  }
  return hr;
}

HRESULT CBdmvClipInfo::FindMainPlaylist(const CString& discFolder, CString& mainPath, BdmvPlaylist& mainItems,
                                        std::list<BdmvPlaylistItem>& playlists) {
  playlists.clear();
  CString folder = discFolder;
  folder.Replace(L"\\PLAYLIST\\", L"\\");
  folder.Replace(L"\\STREAM\\", L"\\");
  if (folder.IsEmpty() || folder[folder.GetLength() - 1] != L'\\') folder += L'\\';
  folder += L"BDMV\\";

  CString pattern;
  pattern.Format(L"%sPLAYLIST\\*.mpls", folder.GetString());
  std::vector<CString> names = FindFiles(pattern);
  if (names.empty()) return E_FAIL;

  HRESULT result = E_FAIL;
  REFERENCE_TIME bestDuration = 0;
  LONGLONG bestSize = 0;
  UINT bestHeight = 0;
  BdmvPlaylist working;
  std::vector<BdmvPlaylist> listed;

  for (const CString& name : names) {
    CString path;
    path.Format(L"%sPLAYLIST\\%s", folder.GetString(), name.GetString());
    // Only the items are emptied; the maximum height carries over from playlist to playlist.
    working.items.clear();
    REFERENCE_TIME duration = 0;
    // S_FALSE is skipped as well, so a playlist that repeats a clip is neither chosen nor listed.
    if (ReadPlaylist(path, duration, working) != S_OK) continue;

    REFERENCE_TIME d = duration;
    LONGLONG s = working.fileSize;
    UINT h = working.maxVideoHeight;
    // A playlist wins by being longer without a lower picture, by a larger file at equal length,
    // or by a higher picture at half the length or more. Against 100 minutes at 1080 lines, 60
    // minutes at 2160 win but 40 do not.
    if ((d > bestDuration && h >= bestHeight) || (d == bestDuration && s > bestSize) ||
        (d < bestDuration && d >= bestDuration / 2 && h > bestHeight)) {
      bestDuration = d;
      bestSize = s;
      bestHeight = h;
      mainPath = path;
      mainItems.items = working.items;
      result = S_OK;
    }

    // Independent of the choice above, so the main playlist can be listed too. Of playlists with
    // the same clips the first found stays.
    if (d >= kListedPlaylistMinimum &&
        std::none_of(listed.begin(), listed.end(), [&](const BdmvPlaylist& p) { return SameClips(p, working); })) {
      BdmvPlaylistItem entry;
      entry.file = path;
      entry.start = 0;
      entry.stop = d;
      playlists.push_back(entry);
      listed.push_back(working);
    }
  }

  if (playlists.size() > 1)
    playlists.sort([](const BdmvPlaylistItem& a, const BdmvPlaylistItem& b) { return a.Duration() > b.Duration(); });
  return result;
}

bool ReadBlurayDiscTitle(const CString& discFolder, std::list<std::pair<CString, CString>>& titles) {
  titles.clear();
  CString folder = discFolder;
  folder.Replace(L"\\PLAYLIST\\", L"\\");
  folder.Replace(L"\\STREAM\\", L"\\");
  folder += L"\\BDMV\\";
  folder.Replace(L"\\\\", L"\\");
  // One pass turns a run of four separators into two, so a second is needed to leave one.
  folder.Replace(L"\\\\", L"\\");

  CString pattern;
  pattern.Format(L"%sMETA\\DL\\bdmt_*.xml", folder.GetString());
  static const std::wregex kLanguageName(L"^bdmt_(\\w+).xml$");

  bool found = false;
  for (const CString& name : FindFiles(pattern)) {
    std::wstring fileName(name.GetString());
    std::wsmatch match;
    CString language;
    // "bdmt_eng.xml" gives "eng". A name that does not fit leaves the language empty, but its
    // title is still read.
    if (std::regex_match(fileName, match, kLanguageName)) language = CString(match[1].str().c_str());

    CString path = folder + L"META\\DL\\" + name;
    FILE* f = _wfopen(path, L"rb");
    if (!f) continue;
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLError parsed = doc.LoadFile(f);
    // LoadFile has read the whole text and leaves the file open, so it is closed here before the
    // result is checked.
    fclose(f);
    if (parsed != tinyxml2::XML_SUCCESS) continue;

    CString title;
    const tinyxml2::XMLElement* root = doc.FirstChildElement();
    // The "di:" prefixes are part of the names, as tinyxml2 does not resolve namespaces. A missing
    // element on the way leaves the title empty, and the file then adds no entry.
    if (root && std::string(root->Name()) == "disclib") {
      const tinyxml2::XMLElement* info = root->FirstChildElement("di:discinfo");
      const tinyxml2::XMLElement* titleElement = info ? info->FirstChildElement("di:title") : nullptr;
      const tinyxml2::XMLElement* nameElement = titleElement ? titleElement->FirstChildElement("di:name") : nullptr;
      if (nameElement) title = Utf8ToWide(nameElement->GetText());
    }
    if (!title.IsEmpty()) {
      titles.emplace_back(language, title);
      found = true;
    }
  }
  return found;
}
