/*
 * Adds controls of the player's own to the system's save dialogs for images, thumbnails, text and
 * subtitles. The constructors create the controls, OnTypeChange adapts some of them to the chosen
 * file type, and OnFileNameOK reads them back into members for the caller. All this needs the
 * Vista-style dialog; otherwise no controls are added and the members keep the values given at
 * construction. OnFileNameOK answers FALSE in each class, which tells MFC to accept the name and
 * let the dialog close.
 */
#include "dialogs/SaveFileDialogs.h"

#include <algorithm>
#include <cwchar>

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"

IMPLEMENT_DYNAMIC(CSaveImageDialog, CFileDialog)
IMPLEMENT_DYNAMIC(CSaveThumbnailsDialog, CSaveImageDialog)
IMPLEMENT_DYNAMIC(CSaveTextFileDialog, CFileDialog)
IMPLEMENT_DYNAMIC(CSaveSubtitlesFileDialog, CSaveTextFileDialog)
IMPLEMENT_DYNAMIC(QMVFolderPickerDialog, CFolderPickerDialog)

namespace {

constexpr DWORD kSaveFlags =
    OFN_EXPLORER | OFN_ENABLESIZING | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
constexpr wchar_t kImageFilter[] =
    L"BMP - Windows Bitmap (*.bmp)|*.bmp|JPG - JPEG Image (*.jpg)|*.jpg|PNG - Portable Network Graphics "
    L"(*.png)|*.png||";
// nFilterIndex counts from 1, so 2 is the JPG entry of kImageFilter; the two must change together.
constexpr int kJpgEntry = 2;

CString NumberText(int value) {
  CString text;
  text.Format(L"%d", value);
  return text;
}

// A decimal number of an edit box; 0 for a text that is not one.
bool ReadNumber(CFileDialog& dialog, DWORD id, int& value) {
  // Only a leading number counts: "85%" gives 85 and "abc" gives 0. `value` keeps its old content
  // when the box cannot be read.
  CString text;
  if (FAILED(dialog.GetEditBoxText(id, text))) return false;
  value = static_cast<int>(std::wcstol(text, nullptr, 10));
  return true;
}

}  // namespace

CSaveImageDialog::CSaveImageDialog(int quality, LPCTSTR defaultExtension, LPCTSTR fileName, LPCTSTR, CWnd* parent,
                                   bool offerSubtitles)
    : CThemedFileDialog<CFileDialog>(FALSE, defaultExtension, fileName, kSaveFlags, kImageFilter, parent),
      m_quality(quality) {
  if (!m_bVistaStyle) return;
  StartVisualGroup(IDS_SAVE_QUALITY_GROUP, L"Quality (%):");
  // Only the text shown is clamped here, so a quality of 10 appears as 20; m_quality follows in
  // ReadQuality.
  AddEditBox(IDC_SAVE_QUALITY, NumberText(std::clamp(quality, 20, 100)));
  EndVisualGroup();
  if (offerSubtitles) {
    const CAppSettings* settings = AfxGetAppSettings();
    StartVisualGroup(IDS_SAVE_SUBTITLES_GROUP, L"");
    AddCheckButton(IDC_SAVE_SUBTITLES, L"Include Subtitles", settings && settings->SnapshotSubtitles);
    EndVisualGroup();
    m_offerSubtitles = true;
  }
}

// Typed values are pulled into 20 to 100: 5 becomes 20, 250 becomes 100, and an empty box, read as
// 0, becomes 20.
void CSaveImageDialog::ReadQuality() {
  int quality = 0;
  if (ReadNumber(*this, IDC_SAVE_QUALITY, quality)) m_quality = std::clamp(quality, 20, 100);
}

BOOL CSaveImageDialog::OnFileNameOK() {
  if (!m_bVistaStyle) return FALSE;
  ReadQuality();
  BOOL checked = FALSE;
  // The box exists only where it was offered. Its state goes straight into the settings, not into
  // a member the caller would have to read.
  if (m_offerSubtitles && SUCCEEDED(GetCheckButtonState(IDC_SAVE_SUBTITLES, checked)))
    if (CAppSettings* settings = AfxGetAppSettings()) settings->SnapshotSubtitles = checked != FALSE;
  return FALSE;
}

