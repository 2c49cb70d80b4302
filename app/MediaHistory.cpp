/*
 * Remembers opened media, with positions, tracks and subtitles, in a newest-first list in memory
 * that is mirrored in one profile sub-section per entry. A key made from the path or the disc id
 * names the sub-section, and ISO time texts in it give the order when ReadMediaHistory rebuilds
 * the list. Add and the setters for the current entry change memory and profile together under
 * m_lock, which must be recursive because these methods call each other while holding it. The
 * CAppSettings methods at the end supply the exclusion filter, the pruning and a similar store for
 * playlist positions.
 */
#include "app/MediaHistory.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <cwchar>

#include "app/AppProfile.h"
#include "app/AppSettings.h"
#include "platform/crypto/bcrypt.h"
#include "platform/text/SmallText.h"

namespace {

constexpr LPCWSTR kHistory = L"MediaHistory";
constexpr LPCWSTR kPlaylists = L"PlaylistHistory";
// Stands in for a missing time; as text it sorts before the time of any real entry, so such
// entries count as the oldest.
constexpr LPCWSTR kNoTime = L"0000-00-00T00:00:00.0Z";

// The backslash separates section levels, so `child` must not contain one. The keys made below
// keep to that.
CString Sub(LPCWSTR parent, const CString& child) {
  CString section;
  section.Format(L"%s\\%s", parent, child.GetString());
  return section;
}

using qmv::text::LowerAscii;

// Gives the same bytes whether wchar_t has 16 or 32 bits, so a path's key doesn't depend on the
// platform. A 32-bit U+1F600 is split into D83D and DE00 and stored as 3D D8 00 DE.
std::vector<UCHAR> Utf16LeBytes(const CString& text) {
  std::vector<UCHAR> bytes;
  auto put = [&](unsigned unit) {
    bytes.push_back(static_cast<UCHAR>(unit & 0xFF));
    bytes.push_back(static_cast<UCHAR>(unit >> 8));
  };
  for (int i = 0; i < text.GetLength(); ++i) {
    const unsigned c = static_cast<unsigned>(text[i]);
    if (c >= 0x10000) {
      put(0xD800 + ((c - 0x10000) >> 10));
      put(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      put(c);
    }
  }
  return bytes;
}

// Three bytes become four characters, and a short last group is filled up with '='. The 20-byte
// digest gives 28 characters ending in one '='.
CString Base64(const UCHAR* data, size_t size) {
  static const wchar_t alphabet[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  CString out;
  for (size_t i = 0; i < size; i += 3) {
    const unsigned b0 = data[i], b1 = i + 1 < size ? data[i + 1] : 0, b2 = i + 2 < size ? data[i + 2] : 0;
    out += alphabet[b0 >> 2];
    out += alphabet[((b0 & 3) << 4) | (b1 >> 4)];
    out += i + 1 < size ? alphabet[((b1 & 15) << 2) | (b2 >> 6)] : L'=';
    out += i + 2 < size ? alphabet[b2 & 63] : L'=';
  }
  return out;
}

bool Sha1(const std::vector<UCHAR>& input, UCHAR (&digest)[20]) {
  BCRYPT_ALG_HANDLE provider = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&provider, BCRYPT_SHA1_ALGORITHM, nullptr, 0))) return false;
  // BCryptHash takes its input through a non-const pointer, hence the copy.
  std::vector<UCHAR> copy = input;
  const bool ok = BCRYPT_SUCCESS(BCryptHash(provider, nullptr, 0, copy.empty() ? nullptr : copy.data(),
                                            static_cast<ULONG>(copy.size()), digest, 20));
  BCryptCloseAlgorithmProvider(provider, 0);
  return ok;
}

// `digits` must fit `perSecond` (3 for 1000, 6 for 1000000). The fields then have a fixed width
// and the time is UTC, so comparing two texts from the same store as strings compares their times.
CString FormatIso(LONGLONG units, LONGLONG perSecond, int digits) {
  LONGLONG seconds = units / perSecond;
  LONGLONG fraction = units % perSecond;
  // Division rounds toward zero, so times before 1970 need a borrow: -1 ms gives 0 seconds and -1,
  // corrected to second -1 and 999, which prints as 1969-12-31T23:59:59.999Z.
  if (fraction < 0) {
    fraction += perSecond;
    --seconds;
  }
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  CString text;
  text.Format(L"%04d-%02d-%02dT%02d:%02d:%02d.%0*lldZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
              tm.tm_min, tm.tm_sec, digits, fraction);
  return text;
}

