// The drop target of the player's own windows (the main window, the
// playlist, the external-filters page): dragged files, links and text
// become one list of paths and addresses for the window under the drop.
#pragma once

#include <vector>

#include "platform/com/atlbase.h"
#include "platform/mfc/afxole.h"
#include "platform/shell/shobjidl.h"

// What a window that takes drops offers its drop target.
class CDropClient {
 public:
  virtual ~CDropClient() = default;
  // The dropped items, in order.
  virtual void OnDropAccepted(const std::vector<CString>& items, DROPEFFECT dropEffect) = 0;
  // The effect to show while a drag carrying something usable is over the window.
  virtual DROPEFFECT OnDragOverEffect(COleDataObject* pDataObject, DWORD dwKeyState, CPoint point) = 0;
};

class CDropTarget : public COleDropTarget {
 public:
  CDropTarget();
  ~CDropTarget() override;

  DROPEFFECT OnDragEnter(CWnd* pWnd, COleDataObject* pDataObject, DWORD dwKeyState, CPoint point) override;
  DROPEFFECT OnDragOver(CWnd* pWnd, COleDataObject* pDataObject, DWORD dwKeyState, CPoint point) override;
  BOOL OnDrop(CWnd* pWnd, COleDataObject* pDataObject, DROPEFFECT dropEffect, CPoint point) override;
  DROPEFFECT OnDropEx(CWnd* pWnd, COleDataObject* pDataObject, DROPEFFECT dropDefault, DROPEFFECT dropList,
                      CPoint point) override;
  void OnDragLeave(CWnd* pWnd) override;

 protected:
  // The effect the window's client asks for when the drag offers a format
  // this target reads; none otherwise.
  DROPEFFECT Effect(CWnd* pWnd, COleDataObject* pDataObject, DWORD dwKeyState, CPoint point);
  // Reads the drop into the client's list; false when it gave nothing.
  bool DropItems(CDropClient* client, COleDataObject* pDataObject, DROPEFFECT dropEffect);

  CLIPFORMAT m_cfUrl = 0;
  CLIPFORMAT m_cfUrlW = 0;
  CComPtr<IDropTargetHelper> m_dropHelper;
};
