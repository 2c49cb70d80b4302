/*
 * Creates optional filters from modules in the private "QuorFilters" folder. The constructors fix
 * the module's path, and Create later loads it through CreateQuietly, traces the outcome and
 * returns the result code unchanged, so that the caller can turn to another filter after a
 * failure.
 */
#include "routing/QuorFilterSupport.h"

#include "common/ComModules.h"
#include "common/PathUtils.h"
#include "platform/base/debugapi.h"
#include "platform/base/errors.h"
#include "platform/fs/fileapi.h"

namespace QuorFilterSupport {

namespace {

const CLSID kModSource = {0x04775AC7, 0x335B, 0x41E0, {0xB3, 0x3C, 0xC6, 0xE7, 0x49, 0x90, 0x73, 0x7E}};

// Creation with the system's error dialogs off on this thread, so that a
// missing or broken module only fails.
HRESULT CreateQuietly(const CStringW& path, const CLSID& clsid, IBaseFilter** ppBF) {
  *ppBF = nullptr;
  // The error mode belongs to the calling thread, which goes on to other work, so the old mode is
  // put back. If the change failed, `previous` holds nothing to restore.
  DWORD previous = 0;
  const BOOL changed = SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous);
  const HRESULT hr = LoadComObjectFromFile(path, clsid, __uuidof(IBaseFilter), reinterpret_cast<void**>(ppBF));
  if (changed) SetThreadErrorMode(previous, nullptr);
  return hr;
}

}  // namespace

// Only builds the path; whether the file exists is not checked.
CStringW PrivateFilterPath(const CStringW& fileName) {
  CString folder;
  CombinePathInto(folder, GetExecutablePath(false), L"QuorFilters");
  return CombinePath(folder, fileName);
}

bool IsPrivateFilePresent(const CStringW& path) {
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The base class is built before the members, so m_path is already set when m_privatePath takes
// it.
OptionalFilter::OptionalFilter(const CLSID& clsid, const CStringW& fileName, const CStringW& name, UINT64 merit)
    : CFGFilterFile(clsid, PrivateFilterPath(fileName), name, merit), m_privatePath(m_path) {}

HRESULT OptionalFilter::Create(IBaseFilter** ppBF, ExtraInterfaces& /*extra*/) {
  if (!ppBF) return E_POINTER;
  const HRESULT hr = CreateQuietly(m_path, m_clsid, ppBF);
  CStringW line;
  line.Format(L"QMV-SENQ private Quor filter: %s; path=%s; result=0x%08lx%s\n", static_cast<LPCWSTR>(m_name),
              static_cast<LPCWSTR>(m_privatePath), static_cast<unsigned long>(hr),
              SUCCEEDED(hr) ? L"; created from private module" : L"; trying other filters");
  OutputDebugStringW(line);
  return hr;
}

// ModulePath runs before the base class exists, so it must not use members of the object.
ModSource::ModSource() : CFGFilterFile(kModSource, ModulePath(), L"Quor-MOD Source", MERIT64_ABOVE_DSHOW + 0x100) {}

CStringW ModSource::ModulePath() { return PrivateFilterPath(L"Quor-MOD.ax"); }

// Tests only that the file is there. Create can still fail, for example on a broken module.
bool ModSource::IsInstalled() { return IsPrivateFilePresent(ModulePath()); }

HRESULT ModSource::Create(IBaseFilter** ppBF, ExtraInterfaces& /*extra*/) {
  if (!ppBF) return E_POINTER;
  const HRESULT hr = CreateQuietly(m_path, m_clsid, ppBF);
  if (FAILED(hr)) {
    CStringW line;
    line.Format(L"Quor-MOD: optional filter unavailable (0x%08lx); trying other sources\n",
                static_cast<unsigned long>(hr));
    OutputDebugStringW(line);
  }
  return hr;
}

}  // namespace QuorFilterSupport
