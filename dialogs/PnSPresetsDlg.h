// "PnS Frame Adjust Presets": edits the pan-and-scan presets, lines of a name
// and a picture position and zoom ("name,px,py,zx,zy").
#pragma once

#include <vector>

#include "platform/text/atlstr.h"
#include "theme/DpiDialog.h"
#include "theme/ThemeCombo.h"
#include "theme/ThemeWidgets.h"

constexpr UINT IDD_PNSPRESETS = 10015;
constexpr UINT IDC_PNS_LIST = 11160;
constexpr UINT IDC_PNS_NAME = 11060;
constexpr UINT IDC_PNS_POSX = 11062;
constexpr UINT IDC_PNS_POSY = 11061;
constexpr UINT IDC_PNS_ZOOMX = 11063;
constexpr UINT IDC_PNS_ZOOMY = 11064;
constexpr UINT IDC_PNS_NEW = 11121;
constexpr UINT IDC_PNS_DELETE = 11122;
constexpr UINT IDC_PNS_UP = 11123;
constexpr UINT IDC_PNS_DOWN = 11124;
constexpr UINT IDC_PNS_SET = 11120;

// The pieces of a preset line: the pieces between commas, empty ones left
// out; a number that does not read leaves the value as it was.
void ParsePnSPreset(const CString& preset, CString& name, float& px, float& py, float& zx, float& zy);

class CPnSPresetsDlg : public CQMVThemeResizableDialog {
  DECLARE_DYNAMIC(CPnSPresetsDlg)
 public:
  explicit CPnSPresetsDlg(CWnd* parent = nullptr);
  ~CPnSPresetsDlg() override = default;

  UINT GetDialogTemplateId() const override { return IDD_PNSPRESETS; }
  void OnDpiLayoutChanged() override { InitLayout(); }
  // The range the four number fields clamp their values to.
  void SetNumberRange(float minimum, float maximum);

  std::vector<CString> m_pnspresets;
  CString m_PnSPreset;
  CQMVThemeListBox m_list;
  CQMVThemeFloatEdit m_PosX, m_PosY, m_ZoomX, m_ZoomY;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void InitLayout();
  // The selected preset's name and values into the fields (emptied without a selection).
  void LoadFields();
  afx_msg void OnSelChange();
  afx_msg void OnNew();
  afx_msg void OnDelete();
  afx_msg void OnUp();
  afx_msg void OnDown();
  afx_msg void OnSet();
  afx_msg void OnUpdateNew(CCmdUI* ui);
  afx_msg void OnUpdateDelete(CCmdUI* ui);
  afx_msg void OnUpdateUp(CCmdUI* ui);
  afx_msg void OnUpdateDown(CCmdUI* ui);
  afx_msg void OnUpdateSet(CCmdUI* ui);
  DECLARE_MESSAGE_MAP()

 private:
  void Move(int by);
  bool FieldsReady(CCmdUI* ui);
  float m_minimum = -1000000000.0f;
  float m_maximum = 1000000000.0f;
};
