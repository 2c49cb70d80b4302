/*
 * Shows the player's internal source filters and decoders as rows with check boxes, and stores the
 * ticks as on/off switches in the application settings. When the page opens, BuildFilterList fills
 * filterList with the rows that can be offered; each entry then goes to the source or the decoder
 * list, which keeps its address as the row's item data. Tooltips, check counts, menu commands and
 * OnApply reach a row's filter through that address, so filterList must not change while the rows
 * exist. Ticks stay in the list controls until OnApply copies them to the settings.
 */
#include "options/PPageInternalFilters.h"

#include <cwchar>

#include "app/VendrakeApp.h"
#include "graph/FGFilterLAV.h"
#include "options/OptionsIds.h"
#include "platform/comctl/commctrl.h"
#include "routing/QuorFilterSupport.h"
#include "theme/ThemeMenu.h"
#include "theme/ThemeSettings.h"

IMPLEMENT_DYNAMIC(CPPageInternalFiltersListBox, CQMVThemePlayerListCtrl)

BEGIN_MESSAGE_MAP(CPPageInternalFiltersListBox, CQMVThemePlayerListCtrl)
ON_NOTIFY_EX_RANGE(TTN_NEEDTEXTW, 0, 0xFFFF, &CPPageInternalFiltersListBox::OnToolTipText)
ON_WM_CONTEXTMENU()
END_MESSAGE_MAP()

IMPLEMENT_DYNAMIC(CPPageInternalFilters, CQMVThemePPageBase)

BEGIN_MESSAGE_MAP(CPPageInternalFilters, CQMVThemePPageBase)
ON_NOTIFY(LVN_ITEMCHANGED, IDC_IF_SOURCES, &CPPageInternalFilters::OnFilterItemChanged)
ON_NOTIFY(LVN_ITEMCHANGED, IDC_IF_TRANSFORMS, &CPPageInternalFilters::OnFilterItemChanged)
ON_BN_CLICKED(IDC_IF_LAV_SPLITTER, &CPPageInternalFilters::OnSplitterSettings)
ON_BN_CLICKED(IDC_IF_LAV_VIDEO, &CPPageInternalFilters::OnVideoDecoderSettings)
ON_BN_CLICKED(IDC_IF_LAV_AUDIO, &CPPageInternalFilters::OnAudioDecoderSettings)
END_MESSAGE_MAP()

