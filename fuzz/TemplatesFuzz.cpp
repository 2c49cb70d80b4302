// Dialog and menu templates from the resources of modules the player loads
// (filters' property pages among them): the input is read as a dialog
// template, made into a dialog when it reads whole, and as a menu template.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/Fuzz.h"
#include "platform/user/MenuObjects.h"
#include "platform/user/dialogs/DialogTemplate.h"
#include "platform/user/dialogs/DialogTemplateWriter.h"
#include "platform/user/winuser.h"

namespace {

INT_PTR CALLBACK Proc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Templates are WORD and DWORD aligned in a resource.
  std::vector<DWORD> aligned((size + 3) / 4 + 1);
  if (size) std::memcpy(aligned.data(), data, size);
  const auto* bytes = reinterpret_cast<const BYTE*>(aligned.data());

  qmv::platform::user::dialogs::DialogTemplate dialog;
  size_t used = 0;
  if (qmv::platform::user::dialogs::ParseDialogTemplate(bytes, size, dialog, &used)) {
    if (used > size) abort();
    // Read again without a size, as a template in memory is, the parse must
    // stop at the same place.
    qmv::platform::user::dialogs::DialogTemplate again;
    size_t usedAgain = 0;
    if (!qmv::platform::user::dialogs::ParseDialogTemplate(bytes, SIZE_MAX, again, &usedAgain) || usedAgain != used ||
        again.items.size() != dialog.items.size())
      abort();
    // A dialog of a few controls is made and closed; a large one costs time
    // without reaching anything new.
    if (dialog.items.size() <= 16 && dialog.cx < 2000 && dialog.cy < 2000) {
      HWND made = CreateDialogIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(bytes), nullptr, Proc, 0);
      if (made) DestroyWindow(made);
    }
  }

  if (HMENU menu = qmv::platform::user::MenuFromTemplate(bytes, size, ERROR_INVALID_DATA)) {
    if (GetMenuItemCount(menu) < 0) abort();
    DestroyMenu(menu);
  }
  return 0;
}

namespace {

std::string Bytes(const void* data, size_t size) { return std::string(static_cast<const char*>(data), size); }

// A menu template's WORDs, text as UTF-16.
struct MenuBytes {
  std::string out;
  void Word(unsigned w) {
    out.push_back(static_cast<char>(w & 0xFF));
    out.push_back(static_cast<char>(w >> 8));
  }
  void Dword(unsigned d) {
    Word(d & 0xFFFF);
    Word(d >> 16);
  }
  void Text(const std::wstring& text) {
    for (wchar_t c : text) Word(static_cast<unsigned>(c));
    Word(0);
  }
  void Align() {
    while (out.size() % 4) out.push_back('\0');
  }
};

}  // namespace

std::vector<std::string> FuzzSeeds() {
  using qmv::platform::user::dialogs::DialogTemplateWriter;
  std::vector<std::string> seeds;
  {
    DialogTemplateWriter extended(DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 200, 100, L"Properties");
    extended.Add(0x80, L"OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 140, 80, 50, 14)
        .Add(0x81, L"", 1001, ES_AUTOHSCROLL | WS_BORDER, 10, 10, 120, 12)
        .Add(0x82, L"&Name:", 1002, SS_LEFT, 10, 30, 60, 8)
        .Add(L"msctls_trackbar32", L"", 1003, 0, 10, 50, 120, 15);
    const DLGTEMPLATE* made = extended.Get();
    seeds.push_back(Bytes(made, extended.Size()));
  }
  {
    DialogTemplateWriter classic(WS_POPUP | WS_BORDER, 5, 5, 80, 40, L"", L"", 0, false);
    classic.Add(0x85, L"", 1004, CBS_DROPDOWNLIST, 2, 2, 70, 60).Add(0x83, L"", 1005, LBS_NOTIFY, 2, 20, 70, 16);
    const DLGTEMPLATE* made = classic.Get();
    seeds.push_back(Bytes(made, classic.Size()));
  }
  {
    // A classic menu: a popup holding an item, a separator and the last item.
    MenuBytes m;
    m.Word(0);
    m.Word(0);
    m.Word(MF_POPUP | MF_END);
    m.Text(L"&File");
    m.Word(0);
    m.Word(100);
    m.Text(L"&Open\tCtrl+O");
    m.Word(0);
    m.Word(0);
    m.Text(L"");
    m.Word(MF_END | MF_GRAYED);
    m.Word(101);
    m.Text(L"E&xit");
    seeds.push_back(m.out);
  }
  {
    // An extended menu with a help id and a popup.
    MenuBytes m;
    m.Word(1);
    m.Word(4);
    m.Dword(77);
    m.Dword(MFT_STRING);
    m.Dword(MFS_CHECKED);
    m.Dword(200);
    m.Word(0x01 | 0x80);
    m.Text(L"&View");
    m.Align();
    m.Dword(5);
    m.Dword(MFT_RADIOCHECK);
    m.Dword(0);
    m.Dword(201);
    m.Word(0x80);
    m.Text(L"Zoom");
    m.Align();
    seeds.push_back(m.out);
  }
  return seeds;
}