// A history store's sub-sections ordered by a time value, oldest first; equal
// times keep the order in which they were read. Sub-sections holding an empty
// time are left out.
std::vector<std::pair<CString, CString>> TimeIndex(LPCWSTR parent, LPCWSTR timeValue) {
  std::vector<std::pair<CString, CString>> index;
  for (const CString& key : AppGetProfileSubsections(parent)) {
    const CString section = Sub(parent, key);
    // Only a value that exists and is empty leaves the sub-section out; a missing one falls
    // through and gets kNoTime.
    if (AppProfileValueExists(section, timeValue) && AppGetProfileString(section, timeValue, L"").IsEmpty())
      continue;
    index.emplace_back(AppGetProfileString(section, timeValue, kNoTime), key);
  }
  std::stable_sort(index.begin(), index.end(), [](const auto& a, const auto& b) {
    return wcscmp(a.first.GetString(), b.first.GetString()) < 0;
  });
  return index;
}

void PruneStore(LPCWSTR parent, LPCWSTR timeValue, size_t count) {
  auto index = TimeIndex(parent, timeValue);
  // The index is oldest first, so this keeps the newest `count`: with 5 entries and a count of 3,
  // numbers 0 and 1 go. Adding on the left avoids the unsigned underflow that size minus count
  // would have in a short store. A count of 0 deletes each indexed entry.
  for (size_t i = 0; i + count < index.size(); ++i) AppDeleteProfileSubsection(parent, index[i].second);
}

// Reads two digits of either case, high one first: "1f" gives 31. The caller must make sure that
// both positions exist; -1 reports a character that is no hex digit.
int ReadHexByte(const CString& text, int at) {
  unsigned value = 0;
  for (int i = at; i < at + 2; ++i) {
    const wchar_t c = text[i];
    value <<= 4;
    if (c >= L'0' && c <= L'9') value |= c - L'0';
    else if (c >= L'a' && c <= L'f') value |= c - L'a' + 10;
    else if (c >= L'A' && c <= L'F') value |= c - L'A' + 10;
    else return -1;
  }
  return static_cast<int>(value);
}

// The text is the hex dump of the structure's 16 bytes that WriteEntry makes, so changing the
// layout of DvdResumePoint changes the meaning of stored positions. A 33rd character is accepted
// and ignored. On failure `point` stays as it was, because the copy comes after all bytes are
// decoded.
bool ParseDvdPosition(const CString& text, DvdResumePoint& point) {
  if (text.GetLength() != 32 && text.GetLength() != 33) return false;
  BYTE bytes[16];
  for (int i = 0; i < 16; ++i) {
    const int value = ReadHexByte(text, i * 2);
    if (value < 0) return false;
    bytes[i] = static_cast<BYTE>(value);
  }
  std::memcpy(&point, bytes, 16);
  return true;
}

// `format` must hold exactly one size_t conversion: "Filename%03zu" with 2 gives "Filename002".
CString Numbered(LPCWSTR format, size_t n) {
  CString name;
  name.Format(format, n);
  return name;
}

}  // namespace

// Paths that differ only in the case of A-Z share a key.
CString GetHistoryKeyForPath(const CString& path) {
  const CString lower = LowerAscii(path);
  UCHAR digest[20];
  if (Sha1(Utf16LeBytes(lower), digest)) {
    const CString encoded = Base64(digest, sizeof(digest));
    // Twelve Base64 characters carry the first 9 bytes of the digest; the padding lies far behind
    // them.
    if (!encoded.IsEmpty()) return encoded.Left(12);
  }
  // Without a digest the end of the path serves as the key, with its backslashes replaced because
  // they would open further section levels.
  CString tail = lower.GetLength() > 30 ? lower.Right(30) : lower;
  tail.Replace(L'\\', L'/');
  return tail;
}

CString GetHistoryKeyForDvd(ULONGLONG discId) {
  CString key;
  key.Format(L"DVD%llu", discId);
  return key;
}