namespace {

// Names the LAV filter that must be usable for a row to be listed. BuildFilterList drops rows
// whose filter is not; kAlways rows are listed regardless.
enum Need { kAlways, kSplitter, kAudio, kVideo };
// String ids that HintOf passes to LoadPageString. A row with 0 in place of an id has no tooltip.
constexpr UINT kHintVts = 14002, kHintRar = 14003, kHintLav = 14004, kHintLavMs = 14005;

// Template for one filter_t. The key is resolved to a switch index when the list is built, and a
// null label means the text depends on whether a component is installed at that moment.
struct Row {
  const wchar_t* label;
  int type;
  const wchar_t* key;
  UINT hint;
  Need need;
};

// Rows 3 onwards, in order; the two suite decoders come first with labels
// that depend on their files.
constexpr Row kRows[] = {
    {L"Quor-Lossless APE Source", 0, L"SRC_QUORAPE", 0, kAlways},
    {L"Quor-Lossless DSD Source", 0, L"SRC_QUORDSD", 0, kAlways},
    {nullptr, 0, L"SRC_QUORMOD", 0, kAlways},
    {L"AVI", 0, L"SRC_AVI", kHintLav, kSplitter},
    {L"Avisynth", 0, L"SRC_AVS", kHintLav, kSplitter},
    {L"CDDA (Audio CD)", 0, L"SRC_CDDA", 0, kAlways},
    {L"CDXA (VCD/SVCD/XCD)", 0, L"SRC_CDXA", 0, kAlways},
    {L"DirectShow Media", 0, L"SRC_DSM", 0, kAlways},
    {L"AC3", 0, L"SRC_AC3", kHintLav, kSplitter},
    {L"DTS/DTS-HD", 0, L"SRC_DTS", kHintLav, kSplitter},
    {L"DVD Video Title Set", 0, L"SRC_VTS", kHintVts, kAlways},
    {L"FLI/FLC", 0, L"SRC_FLIC", kHintLav, kSplitter},
    {L"FLAC", 0, L"SRC_FLAC", kHintLav, kSplitter},
    {L"FLV", 0, L"SRC_FLV", kHintLav, kSplitter},
    {L"GIF", 0, L"SRC_GIF", kHintLav, kSplitter},
    {L"Matroska", 0, L"SRC_MATROSKA", kHintLav, kSplitter},
    {L"MP4/MOV", 0, L"SRC_MP4", kHintLav, kSplitter},
    {L"MPEG Audio", 0, L"SRC_MPA", kHintLav, kSplitter},
    {L"MPEG PS/PVA", 0, L"SRC_MPEG", kHintLav, kSplitter},
    {L"MPEG TS", 0, L"SRC_MPEGTS", kHintLav, kSplitter},
    {L"WMV/ASF/DVR-MS", 0, L"SRC_ASF", kHintLavMs, kSplitter},
    {L"WTV", 0, L"SRC_WTV", kHintLav, kSplitter},
    {L"Ogg", 0, L"SRC_OGG", kHintLav, kSplitter},
    {L"RealMedia", 0, L"SRC_REALMEDIA", kHintLav, kSplitter},
    {L"APE", 0, L"SRC_APE", kHintLav, kSplitter},
    {L"HTTP(S)", 0, L"SRC_HTTP", kHintLav, kSplitter},
    {L"RTSP", 0, L"SRC_RTSP", kHintLav, kSplitter},
    {L"UDP", 0, L"SRC_UDP", kHintLav, kSplitter},
    {L"RTP", 0, L"SRC_RTP", kHintLav, kSplitter},
    {L"MMS", 0, L"SRC_MMS", kHintLav, kSplitter},
    {L"RTMP", 0, L"SRC_RTMP", kHintLav, kSplitter},
    {L"RAR", 0, L"SRC_RFS", kHintRar, kAlways},
    {L"Miscellaneous", 0, L"SRC_MISC", kHintLav, kSplitter},
    {L"AAC", 1, L"TRA_AAC", kHintLav, kAudio},
    {L"AC3/E-AC3/TrueHD/MLP", 1, L"TRA_AC3", kHintLav, kAudio},
    {L"DTS", 1, L"TRA_DTS", kHintLav, kAudio},
    {L"LPCM", 1, L"TRA_LPCM", kHintLav, kAudio},
    {L"MPEG Audio", 1, L"TRA_MPA", kHintLav, kAudio},
    {L"Vorbis", 1, L"TRA_VORBIS", kHintLav, kAudio},
    {L"FLAC", 1, L"TRA_FLAC", kHintLav, kAudio},
    {L"Nellymoser", 1, L"TRA_NELLY", kHintLav, kAudio},
    {L"ALAC", 1, L"TRA_ALAC", kHintLav, kAudio},
    {L"ALS", 1, L"TRA_ALS", kHintLav, kAudio},
    {L"AMR", 1, L"TRA_AMR", kHintLav, kAudio},
    {L"Opus", 1, L"TRA_OPUS", kHintLav, kAudio},
    {L"WMA 1/2", 1, L"TRA_WMA", kHintLav, kAudio},
    {L"WMA Pro", 1, L"TRA_WMAPRO", kHintLav, kAudio},
    {L"WMA Lossless", 1, L"TRA_WMALL", kHintLav, kAudio},
    {L"RealAudio", 1, L"TRA_RA", kHintLav, kAudio},
    {L"PS2 Audio (PCM/ADPCM)", 1, L"TRA_PS2AUD", kHintLav, kAudio},
    {L"Other PCM/ADPCM", 1, L"TRA_PCM", kHintLav, kAudio},
    {L"G726", 1, L"TRA_G726", kHintLav, kAudio},
    {L"G729", 1, L"TRA_G729", kHintLav, kAudio},
    {L"AC4", 1, L"TRA_AC4", kHintLav, kAudio},
    {L"Other audio formats", 1, L"TRA_OTHERAUDIO", kHintLav, kAudio},
    {L"MPEG-1 Video", 2, L"TRA_MPEG1", kHintLav, kVideo},
    {L"MPEG-2 Video", 2, L"TRA_MPEG2", kHintLav, kVideo},
    {L"RealVideo", 2, L"TRA_RV", kHintLav, kVideo},
    {L"H264/AVC", 2, L"TRA_H264", kHintLav, kVideo},
    {L"H265/HEVC", 2, L"TRA_HEVC", kHintLav, kVideo},
    {L"H266/VVC", 2, L"TRA_VVC", kHintLav, kVideo},
    {L"AV1", 2, L"TRA_AV1", kHintLav, kVideo},
    {L"VC1", 2, L"TRA_VC1", kHintLav, kVideo},
    {L"Xvid/MPEG-4", 2, L"TRA_XVID", kHintLav, kVideo},
    {L"DivX", 2, L"TRA_DIVX", kHintLav, kVideo},
    {L"MS MPEG-4", 2, L"TRA_MSMPEG4", kHintLav, kVideo},
    {L"FLV1/4", 2, L"TRA_FLV4", kHintLav, kVideo},
    {L"VP3/5/6", 2, L"TRA_VP356", kHintLav, kVideo},
    {L"VP8", 2, L"TRA_VP8", kHintLav, kVideo},
    {L"VP9", 2, L"TRA_VP9", kHintLav, kVideo},
    {L"WMV1/2/3", 2, L"TRA_WMV", kHintLavMs, kVideo},
    {L"SVQ1/3", 2, L"TRA_SVQ3", kHintLav, kVideo},
    {L"H263", 2, L"TRA_H263", kHintLav, kVideo},
    {L"AMV video", 2, L"TRA_AMVV", kHintLav, kVideo},
    {L"Theora", 2, L"TRA_THEORA", kHintLav, kVideo},
    {L"MJPEG", 2, L"TRA_MJPEG", kHintLav, kVideo},
    {L"Indeo 3/4/5", 2, L"TRA_INDEO", kHintLav, kVideo},
    {L"Screen Capture (TSCC, VMnc)", 2, L"TRA_SCREEN", kHintLav, kVideo},
    {L"FLIC", 2, L"TRA_FLIC", kHintLav, kVideo},
    {L"Microsoft Video", 2, L"TRA_MSVIDEO", kHintLav, kVideo},
    {L"v210/v410", 2, L"TRA_V210_V410", kHintLav, kVideo},
    {L"ProRes", 2, L"TRA_PRORES", kHintLav, kVideo},
    {L"DNxHD", 2, L"TRA_DNXHD", kHintLav, kVideo},
    {L"CFHD", 2, L"TRA_CFHD", kHintLav, kVideo},
    {L"Other video formats", 2, L"TRA_OTHERVIDEO", kHintLav, kVideo},
};

// Finds the key's position in the table for its type; audio and video decoders (types 1 and 2)
// share one table. The position doubles as the index into SrcFilters or TraFilters, so key tables
// and switch arrays must keep the same order. An unknown key gives -1, which Switch turns into
// null.
int SwitchIndex(int type, const wchar_t* key) {
  const InternalFilterKey* keys = type == 0 ? kSourceFilterKeys : kDecoderFilterKeys;
  const size_t count = type == 0 ? kSourceFilterCount : kDecoderFilterCount;
  for (size_t i = 0; i < count; ++i)
    if (std::wcscmp(keys[i].name, key) == 0) return static_cast<int>(i);
  return -1;
}

// Returns the setting behind a filter, or null when its index is negative or past the end of the
// key table. Callers must test for null: OnInitDialog then shows the row unchecked, and OnApply
// stores nothing for it.
bool* Switch(CAppSettings& s, const filter_t& filter) {
  if (filter.flag < 0) return nullptr;
  if (filter.type == 0)
    return static_cast<size_t>(filter.flag) < kSourceFilterCount ? &s.SrcFilters[filter.flag] : nullptr;
  return static_cast<size_t>(filter.flag) < kDecoderFilterCount ? &s.TraFilters[filter.flag] : nullptr;
}

// The file has to be present and of a supported version. Presence is tested first, so the version
// is not queried for a missing file.
bool LavUsable(LavFilterKind kind) {
  const CStringW path = CFGFilterLAV::GetFilterPath(kind);
  return QuorFilterSupport::IsPrivateFilePresent(path) && CFGFilterLAV::IsVersionSupported(path);
}

// A suite decoder counts as installed only together with its renderer; with just one of the two
// files its row is labelled "(not installed)".
bool BothPresent(const wchar_t* decoder, const wchar_t* renderer) {
  return QuorFilterSupport::IsPrivateFilePresent(QuorFilterSupport::PrivateFilterPath(decoder)) &&
         QuorFilterSupport::IsPrivateFilePresent(QuorFilterSupport::PrivateFilterPath(renderer));
}

}  // namespace

