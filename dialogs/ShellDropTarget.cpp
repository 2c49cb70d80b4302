/*
 * Takes the files the shell drops and passes them to the running player or to a new instance. The
 * factory copies its binding into the target it makes, and the target's Drop reads the names,
 * sorts them and picks the way. With enqueue set they go straight to the bound window behind
 * "/add"; otherwise a new instance may take them, and if it does not, the window comes forward and
 * gets them. The program for new instances is one value shared under a lock.
 */
#include "dialogs/ShellDropTarget.h"

#include <algorithm>
#include <mutex>

#include "common/ProgramPath.h"
#include "platform/com/ole2.h"
#include "platform/mfc/afxwin.h"
#include "platform/process/globalmem.h"
#include "platform/shell/shellapi.h"
#include "platform/shell/shlwapi.h"
#include "platform/user/shellapi.h"

namespace {

constexpr int kMaxNewInstanceLine = 30000;

std::mutex g_programLock;
CString g_program;

CString NewInstanceProgram() {
  std::lock_guard lock(g_programLock);
  return g_program.IsEmpty() ? QueryProgramFilePath() : g_program;
}

// DragEnter and GetDroppedFiles both ask with this format, so hovering and dropping look for the
// same thing: a CF_HDROP list in global memory.
FORMATETC FileFormat() { return {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}; }

}  // namespace

void SetShellDropNewInstanceProgram(const CString& program) {
  std::lock_guard lock(g_programLock);
  g_program = program;
}

bool GetDroppedFiles(IDataObject* data, std::vector<CString>& files) {
  files.clear();
  if (!data) return false;
  FORMATETC format = FileFormat();
  STGMEDIUM medium{};
  if (FAILED(data->GetData(&format, &medium))) return false;
  if (::GlobalLock(medium.hGlobal)) {
    // The drop handle is the memory's handle; the lock keeps it in place.
    auto drop = static_cast<HDROP>(medium.hGlobal);
    const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
      // Each name gets the room it needs: a fixed buffer would cut long ones.
      const UINT length = ::DragQueryFileW(drop, i, nullptr, 0);
      if (!length) continue;
      CString name;
      // The length leaves out the closing null: a name of 300 characters needs room for 301.
      const UINT copied = ::DragQueryFileW(drop, i, name.GetBuffer(static_cast<int>(length) + 1), length + 1);
      name.ReleaseBuffer(static_cast<int>(copied));
      files.push_back(name);
    }
    ::GlobalUnlock(medium.hGlobal);
  }
  ::ReleaseStgMedium(&medium);
  return !files.empty();
}

void SortFilesLogically(std::vector<CString>& files) {
  // "ep2" comes before "ep10", and names that compare equal keep the order they were dropped in.
  std::stable_sort(files.begin(), files.end(),
                   [](const CString& a, const CString& b) { return ::StrCmpLogicalW(a, b) < 0; });
}

bool OpenFilesInNewInstance(const std::vector<CString>& files, const CString& program) {
  CString line;
  for (const CString& file : files) {
    if (!line.IsEmpty()) line += L' ';
    line += L'"' + file + L'"';
  }
  // The quotes and spaces count too: a.mkv and b.mkv make a line of 15 characters. Past the limit
  // Drop hands the files to the running window instead.
  if (line.GetLength() > kMaxNewInstanceLine) return false;
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // The start is completed before the call returns, so it does not depend on this thread living
  // on.
  info.fMask = SEE_MASK_NOASYNC;
  info.lpFile = program;
  info.lpParameters = line;
  info.nShow = SW_SHOWNORMAL;
  return ::ShellExecuteExW(&info) != FALSE;
}

STDMETHODIMP CShellDropTargetFactory::CreateInstance(IUnknown* outer, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  return qmv::platform::HandOut(new CShellDropTarget(m_binding), riid, out);
}

STDMETHODIMP CShellDropTarget::DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) {
  if (!effect) return E_POINTER;
  FORMATETC format = FileFormat();
  *effect = data && data->QueryGetData(&format) == S_OK ? DROPEFFECT_COPY : DROPEFFECT_NONE;
  return S_OK;
}

STDMETHODIMP CShellDropTarget::DragOver(DWORD, POINTL, DWORD* effect) {
  if (!effect) return E_POINTER;
  *effect = DROPEFFECT_COPY;
  return S_OK;
}

STDMETHODIMP CShellDropTarget::Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) {
  if (!effect) return E_POINTER;
  *effect = DROPEFFECT_NONE;
  std::vector<CString> files;
  if (!GetDroppedFiles(data, files)) return E_INVALIDARG;
  SortFilesLogically(files);
  const HWND frame = m_binding.frame;
  // The window may have closed since the binding was made, so it is checked again at each drop.
  if (!frame || !::IsWindow(frame) || !m_binding.calls.queueCommandLine) return E_UNEXPECTED;
  if (!m_binding.enqueue) {
    CWinApp* app = AfxGetApp();
    const bool multiple = app && app->GetProfileInt(L"Settings", L"AllowMultipleInstances", 0) != 0;
    const bool playing = m_binding.calls.mediaOpen && m_binding.calls.mediaOpen(frame);
    // A failed start falls through to the running window, so the files are not lost.
    if (multiple && playing && OpenFilesInNewInstance(files, NewInstanceProgram())) {
      *effect = DROPEFFECT_COPY;
      return S_OK;
    }
    if (::IsIconic(frame)) ::ShowWindow(frame, SW_RESTORE);
    ::SetForegroundWindow(frame);
  }
  std::vector<CString> args;
  if (m_binding.enqueue) args.push_back(L"/add");
  args.insert(args.end(), files.begin(), files.end());
  if (!m_binding.calls.queueCommandLine(frame, args)) return E_UNEXPECTED;
  *effect = DROPEFFECT_COPY;
  return S_OK;
}
