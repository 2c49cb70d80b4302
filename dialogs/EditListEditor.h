// The edit-list editor: a docking panel in which the user marks clips of the
// playing file (in point, out point, a name from the allowed names) for a
// user and a hot folder. The list of each media lives in a text file of its
// own, named after the media, in the "EditLists" folder of the player's
// settings folder; the pick lists "Users.txt", "HotFolders.txt" and
// "EditListNames.txt" are read from the settings folder too.
#pragma once

#include <list>
#include <vector>

#include "common/TimeFormat.h"
#include "panels/PlayerBar.h"
#include "panels/PlayerListCtrl.h"
#include "platform/mfc/afxcmn.h"
#include "platform/text/atlstr.h"
#include "theme/ThemeCombo.h"

constexpr UINT kEditListPanelId = 846;
constexpr UINT kEditListListId = 12028;
constexpr UINT IDS_EDIT_LIST_EDITOR = 41383;

// One clip: its points (unset: kInvalidReferenceTime) and its name.
class CClip {
 public:
  static constexpr REFERENCE_TIME kUnset = kInvalidReferenceTime;
  // The point; an in point after the out point unsets the out point.
  void SetIn(REFERENCE_TIME time);
  // The point; an out point before the in point unsets the in point.
  void SetOut(REFERENCE_TIME time);
  bool HaveIn() const { return m_in != kUnset; }
  bool HaveOut() const { return m_out != kUnset; }
  // "hh:mm:ss,mmm", empty for an unset point.
  CString GetIn() const;
  CString GetOut() const;

  REFERENCE_TIME m_in = kUnset, m_out = kUnset;
  CString m_name;
};

// The texts of the edit-list files: one byte a character (ISO 8859-1), lines
// ended by CR LF when written, by LF (with a CR before it dropped) when read.
// False when the file does not open.
bool ReadEditListTextLines(const CString& path, std::vector<CString>& lines);
// A character beyond U+00FF is written as '?'; false when the file does not
// open for writing.
bool WriteEditListTextLines(const CString& path, const std::vector<CString>& lines);
// A point of a list line: "h:mm:ss,mmm" with any number of hour digits;
// unset for an empty text, 0 for a text that does not read.
REFERENCE_TIME ReadEditListTime(const CString& text);
// The folder of the lists and pick lists (the settings folder), empty when
// the settings have none.
CString EditListSettingsFolder();
// The list file of a media: the last component of its title made a safe file
// name, with ".edl", in the "EditLists" folder; empty for a title that gives
// no usable name.
CString EditListFileName(const CString& folder, const CString& title);

class CEditListEditor : public CQMVThemePlayerBar {
  DECLARE_DYNAMIC(CEditListEditor)
 public:
  CEditListEditor() = default;
  ~CEditListEditor() override;

  // Made hidden-ready in the main window; false when the panel could not be
  // made. `folder` holds the pick lists and the lists' folder (the settings
  // folder unless a test gives one).
  bool OnCreate(CWnd* mainWindow, const CString& folder = EditListSettingsFolder());
  // A new interface language: the panel's title in it.
  void ReloadTexts() override;

  // The list of the media with this title: the previous one saved first.
  void OpenFile(const CString& title);
  // Saves and forgets the list.
  void CloseFile();
  // Writes the list (every clip, also one with an unset point); nothing for a
  // media without list file and without clips.
  void SaveFile();
  void SetIn(REFERENCE_TIME time);
  void SetOut(REFERENCE_TIME time);
  // Ends the current clip (when it has only its in point) and starts a new
  // one at `time` after it.
  void NewClip(REFERENCE_TIME time);
  // A copy of the clip after `after` (at the end for none), with its row.
  std::list<CClip>::iterator InsertClip(std::list<CClip>::iterator after, const CClip& clip);
  std::list<CClip>::iterator InsertClipAtEnd(const CClip& clip);
  // The dragged row's clip moved to right after the drop row's clip.
  void MoveClip(int dragged, int drop);
  // The clip of a row, or the end.
  std::list<CClip>::iterator ClipAt(int row);

  const std::list<CClip>& Clips() const { return m_clips; }
  // The current clip's row, -1 for none.
  int CurrentRow() const;
  const CString& FileName() const { return m_fileName; }
  bool FileOpened() const { return m_fileOpened; }
  const std::vector<CString>& Names() const { return m_names; }

  CStatic m_userLabel, m_hotFolderLabel;
  CQMVThemeComboBox m_users, m_hotFolders;
  CPlayerListCtrl m_list;

 protected:
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnDrawItem(int id, LPDRAWITEMSTRUCT item);
  afx_msg void OnMeasureItem(int id, LPMEASUREITEMSTRUCT item);
  afx_msg void OnItemChanged(NMHDR* header, LRESULT* result);
  afx_msg void OnKeyDown(NMHDR* header, LRESULT* result);
  afx_msg void OnBeginLabelEdit(NMHDR* header, LRESULT* result);
  afx_msg void OnDoLabelEdit(NMHDR* header, LRESULT* result);
  afx_msg void OnEndLabelEdit(NMHDR* header, LRESULT* result);
  afx_msg void OnBeginDrag(NMHDR* header, LRESULT* result);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnTimer(UINT_PTR id);
  DECLARE_MESSAGE_MAP()

 private:
  int Scaled(int pixels) const;
  CString SelectedText(CQMVThemeComboBox& box) const;
  void Repaint();
  void EndDrag();

  std::list<CClip> m_clips;
  std::list<CClip>::iterator m_current = m_clips.end();
  std::vector<CString> m_names;
  CString m_folder, m_fileName;
  bool m_fileOpened = false;
  bool m_dragging = false;
  int m_dragRow = -1, m_dropRow = -1;
  CPoint m_lastPoint;
  CFont m_font;
};
