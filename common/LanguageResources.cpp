/*
 * Lists the player's translations and switches the framework's resource lookups to one of them.
 * LoadTranslationModule finds the language's row, loads its library as data, compares its version
 * with the player's own and hands it to UseResourceModule, which releases the translation in force
 * before. A failed load or version check puts the program's own module in force. For Arabic and
 * Hebrew, RtlLayoutCbtHook is also installed on the calling thread and mirrors windows as they are
 * created. The hook handle is kept here, the module in force by the framework.
 */
#include "common/LanguageResources.h"

#include "common/PathUtils.h"
#include "common/SystemHelpers.h"
#include "platform/fs/fileapi.h"
#include "platform/mfc/afxdlgs.h"
#include "platform/mfc/afxwin.h"
#include "platform/modules/libloaderapi.h"
#include "platform/shell/shellapi.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/user/winuser.h"

namespace {

constexpr UINT kVersionMajor = 1;
constexpr UINT kVersionMinor = 2;
constexpr UINT kVersionPatch = 1;
// The running player's name (each edition's application object is named
// after it), for the captions and texts of the boxes below.
CStringW PlayerName() {
  // The application object's name is preferred to the framework's; the literal serves when the one
  // chosen is null or empty.
  const CWinApp* app = AfxGetApp();
  const LPCWSTR name = app && app->m_pszAppName ? app->m_pszAppName : AfxGetAppName();
  return name && *name ? CStringW(name) : CStringW(L"QMV-SENQ");
}
constexpr wchar_t kDownloadPage[] = L"https://www.qmv-senq.org/download/";

// Null until the hook is installed; LoadTranslationModule tests it so that loading a second
// right-to-left language adds no second hook.
HHOOK g_rtlHook = nullptr;

HMODULE ProgramModule() { return AfxGetInstanceHandle(); }

// Takes over the reference that LoadLibraryExW gave for `module`. The module being replaced is
// freed here, unless it is the program itself, which this code did not load, or the very module
// being set.
void UseResourceModule(HMODULE module) {
  const HINSTANCE current = AfxGetResourceHandle();
  if (current && current != ProgramModule() && current != module) FreeLibrary(current);
  AfxSetResourceHandle(module);
}

}  // namespace

const std::vector<LanguageResource>& LanguageResources() {
  // Built once, on the first call, so callers may keep the returned reference while the program
  // runs. A null path, as in the English row, marks a language as built in for the functions
  // below.
  static const std::vector<LanguageResource> table{
      {0x401, L"Arabic", L"Lang\\qmvresources.ar.dll"},
      {0x42B, L"Armenian", L"Lang\\qmvresources.hy.dll"},
      {0x42D, L"Basque", L"Lang\\qmvresources.eu.dll"},
      {0x423, L"Belarusian", L"Lang\\qmvresources.be.dll"},
      {0x445, L"Bengali", L"Lang\\qmvresources.bn.dll"},
      {0x141A, L"Bosnian", L"Lang\\qmvresources.bs_BA.dll"},
      {0x402, L"Bulgarian", L"Lang\\qmvresources.bg.dll"},
      {0x403, L"Catalan", L"Lang\\qmvresources.ca.dll"},
      {0x804, L"Chinese (Simplified)", L"Lang\\qmvresources.zh_CN.dll"},
      {0x404, L"Chinese (Traditional)", L"Lang\\qmvresources.zh_TW.dll"},
      {0x41A, L"Croatian", L"Lang\\qmvresources.hr.dll"},
      {0x405, L"Czech", L"Lang\\qmvresources.cs.dll"},
      {0x406, L"Danish", L"Lang\\qmvresources.da.dll"},
      {0x413, L"Dutch", L"Lang\\qmvresources.nl.dll"},
      {0x0, L"English", nullptr},
      {0x809, L"English (British)", L"Lang\\qmvresources.en_GB.dll"},
      {0x40B, L"Finnish", L"Lang\\qmvresources.fi.dll"},
      {0x40C, L"French", L"Lang\\qmvresources.fr.dll"},
      {0x456, L"Galician", L"Lang\\qmvresources.gl.dll"},
      {0x407, L"German", L"Lang\\qmvresources.de.dll"},
      {0x408, L"Greek", L"Lang\\qmvresources.el.dll"},
      {0x40D, L"Hebrew", L"Lang\\qmvresources.he.dll"},
      {0x40E, L"Hungarian", L"Lang\\qmvresources.hu.dll"},
      {0x421, L"Indonesian", L"Lang\\qmvresources.id.dll"},
      {0x410, L"Italian", L"Lang\\qmvresources.it.dll"},
      {0x411, L"Japanese", L"Lang\\qmvresources.ja.dll"},
      {0x412, L"Korean", L"Lang\\qmvresources.ko.dll"},
      {0x427, L"Lithuanian", L"Lang\\qmvresources.lt.dll"},
      {0x43E, L"Malay", L"Lang\\qmvresources.ms_MY.dll"},
      {0x415, L"Polish", L"Lang\\qmvresources.pl.dll"},
      {0x416, L"Portuguese (Brazil)", L"Lang\\qmvresources.pt_BR.dll"},
      {0x816, L"Portuguese (Portugal)", L"Lang\\qmvresources.pt_PT.dll"},
      {0x446, L"Punjabi", L"Lang\\qmvresources.pa.dll"},
      {0x418, L"Romanian", L"Lang\\qmvresources.ro.dll"},
      {0x419, L"Russian", L"Lang\\qmvresources.ru.dll"},
      {0xC1A, L"Serbian", L"Lang\\qmvresources.sr.dll"},
      {0x41B, L"Slovak", L"Lang\\qmvresources.sk.dll"},
      {0x424, L"Slovenian", L"Lang\\qmvresources.sl.dll"},
      {0x41D, L"Swedish", L"Lang\\qmvresources.sv.dll"},
      {0xC0A, L"Spanish", L"Lang\\qmvresources.es.dll"},
      {0x444, L"Tatar", L"Lang\\qmvresources.tt.dll"},
      {0x41E, L"Thai", L"Lang\\qmvresources.th_TH.dll"},
      {0x41F, L"Turkish", L"Lang\\qmvresources.tr.dll"},
      {0x422, L"Ukrainian", L"Lang\\qmvresources.uk.dll"},
      {0x42A, L"Vietnamese", L"Lang\\qmvresources.vi.dll"},
  };
  return table;
}

