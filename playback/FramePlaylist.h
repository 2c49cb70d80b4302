// The playlist as the main window opens from it: the entries in order, the
// current one, and the marks the frame leaves on them. The playlist panel
// implements it over its own list; until it is there the frame keeps the
// headless list below, which holds the command line's files.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

#include "platform/dshow/reftime.h"
#include "platform/text/atlstr.h"

// A subtitle track the stream extractor reported for a page: fetched from its
// address, or its text carried inline.
struct FrameStreamSubtitle {
  CStringW language;  // the site's language key, "en" or "en-US"
  CStringW ext;       // "vtt", "ass", "srt" or empty
  CStringW url;
  CStringW data;
  bool automatic = false;  // from the site's automatic captions
  bool operator==(const FrameStreamSubtitle&) const = default;
};

struct FramePlaylistEntry {
  std::vector<CStringW> fileNames;
  std::vector<CStringW> subtitleFileNames;
  CStringW cueSheet;     // the CUE sheet of an album entry, else empty
  INT32 albumTrack = 0;  // the album track, 0 without album tracks
  bool failed = false;   // the last open of this entry failed
  REFERENCE_TIME duration = 0;
  CStringW label;       // the label the entry was given, empty for none
  bool device = false;  // a capture device rather than files
  // An entry the stream extractor made from a web page: the page, the
  // User-Agent the streams want, and the page's subtitle tracks.
  CStringW pageUrl;
  CStringW userAgent;
  std::vector<FrameStreamSubtitle> streamSubtitles;
  // Added as it stands: never read as a playlist file, folder or pattern.
  bool asNamed = false;
  // A device entry's inputs to choose once it is open (-1: leave them).
  INT32 videoInput = -1, videoChannel = -1, audioInput = -1;
};

class IFramePlaylist {
 public:
  virtual ~IFramePlaylist() = default;
  virtual size_t GetCount() const = 0;
  // False, and nothing copied, without a current entry.
  virtual bool GetCurrent(FramePlaylistEntry* entry) const = 0;
  // Makes the first entry current when none is; false for an empty list.
  virtual bool EnsureCurrent() = 0;
  // Moves to the next (previous) entry; false, unchanged, at the end (start).
  virtual bool MoveNext() = 0;
  virtual bool MovePrevious() = 0;
  virtual bool IsAtLastEntry() const = 0;
  virtual void SetCurrentFailed(bool failed) = 0;
  virtual void SetCurrentDuration(REFERENCE_TIME duration) = 0;
  virtual void Clear() = 0;
  virtual void Append(const FramePlaylistEntry& entry) = 0;
  // The current entry's files, label, page and tracks become those of
  // `entry`; appended when there is no current entry.
  virtual void ReplaceCurrent(const FramePlaylistEntry& entry) = 0;
  // Make the first or the last entry current; false when there is none.
  virtual bool SelectFirst() = 0;
  virtual bool SelectLast() = 0;
  // Sorts the entries from `first` on by their first file's path; the
  // current entry stays current.
  virtual void SortByPathFrom(size_t first) = 0;
  // Puts the entries in a random order; the current entry stays current.
  virtual void Randomize() = 0;
  // The current entry's index, -1 without one; making entry `index`
  // current (false outside the list); the label an entry is listed by.
  virtual int CurrentIndex() const = 0;
  virtual bool SetCurrentIndex(size_t index) = 0;
  virtual CStringW GetLabel(size_t index) const = 0;
  // A copy of entry `index`; false outside the list.
  virtual bool GetEntry(size_t index, FramePlaylistEntry* entry) const = 0;
  // The playlist file the entries were read from while they are as read
  // (no entry added, removed or moved since); false for any other list.
  virtual bool GetUnchangedPlaylistPath(CStringW* path) {
    (void)path;
    return false;
  }
};

