/*
 * Keeps the list of clips (in point, out point, name) cut from the open film, shows it in a docked
 * panel and stores it as tab-separated lines in a file per title. m_clips holds the data; the list
 * control holds only empty rows, drawn from m_clips by position, so both must always have the same
 * number of rows. m_current is an iterator to the clip that the in, out and name edits act on, or
 * end() for none, and has to be reset before its clip is erased. OpenFile first runs CloseFile,
 * which saves the previous list; the destructor saves the last one.
 */
#include "dialogs/EditListEditor.h"

#include <algorithm>
#include <cstdio>

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "common/PathUtils.h"
#include "dialogs/ResourceText.h"
#include "platform/base/winbase.h"
#include "platform/fs/fileapi.h"
#include "platform/gdi/wingdi.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeSettings.h"

IMPLEMENT_DYNAMIC(CEditListEditor, CQMVThemePlayerBar)

BEGIN_MESSAGE_MAP(CEditListEditor, CQMVThemePlayerBar)
ON_WM_SIZE()
ON_WM_DRAWITEM()
ON_WM_MEASUREITEM()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_TIMER()
ON_NOTIFY(LVN_ITEMCHANGED, kEditListListId, &CEditListEditor::OnItemChanged)
ON_NOTIFY(LVN_KEYDOWN, kEditListListId, &CEditListEditor::OnKeyDown)
ON_NOTIFY(LVN_BEGINLABELEDITW, kEditListListId, &CEditListEditor::OnBeginLabelEdit)
ON_NOTIFY(LVN_DOLABELEDIT, kEditListListId, &CEditListEditor::OnDoLabelEdit)
ON_NOTIFY(LVN_ENDLABELEDITW, kEditListListId, &CEditListEditor::OnEndLabelEdit)
ON_NOTIFY(LVN_BEGINDRAG, kEditListListId, &CEditListEditor::OnBeginDrag)
END_MESSAGE_MAP()

namespace {

constexpr UINT_PTR kScrollUpTimer = 1, kScrollDownTimer = 2;
constexpr wchar_t kEditListFolderName[] = L"EditLists";

// The fields of a list line between tabs; a tab inside a text would split
// its field, so it is written as a space.
CString EditListField(CString text) {
  text.Replace(L'\t', L' ');
  return text;
}

// Skips `index` tabs, then takes the text up to the next one. For "a\tb\tc" and index 1, start
// moves to 2, the next tab is at 3 and the result is "b". A line with too few fields gives an
// empty string, which callers treat like an empty field.
CString TabField(const CString& line, int index) {
  int start = 0;
  for (int i = 0; i < index; ++i) {
    start = line.Find(L'\t', start);
    if (start < 0) return CString();
    ++start;
  }
  const int end = line.Find(L'\t', start);
  return end < 0 ? line.Mid(start) : line.Mid(start, end - start);
}

}  // namespace

// Keeps the in point from lying after the out point: the newly set point wins and the other is
// cleared. With out at 3 s, SetIn at 5 s leaves the clip without an out point. Equal times are
// kept.
void CClip::SetIn(REFERENCE_TIME time) {
  m_in = time;
  if (m_in > m_out) m_out = kUnset;
}

void CClip::SetOut(REFERENCE_TIME time) {
  m_out = time;
  if (m_in > m_out) m_in = kUnset;
}

CString CClip::GetIn() const { return HaveIn() ? FormatTimeWithMilliseconds(m_in) : CString(); }

CString CClip::GetOut() const { return HaveOut() ? FormatTimeWithMilliseconds(m_out) : CString(); }

// Reads each byte as one character, the counterpart of WriteEditListTextLines. False means that
// the file could not be opened; an empty file gives true and no lines.
bool ReadEditListTextLines(const CString& path, std::vector<CString>& lines) {
  lines.clear();
  HANDLE file =
      ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::string bytes;
  char buffer[4096];
  DWORD read = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) bytes.append(buffer, read);
  ::CloseHandle(file);
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    const bool ended = end != std::string::npos;
    if (!ended) end = bytes.size();
    std::size_t stop = end;
    // A '\r' is dropped only in front of a '\n'. In "a\r\nb" the '\n' is at 2, so stop becomes 1
    // and the line is "a"; then start is 3 and "b" is taken without an ending. A final line break
    // adds no empty line.
    if (ended && stop > start && bytes[stop - 1] == '\r') --stop;
    CString line;
    // The step through unsigned char keeps bytes from 0x80 up from being sign-extended into wrong
    // wide characters.
    for (std::size_t i = start; i < stop; ++i) line += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]));
    lines.push_back(line);
    start = end + 1;
  }
  return true;
}

