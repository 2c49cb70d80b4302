/*
 * Chooses the video, audio and subtitle renderers, shows how far the video renderer is supported,
 * and stores the choice on Apply. The video and subtitle boxes carry renderer ids as item data,
 * while the audio box works by position: its index picks a name from audioRendererNames. A change
 * of video renderer goes through ShowVideoRenderer, which corrects the subtitle choice, then
 * refreshes the tooltip, the status and the subtitle list. OnApply first checks that the renderer
 * is available, then adjusts hardware decoding while the old renderer is still stored, and only
 * then writes the settings.
 */
#include "options/PPageOutput.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <vector>

#include "app/AudioRendererList.h"
#include "app/VendrakeApp.h"
#include "common/ComModules.h"
#include "common/ComboBoxHelpers.h"
#include "dialogs/SvgImage.h"
#include "options/OptionsIds.h"
#include "platform/comctl/commctrl.h"
#include "platform/d3d11/d3d11.h"
#include "theme/Dpi.h"

IMPLEMENT_DYNAMIC(CPPageOutput, CQMVThemePPageBase)

BEGIN_MESSAGE_MAP(CPPageOutput, CQMVThemePPageBase)
ON_UPDATE_COMMAND_UI(IDC_OUT_VIDEO_SETTINGS, &CPPageOutput::OnUpdateVideoRendererSettings)
ON_UPDATE_COMMAND_UI(IDC_OUT_AUDIO_SETTINGS, &CPPageOutput::OnUpdateAudioRendererSettings)
ON_CBN_SELCHANGE(IDC_OUT_VIDEO, &CPPageOutput::OnVideoRendererChange)
ON_CBN_SELCHANGE(IDC_OUT_AUDIO, &CPPageOutput::OnAudioRendererChange)
ON_CBN_SELCHANGE(IDC_OUT_SUBTITLE, &CPPageOutput::OnSubtitleRendererChange)
END_MESSAGE_MAP()

