/*
 * Runs the button bar on the Windows toolbar control, which itself holds the order of the buttons;
 * the code reads it back by index or command. Index 0 is the leading spacer, the last two are the
 * trailing separator and Mute, and the movable buttons lie between. ArrangeControls sizes the two
 * spacers and places the volume slider after Mute, so whatever changes a button's width, number or
 * visibility has to run it again. Settings come from the owner interface, and commands go to the
 * owner window. The arrangement is read from the profile at creation and written back after a
 * change.
 */
#include "panels/PlayerToolBar.h"

#include <algorithm>

#include "app/AppProfile.h"
#include "app/Edition.h"
#include "dialogs/SvgImage.h"
#include "ffmpegsource/IQmvZUredaDialogueBoost.h"
#include "platform/base/winbase.h"
#include "platform/com/atlbase.h"
#include "platform/dshow/strmif.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeSettings.h"

namespace {

constexpr LPCWSTR kSection = L"Toolbars\\PlayerToolBar";
constexpr UINT kToggleFirst = 1001;  // 1001 full screen .. 1004 repeat
constexpr UINT kVolumeUp = 907;
constexpr UINT kVolumeDown = 908;
constexpr LPCWSTR kAudioSection = L"Audio";
constexpr LPCWSTR kDialogueBoostEntry = L"DialogueBoost";

bool IsSeparatorStyle(BYTE style) { return (style & TBSTYLE_SEP) != 0; }

}  // namespace

IMPLEMENT_DYNAMIC(CPlayerToolBar, CToolBar)

BEGIN_MESSAGE_MAP(CPlayerToolBar, CToolBar)
ON_WM_SIZE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONDBLCLK()
ON_WM_RBUTTONDOWN()
ON_WM_RBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_SETCURSOR()
ON_WM_HSCROLL()
ON_WM_NCPAINT()
ON_WM_ERASEBKGND()
ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, &CPlayerToolBar::OnCustomDraw)
ON_NOTIFY_REFLECT(TBN_QUERYDELETE, &CPlayerToolBar::OnQueryDelete)
ON_NOTIFY_REFLECT(TBN_QUERYINSERT, &CPlayerToolBar::OnQueryInsert)
ON_NOTIFY_REFLECT(TBN_TOOLBARCHANGE, &CPlayerToolBar::OnToolbarChange)
ON_NOTIFY_REFLECT(TBN_BEGINADJUST, &CPlayerToolBar::OnBeginAdjust)
ON_NOTIFY_REFLECT(TBN_ENDADJUST, &CPlayerToolBar::OnEndAdjust)
ON_NOTIFY_REFLECT(TBN_INITCUSTOMIZE, &CPlayerToolBar::OnInitCustomize)
ON_NOTIFY_REFLECT(TBN_GETBUTTONINFOW, &CPlayerToolBar::OnGetButtonInfo)
ON_NOTIFY_REFLECT(TBN_RESET, &CPlayerToolBar::OnResetLayout)
ON_NOTIFY_EX_RANGE(TTN_NEEDTEXTW, 0, 0xFFFF, &CPlayerToolBar::OnToolTipText)
ON_BN_CLICKED(CDialogueBoostButton::kControlId, &CPlayerToolBar::OnDialogueBoostClicked)
END_MESSAGE_MAP()

CPlayerToolBar::CPlayerToolBar(IBarOwner* owner) : m_owner(owner) {
  // One handler serves both events: a new DPI needs new images, font and layout, while a new
  // language only needs the button texts in the table rebuilt.
  GetAppEventRouter().Subscribe(m_events, {QmvEvent::DpiChanged, QmvEvent::LanguageChanged},
                                [this](QmvEvent event) {
                                  if (event == QmvEvent::DpiChanged)
                                    OnDpiChanged();
                                  else
                                    BuildAvailableButtons();
                                });
}

void CPlayerToolBar::OnDpiChanged() {
  if (!GetSafeHwnd()) return;
  // Images come first because they set m_imageSize and the button sizes, which ArrangeControls
  // then measures. The layout list has a fixed base size of 32 and is loaded only if there is none
  // yet.
  LoadButtonImages(false, m_owner->ToolBarSettings().defaultToolbarSize);
  if (!m_layoutImages) LoadButtonImages(true, 32);
  UpdateDialogueBoostFont();
  ArrangeControls();
  Invalidate();
}

// The child windows go before the bar, and the image lists last: the toolbar control uses them
// while it lives but does not free them.
CPlayerToolBar::~CPlayerToolBar() {
  if (m_boostTip.GetSafeHwnd()) m_boostTip.DestroyWindow();
  if (m_boostButton.GetSafeHwnd()) m_boostButton.DestroyWindow();
  if (m_volume.GetSafeHwnd()) m_volume.DestroyWindow();
  DestroyWindow();
  for (HIMAGELIST list : {m_normalImages, m_disabledImages, m_layoutImages})
    if (list) ImageList_Destroy(list);
}

BOOL CPlayerToolBar::Create(CWnd* owner) {
  // CCS_ADJUSTABLE turns on the control's own Shift+drag and customise dialog; their notifications
  // end up in OnQueryInsert, OnToolbarChange and the other adjust handlers.
  constexpr DWORD kControlStyles =
      TBSTYLE_FLAT | TBSTYLE_TRANSPARENT | TBSTYLE_CUSTOMERASE | CCS_ADJUSTABLE | CCS_NOHILITE;
  if (!CToolBar::CreateEx(owner, kControlStyles, WS_CHILD | WS_VISIBLE | CBRS_ALIGN_BOTTOM | CBRS_BORDER_TOP,
                          CRect(2, 2, 0, 1), AFX_IDW_TOOLBAR))
    return FALSE;
  BuildAvailableButtons();
  LoadButtonLayout(true);
  // The bar reads left to right whatever the language's direction.
  ModifyStyleEx(WS_EX_LAYOUTRTL, WS_EX_NOINHERITLAYOUT);
  if (IsSecondEdition()) CreateDialogueBoostButton();
  const ToolBarOptions options = m_owner->ToolBarSettings();
  const bool modern = m_owner->BarSettings().modernTheme;
  DWORD sliderStyle = WS_CHILD | WS_VISIBLE | TBS_NOTICKS;
  // A slider that shows its percentage under the modern theme needs no tool tip with the value.
  if (!(m_volume.m_showPercentage && modern)) sliderStyle |= TBS_TOOLTIPS;
  if (m_volume.Create(sliderStyle, CRect(0, 0, 0, 0), this, kVolumeSliderId)) {
    m_volume.SetRange(0, 100);
    // A stored volume outside the range is pulled in, so 130 becomes 100. The page size is the
    // configured volume step, and the line size of 0 leaves single-line moves without a step.
    m_volume.SetPos(std::clamp(options.volume, 0, 100));
    m_volume.SetPageSize(options.volumeStep);
    m_volume.SetLineSize(0);
  }
  // A starting value for ArrangeControls in case the images cannot be loaded; a successful load
  // replaces it with the real size.
  m_imageSize = 16;
  LoadButtonImages(false, options.defaultToolbarSize);
  if (!m_layoutImages) LoadButtonImages(true, 32);
  // SetMute changes the picture of an existing button, so it has to come after LoadButtonLayout
  // has inserted Mute.
  SetMute(options.mute);
  CreateToolTips();
  return TRUE;
}

