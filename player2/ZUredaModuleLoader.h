// The ZUreda source filter of the second player: QMV-ZUreda-Source.ax, loaded
// by path from the QuorFilters folder beside the program or else from the
// program's folder, once the RuntimeManifest beside it (QMV-ZUreda-Source.runtime)
// has shown that the ZUreda libraries it needs lie in the same folder. The
// library is never registered; it stays loaded from the first good load until
// the process ends.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/types.h"
#include "platform/dshow/strmif.h"
#include "platform/text/atlstr.h"

namespace qmv::player2 {

// The outcome of checking one folder's manifest: an empty error means a
// complete manifest whose libraries all lie in the folder.
struct ManifestCheck {
  CString error;
  int entries = 0;  // entries that passed every check
};

// True when `entry` is a library name a manifest may hold: at least five
// bytes of A-Z, a-z, 0-9, "_", ".", "+" and "-", naming a shared object
// ("libavformat.so.59": ".so", optionally followed by dot-separated version
// numbers).
bool IsValidManifestEntry(std::string_view entry);

// Reads and checks the manifest of `folder` (a Windows path): every entry
// valid, present in the folder and not already loaded from elsewhere, and the
// five ZUreda families (avformat, avcodec, avutil, swscale, swresample) named.
ManifestCheck CheckRuntimeManifest(const CString& folder);

// A new reference to a new ZUreda source filter. The first successful call
// loads the library; a call that finds no usable folder shows the user one
// box owned by `owner`, listing each folder's reason, and returns
// VFW_E_CANNOT_LOAD_SOURCE_FILTER. Holds the process-wide loader lock for the
// whole call, its box included: callers may hold their graph lock when they
// call it, never take it from inside.
HRESULT LoadZUredaSourceModule(IBaseFilter** filter, HWND owner);

// The same with the program's folder given, for tests that lay out their own.
HRESULT LoadZUredaSourceModuleFrom(const CString& programFolder, IBaseFilter** filter, HWND owner);

}  // namespace qmv::player2
