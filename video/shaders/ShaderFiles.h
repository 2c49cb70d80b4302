// The user's pixel-shader files: the "Shaders" folder beside the program,
// shader lists as the settings store them (';'-separated, entries inside the
// folder relative to it), multi-pass sets (base_pass1.hlsl, base_pass2.hlsl,
// ...), the listing for the options page, the named presets, and the
// watching of the files in use so that editing one applies it again.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/EventRouter.h"
#include "platform/fs/dirwatch.h"
#include "platform/text/atlstr.h"

// Full file paths, in the order the shaders apply.
using ShaderList = std::vector<CString>;

struct NoCaseLess {
  bool operator()(const CString& a, const CString& b) const { return a.CompareNoCase(b) < 0; }
};
using NoCasePathSet = std::set<CString, NoCaseLess>;

// CombinePath(folder of the program, "Shaders").
CString GetShadersFolder();
bool IsInShadersFolder(const CString& path);
// The whole file; empty when it cannot be read whole or is longer than 4 MiB.
CStringA ReadFileToStringA(const CString& path);
ShaderList ParseShaderList(const CString& text);
CString SerializeShaderList(const ShaderList& list);
// Each "..._pass1.hlsl" entry becomes its passes 1, 2, ... while they exist.
ShaderList ExpandShaderPasses(const ShaderList& list);
// The .hlsl files of the Shaders folder and its subfolders, a multi-pass set
// by its first pass, folder after folder in natural order.
ShaderList ListAvailableShaders();
bool ShaderListsEqual(const ShaderList& a, const ShaderList& b);

// The same against a folder of the caller's (the Shaders folder above).
ShaderList ParseShaderList(const CString& text, const CString& shadersFolder);
CString SerializeShaderList(const ShaderList& list, const CString& shadersFolder);
ShaderList ListShadersIn(const CString& shadersFolder);

// Watches the folders of the files GetWatchedFiles names and reports the
// ones written or renamed into place. Reads complete as asynchronous
// procedure calls on the thread that started them, in its alertable waits
// (the user-interface thread's message loop).
class FileChangeNotifier {
 public:
  FileChangeNotifier() = default;
  virtual ~FileChangeNotifier();
  FileChangeNotifier(const FileChangeNotifier&) = delete;
  FileChangeNotifier& operator=(const FileChangeNotifier&) = delete;

  virtual NoCasePathSet GetWatchedFiles() = 0;
  virtual void OnFilesChanged(const NoCasePathSet& files) = 0;

  // Brings the watched folders in line with GetWatchedFiles.
  void UpdateWatchList();
  size_t WatchedFolderCount() const { return m_watched.size(); }

  struct StateItem;

 private:
  static bool StartRead(const std::shared_ptr<StateItem>& item);
  static VOID WINAPI OnReadCompleted(DWORD error, DWORD bytes, LPOVERLAPPED overlapped);
  static void Drop(StateItem& item);

  std::vector<std::pair<CString, std::shared_ptr<StateItem>>> m_watched;
};

// Where the wait before a change is reported runs: the main window's timer
// pool (one-shot, restarted by every change).
class ShaderChangeTimer {
 public:
  virtual ~ShaderChangeTimer() = default;
  virtual bool Start(std::function<void()> callback, unsigned milliseconds) = 0;
  virtual void Stop() = 0;
};

namespace ShaderSelection {

// The chains in use, their files watched: a changed file of the pre-resize
// chain sends PreResizeShadersChanged, of the post-resize one
// PostResizeShadersChanged, of both (or new chains) ShaderSelectionChanged,
// 50 ms after the last change.
class ShaderCurrentPreset : public FileChangeNotifier {
 public:
  static constexpr unsigned kReportDelayMs = 50;
  ShaderCurrentPreset();
  ~ShaderCurrentPreset() override;

  NoCasePathSet GetWatchedFiles() override;
  void OnFilesChanged(const NoCasePathSet& files) override;
  virtual void SetLists(const ShaderList& preResize, const ShaderList& postResize);

  // Null while there is no main window: changes are then not reported.
  void SetTimer(ShaderChangeTimer* timer);
  void ReportPendingChanges();

  const ShaderList& PreResize() const { return m_preResizeShaders; }
  // The changed files the next report is about.
  const NoCasePathSet& PendingChanges() const { return m_pendingChanges; }
  const ShaderList& PostResize() const { return m_postResizeShaders; }

 private:
  ShaderList m_preResizeShaders;
  ShaderList m_postResizeShaders;
  NoCasePathSet m_pendingChanges;
  EventSubscriber m_eventClient;
  ShaderChangeTimer* m_timer = nullptr;
};

// A stored preset (the settings' text form of it is CAppSettings' own
// ShaderPreset, hence the namespace).
struct ShaderPreset {
  ShaderList preResize;
  ShaderList postResize;
};

// The stored presets and the one current, with the next and previous
// preset commands.
class ShaderPresetSelection {
 public:
  void SetPresets(const std::map<CString, ShaderPreset>& presets);
  bool SelectNextPreset();
  bool SelectPreviousPreset();
  // Makes the named preset current; false when there is none of that name.
  bool SelectPreset(const CString& name);

  const std::map<CString, ShaderPreset>& Presets() const { return m_presets; }
  const CString& CurrentPresetName() const { return m_currentPresetName; }
  void ClearCurrentPresetName() { m_currentPresetName.Empty(); }
  ShaderCurrentPreset& Current() { return m_current; }

 private:
  void MakeCurrent(std::map<CString, ShaderPreset>::const_iterator preset);

  CString m_currentPresetName;
  std::map<CString, ShaderPreset> m_presets;
  ShaderCurrentPreset m_current;
};

}  // namespace ShaderSelection
