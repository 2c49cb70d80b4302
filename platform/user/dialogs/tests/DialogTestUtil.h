// Helpers for tests of dialogs and controls: templates built in memory (as
// some programs build them), a message pump that gives the dialog manager
// its keys, and a dialog procedure that records what it hears.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/user/winuser.h"

namespace qmv::testing {

class TemplateBuilder {
 public:
  // A DLGTEMPLATEEX (extended) or DLGTEMPLATE with the font when `face` is given.
  TemplateBuilder(DWORD style, short x, short y, short cx, short cy, const std::wstring& title = L"",
                  const std::wstring& face = L"MS Shell Dlg", WORD points = 8, bool extended = true);
  // A control by predefined ordinal (0x80 Button ...) or by class name.
  TemplateBuilder& Add(WORD classOrdinal, const std::wstring& text, DWORD id, DWORD style, short x, short y, short cx,
                       short cy, DWORD exStyle = 0);
  TemplateBuilder& Add(const std::wstring& className, const std::wstring& text, DWORD id, DWORD style, short x, short y,
                       short cx, short cy, DWORD exStyle = 0);
  const DLGTEMPLATE* Get();

 private:
  void Word(WORD w);
  void Dword(DWORD d);
  void Text(const std::wstring& s);
  void Align();
  void AddItem(bool ordinal, WORD classOrdinal, const std::wstring& className, const std::wstring& text, DWORD id,
               DWORD style, short x, short y, short cx, short cy, DWORD exStyle);

  std::vector<BYTE> m_bytes;
  bool m_extended;
  WORD m_count = 0;
  size_t m_countAt = 0;
};

// Everything queued for the thread, with the dialog's keys going through
// IsDialogMessageW.
void PumpDialog(HWND dialog);

// A dialog procedure that records messages and answers through a handler.
struct DialogRecord {
  std::vector<UINT> messages;
  std::vector<std::pair<WPARAM, LPARAM>> commands;  // WM_COMMAND
  std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> handler;
  static DialogRecord* current;
  static INT_PTR CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
};

// Sets QMV_DISPLAYS to one monitor at `dpi` (before any window exists).
void UseOneMonitor(int dpi);

// Counts the pixels of a window's client area that are darker than `limit`
// (in every channel) inside a rectangle.
int DarkPixels(HWND hwnd, RECT area, int limit = 0x80);

}  // namespace qmv::testing
