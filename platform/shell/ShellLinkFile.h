// The binary format of shell link files (.lnk), as it is published: a
// 76-byte header, an optional item ID list, an optional LinkInfo structure
// with the target's local or network path, optional counted strings and extra
// data blocks. Only what names the target is kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/types.h"

namespace qmv::platform {

// LinkFlags bits.
constexpr DWORD kLinkHasTargetIdList = 0x00000001;
constexpr DWORD kLinkHasLinkInfo = 0x00000002;
constexpr DWORD kLinkHasName = 0x00000004;
constexpr DWORD kLinkHasRelativePath = 0x00000008;
constexpr DWORD kLinkHasWorkingDir = 0x00000010;
constexpr DWORD kLinkHasArguments = 0x00000020;
constexpr DWORD kLinkHasIconLocation = 0x00000040;
constexpr DWORD kLinkIsUnicode = 0x00000080;
constexpr DWORD kLinkForceNoLinkInfo = 0x00000100;
constexpr DWORD kLinkHasExpString = 0x00000200;

struct ShellLinkFile {
  DWORD flags = 0;
  DWORD fileAttributes = 0;
  // From LinkInfo: the local path (base path and suffix joined) and the
  // network path (share name, a backslash and the suffix).
  std::wstring localPath;
  std::wstring networkPath;
  // From the string data.
  std::wstring name, relativePath, workingDirectory, arguments, iconLocation;
  // From the environment variable data block: the target with its %names%.
  std::wstring environmentTarget;
};

// Reads a shell link file; false when the bytes are not one or end early.
// Text in the system code page is read as the platform reads legacy text.
bool ParseShellLinkFile(const std::uint8_t* bytes, std::size_t size, ShellLinkFile& link);

}  // namespace qmv::platform