// ------------------------------------------------------------------ Dialogue Boost

void CPlayerToolBar::CreateDialogueBoostButton() {
  // Boost counts as on when the profile has no entry yet.
  m_dialogueBoost = AppGetProfileInt(kAudioSection, kDialogueBoostEntry, 1) != 0;
  // Placed by ArrangeControls once the bar knows its size.
  if (m_boostButton.Create(L"DB", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, CRect(0, 0, 1, 1), this,
                           CDialogueBoostButton::kControlId)) {
    ShowDialogueBoostState();
    UpdateDialogueBoostFont();
  }
  // The boost button is a child window and not a toolbar button, so the tips registered for the
  // buttons do not cover it and it gets a tip control of its own, fed by PreTranslateMessage.
  if (m_boostTip.Create(this, TTS_ALWAYSTIP) && m_boostButton.GetSafeHwnd())
    m_boostTip.AddTool(&m_boostButton, L"Dialogue Boost - enhance centred speech");
}

void CPlayerToolBar::UpdateDialogueBoostFont() {
  if (!m_boostButton.GetSafeHwnd()) return;
  // The bar's own font, when it has one, is the control's at the system's
  // DPI: the button's text would stay small on a monitor of a higher one.
  const int dpi = m_owner->BarDpiY() > 0 ? m_owner->BarDpiY() : 96;
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  // Asks for the message font at the bar's DPI. If that fails the button takes the bar's current
  // font, which still belongs to the bar, and m_boostFont is left alone.
  if (!::SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, static_cast<UINT>(dpi))) {
    m_boostButton.SendMessage(WM_SETFONT, static_cast<WPARAM>(SendMessage(WM_GETFONT)), TRUE);
    return;
  }
  // The button keeps the old font until it has the new one.
  CFont font;
  if (!font.CreateFontIndirect(&metrics.lfMessageFont)) return;
  m_boostButton.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font.GetSafeHandle()), TRUE);
  // Only now, with the new font set, is the old one deleted. Detach hands the handle to
  // m_boostFont; without it the local object would delete a font the button is using.
  m_boostFont.DeleteObject();
  m_boostFont.Attach(font.Detach());
}

void CPlayerToolBar::ShowDialogueBoostState() {
  if (!m_boostButton.GetSafeHwnd()) return;
  m_boostButton.SetBoostState(m_dialogueBoost);
  m_boostButton.SetWindowText(CDialogueBoostButton::StateText(m_dialogueBoost));
  m_boostButton.Invalidate(TRUE);
}

void CPlayerToolBar::ApplyDialogueBoost() {
  bool found = false;
  ATL::CComPtr<IFilterGraph> graph;
  // Attach takes over a reference without adding one, so AcquireGraph has to hand out a pointer
  // that carries its own; it is released when this method returns.
  graph.Attach(m_owner->AcquireGraph());
  ATL::CComPtr<IEnumFilters> filters;
  // The loop releases the filter in its step, which also runs after continue, so Next never writes
  // over a pointer that is still held.
  if (graph && SUCCEEDED(graph->EnumFilters(&filters)) && filters) {
    // Every filter that answers gets the state, not only the first.
    for (ATL::CComPtr<IBaseFilter> filter; filters->Next(1, &filter, nullptr) == S_OK; filter.Release()) {
      ATL::CComPtr<IQmvZUredaDialogueBoost> boost;
      if (FAILED(filter->QueryInterface(__uuidof(IQmvZUredaDialogueBoost), reinterpret_cast<void**>(&boost))) || !boost)
        continue;
      boost->SetEnabled(m_dialogueBoost ? TRUE : FALSE);
      found = true;
    }
  }
  if (!m_boostButton.GetSafeHwnd()) return;
  // With a graph, the button is enabled only if at least one filter took the state. Without a
  // graph it stays enabled, so the choice can be made before playback.
  m_boostButton.EnableWindow(found || !graph);
  ShowDialogueBoostState();
}

void CPlayerToolBar::OnDialogueBoostClicked() {
  m_dialogueBoost = !m_dialogueBoost;
  // The choice is stored before it is applied, so it is kept even when there is no graph or no
  // filter answers.
  AppWriteProfileInt(kAudioSection, kDialogueBoostEntry, m_dialogueBoost ? 1 : 0);
  ApplyDialogueBoost();
}

BOOL CPlayerToolBar::PreTranslateMessage(MSG* pMsg) {
  // This tip was given its tool without subclassing, so it sees the mouse only through the
  // messages relayed here. The button tips use TTF_SUBCLASS and need no relay.
  if (m_boostTip.GetSafeHwnd()) m_boostTip.RelayEvent(pMsg);
  return CToolBar::PreTranslateMessage(pMsg);
}

// ------------------------------------------------------------------ tool tips

void CPlayerToolBar::CreateToolTips() {
  // The themed tip under the modern theme, the plain one otherwise; both
  // ask the bar for their texts.
  CToolTipCtrl& tip = m_owner->BarSettings().modernTheme ? static_cast<CToolTipCtrl&>(m_themedTip) : m_plainTip;
  if (!tip.GetSafeHwnd() && !tip.Create(this, TTS_ALWAYSTIP)) return;
  m_tip = &tip;
  // The control is told which tip window to use, but its buttons were inserted earlier, so
  // RegisterToolTips adds them by hand.
  SendMessage(TB_SETTOOLTIPS, reinterpret_cast<WPARAM>(tip.GetSafeHwnd()));
  RegisterToolTips();
}

