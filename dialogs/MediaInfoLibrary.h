// The MediaInfo library, reached through its published plain-function
// interface: loaded once, at first use, and kept for the life of the process.
#pragma once

#include <cstddef>
#include <cstdint>

struct MediaInfoLibrary {
  void* (*New)();
  void (*Delete)(void* handle);
  const wchar_t* (*Option)(void* handle, const wchar_t* option, const wchar_t* value);
  size_t (*Open)(void* handle, const wchar_t* file);
  size_t (*OpenBufferInit)(void* handle, uint64_t fileSize, uint64_t fileOffset);
  size_t (*OpenBufferContinue)(void* handle, uint8_t* buffer, size_t size);
  uint64_t (*OpenBufferContinueGoToGet)(void* handle);
  size_t (*OpenBufferFinalize)(void* handle);
  const wchar_t* (*Inform)(void* handle, size_t reserved);
};

// The library's entry points, or null when it cannot be loaded or lacks one
// of them. It is looked for as "MediaInfo.dll" (the program's folder, then
// the search order), else as the system's shared library.
const MediaInfoLibrary* GetMediaInfoLibrary();

// Whether the library loads and makes a handle (the handle is let go at once).
bool ProbeMediaInfo();
