// The player's save dialogs with the options of what is saved, added to the
// system's item dialog: a snapshot (format, JPEG quality, subtitles drawn in),
// a thumbnail sheet (quality, width, rows, columns), a text file (its
// encoding) and a subtitle file (encoding, delay, custom style); and the
// folder picker. In the older dialog form the extra controls are absent and
// every option keeps the value it was given.
#pragma once

#include <vector>

#include "platform/mfc/afxdlgs.h"
#include "theme/DialogTheming.h"
#include "theme/ThemeUtil.h"

// The controls' identifiers and texts.
constexpr DWORD IDS_SAVE_QUALITY_GROUP = 57417;
constexpr DWORD IDC_SAVE_QUALITY = 11060;
constexpr DWORD IDS_SAVE_SUBTITLES_GROUP = 57646;
constexpr DWORD IDC_SAVE_SUBTITLES = 14212;
constexpr DWORD IDS_SAVE_WIDTH_GROUP = 33197;
constexpr DWORD IDS_SAVE_PIXELS = 33447;
constexpr DWORD IDC_SAVE_WIDTH = 11063;
constexpr DWORD IDS_SAVE_LAYOUT_GROUP = 33446;
constexpr DWORD IDS_SAVE_ROWS = 33195;
constexpr DWORD IDC_SAVE_ROWS = 11062;
constexpr DWORD IDS_SAVE_COLUMNS = 33196;
constexpr DWORD IDC_SAVE_COLUMNS = 11061;
constexpr DWORD IDS_SAVE_ENCODING_GROUP = 33448;
constexpr DWORD IDC_SAVE_ENCODING = 11000;
constexpr DWORD IDS_SAVE_DELAY_GROUP = 41448;
constexpr DWORD IDC_SAVE_DELAY = 11060;
constexpr DWORD IDC_SAVE_CUSTOM_STYLE = 11080;

// What the five dialogs share: the theme at the first folder change, and,
// in QMV-ZUreda, the dialog's theming queued in the main window for the
// length of the modal loop.
template <class Dialog>
class CThemedFileDialog : public Dialog, public CQMVThemeUtil {
 public:
  using Dialog::Dialog;
  BOOL OnInitDialog() override {
    Dialog::OnInitDialog();
    return TRUE;
  }
  INT_PTR DoModal() override {
    CQueuedDialogTheming queued(*this);
    return Dialog::DoModal();
  }

 protected:
  void OnFolderChange() override {
    if (IFileDialog* dialog = this->m_pIFileDialog) SubclassFileDialog(dialog);
  }
};

class CSaveImageDialog : public CThemedFileDialog<CFileDialog> {
  DECLARE_DYNAMIC(CSaveImageDialog)
 public:
  // The filter is always BMP, JPG, PNG (entries 1, 2 and 3).
  CSaveImageDialog(int quality, LPCTSTR defaultExtension, LPCTSTR fileName, LPCTSTR filter = nullptr,
                   CWnd* parent = nullptr, bool offerSubtitles = false);
  ~CSaveImageDialog() override = default;

  int m_quality;
  bool m_offerSubtitles = false;

 protected:
  BOOL OnFileNameOK() override;
  void OnTypeChange() override;
  // The quality from its edit box, 20..100.
  void ReadQuality();
};

class CSaveThumbnailsDialog : public CSaveImageDialog {
  DECLARE_DYNAMIC(CSaveThumbnailsDialog)
 public:
  CSaveThumbnailsDialog(int quality, int rows, int columns, int width, LPCTSTR defaultExtension, LPCTSTR fileName,
                        LPCTSTR filter = nullptr, CWnd* parent = nullptr);
  ~CSaveThumbnailsDialog() override = default;

  int m_rows, m_columns, m_width;

 protected:
  BOOL OnFileNameOK() override;
};

class CSaveTextFileDialog : public CThemedFileDialog<CFileDialog> {
  DECLARE_DYNAMIC(CSaveTextFileDialog)
 public:
  CSaveTextFileDialog(int encoding, LPCTSTR defaultExtension, LPCTSTR fileName, LPCTSTR filter, CWnd* parent = nullptr);
  ~CSaveTextFileDialog() override = default;

  int m_encoding;

 protected:
  BOOL OnFileNameOK() override;
};

class CSaveSubtitlesFileDialog : public CSaveTextFileDialog {
  DECLARE_DYNAMIC(CSaveSubtitlesFileDialog)
 public:
  // Text subtitles: encoding, delay, custom style, one type per filter entry.
  CSaveSubtitlesFileDialog(int encoding, int delay, BOOL saveCustomStyle, LPCTSTR defaultExtension, LPCTSTR fileName,
                           LPCTSTR filter, const std::vector<int>& types, CWnd* parent = nullptr);
  // Bitmap subtitles: only the delay.
  CSaveSubtitlesFileDialog(int delay, LPCTSTR defaultExtension, LPCTSTR fileName, LPCTSTR filter,
                           CWnd* parent = nullptr);
  ~CSaveSubtitlesFileDialog() override = default;

  std::vector<int> m_types;
  bool m_hideEncoding = false;
  bool m_hideStyle = false;
  int m_delay;
  BOOL m_saveCustomStyle;

 protected:
  void AddCustomControls();
  BOOL OnFileNameOK() override;
  void OnTypeChange() override;
};

class QMVFolderPickerDialog : public CThemedFileDialog<CFolderPickerDialog> {
  DECLARE_DYNAMIC(QMVFolderPickerDialog)
 public:
  explicit QMVFolderPickerDialog(LPCTSTR folder = nullptr, DWORD flags = 0, CWnd* parent = nullptr)
      : CThemedFileDialog<CFolderPickerDialog>(folder, flags, parent) {}
  ~QMVFolderPickerDialog() override = default;
};
