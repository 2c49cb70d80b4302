// OLE drag and drop: drop-target registration, the drag loop's calls as a
// drag moves over a window tree, the WM_DROPFILES fall-back, and the data
// objects the desktop's drags carry.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/ole2.h"
#include "platform/process/globalmem.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/threads/synchapi.h"
#include "platform/user/DragSession.h"
#include "platform/user/shellapi.h"
#include "platform/user/tests/Recorder.h"

using qmv::platform::user::CreateDataObject;
using qmv::platform::user::CreateFileDataObject;
using qmv::platform::user::CreateTextDataObject;
using qmv::platform::user::DragSession;
using qmv::testing::PumpMessages;
using qmv::testing::Recorder;

namespace {

// A drop target that writes down each call and answers a chosen effect.
class RecordingTarget final : public IDropTarget {
 public:
  struct Call {
    std::string what;
    POINTL pt;
    DWORD keys;
    // The value of *effect on entry, which holds the effects the source allows; saved before the
    // method overwrites it with its answer.
    DWORD effectIn;
    DWORD thread;
  };

  // Tests change this between moves to steer the next call. It is returned as it stands, even with
  // effects the source does not allow, so limiting it is left to the drag loop.
  DWORD answer = DROPEFFECT_COPY;
  // Not covered by the lock, unlike the calls; a test whose target runs on another thread reads it
  // only after joining that thread.
  std::vector<std::wstring> droppedFiles;

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IDropTarget) {
      *ppv = static_cast<IDropTarget*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  // The count never deletes anything and starts at 0, so its value is exactly the number of
  // references others hold: 1 while registered, 0 once let go.
  STDMETHODIMP_(ULONG) Release() override { return --refs; }  // lives on the test's stack

  STDMETHODIMP DragEnter(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override {
    Record("enter", pt, keys, *effect);
    *effect = data ? answer : DROPEFFECT_NONE;
    return S_OK;
  }
  STDMETHODIMP DragOver(DWORD keys, POINTL pt, DWORD* effect) override {
    Record("over", pt, keys, *effect);
    *effect = answer;
    return S_OK;
  }
  STDMETHODIMP DragLeave() override {
    Record("leave", POINTL{}, 0, 0);
    return S_OK;
  }
  // Reads the names out of the data during the call and releases the medium itself, which frees
  // the block; DragFinish must not be called on it as well.
  STDMETHODIMP Drop(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override {
    Record("drop", pt, keys, *effect);
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (SUCCEEDED(data->GetData(&format, &medium))) {
      auto drop = static_cast<HDROP>(medium.hGlobal);
      UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
      for (UINT i = 0; i < count; ++i) {
        wchar_t name[260];
        DragQueryFileW(drop, i, name, 260);
        droppedFiles.emplace_back(name);
      }
      ReleaseStgMedium(&medium);
    }
    *effect = answer;
    return S_OK;
  }

  // Returns a copy taken under the lock, since the calls may be added on the window's thread while
  // a test looks at them.
  std::vector<Call> Calls() {
    std::lock_guard<std::mutex> guard(lock);
    return calls;
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto& c : Calls()) names.push_back(c.what);
    return names;
  }

  std::atomic<ULONG> refs{0};

 private:
  // Runs inside the target's own method, so the thread id stored is that of the thread the call
  // arrived on.
  void Record(const char* what, POINTL pt, DWORD keys, DWORD effectIn) {
    std::lock_guard<std::mutex> guard(lock);
    calls.push_back(Call{what, pt, keys, effectIn, GetCurrentThreadId()});
  }
  std::mutex lock;
  std::vector<Call> calls;
};

// Keeps OLE initialised for the current thread while in scope. Expecting S_OK and not S_FALSE
// means the thread must not be initialised already, so an unbalanced test would show up in the
// next one. Declare it before whatever needs OLE, so that it is destroyed last.
struct Ole {
  Ole() { EXPECT_EQ(OleInitialize(nullptr), S_OK); }
  ~Ole() { OleUninitialize(); }
};

// The caller gets the one reference and has to release it.
IDataObject* Files(std::vector<std::wstring> names) {
  IDataObject* data = nullptr;
  EXPECT_EQ(CreateFileDataObject(names, &data), S_OK);
  return data;
}

TEST(DropTargets, RegistrationAnswersAsDocumented) {
  Recorder rec;
  HWND hwnd = rec.Create(WS_POPUP, 0, 0, 100, 100);
  RecordingTarget target;
  // COM alone is not enough: registration asks for OLE.
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  // The missing OleInitialize is reported as E_OUTOFMEMORY. COM is closed again before `ole` is
  // made, or OleInitialize would find the thread initialised and answer S_FALSE.
  EXPECT_EQ(RegisterDragDrop(hwnd, &target), E_OUTOFMEMORY);
  CoUninitialize();
  Ole ole;
  EXPECT_EQ(RegisterDragDrop(hwnd, nullptr), E_INVALIDARG);
  EXPECT_EQ(RegisterDragDrop(reinterpret_cast<HWND>(0x7FFE), &target), DRAGDROP_E_INVALIDHWND);
  EXPECT_EQ(RevokeDragDrop(hwnd), DRAGDROP_E_NOTREGISTERED);
  EXPECT_EQ(RevokeDragDrop(reinterpret_cast<HWND>(0x7FFE)), DRAGDROP_E_INVALIDHWND);
  ASSERT_EQ(RegisterDragDrop(hwnd, &target), S_OK);
  // Registration holds one reference. The refused second attempt must leave the count at 1, or
  // revoking once would not bring it back to 0.
  EXPECT_EQ(target.refs, 1u);
  EXPECT_EQ(RegisterDragDrop(hwnd, &target), DRAGDROP_E_ALREADYREGISTERED);
  EXPECT_EQ(target.refs, 1u);
  EXPECT_EQ(RevokeDragDrop(hwnd), S_OK);
  EXPECT_EQ(target.refs, 0u);
  EXPECT_EQ(RevokeDragDrop(hwnd), DRAGDROP_E_NOTREGISTERED);
  // A window destroyed with its target still registered lets it go.
  ASSERT_EQ(RegisterDragDrop(hwnd, &target), S_OK);
  DestroyWindow(hwnd);
  EXPECT_EQ(target.refs, 0u);
  // With the window gone the handle itself is refused, which is a different answer from a live
  // window without a target.
  EXPECT_EQ(RevokeDragDrop(hwnd), DRAGDROP_E_INVALIDHWND);
}

TEST(DragLoop, EntersMovesLeavesAndDropsAsTheDragCrossesWindows) {
  Ole ole;
  Recorder rec;
  // A top-level window that only accepts files, holding a child with an OLE
  // target and a plain child.
  HWND top = rec.Create(WS_POPUP | WS_VISIBLE, 100, 100, 400, 200, nullptr, WS_EX_ACCEPTFILES);
  // On screen this child spans x 100 to 300 and the plain one x 300 to 500, both y 100 to 300. The
  // points below are chosen from these ranges.
  HWND withTarget = rec.Create(WS_CHILD | WS_VISIBLE, 0, 0, 200, 200, top);
  HWND plain = rec.Create(WS_CHILD | WS_VISIBLE, 200, 0, 200, 200, top);
  RecordingTarget target;
  ASSERT_EQ(RegisterDragDrop(withTarget, &target), S_OK);
  IDataObject* data = Files({L"/music/a.flac", L"/music/b.wav"});
  {
    DragSession drag(data, DROPEFFECT_COPY | DROPEFFECT_LINK);
    EXPECT_EQ(drag.MoveTo(POINT{110, 110}, MK_LBUTTON), DROPEFFECT_COPY);
    EXPECT_EQ(drag.MoveTo(POINT{120, 130}, MK_LBUTTON | MK_SHIFT), DROPEFFECT_COPY);
    // Over the plain child the top-level window takes files the shell's way.
    EXPECT_EQ(drag.MoveTo(POINT{350, 110}, MK_LBUTTON), DROPEFFECT_COPY);
    EXPECT_EQ(drag.MoveTo(POINT{10, 10}, MK_LBUTTON), DROPEFFECT_NONE);  // over nothing
    target.answer = DROPEFFECT_MOVE | DROPEFFECT_LINK;                   // MOVE is not allowed
    // The answer is cut to what the source allows: MOVE | LINK against COPY | LINK leaves LINK.
    EXPECT_EQ(drag.MoveTo(POINT{150, 150}, MK_LBUTTON), DROPEFFECT_LINK);
    target.answer = DROPEFFECT_LINK;
    // Drop takes no point; it lands where the last move left the drag, which is why the fifth call
    // is checked for y = 150.
    EXPECT_EQ(drag.Drop(MK_CONTROL), DROPEFFECT_LINK);
  }
  // The move to (350, 110) causes the leave. The move over nothing adds no call, as the target was
  // left already, and coming back is a fresh enter rather than an over.
  EXPECT_EQ(target.Names(), (std::vector<std::string>{"enter", "over", "leave", "enter", "drop"}));
  auto calls = target.Calls();
  EXPECT_EQ(calls[0].pt.x, 110);  // screen coordinates
  EXPECT_EQ(calls[0].effectIn, DROPEFFECT_COPY | DROPEFFECT_LINK);
  EXPECT_EQ(calls[1].keys, static_cast<DWORD>(MK_LBUTTON | MK_SHIFT));
  EXPECT_EQ(calls[4].pt.y, 150);
  EXPECT_EQ(calls[4].keys, static_cast<DWORD>(MK_CONTROL));
  EXPECT_EQ(target.droppedFiles, (std::vector<std::wstring>{L"/music/a.flac", L"/music/b.wav"}));
  PumpMessages();
  // Passing over the plain child only promised a file drop to the top-level window. The drag ended
  // on the target, so even after pumping no WM_DROPFILES may turn up.
  EXPECT_FALSE(rec.Has(top, WM_DROPFILES));
  EXPECT_FALSE(rec.Has(plain, WM_DROPFILES));
  data->Release();
  EXPECT_EQ(RevokeDragDrop(withTarget), S_OK);
  DestroyWindow(top);
}

TEST(DragLoop, ATargetThatShowsNoEffectIsLeftInsteadOfDroppedOn) {
  Ole ole;
  Recorder rec;
  HWND hwnd = rec.Create(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
  RecordingTarget target;
  target.answer = DROPEFFECT_NONE;
  ASSERT_EQ(RegisterDragDrop(hwnd, &target), S_OK);
  IDataObject* data = Files({L"/a"});
  {
    DragSession drag(data);
    EXPECT_EQ(drag.MoveTo(POINT{50, 50}, MK_LBUTTON), DROPEFFECT_NONE);
    // The last effect shown was none, so the target gets a leave in place of the drop and its Drop
    // method never runs.
    EXPECT_EQ(drag.Drop(0), DROPEFFECT_NONE);
    // A drag given up over a willing target leaves it too.
    target.answer = DROPEFFECT_COPY;
    EXPECT_EQ(drag.MoveTo(POINT{60, 60}, MK_LBUTTON), DROPEFFECT_COPY);
  }
  // The first pair is the refused drop. The second is the move to (60, 60), which enters anew, and
  // the end of the session's scope, which leaves the target because no drop followed.
  EXPECT_EQ(target.Names(), (std::vector<std::string>{"enter", "leave", "enter", "leave"}));
  EXPECT_TRUE(target.droppedFiles.empty());
  data->Release();
  RevokeDragDrop(hwnd);
  DestroyWindow(hwnd);
}

TEST(DragLoop, ATargetIsCalledOnItsWindowsThread) {
  RecordingTarget target;
  // This and the thread id are written by the window's thread before it sets the event, and read
  // here only after the event was seen.
  HWND hwnd = nullptr;
  DWORD windowThread = 0;
  // Manual reset, so the signal survives the wait in the loop below and the later check can still
  // find it.
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread ui([&] {
    // OLE is initialised per thread, so the thread that registers the target needs its own. The
    // target is also revoked here, once WM_QUIT has ended the message loop.
    Ole ole;
    Recorder rec;
    hwnd = rec.Create(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    windowThread = GetCurrentThreadId();
    EXPECT_EQ(RegisterDragDrop(hwnd, &target), S_OK);
    SetEvent(ready);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    RevokeDragDrop(hwnd);
    DestroyWindow(hwnd);
  });
  // Serve this thread's windows meanwhile: showing the new window deactivates them.
  while (MsgWaitForMultipleObjects(1, &ready, FALSE, 10000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) PumpMessages();
  // The loop above ends on the signal but also when 10 seconds pass without a message; this check
  // with no waiting time tells the two apart before `hwnd` is used.
  ASSERT_EQ(WaitForSingleObject(ready, 0), WAIT_OBJECT_0);
  // Called on the test's thread, while the target must be entered and dropped on by the window's
  // thread, whose loop is running meanwhile.
  EXPECT_TRUE(qmv::platform::user::DropFiles(POINT{20, 20}, {L"/x.mkv"}));
  PostThreadMessageW(windowThread, WM_QUIT, 0, 0);
  // Nothing the target recorded is looked at before the thread has ended, since the list of
  // dropped files has no lock.
  ui.join();
  CloseHandle(ready);
  // DropFiles is a whole drag at a single point, so there is an enter and a drop with no over
  // between them.
  ASSERT_EQ(target.Names(), (std::vector<std::string>{"enter", "drop"}));
  for (const auto& call : target.Calls()) EXPECT_EQ(call.thread, windowThread);
  EXPECT_EQ(target.droppedFiles, std::vector<std::wstring>{L"/x.mkv"});
}

TEST(DroppedFiles, APointOnTheFrameArrivesInScreenCoordinates) {
  Recorder rec;
  HWND hwnd = rec.Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200, nullptr, WS_EX_ACCEPTFILES);
  HDROP drop = nullptr;
  rec.OnMessage([&](HWND, UINT msg, WPARAM wParam, LPARAM, LRESULT* r) {
    if (msg != WM_DROPFILES) return false;
    drop = reinterpret_cast<HDROP>(wParam);
    *r = 0;
    return true;
  });
  ASSERT_TRUE(qmv::platform::user::DropFiles(POINT{150, 110}, {L"/a.wav"}));  // on the caption
  PumpMessages();
  ASSERT_TRUE(drop);
  POINT at{};
  // FALSE does not mean failure here: it says the point lies outside the client area. The point is
  // still filled in, in screen coordinates, so y stays 110 though the window starts at 100.
  EXPECT_FALSE(DragQueryPoint(drop, &at));
  EXPECT_EQ(at.x, 150);
  EXPECT_EQ(at.y, 110);
  DragFinish(drop);
  DestroyWindow(hwnd);
}

// Keeps the order of the enumeration, because the tests compare it too: a source lists the formats
// it prefers first.
std::vector<CLIPFORMAT> Formats(IDataObject* data) {
  IEnumFORMATETC* formats = nullptr;
  EXPECT_EQ(data->EnumFormatEtc(DATADIR_GET, &formats), S_OK);
  std::vector<CLIPFORMAT> list;
  // Fetched one at a time; only with a count of 1 may the last argument of Next, the number
  // fetched, be null.
  FORMATETC f;
  while (formats->Next(1, &f, nullptr) == S_OK) list.push_back(f.cfFormat);
  formats->Release();
  return list;
}

std::wstring WideText(IDataObject* data, CLIPFORMAT format) {
  FORMATETC f{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM m{};
  if (FAILED(data->GetData(&f, &m))) return L"<none>";
  std::wstring text(static_cast<const wchar_t*>(GlobalLock(m.hGlobal)));
  GlobalUnlock(m.hGlobal);
  ReleaseStgMedium(&m);
  return text;
}

// The same for text in bytes; what comes back is UTF-8 in these tests, so "ü" shows as the two
// bytes C3 BC.
std::string NarrowText(IDataObject* data, CLIPFORMAT format) {
  FORMATETC f{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM m{};
  if (FAILED(data->GetData(&f, &m))) return "<none>";
  std::string text(static_cast<const char*>(GlobalLock(m.hGlobal)));
  GlobalUnlock(m.hGlobal);
  ReleaseStgMedium(&m);
  return text;
}

TEST(DataObjects, TextOffersTheUrlFormatsOnlyForASingleUrl) {
  const auto url = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(L"UniformResourceLocator"));
  const auto urlW = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(L"UniformResourceLocatorW"));
  IDataObject* link = nullptr;
  ASSERT_EQ(CreateTextDataObject(L"https://example.org/ü.mp3", &link), S_OK);
  EXPECT_EQ(Formats(link), (std::vector<CLIPFORMAT>{urlW, url, CF_UNICODETEXT, CF_TEXT}));
  EXPECT_EQ(WideText(link, urlW), L"https://example.org/ü.mp3");
  EXPECT_EQ(NarrowText(link, url), "https://example.org/\xC3\xBC.mp3");
  link->Release();

  // Each text misses being one URL in its own way: spaces and no scheme, a path without a scheme,
  // two URLs on two lines, and a separator with no scheme before it.
  for (const wchar_t* text : {L"two words", L"/home/u/a.flac", L"https://a.org/1\nhttps://a.org/2", L"://x"}) {
    IDataObject* plain = nullptr;
    ASSERT_EQ(CreateTextDataObject(text, &plain), S_OK);
    EXPECT_EQ(Formats(plain), (std::vector<CLIPFORMAT>{CF_UNICODETEXT, CF_TEXT})) << text;
    EXPECT_EQ(WideText(plain, CF_UNICODETEXT), text);
    plain->Release();
  }
}

TEST(DataObjects, RequestsAreCheckedFieldByField) {
  IDataObject* data = Files({L"/a"});
  // The first row is a request that is met; the failing ones change a single field of it, so each
  // error belongs to that field. TYMED is a set of bits: asking for HGLOBAL or ISTREAM succeeds,
  // asking for ISTREAM alone does not.
  struct Case {
    FORMATETC format;
    HRESULT expected;
  } cases[] = {
      {{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}, S_OK},
      {{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL | TYMED_ISTREAM}, S_OK},
      {{CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}, DV_E_FORMATETC},
      {{CF_HDROP, nullptr, DVASPECT_ICON, -1, TYMED_HGLOBAL}, DV_E_DVASPECT},
      {{CF_HDROP, nullptr, DVASPECT_CONTENT, 0, TYMED_HGLOBAL}, DV_E_LINDEX},
      {{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_ISTREAM}, DV_E_TYMED},
  };
  for (auto& c : cases) {
    // QueryGetData has to answer just as GetData does below, without producing any data.
    EXPECT_EQ(data->QueryGetData(&c.format), c.expected) << c.format.cfFormat << " " << c.format.tymed;
    STGMEDIUM medium{};
    HRESULT hr = data->GetData(&c.format, &medium);
    EXPECT_EQ(hr, c.expected);
    if (SUCCEEDED(hr)) {
      EXPECT_EQ(medium.tymed, static_cast<DWORD>(TYMED_HGLOBAL));
      // With no releasing object the block belongs to the receiver, so ReleaseStgMedium frees it
      // and resets the medium to TYMED_NULL.
      EXPECT_EQ(medium.pUnkForRelease, nullptr);
      EXPECT_EQ(DragQueryFileW(static_cast<HDROP>(medium.hGlobal), 0xFFFFFFFF, nullptr, 0), 1u);
      ReleaseStgMedium(&medium);
      EXPECT_EQ(medium.tymed, static_cast<DWORD>(TYMED_NULL));
    }
  }
  // GetDataHere writes into the caller's block only when it is large enough.
  FORMATETC f{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM small{};
  small.tymed = TYMED_HGLOBAL;
  // Eight bytes are fewer than the DROPFILES head alone takes, so not even an empty list would
  // fit.
  small.hGlobal = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 8);
  EXPECT_EQ(data->GetDataHere(&f, &small), STG_E_MEDIUMFULL);
  ReleaseStgMedium(&small);
  STGMEDIUM big{};
  big.tymed = TYMED_HGLOBAL;
  big.hGlobal = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 4096);
  ASSERT_EQ(data->GetDataHere(&f, &big), S_OK);
  wchar_t name[8];
  EXPECT_EQ(DragQueryFileW(static_cast<HDROP>(big.hGlobal), 0, name, 8), 2u);
  EXPECT_STREQ(name, L"/a");
  ReleaseStgMedium(&big);
  EXPECT_EQ(data->DAdvise(&f, 0, nullptr, nullptr), OLE_E_ADVISENOTSUPPORTED);
  data->Release();
}

TEST(DataObjects, SetDataKeepsItsOwnCopyAndFreesAMediumHandedOver) {
  IDataObject* data = nullptr;
  ASSERT_EQ(CreateDataObject(&data), S_OK);
  const auto custom = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(L"QmvTestFormat"));
  FORMATETC f{custom, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  medium.tymed = TYMED_HGLOBAL;
  medium.hGlobal = GlobalAlloc(GMEM_MOVEABLE, 4);
  std::memcpy(GlobalLock(medium.hGlobal), "abc", 4);
  GlobalUnlock(medium.hGlobal);
  // Keeps the handle so its size can be asked for after each SetData: 4 while the block is alive,
  // 0 once it has been freed.
  HGLOBAL given = medium.hGlobal;
  // FALSE leaves the block with the caller, so the object must copy it. The second call passes
  // TRUE and gives the block away, after which the test must not release the medium.
  ASSERT_EQ(data->SetData(&f, &medium, FALSE), S_OK);
  EXPECT_EQ(GlobalSize(given), 4u);  // still the caller's
  ASSERT_EQ(data->SetData(&f, &medium, TRUE), S_OK);
  EXPECT_EQ(GlobalSize(given), 0u);  // handed over and freed
  EXPECT_EQ(NarrowText(data, custom), "abc");
  EXPECT_EQ(Formats(data), std::vector<CLIPFORMAT>{custom});  // replaced, not added twice

  // A medium whose owner releases it is not freed by ReleaseStgMedium.
  RecordingTarget owner;
  // Stands for the reference the medium holds on its owner. ReleaseStgMedium gives up that
  // reference, taking the count to 0, and leaves the block alone, so the test frees it itself at
  // the end.
  owner.refs = 1;
  STGMEDIUM owned{};
  owned.tymed = TYMED_HGLOBAL;
  owned.hGlobal = GlobalAlloc(GMEM_MOVEABLE, 16);
  owned.pUnkForRelease = &owner;
  HGLOBAL kept = owned.hGlobal;
  ReleaseStgMedium(&owned);
  EXPECT_EQ(owner.refs, 0u);
  EXPECT_EQ(GlobalSize(kept), 16u);
  GlobalFree(kept);
  data->Release();
}

}  // namespace