// Keeps only the array's address. The page relies on this, because its lists are declared, and so
// constructed, before filterList itself.
CPPageInternalFiltersListBox::CPPageInternalFiltersListBox(int listKind,
                                                           const CArray<filter_t, filter_t const&>& filters)
    : m_pFilters(&filters), m_listKind(listKind) {}

bool CPPageInternalFiltersListBox::Checked(int row) const { return ListRowChecked(*this, row); }

void CPPageInternalFiltersListBox::SetChecked(int row, bool checked) { SetListRowChecked(*this, row, checked); }

// Appends a row that points to the filter without owning it, so the filter must outlive the row
// and stay at its address. The item data is set before the check mark because OnFilterItemChanged
// ignores changes of rows that have no item data.
void CPPageInternalFiltersListBox::AddFilter(filter_t* filter, bool checked) {
  const int row = InsertItem(GetItemCount(), filter->label);
  SetItemData(row, reinterpret_cast<DWORD_PTR>(filter));
  SetChecked(row, checked);
}

// Recounts from zero rather than adjusting the totals, so it can be called after one change or
// many. The results decide which context menu commands are enabled.
void CPPageInternalFiltersListBox::UpdateCheckState() {
  for (int type = 0; type < 3; ++type) m_nbFiltersPerType[type] = m_nbChecked[type] = 0;
  for (int row = 0; row < GetItemCount(); ++row) {
    const auto* filter = reinterpret_cast<const filter_t*>(GetItemData(row));
    // The type indexes arrays of three elements, so anything outside 0 to 2 has to be skipped
    // here.
    if (!filter || filter->type < 0 || filter->type > 2) continue;
    ++m_nbFiltersPerType[filter->type];
    if (Checked(row)) ++m_nbChecked[filter->type];
  }
}

