#include "video/d3d9/D3DX9Module.h"

#include <mutex>

#include "platform/text/atlstr.h"

namespace DSObjects {

namespace {
std::mutex g_lock;
HMODULE g_module = nullptr;
}  // namespace

const wchar_t* D3DX9ModuleName() {
  static const CString name = [] {
    CString text;
    text.Format(L"d3dx9_%u.dll", 43u);
    return text;
  }();
  return name.GetString();
}

HMODULE GetD3DX9Module() {
  std::lock_guard<std::mutex> lock(g_lock);
  // A missing library is looked for again: a later presenter may find it.
  if (!g_module) g_module = LoadLibraryW(D3DX9ModuleName());
  return g_module;
}

}  // namespace DSObjects
