/*
 * Loads fonts for the current process alone through GDI functions resolved at run time, and
 * records each success so that it can be undone. A file is remembered by path and a memory font by
 * handle; UninstallAll walks both lists, and the destructor calls it.
 */
#include "common/FontInstaller.h"

#include "platform/modules/libloaderapi.h"

namespace {
// Adding and removing must pass the same flag, because GDI matches a font file by path and flags
// together.
constexpr DWORD kFrPrivate = 0x10;

template <class Fn>
Fn Lookup(HMODULE module, const char* name) {
  return module ? reinterpret_cast<Fn>(GetProcAddress(module, name)) : nullptr;
}
}  // namespace

CFontInstaller::CFontInstaller() {
  // Takes no reference on the library; when gdi32 is not loaded, the null module leaves all four
  // pointers null.
  HMODULE gdi = GetModuleHandleW(L"gdi32.dll");
  m_pAddFontResourceEx = Lookup<AddFontResourceExWFn>(gdi, "AddFontResourceExW");
  m_pRemoveFontResourceEx = Lookup<RemoveFontResourceExWFn>(gdi, "RemoveFontResourceExW");
  m_pAddFontMemResourceEx = Lookup<AddFontMemResourceExFn>(gdi, "AddFontMemResourceEx");
  m_pRemoveFontMemResourceEx = Lookup<RemoveFontMemResourceExFn>(gdi, "RemoveFontMemResourceEx");
}

CFontInstaller::~CFontInstaller() { UninstallAll(); }

bool CFontInstaller::InstallFontFile(LPCWSTR fontPath) {
  if (!m_pAddFontResourceEx || !fontPath) return false;
  if (m_pAddFontResourceEx(fontPath, kFrPrivate, nullptr) <= 0) return false;
  m_installedFontFiles.emplace_back(fontPath);
  return true;
}

bool CFontInstaller::InstallFontMemory(const void* data, UINT length) {
  if (!m_pAddFontMemResourceEx || !data) return false;
  DWORD fonts = 0;
  HANDLE font = m_pAddFontMemResourceEx(const_cast<void*>(data), length, nullptr, &fonts);
  if (!font || fonts == 0) return false;
  m_installedFontMemory.push_back(font);
  return true;
}

// Each list is cleared once walked, so a second call removes nothing twice.
void CFontInstaller::UninstallAll() {
  if (m_pRemoveFontResourceEx) {
    for (const CStringW& path : m_installedFontFiles) m_pRemoveFontResourceEx(path, kFrPrivate, nullptr);
    m_installedFontFiles.clear();
  }
  if (m_pRemoveFontMemResourceEx) {
    for (HANDLE font : m_installedFontMemory) m_pRemoveFontMemResourceEx(font);
    m_installedFontMemory.clear();
  }
}
