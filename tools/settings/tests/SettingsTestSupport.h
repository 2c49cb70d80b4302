// Helpers of the settings programs' tests: virtual endpoints and ASIO
// drivers, the answers message boxes got, registry values read raw, and the
// controls of a window driven with messages as a user's clicks would.
#pragma once

#include <string>
#include <vector>

#include "platform/base/types.h"
#include "platform/user/winuser.h"

namespace settingstest {

// Describes the virtual endpoints (the format of platform/audio/VirtualEndpoints.h).
void UseEndpoints(const std::string& text);
// Describes virtual ASIO drivers, lists them (so that HKLM\SOFTWARE\ASIO holds
// them) and answers their class identifier texts in order.
std::vector<std::wstring> UseAsioDrivers(const std::string& text);
// Message boxes are answered by `rules` (QMV_ANSWERS) and logged.
void AnswerMessageBoxes(const std::string& rules);
// What the message boxes said: one "title\ttext\tanswer" line each.
std::vector<std::wstring> MessageBoxes();

bool ReadDword(const wchar_t* path, const wchar_t* name, DWORD* value);
std::wstring ReadText(const wchar_t* path, const wchar_t* name);
bool HasValue(const wchar_t* path, const wchar_t* name);
void SetDword(const wchar_t* path, const wchar_t* name, DWORD value);
void SetText(const wchar_t* path, const wchar_t* name, const std::wstring& text);

// The entries of a drop-down list, and the text of its selection.
std::vector<std::wstring> ComboItems(HWND window, int id);
std::wstring ComboSelection(HWND window, int id);
// Chooses an entry as the user would: the list tells its parent.
void ChooseCombo(HWND window, int id, int index);
void Click(HWND window, int id);
bool IsChecked(HWND window, int id);
bool IsEnabled(HWND window, int id);
// Types into an edit (replacing its text) and tells the parent.
void TypeText(HWND window, int id, const std::wstring& text);
void Pump();
// Saves the window's pixels to `name`-<dpi>.png in the test's folder and,
// with QMV_LOOK_DPI set, in /tmp.
void SaveLook(HWND window, const std::string& name);

}  // namespace settingstest