CString PlayerVersionForTranslations() {
  CString version;
  version.Format(L"%u.%u.%u.0", kVersionMajor, kVersionMinor, kVersionPatch);
  return version;
}

std::vector<LanguageResource> ListAvailableTranslations() {
  std::vector<LanguageResource> available;
  const CString folder = GetExecutablePath();
  for (const LanguageResource& row : LanguageResources()) {
    if (!row.dllPath) {
      available.push_back(row);
      continue;
    }
    CString path;
    CombinePathInto(path, folder, row.dllPath);
    // Only the file's presence is tested; the version is checked on loading, so a translation
    // listed here can still be refused by LoadTranslationModule.
    if (!path.IsEmpty() && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) available.push_back(row);
  }
  return available;
}

bool LoadTranslationModule(LANGID language, bool showErrors) {
  // Stands for a language the table does not hold: 0x409, for example, matches no row, so the
  // program's own resources are used and the result is true.
  LanguageResource row{0, L"English", nullptr};
  for (const LanguageResource& candidate : LanguageResources()) {
    if (candidate.localeID == language) {
      row = candidate;
      break;
    }
  }
  if (!row.dllPath) {
    UseResourceModule(ProgramModule());
    return true;
  }
  CString path;
  CombinePathInto(path, GetExecutablePath(), row.dllPath);
  // Translations hold resources only: loaded as data, no code of theirs runs.
  HMODULE library = path.IsEmpty() ? nullptr : LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!library) {
    if (showErrors)
      MessageBoxW(nullptr, L"Error loading the chosen language.\n\nPlease reinstall " + PlayerName() + L".",
                  PlayerName(), MB_OK | MB_ICONWARNING);
    // Also drops a translation loaded earlier, so a failed switch ends in English and not in the
    // previous language.
    UseResourceModule(ProgramModule());
    return false;
  }
  if (GetFileVersionText(path) != PlayerVersionForTranslations()) {
    if (showErrors &&
        MessageBoxW(nullptr,
                    L"Your language pack will not work with this version.\n\nDo you want to visit the download page to "
                    L"get a full package including the translations?",
                    PlayerName(), MB_YESNO | MB_ICONWARNING) == IDYES)
      ShellExecuteW(nullptr, L"open", kDownloadPage, nullptr, nullptr, SW_SHOWDEFAULT);
    // This library was not made the resource module, so UseResourceModule would not release it.
    FreeLibrary(library);
    UseResourceModule(ProgramModule());
    return false;
  }
  if ((language == 0x401 || language == 0x40D) && !g_rtlHook) {
    SetProcessDefaultLayout(LAYOUT_RTL);
    // Stays for the life of the process, as the layout does.
    g_rtlHook = SetWindowsHookExW(WH_CBT, RtlLayoutCbtHook, nullptr, GetCurrentThreadId());
  }
  UseResourceModule(library);
  return true;
}

LRESULT CALLBACK RtlLayoutCbtHook(int code, WPARAM wParam, LPARAM lParam) {
  // At HCBT_CREATEWND wParam is the handle of the new window, whose styles can already be read and
  // changed.
  if (code == HCBT_CREATEWND) {
    const HWND window = reinterpret_cast<HWND>(wParam);
    if (!(GetWindowLongW(window, GWL_STYLE) & WS_CHILD)) {
      // Property sheets keep their left-to-right layout.
      CWnd* object = CWnd::FromHandlePermanent(window);
      // FromHandlePermanent finds only a window object already attached to the handle and creates
      // none; a top-level window without one is mirrored.
      if (!object || !object->IsKindOf(RUNTIME_CLASS(CPropertySheet)))
        SetWindowLongW(window, GWL_EXSTYLE, GetWindowLongW(window, GWL_EXSTYLE) | WS_EX_LAYOUTRTL);
    }
  }
  // The next hook's answer is passed on, since a nonzero value here would prevent the window's
  // creation.
  return CallNextHookEx(nullptr, code, wParam, lParam);
}
