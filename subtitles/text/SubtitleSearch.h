// Subtitle files beside a media file, and the names and languages of tracks
// guessed from file names.
#pragma once

#include <vector>

#include "platform/base/types.h"
#include "platform/text/atlstr.h"

// Whether the name ends in one of the subtitle extensions (case included).
bool HasSubtitleExtension(const CString& name);
// The subtitle files whose names begin with the media file's title, in the
// media file's folder and the search directories (relative ones below the
// media folder), else in "Subs\<title>\"; sorted ignoring case.
void FindSubtitleFiles(CString mediaPath, const std::vector<CString>& searchDirectories, std::vector<CString>& results);
// The track's display name; the language and hearing-impaired flag guessed
// from what follows the media title in the subtitle's name.
CString GuessSubtitleTrackName(const CString& subtitlePath, const CString& mediaPath, LCID& lcid, CString& languageName,
                               int& hearingImpaired);

// The two name shapes the guess looks for: words right after the media title,
// or the last one or two words of the name.
enum class LanguageNamePattern { AfterTitle, LastWords };
void DetectLanguageFromName(const CString& text, LCID& lcid, CString& languageName, int& hearingImpaired,
                            LanguageNamePattern pattern);
