// "Select Media Type": a major type or subtype for an outside filter's list,
// chosen among candidates by name or typed as a braced GUID.
#pragma once

#include <vector>

#include "platform/base/guid.h"
#include "theme/DpiDialog.h"
#include "theme/ThemeCombo.h"

constexpr UINT IDD_SELECT_MEDIA_TYPE = 10047;
constexpr UINT IDC_SELECT_MEDIA_TYPE_COMBO = 11000;

class CSelectMediaType : public CQMVThemeResizableDialog {
  DECLARE_DYNAMIC(CSelectMediaType)
 public:
  CSelectMediaType(const std::vector<GUID>& guids, const GUID& current, CWnd* parent = nullptr);
  ~CSelectMediaType() override = default;

  UINT GetDialogTemplateId() const override { return IDD_SELECT_MEDIA_TYPE; }
  void OnDpiLayoutChanged() override { InitLayout(); }

  // Asks for a type over `parent` (the answer script may answer for the
  // user: "ok", "cancel", or the name or braced GUID to type); true with
  // `chosen` set after OK.
  static bool Choose(const std::vector<GUID>& guids, GUID& chosen, CWnd* parent);

  const std::vector<GUID>& m_guids;
  GUID m_guid;
  CString m_guidstr;
  CQMVThemeComboBox m_comboBox;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void InitLayout();
  afx_msg void OnEditChange();
  afx_msg void OnUpdateOk(CCmdUI* ui);
  DECLARE_MESSAGE_MAP()
};
