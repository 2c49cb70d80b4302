/*
 * Compiles HLSL pixel shaders through a Direct3D compiler library loaded at run time, and keeps
 * the byte code in memory and in a folder so that later runs can skip compiling. CompileShader
 * settles the profile, asks the cache, and only on a miss compiles, creates the shader and stores
 * its code. The cache reads its folder once, when constructed; after that lookups use the map, and
 * the files are only touched, written or deleted. Settings are fetched anew for each operation
 * through a replaceable function, so switching caching off takes effect at the next lookup or
 * store.
 */
#include "video/shaders/ShaderCompiler.h"

#include <atomic>
#include <cstring>
#include <new>

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "platform/fs/fileapi.h"
#include "platform/modules/libloaderapi.h"
#include "platform/shell/shellapi.h"
#include "platform/threads/sysinfoapi.h"
#include "platform/user/winuser_dialogs.h"

namespace DSObjects {

namespace {

// A configured path wins; otherwise the folder is ShaderCache below the application's settings
// folder. If neither is known the folder stays as ShaderCacheSettings sets it up, and
// GetCacheFolder refuses an empty one, which leaves the cache in memory only.
ShaderCacheSettings ApplicationCacheSettings() {
  ShaderCacheSettings settings;
  CAppSettings* app = AfxGetAppSettings();
  if (!app) return settings;
  settings.enabled = app->m_rendererSettings.CacheShaders;
  settings.folder = app->m_rendererSettings.ShaderCachePath;
  if (settings.folder.IsEmpty()) {
    CString folder;
    CVendrakeApp* vendrake = AfxGetVendrakeApp();
    if (vendrake && vendrake->GetSettingsFolder(folder) && !folder.IsEmpty()) {
      if (folder.Right(1) != L"\\" && folder.Right(1) != L"/") folder += L"\\";
      settings.folder = folder + L"ShaderCache";
    }
  }
  return settings;
}

// Atomic, so that the source can be replaced while another thread is fetching settings. It is
// never null: SetShaderCacheSettingsSource puts the application's function back when given null.
std::atomic<ShaderCacheSettingsSource> g_settingsSource{&ApplicationCacheSettings};

// A plain file of that name does not count as the folder.
bool FolderExists(const CString& path) {
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

uint64_t FileTimeTicks(const FILETIME& time) {
  return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// True only when the whole size arrived. A successful read of 0 bytes is the end of the file and
// has to fail here, or the loop would not end. Requests are cut to 1 GiB because ReadFile takes a
// 32-bit count.
bool ReadExactly(HANDLE file, void* buffer, size_t size) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD read = 0;
    if (!ReadFile(file, bytes, chunk, &read, nullptr) || read == 0) return false;
    bytes += read;
    size -= read;
  }
  return true;
}

bool WriteAll(HANDLE file, const void* buffer, size_t size) {
  auto* bytes = static_cast<const uint8_t*>(buffer);
  while (size > 0) {
    const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(file, bytes, chunk, &written, nullptr) || written == 0) return false;
    bytes += written;
    size -= written;
  }
  return true;
}

}  // namespace

void SetShaderCacheSettingsSource(ShaderCacheSettingsSource source) {
  g_settingsSource.store(source ? source : &ApplicationCacheSettings);
}

ShaderCacheSettings GetShaderCacheSettings() { return g_settingsSource.load()(); }

// The result names files on disk, so a change to the constants or the arithmetic orphans every
// stored shader. Text must be non-null and zero-terminated.
uint64_t ShaderCacheHash(const char* text) {
  uint64_t hash = 0x2AAAAAAAAAAAAB67ull;
  for (; *text; ++text) {
    // The cast to signed char fixes the result whatever the compiler's plain char is: byte 0xE9
    // adds -23, modulo 2^64.
    hash += static_cast<uint64_t>(static_cast<int64_t>(static_cast<signed char>(*text)));
    hash *= 0x2AAAAAAAAAAAAB6Full;
  }
  return hash;
}

uint64_t ShaderCacheKey(const char* profileNumber, const char* source, size_t sourceLength, const char* entryPoint) {
  // The source is hashed up to its first zero byte; the length covers the rest.
  return ShaderCacheHash(profileNumber) + ShaderCacheHash(source) + static_cast<uint64_t>(sourceLength) +
         ShaderCacheHash(entryPoint);
}