bool WriteEditListTextLines(const CString& path, const std::vector<CString>& lines) {
  std::string bytes;
  for (const CString& line : lines) {
    for (int i = 0; i < line.GetLength(); ++i) {
      const wchar_t c = line[i];
      // One byte is written per character, so anything above 0xFF becomes '?'.
      bytes += c <= 0xFF ? static_cast<char>(c) : '?';
    }
    bytes += "\r\n";
  }
  HANDLE file = ::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // An empty list is a success without a write: CREATE_ALWAYS has already emptied the file.
  const bool ok =
      bytes.empty() ||
      (::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size());
  ::CloseHandle(file);
  return ok;
}

// Reads hours:minutes:seconds,milliseconds into units of 100 ns. "01:02:03,004" is 3723 s and 4
// ms, so 37230000000 + 40000 = 37230040000. Empty text means an unset point, whereas text that
// does not parse gives 0, which counts as a time.
REFERENCE_TIME ReadEditListTime(const CString& text) {
  if (text.IsEmpty()) return CClip::kUnset;
  // Hours of any length, so that a list of a film of 100 hours or more
  // reads back as it was written.
  unsigned long long hours = 0;
  int minutes = 0, seconds = 0, milliseconds = 0, used = 0;
  // %n is not counted in the result, hence 4 and not 5. The limit on hours keeps the product
  // within 64 bits (2000000 hours are 7.2e16 units), and the sign checks are needed because %d
  // accepts a minus.
  if (std::swscanf(text.GetString(), L"%llu:%2d:%2d,%3d%n", &hours, &minutes, &seconds, &milliseconds, &used) != 4 ||
      hours > 2000000 || minutes < 0 || seconds < 0 || milliseconds < 0)
    return 0;
  return ((static_cast<REFERENCE_TIME>(hours) * 60 + minutes) * 60 + seconds) * 10000000LL + milliseconds * 10000LL;
}

CString EditListSettingsFolder() {
  CVendrakeApp* app = AfxGetVendrakeApp();
  CString folder;
  if (!app || !app->GetSettingsFolder(folder)) return CString();
  return folder;
}

// Builds "<folder>\EditLists\<name>.edl"; the extension is appended, so a name "a.mkv" becomes
// "a.mkv.edl". An empty result means that there is nowhere to store the list, and SaveFile and
// OpenFile then leave the disk alone.
CString EditListFileName(const CString& folder, const CString& title) {
  if (folder.IsEmpty()) return CString();
  CString name = MakeSafeFileName(FileNameFromPathOrUrl(title));
  name.Trim();
  if (name.IsEmpty() || IsInvalidPathComponent(name) || name == L"..") return CString();
  return CombinePath(CombinePath(folder, kEditListFolderName), name + L".edl");
}

CEditListEditor::~CEditListEditor() { SaveFile(); }

// Converts a size given for 96 dpi, so 16 becomes 24 at 144 dpi. The main window is asked first
// because OnCreate needs sizes before the panel has a window of its own.
int CEditListEditor::Scaled(int pixels) const {
  const CWnd* main = m_pMainFrame && m_pMainFrame->GetSafeHwnd() ? m_pMainFrame : this;
  const UINT dpi = main->GetSafeHwnd() ? ::GetDpiForWindow(main->GetSafeHwnd()) : 96;
  return MulDiv(pixels, static_cast<int>(dpi ? dpi : 96), 96);
}

