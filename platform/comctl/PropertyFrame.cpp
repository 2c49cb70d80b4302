// OleCreatePropertyFrame: the pages of COM objects in a modal property sheet.
// Each IPropertyPage gets a sheet page of its own size (a dialog with no
// controls, made from a template in the sheet's font) whose window is the
// parent the page object activates its window in; the page's site turns
// status changes into the sheet's Apply button, and the sheet's Apply and OK
// reach the dirty pages.
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <algorithm>

// The user headers first: their TranslateAccelerator name applies to the
// page interfaces too, as it does to every caller.
#include "platform/comctl/commctrl.h"
#include "platform/user/dialogs/DialogTemplateWriter.h"
// (keep)
#include "platform/com/olectl.h"

namespace {

using qmv::platform::user::dialogs::DialogTemplateWriter;

constexpr wchar_t kFace[] = L"MS Shell Dlg";
constexpr WORD kPoints = 8;

// One page of the frame: the page object, its site, the template of its
// sheet page and, once the sheet made it, the sheet page's window.
class FramePage final : public IPropertyPageSite {
 public:
  FramePage(IPropertyPage* page, LCID lcid) : m_page(page), m_lcid(lcid) {}

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPropertyPageSite) {
      *ppv = static_cast<IPropertyPageSite*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  // The frame owns its pages; a page that keeps its site past the frame
  // would be a fault of the page, so the count only guards against misuse.
  STDMETHODIMP_(ULONG) Release() override { return --m_refs; }

  STDMETHODIMP OnStatusChange(DWORD flags) override {
    if (!m_window) return S_OK;
    HWND sheet = GetParent(m_window);
    if (flags & PROPPAGESTATUS_DIRTY)
      PropSheet_Changed(sheet, m_window);
    else if (flags & PROPPAGESTATUS_CLEAN)
      PropSheet_UnChanged(sheet, m_window);
    return S_OK;
  }
  STDMETHODIMP GetLocaleID(LCID* lcid) override {
    if (!lcid) return E_POINTER;
    *lcid = m_lcid;
    return S_OK;
  }
  STDMETHODIMP GetPageContainer(IUnknown** unknown) override {
    if (unknown) *unknown = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP TranslateAccelerator(tagMSG*) override { return E_NOTIMPL; }

  IPropertyPage* Page() const { return m_page; }
  std::wstring title;
  SIZE size{};
  std::unique_ptr<DialogTemplateWriter> dialog;
  HWND m_window = nullptr;
  bool active = false;

 private:
  IPropertyPage* m_page;
  LCID m_lcid;
  std::atomic<ULONG> m_refs{1};
};

// The sheet's page dialog: the page object's window lives in it.
INT_PTR CALLBACK PageProc(HWND hwnd, UINT msg, WPARAM, LPARAM lParam) {
  auto* page = reinterpret_cast<FramePage*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG: {
      page = reinterpret_cast<FramePage*>(reinterpret_cast<PROPSHEETPAGEW*>(lParam)->lParam);
      SetWindowLongPtrW(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(page));
      page->m_window = hwnd;
      RECT rect{};
      GetClientRect(hwnd, &rect);
      page->active = SUCCEEDED(page->Page()->Activate(hwnd, &rect, TRUE));
      if (page->active) page->Page()->Show(SW_SHOW);
      return TRUE;
    }
    case WM_SIZE:
      if (page && page->active) {
        RECT rect{};
        GetClientRect(hwnd, &rect);
        page->Page()->Move(&rect);
      }
      return FALSE;
    case WM_NOTIFY: {
      auto* note = reinterpret_cast<PSHNOTIFY*>(lParam);
      if (!page || !page->active) return FALSE;
      LRESULT answer = 0;
      switch (note->hdr.code) {
        case PSN_SETACTIVE:
          // A page made dirty while its window was being made told a sheet
          // that did not know the window yet.
          page->Page()->Show(SW_SHOW);
          if (page->Page()->IsPageDirty() == S_OK) PropSheet_Changed(note->hdr.hwndFrom, hwnd);
          break;
        case PSN_KILLACTIVE:
          page->Page()->Show(SW_HIDE);
          break;
        case PSN_APPLY:
          // A page that refuses its values keeps the sheet open on it.
          if (page->Page()->IsPageDirty() == S_OK && FAILED(page->Page()->Apply()))
            answer = PSNRET_INVALID_NOCHANGEPAGE;
          break;
        default:
          return FALSE;
      }
      SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, answer);
      return TRUE;
    }
    case WM_DESTROY:
      if (page) {
        if (page->active) page->Page()->Deactivate();
        page->active = false;
        page->m_window = nullptr;
      }
      return FALSE;
  }
  return FALSE;
}

