/*
 * Turns what is dragged onto a window into a list of strings and hands it to that window, provided
 * the window also implements CDropClient. While the drag moves, Effect only checks which formats
 * are offered and lets the client choose the effect; the data itself is read in DropItems, which
 * OnDropEx reaches through OnDrop. Enter, over, leave and drop are also passed to the shell's
 * drag-image helper, so that the picture under the pointer keeps up with the drag.
 */
#include "dialogs/DropTarget.h"

#include "platform/com/objbase.h"
#include "platform/process/globalmem.h"
#include "platform/shell/shlwapi.h"
#include "platform/text/nls.h"
#include "platform/user/shellapi.h"

namespace {

// The text of a block of global memory, up to its first null and never past
// its end; wide for the wide formats, else in the ANSI code page.
CString ReadText(const void* block, SIZE_T bytes, bool wide) {
  // The size is in bytes, so the wide limit is the number of whole characters that fit; an odd
  // byte at the end is ignored.
  if (wide) {
    const auto* text = static_cast<const wchar_t*>(block);
    const SIZE_T limit = bytes / sizeof(wchar_t);
    SIZE_T length = 0;
    while (length < limit && text[length] != L'\0') ++length;
    return CString(text, static_cast<int>(length));
  }
  const auto* text = static_cast<const char*>(block);
  SIZE_T length = 0;
  while (length < bytes && text[length] != '\0') ++length;
  // MultiByteToWideChar fails on a length of zero, so empty text leaves here.
  if (length == 0) return CString();
  // The first call only measures. As the length is passed explicitly, the count holds no
  // terminating null, and ReleaseBuffer sets exactly that length.
  const int count = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0);
  CString result;
  if (count > 0) {
    MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), result.GetBuffer(count), count);
    result.ReleaseBuffer(count);
  }
  return result;
}

}  // namespace

CDropTarget::CDropTarget()
    : m_cfUrl(static_cast<CLIPFORMAT>(RegisterClipboardFormatW(L"UniformResourceLocator"))),
      m_cfUrlW(static_cast<CLIPFORMAT>(RegisterClipboardFormatW(L"UniformResourceLocatorW"))) {
  // The helper is optional: a null pointer here makes the other methods skip the drag image, while
  // dropping still works.
  if (FAILED(m_dropHelper.CoCreateInstance(CLSID_DragDropHelper, nullptr, CLSCTX_INPROC_SERVER))) m_dropHelper = nullptr;
}

CDropTarget::~CDropTarget() { m_dropHelper.Release(); }

DROPEFFECT CDropTarget::Effect(CWnd* pWnd, COleDataObject* pDataObject, DWORD dwKeyState, CPoint point) {
  // The cast also gives null for a null window, so both cases end as "no drop".
  auto* client = dynamic_cast<CDropClient*>(pWnd);
  if (!client) return DROPEFFECT_NONE;
  for (CLIPFORMAT format : {static_cast<CLIPFORMAT>(CF_HDROP), m_cfUrlW, m_cfUrl, static_cast<CLIPFORMAT>(CF_UNICODETEXT),
                            static_cast<CLIPFORMAT>(CF_TEXT)}) {
    if (pDataObject->IsDataAvailable(format)) return client->OnDragOverEffect(pDataObject, dwKeyState, point);
  }
  return DROPEFFECT_NONE;
}

DROPEFFECT CDropTarget::OnDragEnter(CWnd* pWnd, COleDataObject* pDataObject, DWORD dwKeyState, CPoint point) {
  const DROPEFFECT effect = Effect(pWnd, pDataObject, dwKeyState, point);
  if (m_dropHelper) {
    CComPtr<IDataObject> data;
    // GetIDataObject(TRUE) adds a reference; Attach takes it over without adding another, and the
    // smart pointer releases it.
    data.Attach(pDataObject->GetIDataObject(TRUE));
    m_dropHelper->DragEnter(pWnd ? pWnd->GetSafeHwnd() : nullptr, data, &point, effect);
  }
  return effect;
}

DROPEFFECT CDropTarget::OnDragOver(CWnd* pWnd, COleDataObject* pDataObject, DWORD dwKeyState, CPoint point) {
  const DROPEFFECT effect = Effect(pWnd, pDataObject, dwKeyState, point);
  if (m_dropHelper) m_dropHelper->DragOver(&point, effect);
  return effect;
}

