#include "mainwindow/SaveCopy.h"

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <system_error>

#include "platform/fs/pathmap.h"
#include "platform/text/SmallText.h"

namespace mainwindow {

namespace {

using qmv::text::Lower;

size_t ExtensionAt(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  const size_t dot = path.rfind(L'.');
  if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return std::wstring::npos;
  return dot;
}

}  // namespace

SaveCopyName SaveCopyDefaultName(const std::wstring& source, bool fromStreamPage) {
  if (fromStreamPage) return {L"%(title)s.%(ext)s", L""};
  if (IsUrl(source)) return {L"choose_a_filename", L""};
  const size_t slash = source.find_last_of(L"\\/");
  SaveCopyName result;
  result.name = slash == std::wstring::npos ? source : source.substr(slash + 1);
  const size_t dot = ExtensionAt(result.name);
  if (dot == std::wstring::npos) return result;
  const std::wstring ext = Lower(result.name.substr(dot));
  // A CD track copies as the sound it holds, a DVD title set as its video.
  if (ext == L".cda" || ext == L".ifo") {
    result.name.replace(result.name.size() - 4, 4, ext == L".cda" ? L".wav" : L".vob");
  }
  result.defaultExtension = Lower(result.name.substr(ExtensionAt(result.name)));
  return result;
}

std::wstring WithDefaultExtension(const std::wstring& destination, const std::wstring& defaultExtension) {
  if (defaultExtension.empty() || ExtensionAt(destination) != std::wstring::npos) return destination;
  return destination + defaultExtension;
}

bool IsSameFile(const std::wstring& source, const std::wstring& destination) {
  if (Lower(source) == Lower(destination)) return true;
  // The file dialog names files the Windows way ("Z:\\..."), the playlist
  // often the POSIX way: both are asked of the file system by what they name.
  const auto onDisk = [](const std::wstring& name) {
    const bool windowsForm = (name.size() >= 2 && name[1] == L':') || name.find(L'\\') != std::wstring::npos;
    if (windowsForm) return std::filesystem::path(qmv::platform::WindowsPathToPosix(name));
    return std::filesystem::path(name);
  };
  std::error_code error;
  return std::filesystem::equivalent(onDisk(source), onDisk(destination), error) && !error;
}

}  // namespace mainwindow