// Can be run again at any time: buttons the tip knows get a new rectangle, others are added, and
// separators are skipped. ArrangeControls calls it after each full pass.
void CPlayerToolBar::RegisterToolTips() {
  if (!m_tip || !m_tip->GetSafeHwnd()) return;
  const int count = GetCount();
  for (int i = 0; i < count; ++i) {
    TBBUTTON button{};
    if (!SendMessage(TB_GETBUTTON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&button)) ||
        (button.fsStyle & TBSTYLE_SEP))
      continue;
    CRect rect;
    SendMessage(TB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&rect));
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = GetSafeHwnd();
    tool.uId = static_cast<UINT_PTR>(button.idCommand);
    tool.rect = rect;
    // A tool is identified by window and id, here the command. On success the call fills the
    // structure with the stored values, including the old rectangle, so the new one has to be put
    // in again.
    if (m_tip->SendMessage(TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool))) {
      // A known button may have moved with the arrangement.
      tool.rect = rect;
      m_tip->SendMessage(TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
      continue;
    }
    tool.uFlags = TTF_SUBCLASS;
    // No text is stored with the tool; the tip asks for it each time, and OnToolTipText answers
    // with the current one.
    tool.lpszText = LPSTR_TEXTCALLBACKW;
    m_tip->SendMessage(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
}

BOOL CPlayerToolBar::OnToolTipText(UINT, NMHDR* header, LRESULT* result) {
  auto* info = reinterpret_cast<NMTTDISPINFOW*>(header);
  // idFrom is the command itself or, with TTF_IDISHWND, a window handle that has to be turned into
  // its control id first. Values that do not fit a 16-bit command are refused.
  UINT_PTR command = header->idFrom;
  if (info->uFlags & TTF_IDISHWND) command = static_cast<UINT_PTR>(::GetDlgCtrlID(reinterpret_cast<HWND>(command)));
  if (command == 0 || command > 0xFFFF) return FALSE;
  const auto id = static_cast<UINT>(command);
  const int index = CommandToIndex(id);
  if (index < 0) return FALSE;
  TBBUTTONINFOW button{};
  button.cbSize = sizeof button;
  button.dwMask = TBIF_IMAGE;
  if (SendMessage(TB_GETBUTTONINFOW, id, reinterpret_cast<LPARAM>(&button)) < 0) return FALSE;
  // The image goes along with the command because one button can show different pictures, as Mute
  // does for its two states.
  const CString text = toolbar::ToolTipText(id, button.iImage, m_owner->ToolBarCommandName(id));
  if (text.IsEmpty()) return FALSE;
  // The tip reads the text through the pointer after this method has returned, so the string must
  // live in a member; a local one would be gone by then.
  m_tipText = text;
  info->lpszText = const_cast<LPWSTR>(m_tipText.GetString());
  info->hinst = nullptr;
  if (result) *result = 0;
  return TRUE;
}

// ------------------------------------------------------------------ buttons and their arrangement

void CPlayerToolBar::AppendButton(UINT command) {
  // Commands the button table does not know are skipped, so an unknown id in a stored arrangement
  // leaves no gap.
  const ToolBarButtonRecord* record = toolbar::FindButton(command);
  if (!record) return;
  TBBUTTON button{};
  button.iBitmap = record->image;
  button.idCommand = static_cast<int>(command);
  button.fsStyle = static_cast<BYTE>(record->style);
  // Every button starts disabled until the next update pass.
  button.fsState = 0;
  SendMessage(TB_INSERTBUTTONW, static_cast<WPARAM>(GetCount()), reinterpret_cast<LPARAM>(&button));
}

// With readProfile false the sequence stays empty and the revision 0; ResetButtonLayout uses this
// to build the bar without the stored arrangement.
void CPlayerToolBar::LoadButtonLayout(bool readProfile) {
  std::vector<int> sequence;
  int revision = 0;
  if (readProfile) {
    sequence = ReadProfileVector(kSection, L"ButtonSequence");
    revision = static_cast<int>(AppGetProfileInt(kSection, L"ButtonLayoutRevision", 0));
  }
  for (UINT command : toolbar::ButtonsForStoredSequence(sequence, revision)) AppendButton(command);
}

std::vector<UINT> CPlayerToolBar::Buttons() const {
  std::vector<UINT> buttons;
  for (int i = 0; i < GetCount(); ++i) buttons.push_back(GetItemID(i));
  return buttons;
}

// Hidden buttons keep their index and still count in GetCount, so code that walks the buttons by
// position has to ask this separately.
bool CPlayerToolBar::IsButtonHidden(UINT command) const {
  return ::SendMessageW(m_hWnd, TB_ISBUTTONHIDDEN, command, 0) != 0;
}

void CPlayerToolBar::BuildAvailableButtons() {
  for (const UINT command : toolbar::AvailableButtons()) {
    // The text is written into the shared button table, where OnGetButtonInfo later reads it. The
    // name the owner gives for the command wins; the table's string resource is the fallback.
    ToolBarButtonRecord& record = toolbar::ButtonTable()[command];
    const CString bound = m_owner->ToolBarCommandName(command);
    record.text = command == toolbar::kMatrix ? CString(L"Matrix")
                  : !bound.IsEmpty()          ? bound
                                              : toolbar::ToolBarString(record.textId);
  }
}

void CPlayerToolBar::SaveButtonLayout() {
  // The customise dialog's changes are stored once, as it closes.
  if (m_customizing) return;
  // The sequence and its revision belong together: a profile without a revision reads back as 0,
  // and LoadButtonLayout passes both on.
  WriteProfileVector(kSection, L"ButtonSequence", toolbar::SequenceToStore(Buttons()));
  AppWriteProfileInt(kSection, L"ButtonLayoutRevision", 1);
}

void CPlayerToolBar::ShowPlayOrPause(UINT command) {
  if (command != toolbar::kPlay && command != toolbar::kPause) return;
  const UINT other = command == toolbar::kPlay ? toolbar::kPause : toolbar::kPlay;
  const int shown = CommandToIndex(command);
  const int hidden = CommandToIndex(other);
  // The pair must be neighbours so that the swap happens in place. With Play at 1 and Pause at 5,
  // Pause is deleted and inserted at 2. With Pause at 1 and Play at 5, the deletion moves Play to
  // 4 and Pause goes to 5, which is why the index is looked up again.
  if (shown >= 0 && hidden >= 0 && std::abs(shown - hidden) > 1) {
    TBBUTTON button{};
    SendMessage(TB_GETBUTTON, static_cast<WPARAM>(hidden), reinterpret_cast<LPARAM>(&button));
    SendMessage(TB_DELETEBUTTON, static_cast<WPARAM>(hidden));
    const int after = CommandToIndex(command) + 1;
    SendMessage(TB_INSERTBUTTONW, static_cast<WPARAM>(after), reinterpret_cast<LPARAM>(&button));
  }
  // Must be read before the two hide messages, which would make the answer always the same. A call
  // that changes nothing then costs no new layout.
  const bool changed = IsButtonHidden(command) || !IsButtonHidden(other);
  SendMessage(TB_HIDEBUTTON, command, MAKELPARAM(FALSE, 0));
  SendMessage(TB_HIDEBUTTON, other, MAKELPARAM(TRUE, 0));
  // The two may differ in width: the spacers, the slider and the Dialogue
  // Boost button are placed again for the buttons now shown.
  if (changed) ArrangeControls();
}

// Inserts a button in front of another and stores the new arrangement. A style below 0 means the
// table's style with the button disabled; any other value is used as given, with the button
// enabled.
bool CPlayerToolBar::InsertButton(UINT before, UINT command, int style) {
  int index = CommandToIndex(before);
  const ToolBarButtonRecord* record = toolbar::FindButton(command);
  if (index < 0 || !record) return false;
  // In front of Mute means in front of the trailing separator. With Mute at 11 the button goes in
  // at 10, the separator moves to 11 and Mute to 12.
  if (before == toolbar::kMute) --index;
  auto insert = [this](int at, UINT id, int buttonStyle) {
    const ToolBarButtonRecord* r = toolbar::FindButton(id);
    TBBUTTON button{};
    button.iBitmap = r->image;
    button.idCommand = static_cast<int>(id);
    button.fsStyle = static_cast<BYTE>(buttonStyle < 0 ? r->style : static_cast<DWORD>(buttonStyle));
    button.fsState = buttonStyle < 0 ? 0 : TBSTATE_ENABLED;
    SendMessage(TB_INSERTBUTTONW, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&button));
  };
  insert(index, command, style);
  if (command == toolbar::kPlay || command == toolbar::kPause) {
    // Play and Pause come as a pair, whichever was asked for, and ShowPlayOrPause then hides the
    // other one.
    insert(index + 1, command == toolbar::kPlay ? toolbar::kPause : toolbar::kPlay, -1);
    ShowPlayOrPause(command);
  }
  ApplyLayoutChange();
  return true;
}

