// Exporting the user's settings: a registry script in registry mode, a .zip
// of the INI files (or a copy of the INI file) in INI mode.
#include <minizip/zip.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/ProfileStore.h"
#include "app/VendrakeApp.h"
#include "common/SystemHelpers.h"
#include "platform/fs/crt_file.h"
#include "platform/fs/fileapi.h"

namespace {

// minizip's file functions over the layer's wide-path streams.
voidpf ZipOpen(voidpf, const void* filename, int mode) {
  // Creation is tested first, so a new archive empties any file already at that path. The modes
  // are all binary, since newline translation would corrupt the archive.
  const wchar_t* how = (mode & ZLIB_FILEFUNC_MODE_CREATE)     ? L"wb"
                       : (mode & ZLIB_FILEFUNC_MODE_EXISTING) ? L"r+b"
                                                              : L"rb";
  return _wfopen(static_cast<const wchar_t*>(filename), how);
}
uLong ZipRead(voidpf, voidpf stream, void* buffer, uLong size) {
  return static_cast<uLong>(std::fread(buffer, 1, size, static_cast<FILE*>(stream)));
}
uLong ZipWrite(voidpf, voidpf stream, const void* buffer, uLong size) {
  // minizip compares this count with the size it asked for and takes a shorter one as an error.
  return static_cast<uLong>(std::fwrite(buffer, 1, size, static_cast<FILE*>(stream)));
}
ZPOS64_T ZipTell(voidpf, voidpf stream) { return static_cast<ZPOS64_T>(_ftelli64(static_cast<FILE*>(stream))); }
long ZipSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  const int whence = origin == ZLIB_FILEFUNC_SEEK_CUR   ? SEEK_CUR
                     : origin == ZLIB_FILEFUNC_SEEK_END ? SEEK_END
                                                        : SEEK_SET;
  // minizip expects 0 for success and anything else for failure.
  return _fseeki64(static_cast<FILE*>(stream), static_cast<long long>(offset), whence) == 0 ? 0 : -1;
}
int ZipClose(voidpf, voidpf stream) { return std::fclose(static_cast<FILE*>(stream)); }
int ZipError(voidpf, voidpf stream) { return std::ferror(static_cast<FILE*>(stream)); }

CStringA MemberName(const CString& path) {
  const int slash = path.ReverseFind(L'\\');
  // Without a backslash ReverseFind gives -1, and Mid(0) keeps the whole text.
  return CStringA(path.Mid(slash + 1));
}

// The subtitle services' records "<|name|user|password|enabled|0|>" with the
// password fields emptied.
CString WithoutProviderPasswords(const CString& text) {
  CString out;
  const int length = text.GetLength();
  // Inside a record this is the number of the current field, counted by the bars passed: 0 the
  // name, 1 the user, 2 the password. "<|os|joe|pw|1|0|>" becomes "<|os|joe||1|0|>": the bars
  // stay, so the later fields keep their places.
  int field = -1;  // outside a record
  for (int i = 0; i < length; ++i) {
    const wchar_t c = text[i];
    const bool pipeNext = i + 1 < length && text[i + 1] == L'|';
    const bool closeNext = i + 1 < length && text[i + 1] == L'>';
    if (field < 0) {
      out += c;
      if (c == L'<' && pipeNext) {
        out += L'|';
        ++i;
        field = 0;
      }
    } else if (c == L'|') {
      out += c;
      // A bar followed by ">" ends the record at whatever field it stands; text between records is
      // copied unchanged.
      if (closeNext) {
        out += L'>';
        ++i;
        field = -1;
      } else {
        ++field;
      }
    } else if (field != 2) {
      out += c;
    }
  }
  return out;
}

// An export is a copy of the settings that travels: the user's logins stay
// behind, even sealed ones (they open for nobody else, but they are the
// user's and no file elsewhere needs them).
void LeaveSecretsOut(const CString& section, const CString& name, CString& text) {
  // The names below count in this one section, compared without case; the same name elsewhere
  // keeps its value.
  if (section.CompareNoCase(L"Settings") != 0) return;
  if (name.CompareNoCase(L"SubtitlesProviders") == 0) text = WithoutProviderPasswords(text);
  // The subtitle service's application key, sealed like the passwords.
  if (name.CompareNoCase(L"OpenSubtitlesApiKey") == 0) text.Empty();
  if (name.CompareNoCase(L"WebServerSecret") == 0) text.Empty();
}

// The INI file's bytes without its secrets; false when it cannot be read.
bool IniBytesForExport(const CString& path, std::string& bytes) {
  SectionMap sections;
  if (!ProfileStore::LoadIni(path, &sections)) return false;
  for (auto& [section, values] : sections)
    for (auto& [name, value] : values) LeaveSecretsOut(section, name, value);
  // The bytes are built anew from the parsed sections, in the form a flush writes, so they need
  // not match the file on disk even where no secret was removed.
  bytes = ProfileStore::IniFileBytes(sections);
  return true;
}

