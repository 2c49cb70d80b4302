// The subtitle resync panel: every entry of the subtitle shown now, with its
// loaded times and the times it gets after correction. The user pins some
// entries to new times (a typed time, F1 to F6, the context menu) and the
// correction spreads over the others, segment by segment; text subtitles can
// also be edited. Every change goes back at once into the provider that
// renders the stream, so it shows while playing.
#pragma once

#include <vector>

#include "panels/PlayerBar.h"
#include "panels/PlayerListCtrl.h"
#include "panels/SubresyncTimes.h"
#include "platform/com/atlbase.h"
#include "platform/dshow/baseclasses/wxutil.h"
#include "subtitles/subpic/SubPicInterfaces.h"
#include "subtitles/text/STS.h"
#include "theme/ThemeListCtrl.h"

// What the panel needs of the main window.
class ISubresyncBarOwner {
 public:
  virtual ~ISubresyncBarOwner() = default;
  // The main window; without one nothing is written back and nothing sought.
  virtual CWnd* SubresyncMainWindow() = 0;
  // A seek for a double-clicked time (100 ns).
  virtual void SubresyncSeekTo(REFERENCE_TIME time) = 0;
  // The subtitles were written back: pictures made from the old ones go.
  virtual void SubresyncSubtitlesChanged() = 0;
};

class CPlayerSubresyncBar : public CQMVThemePlayerBar, public CQMVThemeListCtrlCustomInterface {
  DECLARE_DYNAMIC(CPlayerSubresyncBar)
 public:
  static constexpr UINT kPanelId = 823;
  static constexpr UINT kListId = 12001;
  enum Column {
    kTime = 0,
    kEnd,
    kPreview,
    kPreviewEnd,
    kText,
    kStyle,
    kFont,
    kCharSet,
    kUnicode,
    kLayer,
    kActor,
    kEffect
  };

  explicit CPlayerSubresyncBar(ISubresyncBarOwner& owner);
  ~CPlayerSubresyncBar() override;

  // Hidden until the controls layout shows it; `subtitleLock` guards the
  // providers when the panel writes into them.
  bool Create(CWnd* parent, CCritSec* subtitleLock);
  void ReloadTexts();

  // The stream shown now (or none), the frame rate of frame-based text
  // documents and whether the stream came from a subtitle file; then
  // ReloadSubtitle makes the rows.
  void SetSubtitle(ISubStream* stream, double fps, bool externalFile);
  void ReloadSubtitle();
  // The playback time (100 ns): rows of the entries shown then are marked.
  void SetTime(REFERENCE_TIME time);
  // The row of the next (forward) or previous entry start from `time`, which
  // receives that start; -1 none, -2 no rows.
  int FindNearestSub(REFERENCE_TIME& time, bool forward) const { return m_times.FindNearestSub(time, forward); }
  // The corrected times into the panel's document, and, while the panel
  // shows, into the provider.
  void UpdatePreview();
  void SaveSubtitle();
  // The text document to its own file in its own format.
  bool SaveToDisk();

  int Mode() const { return m_times.Mode(); }
  const CSubresyncTimes& Times() const { return m_times; }
  const CSimpleTextSubtitle& Document() const { return m_document; }
  CPlayerListCtrl& List() { return m_list; }
  // The cell's text as the list shows it.
  CString CellText(int row, int column);
  // Whether the column takes typed text in the current mode.
  bool IsEditable(int column) const;

  // CQMVThemeListCtrlCustomInterface
  void GetCustomTextColors(int item, int subItem, COLORREF& text, COLORREF& background,
                           bool& backgroundForSelection) override;
  void DoCustomPrePaint() override;
  void GetCustomGridColors(int item, COLORREF& horizontal, COLORREF& vertical) override;
  bool UseCustomGrid() override { return true; }

  BOOL PreTranslateMessage(MSG* message) override;

 protected:
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnDestroy();
  afx_msg void OnGetDispInfo(NMHDR* header, LRESULT* result);
  afx_msg void OnCellEditRequest(NMHDR* header, LRESULT* result);
  afx_msg void OnBeginLabelEdit(NMHDR* header, LRESULT* result);
  afx_msg void OnEndLabelEdit(NMHDR* header, LRESULT* result);
  afx_msg void OnDoubleClick(NMHDR* header, LRESULT* result);
  afx_msg void OnCustomDraw(NMHDR* header, LRESULT* result);
  afx_msg void OnListKeyDown(NMHDR* header, LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  // The colours of a cell: by segment, by whether the row shows now, by
  // anchors and changed times.
  void CellColors(int row, int column, COLORREF& text, COLORREF& background) const;
  void InsertColumns();
  void ResetRows();
  // Rows from the document's entries (their times loaded).
  void LoadRows();
  // F1 to F6 over the selected rows; false when none is selected.
  bool HandleFunctionKey(UINT key);
  std::vector<int> SelectedRows();
  void RedrawRow(int row);
  bool WarnIfBadTime(const CString& text, int64_t& time);
  void UpdateListFont();

  ISubresyncBarOwner& m_owner;
  CCritSec* m_subtitleLock = nullptr;
  CComPtr<ISubStream> m_stream;
  double m_fps = 0.0;
  bool m_externalFile = false;
  int m_currentSegment = -1;
  REFERENCE_TIME m_time = 0;
  bool m_listHadFocus = false;
  bool m_created = false;

  CPlayerListCtrl m_list;
  CFont m_listFont;
  CSubresyncTimes m_times;
  CSimpleTextSubtitle m_document;
  // VobSub mode: each row's subpicture in the current language's list.
  std::vector<size_t> m_subpictureOfRow;
  std::vector<int> m_segmentOfRow;
  CString m_cellText;
};
