#include "options/ShaderLists.h"

#include <algorithm>

#include "common/PathUtils.h"
#include "platform/fs/afxfilefind.h"
#include "platform/fs/fileapi.h"

namespace {

bool ShaderPassFileExists(const CString& path) {
  const DWORD attributes = ::GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The path without ".hlsl" when it names the first file of a multi-pass set.
bool ShaderPassBase(const CString& path, CString& base) {
  CString stem = path;
  if (stem.Right(5).CompareNoCase(L".hlsl") == 0) stem = stem.Left(stem.GetLength() - 5);
  if (stem.Right(6) != L"_pass1") return false;
  base = stem.Left(stem.GetLength() - 6);
  return true;
}

bool IsLaterShaderPass(const CString& path) {
  const CString title = GetFileTitle(path);
  const int at = title.ReverseFind(L'_');
  if (at < 0 || title.Mid(at, 5) != L"_pass") return false;
  const CString number = title.Mid(at + 5);
  return !number.IsEmpty() && number.SpanIncluding(L"0123456789") == number && number != L"1";
}

}  // namespace

CString ShadersFolder() { return GetParentFolder(GetModuleFilePath()) + L"\\Shaders"; }

bool IsInShadersFolder(const CString& path) {
  const CString folder = ShadersFolder() + L"\\";
  return path.GetLength() > folder.GetLength() && path.Left(folder.GetLength()).CompareNoCase(folder) == 0;
}

ShaderPathList ListAvailableShaders() {
  ShaderPathList paths;
  CFileFind finder;
  for (BOOL more = finder.FindFile(ShadersFolder() + L"\\*.hlsl"); more;) {
    more = finder.FindNextFile();
    if (finder.IsDirectory() || IsLaterShaderPass(finder.GetFilePath())) continue;
    paths.push_back(finder.GetFilePath());
  }
  std::sort(paths.begin(), paths.end(), [](const CString& a, const CString& b) { return a.CompareNoCase(b) < 0; });
  return paths;
}

ShaderPathList ExpandShaderPasses(const ShaderPathList& paths) {
  ShaderPathList out;
  for (const CString& path : paths) {
    CString base;
    if (!ShaderPassBase(path, base)) {
      out.push_back(path);
      continue;
    }
    for (int pass = 1;; ++pass) {
      CString file;
      file.Format(L"%s_pass%d.hlsl", base.GetString(), pass);
      if (!ShaderPassFileExists(file)) break;
      out.push_back(file);
    }
  }
  return out;
}

bool ShaderListsEqual(const ShaderPathList& a, const ShaderPathList& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](const CString& x, const CString& y) { return x.CompareNoCase(y) == 0; });
}

ShaderPathList ParseShaderList(const CString& text) {
  ShaderPathList paths;
  int start = 0;
  for (CString entry = text.Tokenize(L";", start); start >= 0; entry = text.Tokenize(L";", start)) {
    entry.Trim();
    if (entry.IsEmpty()) continue;
    const bool absolute = entry.Find(L':') >= 0 || entry.Left(2) == L"\\\\" || entry.Left(1) == L"\\";
    paths.push_back(absolute ? entry : ShadersFolder() + L"\\" + entry);
  }
  return paths;
}

CString SerializeShaderList(const ShaderPathList& paths) {
  CString text;
  const int folderLength = ShadersFolder().GetLength() + 1;
  for (const CString& path : paths) {
    if (!text.IsEmpty()) text += L';';
    text += IsInShadersFolder(path) ? path.Mid(folderLength) : path;
  }
  return text;
}

ShaderPresetMap StoredShaderPresets(const CAppSettings& settings) {
  ShaderPresetMap presets;
  for (const auto& [name, preset] : settings.m_Shaders)
    presets[name] = {ParseShaderList(preset.preResize), ParseShaderList(preset.postResize)};
  return presets;
}

void SetShaderPresets(CAppSettings& settings, const ShaderPresetMap& presets) {
  settings.m_Shaders.clear();
  for (const auto& [name, lists] : presets)
    settings.m_Shaders[name] = {SerializeShaderList(lists.preResize), SerializeShaderList(lists.postResize)};
  const ShaderPathList pre = ParseShaderList(settings.PreResize), post = ParseShaderList(settings.PostResize);
  const auto holdsCurrent = [&](const ShaderPresetLists& lists) {
    return ShaderListsEqual(lists.preResize, pre) && ShaderListsEqual(lists.postResize, post);
  };
  if (auto kept = presets.find(settings.LastPreset); kept != presets.end() && holdsCurrent(kept->second)) return;
  settings.LastPreset.Empty();
  for (const auto& [name, lists] : presets) {
    if (!holdsCurrent(lists)) continue;
    settings.LastPreset = name;
    return;
  }
}

void SetCurrentShaderLists(CAppSettings& settings, const ShaderPathList& preResize, const ShaderPathList& postResize,
                           const EventSubscriber* sender) {
  settings.PreResize = SerializeShaderList(preResize);
  settings.PostResize = SerializeShaderList(postResize);
  if (sender) sender->Fire(QmvEvent::ShaderSelectionChanged);
}
