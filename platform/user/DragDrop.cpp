// Drag and drop: OLE's drop-target registration and the drag loop for drags
// that come from outside (DragSession.h), the shell's WM_DROPFILES for windows
// that only accept files, and the calls that read its DROPFILES block.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "platform/com/ComRuntime.h"
#include "platform/user/DragSession.h"
#include "platform/user/UserInternal.h"
#include "platform/user/shellapi.h"

namespace qmv::platform::user {
namespace {

using TargetRef = std::shared_ptr<IDropTarget>;

TargetRef Hold(IDropTarget* target) {
  return TargetRef(target, [](IDropTarget* t) { t->Release(); });
}

// Calls a window's drop target on the window's thread, as OLE calls a target
// in its apartment. What the call needs is held by the call itself, because
// a thread that does not answer in time may still run it later.
template <class Call>
HRESULT CallTarget(HWND hwnd, Call call) {
  QueuePtr queue;
  {
    Guard guard(UserLock());
    Window* w = FindWindowLocked(hwnd);
    if (!w || !w->queue) return E_UNEXPECTED;
    queue = w->queue;
  }
  LRESULT result = 0;
  if (!RunOnQueueThread(
          queue, [call]() { return static_cast<LRESULT>(call()); }, HungMs(), &result)) {
    return E_UNEXPECTED;
  }
  return static_cast<HRESULT>(result);
}

// A DROPFILES block for WM_DROPFILES made from the one the data object gives,
// with the drop point: client coordinates in the client area, else screen
// coordinates with fNC set.
HGLOBAL DropBlockFor(IDataObject* data, HWND target, POINT screen) {
  FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  if (FAILED(data->GetData(&format, &medium))) return nullptr;
  HGLOBAL block = nullptr;
  SIZE_T size = medium.tymed == TYMED_HGLOBAL ? GlobalSize(medium.hGlobal) : 0;
  const void* source = size >= sizeof(DROPFILES) ? GlobalLock(medium.hGlobal) : nullptr;
  if (source) {
    block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (block) {
      auto* drop = static_cast<DROPFILES*>(GlobalLock(block));
      std::memcpy(drop, source, size);
      RECT client{};
      GetClientRect(target, &client);
      POINT at = screen;
      ScreenToClient(target, &at);
      drop->fNC = !PtInRect(&client, at);
      drop->pt = drop->fNC ? screen : at;
      GlobalUnlock(block);
    }
    GlobalUnlock(medium.hGlobal);
  }
  ReleaseStgMedium(&medium);
  return block;
}

}  // namespace

void ReleaseDropTarget(IDropTarget* target) {
  if (target) target->Release();
}

DragSession::DragSession(IDataObject* data, DWORD allowedEffects) : m_data(data), m_allowed(allowedEffects) {
  if (m_data) m_data->AddRef();
}

DragSession::~DragSession() {
  Cancel();
  if (m_data) m_data->Release();
}

DragSession::Target DragSession::FindTarget(POINT screen) const {
  HWND under = WindowFromPoint(screen);
  Guard guard(UserLock());
  for (Window* w = FindWindowLocked(under); w && !IsRootLocked(w); w = w->parent) {
    if (!w->Alive()) break;
    if (w->dropTarget) {
      w->dropTarget->AddRef();
      return Target{w->hwnd, w->dropTarget};
    }
    if (w->exStyle & WS_EX_ACCEPTFILES) return Target{w->hwnd, nullptr};
    if (!w->IsChild()) break;
  }
  return Target{};
}

DWORD DragSession::MoveTo(POINT screen, DWORD keyState) {
  Target found = FindTarget(screen);
  if (m_over && found.hwnd != m_target.hwnd) Leave();
  if (m_over && found.ole) found.ole->Release();  // the same target again
  m_point = screen;
  m_effect = DROPEFFECT_NONE;
  if (!found.hwnd) return m_effect;
  const bool entering = !m_over;
  if (entering) {
    m_target = found;
    m_over = true;
  }
  DWORD effect = DROPEFFECT_NONE;
  if (m_target.ole) {
    auto target = Hold(m_target.ole);
    m_target.ole->AddRef();
    IDataObject* data = m_data;
    data->AddRef();
    auto dataRef = std::shared_ptr<IDataObject>(data, [](IDataObject* d) { d->Release(); });
    auto answer = std::make_shared<DWORD>(m_allowed);
    const POINTL at{screen.x, screen.y};
    HRESULT hr = CallTarget(m_target.hwnd, [=]() {
      return entering ? target->DragEnter(dataRef.get(), keyState, at, answer.get())
                      : target->DragOver(keyState, at, answer.get());
    });
    if (SUCCEEDED(hr)) effect = *answer;
  } else {
    FORMATETC files{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    if (m_data->QueryGetData(&files) == S_OK) effect = DROPEFFECT_COPY;
  }
  m_effect = effect & (m_allowed | DROPEFFECT_SCROLL);
  return m_effect;
}

DWORD DragSession::Drop(DWORD keyState) {
  if (!m_over) return DROPEFFECT_NONE;
  if (!(m_effect & ~DROPEFFECT_SCROLL)) {
    Leave();
    return DROPEFFECT_NONE;
  }
  Target target = std::exchange(m_target, Target{});
  m_over = false;
  DWORD effect = DROPEFFECT_NONE;
  if (target.ole) {
    auto ref = Hold(target.ole);
    m_data->AddRef();
    auto dataRef = std::shared_ptr<IDataObject>(m_data, [](IDataObject* d) { d->Release(); });
    auto answer = std::make_shared<DWORD>(m_allowed);
    const POINTL at{m_point.x, m_point.y};
    HRESULT hr = CallTarget(target.hwnd, [=]() { return ref->Drop(dataRef.get(), keyState, at, answer.get()); });
    if (SUCCEEDED(hr)) effect = *answer & m_allowed;
  } else if (HGLOBAL block = DropBlockFor(m_data, target.hwnd, m_point)) {
    if (PostMessageW(target.hwnd, WM_DROPFILES, reinterpret_cast<WPARAM>(block), 0)) {
      effect = DROPEFFECT_COPY;
    } else {
      GlobalFree(block);
    }
  }
  m_effect = DROPEFFECT_NONE;
  return effect;
}

void DragSession::Cancel() {
  if (m_over) Leave();
}

void DragSession::Leave() {
  Target target = std::exchange(m_target, Target{});
  m_over = false;
  m_effect = DROPEFFECT_NONE;
  if (target.ole) {
    auto ref = Hold(target.ole);
    CallTarget(target.hwnd, [ref]() { return ref->DragLeave(); });
  }
}

bool DropFiles(POINT screen, const std::vector<std::wstring>& files) {
  if (files.empty()) return false;
  IDataObject* data = nullptr;
  if (FAILED(CreateFileDataObject(files, &data))) return false;
  DWORD effect;
  {
    DragSession drag(data, DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK);
    drag.MoveTo(screen, MK_LBUTTON);
    effect = drag.Drop(0);
  }
  data->Release();
  return effect != DROPEFFECT_NONE;
}

}  // namespace qmv::platform::user

using namespace qmv::platform::user;

HRESULT RegisterDragDrop(HWND hwnd, LPDROPTARGET target) {
  if (!target) return E_INVALIDARG;
  {
    Guard guard(UserLock());
    if (!FindWindowLocked(hwnd)) return DRAGDROP_E_INVALIDHWND;
  }
  // Registration needs OLE on the calling thread; COM alone is not enough.
  if (!qmv::platform::IsOleInitializedOnThisThread()) return E_OUTOFMEMORY;
  Guard guard(UserLock());
  Window* w = FindWindowLocked(hwnd);
  if (!w || !w->Alive()) return DRAGDROP_E_INVALIDHWND;
  if (w->dropTarget) return DRAGDROP_E_ALREADYREGISTERED;
  target->AddRef();
  w->dropTarget = target;
  return S_OK;
}

HRESULT RevokeDragDrop(HWND hwnd) {
  IDropTarget* target;
  {
    Guard guard(UserLock());
    Window* w = FindWindowLocked(hwnd);
    if (!w) return DRAGDROP_E_INVALIDHWND;
    target = std::exchange(w->dropTarget, nullptr);
  }
  if (!target) return DRAGDROP_E_NOTREGISTERED;
  target->Release();
  return S_OK;
}

namespace {

// A DROPFILES block comes from whoever made it (a program may put one on the
// clipboard), so its head and name list are copied out within its size; the
// list need not be aligned, and one that lacks its final empty name ends
// where the block ends.
bool ReadDropBlock(HDROP drop, DROPFILES& head, std::wstring* names) {
  const auto* block = static_cast<const BYTE*>(GlobalLock(drop));
  if (!block) return false;
  const SIZE_T total = GlobalSize(drop);
  const bool whole = total >= sizeof head;
  if (whole) {
    std::memcpy(&head, block, sizeof head);
    if (names && head.fWide && head.pFiles < total) {
      names->resize((total - head.pFiles) / sizeof(wchar_t));
      std::memcpy(names->data(), block + head.pFiles, names->size() * sizeof(wchar_t));
    }
  }
  GlobalUnlock(drop);
  return whole;
}

}  // namespace

UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR file, UINT size) {
  DROPFILES head;
  std::wstring names;
  if (!ReadDropBlock(drop, head, &names)) return 0;
  UINT count = 0;
  for (size_t at = 0; at < names.size() && names[at];) {
    const size_t length = wcsnlen(names.data() + at, names.size() - at);
    if (index == count) {
      if (!file || !size) return static_cast<UINT>(length);
      const size_t copy = std::min<size_t>(length, size - 1);
      std::memcpy(file, names.data() + at, copy * sizeof(wchar_t));
      file[copy] = 0;
      return static_cast<UINT>(copy);
    }
    ++count;
    at += length + 1;
  }
  return index == 0xFFFFFFFF ? count : 0;
}

BOOL DragQueryPoint(HDROP drop, POINT* point) {
  DROPFILES head;
  if (!point || !ReadDropBlock(drop, head, nullptr)) return FALSE;
  *point = head.pt;
  return !head.fNC;
}

VOID DragFinish(HDROP drop) { GlobalFree(drop); }

VOID DragAcceptFiles(HWND hwnd, BOOL accept) {
  LONG ex = GetWindowLongW(hwnd, GWL_EXSTYLE);
  SetWindowLongW(hwnd, GWL_EXSTYLE, accept ? (ex | WS_EX_ACCEPTFILES) : (ex & ~WS_EX_ACCEPTFILES));
}