// Works from the counts of the last UpdateCheckState and does not look at the rows. With 3 audio
// decoders of which 1 is checked, 5 (1 != 3) and 6 (1 != 0) would both act; with all 3 checked
// only 6 would. A type without rows has 0 of 0 checked, so neither of its commands is offered.
bool CPPageInternalFiltersListBox::CommandChangesSomething(UINT command) const {
  const int all = m_nbFiltersPerType[0] + m_nbFiltersPerType[1] + m_nbFiltersPerType[2];
  const int checked = m_nbChecked[0] + m_nbChecked[1] + m_nbChecked[2];
  switch (command) {
    case 1:
      return checked != all;
    case 2:
      return checked != 0;
    case 3:
      return m_nbChecked[2] != m_nbFiltersPerType[2];
    case 4:
      return m_nbChecked[2] != 0;
    case 5:
      return m_nbChecked[1] != m_nbFiltersPerType[1];
    case 6:
      return m_nbChecked[1] != 0;
    default:
      return false;
  }
}

// In each pair the odd command enables and the even one disables, which is why the new state is a
// comparison with the odd number. Unknown commands, including 0, change no row. The counts are not
// updated here; the page does that in OnFilterItemChanged.
void CPPageInternalFiltersListBox::RunCommand(UINT command) {
  for (int row = 0; row < GetItemCount(); ++row) {
    const auto* filter = reinterpret_cast<const filter_t*>(GetItemData(row));
    if (!filter) continue;
    switch (command) {
      case 1:
      case 2:
        SetChecked(row, command == 1);
        break;
      case 3:
      case 4:
        if (filter->type == 2) SetChecked(row, command == 3);
        break;
      case 5:
      case 6:
        if (filter->type == 1) SetChecked(row, command == 5);
        break;
      default:
        break;
    }
  }
}

