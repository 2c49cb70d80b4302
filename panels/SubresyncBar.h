// The subtitle resync panel: every entry of the subtitle shown now, with its
// loaded times and the times it gets after correction. The user pins some
// entries to new times (a typed time, F1 to F6, the context menu) and the
// correction spreads over the others, segment by segment; text subtitles can
// also be edited. Every change goes back at once into the provider that
// renders the stream, so it shows while playing.
#pragma once

#include <utility>
#include <vector>

#include "common/EventRouter.h"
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
  // The style editor over `parent`: a sheet titled `caption` with one page
  // per style, opened at `firstPage`. True when the user ended it with OK,
  // the styles then holding what was edited; without one nothing opens.
  virtual bool SubresyncEditStyles(CWnd* parent, const CString& caption,
                                   std::vector<std::pair<CString, STSStyle>>& styles, size_t firstPage) {
    (void)parent, (void)caption, (void)styles, (void)firstPage;
    return false;
  }
};

class CPlayerSubresyncBar : public CQMVThemePlayerBar, public CQMVThemeListCtrlCustomInterface {
  DECLARE_DYNAMIC(CPlayerSubresyncBar)
 public:
  static constexpr UINT kPanelId = 823;
  static constexpr UINT kListId = 12001;
  // The context menu's commands.
  enum MenuCommand : int {
    kMenuSeparator = 1,
    kMenuDuplicate = 2,
    kMenuDelete = 3,
    kMenuStartReset = 4,  // F1, F3, F5
    kMenuStartOriginal = 5,
    kMenuStartCurrent = 6,
    kMenuEndReset = 7,  // F2, F4, F6
    kMenuEndOriginal = 8,
    kMenuEndCurrent = 9,
    kMenuFirstStyle = 10,
    kMenuLastStyle = 1010,
    kMenuEditStyles = 1011,
    kMenuUnicode = 1012,
    kMenuByteCoded = 1013,
    kMenuLayerDown = 1014,
    kMenuLayerUp = 1015,
    kMenuFirstActor = 1016,
    kMenuLastActor = 2016,
    kMenuFirstEffect = 2017,
    kMenuLastEffect = 3017,
  };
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
  // A text stream not read from a file copied again into the rows, the
  // columns kept; false for anything else.
  bool RefreshTextDocument();
  // The four times of every row from `row` on move by `delta` (100 ns); the
  // caller then runs UpdatePreview and SaveSubtitle.
  void ShiftRows(int row, int64_t delta) { m_times.ShiftRows(row, delta); }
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

  // The row height the list asks for: the first one measured, scaled to the
  // main window's DPI.
  void MeasureRow(MEASUREITEMSTRUCT& item);

 protected:
  // Shows the context menu at `at` (screen) and returns the command chosen, 0
  // for none; a test answers it.
  virtual int TrackContextMenu(HMENU menu, CPoint at);
  afx_msg void OnMeasureItem(int id, LPMEASUREITEMSTRUCT item);
  afx_msg void OnRightClick(NMHDR* header, LRESULT* result);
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
  void LoadRows(int mode);
  // The text provider's document into the panel's: copied under its lock,
  // frames made times, file order, segments.
  void CopyTextDocument();
  // F1 to F6 over the selected rows; false when none is selected.
  bool HandleFunctionKey(UINT key);
  std::vector<int> SelectedRows();
  void RedrawRow(int row);
  bool WarnIfBadTime(const CString& text, int64_t& time);
  void UpdateListFont();
  void OnDpiChanged();
  // The time keys F1 to F6 on one row.
  void ApplyTimeKey(int row, UINT key);
  void RunMenuCommand(int command, const std::vector<int>& rows);
  // The rows' distinct non-empty actors (or effects), in name order.
  std::vector<CString> DistinctTexts(bool actors) const;
  std::vector<CString> StyleNames() const;
  // The style editor, opened at the style of `row`; true when its styles
  // replaced the document's.
  bool EditStyles(int row);
  // The rows changed in number: the list follows.
  void RowCountChanged();
  // The main window's vertical DPI over the system's.
  int MainDpi() const;

  ISubresyncBarOwner& m_owner;
  CCritSec* m_subtitleLock = nullptr;
  CComPtr<ISubStream> m_stream;
  double m_fps = 0.0;
  bool m_externalFile = false;
  int m_currentSegment = -1;
  REFERENCE_TIME m_time = 0;
  bool m_listHadFocus = false;
  bool m_created = false;
  int m_baseRowHeight = 0;
  CString m_yesText, m_noText, m_yesMenuText, m_noMenuText;
  EventSubscriber m_events;

  CPlayerListCtrl m_list;
  CFont m_listFont;
  CSubresyncTimes m_times;
  CSimpleTextSubtitle m_document;
  // VobSub mode: each row's subpicture in the current language's list.
  std::vector<size_t> m_subpictureOfRow;
  std::vector<int> m_segmentOfRow;
  CString m_cellText;
};