// The number serves twice, as part of the cache key and as the value of the macro the shader
// source sees. Profiles that share a number, such as ps_2_a and ps_2_sw, therefore look alike to
// both.
const char* ShaderProfileNumber(const char* profile) {
  if (!profile) return "-1";
  if (std::strcmp(profile, "ps_2_0") == 0) return "0";
  if (std::strcmp(profile, "ps_2_b") == 0) return "1";
  if (std::strcmp(profile, "ps_2_a") == 0 || std::strcmp(profile, "ps_2_sw") == 0) return "2";
  if (std::strcmp(profile, "ps_3_0") == 0 || std::strcmp(profile, "ps_3_sw") == 0) return "3";
  return "-1";
}

const char* ChooseShaderProfile(const D3DCAPS9& caps) {
  // The major version sits in bits 8 to 15: 0xFFFF0300 gives 3.
  switch ((caps.PixelShaderVersion >> 8) & 0xFF) {
    case 2:
      // Among version 2 devices, fewer than 512 instruction slots means plain ps_2_0; above that,
      // any extra capability bit selects ps_2_a over ps_2_b.
      if (caps.PS20Caps.NumInstructionSlots < 512) return "ps_2_0";
      return caps.PS20Caps.Caps != 0 ? "ps_2_a" : "ps_2_b";
    case 3:
      return "ps_3_0";
    default:
      return nullptr;
  }
}

// --- CompiledShaderCache ---

CompiledShaderCache::CompiledShaderCache(IDirect3DDevice9* device) : m_device(device) {
  const ShaderCacheSettings settings = GetShaderCacheSettings();
  if (settings.enabled) {
    LoadCacheFolder();
    return;
  }
  // Caching switched off: what an earlier run kept goes.
  if (!settings.folder.IsEmpty() && FolderExists(settings.folder)) {
    std::wstring from(settings.folder.GetString());
    from.push_back(L'\0');  // the list ends with two zero characters
    SHFILEOPSTRUCTW operation{};
    operation.wFunc = FO_DELETE;
    operation.pFrom = from.c_str();
    // No prompt, progress or error window may appear, as this runs inside a constructor. A failed
    // deletion is ignored and tried again by the next cache constructed with caching off.
    operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    SHFileOperationW(&operation);
  }
}

// The folder is created only while caching is enabled, and only its last level: CreateDirectoryW
// fails if the parent is missing. Path is filled in even when the answer is false.
bool CompiledShaderCache::GetCacheFolder(CString& path) const {
  const ShaderCacheSettings settings = GetShaderCacheSettings();
  path = settings.folder;
  if (path.IsEmpty()) return false;
  if (FolderExists(path)) return true;
  if (!settings.enabled) return false;
  return CreateDirectoryW(path, nullptr) != FALSE;
}

bool CompiledShaderCache::GetCacheFileName(uint64_t key, CString& path) const {
  CString folder;
  if (!GetCacheFolder(folder)) return false;
  // Twenty digits hold the largest 64-bit key, so all names have equal length; key 42 becomes
  // seventeen zeros, a further zero and 42.
  path.Format(L"%s\\%020llu%s", folder.GetString(), static_cast<unsigned long long>(key), kFileExtension);
  return true;
}

