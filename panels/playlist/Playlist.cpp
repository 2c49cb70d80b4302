/*
 * Implements the ordered playlist: its entries, the sorts, and a second play order for shuffle
 * that leaves the list order alone. Each sort collects a key and a position per entry, sorts those
 * pairs, and then moves the list nodes to the tail one by one in the resulting order. Shuffle
 * instead threads a chain through the entries' own link fields, and the stepping methods follow
 * either that chain or the list, wrapping at both ends. The chain counts as drawn only while its
 * stored count equals the list's. There is no locking here, so callers must serialize access.
 */
#include "panels/playlist/Playlist.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>

#include "common/PathUtils.h"
#include "common/TextUtils.h"
#include "platform/fs/fileapi.h"
#include "platform/shell/shlwapi.h"

namespace {

// Ids are never reused within a run; the first entry gets 1.
std::atomic<uint32_t> g_playlistEntryCounter{0};

// The runtime's generator, seeded with the time in seconds, one value from 0
// to 32767 per entry in list order.
std::vector<int> DrawRandomKeys(size_t count) {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  std::vector<int> keys(count);
  for (auto& key : keys) key = std::rand() % 32768;
  return keys;
}

// Cuts after whichever separator comes last. ReverseFind gives -1 when a separator is absent, so
// the maximum is -1 only when there is neither and the text is returned whole. For C:\a/b.mp3 the
// separators are at 2 and 4, which leaves b.mp3.
CString NamePart(const CString& path) {
  int cut = std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
  return cut >= 0 ? path.Mid(cut + 1) : path;
}

}  // namespace

uint32_t PlaylistEntryCounterValue() { return g_playlistEntryCounter.load(); }

// An entry built with `withoutId` keeps id 0 until another entry is assigned to it.
CPlaylistItem::CPlaylistItem(bool withoutId) {
  if (!withoutId) id = ++g_playlistEntryCounter;
}

// A copy takes over the source's id and draws no new one, so an entry keeps its id when it is
// added to the list by value.
CPlaylistItem::CPlaylistItem(const CPlaylistItem& other) { CopyFrom(other); }

CPlaylistItem& CPlaylistItem::operator=(const CPlaylistItem& other) {
  if (this != &other) CopyFrom(other);
  return *this;
}

CPlaylistItem::~CPlaylistItem() = default;

// Every field but the row's drawn label width, which belongs to the list.
void CPlaylistItem::CopyFrom(const CPlaylistItem& other) {
  // These are positions of the source's neighbours, copied as they stand. Copying does not link
  // the new entry into any chain.
  shuffleNext = other.shuffleNext;
  shufflePrev = other.shufflePrev;
  id = other.id;
  label = other.label;
  fileNames = other.fileNames;
  subtitleFiles = other.subtitleFiles;
  type = other.type;
  duration = other.duration;
  creationTime = other.creationTime;
  vinput = other.vinput;
  vchannel = other.vchannel;
  ainput = other.ainput;
  country = other.country;
  hasCue = other.hasCue;
  cue_filename = other.cue_filename;
  cue_index = other.cue_index;
  cover = other.cover;
  isPageEntry = other.isPageEntry;
  ydlSourceURL = other.ydlSourceURL;
  streamUserAgent = other.streamUserAgent;
  streamSubtitles = other.streamSubtitles;
  invalid = other.invalid;
}

CString FormatPlaylistDuration(int64_t duration) {
  // Adding half a second (5,000,000 units) before the truncating divisions rounds to the nearest
  // second. With 1 h 1 min 1.6 s, d is 36,621,000,000: 1 hour, 61 - 60 = 1 minute and 3662 - 3660
  // = 2 seconds, shown as 01:01:02.
  const int64_t d = duration + 5000000;
  const int64_t hours = d / 36000000000LL;
  const int64_t minutes = d / 600000000LL - 60 * hours;
  const int64_t seconds = d / 10000000LL - 60 * (d / 600000000LL);
  CString text;
  text.Format(L"%02lld:%02lld:%02lld", static_cast<long long>(hours), static_cast<long long>(minutes),
              static_cast<long long>(seconds));
  return text;
}

// An explicit label wins over the first file's name. In the time column an invalid entry says so
// even if its duration is known, while devices and unknown durations stay blank.
CString CPlaylistItem::GetLabel(int column) const {
  if (column == 0) {
    if (!label.IsEmpty()) return label;
    if (!fileNames.empty()) return FileNameFromPathOrUrl(fileNames.front());
    return CString();
  }
  if (column == 1) {
    if (invalid) return L"Invalid";
    if (type == kFile && duration > 0) return FormatPlaylistDuration(duration);
  }
  return CString();
}