// A disc id other than 0 takes precedence over the path, so a DVD keeps its key when it is opened
// from another drive letter.
CString GetHistoryKeyForEntry(const MediaHistoryEntry& entry) {
  if (entry.dvdPosition.discId) return GetHistoryKeyForDvd(entry.dvdPosition.discId);
  return GetHistoryKeyForPath(entry.fileNames.empty() ? CString() : entry.fileNames.front());
}

CString FormatIsoTimestamp(LONGLONG milliseconds) { return FormatIso(milliseconds, 1000, 3); }
CString FormatIsoTimestampMicro(LONGLONG microseconds) { return FormatIso(microseconds, 1000000, 6); }

LONGLONG NowMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

static LONGLONG NowMicroseconds() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// An empty "Filename" means there is no such entry; `entry` is then left untouched, which
// GetEntryForFile and GetEntryForDvd build on. Subtitles are appended to those already in `entry`,
// so pass a fresh one. `lastOpened` is not filled in here.
bool CMediaHistoryList::ReadEntry(const CString& key, MediaHistoryEntry& entry) {
  std::lock_guard lock(m_lock);
  const CString section = Sub(kHistory, key);
  const CString first = AppGetProfileString(section, L"Filename", L"");
  if (first.IsEmpty()) return false;
  entry.key = key;
  entry.fileNames = {first};
  entry.title = AppGetProfileString(section, L"Title", L"");
  entry.cue = AppGetProfileString(section, L"Cue", L"");
  // Positions are stored divided by 10000, so 12345678 comes back as 12340000. The detour through
  // UINT keeps large values positive: a stored 3000000000 is read as the int -1294967296 and
  // turned back.
  entry.filePosition = static_cast<LONGLONG>(static_cast<UINT>(AppGetProfileInt(section, L"FilePosition", 0))) * 10000;
  ParseDvdPosition(AppGetProfileString(section, L"DVDPosition", L""), entry.dvdPosition);
  entry.abRepeat.positionA =
      static_cast<LONGLONG>(static_cast<UINT>(AppGetProfileInt(section, L"abRepeat.positionA", 0))) * 10000;
  entry.abRepeat.positionB =
      static_cast<LONGLONG>(static_cast<UINT>(AppGetProfileInt(section, L"abRepeat.positionB", 0))) * 10000;
  entry.abRepeat.dvdTitle = static_cast<ULONG>(AppGetProfileInt(section, L"abRepeat.dvdTitle", -1));
  // The first file has no number, so the others start at 002. Reading stops at the first gap,
  // which means the numbers must be written without holes.
  for (size_t n = 2;; ++n) {
    const CString name = AppGetProfileString(section, Numbered(L"Filename%03zu", n), L"");
    if (name.IsEmpty()) break;
    entry.fileNames.push_back(name);
  }
  for (size_t n = 1;; ++n) {
    const CString name = AppGetProfileString(section, Numbered(L"Sub%03zu", n), L"");
    if (name.IsEmpty()) break;
    entry.subtitles.push_back(name);
  }
  entry.audioTrackIndex = AppGetProfileInt(section, L"AudioTrackIndex", -1);
  entry.subtitleTrackIndex = AppGetProfileInt(section, L"SubtitleTrackIndex", -1);
  return true;
}