bool CEditListEditor::OnCreate(CWnd* mainWindow, const CString& folder) {
  // Must come before the first Scaled call, which takes the dpi from this window.
  m_pMainFrame = mainWindow;
  m_folder = folder;
  SetPersistence(L"Edit List Editor", AFX_IDW_DOCKBAR_RIGHT);
  UpdateCaptionMetrics();
  // Room for the four columns and the two pick lists.
  m_szHorz = m_szVert = m_szFloat = CSize(Scaled(400), Scaled(300));
  if (!CQMVThemePlayerBar::Create(LoadText(IDS_EDIT_LIST_EDITOR), mainWindow, kEditListPanelId,
                                  WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_BORDER_BOTTOM))
    return false;
  // A negative height asks for the character height rather than the cell height.
  m_font.CreateFontW(-Scaled(12), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Segoe UI");
  const auto rect = [&](int l, int t, int r, int b) { return CRect(Scaled(l), Scaled(t), Scaled(r), Scaled(b)); };
  m_userLabel.Create(L"User :", WS_CHILD | WS_VISIBLE, rect(5, 5, 100, 21), this, 0);
  // For a drop-down box the rectangle's height includes the opened list, so it may overlap the
  // controls below.
  m_users.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST, rect(90, 0, 260, 200), this, 0);
  m_hotFolderLabel.Create(L"Hot folder :", WS_CHILD | WS_VISIBLE, rect(5, 35, 100, 51), this, 0);
  m_hotFolders.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST, rect(90, 30, 260, 230), this,
                      0);
  for (CWnd* child : {static_cast<CWnd*>(&m_userLabel), static_cast<CWnd*>(&m_users),
                      static_cast<CWnd*>(&m_hotFolderLabel), static_cast<CWnd*>(&m_hotFolders)})
    child->SetFont(&m_font);
  m_list.CreateEx(WS_EX_CLIENTEDGE | WS_EX_DLGMODALFRAME,
                  WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | LVS_REPORT | LVS_SINGLESEL |
                      LVS_OWNERDRAWFIXED | LVS_NOSORTHEADER,
                  CRect(0, 0, 100, 100), this, kEditListListId);
  m_list.SetFont(&m_font);
  m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER |
                          LVS_EX_COLUMNSNAPPOINTS);
  // The column order is fixed: OnDrawItem fills its cells in the same order, and the label-edit
  // handlers know the name column as index 3.
  const struct {
    const wchar_t* title;
    int width;
  } columns[] = {{L"Nb.", 35}, {L"In", 100}, {L"Out", 100}, {L"Name", 150}};
  for (int i = 0; i < 4; ++i) {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_FMT | LVCF_WIDTH | LVCF_MINWIDTH;
    column.fmt = LVCFMT_LEFT;
    column.pszText = const_cast<LPWSTR>(columns[i].title);
    column.cx = Scaled(columns[i].width);
    column.cxMin = Scaled(20);
    m_list.SendMessage(LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
  }

  std::vector<CString> lines;
  if (ReadEditListTextLines(CombinePath(m_folder, L"Users.txt"), lines))
    for (const CString& line : lines) m_users.AddString(line);
  if (ReadEditListTextLines(CombinePath(m_folder, L"HotFolders.txt"), lines)) {
    // The empty entry at index 0 stands for "no hot folder"; CloseFile goes back to it by
    // selecting index 0.
    m_hotFolders.AddString(L"");
    for (const CString& line : lines) m_hotFolders.AddString(line);
  }
  return true;
}

// Only the caption comes from the resources; the labels and column titles are fixed texts and need
// no reload.
void CEditListEditor::ReloadTexts() { SetWindowTextW(LoadText(IDS_EDIT_LIST_EDITOR)); }

void CEditListEditor::OnMeasureItem(int id, LPMEASUREITEMSTRUCT item) {
  if (id == static_cast<int>(kEditListListId) && item) item->itemHeight = static_cast<UINT>(Scaled(16));
}

void CEditListEditor::OnSize(UINT type, int cx, int cy) {
  CQMVThemePlayerBar::OnSize(type, cx, cy);
  // A size message can arrive while the panel is being created, before the list exists.
  if (!m_list.GetSafeHwnd()) return;
  CRect client;
  GetClientRect(&client);
  client.DeflateRect(2, 2);
  // Leaves room for the two rows of labels and pick lists above the list.
  client.top += Scaled(60);
  m_list.SetRedraw(FALSE);
  m_list.MoveWindow(&client);
  m_list.SetRedraw(TRUE);
}

