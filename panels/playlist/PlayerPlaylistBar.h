// CPlayerPlaylistBar: the playlist panel docked in the main window. It owns
// the program's one playlist (through CPlaylistCore) and shows it as an
// owner-data list that it draws itself, one row per entry: the row number,
// the label shortened to fit and the time, the current entry in its own
// colour. A double click or Space plays a row, Delete removes it, and rows
// are reordered by dragging them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/EventRouter.h"
#include "panels/PlayerBar.h"
#include "panels/playlist/AutoPlaylist.h"
#include "panels/playlist/PlaylistCore.h"
#include "platform/mfc/afxcmn.h"
#include "platform/text/atlstr.h"
#include "platform/user/shellapi.h"

struct IDSMChapterBag;
class CPlaylistLoader;
#include "panels/PlayerListCtrl.h"
#include "theme/ThemeListCtrl.h"
#include "theme/ThemeTabs.h"

// What the panel asks of the main window.
class IPlaylistBarOwner {
 public:
  virtual ~IPlaylistBarOwner() = default;
  // The main window: it gets the focus back, receives the open request and
  // gives the DPI the panel scales by.
  virtual CWnd* PlaylistMainWindow() = 0;
  virtual bool IsMediaLoadingOrLoaded() = 0;
  // Close the media (posted; never called under the playlist lock).
  virtual void PostCloseMedia() = 0;
  // The main window plays files (not a disc or a device).
  virtual bool IsPlayingFiles() = 0;
  // The file playing starts from its beginning next time: its stored
  // position in the media history becomes 0.
  virtual void ResetCurrentFilePosition() = 0;
  virtual void FindCompanionFiles(CPlaylistItem& item) { (void)item; }
  // The main window's load state (0 closed, 1 loading, 2 loaded, ...).
  virtual int MediaLoadStateNow() { return IsMediaLoadingOrLoaded() ? 2 : 0; }
  // Opens the current entry at `start` (100-ns units).
  virtual void OpenCurrentEntryAt(int64_t start) { (void)start; }
  // Seeks the loaded media to `start`, the new place shown on the OSD.
  virtual void SeekAlbumTrack(int64_t start) { (void)start; }
  // Playing from CUE track `from` into track `to` of the same file of
  // `sheet` needs another audio route (its companion INI or the tool bar's
  // choice for `from` says so): the graph is then opened again. A tool-bar
  // choice for `from` is dropped here.
  virtual bool AlbumTrackNeedsNewRoute(const CString& sheet, const CString& media, int from, int to) {
    (void)sheet;
    (void)media;
    (void)from;
    (void)to;
    return false;
  }
  virtual int64_t ReadMediaDuration(const CPlaylistItem& item) {
    (void)item;
    return 0;
  }
  virtual CString FriendlyDeviceName(const CString& displayName) { return displayName; }
  // Shuffle and hiding the panel in full screen, kept in the settings.
  virtual bool ShuffleSetting() const { return false; }
  virtual void SetShuffleSetting(bool on) { (void)on; }
  virtual bool HideInFullScreenSetting() const { return false; }
  virtual void SetHideInFullScreenSetting(bool on) { (void)on; }
  virtual void ShowFileInExplorer(const CString& path) { (void)path; }

  // ---- What the playlist keeps across runs ----
  // Keep the automatic playlist (RememberPlaylistItems).
  virtual bool RememberPlaylistItemsSetting() const { return true; }
  // Store a playing row per playlist file (KeepHistory and
  // RememberExternalPlaylistPos both on).
  virtual bool RemembersPlaylistPositions() const { return false; }
  // The row stored for a playlist file, -1 when none.
  virtual int ReadPlaylistPosition(const CString& path) {
    (void)path;
    return -1;
  }
  virtual void WritePlaylistPosition(const CString& path, int row) {
    (void)path;
    (void)row;
  }
  // The list file the entries were read from, as the settings keep it.
  virtual CString ExternalPlaylistPathSetting() const { return CString(); }
  // Milliseconds, for the automatic playlist's two-second throttle.
  virtual uint64_t PlaylistTicks();