// Fills in a missing key and `lastOpened` in the caller's entry too. An empty title or cue doesn't
// overwrite the stored one.
void CMediaHistoryList::WriteEntry(MediaHistoryEntry& entry, bool renewLastOpened) {
  std::lock_guard lock(m_lock);
  if (entry.key.IsEmpty())
    entry.key = GetHistoryKeyForPath(entry.fileNames.empty() ? CString() : entry.fileNames.front());
  const CString section = Sub(kHistory, entry.key);
  const CString stored = AppGetProfileString(section, L"Filename", L"");
  // Has to be decided before "Filename" is written below, as that value is what marks an entry as
  // existing.
  const bool isNew = stored.IsEmpty();
  const CString first = entry.fileNames.empty() ? CString() : entry.fileNames.front();
  if (stored != first) AppWriteProfileString(section, L"Filename", first);
  for (size_t i = 1; i < entry.fileNames.size(); ++i)
    AppWriteProfileString(section, Numbered(L"Filename%03zu", i + 1), entry.fileNames[i]);
  if (!entry.title.IsEmpty()) AppWriteProfileString(section, L"Title", entry.title);
  if (!entry.cue.IsEmpty()) AppWriteProfileString(section, L"Cue", entry.cue);
  for (size_t i = 0; i < entry.subtitles.size(); ++i)
    AppWriteProfileString(section, Numbered(L"Sub%03zu", i + 1), entry.subtitles[i]);
  // An entry stores either a disc position or a file position, and the disc id decides which.
  if (entry.dvdPosition.discId) {
    const BYTE* bytes = reinterpret_cast<const BYTE*>(&entry.dvdPosition);
    CString hex;
    for (int i = 0; i < 16; ++i) hex.AppendFormat(L"%02x", bytes[i]);
    AppWriteProfileString(section, L"DVDPosition", hex);
  } else {
    AppWriteProfileInt(section, L"FilePosition", static_cast<int>(entry.filePosition / 10000));
    persistedPosition = entry.filePosition;
  }
  const AbRepeatPoints& ab = entry.abRepeat;
  // A point at 0 counts as not set, matching the default of 0 in ReadEntry.
  if (ab.positionA) {
    AppWriteProfileInt(section, L"abRepeat.positionA", static_cast<int>(ab.positionA / 10000));
  } else {
    AppWriteProfileString(section, L"abRepeat.positionA", nullptr);
  }
  if (ab.positionB) {
    AppWriteProfileInt(section, L"abRepeat.positionB", static_cast<int>(ab.positionB / 10000));
  } else {
    AppWriteProfileString(section, L"abRepeat.positionB", nullptr);
  }
  // The title has meaning only together with a repeat point; -1 stands for no title, as in
  // ReadEntry.
  if ((ab.positionA || ab.positionB) && ab.dvdTitle != static_cast<ULONG>(-1)) {
    AppWriteProfileInt(section, L"abRepeat.dvdTitle", static_cast<int>(ab.dvdTitle));
  } else {
    AppWriteProfileString(section, L"abRepeat.dvdTitle", nullptr);
  }
  WriteAudioTrackIndex(entry);
  WriteSubtitleTrackIndex(entry);

  const LONGLONG now = NowMilliseconds();
  if (renewLastOpened || entry.lastOpened.IsEmpty()) entry.lastOpened = FormatIsoTimestamp(now);
  if (renewLastOpened || isNew || AppGetProfileString(section, L"LastOpened", L"") != entry.lastOpened)
    AppWriteProfileString(section, L"LastOpened", entry.lastOpened);
  if (isNew) {
    // Taking over the stamp we write ourselves keeps the next ReadMediaHistory from reloading the
    // list because of our own addition.
    lastAddedSeen = static_cast<int>(static_cast<UINT>(now / 1000));
    AppWriteProfileInt(kHistory, L"LastAdded", lastAddedSeen);
  }
  ++changeCounter;
}

// -1 means no remembered track and is also what ReadEntry assumes for a missing value, so it is
// not stored as a number. The key is filled in here as well because the track writers can be
// called without WriteEntry.
void CMediaHistoryList::WriteTrackIndex(MediaHistoryEntry& entry, LPCWSTR name, int track) {
  std::lock_guard lock(m_lock);
  if (entry.key.IsEmpty())
    entry.key = GetHistoryKeyForPath(entry.fileNames.empty() ? CString() : entry.fileNames.front());
  const CString section = Sub(kHistory, entry.key);
  if (track == -1) {
    AppWriteProfileString(section, name, nullptr);
  } else {
    AppWriteProfileInt(section, name, track);
  }
}

void CMediaHistoryList::WriteAudioTrackIndex(MediaHistoryEntry& entry) {
  WriteTrackIndex(entry, L"AudioTrackIndex", entry.audioTrackIndex);
}

void CMediaHistoryList::WriteSubtitleTrackIndex(MediaHistoryEntry& entry) {
  WriteTrackIndex(entry, L"SubtitleTrackIndex", entry.subtitleTrackIndex);
}

