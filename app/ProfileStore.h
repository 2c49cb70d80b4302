// The back end of every profile read and write of the player: named values in
// sections, kept either under the per-user registry key "Software\QMV-SENQ" or
// in an INI file (the one beside the program, or the media-history file).
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/types.h"
#include "platform/text/atlstr.h"

// Orders names by their lower-case forms, character code by character code, so
// that "Settings" and "settings" are one section. Only ASCII letters fold: the
// order must not change with the process's locale while a map holds keys.
struct ProfileNameLess {
  bool operator()(const CString& left, const CString& right) const;
};

// True when the two names are equal under ProfileNameLess.
bool ProfileNamesEqual(LPCWSTR left, LPCWSTR right);

using ValueMap = std::map<CString, CString, ProfileNameLess>;
using SectionMap = std::map<CString, ValueMap, ProfileNameLess>;

// Decodes the base64 text of a "b64:" setting (the text after the prefix). The
// standard alphabet; "=" in the third or fourth place of a group ends the data;
// any other character counts as the value 63.
std::vector<BYTE> DecodeBase64Setting(LPCWSTR text);

// Decodes a binary setting ("b64:" form or the letter form, two letters "A"-"P"
// per byte, low nibble first) into a buffer from array new that the caller
// frees with array delete. False, and no buffer, when there is no data.
bool DecodeBinarySettingText(LPCWSTR text, BYTE** data, UINT* bytes);

// The letter form of binary data: byte 0x3C becomes "MD".
CString EncodeBinarySettingText(const BYTE* data, UINT bytes);

// The program's path with its extension (everything from the last "." of the
// file name) replaced by the given one: qmv-senq.exe gives qmv-senq.ini.
CString ReplaceProgramExtension(const CString& programPath, LPCWSTR extension);

class ProfileStore {
 public:
  // Registry mode unless the INI file beside the program (IniFilePath) exists.
  ProfileStore();
  // INI mode on the given file, which need not exist yet.
  explicit ProfileStore(LPCWSTR iniPath);
  // Closes the key; does not flush.
  ~ProfileStore();
  ProfileStore(const ProfileStore&) = delete;
  ProfileStore& operator=(const ProfileStore&) = delete;

  // The program's full path with its extension replaced by ".ini".
  static CString IniFilePath();

  bool GetInt(LPCWSTR section, LPCWSTR name, int* value);
  bool GetString(LPCWSTR section, LPCWSTR name, CString* value);
  // On success *data comes from array new and the caller frees it with array
  // delete; false hands out no buffer.
  bool GetBinary(LPCWSTR section, LPCWSTR name, BYTE** data, UINT* bytes);

  bool WriteInt(LPCWSTR section, LPCWSTR name, int value);
  bool WriteString(LPCWSTR section, LPCWSTR name, LPCWSTR value);
  bool WriteBinary(LPCWSTR section, LPCWSTR name, const BYTE* data, UINT bytes);

  void EnumValues(LPCWSTR section, std::vector<CString>* names);
  void EnumSubsections(LPCWSTR section, std::vector<CString>* names);
  void ListSections(std::vector<CString>* names);

  bool DeleteValue(LPCWSTR section, LPCWSTR name);
  // Removes the section and every section below it.
  bool DeleteSection(LPCWSTR section);
  bool ValueExists(LPCWSTR section, LPCWSTR name);

  // Removes every value; the key or the file itself stays.
  void Clear();

  // Writes pending INI changes (all of them when forced). True when the file
  // holds everything afterwards (always in registry mode); false when it could
  // not be written, in which case the changes stay pending for the next flush.
  bool Flush(bool force);

  bool ChangeLocation(bool toIni, bool keepRegistryCopy);
  void MoveMediaHistoryTo(ProfileStore& destination);
  void ReadSectionTree(LPCWSTR section, SectionMap* tree);
  void WriteSectionTree(const SectionMap& tree);

  CString GetRegistryKeyPath() const;
  bool IsRegistry() const;
  // The INI file in INI mode; empty in registry mode.
  CString GetIniPath() const;

  // Reads an INI file into a fresh map; false when it does not exist or cannot
  // be read (a file held by a writer is waited for, up to 20 attempts).
  static bool LoadIni(LPCWSTR path, SectionMap* sections);
  // The bytes of an INI file holding these sections, as a flush writes them.
  static std::string IniFileBytes(const SectionMap& sections);

 private:
  void RefreshIni();
  LONG OpenRegistryKey();
  // Opens a section's key below the root for one call.
  LONG OpenSectionKey(LPCWSTR section, REGSAM access, PHKEY key);
  void CloseRegistryKey();
  void CloseSectionKeys();
  LONG SectionKey(LPCWSTR section, bool create, HKEY* key);
  void DropSectionKey(LPCWSTR section);
  LONG QueryRegistryValue(LPCWSTR section, LPCWSTR name, DWORD* type, std::vector<BYTE>* data);
  LONG SetRegistryValue(LPCWSTR section, LPCWSTR name, DWORD type, const BYTE* data, DWORD size);
  bool FlushLocked(bool force);
  bool WriteIniFile() const;
  bool WriteIniText(LPCWSTR section, LPCWSTR name, const CString& text);
  bool ReadIniText(LPCWSTR section, LPCWSTR name, CString* text);
  void ReadRegistryTree(LPCWSTR section, SectionMap* tree);

  mutable std::recursive_mutex m_mutex;
  bool m_useRegistry = false;
  HKEY m_rootKey = nullptr;
  // Section keys kept open between calls: a load or save reads or writes
  // hundreds of values in a few sections.
  std::map<CString, HKEY, ProfileNameLess> m_sectionKeys;
  CString m_iniPath;
  SectionMap m_sections;
  bool m_loaded = false;
  bool m_loadFailed = false;
  bool m_dirty = false;
  ULONGLONG m_lastRefreshTick = 0;
};