namespace {

// Both WASAPI entries are stored under this name; the DeviceMode value in the section below tells
// them apart.
constexpr wchar_t kQmvAudioRenderer[] = L"QMV Audio Renderer";
constexpr wchar_t kQmvAudioRendererSection[] = L"Filters\\QMV Audio Renderer";
constexpr wchar_t kHwAccelSection[] = L"Internal Filters\\LAVVideo\\HWAccel";
constexpr int kEvrCustomPresenter = 11;

// {9852A670-F845-491B-9BE6-EBD841B8A613}
constexpr CLSID kSubweaveClsid = {0x9852A670, 0xF845, 0x491B, {0x9B, 0xE6, 0xEB, 0xD8, 0x41, 0xB8, 0xA6, 0x13}};
// {2DFCB782-EC20-4A7C-B530-4577ADB33F21}
constexpr CLSID kXySubFilterClsid = {0x2DFCB782, 0xEC20, 0x4A7C, {0xB5, 0x30, 0x45, 0x77, 0xAD, 0xB3, 0x3F, 0x21}};
// Filters that work on decoded frames in system memory: with one of them in
// the graph the decoder must copy its pictures back.
constexpr CLSID kFrameProcessingFilters[] = {
    kSubweaveClsid,
    {0x93A22E7A, 0x5091, 0x45EF, {0xBA, 0x61, 0x6D, 0xA2, 0x61, 0x56, 0xA5, 0xD0}},
    {0x0B390488, 0xD80F, 0x4A68, {0x84, 0x08, 0x48, 0xDC, 0x19, 0x9F, 0x0E, 0x97}},
    {0xE5E2C1A6, 0xC90F, 0x4247, {0x8B, 0xF5, 0x60, 0x4F, 0xB1, 0x80, 0xA9, 0x32}},
    {0x3AB7506B, 0xFC4A, 0x4144, {0x8E, 0xE3, 0xA9, 0x7F, 0xAB, 0x4F, 0x9C, 0xB3}},
};

// None is for renderers that get neither icon nor status text, such as 8 and 9 in the table below.
enum class Status { None, Supported, Partial, Unsupported };

// Ties a renderer id, as kept in DSVidRen, to its tooltip text and its level of support.
struct RendererInfo {
  int id;
  UINT description;
  Status status;
};

// Holds the same ids as the list OnInitDialog checks the stored renderer against, so a new
// renderer must be added to both.
constexpr RendererInfo kRenderers[] = {
    {0, IDS_OUT_DESC_VMR7, Status::Unsupported},       {2, IDS_OUT_DESC_OVERLAY, Status::Unsupported},
    {4, IDS_OUT_DESC_VMR9, Status::Unsupported},       {6, IDS_OUT_DESC_VMR9_RENDERLESS, Status::Unsupported},
    {7, IDS_OUT_DESC_DXR, Status::Unsupported},        {8, IDS_OUT_DESC_NULL_ANY, Status::None},
    {9, IDS_OUT_DESC_NULL_UNCOMPRESSED, Status::None}, {10, IDS_OUT_DESC_EVR, Status::Unsupported},
    {11, IDS_OUT_DESC_EVR_CP, Status::Partial},        {12, IDS_OUT_DESC_MADVR, Status::Supported},
    {13, IDS_OUT_DESC_SYNC, Status::Partial},          {14, IDS_OUT_DESC_QMV_VR, Status::Supported},
};

// Gives null for an id not in the table; callers then show an empty description, and the status
// counts as unsupported.
const RendererInfo* FindRenderer(int id) {
  for (const RendererInfo& info : kRenderers)
    if (info.id == id) return &info;
  return nullptr;
}

bool IsOneOf(int value, std::initializer_list<int> set) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

// An "SVG" resource drawn square at the size, as an icon; null when it cannot be made.
HICON LoadSvgIcon(UINT id, int size) {
  CImage image;
  const SvgResourceImage source{id, size, 0};
  if (FAILED(source.Load(image)) || image.IsNull()) return nullptr;
  // An all-zero mask leaves the shape to the colour picture. Rows of a one-bit bitmap are padded
  // to 16 bits: 16 pixels take 2 bytes a row and 32 in all, 20 pixels take 4 bytes a row and 80 in
  // all.
  std::vector<BYTE> bits(static_cast<size_t>((image.GetWidth() + 15) / 16 * 2 * image.GetHeight()), 0);
  HBITMAP maskBitmap = ::CreateBitmap(image.GetWidth(), image.GetHeight(), 1, 1, bits.data());
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = image;
  info.hbmMask = maskBitmap;
  // The system copies both bitmaps into the icon, so the mask can be deleted here and the image
  // can free its own. The caller owns the icon and must destroy it.
  HICON icon = ::CreateIconIndirect(&info);
  if (maskBitmap) ::DeleteObject(maskBitmap);
  return icon;
}

}  // namespace

CPPageOutput::CPPageOutput() : CQMVThemePPageBase(IDD_PPAGEOUTPUT, IDD_PPAGEOUTPUT) {}

// The page owns its three icons, including the warning one, and the status control merely shows
// them. An icon that failed to load is null and is skipped.
CPPageOutput::~CPPageOutput() {
  for (HICON icon : {supportedIcon, unsupportedIcon, partialIcon})
    if (icon) ::DestroyIcon(icon);
}

void CPPageOutput::DoDataExchange(CDataExchange* dx) {
  CQMVThemePPageBase::DoDataExchange(dx);
  DDX_Control(dx, IDC_OUT_VIDEO, m_videoRendererCtrl);
  DDX_Control(dx, IDC_OUT_AUDIO, m_audioRendererCtrl);
  DDX_Control(dx, IDC_OUT_SUBTITLE, m_subtitleRendererCtrl);
  DDX_Control(dx, IDC_OUT_STATUS_ICON, m_statusIcon);
  // The audio choice alone is exchanged as an index, so every UpdateData(TRUE) refreshes it. The
  // video and subtitle ids are read from item data in their handlers.
  DDX_CBIndex(dx, IDC_OUT_AUDIO, audioRendererIndex);
}

