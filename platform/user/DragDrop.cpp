// Drag and drop: OLE's drop-target registration and the drag loop for drags
// that come from outside (DragSession.h), the shell's WM_DROPFILES for windows
// that only accept files, and the calls that read its DROPFILES block.
#include <cstring>
#include <memory>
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

UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR file, UINT size) {
  auto* block = static_cast<const DROPFILES*>(GlobalLock(drop));
  if (!block) return 0;
  const SIZE_T total = GlobalSize(drop);
  UINT result = 0;
  if (block->fWide && block->pFiles < total) {
    const auto* at = reinterpret_cast<const wchar_t*>(reinterpret_cast<const BYTE*>(block) + block->pFiles);
    const auto* end = reinterpret_cast<const wchar_t*>(reinterpret_cast<const BYTE*>(block) + total);
    UINT count = 0;
    // A block that lacks its final empty name ends where the memory ends.
    while (at < end && *at) {
      const wchar_t* name = at;
      size_t length = wcsnlen(name, static_cast<size_t>(end - name));
      if (index == count) {
        result = static_cast<UINT>(length);
        if (file && size) {
          size_t copy = std::min<size_t>(length, size - 1);
          std::memcpy(file, name, copy * sizeof(wchar_t));
          file[copy] = 0;
          result = static_cast<UINT>(copy);
        }
        break;
      }
      ++count;
      at = name + length + 1;
    }
    if (index == 0xFFFFFFFF) result = count;
  }
  GlobalUnlock(drop);
  return result;
}

BOOL DragQueryPoint(HDROP drop, POINT* point) {
  auto* block = static_cast<const DROPFILES*>(GlobalLock(drop));
  if (!block || !point) return FALSE;
  *point = block->pt;
  BOOL client = !block->fNC;
  GlobalUnlock(drop);
  return client;
}

VOID DragFinish(HDROP drop) { GlobalFree(drop); }

VOID DragAcceptFiles(HWND hwnd, BOOL accept) {
  LONG ex = GetWindowLongW(hwnd, GWL_EXSTYLE);
  SetWindowLongW(hwnd, GWL_EXSTYLE, accept ? (ex | WS_EX_ACCEPTFILES) : (ex & ~WS_EX_ACCEPTFILES));
}