// Makes each whole row a separate tool, so the tooltip changes when the mouse moves to another
// row. The const_casts are needed because SendMessage is not a const method.
INT_PTR CPPageInternalFiltersListBox::OnToolHitTest(CPoint point, TOOLINFOW* info) const {
  LVHITTESTINFO hit{};
  hit.pt = point;
  const int row = static_cast<int>(
      const_cast<CPPageInternalFiltersListBox*>(this)->SendMessage(LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
  if (row < 0 || !info) return -1;
  // LVM_GETITEMRECT reads the wanted part of the row from the left member before it overwrites the
  // rectangle.
  RECT rect{LVIR_BOUNDS, 0, 0, 0};
  const_cast<CPPageInternalFiltersListBox*>(this)->SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(row),
                                                               reinterpret_cast<LPARAM>(&rect));
  info->hwnd = m_hWnd;
  // Ids are the row plus one, so row 0 becomes tool 1 and no tool has id 0; OnToolTipText
  // subtracts the one again.
  info->uId = static_cast<UINT_PTR>(row + 1);
  info->rect = rect;
  // The text is not supplied here but requested through TTN_NEEDTEXTW, which ends up in
  // OnToolTipText.
  info->lpszText = LPSTR_TEXTCALLBACKW;
  return static_cast<INT_PTR>(row + 1);
}

CString CPPageInternalFiltersListBox::HintOf(int row) const {
  if (row < 0 || row >= GetItemCount()) return CString();
  const auto* filter = reinterpret_cast<const filter_t*>(GetItemData(row));
  return filter && filter->hintId ? LoadPageString(filter->hintId) : CString();
}

// Answers the tooltip's request for text. Returning FALSE for a row without a hint leaves the
// notification unhandled.
BOOL CPPageInternalFiltersListBox::OnToolTipText(UINT, NMHDR* header, LRESULT* result) {
  auto* tip = reinterpret_cast<TOOLTIPTEXTW*>(header);
  // Static because the tooltip reads the text through a pointer after this method has returned.
  // The next request overwrites it.
  static CString text;
  text = HintOf(static_cast<int>(header->idFrom) - 1);
  if (text.IsEmpty()) return FALSE;
  ::SendMessageW(header->hwndFrom, TTM_SETMAXTIPWIDTH, 0, 300);
  tip->lpszText = const_cast<LPWSTR>(text.GetString());
  tip->hinst = nullptr;
  *result = 0;
  return TRUE;
}

void CPPageInternalFiltersListBox::OnContextMenu(CWnd*, CPoint point) {
  // A position of -1, -1 means the menu was opened from the keyboard. It is then placed below the
  // selected row or, with no selection, at the top left corner of the list, since the rectangle
  // stays all zero.
  if (point.x == -1 && point.y == -1) {
    const int selected = GetNextItem(-1, LVNI_SELECTED);
    CRect rect(0, 0, 0, 0);
    if (selected >= 0) {
      rect.left = LVIR_BOUNDS;
      SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(selected), reinterpret_cast<LPARAM>(&rect));
    }
    point = CPoint(rect.left, rect.bottom);
    ClientToScreen(&point);
  }
  CQMVThemeMenu menu;
  menu.CreatePopupMenu();
  // Commands that would change nothing are greyed, judged by the current counts.
  auto add = [&](UINT command, const wchar_t* text) {
    menu.AppendMenu(MF_STRING | (CommandChangesSomething(command) ? MF_ENABLED : MF_GRAYED), command, text);
  };
  add(1, L"&Enable all filters");
  add(2, L"&Disable all filters");
  // Only the decoder list holds both audio and video rows; for the source list the two general
  // commands are enough.
  if (m_listKind == 1) {
    menu.AppendMenu(MF_SEPARATOR);
    add(5, L"Enable all audio decoders");
    add(6, L"Disable all audio decoders");
    menu.AppendMenu(MF_SEPARATOR);
    add(3, L"Enable all video decoders");
    add(4, L"Disable all video decoders");
  }
  if (IsThemedDrawingOn()) menu.ThemeMenuItems(false);
  // TPM_RETURNCMD hands the choice back as the return value instead of posting WM_COMMAND. If the
  // menu is dismissed the value is 0, which RunCommand ignores.
  const UINT command = static_cast<UINT>(::TrackPopupMenu(
      menu.GetSafeHmenu(), TPM_LEFTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY, point.x, point.y, 0, m_hWnd, nullptr));
  RunCommand(command);
}