BOOL CPPageOutput::OnInitDialog() {
  CQMVThemePPageBase::OnInitDialog();
  CAppSettings* s = AfxGetAppSettings();
  CWinApp* app = AfxGetApp();
  // Without settings the page starts from the renderer it offers anyway.
  const int storedRenderer = s ? s->DSVidRen : kEvrCustomPresenter;
  videoRendererId = storedRenderer;
  subtitleRendererId = s ? s->GetEffectiveSubtitleRenderer() : 0;

  m_audioRendererCtrl.SetRedraw(FALSE);
  m_audioRendererCtrl.ResetContent();
  audioRendererNames.clear();
  // Each entry added to the box is matched by one name added to audioRendererNames. The two must
  // stay in the same order, so the box has to keep its entries as they were inserted.
  wasapiSharedIndex = m_audioRendererCtrl.AddString(LoadPageString(IDS_OUT_WASAPI_SHARED));
  audioRendererNames.emplace_back(kQmvAudioRenderer);
  wasapiExclusiveIndex = m_audioRendererCtrl.AddString(LoadPageString(IDS_OUT_WASAPI_EXCLUSIVE));
  audioRendererNames.emplace_back(kQmvAudioRenderer);
  const int deviceMode = app ? static_cast<int>(app->GetProfileInt(kQmvAudioRendererSection, L"DeviceMode", 0)) : 0;
  // 1 selects exclusive mode; other values, and a missing one, select shared mode. A DirectSound
  // device matched below overrides this.
  audioRendererIndex = deviceMode == 1 ? wasapiExclusiveIndex : wasapiSharedIndex;
  if (auto renderers = EnumerateAudioRenderers()) {
    for (const auto& [shown, moniker] : *renderers) {
      if (!IsDirectSoundRendererName(moniker)) continue;
      CString text = shown;
      // The prefix is 12 characters long and compared without regard to case: "directsound:
      // Speakers" stays as it is, "Speakers" becomes "DirectSound: Speakers". The stored name
      // remains the moniker, not this text.
      if (shown.GetLength() < 12 || shown.Left(12).CompareNoCase(L"DirectSound:") != 0) text = L"DirectSound: " + shown;
      const int item = m_audioRendererCtrl.AddString(text);
      audioRendererNames.push_back(moniker);
      // When no device matches the stored name, the WASAPI entry chosen above stays selected.
      if (s && moniker.CompareNoCase(s->AudioRendererType) == 0) audioRendererIndex = item;
    }
  }
  FitComboDropDownWidth(m_audioRendererCtrl.GetSafeHwnd());
  m_audioRendererCtrl.SetRedraw(TRUE);

  int shownRenderer = storedRenderer;
  // A stored id outside the table, such as 5, gives way to the first available of 14, 12, 11 and
  // 6, or to 11 when none of them is.
  if (!IsOneOf(storedRenderer, {0, 2, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14})) {
    shownRenderer = kEvrCustomPresenter;
    for (int candidate : {14, 12, 11, 6}) {
      if (CAppSettings::IsVideoRendererAvailable(candidate)) {
        shownRenderer = candidate;
        break;
      }
    }
  }

  // Puts audioRendererIndex into the box, so it must come after the list is filled and the index
  // is settled.
  UpdateData(FALSE);

  int dpi = GetWindowDpi(m_hWnd);
  if (!dpi) dpi = 96;
  const int iconSize = ::GetSystemMetricsForDpi(SM_CXSMICON, static_cast<UINT>(dpi));
  // The icons must exist before ShowVideoRenderer runs, since it hands them to the status control.
  supportedIcon = LoadSvgIcon(IDR_OUT_SUPPORTED, iconSize);
  unsupportedIcon = LoadSvgIcon(IDR_OUT_UNSUPPORTED, iconSize);
  ::LoadIconWithScaleDown(nullptr, IDI_WARNING, iconSize, iconSize, &partialIcon);

  PlaceSettingsButton(IDC_OUT_VIDEO_SETTINGS, IDC_OUT_VIDEO);
  PlaceSettingsButton(IDC_OUT_AUDIO_SETTINGS, IDC_OUT_AUDIO);

  CreateToolTips();
  if (m_wndToolTip.GetSafeHwnd()) {
    // The tools start with empty texts; SetToolText can only change the text of a tool that is
    // already registered.
    for (UINT id : {IDC_OUT_VIDEO, IDC_OUT_STATUS_ICON, IDC_OUT_STATUS_TEXT}) m_wndToolTip.AddTool(GetDlgItem(id), L"");
  }

  videoRendererId = shownRenderer;
  ShowVideoRenderer();

  // This player draws through the Enhanced Video Renderer with its own
  // presenter only.
  m_videoRendererCtrl.ResetContent();
  const int item = m_videoRendererCtrl.AddString(LoadPageString(IDS_OUT_EVR_SOFTWARE));
  m_videoRendererCtrl.SetItemData(item, kEvrCustomPresenter);
  m_videoRendererCtrl.SetCurSel(item);
  // From here on the page's choice is 11, and OnApply stores it in place of another renderer once
  // it is found available.
  videoRendererId = kEvrCustomPresenter;
  m_videoRendererCtrl.EnableWindow(FALSE);
  GetDlgItem(IDC_OUT_VIDEO_SETTINGS)->ShowWindow(SW_HIDE);
  return TRUE;
}