CPlaylist::CPlaylist() = default;

CPlaylist::~CPlaylist() { RemoveAll(); }

void CPlaylist::RemoveAll() {
  CAtlList<CPlaylistItem>::RemoveAll();
  // These positions refer to nodes that are gone now, so they must not outlive the call. The
  // shuffle flag itself stays as it was.
  current = nullptr;
  shuffleHead = shuffleTail = nullptr;
  shuffleCount = 0;
}

bool CPlaylist::RemoveAt(POSITION pos) {
  if (!pos) return false;
  if (shuffle && shuffleCount == GetCount()) {
    CPlaylistItem& item = GetAt(pos);
    // The neighbours are joined to each other while the node still exists, since the links are
    // stored in the entry being removed. An end of the chain has a null link, and then the head or
    // tail moves inward instead.
    if (item.shufflePrev) GetAt(item.shufflePrev).shuffleNext = item.shuffleNext;
    if (item.shuffleNext) GetAt(item.shuffleNext).shufflePrev = item.shufflePrev;
    if (shuffleHead == pos) shuffleHead = item.shuffleNext;
    if (shuffleTail == pos) shuffleTail = item.shufflePrev;
    --shuffleCount;
  }
  CAtlList<CPlaylistItem>::RemoveAt(pos);
  if (current == pos) {
    current = nullptr;
    return true;
  }
  return false;
}

// Entries that are not listed keep their relative order and end up in front. With A B C D and the
// order C, B, the list becomes A B D C and then A D C B.
void CPlaylist::MoveToTailInOrder(const std::vector<POSITION>& order) {
  for (POSITION pos : order) MoveToTail(pos);
}

// Ids grow as entries are created, so this brings back the order of creation after other sorts.
void CPlaylist::SortById() {
  std::vector<std::pair<uint32_t, POSITION>> keys;
  for (POSITION pos = GetHeadPosition(); pos; GetNext(pos)) keys.emplace_back(GetAt(pos).id, pos);
  std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<POSITION> order;
  for (const auto& key : keys) order.push_back(key.second);
  MoveToTailInOrder(order);
}

void CPlaylist::SortByName() {
  std::vector<std::pair<CString, POSITION>> keys;
  for (POSITION pos = GetHeadPosition(); pos; GetNext(pos)) {
    const CPlaylistItem& item = GetAt(pos);
    keys.emplace_back(item.fileNames.empty() ? CString() : NamePart(item.fileNames.front()), pos);
  }
  // StrCmpLogicalW compares runs of digits as numbers, so "track 2" comes before "track 10".
  std::sort(keys.begin(), keys.end(),
            [](const auto& a, const auto& b) { return StrCmpLogicalW(a.first, b.first) < 0; });
  std::vector<POSITION> order;
  for (const auto& key : keys) order.push_back(key.second);
  MoveToTailInOrder(order);
}

void CPlaylist::SortByPath(int firstIndex) {
  if (firstIndex < 0) firstIndex = 0;
  // Fewer than two entries from `firstIndex` on leave nothing to sort. With 5 entries, 3 still
  // sorts the last two and 4 returns here.
  if (static_cast<size_t>(firstIndex) + 1 >= GetCount()) return;
  std::vector<std::pair<CString, POSITION>> keys;
  int index = 0;
  for (POSITION pos = GetHeadPosition(); pos; GetNext(pos), ++index) {
    // Skipped entries are never moved, so they stay in front of the sorted part in their old
    // order.
    if (index < firstIndex) continue;
    const CPlaylistItem& item = GetAt(pos);
    keys.emplace_back(item.fileNames.empty() ? CString() : item.fileNames.front(), pos);
  }
  std::sort(keys.begin(), keys.end(),
            [](const auto& a, const auto& b) { return StrCmpLogicalW(a.first, b.first) < 0; });
  std::vector<POSITION> order;
  for (const auto& key : keys) order.push_back(key.second);
  MoveToTailInOrder(order);
}