void CPlayerToolBar::ApplyLayoutChange() {
  // A button dropped between the trailing separator and Mute goes back
  // before the separator.
  const int mute = CommandToIndex(toolbar::kMute);
  if (mute >= 1) {
    TBBUTTON before{};
    SendMessage(TB_GETBUTTON, static_cast<WPARAM>(mute - 1), reinterpret_cast<LPARAM>(&before));
    if (before.idCommand != static_cast<int>(toolbar::kTrailingSeparator) && !IsSeparatorStyle(before.fsStyle)) {
      SendMessage(TB_DELETEBUTTON, static_cast<WPARAM>(mute - 1));
      const int separator = CommandToIndex(toolbar::kTrailingSeparator);
      // The index is looked up after the deletion. With the separator at 9, the dropped button at
      // 10 and Mute at 11, the button goes back in at 9 and the separator returns to 10.
      SendMessage(TB_INSERTBUTTONW, static_cast<WPARAM>(std::max(separator, 0)), reinterpret_cast<LPARAM>(&before));
    }
  }
  // A button that was inserted again carries its table picture, so the remembered toggle states no
  // longer hold and the next update pass must set them afresh.
  for (ImageState& state : m_imageStates) state.valid = false;
  SaveButtonLayout();
  if (CFrameWnd* frame = DYNAMIC_DOWNCAST(CFrameWnd, GetOwner())) {
    frame->RecalcLayout();
    // Buttons inserted from the table start disabled; this update pass sets their real state now
    // instead of at the next idle time.
    OnUpdateCmdUI(frame, FALSE);
  }
  ArrangeControls();
  RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE);
}

void CPlayerToolBar::ResetButtonLayout() {
  // Read before the buttons are deleted. The rebuilt Play and Pause are both visible, so one has
  // to be hidden again to match the state before the reset.
  const bool playHidden = IsButtonHidden(toolbar::kPlay);
  while (GetCount() > 0) SendMessage(TB_DELETEBUTTON, 0);
  LoadButtonLayout(false);
  ShowPlayOrPause(playHidden ? toolbar::kPause : toolbar::kPlay);
  // Nothing is stored here; when the reset comes from the customise dialog, OnEndAdjust writes the
  // arrangement as the dialog closes.
  ArrangeControls();
  RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE);
}

// ------------------------------------------------------------------ images

void CPlayerToolBar::LoadButtonImages(bool layoutList, int baseSize) {
  const toolbar::ImageSetChoice choice = toolbar::ChooseImageSet(m_owner->BarDpiX(), m_owner->BarDpiY(), baseSize);
  HIMAGELIST& list = layoutList ? m_layoutImages : m_normalImages;
  if (list) ImageList_Destroy(list);
  list = nullptr;
  if (!layoutList && m_disabledImages) {
    ImageList_Destroy(m_disabledImages);
    m_disabledImages = nullptr;
  }
  // The user's image sets are not looked for: the built-in strip serves, and
  // the options show the built-in set from then on.
  if (m_owner->ToolBarSettings().toolbarType != 0) m_owner->ResetToolbarImageSet();
  CImage strip;
  if (FAILED(LoadSvgFromResource(choice.resourceId, strip, choice.factor)) || strip.IsNull()) return;
  const int width = strip.GetWidth();
  // The strip has four rows of square images: normal and disabled, then the same two for the dark
  // theme. A strip of 1280 by 128 gives k = 32 and 40 images; a width that is no multiple of k is
  // refused.
  const int k = strip.GetHeight() / 4;
  if (k <= 0 || width % k) return;
  list = ImageList_Create(k, k, ILC_COLOR32 | ILC_MASK, 1, 64);
  if (!list) return;
  if (!layoutList) {
    // A button is 7 pixels wider and 6 higher than its image, the smallest margins
    // CToolBar::SetSizes accepts.
    SetSizes(CSize(k + 7, k + 6), CSize(k, k));
    m_disabledImages = ImageList_Create(k, k, ILC_COLOR32 | ILC_MASK, 1, 64);
  }
  const bool dark = m_owner->BarSettings().modernTheme && IsThemeModeDark();
  const int normalRow = dark ? 2 : 0;
  const int disabledRow = dark ? 3 : 1;
  CImage both;
  // The list holds all normal images followed by all disabled ones, so with 40 images the disabled
  // form of image 5 is 45. SetButtonImageState relies on this order.
  if (both.Create(2 * width, k, 32, CImage::createAlphaChannel)) {
    for (int y = 0; y < k; ++y) {
      std::memcpy(both.GetPixelAddress(0, y), strip.GetPixelAddress(0, normalRow * k + y), 4u * width);
      std::memcpy(both.GetPixelAddress(width, y), strip.GetPixelAddress(0, disabledRow * k + y), 4u * width);
    }
    ImageList_Add(list, static_cast<HBITMAP>(both), nullptr);
  }
  if (layoutList) return;
  CImage disabled;
  if (m_disabledImages && disabled.Create(width, k, 32, CImage::createAlphaChannel)) {
    for (int y = 0; y < k; ++y)
      std::memcpy(disabled.GetPixelAddress(0, y), strip.GetPixelAddress(0, disabledRow * k + y), 4u * width);
    ImageList_Add(m_disabledImages, static_cast<HBITMAP>(disabled), nullptr);
  }
  m_imageSize = k;
  // The control draws disabled buttons from the second list, which has the same indexes as the
  // first half of the normal one.
  SendMessage(TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(m_normalImages));
  SendMessage(TB_SETDISABLEDIMAGELIST, 0, reinterpret_cast<LPARAM>(m_disabledImages));
}