CPPageInternalFilters::CPPageInternalFilters()
    : CQMVThemePPageBase(IDD_PPAGEINTERNALFILTERS, IDD_PPAGEINTERNALFILTERS),
      m_listSrc(0, filterList),
      m_listTra(1, filterList) {}

// Attaches the two list objects to their controls. OnInitDialog counts on this having happened
// when its base call returns, as it adds columns right afterwards.
void CPPageInternalFilters::DoDataExchange(CDataExchange* dx) {
  CQMVThemePPageBase::DoDataExchange(dx);
  DDX_Control(dx, IDC_IF_SOURCES, m_listSrc);
  DDX_Control(dx, IDC_IF_TRANSFORMS, m_listTra);
}

// Decides once which rows the page offers and enables the settings button of each usable LAV
// filter. Rows of an unusable one are left out altogether, while missing suite components keep
// their row and only change its label.
void CPPageInternalFilters::BuildFilterList() {
  const bool splitter = LavUsable(LavFilterKind::Splitter);
  const bool video = LavUsable(LavFilterKind::VideoDecoder);
  const bool audio = LavUsable(LavFilterKind::AudioDecoder);
  GetDlgItem(IDC_IF_LAV_SPLITTER)->EnableWindow(splitter);
  GetDlgItem(IDC_IF_LAV_VIDEO)->EnableWindow(video);
  GetDlgItem(IDC_IF_LAV_AUDIO)->EnableWindow(audio);

  filterList.RemoveAll();
  auto add = [&](const wchar_t* label, int type, const wchar_t* key, UINT hint) {
    filter_t filter;
    // Only the pointer is stored. That works because the labels passed in are string literals,
    // which live as long as the program.
    filter.label = label;
    filter.type = type;
    filter.flag = SwitchIndex(type, key);
    filter.hintId = hint;
    filterList.Add(filter);
  };
  add(BothPresent(L"Quor-Lossless-Decoder.ax", L"Quor-Lossless-Renderer.ax")
          ? L"Quor-Lossless Audio Decoder"
          : L"Quor-Lossless Audio Decoder (not installed)",
      1, L"TRA_QUORLOSSLESS", 0);
  add(BothPresent(L"Quor-Lossy-Decoder.ax", L"Quor-Lossy-Renderer.ax") ? L"Quor-Lossy Audio Decoder"
                                                                       : L"Quor-Lossy Audio Decoder (not installed)",
      1, L"TRA_QUORLOSSY", 0);
  for (const Row& row : kRows) {
    if ((row.need == kSplitter && !splitter) || (row.need == kAudio && !audio) || (row.need == kVideo && !video))
      continue;
    const wchar_t* label = row.label;
    if (!label)
      label = QuorFilterSupport::ModSource::IsInstalled() ? L"Quor-MOD (tracker audio)" : L"Quor-MOD (not installed)";
    add(label, row.type, row.key, row.hint);
  }
}