CString CEditListEditor::SelectedText(CQMVThemeComboBox& box) const {
  CString text;
  // The window is checked because SaveFile also runs from the destructor, when the box may have
  // none. No window and no selection both give empty text.
  const int selected = box.GetSafeHwnd() ? box.GetCurSel() : CB_ERR;
  if (selected != CB_ERR) box.GetLBText(selected, text);
  return text;
}

std::list<CClip>::iterator CEditListEditor::ClipAt(int row) {
  if (row < 0 || row >= static_cast<int>(m_clips.size())) return m_clips.end();
  return std::next(m_clips.begin(), row);
}

int CEditListEditor::CurrentRow() const {
  if (m_current == m_clips.end()) return -1;
  return static_cast<int>(std::distance(m_clips.begin(), std::list<CClip>::const_iterator(m_current)));
}

void CEditListEditor::Repaint() {
  if (m_list.GetSafeHwnd()) m_list.Invalidate();
}

void CEditListEditor::SaveFile() {
  // A title without clips gets no file. If a file was opened, though, an emptied list is written
  // as well, or the deleted clips would come back at the next opening.
  if ((!m_fileOpened && m_clips.empty()) || m_fileName.IsEmpty()) return;
  // Clips with a point still unset are kept too: their field stays empty.
  const CString user = EditListField(SelectedText(m_users)), hotFolder = EditListField(SelectedText(m_hotFolders));
  std::vector<CString> lines;
  // The user and hot folder are repeated on each clip's line, so a list without clips stores
  // neither.
  for (const CClip& clip : m_clips)
    lines.push_back(clip.GetIn() + L"\t" + clip.GetOut() + L"\t" + EditListField(clip.m_name) + L"\t" + user + L"\t" +
                    hotFolder);
  // The settings folder itself may not be there yet.
  const CString folder = GetParentFolder(m_fileName);
  ::CreateDirectoryW(GetParentFolder(folder), nullptr);
  ::CreateDirectoryW(folder, nullptr);
  WriteEditListTextLines(m_fileName, lines);
}

void CEditListEditor::CloseFile() {
  // Saving comes first, as it needs the clips, the file name and the picks that are reset below.
  SaveFile();
  m_clips.clear();
  // Clearing the list invalidates an iterator to a clip, so m_current goes back to end(). The user
  // pick is left as it is for the next title.
  m_current = m_clips.end();
  if (m_list.GetSafeHwnd()) m_list.DeleteAllItems();
  m_fileName.Empty();
  m_fileOpened = false;
  if (m_hotFolders.GetSafeHwnd()) m_hotFolders.SetCurSel(0);
}

void CEditListEditor::OpenFile(const CString& title) {
  CloseFile();
  m_fileName = EditListFileName(m_folder, title);
  std::vector<CString> lines;
  if (!m_fileName.IsEmpty() && ReadEditListTextLines(m_fileName, lines)) {
    m_fileOpened = true;
    bool userTaken = false, hotFolderTaken = false;
    for (const CString& line : lines) {
      const CString in = TabField(line, 0), out = TabField(line, 1), name = TabField(line, 2);
      const CString user = TabField(line, 3), hotFolder = TabField(line, 4);
      // The first non-empty user decides and later lines are not looked at; a name missing from
      // the box leaves the selection unchanged. The hot folder follows the same rule.
      if (!userTaken && !user.IsEmpty()) {
        userTaken = true;
        for (int i = 0; i < m_users.GetCount(); ++i) {
          CString entry;
          m_users.GetLBText(i, entry);
          if (entry == user) {
            m_users.SetCurSel(i);
            break;
          }
        }
      }
      if (!hotFolderTaken && !hotFolder.IsEmpty()) {
        hotFolderTaken = true;
        for (int i = 0; i < m_hotFolders.GetCount(); ++i) {
          CString entry;
          m_hotFolders.GetLBText(i, entry);
          if (entry == hotFolder) {
            m_hotFolders.SetCurSel(i);
            break;
          }
        }
      }
      // A clip with one point still unset was kept when it was saved.
      if (in.IsEmpty() && out.IsEmpty() && name.IsEmpty()) continue;
      CClip clip;
      clip.m_in = ReadEditListTime(in);
      clip.m_out = ReadEditListTime(out);
      clip.m_name = name;
      InsertClipAtEnd(clip);
    }
  }
  // The names are read once and kept for later titles; while the list is empty, each opening tries
  // again.
  if (m_names.empty()) ReadEditListTextLines(CombinePath(m_folder, L"EditListNames.txt"), m_names);
}