// Takes the entry by value, since its key and time are filled in on the way. An entry already in
// the list under the same key is replaced and moves to the front.
void CMediaHistoryList::Add(MediaHistoryEntry entry, bool beingOpened) {
  std::lock_guard lock(m_lock);
  if (entry.fileNames.empty()) return;
  if (LowerAscii(entry.fileNames.front()).Find(L"@device:") >= 0) return;
  for (const CString& name : entry.fileNames) {
    // One excluded file keeps the whole entry out. When it is being opened, the current key is
    // cleared so that later track or subtitle changes don't end up in the entry of the previous
    // file.
    if (m_settings && m_settings->IsExcludedFromHistory(name)) {
      if (beingOpened) {
        currentKey.Empty();
        persistedPosition = 0;
      }
      return;
    }
  }
  // Must precede WriteEntry, which would derive a missing key from the path even for a DVD.
  if (entry.key.IsEmpty()) entry.key = GetHistoryKeyForEntry(entry);
  auto same = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.key == entry.key; });
  if (same != entries.end()) entries.erase(same);
  // Comes before the insertion so that the copy in the list carries the new `lastOpened`.
  WriteEntry(entry, true);
  entries.insert(entries.begin(), entry);
  if (beingOpened) {
    currentKey = entry.key;
    persistedPosition = entry.filePosition;
  }
  if (entries.size() > maxSize) {
    // For a list that was within its limit, the insertion pushes out just one entry, now at index
    // maxSize. Its sub-section goes too, or the next load would bring it back.
    if (!entries[maxSize].key.IsEmpty()) AppDeleteProfileSubsection(kHistory, entries[maxSize].key);
    entries.resize(maxSize);
  }
  entries.shrink_to_fit();
}

// On false the entry still has its key and file name, ready to be passed to Add.
bool CMediaHistoryList::GetEntryForFile(const CString& path, MediaHistoryEntry& entry) {
  std::lock_guard lock(m_lock);
  const CString key = GetHistoryKeyForPath(path);
  if (ReadEntry(key, entry)) return true;
  entry.key = key;
  entry.fileNames = {path};
  return false;
}

bool CMediaHistoryList::GetEntryForDvd(ULONGLONG discId, const CString& path, MediaHistoryEntry& entry) {
  std::lock_guard lock(m_lock);
  const CString key = GetHistoryKeyForDvd(discId);
  if (ReadEntry(key, entry)) return true;
  entry.key = key;
  entry.fileNames = {path};
  // Lets GetHistoryKeyForEntry arrive at the same key and makes WriteEntry store a disc position.
  entry.dvdPosition.discId = discId;
  return false;
}

// `index` is set only when true is returned.
bool CMediaHistoryList::GetCurrentIndex(size_t& index) {
  std::lock_guard lock(m_lock);
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].key == currentKey) {
      index = i;
      return true;
    }
  }
  return false;
}

void CMediaHistoryList::SetCurrentAudioTrack(int track) {
  std::lock_guard lock(m_lock);
  size_t i = 0;
  // An unchanged track costs no profile write.
  if (!GetCurrentIndex(i) || entries[i].audioTrackIndex == track) return;
  entries[i].audioTrackIndex = track;
  WriteAudioTrackIndex(entries[i]);
}

void CMediaHistoryList::SetCurrentSubtitleTrack(int track) {
  std::lock_guard lock(m_lock);
  size_t i = 0;
  if (!GetCurrentIndex(i) || entries[i].subtitleTrackIndex == track) return;
  entries[i].subtitleTrackIndex = track;
  WriteSubtitleTrackIndex(entries[i]);
}

void CMediaHistoryList::AddSubtitleToCurrent(const CString& path) {
  std::lock_guard lock(m_lock);
  size_t i = 0;
  if (!GetCurrentIndex(i)) return;
  auto& subs = entries[i].subtitles;
  if (std::find(subs.begin(), subs.end(), path) != subs.end()) return;
  // The newest subtitle goes first, which shifts the numbers of the others, so the whole entry is
  // rewritten. Passing false leaves its time and place in the order alone.
  subs.insert(subs.begin(), path);
  WriteEntry(entries[i], false);
}

// Only keys found in the list in memory are deleted from the profile; others are skipped. The
// change counter rises once per call, not once per entry.
void CMediaHistoryList::RemoveEntries(const std::vector<CString>& keys) {
  std::lock_guard lock(m_lock);
  bool removed = false;
  for (const CString& key : keys) {
    if (key.IsEmpty()) continue;
    auto found = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.key == key; });
    if (found == entries.end()) continue;
    AppDeleteProfileSubsection(kHistory, key);
    entries.erase(found);
    if (currentKey == key) currentKey.Empty();
    removed = true;
  }
  if (removed) {
    entries.shrink_to_fit();
    ++changeCounter;
  }
}

