// The chapter list of the open file: a chapter file beside it wins; without
// one the graph's filters give theirs (chapter bags, chapter information,
// markers), and an album entry's CUE sheet adds its tracks. The seek bar
// shows the starts.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/DsmBags.h"
#include "common/LanguageCodes.h"
#include "common/TextUtils.h"
#include "mainwindow/MainFrm.h"
#include "panels/OSD.h"
#include "panels/PlayerSeekBar.h"
#include "platform/com/oleauto.h"
#include "platform/dshow/qnetwork.h"
#include "platform/text/nls.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/user/winuser.h"
#include "playback/Chapters.h"
#include "playback/FramePlaylist.h"
#include "playback/GraphWalk.h"
#include "subtitles/text/TextFile.h"

namespace {

#pragma pack(push, 1)
// One chapter as the chapter-information interface describes it.
struct ChapterElement {
  WORD size;  // sizeof(ChapterElement) = 23
  BYTE type;
  UINT chapterId;
  REFERENCE_TIME start;
  REFERENCE_TIME stop;
};
#pragma pack(pop)
// 2 + 1 + 4 + 8 + 8 bytes. With default alignment a padding byte would follow the type and make it
// 24, moving the later fields away from where the filter writes them.
static_assert(sizeof(ChapterElement) == 23);

// The chapter information some splitters offer: chapters under a root id 0,
// their ids by index (from 1), each element and its name in a language.
DECLARE_INTERFACE_IID_(IChapterInformation, IUnknown, "8E128709-3DC8-4E49-B632-380FCF496B6D") {
  // Calls go by position in the interface's table, so the methods must keep this order and these
  // signatures.
  STDMETHOD_(UINT, GetChapterCount)(UINT parentId) PURE;
  STDMETHOD_(UINT, GetChapterId)(UINT parentId, UINT index) PURE;
  STDMETHOD_(UINT, GetChapterCurrentId)() PURE;
  STDMETHOD_(BOOL, GetChapterInfo)(UINT chapterId, ChapterElement * element) PURE;
  STDMETHOD_(BSTR, GetChapterStringInfo)(UINT chapterId, CHAR language[3], CHAR country[2]) PURE;

 protected:
  // Protected, so that the object cannot be deleted through this interface; its lifetime goes by
  // reference counts.
  ~IChapterInformation() = default;
};

// Lines of a text file read with its byte-order mark; false when it cannot
// be opened.
bool ReadLines(const CStringW& pathOrUrl, std::vector<std::wstring>* lines) {
  CWebTextFile file(CTextFile::UTF8);
  DWORD error = 0;
  if (!file.OpenPathOrUrl(pathOrUrl, error)) return false;
  CString line;
  while (file.ReadString(line)) lines->emplace_back(line.GetString());
  file.Close();
  // An empty file is also a success, so callers check for lines as well.
  return true;
}

// The user's language as three letters, "eng" when it has no such name.
std::string ChapterLanguage() {
  char code2[16] = {};
  wchar_t wide[16] = {};
  ::GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SISO639LANGNAME, wide, 16);
  for (int i = 0; i < 15 && wide[i]; ++i) code2[i] = static_cast<char>(wide[i]);
  CStringA code3 = Iso6391ToIso6392(code2);
  // The interface takes an array of three letters, so a shorter code is replaced and a longer one
  // cut.
  if (code3.GetLength() < 3) return "eng";
  return std::string(code3.GetString(), 3);
}

}  // namespace

// Returns a copy made under the lock, so the caller can walk it while another thread replaces the
// list.
std::vector<playback::Chapter> CMainFrame::GetChapters() const {
  std::lock_guard lock(m_mediaInfoLock);
  return m_chapters;
}