// Inserts the clip behind `after`, or at the end when `after` is end(). The control's row goes in
// at the row of `after` itself, which carries the highlight along: with A (selected) and B, a row
// inserted at 0 pushes the selected row to 1, just where the new clip now stands in A, new, B. The
// rows hold no text, so nothing else shifts.
std::list<CClip>::iterator CEditListEditor::InsertClip(std::list<CClip>::iterator after, const CClip& clip) {
  const bool atEnd = after == m_clips.end();
  const int row = atEnd ? static_cast<int>(m_clips.size()) : static_cast<int>(std::distance(m_clips.begin(), after));
  // The clip enters m_clips before the control gets its row, so a message sent during the
  // insertion finds a clip for each row.
  const auto inserted = m_clips.insert(atEnd ? m_clips.end() : std::next(after), clip);
  if (m_list.GetSafeHwnd()) {
    const bool first = m_list.GetItemCount() == 0;
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_STATE;
    item.iItem = row;
    item.pszText = const_cast<LPWSTR>(L"");
    // Only the first row of an empty list is inserted as selected.
    item.state = item.stateMask = first ? LVIS_SELECTED : 0;
    m_list.InsertItem(&item);
  }
  return inserted;
}

std::list<CClip>::iterator CEditListEditor::InsertClipAtEnd(const CClip& clip) {
  return InsertClip(m_clips.end(), clip);
}

void CEditListEditor::SetIn(REFERENCE_TIME time) {
  if (m_current == m_clips.end()) return;
  m_current->SetIn(time);
  Repaint();
}

void CEditListEditor::SetOut(REFERENCE_TIME time) {
  if (m_current == m_clips.end()) return;
  m_current->SetOut(time);
  Repaint();
}

// Ends a clip that is still open and starts the next at the same time: with an in point at 10 s, a
// call at 25 s gives 10 to 25 s and a new clip from 25 s. If the time lies before the open clip's
// in point, SetOut clears that in point.
void CEditListEditor::NewClip(REFERENCE_TIME time) {
  if (m_current != m_clips.end() && m_current->HaveIn() && !m_current->HaveOut()) m_current->SetOut(time);
  CClip clip;
  clip.SetIn(time);
  m_current = InsertClip(m_current, clip);
  Repaint();
}

// Puts the dragged clip behind the clip at `drop`: in A B C D, MoveClip(0, 2) inserts a copy of A
// after C and erases the first, giving B C A D. A row outside the list, such as -1 from a failed
// hit test, changes nothing. The control needs only a repaint, since its number of rows stays the
// same.
void CEditListEditor::MoveClip(int dragged, int drop) {
  const auto from = ClipAt(dragged), to = ClipAt(drop);
  if (from == m_clips.end() || to == m_clips.end()) return;
  // Has to be noted before the erase, after which `from` may no longer be compared. Iterators to
  // other clips stay valid in a std::list.
  const bool wasCurrent = from == m_current;
  const auto moved = m_clips.insert(std::next(to), *from);
  m_clips.erase(from);
  // The moved clip stays the current one when it was.
  if (wasCurrent) m_current = moved;
  Repaint();
}