void CPlayerToolBar::SetButtonImageState(UINT command, bool on) {
  // The cache has one entry for each of the four toggles, so 1001 uses entry 0 and 1004 entry 3;
  // anything else would index outside it.
  if (command < kToggleFirst || command > kToggleFirst + 3) return;
  ImageState& cache = m_imageStates[command - kToggleFirst];
  // OnCmdMsg calls this in every update pass; without the cache each pass would set the picture
  // and redraw the button.
  if (cache.valid && cache.on == on) return;
  const ToolBarButtonRecord* record = toolbar::FindButton(command);
  if (!record || !m_layoutImages) return;
  // Both image lists are built in the same two halves, so half the count is the distance from a
  // picture to its "off" form.
  const int half = ImageList_GetImageCount(m_layoutImages) / 2;
  TBBUTTONINFOW info{};
  info.cbSize = sizeof info;
  info.dwMask = TBIF_IMAGE;
  info.iImage = on ? record->image : record->image + half;
  // 1003 and 1004 also look pressed while on. TBIF_STATE replaces the whole state, so the enabled
  // bit has to be given along with the checked one.
  if (command >= kToggleFirst + 2) {
    info.dwMask |= TBIF_STATE;
    info.fsState = static_cast<BYTE>(TBSTATE_ENABLED | (on ? TBSTATE_CHECKED : 0));
  }
  SendMessage(TB_SETBUTTONINFOW, command, reinterpret_cast<LPARAM>(&info));
  cache.on = on;
  cache.valid = true;
}

// ------------------------------------------------------------------ volume

int CPlayerToolBar::GetVolume() const {
  const int position = m_volume.GetSafeHwnd() ? m_volume.GetPos() : 0;
  return toolbar::VolumeFromSlider(position, m_owner->ToolBarSettings().mute);
}

void CPlayerToolBar::SetMute(bool muted) {
  TBBUTTONINFOW info{};
  info.cbSize = sizeof info;
  info.dwMask = TBIF_IMAGE;
  // The muted picture follows directly after the normal one.
  info.iImage = toolbar::kMuteImage + (muted ? 1 : 0);
  SendMessage(TB_SETBUTTONINFOW, toolbar::kMute, reinterpret_cast<LPARAM>(&info));
  m_owner->SetMuteSetting(muted);
}

void CPlayerToolBar::OnHScroll(UINT code, UINT position, CScrollBar* scrollBar) {
  // The slider's moves are stored and go on to the main window, which sets
  // the graph's volume.
  if (m_volume.GetSafeHwnd() && scrollBar && scrollBar->GetSafeHwnd() == m_volume.GetSafeHwnd()) {
    // Stored before the owner hears of it, so a handler that reads the setting finds the new
    // volume; SendMessage returns only when that handler is done.
    m_owner->SetVolumeSetting(m_volume.GetPos());
    if (CWnd* owner = GetOwner())
      owner->SendMessage(WM_HSCROLL, MAKEWPARAM(code, position), reinterpret_cast<LPARAM>(m_volume.GetSafeHwnd()));
    return;
  }
  CToolBar::OnHScroll(code, position, scrollBar);
}

// ------------------------------------------------------------------ layout