// The folder must belong to the cache alone, because any file in it that is expired or does not
// load is deleted.
void CompiledShaderCache::LoadCacheFolder() {
  CString folder;
  if (!GetCacheFolder(folder)) return;
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(folder + L"\\*", &found);
  if (search == INVALID_HANDLE_VALUE) return;
  // Names are gathered first so that the deletions below do not disturb the running search.
  std::vector<std::pair<CString, CString>> files;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;  // "." and ".." too
    files.emplace_back(found.cFileName, folder + L"\\" + found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  for (const auto& [name, path] : files) {
    if (!LoadCacheFile(name, path)) DeleteFileW(path);
  }
}

// A file is a 4-byte version, an 8-byte code size and the code, and its name is the key. False
// tells LoadCacheFolder to delete it.
bool CompiledShaderCache::LoadCacheFile(const CString& fileName, const CString& filePath) {
  if (IsExpired(filePath)) return false;
  CString stem = fileName;
  const int dot = stem.ReverseFind(L'.');
  if (dot >= 0) stem = stem.Left(dot);
  // Base 10 must be given: with base 0 the leading zeros would make the number octal.
  const uint64_t key = std::wcstoull(stem.GetString(), nullptr, 10);

  HANDLE file = CreateFileW(filePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool loaded = false;
  int32_t version = 0;
  uint64_t size = 0;
  if (ReadExactly(file, &version, sizeof version) && version == kFormatVersion &&
      ReadExactly(file, &size, sizeof size)) {
    // A size field beyond the file cannot be read anyway: it is checked
    // before the buffer is made, so a damaged file cannot ask for gigabytes.
    LARGE_INTEGER length{};
    // The 12 bytes are the version and size fields, so a 512-byte file may claim at most 500 bytes
    // of code.
    if (GetFileSizeEx(file, &length) && static_cast<uint64_t>(length.QuadPart) >= 12 &&
        size <= static_cast<uint64_t>(length.QuadPart) - 12) {
      std::vector<uint8_t> code;
      try {
        code.resize(static_cast<size_t>(size));
      } catch (const std::bad_alloc&) {
        code.clear();
        // Marks the failed allocation. A real size cannot have this value, since it passed the
        // check against the file's length.
        size = UINT64_MAX;
      }
      if (size != UINT64_MAX && ReadExactly(file, code.data(), code.size())) {
        m_entries[key] = std::move(code);
        loaded = true;
      }
    }
  }
  CloseHandle(file);
  return loaded;
}

// Age counts from the last write, which TouchFile renews on each hit, so only shaders that go
// unused expire. A file whose attributes cannot be read counts as expired; one dated in the future
// gives a negative age and is kept.
bool CompiledShaderCache::IsExpired(const CString& filePath) const {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(filePath, GetFileExInfoStandard, &data)) return true;
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  const int64_t seconds =
      (static_cast<int64_t>(FileTimeTicks(now)) - static_cast<int64_t>(FileTimeTicks(data.ftLastWriteTime))) /
      10000000;
  return seconds > static_cast<int64_t>(kMaxAgeDays) * 86400;
}

void CompiledShaderCache::TouchFile(const CString& filePath) const {
  // Writing the file's first bytes again over themselves makes its last
  // modification now, which is when the entry was last used.
  HANDLE file = CreateFileW(filePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  int32_t version = 0;
  // Reading moved the position to 4; without the seek back, the version would overwrite the start
  // of the size field.
  if (ReadExactly(file, &version, sizeof version) && SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0)
    WriteAll(file, &version, sizeof version);
  CloseHandle(file);
}

// Looks in memory only. Any failure sends CompileShader on to the compiler, so a miss and a
// rejected entry need no separate handling there.
HRESULT CompiledShaderCache::FindShader(const char* profileNumber, const char* source, size_t sourceLength,
                                        const char* entryPoint, IDirect3DPixelShader9** pixelShader) {
  if (!GetShaderCacheSettings().enabled) return E_FAIL;
  const uint64_t key = ShaderCacheKey(profileNumber, source, sourceLength, entryPoint);
  auto entry = m_entries.find(key);
  if (entry == m_entries.end()) return E_FAIL;
  if (!m_device) return E_FAIL;
  const HRESULT hr =
      m_device->CreatePixelShader(reinterpret_cast<const DWORD*>(entry->second.data()), pixelShader);
  // Code the device refuses is dropped from memory and disk, so that it is not tried again; a
  // successful compile then stores a fresh copy.
  if (FAILED(hr)) {
    RemoveShader(key);
    return hr;
  }
  CString path;
  if (GetCacheFileName(key, path)) TouchFile(path);
  return S_OK;
}

// The memory entry is made first and survives any trouble with the file. Storing an existing key
// replaces its code in both places.
void CompiledShaderCache::StoreShader(const char* profileNumber, const char* source, size_t sourceLength,
                                      const char* entryPoint, const void* byteCode, size_t byteCodeSize) {
  if (!GetShaderCacheSettings().enabled) return;
  const uint64_t key = ShaderCacheKey(profileNumber, source, sourceLength, entryPoint);
  const auto* bytes = static_cast<const uint8_t*>(byteCode);
  m_entries[key] = std::vector<uint8_t>(bytes, bytes + byteCodeSize);

  CString path;
  if (!GetCacheFileName(key, path)) return;
  // Truncating handles a file already there, and CREATE_NEW the usual case of none. Share mode 0
  // keeps others from opening it half written.
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;  // memory only
  const int32_t version = kFormatVersion;
  const uint64_t size = byteCodeSize;
  // The results of the three writes are not looked at; the length decides afterwards. 500 bytes of
  // code must give a file of 512.
  WriteAll(file, &version, sizeof version);
  WriteAll(file, &size, sizeof size);
  WriteAll(file, byteCode, byteCodeSize);
  LARGE_INTEGER length{};
  const bool measured = GetFileSizeEx(file, &length) != FALSE;
  // Has to come before the deletion, which the open unshared handle would block.
  CloseHandle(file);
  // A short file (a full disk) would be rejected on loading anyway.
  if (!measured || static_cast<uint64_t>(length.QuadPart) != size + 12) DeleteFileW(path);
}

// Both copies must go: a file left behind would bring the entry back at the next start.
void CompiledShaderCache::RemoveShader(uint64_t key) {
  m_entries.erase(key);
  CString path;
  if (GetCacheFileName(key, path)) DeleteFileW(path);
}

// --- ShaderCompiler ---

ShaderCompiler::ShaderCompiler(IDirect3DDevice9* device, bool staySilent) : m_device(device), m_cache(device) {
  // A missing library or entry point does not stop construction. The pointers are then null, and
  // CompileShader answers E_FAIL.
  m_module = LoadLibraryW(D3DCOMPILER_DLL_W);
  if (m_module) {
    m_compile = reinterpret_cast<pD3DCompile>(GetProcAddress(m_module, "D3DCompile"));
    m_disassemble = reinterpret_cast<pD3DDisassemble>(GetProcAddress(m_module, "D3DDisassemble"));
  }
  if (staySilent) return;
  CString text;
  if (!m_module)
    text.Format(L"Cannot load %s, pixel shaders will not work.", D3DCOMPILER_DLL_W);
  else if (!m_compile || !m_disassemble)
    text.Format(L"Cannot find necessary function entry points in %s, pixel shaders will not work.",
                D3DCOMPILER_DLL_W);
  if (!text.IsEmpty()) MessageBoxW(nullptr, text, L"Warning", MB_OK | MB_ICONWARNING);
}

// Both function pointers die with the library. The blobs it hands out are held by locals of
// CompileShader, so none is left by now.
ShaderCompiler::~ShaderCompiler() {
  if (m_module) FreeLibrary(m_module);
}

HRESULT ShaderCompiler::CompileShader(const char* source, size_t sourceLength, const char* sourceName,
                                      const char* entryPoint, const char* profile, UINT compileFlags,
                                      IDirect3DPixelShader9** pixelShader, CStringA* disassembly,
                                      CStringA* errors) {
  // Only what the requested outputs need is demanded: with an explicit profile and no pixelShader,
  // compiling works without a device.
  if (!m_compile || (disassembly && !m_disassemble) || (pixelShader && !m_device)) return E_FAIL;
  if (!source) return E_POINTER;

  if (!profile || !*profile) {
    D3DCAPS9 caps{};
    if (!m_device || FAILED(m_device->GetDeviceCaps(&caps))) return E_FAIL;
    profile = ChooseShaderProfile(caps);
    if (!profile) return E_FAIL;
  }
  const char* profileNumber = ShaderProfileNumber(profile);

  // A hit skips the compiler, so disassembly and errors keep what the caller had in them.
  if (pixelShader && SUCCEEDED(m_cache.FindShader(profileNumber, source, sourceLength, entryPoint, pixelShader)))
    return S_OK;

  // The source can branch on this number. Since it is also in the key, variants built for
  // different numbers are stored apart. The null pair ends the list.
  const D3D_SHADER_MACRO defines[] = {{"QMV_KX_SHADER_PROFILE", profileNumber}, {nullptr, nullptr}};
  CComPtr<ID3DBlob> code, messages;
  HRESULT hr = m_compile(source, sourceLength, sourceName, defines, nullptr, entryPoint, profile, compileFlags, 0,
                         &code, &messages);
  // Filled before the result is tested, so the caller gets the messages of a failed compile as
  // well as the warnings of a good one.
  if (errors) {
    errors->Empty();
    if (messages) {
      const char* text = static_cast<const char*>(messages->GetBufferPointer());
      size_t size = messages->GetBufferSize();
      while (size > 0 && text[size - 1] == '\0') --size;
      *errors = CStringA(text, static_cast<int>(size));
    }
  }
  if (FAILED(hr)) return hr;

  if (pixelShader) {
    // Creation comes before storing, so only code this device accepted enters the cache.
    hr = m_device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), pixelShader);
    if (FAILED(hr)) return hr;
    m_cache.StoreShader(profileNumber, source, sourceLength, entryPoint, code->GetBufferPointer(),
                        code->GetBufferSize());
  }

  // The listing is an extra: if disassembling fails, the call still returns S_OK and leaves the
  // string as it was. The macro is put in as a comment line, for example "// #define
  // QMV_KX_SHADER_PROFILE 3" for ps_3_0.
  if (disassembly) {
    CStringA comments;
    for (const D3D_SHADER_MACRO* define = defines; define->Name; ++define)
      comments += CStringA("// #define ") + define->Name + " " + define->Definition + "\n";
    CComPtr<ID3DBlob> listing;
    if (SUCCEEDED(m_disassemble(code->GetBufferPointer(), code->GetBufferSize(), 0, comments, &listing)) &&
        listing) {
      const char* text = static_cast<const char*>(listing->GetBufferPointer());
      size_t size = listing->GetBufferSize();
      while (size > 0 && text[size - 1] == '\0') --size;
      *disassembly = CStringA(text, static_cast<int>(size));
    }
  }
  return S_OK;
}

}  // namespace DSObjects
