/*
 * Works out what is known about a media file for a subtitle search: path and size, title, year,
 * episode and release details from its name, and a hash of its contents. GetFileInfo comes first:
 * without a name it asks the player for the file, then matches the last path part against the
 * patterns. ComputeMovieHash relies on the size and on the reader or wide path left by that step.
 * Text fields that are not empty and numbers other than -1 count as known and are mostly left
 * alone.
 */
#include "online/SubtitlesInfo.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>

#include "app/GlobalTables.h"
#include "online/OnlineText.h"
#include "online/SubtitlesLog.h"
#include "platform/base/utf.h"
#include "platform/fs/fileapi.h"

namespace qmv::online {

namespace {

// The release-name patterns are the player's tables (built once); the
// others are this feature's own.
struct CompiledPatterns {
  // References into the ReleaseNamePatterns table, valid only as long as that table. Compiled
  // fills the members by position, so the order here and the order of its initializers must change
  // together.
  const std::regex &shortName, &release, &episode, &disc, &hearingImpaired, &subtitleSite, &separatorRun;
  std::regex site, imdb, simplifyAnd, simplifyMarks, simplifyQuote;
};

const CompiledPatterns& Compiled() {
  // Built on the first call and shared afterwards; the language makes the initialization of a
  // local static thread-safe.
  static const CompiledPatterns compiled{ReleaseNamePatterns()[kPatternTitleYearEpisode],
                                         ReleaseNamePatterns()[kPatternFullName],
                                         ReleaseNamePatterns()[kPatternSeasonEpisode],
                                         ReleaseNamePatterns()[kPatternDisc],
                                         ReleaseNamePatterns()[kPatternHearingImpaired],
                                         ReleaseNamePatterns()[kPatternSubtitleSite],
                                         ReleaseNamePatterns()[kPatternSeparators],
                                         MakePattern("addic[7t]ed"),
                                         MakePattern(R"(imdb[.][a-z]{2,3}/title/tt(\d+))"),
                                         MakePattern(" and "),
                                         MakePattern(" *[!?&:] *"),
                                         MakePattern("'")};
  return compiled;
}

// The patterns backtrack, and std::regex recurses per character: names longer
// than a file name may be are not deduced from (the title is then the name).
constexpr size_t kLongestName = 255;

int Number(const std::string& text) { return std::atoi(text.c_str()); }

// An optional group that took no part in the match gives an empty string, which lets callers join
// alternative groups or test for absence.
std::string Group(const std::smatch& m, size_t n) { return n < m.size() && m[n].matched ? m[n].str() : std::string(); }

void SetText(std::string& field, const std::string& value) {
  if (field.empty()) field = value;
}
// -1 means unknown, so a value found earlier is kept, and passing -1 changes nothing.
void SetNumber(int32_t& field, int value) {
  if (field == -1) field = value;
}

// The .nfo file beside the media names its IMDb title page.
void ReadImdbId(const std::wstring& mediaPath, SubtitlesInfo& info) {
  const size_t slash = mediaPath.find_last_of(L"\\/");
  // The dot only counts after the last separator: "C:\a\film.mkv" gives "C:\a\film.nfo", while
  // "C:\a.b\film" has no extension and gives "C:\a.b\film.nfo".
  const size_t dot = mediaPath.rfind(L'.');
  const std::wstring nfo =
      (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash) ? mediaPath.substr(0, dot)
                                                                                 : mediaPath) +
      L".nfo";
  HANDLE file = CreateFileW(nfo.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  // An information file is small; more than this is not one.
  constexpr DWORD kLargest = 1 << 20;
  std::string text(kLargest, '\0');
  DWORD got = 0;
  const BOOL read = ReadFile(file, text.data(), kLargest, &got, nullptr);
  CloseHandle(file);
  if (!read) return;
  text.resize(got);
  std::smatch match;
  // Only the digits after "tt" are kept, as text, so leading zeros survive.
  if (std::regex_search(text, match, Compiled().imdb)) info.imdbid = match[1].str();
}

// Prefers the source filter's async reader, which can read media that is no plain file. Without
// such a reader it falls back to the player's current file name and opens that from disk.
HRESULT PlayingFile(SubtitlesInfo& info, ISubtitlesPlayer* player) {
  if (!player) return E_FAIL;
  if (CComPtr<IFileSourceFilter> source = player->FileSource()) {
    CComPtr<IBaseFilter> filter;
    CComPtr<IEnumPins> pins;
    if (SUCCEEDED(source->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter))) &&
        SUCCEEDED(filter->EnumPins(&pins))) {
      CComPtr<IPin> pin;
      // Stops at the first output that offers IAsyncReader. The pin is released in each round
      // because CComPtr expects to be empty when its address is passed to Next.
      while (!info.asyncReader && pins->Next(1, &pin, nullptr) == S_OK) {
        pin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&info.asyncReader));
        pin.Release();
      }
    }
    if (info.asyncReader) {
      LPOLESTR name = nullptr;
      if (SUCCEEDED(source->GetCurFile(&name, nullptr)) && name) {
        info.widePath = name;
        info.filePath = qmv::platform::WideToUtf8(name);
        // GetCurFile allocates the name and leaves freeing it to the caller.
        CoTaskMemFree(name);
      }
      LONGLONG total = 0, available = 0;
      if (FAILED(info.asyncReader->Length(&total, &available))) return E_FAIL;
      info.fileSize = total;
      return S_OK;
    }
  }
  const std::wstring name = player->CurrentFileName();
  const size_t colon = name.find(L"://");
  if (colon != std::wstring::npos && colon > 1) return E_FAIL;  // a network address
  HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return E_FAIL;
  LARGE_INTEGER size{};
  GetFileSizeEx(file, &size);
  CloseHandle(file);
  info.widePath = name;
  info.filePath = qmv::platform::WideToUtf8(name);
  info.fileSize = size.QuadPart;
  ReadImdbId(name, info);
  return S_OK;
}

}  // namespace