// Rebuilds the list from nothing and then publishes it. The filter loops share `found`: once one
// filter has given a chapter, the remaining filters and kinds of source are passed over, so two
// filters' chapters are never mixed.
void CMainFrame::SetupChapters() {
  {
    // The loaders below append, so chapters of the previous file would stay without this.
    std::lock_guard lock(m_mediaInfoLock);
    m_chapters.clear();
  }
  LoadChapterFile();
  if (GetChapters().empty()) {
    std::vector<ATL::CComPtr<IBaseFilter>> filters;
    {
      // Only the list of filters is taken under the graph lock; the smart pointers keep the
      // filters alive while they are queried after it is released.
      std::lock_guard lock(m_graphLock);
      filters = playback::GraphFilters(m_pGB);
    }
    std::vector<playback::Chapter> found;
    for (const auto& filter : filters) {
      if (!found.empty()) break;
      ATL::CComQIPtr<IDSMChapterBag> bag(filter);
      if (!bag) continue;
      // Bag chapters count from 0, while the chapter information and the markers below count from
      // 1.
      for (DWORD i = 0, count = bag->GetChapterCount(); i < count; ++i) {
        REFERENCE_TIME start = 0;
        BSTR name = nullptr;
        if (SUCCEEDED(bag->GetChapter(i, &start, &name)))
          found.push_back({start, playback::TakeBstr(name).GetString()});
      }
    }
    for (const auto& filter : filters) {
      if (!found.empty()) break;
      ATL::CComQIPtr<IChapterInformation> info(filter);
      if (!info) continue;
      std::string language = ChapterLanguage();
      char country[2] = {' ', ' '};
      for (UINT index = 1, count = info->GetChapterCount(0); index <= count; ++index) {
        const UINT id = info->GetChapterId(0, index);
        ChapterElement element{};
        // The size is filled in before the call, and the other fields start at zero.
        element.size = sizeof element;
        if (!info->GetChapterInfo(id, &element)) continue;
        const CStringW name = playback::TakeBstr(info->GetChapterStringInfo(id, language.data(), country));
        found.push_back({element.start, name.GetString()});
      }
    }
    for (const auto& filter : filters) {
      if (!found.empty()) break;
      ATL::CComQIPtr<IAMExtendedSeeking> seeking(filter);
      LONG count = 0;
      if (!seeking || FAILED(seeking->get_MarkerCount(&count))) continue;
      // A marker without a readable time is left out, but the numbering still follows the marker:
      // if 2 is skipped, an unnamed third is "Chapter 3".
      for (LONG marker = 1; marker <= count; ++marker) {
        double seconds = 0;
        if (FAILED(seeking->GetMarkerTime(marker, &seconds))) continue;
        BSTR name = nullptr;
        CStringW text;
        if (SUCCEEDED(seeking->GetMarkerName(marker, &name)))
          text = playback::TakeBstr(name);
        else
          text.Format(L"Chapter %d", static_cast<int>(marker));
        // Seconds become units of 100 ns: 12.5 s is 125000000.
        found.push_back({static_cast<REFERENCE_TIME>(seconds * 10000000.0), text.GetString()});
      }
    }
    {
      // The list was gathered locally, so the lock is held only for the move.
      std::lock_guard lock(m_mediaInfoLock);
      m_chapters = std::move(found);
    }
    // Reached only when no chapter file gave chapters. The tracks go after those the filters gave.
    if (m_pCurrentEntry && !m_pCurrentEntry->fileNames.empty() && !m_pCurrentEntry->cueSheet.IsEmpty())
      LoadCueSheetChapters(m_pCurrentEntry->cueSheet);
  }
  PublishChapters();
}

// Looks for the media file's name with the extension changed: "live.flac" goes with "live.xchp" in
// the same folder.
void CMainFrame::LoadChapterFile() {
  const CStringW media = GetCurrentFileName();
  if (media.IsEmpty() || IsUrl(media)) return;
  std::filesystem::path path(media.GetString());
  path.replace_extension(L".xchp");
  std::error_code error;
  // With the error code passed in, a path that cannot be checked counts as no chapter file instead
  // of throwing.
  if (!std::filesystem::is_regular_file(path, error)) return;
  std::vector<std::wstring> lines;
  if (!ReadLines(path.wstring().c_str(), &lines) || lines.empty()) return;
  std::vector<playback::Chapter> chapters = playback::ParseChapterFile(lines);
  std::lock_guard lock(m_mediaInfoLock);
  m_chapters.insert(m_chapters.end(), chapters.begin(), chapters.end());
  // Sorted by start; chapters with equal starts keep the order they were read in.
  std::stable_sort(m_chapters.begin(), m_chapters.end(),
                   [](const playback::Chapter& a, const playback::Chapter& b) { return a.start < b.start; });
}

void CMainFrame::LoadCueSheetChapters(const CStringW& cueSheet) {
  if (!m_pCurrentEntry || m_pCurrentEntry->fileNames.empty()) return;
  std::vector<std::wstring> lines;
  if (!ReadLines(cueSheet, &lines) || lines.empty()) return;
  // The entry's track number goes to the parser with the sheet's lines; reading and parsing are
  // done before the lock is taken.
  const std::vector<playback::Chapter> chapters = playback::ParseCueSheetChapters(lines, m_pCurrentEntry->albumTrack);
  std::lock_guard lock(m_mediaInfoLock);
  m_chapters.insert(m_chapters.end(), chapters.begin(), chapters.end());
}

void CMainFrame::PublishChapters() {
  std::vector<REFERENCE_TIME> starts;
  for (const playback::Chapter& chapter : GetChapters()) starts.push_back(chapter.start);
  // The bar belongs to the window's thread; an open on the graph thread
  // publishes again when it completes there.
  if (!GetSafeHwnd() || ::GetWindowThreadProcessId(GetSafeHwnd(), nullptr) != ::GetCurrentThreadId()) return;
  // The OSD must come first: the seek bar is given the list by move, and nothing may be read from
  // it afterwards.
  if (COSD* osd = GetOsd()) osd->SetChapters(starts);
  if (CPlayerSeekBar* seek = GetSeekBar()) seek->SetChapters(std::move(starts));
}