void CEditListEditor::OnDrawItem(int id, LPDRAWITEMSTRUCT item) {
  if (id != static_cast<int>(kEditListListId) || !item) {
    CQMVThemePlayerBar::OnDrawItem(id, item);
    return;
  }
  const int row = static_cast<int>(item->itemID);
  const auto clip = ClipAt(row);
  if (clip == m_clips.end()) return;
  CDC* dc = CDC::FromHandle(item->hDC);
  const CRect rect(item->rcItem);
  const bool selected = (m_list.GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED) != 0;
  const bool themed = IsThemedDrawingOn();
  if (selected) {
    // Colours are stored as 0xBBGGRR, so this is the light blue RGB(204, 218, 241). It is the same
    // in every theme, which is why selected rows keep black text below.
    dc->FillSolidRect(rect, 0xF1DACC);
    CBrush frame(0xC56A31);
    dc->FrameRect(rect, &frame);
  } else {
    dc->FillSolidRect(rect, themed ? ThemeColors.ContentBackground : ::GetSysColor(COLOR_WINDOW));
  }
  // A clip with a point still unset is red.
  const COLORREF normal = themed && !selected ? ThemeColors.Text : RGB(0, 0, 0);
  dc->SetTextColor(clip->HaveIn() && clip->HaveOut() ? normal : RGB(255, 0, 0));
  dc->SetBkMode(TRANSPARENT);
  CString number;
  number.Format(L"%d", row + 1);
  const CString cells[4] = {number, clip->GetIn(), clip->GetOut(), clip->m_name};
  for (int column = 0; column < 4; ++column) {
    // LVM_GETSUBITEMRECT takes its input through the rectangle: left holds the part wanted and top
    // the column. LVIR_LABEL is used because LVIR_BOUNDS would give the whole row for column 0.
    CRect cell(LVIR_LABEL, column, 0, 0);
    if (!m_list.SendMessage(LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&cell))) continue;
    dc->DrawTextW(cells[column], cell,
                  (column < 3 ? DT_CENTER : DT_LEFT) | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
  }
}

void CEditListEditor::OnItemChanged(NMHDR* header, LRESULT* result) {
  const auto* info = reinterpret_cast<const NMLISTVIEW*>(header);
  // Only a newly selected row counts; losing the selection leaves m_current where it was.
  if (info->iItem >= 0 && (info->uNewState & LVIS_SELECTED)) m_current = ClipAt(info->iItem);
  *result = 0;
}