// Brings different spellings of a title together: "tom and jerry's" and "tom & jerry's" both end
// as "tom jerrys". Words and marks become a space, apostrophes vanish without one.
std::string SimplifyTitle(const std::string& title) {
  const CompiledPatterns& c = Compiled();
  std::string text = RegexReplaceAll(c.simplifyAnd, title, " ");
  text = RegexReplaceAll(c.simplifyMarks, text, " ");
  return RegexReplaceAll(c.simplifyQuote, text, "");
}

HRESULT SubtitlesInfo::GetFileInfo(const std::string& name, ISubtitlesPlayer* player) {
  if (!name.empty()) {
    // A given name is only parsed: no file is opened, and size, wide path and reader stay as they
    // were.
    filePath = name;
  } else if (HRESULT hr = PlayingFile(*this, player); FAILED(hr)) {
    return hr;
  }
  if (filePath.empty()) return E_FAIL;

  // The name is matched on its last part: folders of either separator are not the title's.
  const size_t slash = filePath.find_last_of("\\/");
  const std::string leaf = slash == std::string::npos ? filePath : filePath.substr(slash + 1);
  const size_t dot = leaf.rfind('.');
  if (dot != std::string::npos) {
    // "film.srt" gives "srt". A name ending in a dot has nothing after it, so the extension is
    // empty.
    fileExtension = leaf.substr(
        leaf.find_first_not_of('.', dot) == std::string::npos ? leaf.size() : leaf.find_first_not_of('.', dot));
    fileName = leaf.substr(0, dot);
  } else {
    fileExtension.clear();
    fileName = leaf;
  }
  matchPattern = -1;

  const CompiledPatterns& c = Compiled();
  std::smatch m;
  if (leaf.size() <= kLongestName) {
    // The first match wins, from the most specific pattern to the loosest: subtitle site names
    // (5), full release names (0), then title, year and episode alone (1). The group numbers below
    // belong to the pattern of their own branch.
    if (std::regex_search(fileName, c.site) && std::regex_search(leaf, m, c.subtitleSite)) {
      matchPattern = 5;
      SetText(title, Group(m, 1));
      SetText(country, Group(m, 2));
      SetNumber(year, Group(m, 3).empty() ? -1 : Number(Group(m, 3)));
      SetNumber(seasonNumber, Number(Group(m, 4)));
      SetNumber(episodeNumber, Number(Group(m, 5)));
      SetText(title2, Group(m, 6));
      SetText(releaseGroup, Group(m, 7));
      SetText(languageName, Group(m, 8));
      SetNumber(hearingImpaired, Group(m, 9).empty() ? 0 : 1);
    } else if (std::regex_search(leaf, m, c.release)) {
      matchPattern = 0;
      SetText(title, Group(m, 1));
      SetText(country, Group(m, 2));
      SetNumber(year, Group(m, 3).empty() ? -1 : Number(Group(m, 3)));
      // The two groups are joined, so whichever of them matched supplies the episode text.
      SetText(episode, Group(m, 4) + Group(m, 5));
      SetText(title2, Group(m, 6));
      SetText(resolution, Group(m, 7));
      SetText(format, Group(m, 8));
      SetText(audioCodec, Group(m, 9));
      SetText(videoCodec, Group(m, 10));
      SetText(releaseGroup, Group(m, 11));
    } else if (std::regex_search(leaf, m, c.shortName)) {
      matchPattern = 1;
      SetText(title, Group(m, 1));
      SetText(country, Group(m, 2));
      SetNumber(year, Group(m, 3).empty() ? -1 : Number(Group(m, 3)));
      SetText(episode, Group(m, 4) + Group(m, 5));
    }
  }
  // No pattern gave a title, or the name was too long to try: the whole name without extension
  // serves instead.
  if (title.empty()) {
    matchPattern = -1;
    title = fileName;
  }
  title = RegexReplaceAll(c.separatorRun, title, " ");
  if (!title2.empty()) title2 = RegexReplaceAll(c.separatorRun, title2, " ");
  // Runs only while both numbers are unknown; the site branch has already set them, to 0 where its
  // groups are empty.
  if (seasonNumber == -1 && episodeNumber == -1 && !episode.empty() && episode.size() <= kLongestName &&
      std::regex_search(episode, m, c.episode)) {
    // The pattern's alternative notations capture into different groups. Unmatched ones are empty,
    // so joining them yields the digits of the one that matched. A season that is missing or zero
    // becomes 1.
    const int season = Number(Group(m, 1) + Group(m, 4) + Group(m, 6) + Group(m, 8));
    seasonNumber = season == 0 ? 1 : season;
    episodeNumber = Number(Group(m, 2) + Group(m, 3) + Group(m, 5) + Group(m, 7) + Group(m, 9));
  }
  if (leaf.size() <= kLongestName) {
    if (discNumber == -1 && std::regex_search(leaf, m, c.disc))
      discNumber = Group(m, 1).empty() ? -1 : Number(Group(m, 1));
    if (hearingImpaired == -1 && std::regex_search(leaf, c.hearingImpaired)) hearingImpaired = 1;
  }
  if (name.empty()) {
    WriteSubtitlesLog("SubtitlesInfo::GetFileInfo",
                      L"Deducing video information from file path\nfilePath=\"%S\"\nfileName=\"%S\"\n"
                      L"fileExtension=\"%S\"\nfileSize=%llu\nmatchPattern=%d\ntitle=\"%S\"\ncountry=\"%S\"\nyear=%d\n"
                      L"episode=\"%S\"\nseasonNumber=%d\nepisodeNumber=%d\ntitle2=\"%S\"\nresolution=\"%S\"\n"
                      L"format=\"%S\"\naudioCodec=\"%S\"\nvideoCodec=\"%S\"\nreleaseGroup=\"%S\"\ndiscNumber=%d",
                      filePath.c_str(), fileName.c_str(), fileExtension.c_str(),
                      static_cast<unsigned long long>(fileSize), matchPattern, title.c_str(), country.c_str(), year,
                      episode.c_str(), seasonNumber, episodeNumber, title2.c_str(), resolution.c_str(), format.c_str(),
                      audioCodec.c_str(), videoCodec.c_str(), releaseGroup.c_str(), discNumber);
  }
  return S_OK;
}

