/*
 * Turns a stored name pattern and a container index into the path a recording is written to.
 * SettleCaptureFileName supplies a pattern with a folder, ApplyCaptureFormat swaps its extension,
 * and CaptureFileNameAt fills in the time. The functions keep no state; the order of kExtensions
 * ties the container index to an extension in both directions.
 */
#include "capture/CaptureOutput.h"

#include <cwchar>

#include "app/Edition.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/knownfolders.h"

namespace {

// The position is the container index. Entries are lower case because names are lowered before
// they are compared with them.
constexpr const wchar_t* kExtensions[] = {L".avi", L".ogm", L".mkv", L".dsm"};

// Where the file part of a name begins: after its last separator.
int FilePartStart(const CString& name) {
  const int backslash = name.ReverseFind(L'\\');
  const int slash = name.ReverseFind(L'/');
  return (backslash > slash ? backslash : slash) + 1;
}

// The dot of the file part's extension, or -1.
int ExtensionDot(const CString& name) {
  const int dot = name.ReverseFind(L'.');
  // In "D:\v1.2\clip" the last dot is at 5 but the file part starts at 8, so the folder's dot is
  // not taken for an extension.
  return dot >= FilePartStart(name) ? dot : -1;
}

bool FolderExists(const CString& folder) {
  const DWORD attributes = GetFileAttributesW(folder);
  // INVALID_FILE_ATTRIBUTES has all bits set, so the directory bit alone would accept a missing
  // path.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

CString CaptureFormatExtension(int format) { return format >= 0 && format < 4 ? kExtensions[format] : L""; }

CString SettleCaptureFileName(const CString& stored, const CString& programName) {
  const int slash = stored.ReverseFind(L'\\');
  const CString folder = slash >= 0 ? stored.Left(slash) : CString();
  // A bare "clip.avi" has no folder and is replaced whole, file part included.
  if (!folder.IsEmpty() && FolderExists(folder)) return stored;

  wchar_t documents[MAX_PATH] = {};
  CString base;
  if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents))) {
    // QMV-ZUreda captures under the player core's name.
    base = CString(documents) + (IsSecondEdition() ? L"\\QMV-KX Capture" : L"\\QMV-SENQ Capture");
    if (!FolderExists(base)) CreateDirectoryW(base, nullptr);
  } else {
    wchar_t current[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, current);
    base = current;
  }
  CString name;
  name.Format(L"%s\\%s_capture_[time].avi", base.GetString(), programName.GetString());
  return name;
}

CString ApplyCaptureFormat(const CString& name, int format) {
  const CString extension = CaptureFormatExtension(format);
  if (extension.IsEmpty()) return name;
  const int dot = ExtensionDot(name);
  CString own = dot >= 0 ? name.Mid(dot) : CString();
  own.MakeLower();
  // "CLIP.AVI" with format 0 comes back in its own spelling.
  if (own == extension) return name;
  // The name's own extension goes, however long it is; the folder stays.
  return (dot >= 0 ? name.Left(dot) : name) + extension;
}

int CaptureFormatOfPath(const CString& path) {
  const int dot = ExtensionDot(path);
  if (dot < 0) return -1;
  CString own = path.Mid(dot);
  own.MakeLower();
  for (int i = 0; i < 4; ++i)
    if (own == kExtensions[i]) return i;
  return -1;
}

CString CaptureFileNameAt(const CString& pattern, time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  wchar_t stamp[32] = {};
  std::wcsftime(stamp, 32, L"%Y-%m-%d_%H-%M-%S", &local);
  CString name = pattern;
  name.Replace(L"[time]", stamp);
  return name;
}

CString CaptureAudioFileName(const CString& fileName) {
  const int dot = fileName.ReverseFind(L'.');
  if (dot < 0) return L"";
  return fileName.Left(dot + 1) + L"wav";
}
