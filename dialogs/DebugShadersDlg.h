// "Debug Shaders": a tool window for people writing pixel shaders. It lists
// the shader files the player knows, compiles the chosen one for the chosen
// pixel-shader profile with debug information and shows what the compiler
// said and the disassembly; it watches the file and compiles it again 50 ms
// after it was last saved, so that it can stay open beside an editor.
#pragma once

#include <vector>

#include "common/EventRouter.h"
#include "dialogs/ModelessDialog.h"
#include "panels/WindowTimers.h"
#include "theme/ThemeCombo.h"
#include "theme/ThemeEdit.h"
#include "video/shaders/ShaderCompiler.h"
#include "video/shaders/ShaderFiles.h"

constexpr UINT IDD_DEBUG_SHADERS = 20013;
constexpr UINT IDC_DEBUG_SHADERS_FILE = 11000;
constexpr UINT IDC_DEBUG_SHADERS_PS20 = 11040;
constexpr UINT IDC_DEBUG_SHADERS_PS30 = 11043;
constexpr UINT IDC_DEBUG_SHADERS_OUTPUT = 11060;
constexpr UINT IDC_DEBUG_SHADERS_GROUP = 11260;

// The compiler's target for a profile index: 0 "ps_2_0", 1 "ps_2_b", 2
// "ps_2_a", anything else "ps_3_0" (the radios read 2.0, 2.0b, 2.0a, 3.0).
const char* DebugShaderProfile(int index);

class CDebugShadersDlg : public CModelessDialog, public FileChangeNotifier {
  DECLARE_DYNAMIC(CDebugShadersDlg)
 public:
  static constexpr UINT WM_RECOMPILE = WM_APP + 100;
  static constexpr int kRecompileDelayMs = 50;

  // Made from its template, a window of the desktop.
  CDebugShadersDlg();
  ~CDebugShadersDlg() override;

  UINT GetDialogTemplateId() const override { return IDD_DEBUG_SHADERS; }
  void OnDpiLayoutChanged() override { InitLayout(); }
  // Saves the profile and the file chosen before the window goes.
  BOOL DestroyWindow() override;
  BOOL PreTranslateMessage(MSG* message) override;

  // The shader files again (the Shaders folder's, then the outside ones of
  // the settings), keeping the one chosen when it is still among them.
  void RefreshShaderList();
  // The file chosen, empty for none.
  CString SelectedShader() const;

  NoCasePathSet GetWatchedFiles() override;
  void OnFilesChanged(const NoCasePathSet& files) override;

  std::vector<CString> m_shaders;
  int m_profile = 3;
  // How many times a file was read and compiled since the window was made.
  int m_compiles = 0;
  CQMVThemeComboBox m_files;
  CQMVThemeEdit m_output;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void InitLayout();
  afx_msg LRESULT OnRecompile(WPARAM, LPARAM);
  afx_msg void OnFileChosen();
  afx_msg void OnProfileClicked(UINT id);
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg BOOL OnToolTipNotify(UINT id, NMHDR* header, LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  void Recompile();
  void ChooseAndCompile();

  DSObjects::ShaderCompiler m_compiler{nullptr, true};
  TimerPool m_timers{this, 1, 17};
  EventSubscriber m_events;
  CString m_tip;
};