void CPPageOutput::SetToolText(UINT control, const CString& text) {
  if (m_wndToolTip.GetSafeHwnd()) m_wndToolTip.UpdateTipText(text, GetDlgItem(control));
}

// Makes the button a square as high as its combo box and lines its right edge up with that of the
// subtitle box. If one of the three controls is missing, nothing moves.
void CPPageOutput::PlaceSettingsButton(UINT button, UINT box) {
  CWnd* buttonWnd = GetDlgItem(button);
  CWnd* boxWnd = GetDlgItem(box);
  CWnd* subtitles = GetDlgItem(IDC_OUT_SUBTITLE);
  if (!buttonWnd || !boxWnd || !subtitles) return;
  CRect boxRect, reference;
  boxWnd->GetWindowRect(&boxRect);
  ScreenToClient(&boxRect);
  subtitles->GetWindowRect(&reference);
  ScreenToClient(&reference);
  const int h = boxRect.Height();
  buttonWnd->SetWindowPos(nullptr, reference.right - h, boxRect.top, h, h, SWP_NOZORDER | SWP_NOACTIVATE);
  // The picture takes about 70% of the height, made one pixel larger when the rest is odd so that
  // both margins are equal. A height of 23 gives 16 with 7 left over, so 17 is used, with 3 pixels
  // on either side.
  int size = h * 7 / 10;
  if ((h - size) % 2) ++size;
  SetButtonIcon(button, ButtonImageDescriptor{IDR_OUT_SETTINGS, size, 0}, 1);
}

void CPPageOutput::UpdateVideoRendererStatus() {
  const RendererInfo* info = FindRenderer(videoRendererId);
  const Status status = info ? info->status : Status::Unsupported;
  HICON icon = nullptr;
  UINT text = 0;
  switch (status) {
    case Status::Supported:
      icon = supportedIcon;
      text = IDS_OUT_STATUS_SUPPORTED;
      break;
    case Status::Partial:
      icon = partialIcon;
      text = IDS_OUT_STATUS_PARTIAL;
      break;
    case Status::Unsupported:
      icon = unsupportedIcon;
      text = IDS_OUT_STATUS_UNSUPPORTED;
      break;
    case Status::None:
      break;
  }
  m_statusIcon.SetIcon(icon);
  // Icon and text are hidden separately: an icon that could not be loaded leaves the status text
  // showing.
  m_statusIcon.ShowWindow(icon ? SW_SHOW : SW_HIDE);
  CWnd* statusText = GetDlgItem(IDC_OUT_STATUS_TEXT);
  statusText->SetWindowText(text ? LoadPageString(text) : CString());
  statusText->ShowWindow(text ? SW_SHOW : SW_HIDE);
  const CString description = info ? LoadPageString(info->description) : CString();
  SetToolText(IDC_OUT_STATUS_ICON, description);
  SetToolText(IDC_OUT_STATUS_TEXT, description);
}