// The list the frame keeps without a playlist panel.
class CHeadlessPlaylist : public IFramePlaylist {
 public:
  size_t GetCount() const override { return m_entries.size(); }
  bool GetCurrent(FramePlaylistEntry* entry) const override {
    if (m_current >= m_entries.size()) return false;
    *entry = m_entries[m_current];
    return true;
  }
  bool EnsureCurrent() override {
    if (m_entries.empty()) return false;
    if (m_current >= m_entries.size()) m_current = 0;
    return true;
  }
  bool MoveNext() override {
    if (m_current + 1 >= m_entries.size()) return false;
    ++m_current;
    return true;
  }
  bool MovePrevious() override {
    if (m_current == 0 || m_current >= m_entries.size()) return false;
    --m_current;
    return true;
  }
  bool IsAtLastEntry() const override { return !m_entries.empty() && m_current + 1 >= m_entries.size(); }
  void SetCurrentFailed(bool failed) override {
    if (m_current < m_entries.size()) m_entries[m_current].failed = failed;
  }
  void SetCurrentDuration(REFERENCE_TIME duration) override {
    if (m_current < m_entries.size()) m_entries[m_current].duration = duration;
  }
  void Clear() override {
    m_entries.clear();
    m_current = kNone;
  }
  void Append(const FramePlaylistEntry& entry) override { m_entries.push_back(entry); }
  void ReplaceCurrent(const FramePlaylistEntry& entry) override {
    if (m_current >= m_entries.size()) {
      m_entries.push_back(entry);
      return;
    }
    FramePlaylistEntry& current = m_entries[m_current];
    current.fileNames = entry.fileNames;
    current.subtitleFileNames = entry.subtitleFileNames;
    current.cueSheet = entry.cueSheet;
    current.label = entry.label;
    current.pageUrl = entry.pageUrl;
    current.userAgent = entry.userAgent;
    current.streamSubtitles = entry.streamSubtitles;
  }
  bool SelectFirst() override {
    if (m_entries.empty()) return false;
    m_current = 0;
    return true;
  }
  bool SelectLast() override {
    if (m_entries.empty()) return false;
    m_current = m_entries.size() - 1;
    return true;
  }
  void SortByPathFrom(size_t first) override {
    if (first >= m_entries.size()) return;
    std::vector<std::pair<FramePlaylistEntry, bool>> tail;
    for (size_t i = first; i < m_entries.size(); ++i) tail.emplace_back(m_entries[i], i == m_current);
    std::stable_sort(tail.begin(), tail.end(), [](const auto& a, const auto& b) {
      const CStringW left = a.first.fileNames.empty() ? CStringW() : a.first.fileNames.front();
      const CStringW right = b.first.fileNames.empty() ? CStringW() : b.first.fileNames.front();
      return left.CompareNoCase(right) < 0;
    });
    for (size_t i = 0; i < tail.size(); ++i) {
      m_entries[first + i] = tail[i].first;
      if (tail[i].second) m_current = first + i;
    }
  }
  void Randomize() override {
    std::vector<size_t> order(m_entries.size());
    std::iota(order.begin(), order.end(), size_t{0});
    if (m_shuffle) {
      m_shuffle(order);
    } else {
      std::shuffle(order.begin(), order.end(), std::mt19937(std::random_device{}()));
    }
    std::vector<FramePlaylistEntry> shuffled;
    size_t current = kNone;
    for (size_t i = 0; i < order.size(); ++i) {
      shuffled.push_back(m_entries[order[i]]);
      if (order[i] == m_current) current = i;
    }
    m_entries = std::move(shuffled);
    m_current = current;
  }
  // The order Randomize draws, given the entries' indexes in list order; a
  // test names the one it expects.
  void SetShuffle(std::function<void(std::vector<size_t>&)> shuffle) { m_shuffle = std::move(shuffle); }
  int CurrentIndex() const override { return m_current < m_entries.size() ? static_cast<int>(m_current) : -1; }
  bool SetCurrentIndex(size_t index) override {
    if (index >= m_entries.size()) return false;
    m_current = index;
    return true;
  }
  // The first file's name without its folders.
  CStringW GetLabel(size_t index) const override {
    if (index >= m_entries.size() || m_entries[index].fileNames.empty()) return CStringW();
    const CStringW& path = m_entries[index].fileNames.front();
    return path.Mid(std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/')) + 1);
  }
  bool GetEntry(size_t index, FramePlaylistEntry* entry) const override {
    if (index >= m_entries.size()) return false;
    *entry = m_entries[index];
    return true;
  }
  const std::vector<FramePlaylistEntry>& Entries() const { return m_entries; }

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);
  std::vector<FramePlaylistEntry> m_entries;
  size_t m_current = kNone;
  std::function<void(std::vector<size_t>&)> m_shuffle;
};