void CEditListEditor::OnKeyDown(NMHDR* header, LRESULT* result) {
  const auto* key = reinterpret_cast<const NMLVKEYDOWN*>(header);
  *result = 0;
  if (key->wVKey != VK_DELETE) return;
  const int row = m_list.GetNextItem(-1, LVNI_SELECTED);
  if (row < 0) return;
  const auto clip = ClipAt(row);
  if (clip != m_clips.end()) {
    // The iterator is moved off the clip before the erase would leave it dangling.
    if (clip == m_current) m_current = m_clips.end();
    m_clips.erase(clip);
  }
  m_list.DeleteItem(row);
  // Selects the row that moved up into the gap, or the new last row: deleting row 2 of 3 gives
  // min(2, 1) = 1. After the last clip has gone this is -1 and no clip is current.
  const int next = std::min(row, m_list.GetItemCount() - 1);
  m_current = m_clips.end();
  if (next >= 0) {
    m_list.SetItemState(next, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    m_current = ClipAt(next);
  }
  Repaint();
}

void CEditListEditor::OnBeginLabelEdit(NMHDR* header, LRESULT* result) {
  const auto* info = reinterpret_cast<const NMLVDISPINFOW*>(header);
  *result = info->item.iItem >= 0 && info->item.iSubItem == 3 ? TRUE : FALSE;
}

void CEditListEditor::OnDoLabelEdit(NMHDR* header, LRESULT* result) {
  const auto* info = reinterpret_cast<const NMLVDISPINFOW*>(header);
  *result = FALSE;
  if (info->item.iSubItem != 3 || m_current == m_clips.end()) return;
  // The pick list opens on the clip's present name, or with index -1 when that name is not among
  // the offered ones.
  const auto found = std::find(m_names.begin(), m_names.end(), m_current->m_name);
  const int index = found == m_names.end() ? -1 : static_cast<int>(found - m_names.begin());
  m_list.ShowInPlaceComboBox(info->item.iItem, info->item.iSubItem, m_names, index, true);
  *result = TRUE;
}

void CEditListEditor::OnEndLabelEdit(NMHDR* header, LRESULT* result) {
  const auto* info = reinterpret_cast<const NMLVDISPINFOW*>(header);
  *result = FALSE;
  if (!m_list.m_fInPlaceDirty || info->item.iItem < 0 || m_current == m_clips.end() || info->item.iSubItem != 3) return;
  // The value is used as an index into m_names, the list that OnDoLabelEdit offered, so m_names
  // must not change in between. An index out of range leaves the name alone.
  const LPARAM chosen = info->item.lParam;
  if (chosen >= 0 && chosen < static_cast<LPARAM>(m_names.size())) {
    m_current->m_name = m_names[static_cast<std::size_t>(chosen)];
    Repaint();
  }
}

void CEditListEditor::OnBeginDrag(NMHDR* header, LRESULT* result) {
  const auto* info = reinterpret_cast<const NMLISTVIEW*>(header);
  *result = 0;
  m_dragRow = info->iItem;
  m_dropRow = -1;
  m_dragging = true;
  m_lastPoint = info->ptAction;
  // With the capture, the panel receives the mouse moves and the button release even over the
  // list, which is a window of its own.
  SetCapture();
}

void CEditListEditor::OnMouseMove(UINT flags, CPoint point) {
  if (m_dragging) {
    // The point arrives in the panel's coordinates; it goes through screen coordinates into those
    // of the window under the pointer, as the hit test and the later drop need it.
    CPoint screen = point;
    ClientToScreen(&screen);
    const HWND under = ::WindowFromPoint(screen);
    m_lastPoint = screen;
    if (under) ::ScreenToClient(under, &m_lastPoint);
    if (under == m_list.m_hWnd) {
      LVHITTESTINFO hit{};
      hit.pt = m_lastPoint;
      const int row = m_list.HitTest(&hit);
      const int top = m_list.GetTopIndex();
      // The last row in view: with top 3, 5 rows a page and 20 items it is min(8, 20) - 1 = 7.
      // Resting on the first or last visible row starts scrolling that way, unless the list
      // already ends there.
      const int bottom = std::min(top + m_list.GetCountPerPage(), m_list.GetItemCount()) - 1;
      if (row == top && top != 0)
        SetTimer(kScrollUpTimer, 100, nullptr);
      else
        KillTimer(kScrollUpTimer);
      if (row < bottom || bottom == m_list.GetItemCount() - 1)
        KillTimer(kScrollDownTimer);
      else
        SetTimer(kScrollDownTimer, 100, nullptr);
    }
  }
  CQMVThemePlayerBar::OnMouseMove(flags, point);
}

void CEditListEditor::OnTimer(UINT_PTR id) {
  if (m_dragging && (id == kScrollUpTimer || id == kScrollDownTimer)) {
    const int top = m_list.GetTopIndex();
    if (id == kScrollUpTimer) {
      m_list.EnsureVisible(std::max(top - 1, 0), FALSE);
      m_list.UpdateWindow();
      if (m_list.GetTopIndex() == 0) KillTimer(kScrollUpTimer);
    } else {
      // Asks for the row just below the page: with top 3 and 5 rows a page that is row 8, so the
      // list moves on by one. The timer stops itself once the end is in view.
      m_list.EnsureVisible(std::min(top + m_list.GetCountPerPage(), m_list.GetItemCount() - 1), FALSE);
      m_list.UpdateWindow();
      if (m_list.GetTopIndex() + m_list.GetCountPerPage() >= m_list.GetItemCount()) KillTimer(kScrollDownTimer);
    }
  }
  CQMVThemePlayerBar::OnTimer(id);
}

void CEditListEditor::EndDrag() {
  m_dragging = false;
  if (GetCapture() == this) ReleaseCapture();
  KillTimer(kScrollUpTimer);
  KillTimer(kScrollDownTimer);
}

void CEditListEditor::OnLButtonUp(UINT flags, CPoint point) {
  if (m_dragging) {
    // The drag state, capture and timers are cleared before the clip moves, and also when the
    // button is released outside the list, where the drag ends without a change.
    EndDrag();
    CPoint screen = point;
    ClientToScreen(&screen);
    if (::WindowFromPoint(screen) == m_list.m_hWnd) {
      // The row 10 pixels above the pointer: the clip lands after it.
      LVHITTESTINFO hit{};
      // At 96 dpi rows are 16 pixels high, so a pointer in the upper 10 pixels of a row hits the
      // row before it and one in the lower 6 hits the row itself. The position is the one kept by
      // the last mouse move.
      hit.pt = CPoint(10, m_lastPoint.y - 10);
      m_dropRow = m_list.HitTest(&hit);
      MoveClip(m_dragRow, m_dropRow);
    }
  }
  CQMVThemePlayerBar::OnLButtonUp(flags, point);
}
