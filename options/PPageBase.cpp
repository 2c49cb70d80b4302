#include "options/PPageBase.h"

#include <cstring>

#include "dialogs/SvgImage.h"
#include "platform/comctl/commctrl.h"
#include "theme/ThemeImage.h"
#include "theme/ThemeSettings.h"

IMPLEMENT_DYNAMIC(CPPageBase, CPropertyPage)
IMPLEMENT_DYNAMIC(CQMVThemePPageBase, CPPageBase)

BEGIN_MESSAGE_MAP(CQMVThemePPageBase, CPPageBase)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

bool LoadButtonImage(const ButtonImageDescriptor& image, ThemeImage& out) {
  if (image.height != 0) {
    // The "SVG" resource drawn at the descriptor's size (its turn or mirror applied).
    CImage svg;
    if (FAILED((SvgResourceImage{image.resourceId, image.height, image.mode}.Load(svg))) ||
        !out.Create(svg.GetWidth(), svg.GetHeight(), 32))
      return false;
    for (int y = 0; y < out.Height(); ++y)
      std::memcpy(out.Row(y), svg.GetPixelAddress(0, y), static_cast<size_t>(out.Width()) * 4);
    return true;
  }
  auto bitmap = static_cast<HBITMAP>(LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(image.resourceId),
                                                IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  if (!bitmap) return false;
  BITMAP info{};
  GetObjectW(bitmap, sizeof info, &info);
  bool made = info.bmWidth > 0 && info.bmHeight != 0 && out.Create(info.bmWidth, std::abs(info.bmHeight), 32);
  if (made) {
    HDC from = CreateCompatibleDC(nullptr), to = CreateCompatibleDC(nullptr);
    HGDIOBJ oldFrom = SelectObject(from, bitmap), oldTo = SelectObject(to, out.Handle());
    made = BitBlt(to, 0, 0, out.Width(), out.Height(), from, 0, 0, SRCCOPY) != FALSE;
    SelectObject(from, oldFrom);
    SelectObject(to, oldTo);
    DeleteDC(from);
    DeleteDC(to);
    // A bitmap has no alpha: every pixel is opaque.
    for (int y = 0; made && y < out.Height(); ++y) {
      for (int x = 0; x < out.Width(); ++x) out.Row(y)[x] |= 0xFF000000u;
    }
  }
  DeleteObject(bitmap);
  return made;
}

namespace {

void GiveButtonImages(CWnd* page, UINT buttonId, CImageList* images) {
  BUTTON_IMAGELIST list{};
  list.himl = images->GetSafeHandle();
  list.uAlign = BUTTON_IMAGELIST_ALIGN_CENTER;
  page->SendDlgItemMessage(static_cast<int>(buttonId), BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&list));
}

// An image list of the images' size with each image added.
std::unique_ptr<CImageList> MakeImageList(std::initializer_list<const ThemeImage*> images) {
  auto list = std::make_unique<CImageList>();
  const ThemeImage& first = **images.begin();
  if (!list->Create(first.Width(), first.Height(), ILC_COLOR32, static_cast<int>(images.size()), 0)) return nullptr;
  for (const ThemeImage* image : images) ImageList_Add(list->GetSafeHandle(), image->Handle(), nullptr);
  return list;
}

}  // namespace

void CPPageBase::SetButtonIcon(UINT buttonId, const ButtonImageDescriptor& image) {
  auto found = m_buttonIcons.find(image);
  if (found == m_buttonIcons.end()) {
    ThemeImage loaded;
    if (!LoadButtonImage(image, loaded)) return;
    auto list = MakeImageList({&loaded});
    if (!list) return;
    found = m_buttonIcons.emplace(image, std::move(list)).first;
  }
  GiveButtonImages(this, buttonId, found->second.get());
}

BOOL CQMVThemePPageBase::OnInitDialog() {
  CDialog::OnInitDialog();
  ThemeChildControls(this, kThemeOrdinary);
  return FALSE;
}

BOOL CQMVThemePPageBase::PreTranslateMessage(MSG* message) {
  RelayToolTipEvent(message);
  if (m_wndToolTip.GetSafeHwnd() && message->message >= WM_MOUSEFIRST && message->message <= 0x020E) {
    // The page's tooltip knows the page's direct children: the message goes
    // to it as from the child that holds its window.
    MSG copy = *message;
    HWND window = copy.hwnd;
    while (window && ::GetParent(window) != m_hWnd) window = ::GetParent(window);
    if (window) {
      copy.hwnd = window;
      m_wndToolTip.SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&copy));
    }
  }
  return CPropertyPage::PreTranslateMessage(message);
}

void CQMVThemePPageBase::SetButtonIcon(UINT buttonId, const ButtonImageDescriptor& image, int style) {
  if (!IsThemedDrawingOn()) {
    CPPageBase::SetButtonIcon(buttonId, image);
    return;
  }
  auto found = m_buttonIcons.find(image);
  if (found == m_buttonIcons.end()) {
    ThemeImage loaded, normal, disabled;
    if (!LoadButtonImage(image, loaded) || !MakeButtonStateImage(loaded, normal, false, style) ||
        !MakeButtonStateImage(loaded, disabled, true, style))
      return;
    auto list = MakeImageList({&normal, &disabled});
    if (!list) return;
    found = m_buttonIcons.emplace(image, std::move(list)).first;
  }
  GiveButtonImages(this, buttonId, found->second.get());
}

HBRUSH CQMVThemePPageBase::OnCtlColor(CDC* dc, CWnd* child, UINT type) {
  if (HBRUSH brush = GetControlColorBrush(dc, child, type)) return brush;
  return CPPageBase::OnCtlColor(dc, child, type);
}
