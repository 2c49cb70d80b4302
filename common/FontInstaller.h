// Fonts private to the player's process (fonts that come with subtitles or
// are attached to media files): installed for as long as their owner needs
// them and removed all at once. The GDI functions are looked up in the loaded
// gdi32 library; where one is missing the operations that need it do nothing.
#pragma once

#include <vector>

#include "platform/base/types.h"
#include "platform/text/atlstr.h"

class CFontInstaller {
 public:
  CFontInstaller();
  virtual ~CFontInstaller();
  CFontInstaller(const CFontInstaller&) = delete;
  CFontInstaller& operator=(const CFontInstaller&) = delete;

  // True when the file added at least one font.
  bool InstallFontFile(LPCWSTR fontPath);
  // Installs a font from memory; the handle is kept when a font was added.
  bool InstallFontMemory(const void* data, UINT length);
  void UninstallAll();

 private:
  using AddFontResourceExWFn = int(WINAPI*)(LPCWSTR, DWORD, PVOID);
  using RemoveFontResourceExWFn = BOOL(WINAPI*)(LPCWSTR, DWORD, PVOID);
  using AddFontMemResourceExFn = HANDLE(WINAPI*)(PVOID, DWORD, PVOID, DWORD*);
  using RemoveFontMemResourceExFn = BOOL(WINAPI*)(HANDLE);

  AddFontResourceExWFn m_pAddFontResourceEx = nullptr;
  RemoveFontResourceExWFn m_pRemoveFontResourceEx = nullptr;
  AddFontMemResourceExFn m_pAddFontMemResourceEx = nullptr;
  RemoveFontMemResourceExFn m_pRemoveFontMemResourceEx = nullptr;
  std::vector<CStringW> m_installedFontFiles;
  std::vector<HANDLE> m_installedFontMemory;
};