void CDropTarget::OnDragLeave(CWnd*) {
  if (m_dropHelper) m_dropHelper->DragLeave();
}

DROPEFFECT CDropTarget::OnDropEx(CWnd* pWnd, COleDataObject* pDataObject, DROPEFFECT dropDefault, DROPEFFECT,
                                 CPoint point) {
  // Returning an effect instead of -1 tells MFC that the drop is dealt with, so it does not go on
  // to call OnDrop a second time.
  return OnDrop(pWnd, pDataObject, dropDefault, point) ? dropDefault : DROPEFFECT_NONE;
}

BOOL CDropTarget::OnDrop(CWnd* pWnd, COleDataObject* pDataObject, DROPEFFECT dropEffect, CPoint point) {
  auto* client = dynamic_cast<CDropClient*>(pWnd);
  const bool dropped = client && DropItems(client, pDataObject, dropEffect);
  // The helper is told even when no item was taken, since it has to end the drag image either way.
  if (m_dropHelper) {
    CComPtr<IDataObject> data;
    data.Attach(pDataObject->GetIDataObject(TRUE));
    m_dropHelper->Drop(data, &point, dropEffect);
  }
  return dropped;
}

bool CDropTarget::DropItems(CDropClient* client, COleDataObject* pDataObject, DROPEFFECT dropEffect) {
  CLIPFORMAT format = 0;
  // The order decides: the first offered format wins, links before files before plain text. Each
  // wide format precedes its ANSI twin, so characters outside the code page survive.
  for (CLIPFORMAT offered : {m_cfUrlW, m_cfUrl, static_cast<CLIPFORMAT>(CF_HDROP),
                             static_cast<CLIPFORMAT>(CF_UNICODETEXT), static_cast<CLIPFORMAT>(CF_TEXT)}) {
    if (pDataObject->IsDataAvailable(offered)) {
      format = offered;
      break;
    }
  }
  if (format == 0) return false;

  std::vector<CString> items;
  if (format == CF_HDROP) {
    HGLOBAL memory = pDataObject->GetGlobalData(CF_HDROP);
    if (!memory) {
      AfxMessageBox(L"Error when dropping file", MB_OK);
      return false;
    }
    if (!GlobalLock(memory)) {
      GlobalFree(memory);
      return false;
    }
    auto drop = static_cast<HDROP>(memory);
    // The index 0xFFFFFFFF asks for the number of files instead of a name.
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
      // Each name gets a buffer of its own length: a long path arrives whole.
      const UINT length = DragQueryFileW(drop, i, nullptr, 0);
      if (length == 0) continue;
      CString name;
      const UINT copied = DragQueryFileW(drop, i, name.GetBuffer(static_cast<int>(length) + 1), length + 1);
      name.ReleaseBuffer(static_cast<int>(copied));
      if (!name.IsEmpty()) items.push_back(name);
    }
    GlobalUnlock(memory);
    // The block is ours; it goes before the client runs with the names.
    DragFinish(drop);
    client->OnDropAccepted(items, dropEffect);
    return true;
  }

  FORMATETC request{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  HGLOBAL memory = pDataObject->GetGlobalData(format, &request);
  if (!memory) return false;
  const void* block = GlobalLock(memory);
  bool dropped = false;
  if (block) {
    const bool wide = format == m_cfUrlW || format == CF_UNICODETEXT;
    const CString text = ReadText(block, GlobalSize(memory), wide);
    if (!text.IsEmpty()) {
      if (format == m_cfUrlW || format == m_cfUrl) {
        items.push_back(text);
      } else {
        // Text may hold several items, one per line; Trim also removes the '\r' of a "\r\n"
        // ending. For "x\ny" the first pass takes "x" and sets start to 2, the second finds no
        // '\n', takes "y" and stops. Lines that are neither an address nor an existing path are
        // skipped.
        int start = 0;
        for (;;) {
          const int end = text.Find(L'\n', start);
          CString line = text.Mid(start, end < 0 ? text.GetLength() - start : end - start);
          line.Trim();
          if (!line.IsEmpty() && (PathIsURLW(line) || PathFileExistsW(line))) items.push_back(line);
          if (end < 0) break;
          start = end + 1;
        }
      }
      if (!items.empty()) {
        client->OnDropAccepted(items, dropEffect);
        dropped = true;
      }
    }
    GlobalUnlock(memory);
  }
  GlobalFree(memory);
  return dropped;
}