void CPlayerToolBar::ArrangeControls() {
  // The slider is created after the buttons, so size messages that arrive during creation end
  // here.
  if (!m_volume.GetSafeHwnd()) return;
  CRect r;
  GetClientRect(&r);
  const int k = m_imageSize;
  int w = 0, top = 0, bottom = 0;
  if (m_owner->BarSettings().modernTheme) {
    const float s = static_cast<float>(static_cast<double>(std::min(m_owner->BarDpiX(), m_owner->BarDpiY())) / 96.0);
    const int v = static_cast<int>(s * static_cast<float>(m_owner->ToolBarSettings().defaultToolbarSize));
    // At 144 DPI with a toolbar size of 24, s is 1.5, v is 36 and the slider gets 90 pixels. A
    // quarter of the image size is kept free above and below.
    w = static_cast<int>(2.5 * v);
    top = r.top + k / 4;
    bottom = r.bottom - k / 4;
  } else {
    // The classic slider is first put at a provisional place, because its thumb can be measured
    // only once it has a size. A thumb 19 pixels high then gives a width of 50 + 14 = 64.
    m_volume.MoveWindow(r.right - 58 + m_cxRightBorder, r.top - 2, 64, r.Height() + 2);
    CRect thumb;
    m_volume.SendMessage(TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(static_cast<RECT*>(&thumb)));
    m_volume.MapWindowPoints(this, &thumb);
    w = MulDiv(thumb.Height(), 50, 19) + 14;
    top = r.top - 2 + std::max<int>(0, (r.bottom - thumb.bottom - 4) / 2);
    bottom = r.bottom;
  }
  m_sliderWidth = w;
  const int n = GetCount();
  // The layout needs the spacer, the separator, Mute and at least one button between them.
  if (n < 4) return;
  int sum = 0;
  for (int i = 1; i <= n - 3; ++i) {
    TBBUTTON button{};
    SendMessage(TB_GETBUTTON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&button));
    // Hidden buttons take no room, so of Play and Pause only the visible one is counted.
    if (button.idCommand == 0 || (button.fsState & TBSTATE_HIDDEN)) continue;
    CRect item;
    GetItemRect(i, &item);
    sum += item.Width();
  }
  CRect muteRect;
  GetItemRect(n - 1, &muteRect);
  const int m = muteRect.Width();
  // The gap between Mute and the slider: 9 pixels for a Mute button 39 wide, and never under 4.
  const int g = std::max(4, m / 4);
  // The second player keeps room for its Dialogue Boost button at the end of
  // the trailing separator.
  const int room = IsSecondEdition() ? MulDiv(62, m_owner->BarDpiX(), 96) : 0;
  const toolbar::SpacerWidths widths =
      toolbar::ArrangeSpacers(m_owner->ToolBarSettings().alignment, r.Width(), w, m, sum, room);
  // Everything left of the slider is added up. With a leading spacer of 40, buttons of 300, a
  // trailing spacer of 200, room of 62, Mute of 39 and a gap of 9, it starts 650 pixels from the
  // left edge.
  m_volume.MoveWindow(r.left + widths.leading + sum + widths.trailing + room + m + g, top, w, bottom - top);
  auto setSeparator = [this](int index, UINT command, int width) {
    // A spacer without width is hidden, not set to 0, and has to be shown again before it can take
    // a width later.
    if (width > 0) {
      SendMessage(TB_HIDEBUTTON, command, MAKELPARAM(FALSE, 0));
      SetButtonInfo(index, command, TBBS_SEPARATOR, width);
    } else {
      SendMessage(TB_HIDEBUTTON, command, MAKELPARAM(TRUE, 0));
    }
  };
  setSeparator(0, toolbar::kLeadingSpacer, widths.leading);
  setSeparator(n - 2, toolbar::kTrailingSeparator, widths.trailing + room);
  if (m_boostButton.GetSafeHwnd()) {
    // The button fills the separator's last `room` pixels, inset by 2 at
    // each side, where the control really laid the separator out.
    CRect separator;
    GetItemRect(n - 2, &separator);
    // A hidden separator has no usable rectangle, so the place is then worked out from the widths.
    const int x = separator.Width() > 0 ? separator.right - room : r.left + widths.leading + sum + widths.trailing;
    m_boostButton.MoveWindow(x + 2, 2, room - 4, std::max(1, r.Height() - 4), TRUE);
  }
  // The spacers moved the buttons: their tips follow.
  RegisterToolTips();
}

void CPlayerToolBar::OnSize(UINT type, int cx, int cy) {
  CToolBar::OnSize(type, cx, cy);
  ArrangeControls();
}

// ------------------------------------------------------------------ commands

bool CPlayerToolBar::ForwardToOwner(UINT command) {
  // Posted, not sent, so the command runs after the toolbar has finished handling the mouse
  // message that caused it.
  if (CWnd* owner = GetOwner()) owner->PostMessage(WM_COMMAND, command);
  return true;
}

BOOL CPlayerToolBar::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  // With pHandlerInfo the caller only asks who would handle the command, so nothing may be carried
  // out or changed here.
  if (pHandlerInfo) return CToolBar::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
  const ToolBarOptions options = m_owner->ToolBarSettings();
  if (nCode == static_cast<int>(CN_UPDATE_COMMAND_UI) && pExtra) {
    auto* ui = static_cast<CCmdUI*>(pExtra);
    switch (nID) {
      case toolbar::kMute:
        ui->Enable(TRUE);
        ui->SetCheck(options.mute ? 1 : 0);
        return TRUE;
      case 1001:
        ui->Enable(TRUE);
        // The update pass is what keeps the toggle pictures current: each of the four commands
        // passes on its present state.
        SetButtonImageState(1001, m_owner->IsFullScreenMode());
        return TRUE;
      case 1002:
        ui->Enable(TRUE);
        SetButtonImageState(1002, m_owner->IsPlaylistVisible());
        return TRUE;
      case 1003:
        ui->Enable(TRUE);
        SetButtonImageState(1003, options.shuffle);
        return TRUE;
      case 1004:
        ui->Enable(TRUE);
        SetButtonImageState(1004, options.loop);
        return TRUE;
      case 5033:
      case 5034:
      case 5035:
      case 5036:
        // A custom button with only a right-click action must be enabled too, since OnRButtonDown
        // treats a disabled button as empty space.
        ui->Enable(options.actions[CustomIndex(nID)] != 0 || options.rightActions[CustomIndex(nID)] != 0);
        return TRUE;
      default:
        break;
    }
  } else if (nCode == static_cast<int>(CN_COMMAND)) {
    switch (nID) {
      case toolbar::kMute:
        // The main window's own handler applies the new state afterwards.
        SetMute(!options.mute);
        // FALSE lets the command travel on along its route, unlike the volume commands, which end
        // here.
        return FALSE;
      case kVolumeUp:
        if (m_volume.GetSafeHwnd()) m_volume.PageUp();
        return TRUE;
      case kVolumeDown:
        if (m_volume.GetSafeHwnd()) m_volume.PageDown();
        return TRUE;
      case 5033:
      case 5034:
      case 5035:
      case 5036:
        // An empty slot and the commands 949 to 951 are not forwarded, the same rule as for the
        // right-click actions; the click is used up either way.
        if (const int command = options.actions[CustomIndex(nID)]; command != 0 && (command < 949 || command > 951))
          ForwardToOwner(static_cast<UINT>(command));
        return TRUE;
      default:
        break;
    }
  }
  return CToolBar::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

void CPlayerToolBar::ShowMatrixMenu(CPoint screen) {
  CMenu menu;
  if (!menu.CreatePopupMenu()) return;
  menu.AppendMenu(MF_STRING, 1, L"Auto (companion INI)");
  menu.AppendMenu(MF_SEPARATOR, 0, nullptr);
  menu.AppendMenu(MF_STRING, 2, L"Off (Quor-Lossless)");
  menu.AppendMenu(MF_STRING, 3, L"Stereo (passthrough)");
  menu.AppendMenu(MF_STRING, 4, L"Quadraphonic SQ");
  menu.AppendMenu(MF_STRING, 5, L"Quadraphonic QS / Quark");
  menu.AppendMenu(MF_STRING, 6, L"Dolby Surround");
  menu.AppendMenu(MF_STRING, 7, L"Dolby Pro Logic");
  menu.AppendMenu(MF_STRING, 8, L"Dolby Pro Logic II");
  const UINT choice = static_cast<UINT>(
      ::TrackPopupMenu(menu.GetSafeHmenu(), TPM_RETURNCMD | TPM_RIGHTBUTTON, screen.x, screen.y, 0, m_hWnd, nullptr));
  // TPM_RETURNCMD gives the chosen id, or 0 when the menu is dismissed, which changes nothing.
  // Item 1 becomes -1, item 2 becomes 1 and item 8 becomes 7.
  if (choice >= 1 && choice <= 8) m_owner->SetMatrixModeForCurrentItem(choice == 1 ? -1 : static_cast<int>(choice) - 1);
}

