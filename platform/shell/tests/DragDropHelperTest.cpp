// The drop targets' drag-image helper: created as the shell's class, it
// follows a target's drag, holds the drag's data only while the drag lasts,
// and refuses calls that belong to no drag.
#include <gtest/gtest.h>

#include "platform/com/objbase.h"
#include "platform/shell/shobjidl.h"
#include "platform/shell/tests/ShellTestWindows.h"
#include "platform/user/DragSession.h"

namespace {

// The data object's references besides the test's own.
ULONG OtherReferences(IDataObject* data) {
  data->AddRef();
  return data->Release() - 1;
}

TEST(DragImageHelper, FollowsADragAndHoldsItsDataOnlyWhileItLasts) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  HWND target = qmv::shell_test::MakeWindow(L"QmvDragHelperTarget", DefWindowProcW);
  IDataObject* data = nullptr;
  ASSERT_EQ(qmv::platform::user::CreateTextDataObject(L"https://example.org/a.mkv", &data), S_OK);
  IDropTargetHelper* helper = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_DragDropHelper, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IDropTargetHelper),
                             reinterpret_cast<void**>(&helper)),
            S_OK);
  // No source here can give it an image: the source side is not offered.
  const IID kDragSourceHelper = {0xDE5BF786, 0x477A, 0x11D2, {0x83, 0x9D, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0xD0}};
  void* source = &data;
  EXPECT_EQ(helper->QueryInterface(kDragSourceHelper, &source), E_NOINTERFACE);
  EXPECT_EQ(source, nullptr);
  POINT at{10, 20};
  // Outside a drag.
  EXPECT_EQ(helper->DragOver(&at, DROPEFFECT_COPY), E_UNEXPECTED);
  EXPECT_EQ(helper->DragLeave(), E_UNEXPECTED);
  EXPECT_EQ(helper->Drop(data, &at, DROPEFFECT_COPY), E_UNEXPECTED);
  // What a drag needs.
  EXPECT_EQ(helper->DragEnter(nullptr, data, &at, DROPEFFECT_COPY), E_INVALIDARG);
  EXPECT_EQ(helper->DragEnter(target, nullptr, &at, DROPEFFECT_COPY), E_INVALIDARG);
  EXPECT_EQ(helper->DragEnter(target, data, nullptr, DROPEFFECT_COPY), E_INVALIDARG);
  EXPECT_EQ(OtherReferences(data), 0u);
  // A drag that leaves, then one that drops.
  for (bool drops : {false, true}) {
    SCOPED_TRACE(drops ? "drops" : "leaves");
    ASSERT_EQ(helper->DragEnter(target, data, &at, DROPEFFECT_COPY), S_OK);
    EXPECT_EQ(OtherReferences(data), 1u);
    at.x += 5;
    EXPECT_EQ(helper->DragOver(&at, DROPEFFECT_NONE), S_OK);
    EXPECT_EQ(helper->DragOver(nullptr, DROPEFFECT_NONE), E_INVALIDARG);
    EXPECT_EQ(helper->Show(FALSE), S_OK);
    EXPECT_EQ(drops ? helper->Drop(data, &at, DROPEFFECT_COPY) : helper->DragLeave(), S_OK);
    EXPECT_EQ(OtherReferences(data), 0u);
    EXPECT_EQ(helper->DragOver(&at, DROPEFFECT_COPY), E_UNEXPECTED);
  }
  // A helper let go in the middle of a drag lets the data go with it.
  ASSERT_EQ(helper->DragEnter(target, data, &at, DROPEFFECT_COPY), S_OK);
  helper->Release();
  EXPECT_EQ(OtherReferences(data), 0u);
  data->Release();
  DestroyWindow(target);
  CoUninitialize();
}

}  // namespace
