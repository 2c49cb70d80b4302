// The matrix libraries' diagnostic text logs. Each library appends lines to
// its own files in the user's temporary folder; nothing in the system reads
// them. Every write opens the file for appending (shared read and write,
// created when missing), writes and closes it again, so several filters and
// processes can append to one file and whole lines interleave without any
// truncating another. A write that cannot happen is dropped silently: logging
// never affects playback.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

#include "platform/base/types.h"

namespace quormatrix {

// File names, as they appear in the temporary folder.
inline constexpr const wchar_t* kAlacSegmentLogFile = L"Quor-Matrix-ALAC.log";
inline constexpr const wchar_t* kFlacSegmentLogFile = L"Quor-Matrix-FLAC.log";
inline constexpr const wchar_t* kWavSegmentLogFile = L"Quor-Matrix-WAV.log";
inline constexpr const wchar_t* kAlacTimingLogFile = L"Quor-Matrix-ALAC-Timing.log";
inline constexpr const wchar_t* kStageSettingsLogFile = L"Quor-Matrix-Stage-Settings.log";
inline constexpr const wchar_t* kInputCompareLogFile = L"Quor-Matrix-Input-Compare.log";
inline constexpr const wchar_t* kStageCompareLogFile = L"Quor-Matrix-Stage-Compare.log";
inline constexpr const wchar_t* kPcmCompareLogFile = L"Quor-Matrix-PCM-Compare.log";
inline constexpr const wchar_t* kHdcdCompareLogFile = L"Quor-Matrix-HDCD-Compare.log";
inline constexpr const wchar_t* kDirectShowLogFile = L"Quor-Matrix-DirectShow.log";
inline constexpr const wchar_t* kRendererLogFile = L"Quor-Matrix-Renderer.log";
inline constexpr const wchar_t* kAc3RendererLogFile = L"Quor-Matrix-AC3-Renderer.log";

// The longest temporary-folder path (in characters, as GetTempPathW returns
// it) each writer accepts; a longer one drops the line, so that the joined
// file name stays within MAX_PATH.
inline constexpr DWORD kSegmentLogFolderBound = 219;  // the sources' segment logs and the ALAC timing log
inline constexpr DWORD kStageSettingsLogFolderBound = 231;
inline constexpr DWORD kInputCompareLogFolderBound = 232;
inline constexpr DWORD kStageCompareLogFolderBound = 232;
inline constexpr DWORD kHdcdCompareLogFolderBound = 233;
inline constexpr DWORD kPcmCompareLogFolderBound = 234;
inline constexpr DWORD kDirectShowLogFolderBound = 235;
inline constexpr DWORD kRendererLogFolderBound = 259;
// The AC-3 renderer only needs GetTempPathW to succeed.
inline constexpr DWORD kAc3RendererLogFolderBound = MAX_PATH;

// The temporary folder as GetTempPathW gives it (with its trailing
// separator), or an empty string when the call fails, returns nothing or a
// path longer than `folderBound` characters.
std::wstring MatrixLogFolder(DWORD folderBound);

// Appends `text` (bytes as they are, no terminator) to `fileName` in the
// temporary folder. False when the line was dropped; callers ignore it.
bool AppendMatrixLog(const wchar_t* fileName, DWORD folderBound, const std::string& text);

// Wide text, written as UTF-8 without a byte-order mark (the renderers' logs).
bool AppendMatrixLogWide(const wchar_t* fileName, DWORD folderBound, const std::wstring& text);

// printf-style formatting of 8-bit text. False (with `out` cleared) when
// formatting fails.
bool FormatMatrixText(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool FormatMatrixTextV(std::string& out, const char* format, va_list args);

// "[YYYY-MM-DD hh:mm:ss]" in local time, as the transform and the WASAPI
// renderer stamp their lines.
std::string MatrixLogTimestamp();

}  // namespace quormatrix
