// How resources are found in modules, for the loader and the version reader.
//
// The build links a module's compiled resources (a .res stream) into an ELF
// note of type kResourceNoteType named "QMV", so that the loader maps them with
// the module and they can be found from its program headers alone, in memory
// or in the file.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/base/types.h"

namespace qmv::platform {

inline constexpr unsigned kResourceNoteType = 0x5253;  // "RS"

// Where CString::LoadString(id), which names no module, reads its string: the
// framework installs its resource module (AfxGetResourceHandle), so that a
// language pack chosen with AfxSetResourceHandle translates those strings as
// it does dialogs and menus; with none installed, the program.
using StringModuleSource = HINSTANCE (*)();
void SetStringModuleSource(StringModuleSource source);

// The loader announces the files it maps as data files (their handle is the
// view's address with the low bit set) and withdraws them when freed.
void RegisterResourceDataFile(HMODULE handle, const void* view, size_t size);
void UnregisterResourceDataFile(HMODULE handle);

// A built-in module (one without a file, such as the layer's comctl32.dll)
// names the .res stream its resources come from.
void RegisterBuiltinResources(HMODULE handle, const void* resStream, size_t size);

// Copies the data of the first resource of type `type` (any name and language)
// from the ELF file at `posixPath`. False when the file cannot be read, is no
// ELF file, or has no such resource.
bool ReadFileResource(const std::string& posixPath, WORD type, std::vector<BYTE>& out);

// The .res stream inside an ELF image of `size` bytes at `image`, or null.
const BYTE* FindResourceStream(const BYTE* image, size_t size, size_t* streamSize);

}  // namespace qmv::platform