  // ---- What the list readers ask ----
  // The content type of a name; PLS, ASX and RAM answers fill `redirects`.
  virtual CString DetectPlaylistContent(const CString& name, std::vector<CString>& redirects) {
    (void)name;
    (void)redirects;
    return CString();
  }
  // The media files a pattern matches, in the folder listing's order.
  virtual std::vector<CString> CollectMediaFiles(const CString& pattern, bool recursive) {
    (void)pattern;
    (void)recursive;
    return {};
  }
  virtual bool IsStreamingSiteUrl(const CString& url) {
    (void)url;
    return false;
  }
  // ---- Moving an entry's file to the recycle bin ----
  // "ConfirmFileDelete".
  virtual bool ConfirmFileDeleteSetting() const { return true; }
  // The media closes after the last entry by playing the next file of its
  // folder (the command-line switch or AfterPlayback 1).
  virtual bool PlaysNextFileOfFolder() const { return false; }
  // The main window lets go of the file it plays, which is to be deleted;
  // another entry follows or not.
  virtual void CloseMediaForDelete(bool nextFollows) {
    (void)nextFollows;
    PostCloseMedia();
  }
  // What follows the last file (the next file of its folder).
  virtual void RunAfterPlaybackActions() {}
  // Moves the file to the recycle bin; false when it is still there.
  virtual bool RecycleFile(const CString& path);

  // Save As: the file chosen, the format's filter (1 own format, 2 PLS,
  // 3 M3U, 4 ASX) and the text encoding (0 the format's own); false when the
  // user cancelled.
  virtual bool AskPlaylistSavePath(CString& path, int& filter, int& encoding);
};

// The file types Save As offers, in the filter numbers' order: QMV-ZUreda
// names its own format by the player core.
LPCWSTR PlaylistSaveFilter();

// The row's number between square brackets, zero-padded to the digits of the
// entry count: [07] for the seventh of 42 rows.
CString PlaylistRowNumberText(int row, int count);

// Shortens a label that does not fit: while `fits` says no and the label has
// at least four characters, its last four become "...".
CString ShortenPlaylistLabel(CString label, const std::function<bool(const CString&)>& fits);

// The frame around the panel's lists: it paints the themed border and hands
// what the lists send (notifications, owner drawing, extra mouse buttons) to
// the panel, which owns both lists.
class CPlaylistListFrame : public CWnd {
 public:
  CPlaylistListFrame() = default;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  afx_msg void OnNcPaint();
  DECLARE_MESSAGE_MAP()
};

