/*
 * Decodes a picture from a file, a memory block or a resource into the bitmap the object holds;
 * the resource path ends in the buffer path, which wraps the bytes in a stream.
 */
#include "panels/PngImage.h"

#include <cstring>

#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/com/objidl.h"
#include "platform/mfc/afxwin.h"
#include "platform/modules/libloaderapi.h"
#include "platform/process/globalmem.h"
#include "platform/resources/resourceapi.h"

bool CQMVPngImage::LoadFromFile(const CStringW& path) {
  Destroy();
  return !path.IsEmpty() && SUCCEEDED(Load(path)) && !IsNull();
}

bool CQMVPngImage::LoadFromBuffer(const BYTE* bytes, size_t length) {
  Destroy();
  if (!bytes || length == 0) return false;
  // The stream reads a copy of its own, freed when the stream is released.
  HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, length);
  if (!block) return false;
  std::memcpy(::GlobalLock(block), bytes, length);
  ::GlobalUnlock(block);
  CComPtr<IStream> stream;
  // Without a stream nothing else owns the block, so the failure path has to free it.
  if (FAILED(::CreateStreamOnHGlobal(block, TRUE, &stream))) {
    ::GlobalFree(block);
    return false;
  }
  return SUCCEEDED(Load(stream)) && !IsNull();
}

bool CQMVPngImage::LoadFromResource(UINT id) {
  Destroy();
  for (HMODULE module : {HMODULE(AfxGetResourceHandle()), ::GetModuleHandleW(nullptr)}) {
    if (!module) continue;
    HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(id), L"PNG");
    if (!found) continue;
    // The first module that has the id decides: when its bytes do not decode, the next one is not
    // tried.
    const auto* bytes = static_cast<const BYTE*>(::LockResource(::LoadResource(module, found)));
    return LoadFromBuffer(bytes, ::SizeofResource(module, found));
  }
  return false;
}
