// Posting a survey document to the survey collection endpoint.
#pragma once

#include <string>

namespace gearcensus {

// Exit codes of the submission.
constexpr int kExitNoClient = 10;
constexpr int kExitNoTls12 = 11;
constexpr int kExitNoConnection = 12;
constexpr int kExitNoRequest = 13;
constexpr int kExitExchangeFailed = 14;
constexpr int kExitNoStatus = 15;
constexpr int kExitNoBodySize = 16;
constexpr int kExitBodyTooLong = 17;
constexpr int kExitBodyUnreadable = 18;
constexpr int kExitRefused = 19;
// Added to an HTTP status other than 200 and 201.
constexpr int kExitHttpStatusBase = 1000;

// Where the installation keeps the endpoint's host name (HKLM, REG_SZ). The
// host has no built-in default: without the value nothing is sent.
inline constexpr wchar_t kSettingsKey[] = L"SOFTWARE\\Gearcensus";
inline constexpr wchar_t kSurveyHostValue[] = L"SurveyHost";

// The endpoint's host name from the installation's settings; empty when unset.
std::wstring SurveyHost();

// Checks the document (a JSON object, schema 1 or 2, consent true; anything
// else throws and nothing is sent), posts its bytes unchanged over TLS 1.2 to
// the endpoint and returns the exit code the reply gives.
int SubmitSurvey(const std::string& documentText);

}  // namespace gearcensus