void CMediaHistoryList::SaveMediaHistory() {
  std::lock_guard lock(m_lock);
  size_t written = 0;
  // Goes from the oldest to the newest because entries without a time, such as imported ones, get
  // the current time as they are written. The front of the list thus ends up with the latest.
  for (size_t i = entries.size(); i-- > 0 && written < maxSize; ++written) WriteEntry(entries[i], false);
}

// Rebuilds the list from the profile unless the stored stamp shows that nothing was added since
// the last read. With KeepHistory off the limit is 0, and the loop below then deletes the stored
// entries instead of loading them.
void CMediaHistoryList::ReadMediaHistory() {
  std::lock_guard lock(m_lock);
  const int stamp = AppGetProfileInt(kHistory, L"LastAdded", 0);
  // A `lastAddedSeen` of 1 means the history was read without finding a real stamp; it blocks
  // further reads until WriteEntry adds a new entry and puts a time there.
  if ((stamp != 0 && stamp == lastAddedSeen) || lastAddedSeen == 1) return;
  ++changeCounter;
  const bool keep = !m_settings || m_settings->KeepHistory;
  const size_t limit = keep ? maxSize : 0;

  if (AppGetProfileSubsections(kHistory).empty()) {
    if (limit == 0) {
      lastAddedSeen = 1;
      entries.clear();
      return;
    }
    std::map<CString, size_t> indexByName;
    // Recent files come first because the positions are matched to them by name. Saving then
    // creates the sub-sections that the index below reads.
    ImportLegacyRecentFiles(indexByName);
    ImportLegacyFilePositions(indexByName);
    SaveMediaHistory();
    AppWriteProfileString(L"Recent File List", nullptr, nullptr);
  }

  const auto index = TimeIndex(kHistory, L"LastOpened");
  CString cutoff;
  // The cast comes before the multiplication because from 25 days on (2160000000 ms) the product
  // no longer fits a signed 32-bit int.
  if (limit > 0 && m_settings && m_settings->HistoryMaxAgeDays > 0)
    cutoff = FormatIsoTimestamp(NowMilliseconds() - static_cast<LONGLONG>(m_settings->HistoryMaxAgeDays) * 86400000);
  entries.clear();
  for (size_t i = index.size(); i-- > 0;) {
    const auto& [time, key] = index[i];
    bool appended = false;
    // Runs from the newest entry down, so the limit cuts off the oldest. Both times have the same
    // text format and can be compared as strings; with a cutoff, entries lacking a time fail here.
    if (entries.size() < limit && (cutoff.IsEmpty() || wcscmp(time.GetString(), cutoff.GetString()) >= 0)) {
      MediaHistoryEntry entry;
      entry.lastOpened = time;
      if (ReadEntry(key, entry)) {
        entry.lastOpened = time;
        entries.push_back(entry);
        appended = true;
      }
    }
    // Whatever is over the limit, too old or without a file name is removed from the profile too.
    if (!appended) AppDeleteProfileSubsection(kHistory, key);
  }
  entries.shrink_to_fit();
  // `stamp` is the value from before any import, so a first run ends with the marker 1 in place of
  // the time WriteEntry stored.
  if (stamp != 0) {
    lastAddedSeen = stamp;
  } else if (maxSize != 0) {
    lastAddedSeen = 1;
    AppWriteProfileInt(kHistory, L"LastAdded", 1);
  } else {
    lastAddedSeen = 0;
  }
  if (m_settings) m_settings->PrunePlaylistHistory(limit);
}

