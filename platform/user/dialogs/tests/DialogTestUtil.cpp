#include "platform/user/dialogs/tests/DialogTestUtil.h"

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/base/utf.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/user/WindowCapture.h"

namespace qmv::testing {

TemplateBuilder::TemplateBuilder(DWORD style, short x, short y, short cx, short cy, const std::wstring& title,
                                 const std::wstring& face, WORD points, bool extended)
    : m_extended(extended) {
  if (!face.empty()) style |= DS_SETFONT;
  if (extended) {
    Word(1);
    Word(0xFFFF);
    Dword(0);  // help id
    Dword(0);  // extended style
    Dword(style);
  } else {
    Dword(style);
    Dword(0);
  }
  m_countAt = m_bytes.size();
  Word(0);
  Word(static_cast<WORD>(x));
  Word(static_cast<WORD>(y));
  Word(static_cast<WORD>(cx));
  Word(static_cast<WORD>(cy));
  Word(0);  // no menu
  Word(0);  // the dialog class
  Text(title);
  if (style & DS_SETFONT) {
    Word(points);
    if (extended) {
      Word(FW_NORMAL);
      m_bytes.push_back(0);
      m_bytes.push_back(DEFAULT_CHARSET);
    }
    Text(face);
  }
}

TemplateBuilder& TemplateBuilder::Add(WORD classOrdinal, const std::wstring& text, DWORD id, DWORD style, short x,
                                      short y, short cx, short cy, DWORD exStyle) {
  AddItem(true, classOrdinal, L"", text, id, style, x, y, cx, cy, exStyle);
  return *this;
}

TemplateBuilder& TemplateBuilder::Add(const std::wstring& className, const std::wstring& text, DWORD id, DWORD style,
                                      short x, short y, short cx, short cy, DWORD exStyle) {
  AddItem(false, 0, className, text, id, style, x, y, cx, cy, exStyle);
  return *this;
}

void TemplateBuilder::AddItem(bool ordinal, WORD classOrdinal, const std::wstring& className, const std::wstring& text,
                              DWORD id, DWORD style, short x, short y, short cx, short cy, DWORD exStyle) {
  Align();
  if (m_extended) {
    Dword(0);
    Dword(exStyle);
    Dword(style | WS_CHILD | WS_VISIBLE);
  } else {
    Dword(style | WS_CHILD | WS_VISIBLE);
    Dword(exStyle);
  }
  Word(static_cast<WORD>(x));
  Word(static_cast<WORD>(y));
  Word(static_cast<WORD>(cx));
  Word(static_cast<WORD>(cy));
  if (m_extended)
    Dword(id);
  else
    Word(static_cast<WORD>(id));
  if (ordinal) {
    Word(0xFFFF);
    Word(classOrdinal);
  } else {
    Text(className);
  }
  Text(text);
  Word(0);
  ++m_count;
  std::memcpy(m_bytes.data() + m_countAt, &m_count, sizeof m_count);
}

const DLGTEMPLATE* TemplateBuilder::Get() { return reinterpret_cast<const DLGTEMPLATE*>(m_bytes.data()); }

void TemplateBuilder::Word(WORD w) {
  m_bytes.push_back(static_cast<BYTE>(w & 0xFF));
  m_bytes.push_back(static_cast<BYTE>(w >> 8));
}
void TemplateBuilder::Dword(DWORD d) {
  Word(static_cast<WORD>(d & 0xFFFF));
  Word(static_cast<WORD>(d >> 16));
}
void TemplateBuilder::Text(const std::wstring& s) {
  for (char16_t c : qmv::platform::WideToUtf16(s)) Word(static_cast<WORD>(c));
  Word(0);
}
void TemplateBuilder::Align() {
  while (m_bytes.size() % 4) m_bytes.push_back(0);
}

void PumpDialog(HWND dialog) {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (!dialog || !IsDialogMessageW(dialog, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

DialogRecord* DialogRecord::current = nullptr;

INT_PTR CALLBACK DialogRecord::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  DialogRecord* self = current;
  if (!self) return FALSE;
  self->messages.push_back(msg);
  if (msg == WM_COMMAND) self->commands.emplace_back(wParam, lParam);
  return self->handler ? self->handler(hwnd, msg, wParam, lParam) : FALSE;
}

void UseOneMonitor(int dpi) {
  auto path = MakeTestDir("displays") / "displays.txt";
  std::ofstream(path) << "monitor x=0 y=0 width=" << 1600 * dpi / 96 << " height=" << 1000 * dpi / 96 << " dpi=" << dpi
                      << " primary\n";
  setenv("QMV_DISPLAYS", path.c_str(), 1);
}

int DarkPixels(HWND hwnd, RECT area, int limit) {
  auto pixels = qmv::platform::user::CaptureWindow(hwnd, true);
  if (!pixels) return -1;
  int dark = 0;
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) {
      DWORD p = pixels->Pixel(x, y);
      if ((p & 0xFF) < static_cast<DWORD>(limit) && ((p >> 8) & 0xFF) < static_cast<DWORD>(limit) &&
          ((p >> 16) & 0xFF) < static_cast<DWORD>(limit))
        ++dark;
    }
  }
  return dark;
}

}  // namespace qmv::testing