void CPPageOutput::UpdateSubtitleRendererList() {
  m_subtitleRendererCtrl.SetRedraw(FALSE);
  m_subtitleRendererCtrl.ResetContent();
  const CString unavailable = L"   " + LoadPageString(IDS_OUT_UNAVAILABLE);
  // The item data is the number stored in SubtitleRenderer: 0, 1 and 2 for the renderers and 4 for
  // none. Positions vary with the video renderer, so they cannot stand for the choice.
  auto add = [this](const CString& text, int choice) {
    const int item = m_subtitleRendererCtrl.AddString(text);
    m_subtitleRendererCtrl.SetItemData(item, static_cast<DWORD_PTR>(choice));
  };
  if (CAppSettings::SubtitleRendererSupportsVideoRenderer(0, videoRendererId))
    add(LoadPageString(IDS_OUT_SUB_INTERNAL), 0);
  // A renderer that is not registered is still listed, with a note that it is unavailable.
  if (CAppSettings::SubtitleRendererSupportsVideoRenderer(1, videoRendererId))
    add(LoadPageString(IDS_OUT_SUB_SUBWEAVE) + (IsClsidRegistered(kSubweaveClsid) ? CString() : unavailable), 1);
  if (CAppSettings::SubtitleRendererSupportsVideoRenderer(2, videoRendererId))
    add(LoadPageString(IDS_OUT_SUB_XYSUBFILTER) + (IsClsidRegistered(kXySubFilterClsid) ? CString() : unavailable), 2);
  // Added without a condition, so the list is never empty and entry 0 can be selected.
  add(LoadPageString(IDS_OUT_SUB_NONE), 4);
  m_subtitleRendererCtrl.SetCurSel(0);
  if (m_subtitleRendererCtrl.IsWindowEnabled())
    m_subtitleRendererCtrl.SelectByItemData(static_cast<DWORD_PTR>(subtitleRendererId));
  // With "none" as the sole entry there is nothing to choose. The disabled box also tells OnApply
  // to leave the stored subtitle renderer alone.
  m_subtitleRendererCtrl.EnableWindow(m_subtitleRendererCtrl.GetCount() > 1);
  FitComboDropDownWidth(m_subtitleRendererCtrl.GetSafeHwnd());
  m_subtitleRendererCtrl.SetRedraw(TRUE);
  m_subtitleRendererCtrl.Invalidate();
}

// OnApply calls this too, to refresh the page after it has gone back to the stored renderer.
void CPPageOutput::OnVideoRendererChange() {
  UpdateData(TRUE);
  if (const int item = m_videoRendererCtrl.GetCurSel(); item >= 0)
    videoRendererId = static_cast<int>(m_videoRendererCtrl.GetItemData(item));
  ShowVideoRenderer();
  SetModified();
}

void CPPageOutput::ShowVideoRenderer() {
  // A renderer that draws subtitles itself keeps only the choices that work with it.
  CAppSettings* s = AfxGetAppSettings();
  if (s && videoRendererId != s->DSVidRen && IsOneOf(videoRendererId, {6, 7, 11, 12, 13, 14})) {
    // Internal (0), none (4) and a registered 2 are kept; the rest falls back to 0, so 1 becomes
    // 0. A renderer equal to the stored one skips this. It must happen before the subtitle list is
    // rebuilt, which selects by this id.
    if (!(subtitleRendererId == 0 || subtitleRendererId == 4 ||
          (subtitleRendererId == 2 && IsClsidRegistered(kXySubFilterClsid))))
      subtitleRendererId = 0;
  }
  const RendererInfo* info = FindRenderer(videoRendererId);
  SetToolText(IDC_OUT_VIDEO, info ? LoadPageString(info->description) : CString());
  UpdateVideoRendererStatus();
  UpdateSubtitleRendererList();
}

void CPPageOutput::OnAudioRendererChange() {
  UpdateData(TRUE);
  SetModified();
}

void CPPageOutput::OnSubtitleRendererChange() {
  UpdateData(TRUE);
  SetModified();
  if (const int item = m_subtitleRendererCtrl.GetCurSel(); item >= 0)
    subtitleRendererId = static_cast<int>(m_subtitleRendererCtrl.GetItemData(item));
}

void CPPageOutput::OnUpdateVideoRendererSettings(CCmdUI* ui) {
  ui->Enable(IsOneOf(videoRendererId, {6, 11, 12, 13, 14}));
}

void CPPageOutput::OnUpdateAudioRendererSettings(CCmdUI* ui) {
  const int item = m_audioRendererCtrl.GetCurSel();
  // Just the two WASAPI entries have settings; the DirectSound devices do not.
  ui->Enable(item >= 0 && (item == wasapiSharedIndex || item == wasapiExclusiveIndex));
}

