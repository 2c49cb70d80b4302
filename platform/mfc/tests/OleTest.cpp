// The framework's drop target: a drag over its window reaches OnDragEnter,
// OnDragOver and OnDragLeave or OnDrop with client points and the drag's
// data object, and OnDropEx can decide the drop itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/mfc/afxole.h"
#include "platform/process/globalmem.h"
#include "platform/user/DragSession.h"

namespace {

using qmv::platform::user::CreateFileDataObject;
using qmv::platform::user::CreateTextDataObject;
using qmv::platform::user::DragSession;

class CTextTarget : public COleDropTarget {
 public:
  std::vector<std::string> calls;
  std::vector<CPoint> points;
  std::wstring dropped;
  // The answer -1 means that OnDropEx did not handle the drop, so OnDrop is called next. Any other
  // value is taken as the final effect.
  DROPEFFECT dropExAnswer = static_cast<DROPEFFECT>(-1);

  DROPEFFECT OnDragEnter(CWnd* pWnd, COleDataObject* pData, DWORD, CPoint point) override {
    // The window passed in is compared with the one this target is registered for, and a mismatch
    // changes the log text so that the comparison fails.
    calls.push_back(pWnd && pWnd->m_hWnd == m_hWnd ? "enter" : "enter:wrong window");
    points.push_back(point);
    return pData->IsDataAvailable(CF_UNICODETEXT) ? DROPEFFECT_COPY : DROPEFFECT_NONE;
  }
  DROPEFFECT OnDragOver(CWnd*, COleDataObject* pData, DWORD, CPoint point) override {
    calls.push_back("over");
    points.push_back(point);
    return pData->IsDataAvailable(CF_UNICODETEXT) ? DROPEFFECT_COPY : DROPEFFECT_NONE;
  }
  void OnDragLeave(CWnd*) override { calls.push_back("leave"); }
  DROPEFFECT OnDropEx(CWnd*, COleDataObject*, DROPEFFECT, DROPEFFECT, CPoint) override {
    calls.push_back("dropex");
    return dropExAnswer;
  }
  BOOL OnDrop(CWnd*, COleDataObject* pData, DROPEFFECT effect, CPoint point) override {
    calls.push_back("drop:" + std::to_string(effect));
    points.push_back(point);
    HGLOBAL text = pData->GetGlobalData(CF_UNICODETEXT);
    if (!text) return FALSE;
    // The text is copied before the memory is unlocked and freed. GetGlobalData hands over a block
    // that the caller must free.
    dropped = static_cast<const wchar_t*>(::GlobalLock(text));
    ::GlobalUnlock(text);
    ::GlobalFree(text);
    return TRUE;
  }
};

TEST(OleDropTarget, ADragOverTheWindowReachesTheTargetsOperations) {
  CWinApp app(L"QmvOleTest");
  ASSERT_TRUE(AfxOleInit());
  CWnd wnd;
  ASSERT_TRUE(wnd.CreateEx(0, AfxRegisterWndClass(0), L"drop here", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, nullptr,
                           nullptr));
  // The second case answers DROPEFFECT_LINK in OnDropEx, so OnDrop is skipped and dropped stays
  // empty. In the third, no effect was accepted, so letting go ends the drag with OnDragLeave.
  struct Case {
    bool text;
    DROPEFFECT dropEx;
    DROPEFFECT result;
    std::vector<std::string> calls;
    std::wstring dropped;
  } cases[] = {
      {true, static_cast<DROPEFFECT>(-1), DROPEFFECT_COPY, {"enter", "over", "dropex", "drop:1"}, L"hello"},
      {true, DROPEFFECT_LINK, DROPEFFECT_LINK, {"enter", "over", "dropex"}, L""},
      // Files are not taken: the drag leaves instead of dropping.
      {false, static_cast<DROPEFFECT>(-1), DROPEFFECT_NONE, {"enter", "over", "leave"}, L""},
  };
  for (const Case& c : cases) {
    CTextTarget target;
    target.dropExAnswer = c.dropEx;
    ASSERT_TRUE(target.Register(&wnd));
    IDataObject* data = nullptr;
    ASSERT_EQ(c.text ? CreateTextDataObject(L"hello", &data) : CreateFileDataObject({L"/a.mkv"}, &data), S_OK);
    {
      // The inner scope ends the session before the data object it was given is released.
      DragSession drag(data, DROPEFFECT_COPY | DROPEFFECT_LINK);
      EXPECT_EQ(drag.MoveTo(POINT{150, 130}, MK_LBUTTON), c.text ? DROPEFFECT_COPY : DROPEFFECT_NONE);
      // The first move into the window gives "enter"; only this second one gives "over".
      drag.MoveTo(POINT{160, 140}, MK_LBUTTON);
      EXPECT_EQ(drag.Drop(0), c.result);
    }
    data->Release();
    EXPECT_EQ(target.calls, c.calls);
    EXPECT_EQ(target.dropped, c.dropped);
    // The size is asserted first because the next lines index the vector. A drop handled by OnDrop
    // adds a third point.
    ASSERT_GE(target.points.size(), 2u);
    // The popup has no border, so its client area starts at the screen point (100, 100), and (150,
    // 130) becomes (50, 30).
    EXPECT_EQ(target.points[0], CPoint(50, 30));  // client coordinates
    EXPECT_EQ(target.points[1], CPoint(60, 40));
    // The target is a local of this loop, so it must leave the window before it is destroyed. The
    // next case registers a new target on the same window.
    target.Revoke();
    EXPECT_EQ(target.m_hWnd, nullptr);
  }
  wnd.DestroyWindow();
}

}  // namespace
