// The record of one subtitle search (the playing file's facts) or of one
// search result, the facts deduced from a file name, and the movie hash the
// service searches by.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/atlbase.h"
#include "platform/dshow/strmif.h"

namespace qmv::online {

class SubtitlesProvider;

// What a search asks of the player about the playing file.
class ISubtitlesPlayer {
 public:
  virtual ~ISubtitlesPlayer() = default;
  // The current graph's file source, null when there is none.
  virtual CComPtr<IFileSourceFilter> FileSource() = 0;
  // The current playlist entry's file name.
  virtual std::wstring CurrentFileName() = 0;
};

struct SubtitlesInfo {
  std::shared_ptr<SubtitlesProvider> provider;
  int32_t id = -1;
  int32_t score = 0;
  std::wstring widePath;
  std::string filePath;
  std::string fileName;
  std::string fileExtension;
  int64_t fileSize = -1;
  std::string fileContents;
  std::string fileHash;
  CComPtr<IAsyncReader> asyncReader;
  std::string title;
  std::string country;
  int32_t year = -1;
  std::string episode;
  int32_t seasonNumber = -1;
  int32_t episodeNumber = -1;
  std::string title2;
  std::string resolution;
  std::string format;
  std::string audioCodec;
  std::string videoCodec;
  std::string releaseGroup;
  int32_t discNumber = -1;
  std::string fileId;
  std::string imdbid;
  std::string languageCode;
  std::string languageName;
  std::string url;
  std::vector<std::string> fileNames;
  int32_t hearingImpaired = -1;
  int32_t discCount = -1;
  int32_t downloadCount = -1;
  double frameRate = -1.0;
  std::wstring searchText;
  // Which name pattern gave the facts (-1 none); only the log reports it.
  int matchPattern = -1;

  // Fills the file facts from `name` (a result's file name), or, when it is
  // empty, from the playing file that `player` names: S_OK, or E_FAIL when
  // the playing file is a network address, cannot be opened or has no name.
  HRESULT GetFileInfo(const std::string& name, ISubtitlesPlayer* player = nullptr);
};

// The form in which titles are compared: " and ", "!?&:" and "'" dropped.
std::string SimplifyTitle(const std::string& title);

// File size plus the 64-bit little-endian sums of the first and the last
// 64 KiB (a file shorter than that is read as far as it goes, whole, for both
// blocks); read through `asyncReader` when the record has one, otherwise from
// `widePath`. The size alone when the file cannot be opened, 0x123456789 when
// a read fails.
uint64_t ComputeMovieHash(const SubtitlesInfo& info);
// "%016I64x" of the hash.
std::string MovieHashText(uint64_t hash);

}  // namespace qmv::online