BOOL CPPageInternalFilters::OnInitDialog() {
  CQMVThemePPageBase::OnInitDialog();
  for (CPPageInternalFiltersListBox* list : {&m_listSrc, &m_listTra}) {
    list->InsertColumn(0, L"", LVCFMT_LEFT, 100);
    // Check boxes are turned on before any row is added, so that AddFilter can set its marks.
    // Double buffering is switched off for themed drawing and on otherwise; the other style bits
    // are kept.
    DWORD style = list->GetExtendedStyle() | LVS_EX_CHECKBOXES;
    style = IsThemedDrawingOn() ? (style & ~LVS_EX_DOUBLEBUFFER) : (style | LVS_EX_DOUBLEBUFFER);
    list->SetExtendedStyle(style);
    if (IsThemedDrawingOn()) list->m_checkGlyphImages = true;
  }
  // Must finish before the first AddFilter call: adding to the array can move its elements, which
  // would leave the rows with dangling addresses.
  BuildFilterList();
  CAppSettings* s = AfxGetAppSettings();
  for (INT_PTR i = 0; i < filterList.GetCount(); ++i) {
    filter_t& filter = filterList[i];
    // Without settings, or without a switch for this filter, the row starts unchecked.
    bool* value = s ? Switch(*s, filter) : nullptr;
    (filter.type == 0 ? m_listSrc : m_listTra).AddFilter(&filter, value && *value);
  }
  for (CPPageInternalFiltersListBox* list : {&m_listSrc, &m_listTra}) {
    list->UpdateCheckState();
    // The column is sized to its longest text, so this has to follow the insertion of the rows.
    list->SetColumnWidth(0, LVSCW_AUTOSIZE);
  }
  UpdateData(FALSE);
  return TRUE;
}

// Marks the page as modified when a check box changes.
void CPPageInternalFilters::OnFilterItemChanged(NMHDR* header, LRESULT* result) {
  const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
  *result = 0;
  // A check box state is held in the state image bits: image 1 (0x1000) is unchecked and image 2
  // (0x2000) checked, so ticking and unticking both give a nonzero value. Selection and focus
  // changes leave these bits zero and are ignored, as are rows without item data.
  if (!change->lParam || !(change->uChanged & LVIF_STATE) || !(change->uNewState & LVIS_STATEIMAGEMASK)) return;
  m_listSrc.UpdateCheckState();
  m_listTra.UpdateCheckState();
  SetModified();
}

// Writes the switches of the listed rows only. Filters left out because their LAV filter was not
// usable keep their stored value and reappear with it later.
BOOL CPPageInternalFilters::OnApply() {
  UpdateData(TRUE);
  if (CAppSettings* s = AfxGetAppSettings()) {
    for (CPPageInternalFiltersListBox* list : {&m_listSrc, &m_listTra}) {
      for (int row = 0; row < list->GetItemCount(); ++row) {
        const auto* filter = reinterpret_cast<const filter_t*>(list->GetItemData(row));
        if (bool* value = filter ? Switch(*s, *filter) : nullptr) *value = list->Checked(row);
      }
    }
  }
  return CQMVThemePPageBase::OnApply();
}

// Reached only while the splitter is usable, since BuildFilterList disables the button otherwise.
// The same holds for the two decoder buttons below.
void CPPageInternalFilters::OnSplitterSettings() { CFGFilterLAVSplitter::ShowPropertyPages(m_hWnd); }

void CPPageInternalFilters::OnVideoDecoderSettings() { CFGFilterLAVVideo::ShowPropertyPages(m_hWnd); }

void CPPageInternalFilters::OnAudioDecoderSettings() { CFGFilterLAVAudio::ShowPropertyPages(m_hWnd); }
