// HLSL pixel shaders for the Direct3D 9 presenters: the system compiler
// bound at run time, a profile picked from the device when the caller names
// none, and the compiled byte code kept in memory and in files so that the
// same source is compiled once across runs while the user has asked for it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/com/atlbase.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3dcompiler/d3dcompiler.h"
#include "platform/text/atlstr.h"

namespace DSObjects {

// Where the compiled shaders are kept and whether they are kept at all; read
// again for every cache operation, so a change applies to the next one.
struct ShaderCacheSettings {
  bool enabled = false;
  CString folder;  // empty when the settings folder is unknown
};
// The application's values ("CacheShaders", the settings folder's
// "ShaderCache"); replaceable, for programs without the application object.
using ShaderCacheSettingsSource = ShaderCacheSettings (*)();
void SetShaderCacheSettingsSource(ShaderCacheSettingsSource source);
ShaderCacheSettings GetShaderCacheSettings();

// The key of a compile request: the profile number, the source (up to its
// first zero byte, and its length) and the entry point.
uint64_t ShaderCacheHash(const char* text);
uint64_t ShaderCacheKey(const char* profileNumber, const char* source, size_t sourceLength, const char* entryPoint);
// "0", "1", "2", "3" for the Direct3D 9 pixel-shader profiles, "-1" otherwise.
const char* ShaderProfileNumber(const char* profile);
// The profile for a device that did not say; null when none fits.
const char* ChooseShaderProfile(const D3DCAPS9& caps);

class CompiledShaderCache {
 public:
  explicit CompiledShaderCache(IDirect3DDevice9* device);
  CompiledShaderCache(const CompiledShaderCache&) = delete;
  CompiledShaderCache& operator=(const CompiledShaderCache&) = delete;

  HRESULT FindShader(const char* profileNumber, const char* source, size_t sourceLength, const char* entryPoint,
                     IDirect3DPixelShader9** pixelShader);
  void StoreShader(const char* profileNumber, const char* source, size_t sourceLength, const char* entryPoint,
                   const void* byteCode, size_t byteCodeSize);
  void RemoveShader(uint64_t key);

  bool GetCacheFolder(CString& path) const;
  bool GetCacheFileName(uint64_t key, CString& path) const;
  void LoadCacheFolder();
  bool LoadCacheFile(const CString& fileName, const CString& filePath);
  bool IsExpired(const CString& filePath) const;
  void TouchFile(const CString& filePath) const;

  static constexpr int32_t kFormatVersion = 1;
  static constexpr int32_t kMaxAgeDays = 30;
  static constexpr const wchar_t* kFileExtension = L".cso";
  size_t EntryCount() const { return m_entries.size(); }

 private:
  CComPtr<IDirect3DDevice9> m_device;
  std::map<uint64_t, std::vector<uint8_t>> m_entries;
};

class ShaderCompiler {
 public:
  ShaderCompiler(IDirect3DDevice9* device, bool staySilent);
  ~ShaderCompiler();
  ShaderCompiler(const ShaderCompiler&) = delete;
  ShaderCompiler& operator=(const ShaderCompiler&) = delete;

  // profile null or empty: chosen from the device. Each output may be null.
  HRESULT CompileShader(const char* source, size_t sourceLength, const char* sourceName, const char* entryPoint,
                        const char* profile, UINT compileFlags, IDirect3DPixelShader9** pixelShader,
                        CStringA* disassembly, CStringA* errors);
  HRESULT CompileShader(const CStringA& source, const char* entryPoint, const char* profile, UINT compileFlags,
                        IDirect3DPixelShader9** pixelShader, CStringA* disassembly = nullptr,
                        CStringA* errors = nullptr) {
    return CompileShader(source.GetString(), static_cast<size_t>(source.GetLength()), nullptr, entryPoint, profile,
                         compileFlags, pixelShader, disassembly, errors);
  }
  bool IsAvailable() const { return m_compile != nullptr; }

 private:
  HMODULE m_module = nullptr;
  pD3DCompile m_compile = nullptr;
  pD3DDisassemble m_disassemble = nullptr;
  CComPtr<IDirect3DDevice9> m_device;
  CompiledShaderCache m_cache;
};

}  // namespace DSObjects