void CSaveImageDialog::OnTypeChange() {
  if (!m_bVistaStyle) return;
  // Brings m_ofn up to date with the dialog; without it nFilterIndex could still hold an earlier
  // choice.
  UpdateOFNFromShellDialog();
  // CDCS_INACTIVE hides a control altogether, so the quality shows for JPG alone.
  const CDCONTROLSTATEF state = static_cast<int>(m_ofn.nFilterIndex) == kJpgEntry ? CDCS_ENABLEDVISIBLE : CDCS_INACTIVE;
  SetControlState(IDS_SAVE_QUALITY_GROUP, state);
  SetControlState(IDC_SAVE_QUALITY, state);
}

CSaveThumbnailsDialog::CSaveThumbnailsDialog(int quality, int rows, int columns, int width, LPCTSTR defaultExtension,
                                             LPCTSTR fileName, LPCTSTR filter, CWnd* parent)
    : CSaveImageDialog(quality, defaultExtension, fileName, filter, parent, false),
      m_rows(rows),
      m_columns(columns),
      m_width(width) {
  // The base constructor has already added the quality group, so these groups come after it.
  if (!m_bVistaStyle) return;
  StartVisualGroup(IDS_SAVE_WIDTH_GROUP, L"Image width");
  AddText(IDS_SAVE_PIXELS, L"Pixels:");
  AddEditBox(IDC_SAVE_WIDTH, NumberText(std::clamp(width, 256, 3840)));
  EndVisualGroup();
  StartVisualGroup(IDS_SAVE_LAYOUT_GROUP, L"Layout");
  AddText(IDS_SAVE_ROWS, L"Rows:");
  AddEditBox(IDC_SAVE_ROWS, NumberText(std::clamp(rows, 1, 40)));
  AddText(IDS_SAVE_COLUMNS, L"Columns:");
  AddEditBox(IDC_SAVE_COLUMNS, NumberText(std::clamp(columns, 1, 16)));
  EndVisualGroup();
}

// Replaces the image dialog's handler without calling it, hence the call to ReadQuality; the
// subtitles box is not offered here.
BOOL CSaveThumbnailsDialog::OnFileNameOK() {
  if (!m_bVistaStyle) return FALSE;
  // Stored as typed: the caller keeps them to its ranges.
  ReadNumber(*this, IDC_SAVE_ROWS, m_rows);
  ReadNumber(*this, IDC_SAVE_COLUMNS, m_columns);
  ReadNumber(*this, IDC_SAVE_WIDTH, m_width);
  ReadQuality();
  return FALSE;
}

CSaveTextFileDialog::CSaveTextFileDialog(int encoding, LPCTSTR defaultExtension, LPCTSTR fileName, LPCTSTR filter,
                                         CWnd* parent)
    : CThemedFileDialog<CFileDialog>(FALSE, defaultExtension, fileName, kSaveFlags, filter, parent),
      m_encoding(encoding) {
  if (!m_bVistaStyle) return;
  StartVisualGroup(IDS_SAVE_ENCODING_GROUP, L"Encoding:");
  AddComboBox(IDC_SAVE_ENCODING);
  // Each id is the encoding value itself. Selection works by id and not by position, so the order
  // shown can change freely, but the ids cannot.
  const struct {
    DWORD id;
    const wchar_t* text;
  } items[] = {
      {0, L"Automatic"}, {4, L"ANSI"}, {2, L"Unicode (UTF-16 LE BOM)"}, {3, L"Unicode (UTF-16 BE BOM)"}, {1, L"UTF-8"}};
  for (const auto& item : items) AddControlItem(IDC_SAVE_ENCODING, item.id, item.text);
  SetSelectedControlItem(IDC_SAVE_ENCODING, static_cast<DWORD>(encoding));
  EndVisualGroup();
  MakeProminent(IDS_SAVE_ENCODING_GROUP);
}

