// The "Playback::Shaders" options page: the shader files the user picks
// from, the active pre-resize and post-resize chains of the video
// presenters, and named presets holding a pair of chains. The options sheet
// keeps it as a member it does not show.
#pragma once

#include "common/EventRouter.h"
#include "options/PPageBase.h"
#include "options/ShaderLists.h"
#include "theme/ThemeCombo.h"

// A list box that keeps each shader's full path beside the name it shows.
class CShaderListBox : public CQMVThemeListBox {
  DECLARE_DYNAMIC(CShaderListBox)
 public:
  // The title, "(nP)" for a multi-pass set of n files, and " <not found!>"
  // for a file that is not there.
  static CString GetDisplayText(const CString& path);
  int AddShader(const CString& path);
  int InsertShader(int index, const CString& path);
  int DeleteShader(int index);
  void ClearShaders();
  void SetShaderList(const ShaderPathList& paths);
  bool MoveSelectedUp();
  bool MoveSelectedDown();
  bool RemoveSelected();
  const ShaderPathList& Paths() const { return m_paths; }
  INT_PTR OnToolHitTest(CPoint point, TOOLINFOW* info) const override;

 private:
  ShaderPathList m_paths;
};

class CPPageShaders : public CQMVThemePPageBase {
  DECLARE_DYNAMIC(CPPageShaders)
 public:
  CPPageShaders();
  ~CPPageShaders() override = default;

  CShaderListBox m_shadersList, m_preResize, m_postResize;
  CQMVThemeComboBox m_presets;
  ShaderPresetMap m_workingPresets;
  bool m_bPresetEdited = false;

 protected:
  // The shader files the user chose to add; false when cancelled.
  virtual bool ChooseShaderFiles(std::vector<CString>& paths);

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  BOOL OnApply() override;

  afx_msg void OnAddFile();
  afx_msg void OnRemoveFile();
  afx_msg void OnAddToPre();
  afx_msg void OnAddToPost();
  afx_msg void OnChainButton(UINT id);
  afx_msg void OnPresetEdited();
  afx_msg void OnLoad();
  afx_msg void OnSave();
  afx_msg void OnDelete();
  afx_msg void OnUpdateAvailableSelected(CCmdUI* ui);
  afx_msg void OnUpdateRemoveFile(CCmdUI* ui);
  afx_msg void OnUpdatePresetSelected(CCmdUI* ui);
  afx_msg void OnUpdateSave(CCmdUI* ui);
  afx_msg void OnUpdateChainButton(CCmdUI* ui);
  DECLARE_MESSAGE_MAP()

 private:
  void ShowRendererNote();
  void AddSelectedTo(CShaderListBox& chain);
  CString PresetText() const;

  EventSubscriber m_events;
};
