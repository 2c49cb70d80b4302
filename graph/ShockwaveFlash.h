// The window that hosts the Shockwave Flash ActiveX control. The Flash graph
// drives the control through its automation interface.
#pragma once

#include "platform/mfc/afxole.h"

// {D27CDB6E-AE6D-11CF-96B8-444553540000}
DEFINE_GUID(CLSID_ShockwaveFlash, 0xD27CDB6E, 0xAE6D, 0x11CF, 0x96, 0xB8, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00);

class CShockwaveFlash : public CWnd {
  DECLARE_DYNCREATE(CShockwaveFlash)
 public:
  CShockwaveFlash() = default;

  // Creates the control window with the control's class; FALSE when the
  // control is not installed.
  BOOL Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
              UINT nID, void* pContext = nullptr) override;
};
