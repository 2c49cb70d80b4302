// The preview window: a plain-language summary of a survey document, and on
// request its exact text. It sends nothing.
#pragma once

#include <string>

#include "platform/user/winuser.h"
#include "survey/gearcensus/SurveyDocument.h"

namespace gearcensus {

// A section's value as text: strings as they are, other values as compact
// JSON, "Not detected" for null or missing.
std::wstring SummaryField(const Document& section, const char* key);
// The summary; throws for a text that is not a JSON object holding pack,
// windows, cpu, gpu and audio (or whose isTest is not a boolean).
std::wstring BuildSummaryText(const std::string& documentText);

// Creates the window (shown, laid out) for the document; throws before any
// window exists when the document cannot be summarised.
HWND CreatePreviewWindow(const std::string& documentText, HINSTANCE instance, HWND owner);
// Runs the window's message loop until it is closed; deletes the fonts.
int RunPreviewLoop(HWND window);
// Both: exit code 0 once the window is closed.
int ShowPreviewWindow(const std::string& documentText, HINSTANCE instance, HWND owner);

}  // namespace gearcensus