class CPlayerPlaylistBar : public CQMVThemePlayerBar,
                           private IPlaylistCoreHost,
                           private CQMVThemeListCtrlCustomInterface {
  DECLARE_DYNAMIC(CPlayerPlaylistBar)
 public:
  static constexpr UINT kPanelId = 824;       // the main window's Playlist command
  static constexpr UINT kTitleId = 41365;     // "Playlist"
  static constexpr int kStartingWidth = 300;  // pixels at 96 DPI
  static constexpr UINT kListId = 12002;
  static constexpr UINT kTabsId = 32257;
  static constexpr UINT kAlbumListId = 32258;
  // Posted to the main window: open the playlist's current entry.
  static constexpr UINT kOpenCurrentMessage = WM_APP + 20;
  static constexpr UINT kPlayCommand = 887;
  static constexpr UINT kCloseMediaCommand = 803;
  static constexpr UINT_PTR kScrollUpTimer = 1;
  static constexpr UINT_PTR kScrollDownTimer = 2;

  explicit CPlayerPlaylistBar(IPlaylistBarOwner& owner, bool shuffle = false);
  ~CPlayerPlaylistBar() override;

  // Makes the panel and its children, hidden by the caller until the
  // Playlist command shows it. False when the panel, the tabs or the album
  // list cannot be made.
  bool Create(CWnd* parent);
  // A new interface language: the panel's title in it.
  void ReloadTexts() override;
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  BOOL PreTranslateMessage(MSG* msg) override;

  CPlaylistCore& Core() { return m_core; }
  const CPlaylistCore& Core() const { return m_core; }
  CPlayerListCtrl& List() { return m_list; }
  CTabCtrl& Tabs() { return m_tabs; }

  // After entries were added from outside the core's own operations: the
  // row index, the list's count and the layout follow.
  void Refresh();
  // Places the children and sizes the columns.
  void LayoutControls();
  // The font for the main window's DPI, on both lists and the tabs.
  void UpdateFont();
  // The DPI of the main window changed: the fonts, the columns and the
  // panel's sizes follow it.
  void OnDpiChanged();
  // The width docked on a side and floating, `width` pixels at 96 DPI
  // scaled to the main window's; before Create, as profile values read
  // later replace it.
  void SetStartingWidth(int width);
  // The list window exists and has room to show rows.
  bool IsListVisible() const;
  // Moves the dragged row to stand before the row it was dropped on (the
  // entry count: after the last row).
  void DropDraggedEntry(int dragRow, int dropRow);

  // ---- The Album Tracks tab ----
  static constexpr UINT kPlayAlbumTrackMessage = WM_APP + 977;
  struct AlbumTrackRow {
    uint32_t entryId = 0;  // the playlist entry that holds the track
    int64_t start = 0;     // 100-ns units
    CString label;         // "07. Title - Artist"
  };
  // After every open: the tracks of the current entry's CUE sheet, else,
  // for a single audio file alone in the playlist, its chapters. More than
  // one track shows the tab (when the album is new to it, or the user left
  // it chosen); otherwise "No album tracks available" and the Playlist tab.
  void LoadAlbumTracks(IDSMChapterBag* chapters, bool audioOnly);
  // Media closed: no rows, the Playlist tab.
  void ClearAlbumTracks();
  // Marks the track under the playing position (100-ns units).
  void UpdateAlbumTrackPosition(int64_t position);
  // Plays the selected row (double click, Enter).
  void PlaySelectedAlbumTrack();
  const std::vector<AlbumTrackRow>& AlbumRows() const { return m_albumRows; }
  int CurrentAlbumRow() const { return m_currentAlbumRow; }
  CListCtrl& AlbumList() { return m_albumList; }
  // The album list in the player's colours (or the system's without its
  // theme); made, on a theme change and before rows are shown.
  void ApplyAlbumListTheme();

  // ---- Adding what the user opens, drops or adds ----
  // Each name its own entry (multi), or all names one entry; lists, folders,
  // wildcards and shortcuts are read. The current entry does not change.
  void Append(const std::vector<CString>& names, bool multi, const std::vector<CString>* subtitles = nullptr);
  // All names one entry with what an opened stream brings along (its label,
  // page, user agent, CUE sheet and subtitle tracks); read like any name.
  void Append(const std::vector<CString>& names, const std::vector<CString>* subtitles, const CString& label,
              const CString& pageUrl, const CString& userAgent, const CString& cuePath,
              const std::vector<StreamSubtitleTrack>* tracks);
  // Clears the playlist first; an own-format list opened alone becomes the
  // target of the menu's Save.
  void Open(const std::vector<CString>& names, bool multi, const std::vector<CString>* subtitles = nullptr);
  // Empties the playlist, forgets the list file it came from and leaves the
  // automatic playlist to the next save. True when there was a current entry.
  bool Clear();
  // Files and folders dropped on the panel: each becomes its own entries.
  void OnDropAccepted(const std::vector<CString>& names);
  // The files of the folder, in order after the entry (0: at the end).
  bool AddFolderAfter(const CString& folder, uint32_t afterId);

  // ---- Across runs ----
  // Where the automatic playlist lives; until it is set nothing is saved.
  void SetAutoPlaylistPath(const CString& path);
  const CString& AutoPlaylistPath() const { return m_autoPlaylistPath; }
  // Writes the automatic playlist, at most once per two seconds when
  // throttled (the skipped write is left pending for the next unthrottled
  // one); with RememberPlaylistItems off the file is deleted instead.
  void SaveAutoPlaylist(bool throttle) override;
  bool IsAutoSavePending() const { return m_autoSavePending; }
  // Start-up: reads the automatic playlist back and makes the remembered
  // row of its list file, or the last played file, current.
  void LoadAutoPlaylist(const CString& lastPlayedFile);
  // The list file the entries were read from (a URL forgets it), kept while
  // the entries stay exactly those read.
  void RememberPlaylistPath(const CString& path);
  void ForgetPlaylistPath();
  // That list file while the entries are unchanged; the first change forgets
  // it for good. Safe on the graph thread.
  bool GetUnchangedPlaylistPath(CString& path);
  CString RememberedPlaylistPath() const;
  // Save As in a format: 1 own format (then the Save target), 2 PLS, 3 M3U,
  // 4 ASX; encoding 0 chooses by format. False when nothing was written.
  bool SavePlaylistAs(CString path, int filter, int encoding = 0);
  // Hidden only for full screen (set and cleared by the main window).
  bool m_hiddenForFullScreen = false;
  // Whether the profile keeps the panel as shown.
  bool SavesAsVisible(bool hidePlaylistFullScreen) const;

  // The context menu's commands, local to the menu.
  enum MenuCommand : int {
    kMenuOpen = 1,
    kMenuAdd = 2,
    kMenuRemove = 3,
    kMenuClear = 4,
    kMenuCopy = 5,
    kMenuOpenLocation = 6,
    kMenuAddFolder = 7,
    kMenuRecycle = 8,
    kMenuSave = 9,
    kMenuSaveAs = 10,
    kMenuSortByLabel = 11,
    kMenuSortByPath = 12,
    kMenuSortNewestFirst = 13,
    kMenuSortOldestFirst = 14,
    kMenuRandomize = 15,
    kMenuRestore = 16,
    kMenuShuffle = 17,
    kMenuHideOnFullScreen = 18,
    kMenuDockLeft = 19,
    kMenuDockTop = 20,
    kMenuDockRight = 21,
    kMenuDockBottom = 22,
    kMenuFloat = 23
  };
  // Runs a command of the context menu on the entry with the id (0: none).
  // Per-entry commands do nothing when that entry is gone.
  void RunMenuCommand(int command, uint32_t targetId);
  // The playlist file the entries were opened from or saved as, the target
  // of the menu's Save.
  CString m_playlistFilePath;
  // Whether a popup menu of the panel is open (auto-hide leaves it alone).
  bool m_menuOpen = false;

  // A row should have been scrolled into view while the list was hidden; the
  // Playlist command scrolls the current row into view when it shows the
  // panel and finds this set.
  bool m_scrollPending = false;
  int m_timeColumnWidth = 0;
  // The DPI the docked and floating sizes are meant for.
  int m_sizesDpi = 96;
  int m_labelLeft = 0;
  int m_editedRow = -1;

 protected:
  afx_msg void OnDestroy();
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnDrawItem(int id, LPDRAWITEMSTRUCT item);
  afx_msg void OnListKeyDown(NMHDR* header, LRESULT* result);
  afx_msg void OnListDblClk(NMHDR* header, LRESULT* result);
  afx_msg void OnListGetDispInfo(NMHDR* header, LRESULT* result);
  afx_msg void OnBeginDrag(NMHDR* header, LRESULT* result);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg BOOL OnToolTipNeedText(UINT id, NMHDR* header, LRESULT* result);
  afx_msg void OnPlayCommand();
  afx_msg LRESULT OnThemeChanged(WPARAM, LPARAM);
  afx_msg void OnContextMenu(CWnd* window, CPoint point);
  afx_msg void OnBeginLabelEdit(NMHDR* header, LRESULT* result);
  afx_msg void OnEndLabelEdit(NMHDR* header, LRESULT* result);
  afx_msg void OnFindItem(NMHDR* header, LRESULT* result);
  afx_msg LRESULT OnXButtonDown(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnXButtonUp(WPARAM, LPARAM) { return 0; }
  afx_msg void OnDropFiles(HDROP drop);
  afx_msg void OnTabSelChange(NMHDR* header, LRESULT* result);
  afx_msg void OnAlbumListDblClk(NMHDR* header, LRESULT* result);
  afx_msg void OnAlbumListKeyDown(NMHDR* header, LRESULT* result);
  afx_msg LRESULT OnPlayAlbumTrack(WPARAM generation, LPARAM row);
  // Shows the list of the selected tab and hides the other.
  void ShowSelectedTab();
  // The row of the entry's track playing at the position; -1 none.
  int AlbumRowAt(uint32_t entryId, int64_t position) const;
  // Shows the context menu and answers the command chosen, 0 for none.
  virtual int TrackContextMenu(HMENU menu, CPoint at);
  DECLARE_MESSAGE_MAP()

 private:
  // The panel's title in the interface language.
  static CString PanelTitle();
  // Adds what `read` finds through a loader, then shows the new rows.
  void AppendRead(const std::function<void(CPlaylistLoader&)>& read);
  // IPlaylistCoreHost
  void FindCompanionFiles(CPlaylistItem& item) override { m_owner.FindCompanionFiles(item); }
  int64_t ReadMediaDuration(const CPlaylistItem& item) override { return m_owner.ReadMediaDuration(item); }
  CString FriendlyDeviceName(const CString& displayName) override { return m_owner.FriendlyDeviceName(displayName); }
  void RowsChanged(int count) override;
  void RedrawRow(int row) override;
  void ShowRow(int row) override;
  int SelectionMarkRow() override;
  int FirstSelectedRow() override;
  void SelectOnlyRow(int row) override;
  bool IsMediaLoadingOrLoaded() override { return m_owner.IsMediaLoadingOrLoaded(); }
  void PostCloseMedia() override { m_owner.PostCloseMedia(); }

  int MainDpiX() const;
  int MainDpiY() const;
  void PostOpenCurrent();
  // A sort or reorder of the whole list: the entry at the selection mark (or
  // the current one) stays selected and in view.
  void SortKeepingSelection(const std::function<void(CPlaylist&)>& sort);
  bool CopyEntryToClipboard(POSITION pos);

 public:
  // Removes the entry and moves its first file to the recycle bin, after
  // the user confirmed (when ConfirmFileDelete asks for it). True when the
  // entry went; when the file cannot be moved the entry comes back where it
  // was and the user is told.
  bool RecycleEntryFile(POSITION pos);

 private:
  // The entry's first file name (empty for none).
  CString FirstFileOf(POSITION pos) const;
  POSITION FindEntryById(uint32_t id) const;
  void EndDrag(bool drop);
  // The dragged rows' picture leaves the screen.
  void EndDragImage();

  IPlaylistBarOwner& m_owner;
  CPlaylistCore m_core;
  CPlaylistListFrame m_listFrame;
  CPlayerListCtrl m_list{true};  // a second click edits after the double-click time
  // The text of the row tip shown last; the tip holds on to its pointer.
  CString m_tipText;
  CQMVThemeTabCtrl m_tabs;
  CQMVThemePlayerListCtrl m_albumList;
  std::vector<AlbumTrackRow> m_albumRows;
  CString m_albumSource;         // the sheet or file the rows came from
  bool m_albumTabChosen = true;  // the tab to show when rows are listed
  int m_currentAlbumRow = -1;
  bool m_albumPositionSeen = false;
  int m_pendingBoundaryRow = -1;
  int64_t m_pendingBoundaryPosition = 0;
  CString m_lastSwitchedSheet;
  int m_lastSwitchedTrack = 0;
  uint64_t m_albumGeneration = 0;  // raised by each clear; posted plays carry it
  CFont m_font;
  CImageList m_rowHeightImages;
  bool m_created = false;

  // Across runs (PlayerPlaylistBarFiles.cpp).
  CString m_autoPlaylistPath;
  uint64_t m_lastAutoSave = 0;
  bool m_autoSavePending = false;
  std::unique_ptr<CRememberedPlaylist> m_remembered;

  bool m_dragging = false;
  int m_dragRow = -1;
  int m_dropRow = -1;
  CPoint m_dragPoint;
  // The picture of the dragged rows that follows the pointer.
  std::unique_ptr<CImageList> m_dragImage;

 private:
  // CQMVThemeListCtrlCustomInterface, for the themed album list: the row
  // playing now in the playing row's colours.
  void GetCustomTextColors(int item, int subItem, COLORREF& text, COLORREF& background,
                           bool& backgroundForSelection) override;
  void DoCustomPrePaint() override {}
  void GetCustomGridColors(int, COLORREF&, COLORREF&) override {}
  bool UseCustomGrid() override { return false; }

  // Follows the main window to a monitor of another DPI.
  EventSubscriber m_events;
};