BOOL CSaveTextFileDialog::OnFileNameOK() {
  DWORD item = 0;
  // When the selection cannot be read, the encoding given at construction stands.
  if (m_bVistaStyle && SUCCEEDED(GetSelectedControlItem(IDC_SAVE_ENCODING, item))) m_encoding = static_cast<int>(item);
  return FALSE;
}

CSaveSubtitlesFileDialog::CSaveSubtitlesFileDialog(int encoding, int delay, BOOL saveCustomStyle,
                                                   LPCTSTR defaultExtension, LPCTSTR fileName, LPCTSTR filter,
                                                   const std::vector<int>& types, CWnd* parent)
    : CSaveTextFileDialog(encoding, defaultExtension, fileName, filter, parent),
      m_types(types),
      m_delay(delay),
      m_saveCustomStyle(saveCustomStyle) {
  // Called once the members are set, because it reads the delay, the style choice and the hide
  // flags.
  AddCustomControls();
}

// For formats where neither encoding nor style is offered: 4 is the ANSI entry of the base's list,
// and m_types stays empty.
CSaveSubtitlesFileDialog::CSaveSubtitlesFileDialog(int delay, LPCTSTR defaultExtension, LPCTSTR fileName,
                                                   LPCTSTR filter, CWnd* parent)
    : CSaveTextFileDialog(4, defaultExtension, fileName, filter, parent),
      m_hideEncoding(true),
      m_hideStyle(true),
      m_delay(delay),
      m_saveCustomStyle(FALSE) {
  AddCustomControls();
}

void CSaveSubtitlesFileDialog::AddCustomControls() {
  if (!m_bVistaStyle) return;
  StartVisualGroup(IDS_SAVE_DELAY_GROUP, L"Delay (ms):");
  AddEditBox(IDC_SAVE_DELAY, NumberText(m_delay));
  EndVisualGroup();
  AddCheckButton(IDC_SAVE_CUSTOM_STYLE, L"Save custom style", m_saveCustomStyle);
  SetControlState(IDC_SAVE_CUSTOM_STYLE, m_hideStyle ? CDCS_INACTIVE : CDCS_ENABLEDVISIBLE);
  // The base constructor has already added the encoding controls, so they can only be hidden here,
  // not left out.
  if (m_hideEncoding) {
    SetControlState(IDS_SAVE_ENCODING_GROUP, CDCS_INACTIVE);
    SetControlState(IDC_SAVE_ENCODING, CDCS_INACTIVE);
  }
}

BOOL CSaveSubtitlesFileDialog::OnFileNameOK() {
  if (!m_bVistaStyle) return FALSE;
  CString text;
  // An emptied box keeps the former delay. "-250" gives -250, and a text that does not start with
  // a number gives 0.
  if (SUCCEEDED(GetEditBoxText(IDC_SAVE_DELAY, text)) && !text.IsEmpty())
    m_delay = static_cast<int>(std::wcstol(text, nullptr, 10));
  GetCheckButtonState(IDC_SAVE_CUSTOM_STYLE, m_saveCustomStyle);
  DWORD item = 0;
  // The encoding is read here again because the text dialog's handler is not called.
  if (SUCCEEDED(GetSelectedControlItem(IDC_SAVE_ENCODING, item))) m_encoding = static_cast<int>(item);
  return FALSE;
}

void CSaveSubtitlesFileDialog::OnTypeChange() {
  if (m_hideStyle || m_types.empty() || !m_bVistaStyle) return;
  UpdateOFNFromShellDialog();
  // The filter index counts from 1 and m_types from 0: index 3 looks up m_types[2], and index 0 is
  // treated as the first entry.
  const std::size_t entry = m_ofn.nFilterIndex > 0 ? m_ofn.nFilterIndex - 1 : 0;
  // A file type with no entry in m_types leaves the style box as it was.
  if (entry >= m_types.size()) return;
  // For types 4 and 5 the box stays in sight but greyed, as CDCS_VISIBLE lacks the enabled bit.
  const int type = m_types[entry];
  // SubStation Alpha files carry their styles themselves.
  SetControlState(IDC_SAVE_CUSTOM_STYLE, type == 4 || type == 5 ? CDCS_VISIBLE : CDCS_ENABLEDVISIBLE);
}