bool WriteZipMember(zipFile archive, const CStringA& memberName, const std::string& bytes) {
  zip_fileinfo info{};
  if (zipOpenNewFileInZip(archive, memberName, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                          Z_DEFAULT_COMPRESSION) != ZIP_OK)
    return false;
  // Empty content skips the write, yet the member is still opened and closed and so appears in the
  // archive with no data.
  const bool ok =
      bytes.empty() || zipWriteInFileInZip(archive, bytes.data(), static_cast<unsigned>(bytes.size())) == ZIP_OK;
  // The close stands first in the expression so that it also runs after a failed write; otherwise
  // the member would stay open in the archive.
  return zipCloseFileInZip(archive) == ZIP_OK && ok;
}

}  // namespace

bool AddFileToSettingsZip(zipFile archive, const CString& path, const CStringA& memberName) {
  // Writers are shut out while the copy runs, so the member cannot mix old and new content.
  FILE* file = _wfsopen(path, L"rb", _SH_DENYWR);
  if (!file) return true;  // a missing file is left out
  zip_fileinfo info{};
  if (zipOpenNewFileInZip(archive, memberName, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                          Z_DEFAULT_COMPRESSION) != ZIP_OK) {
    std::fclose(file);
    return false;
  }
  std::vector<char> buffer(64 * 1024);
  bool ok = true;
  for (;;) {
    const size_t n = std::fread(buffer.data(), 1, buffer.size(), file);
    if (n > 0 && zipWriteInFileInZip(archive, buffer.data(), static_cast<unsigned>(n)) != ZIP_OK) {
      ok = false;
      break;
    }
    // A short read means the end or an error, and ferror tells which. A file of 100 KB takes reads
    // of 65536 and 36864 bytes; one of exactly 64 KB needs a second read that returns nothing.
    if (n < buffer.size()) {
      ok = !std::ferror(file);
      break;
    }
  }
  zipCloseFileInZip(archive);
  std::fclose(file);
  return ok;
}

bool CVendrakeApp::ExportSettingsZip(const CString& target) {
  zlib_filefunc64_def functions{};
  functions.zopen64_file = ZipOpen;
  functions.zread_file = ZipRead;
  functions.zwrite_file = ZipWrite;
  functions.ztell64_file = ZipTell;
  functions.zseek64_file = ZipSeek;
  functions.zclose_file = ZipClose;
  functions.zerror_file = ZipError;
  // minizip passes the path pointer through to ZipOpen without reading it, which is what allows
  // wide text here.
  zipFile archive = zipOpen2_64(target.GetString(), APPEND_STATUS_CREATE, nullptr, &functions);
  if (!archive) return false;
  const CString ini = GetSettingsIniPath();
  std::string iniBytes;
  // An INI file that cannot be loaded is left out and the export goes on; a member that fails to
  // be written ends it.
  bool ok = !IniBytesForExport(ini, iniBytes) || WriteZipMember(archive, MemberName(ini), iniBytes);
  if (ok && m_pHistoryStore) {
    const CString history = m_pHistoryStore->GetIniPath();
    ok = AddFileToSettingsZip(archive, history, MemberName(history));
  }
  zipClose(archive, nullptr);
  // The deletion has to follow zipClose, which closes the stream on the target.
  if (!ok) DeleteFileW(target);
  return ok;
}

bool CVendrakeApp::ExportSettings(const CString& target, const CString& section) {
  if (m_pSettings) m_pSettings->SaveSettings(false);
  if (m_mainStore.IsRegistry()) {
    CString keyPath = m_mainStore.GetRegistryKeyPath();
    if (!section.IsEmpty()) keyPath += L"\\" + section;
    // This mode writes UTF-16 with a byte order mark and turns each "\n" into a carriage return
    // and line feed.
    FILE* file = _wfopen(target, L"wt,ccs=UNICODE");
    if (!file) return false;
    fputws(L"Windows Registry Editor Version 5.00\n\n", file);
    // The filter measures from the store's root and not from `keyPath`, so the section name comes
    // out the same when one section is exported: the root followed by "\Settings" gives
    // "Settings". Values directly in the root key are passed on unchanged.
    const CString root = m_mainStore.GetRegistryKeyPath() + L"\\";
    const bool ok = ExportRegistryKeyToText(
        file, HKEY_CURRENT_USER, keyPath, [&root](const CString& path, const CString& name, CString& text) {
          if (path.GetLength() > root.GetLength() && path.Left(root.GetLength()).CompareNoCase(root) == 0)
            LeaveSecretsOut(path.Mid(root.GetLength()), name, text);
        });
    std::fclose(file);
    if (!ok) DeleteFileW(target);
    return ok;
  }
  // In INI mode `section` merely selects the form: empty gives the archive, anything else a single
  // INI file with all sections.
  if (section.IsEmpty()) return ExportSettingsZip(target);
  std::string bytes;
  if (!IniBytesForExport(GetSettingsIniPath(), bytes)) return false;
  FILE* file = _wfopen(target, L"wb");
  if (!file) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Buffered bytes may fail to reach the disk as late as fclose, so its result counts too; it is
  // called first so that the file is closed even after a short write.
  const bool ok = std::fclose(file) == 0 && written;
  if (!ok) DeleteFileW(target);
  return ok;
}