// ------------------------------------------------------------------ mouse

int CPlayerToolBar::ButtonAt(CPoint point) const {
  // Spacers and separators are found like buttons, so callers have to test the style themselves;
  // -1 means the point hits nothing visible.
  for (int i = 0; i < GetCount(); ++i) {
    if (IsButtonHidden(GetItemID(i))) continue;
    CRect r;
    GetItemRect(i, &r);
    if (r.PtInRect(point)) return i;
  }
  return -1;
}

void CPlayerToolBar::OnLButtonDown(UINT flags, CPoint point) {
  const int index = ButtonAt(point);
  const bool shift = (flags & MK_SHIFT) != 0;
  // Shift starts the control's own drag of a button; OnQueryInsert needs to know later which one
  // it was.
  if (shift) m_dragSource = index;
  TBBUTTON button{};
  if (index >= 0) SendMessage(TB_GETBUTTON, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&button));
  // A disabled button counts as empty space, where a press drags the main window, except with
  // Shift, so that it can still be moved along the bar.
  const bool empty = index < 0 || IsSeparatorStyle(button.fsStyle) || (!shift && !(button.fsState & TBSTATE_ENABLED));
  if (empty) {
    if (!m_owner->IsFullScreenMode()) {
      CPoint screen = point;
      ClientToScreen(&screen);
      m_owner->BarMainWindow()->PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(screen.x, screen.y));
    }
    return;
  }
  m_pressedLeft = index;
  CToolBar::OnLButtonDown(flags, point);
}

void CPlayerToolBar::OnLButtonDblClk(UINT flags, CPoint point) {
  const int index = ButtonAt(point);
  // A double click beside the buttons must not reach the control, which would open its customise
  // dialog.
  if (index < 0) return;
  TBBUTTON button{};
  SendMessage(TB_GETBUTTON, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&button));
  if (IsSeparatorStyle(button.fsStyle) || !(button.fsState & TBSTATE_ENABLED)) return;
  CToolBar::OnLButtonDblClk(flags, point);
}

void CPlayerToolBar::OnRButtonDown(UINT flags, CPoint point) {
  const int index = ButtonAt(point);
  TBBUTTON button{};
  if (index >= 0) SendMessage(TB_GETBUTTON, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&button));
  if (index < 0 || IsSeparatorStyle(button.fsStyle) || !(button.fsState & TBSTATE_ENABLED)) {
    if (!m_owner->IsFullScreenMode()) {
      CPoint screen = point;
      ClientToScreen(&screen);
      m_owner->BarMainWindow()->PostMessage(WM_NCRBUTTONDOWN, HTCAPTION, MAKELPARAM(screen.x, screen.y));
    }
    return;
  }
  m_pressedRight = index;
  CToolBar::OnRButtonDown(flags, point);
}

void CPlayerToolBar::OnRButtonUp(UINT flags, CPoint point) {
  CToolBar::OnRButtonUp(flags, point);
  const int index = ButtonAt(point);
  // A right click counts only when the button is released where it was pressed; leaving it in
  // between cancels the action.
  if (index < 0 || index != m_pressedRight) return;
  m_pressedRight = -1;
  const UINT command = GetItemID(index);
  switch (command) {
    case 887:
      ForwardToOwner(800);
      break;
    case 890:
      ForwardToOwner(804);
      break;
    case 891:
      ForwardToOwner(892);
      break;
    case toolbar::kMute:
      ForwardToOwner(952);
      break;
    case 921:
      ForwardToOwner(919);
      break;
    case 922:
      ForwardToOwner(920);
      break;
    case 5033:
    case 5034:
    case 5035:
    case 5036:
      if (const int right = m_owner->ToolBarSettings().rightActions[CustomIndex(command)];
          right != 0 && (right < 949 || right > 951))
        ForwardToOwner(static_cast<UINT>(right));
      break;
    case toolbar::kMatrix:
      if (m_owner->CanSwitchMatrixRoute()) {
        CPoint screen = point;
        ClientToScreen(&screen);
        ShowMatrixMenu(screen);
      }
      break;
    default:
      break;
  }
}

void CPlayerToolBar::OnMouseMove(UINT flags, CPoint point) {
  // The insert notification carries no mouse position, so OnQueryInsert uses the last one noted
  // here.
  m_lastMouse = point;
  CToolBar::OnMouseMove(flags, point);
}

BOOL CPlayerToolBar::OnSetCursor(CWnd* window, UINT hitTest, UINT message) {
  if (hitTest == HTCLIENT) {
    CPoint point;
    ::GetCursorPos(&point);
    ScreenToClient(&point);
    const int index = ButtonAt(point);
    TBBUTTON button{};
    // The hand appears only over buttons that would react; spacers and disabled buttons keep the
    // default cursor.
    if (index >= 0 && SendMessage(TB_GETBUTTON, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&button)) &&
        !IsSeparatorStyle(button.fsStyle) && (button.fsState & TBSTATE_ENABLED)) {
      ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
      return TRUE;
    }
  }
  return CToolBar::OnSetCursor(window, hitTest, message);
}

// ------------------------------------------------------------------ customising

void CPlayerToolBar::OnQueryDelete(NMHDR* header, LRESULT* result) {
  const auto* info = reinterpret_cast<NMTOOLBARW*>(header);
  // The spacer, the trailing separator and Mute cannot be removed: with 12 items those are 0, 10
  // and 11.
  const int n = GetCount();
  *result = (info->iItem == 0 || info->iItem == n - 2 || info->iItem == n - 1) ? FALSE : TRUE;
}

