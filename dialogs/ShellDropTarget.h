// The class objects of the shell's "play" and "add to playlist" verbs: the
// shell drops the chosen items on a target they make, and the running player
// takes them as one command line, in the order Explorer shows their names.
#pragma once

#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/oleidl.h"
#include "platform/text/atlstr.h"
#include "platform/user/winuser.h"

// What a drop asks of the player's main window, by its handle. The targets
// keep only the handle, so a window that has gone is never reached: both
// calls answer false for it.
struct ShellDropFrame {
  // Whether the window has media open (its load state is not closed).
  bool (*mediaOpen)(HWND frame) = nullptr;
  // Hands the arguments to the window as a command line from another
  // instance; false when there is no such window.
  bool (*queueCommandLine)(HWND frame, const std::vector<CString>& args) = nullptr;
};

// What the factory and its targets hold: the main window, whether the items
// go to the playlist, and the calls that reach the window.
struct ShellDropBinding {
  HWND frame = nullptr;
  bool enqueue = false;
  ShellDropFrame calls;
};

class CShellDropTargetFactory final : public qmv::platform::ComObject<IClassFactory> {
 public:
  explicit CShellDropTargetFactory(const ShellDropBinding& binding) : m_binding(binding) {}
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** out) override;
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }

 private:
  ShellDropBinding m_binding;
};

class CShellDropTarget final : public qmv::platform::ComObject<IDropTarget> {
 public:
  explicit CShellDropTarget(const ShellDropBinding& binding) : m_binding(binding) {}
  STDMETHODIMP DragEnter(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;
  STDMETHODIMP DragOver(DWORD keys, POINTL point, DWORD* effect) override;
  STDMETHODIMP DragLeave() override { return S_OK; }
  STDMETHODIMP Drop(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;

 private:
  ShellDropBinding m_binding;
};

// The dropped names in order, each whole however long; false when the data
// object holds no files.
bool GetDroppedFiles(IDataObject* data, std::vector<CString>& files);
// Explorer's order of names: runs of digits by their value, letters without
// regard to case.
void SortFilesLogically(std::vector<CString>& files);
// Starts `program` with the items, each quoted, as its command line; false
// when the line would pass 30000 characters or the start fails.
bool OpenFilesInNewInstance(const std::vector<CString>& files, const CString& program);

// The program a drop starts as a new instance: the player itself unless one
// is set (the empty text goes back to the player).
void SetShellDropNewInstanceProgram(const CString& program);