// Reads "File1", "File2" and so on up to the first gap or maxSize. Further files of entry 1 are
// "File1,2", "File1,3", and its subtitles start at "Sub1,1".
void CMediaHistoryList::ImportLegacyRecentFiles(std::map<CString, size_t>& indexByName) {
  constexpr LPCWSTR kOld = L"Recent File List";
  entries.clear();
  int dvdCounter = 0;
  for (size_t i = 1; i <= maxSize; ++i) {
    const CString file = AppGetProfileString(kOld, Numbered(L"File%zu", i), L"");
    if (file.IsEmpty()) break;
    MediaHistoryEntry entry;
    entry.title = AppGetProfileString(kOld, Numbered(L"Title%zu", i), L"");
    entry.cue = AppGetProfileString(kOld, Numbered(L"Cue%zu", i), L"");
    entry.fileNames = {file};
    for (int n = 2;; ++n) {
      CString name;
      name.Format(L"File%zu,%d", i, n);
      const CString more = AppGetProfileString(kOld, name, L"");
      if (more.IsEmpty()) break;
      entry.fileNames.push_back(more);
    }
    for (int n = 1;; ++n) {
      CString name;
      name.Format(L"Sub%zu,%d", i, n);
      const CString sub = AppGetProfileString(kOld, name, L"");
      if (sub.IsEmpty()) break;
      entry.subtitles.push_back(sub);
    }
    if (file.GetLength() >= 9 && file.Right(9) == L"\\VIDEO_TS") {
      CString name;
      // Disc positions are numbered by DVD, not by list place: if the first and third files are
      // DVDs, they take "DVD Position 0" and "DVD Position 1". DVDs stay out of the name map, so
      // no file position is applied to them.
      name.Format(L"DVD Position %d", dvdCounter++);
      ParseDvdPosition(AppGetProfileString(L"Settings", name, L""), entry.dvdPosition);
      entries.push_back(entry);
    } else {
      entries.push_back(entry);
      indexByName[file] = entries.size() - 1;
    }
  }
  entries.shrink_to_fit();
}

// Old positions are decimal texts taken over without scaling. Each pair of values is cleared once
// visited, whether or not a recent file matches its name.
void CMediaHistoryList::ImportLegacyFilePositions(const std::map<CString, size_t>& indexByName) {
  for (int n = 0; n < 1000; ++n) {
    CString nameValue, positionValue;
    nameValue.Format(L"File Name %d", n);
    positionValue.Format(L"File Position %d", n);
    const CString name = AppGetProfileString(L"Settings", nameValue, L"");
    if (name.IsEmpty()) break;
    auto found = indexByName.find(name);
    if (found != indexByName.end() && found->second < entries.size())
      entries[found->second].filePosition =
          std::wcstoll(AppGetProfileString(L"Settings", positionValue, L"0").GetString(), nullptr, 10);
    AppWriteProfileString(L"Settings", nameValue, nullptr);
    AppWriteProfileString(L"Settings", positionValue, nullptr);
  }
}

// The settings model's side of the history.

bool CAppSettings::IsExcludedFromHistory(const CString& path) const {
  if (HistoryExcludeFilter.IsEmpty() && HistoryExcludeFilterPrivate.IsEmpty()) return false;
  const CString lower = LowerAscii(path);
  for (const CString* filter : {&HistoryExcludeFilter, &HistoryExcludeFilterPrivate}) {
    int start = 0;
    while (start <= filter->GetLength()) {
      int end = filter->Find(L';', start);
      if (end < 0) end = filter->GetLength();
      CString piece = filter->Mid(start, end - start);
      piece.Trim();
      start = end + 1;
      // An empty fragment, as left by a trailing ';', would be found in any path and exclude
      // everything.
      if (piece.IsEmpty()) continue;
      if (lower.Find(LowerAscii(piece)) >= 0) return true;
    }
  }
  return false;
}

// Both stores are pruned alike but name their time value differently. The count is how many of the
// newest entries stay.
void CAppSettings::PruneMediaHistory(size_t count) { PruneStore(kHistory, L"LastOpened", count); }
void CAppSettings::PrunePlaylistHistory(size_t count) { PruneStore(kPlaylists, L"LastUpdated", count); }

// Renewing "LastUpdated" with each position moves the playlist to the newest end of the order that
// pruning follows.
void CAppSettings::WritePlaylistPosition(const CString& playlistPath, int position) {
  const CString section = Sub(kPlaylists, GetHistoryKeyForPath(playlistPath));
  AppWriteProfileInt(section, L"Position", position);
  AppWriteProfileString(section, L"LastUpdated", FormatIsoTimestampMicro(NowMicroseconds()));
}

// A playlist without a stored position, or with -1 stored, starts at 0. Reading doesn't renew its
// time.
int CAppSettings::ReadPlaylistPosition(const CString& playlistPath) {
  const int position = AppGetProfileInt(Sub(kPlaylists, GetHistoryKeyForPath(playlistPath)), L"Position", -1);
  return position == -1 ? 0 : position;
}