void CPlayerToolBar::OnQueryInsert(NMHDR* header, LRESULT* result) {
  const auto* info = reinterpret_cast<NMTOOLBARW*>(header);
  // Allowed places run from 1 up to Mute's own index. A drop at that index lands behind the
  // separator, and ApplyLayoutChange moves it back in front.
  const int mute = GetCount() - 1;
  *result = (info->iItem <= 0 || info->iItem > mute) ? FALSE : TRUE;
  if (!*result || m_customizing || m_dragSource < 0) return;
  // Shift+drag: a drop just right of the dragged button, or of the last
  // movable button onto Mute's place, would leave it where it is.
  CRect source;
  GetItemRect(m_dragSource, &source);
  // Looks half a button's width to the right of the mouse: with a dragged button 40 wide and the
  // mouse at 100, the point tested is 120.
  const CPoint ahead(m_lastMouse.x + source.Width() / 2, m_lastMouse.y);
  const int next = m_dragSource + 1;
  if (next < GetCount()) {
    CRect nextRect;
    GetItemRect(next, &nextRect);
    if (nextRect.PtInRect(ahead)) *result = FALSE;
  }
  const int lastMovable = CommandToIndex(toolbar::kTrailingSeparator) - 1;
  if (m_dragSource == lastMovable && info->iItem == mute) *result = FALSE;
}

void CPlayerToolBar::OnBeginAdjust(NMHDR*, LRESULT* result) {
  m_customizing = true;
  *result = 0;
}

void CPlayerToolBar::OnEndAdjust(NMHDR*, LRESULT* result) {
  // The flag must be cleared first, because SaveButtonLayout returns without writing while it is
  // set.
  m_customizing = false;
  SaveButtonLayout();
  *result = 0;
}

void CPlayerToolBar::OnInitCustomize(NMHDR*, LRESULT* result) { *result = TBNRF_HIDEHELP; }

void CPlayerToolBar::OnGetButtonInfo(NMHDR* header, LRESULT* result) {
  auto* info = reinterpret_cast<NMTOOLBARW*>(header);
  const std::vector<UINT> available = toolbar::AvailableButtons();
  *result = FALSE;
  // The control asks for index 0, 1, 2 and so on to fill its dialog; FALSE past the end of the
  // list tells it to stop.
  if (info->iItem < 0 || static_cast<size_t>(info->iItem) >= available.size()) return;
  const UINT command = available[static_cast<size_t>(info->iItem)];
  const ToolBarButtonRecord* record = toolbar::FindButton(command);
  if (!record) return;
  info->tbButton = TBBUTTON{};
  info->tbButton.iBitmap = record->image;
  info->tbButton.idCommand = static_cast<int>(command);
  info->tbButton.fsStyle = static_cast<BYTE>(record->style);
  if (info->pszText && info->cchText > 0) {
    // wcsncpy adds no terminator when the text fills the buffer, so the last character is set by
    // hand. A buffer of 128 takes at most 127 characters of text.
    wcsncpy(info->pszText, record->text.GetString(), static_cast<size_t>(info->cchText) - 1);
    info->pszText[info->cchText - 1] = L'\0';
  }
  *result = TRUE;
}

void CPlayerToolBar::OnResetLayout(NMHDR*, LRESULT* result) {
  ResetButtonLayout();
  *result = 0;
}

void CPlayerToolBar::OnToolbarChange(NMHDR*, LRESULT* result) {
  // Runs for each change, also while the customise dialog is open; the layout follows at once, but
  // the profile is written only when the dialog closes.
  ApplyLayoutChange();
  *result = 0;
}

// ------------------------------------------------------------------ drawing

COLORREF CPlayerToolBar::Background() const {
  return m_owner->BarSettings().modernTheme ? ThemeColors.WindowBackground : ::GetSysColor(COLOR_BTNFACE);
}

BOOL CPlayerToolBar::OnEraseBkgnd(CDC* dc) {
  CRect client;
  GetClientRect(&client);
  dc->FillSolidRect(&client, Background());
  return TRUE;
}

void CPlayerToolBar::OnNcPaint() {
  CWindowDC dc(this);
  CRect window, client;
  GetWindowRect(&window);
  GetClientRect(&client);
  ClientToScreen(&client);
  // The window DC starts at the window's corner, so both rectangles are shifted there. A window at
  // 100, 500 with its client area at 102, 502 gives a client rectangle starting at 2, 2, which is
  // cut out before the border is filled.
  client.OffsetRect(-window.left, -window.top);
  window.OffsetRect(-window.left, -window.top);
  dc.ExcludeClipRect(&client);
  dc.FillSolidRect(&window, Background());
  Invalidate(FALSE);
}

void CPlayerToolBar::OnCustomDraw(NMHDR* header, LRESULT* result) {
  auto* draw = reinterpret_cast<NMTBCUSTOMDRAW*>(header);
  CDC* dc = CDC::FromHandle(draw->nmcd.hdc);
  const bool modern = m_owner->BarSettings().modernTheme;
  switch (draw->nmcd.dwDrawStage) {
    case CDDS_PREPAINT: {
      CRect client;
      GetClientRect(&client);
      dc->FillSolidRect(&client, Background());
      *result = CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
      return;
    }
    case CDDS_PREERASE:
      // The control is about to erase its background, which also lies behind the slider, so the
      // slider is redrawn.
      if (m_volume.GetSafeHwnd()) m_volume.Invalidate(TRUE);
      *result = 0;
      return;
    case CDDS_ITEMPREPAINT:
      if (!modern) {
        *result = TBCDRF_NOOFFSET | CDRF_NOTIFYPOSTPAINT;
        return;
      }
      {
        const UINT state = draw->nmcd.uItemState;
        COLORREF fill = CLR_NONE;
        // Only one fill is used when several states apply: checked goes before pressed, and
        // pressed before hot. With none of them the button gets neither fill nor frame.
        if (state & CDIS_CHECKED)
          fill = ThemeColors.ToolBarButtonChecked;
        else if (state & CDIS_SELECTED)
          fill = ThemeColors.ToolBarButtonPressed;
        else if (state & CDIS_HOT)
          fill = ThemeColors.ToolBarButtonHot;
        if (fill != CLR_NONE) {
          CRect r(draw->nmcd.rc);
          dc->FillSolidRect(&r, fill);
          CBrush frame(ThemeColors.ToolBarButtonBorder);
          dc->FrameRect(&r, &frame);
        }
      }
      *result = TBCDRF_NOBACKGROUND | TBCDRF_NOOFFSET | CDRF_NOTIFYPOSTPAINT;
      return;
    case CDDS_ITEMPOSTPAINT: {
      const int n = GetCount();
      // The control draws both spacers as separators, so they are painted over with the background
      // and look like plain gaps.
      for (int index : {n - 2, 0}) {
        if (index < 0) continue;
        CRect r;
        GetItemRect(index, &r);
        dc->FillSolidRect(&r, Background());
      }
      *result = CDRF_SKIPDEFAULT;
      return;
    }
    default:
      *result = 0;
      return;
  }
}