// The dialog base units of the sheet's font at the screen's DPI: a page's
// size in pixels becomes dialog units of its template.
POINT BaseUnits() {
  DialogTemplateWriter probe(WS_POPUP, 0, 0, 10, 10, L"", kFace, kPoints, false);
  HWND dialog = CreateDialogIndirectParamW(nullptr, probe.Get(), nullptr, [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR {
    return FALSE;
  }, 0);
  RECT units{0, 0, 4, 8};
  if (!dialog || !MapDialogRect(dialog, &units)) units = {0, 0, 6, 13};
  if (dialog) DestroyWindow(dialog);
  return {units.right, units.bottom};
}

struct FrameRun {
  HWND owner;
  int x, y;
};
thread_local FrameRun* t_run = nullptr;

int CALLBACK SheetCallback(HWND hwnd, UINT msg, LPARAM) {
  if (msg != PSCB_INITIALIZED || !t_run || !hwnd) return 0;
  POINT at{t_run->x, t_run->y};
  if (t_run->owner) ClientToScreen(t_run->owner, &at);
  SetWindowPos(hwnd, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  return 0;
}

}  // namespace

HRESULT OleCreatePropertyFrameIndirect(LPOCPFIPARAMS params) {
  if (!params) return E_POINTER;
  if (params->cbStructSize != sizeof(OCPFIPARAMS)) return E_INVALIDARG;
  if ((params->cObjects && !params->lplpUnk) || (params->cPages && !params->lpPages)) return E_POINTER;

  std::vector<std::unique_ptr<FramePage>> pages;
  HRESULT lastFailure = S_OK;
  for (ULONG i = 0; i < params->cPages; ++i) {
    IPropertyPage* object = nullptr;
    HRESULT hr = CoCreateInstance(params->lpPages[i], nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                                  reinterpret_cast<void**>(&object));
    if (FAILED(hr) || !object) {
      lastFailure = FAILED(hr) ? hr : E_NOINTERFACE;
      continue;
    }
    auto page = std::make_unique<FramePage>(object, params->lcid);
    PROPPAGEINFO info{};
    info.cb = sizeof info;
    if (FAILED(object->SetPageSite(page.get())) ||
        FAILED(object->SetObjects(params->cObjects, params->lplpUnk)) || FAILED(object->GetPageInfo(&info))) {
      lastFailure = E_FAIL;
      object->SetObjects(0, nullptr);
      object->SetPageSite(nullptr);
      object->Release();
      continue;
    }
    page->title = info.pszTitle ? info.pszTitle : L"";
    page->size = info.size;
    CoTaskMemFree(info.pszTitle);
    CoTaskMemFree(info.pszDocString);
    CoTaskMemFree(info.pszHelpFile);
    pages.push_back(std::move(page));
  }
  if (pages.empty()) return params->cPages ? lastFailure : S_OK;

  const POINT units = BaseUnits();
  // Pages at least as wide as the sheet's small standard page, so that the
  // row of buttons below them always fits, whatever the DPI.
  constexpr short kMinWidthUnits = 212;
  std::vector<PROPSHEETPAGEW> sheetPages;
  for (auto& page : pages) {
    auto toUnits = [](LONG pixels, LONG base, int per) {
      return static_cast<short>(std::min<LONG>(0x7FFF, (std::max<LONG>(0, pixels) * per + base - 1) / base));
    };
    page->dialog = std::make_unique<DialogTemplateWriter>(
        WS_CHILD | DS_CONTROL | DS_SETFONT, 0, 0,
        std::max(kMinWidthUnits, toUnits(page->size.cx, units.x, 4)),
        toUnits(page->size.cy, units.y, 8), page->title, kFace, kPoints, false, WS_EX_CONTROLPARENT);
    PROPSHEETPAGEW sheetPage{};
    sheetPage.dwSize = sizeof sheetPage;
    sheetPage.dwFlags = PSP_DLGINDIRECT | PSP_USETITLE;
    sheetPage.pResource = page->dialog->Get();
    sheetPage.pszTitle = page->title.c_str();
    sheetPage.pfnDlgProc = PageProc;
    sheetPage.lParam = reinterpret_cast<LPARAM>(page.get());
    sheetPages.push_back(sheetPage);
  }

  PROPSHEETHEADERW header{};
  header.dwSize = sizeof header;
  header.dwFlags = PSH_PROPSHEETPAGE | PSH_PROPTITLE | PSH_NOCONTEXTHELP | PSH_USECALLBACK;
  header.hwndParent = params->hWndOwner;
  header.pszCaption = params->lpszCaption ? params->lpszCaption : L"";
  header.nPages = static_cast<UINT>(sheetPages.size());
  header.ppsp = sheetPages.data();
  header.pfnCallback = SheetCallback;
  FrameRun run{params->hWndOwner, params->x, params->y};
  FrameRun* outer = t_run;
  t_run = &run;
  const INT_PTR result = PropertySheetW(&header);
  t_run = outer;

  for (auto& page : pages) {
    IPropertyPage* object = page->Page();
    object->SetObjects(0, nullptr);
    object->SetPageSite(nullptr);
    object->Release();
  }
  return result < 0 ? E_OUTOFMEMORY : S_OK;
}

HRESULT OleCreatePropertyFrame(HWND hwndOwner, UINT x, UINT y, LPCOLESTR lpszCaption, ULONG cObjects,
                               LPUNKNOWN* ppUnk, ULONG cPages, LPCLSID pPageClsID, LCID lcid, DWORD, LPVOID) {
  OCPFIPARAMS params{};
  params.cbStructSize = sizeof params;
  params.hWndOwner = hwndOwner;
  params.x = static_cast<int>(x);
  params.y = static_cast<int>(y);
  params.lpszCaption = lpszCaption;
  params.cObjects = cObjects;
  params.lplpUnk = ppUnk;
  params.cPages = cPages;
  params.lpPages = pPageClsID;
  params.lcid = lcid;
  return OleCreatePropertyFrameIndirect(&params);
}