namespace {

constexpr size_t kBlock = 65536;
// Returned in place of a hash when reading fails; callers can recognize it only by its value.
constexpr uint64_t kReadFailed = 0x123456789ULL;

uint64_t SumWords(const unsigned char* block) {
  uint64_t sum = 0;
  for (size_t i = 0; i < kBlock; i += 8) {
    uint64_t word = 0;
    // Assembles each word with its lowest byte first, whatever the machine's byte order: bytes 01
    // 02 followed by six zeros give 0x0201. The sum wraps modulo 2^64.
    for (int b = 7; b >= 0; --b) word = word << 8 | block[i + static_cast<size_t>(b)];
    sum += word;
  }
  return sum;
}

}  // namespace

// The hash is the file size plus the word sums of the first and last 64 KB. For 100000 bytes the
// second block starts at 34464 and overlaps the first. A file of 1000 bytes is read twice from
// offset 0, and the zeros filling up both buffers add nothing.
uint64_t ComputeMovieHash(const SubtitlesInfo& info) {
  const uint64_t size = static_cast<uint64_t>(info.fileSize);
  uint64_t hash = size;
  // A file shorter than a block gives what it has, at offset 0, for both:
  // the blocks never start before the file.
  const size_t length = static_cast<size_t>(std::min<uint64_t>(size, kBlock));
  const uint64_t tail = size - length;
  // A negative size is returned as it is before the wrapped tail offset could be used.
  if (info.fileSize < 0) return hash;
  std::vector<unsigned char> head(kBlock, 0), last(kBlock, 0);
  if (info.asyncReader) {
    // An empty file skips both reads, so its hash is 0.
    if (length &&
        (info.asyncReader->SyncRead(0, static_cast<LONG>(length), head.data()) != S_OK ||
         info.asyncReader->SyncRead(static_cast<LONGLONG>(tail), static_cast<LONG>(length), last.data()) != S_OK))
      return kReadFailed;
  } else {
    HANDLE file =
        CreateFileW(info.widePath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return hash;
    DWORD got = 0, gotLast = 0;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(tail);
    // A short read counts as a failure, since a partly filled block would produce a plausible but
    // different hash.
    const bool ok = ReadFile(file, head.data(), static_cast<DWORD>(length), &got, nullptr) && got == length &&
                    SetFilePointerEx(file, at, nullptr, FILE_BEGIN) &&
                    ReadFile(file, last.data(), static_cast<DWORD>(length), &gotLast, nullptr) && gotLast == length;
    CloseHandle(file);
    if (!ok) return kReadFailed;
  }
  return hash + SumWords(head.data()) + SumWords(last.data());
}

std::string MovieHashText(uint64_t hash) {
  // Sixteen digits and the terminator. Leading zeros are kept, so 0x1f becomes "000000000000001f".
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, hash);
  return text;
}

}  // namespace qmv::online