// Brings the decoder mode into line with a change of renderer. Mode 3 is written when a filter or
// the subtitle renderer needs frames in system memory, mode 4 when nothing does.
void CPPageOutput::AdjustHardwareDecoding() {
  CWinApp* app = AfxGetApp();
  CAppSettings* s = AfxGetAppSettings();
  if (!app || !s) return;
  // A mode that was never stored reads as -1, matches neither case below and stays unset.
  const int mode = static_cast<int>(app->GetProfileInt(kHwAccelSection, L"HWAccel", static_cast<UINT>(-1)));
  bool frameProcessing = s->GetEffectiveSubtitleRenderer() == 1;
  if (!frameProcessing) {
    for (const auto& filter : s->m_filters) {
      // Empty entries, disabled filters and those with a merit of 0x200000 or less do not count.
      if (!filter || filter->fDisabled || filter->dwMerit <= 0x200000u) continue;
      if (std::find(std::begin(kFrameProcessingFilters), std::end(kFrameProcessingFilters), filter->clsid) !=
          std::end(kFrameProcessingFilters)) {
        frameProcessing = true;
        break;
      }
    }
  }
  if (mode == 5) {
    // Mode 5 stays if the GPU reports feature level 11.1 or higher and decoder profiles from AV1
    // profile 0 up; otherwise it is replaced without asking.
    const GpuDecoderCaps caps = m_probeGpu ? m_probeGpu() : GpuDecoderCaps{};
    if (!(caps.featureLevel >= D3D_FEATURE_LEVEL_11_1 && caps.decoderProfiles >= kGpuDecodeAv1Profile0))
      app->WriteProfileInt(kHwAccelSection, L"HWAccel", frameProcessing ? 3 : 4);
  } else if (mode == 3 && !frameProcessing) {
    // Asked only when nothing needs the frames copied back. Answering No keeps mode 3.
    if (AfxMessageBox(LoadPageString(IDS_OUT_COPYBACK_QUESTION), MB_YESNO | MB_ICONQUESTION) == IDYES)
      app->WriteProfileInt(kHwAccelSection, L"HWAccel", 4);
  }
}

BOOL CPPageOutput::OnApply() {
  UpdateData(TRUE);
  CAppSettings* s = AfxGetAppSettings();
  if (!s) return CQMVThemePPageBase::OnApply();
  // An unavailable renderer stops the Apply before a setting is written: the page comes to the
  // front, warns, goes back to the stored renderer and returns FALSE.
  if (!CAppSettings::IsVideoRendererAvailable(videoRendererId)) {
    if (CPropertySheet* sheet = GetParentSheet()) sheet->SetActivePage(this);
    AfxMessageBox(LoadPageString(IDS_OUT_NOT_INSTALLED), MB_ICONWARNING | MB_OK);
    m_videoRendererCtrl.SetCurSel(0);
    m_videoRendererCtrl.SelectByItemData(static_cast<DWORD_PTR>(s->DSVidRen));
    OnVideoRendererChange();
    return FALSE;
  }
  // Must precede the assignment below, after which the two ids would be equal and the adjustment
  // would never run.
  if (videoRendererId != s->DSVidRen) AdjustHardwareDecoding();
  s->DSVidRen = videoRendererId;
  // With no entry selected the index is -1 and the stored audio renderer stays.
  if (audioRendererIndex >= 0 && audioRendererIndex < static_cast<int>(audioRendererNames.size())) {
    s->AudioRendererType = audioRendererNames[static_cast<size_t>(audioRendererIndex)];
    // Both WASAPI entries store the same name, so the mode is saved beside it, 1 for exclusive and
    // 0 for shared, as OnInitDialog reads it. DirectSound devices leave it untouched.
    if (s->AudioRendererType == kQmvAudioRenderer) {
      if (CWinApp* app = AfxGetApp())
        app->WriteProfileInt(kQmvAudioRendererSection, L"DeviceMode",
                             audioRendererIndex == wasapiExclusiveIndex ? 1 : 0);
    }
  }
  // A disabled box offered no real choice, so the stored subtitle renderer is kept for a video
  // renderer that can use it.
  if (m_subtitleRendererCtrl.IsWindowEnabled()) {
    if (const int item = m_subtitleRendererCtrl.GetCurSel(); item >= 0) {
      subtitleRendererId = static_cast<int>(m_subtitleRendererCtrl.GetItemData(item));
      s->SubtitleRenderer = subtitleRendererId;
    }
  }
  return CQMVThemePPageBase::OnApply();
}