void CPlaylist::SortByDate(bool ascending) {
  std::vector<std::pair<uint64_t, POSITION>> keys;
  for (POSITION pos = GetHeadPosition(); pos; GetNext(pos)) {
    CPlaylistItem& item = GetAt(pos);
    if (item.creationTime == 0 && item.type == CPlaylistItem::kFile && !item.fileNames.empty() &&
        !IsUrl(item.fileNames.front())) {
      // Marked unavailable before the lookup, so a failed one is remembered and later sorts do not
      // go to the disk again. URLs and devices never get here and keep their value.
      item.creationTime = 1;
      WIN32_FILE_ATTRIBUTE_DATA data{};
      if (GetFileAttributesExW(item.fileNames.front(), GetFileExInfoStandard, &data)) {
        // The two 32-bit halves of the file time are joined into one number that compares by age.
        // Values 0 and 1 are reserved as markers and are not taken over.
        uint64_t created = (static_cast<uint64_t>(data.ftCreationTime.dwHighDateTime) << 32) |
                           data.ftCreationTime.dwLowDateTime;
        if (created > 1) item.creationTime = created;
      }
    }
    keys.emplace_back(item.creationTime, pos);
  }
  // Dated entries first, in the asked direction; the undated keep their order.
  std::stable_sort(keys.begin(), keys.end(), [ascending](const auto& a, const auto& b) {
    const bool aDated = a.first >= 2, bDated = b.first >= 2;
    if (aDated != bDated) return aDated;
    // Two undated entries must compare as equal whether their value is 0 or 1; the stable sort
    // then leaves them in list order.
    if (!aDated) return false;
    return ascending ? a.first < b.first : a.first > b.first;
  });
  std::vector<POSITION> order;
  for (const auto& key : keys) order.push_back(key.second);
  MoveToTailInOrder(order);
}

void CPlaylist::Randomize() {
  std::vector<int> random = DrawRandomKeys(GetCount());
  std::vector<std::pair<int, POSITION>> keys;
  size_t i = 0;
  for (POSITION pos = GetHeadPosition(); pos; GetNext(pos)) keys.emplace_back(random[i++], pos);
  // Only the random number is compared. Numbers can repeat, and the order among equal ones is
  // unspecified.
  std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<POSITION> order;
  for (const auto& key : keys) order.push_back(key.second);
  MoveToTailInOrder(order);
}

// Switching on draws a fresh order even if one exists. Switching off only drops the head, tail and
// count; the links left in the entries are not read while `shuffle` is false.
void CPlaylist::SetShuffle(bool on) {
  shuffle = on;
  if (!on || IsEmpty()) {
    shuffleHead = shuffleTail = nullptr;
    shuffleCount = 0;
    return;
  }
  shuffleCount = GetCount();
  std::vector<int> random = DrawRandomKeys(shuffleCount);
  std::vector<std::pair<int, POSITION>> keys;
  size_t i = 0;
  for (POSITION pos = GetHeadPosition(); pos; GetNext(pos)) keys.emplace_back(random[i++], pos);
  std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  POSITION previous = nullptr;
  // Links the entries in key order, with null at both ends. Keys 500, 20 and 900 for A, B and C
  // give the chain B, A, C, with B as head and C as tail.
  for (const auto& key : keys) {
    CPlaylistItem& item = GetAt(key.second);
    item.shufflePrev = previous;
    item.shuffleNext = nullptr;
    if (previous) GetAt(previous).shuffleNext = key.second;
    previous = key.second;
  }
  shuffleHead = keys.front().second;
  shuffleTail = keys.back().second;
}

void CPlaylist::EnsureShuffleOrder() {
  // The whole order is redrawn rather than extended, so the neighbours of entries already in it
  // change too.
  if (shuffle && shuffleCount != GetCount()) SetShuffle(true);
}

// Wraps from the last entry to the first, and a lone entry is its own successor. A caller that
// loops must therefore stop on meeting its starting position, not on null.
POSITION CPlaylist::NextInPlayOrder(POSITION pos) {
  if (!pos) return nullptr;
  if (shuffle) {
    EnsureShuffleOrder();
    POSITION next = GetAt(pos).shuffleNext;
    return next ? next : shuffleHead;
  }
  POSITION next = pos;
  GetNext(next);
  return next ? next : GetHeadPosition();
}

POSITION CPlaylist::PrevInPlayOrder(POSITION pos) {
  if (!pos) return nullptr;
  if (shuffle) {
    EnsureShuffleOrder();
    POSITION prev = GetAt(pos).shufflePrev;
    return prev ? prev : shuffleTail;
  }
  POSITION prev = pos;
  GetPrev(prev);
  return prev ? prev : GetTailPosition();
}

std::vector<uint32_t> CPlaylist::GetIdList() const {
  std::vector<uint32_t> ids;
  ids.reserve(GetCount());
  for (POSITION pos = GetHeadPosition(); pos;) ids.push_back(GetNext(pos).id);
  return ids;
}
