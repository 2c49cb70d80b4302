/*
 * Runs the MediaInfo library over the playing media and shows its text in an edit control. The
 * page's constructor settles what to read (a path, a source filter's reader, or a DVD's IFO file)
 * and puts RunMediaInfoAnalysis behind a shared future. OnInitDialog starts a thread that waits
 * for that future and posts WM_MEDIAINFO_READY, so that OnReportReady fills the control on the
 * window's thread. For an optical drive the future is deferred, and the first get() runs the
 * analysis in the caller. The waiting thread must be joined before the page goes away.
 */
#include "dialogs/PPageFileMediaInfo.h"

#include <vector>

#include "common/TextUtils.h"
#include "common/VobFile.h"
#include "dialogs/MediaInfoLibrary.h"
#include "dialogs/ResourceText.h"
#include "platform/base/utf.h"
#include "platform/base/winbase.h"
#include "platform/com/objbase.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/pathmap.h"
#include "platform/gdi/wingdi.h"
#include "platform/mfc/afxdlgs.h"
#include "theme/ThemeSettings.h"

namespace {

constexpr UINT WM_MEDIAINFO_READY = WM_APP + 1;
constexpr size_t kBlockSize = 262144;

// Feeds the library what it asks for through the reader, in blocks.
void FeedThroughReader(const MediaInfoLibrary& mi, void* handle, IAsyncReader* reader) {
  LONGLONG total = 0, available = 0;
  if (FAILED(reader->Length(&total, &available))) return;
  // Length gives two figures: total is announced to the library, while available limits what may
  // be read so far.
  size_t status = mi.OpenBufferInit(handle, static_cast<uint64_t>(total), 0);
  std::vector<BYTE> buffer(kBlockSize);
  LONGLONG position = 0;
  // Bit 0: the library takes data; bit 3: it has finished.
  while (status & 0x01) {
    if ((status & 0x08) || position >= available) break;
    // The last block is shorter: 600000 available bytes are read as 262144, 262144 and 75712.
    const LONG size = static_cast<LONG>(std::min<LONGLONG>(available - position, kBlockSize));
    // S_FALSE, a read that came back short, ends the loop too, since the buffer would not hold
    // size bytes.
    if (reader->SyncRead(position, size, buffer.data()) != S_OK) break;
    status = mi.OpenBufferContinue(handle, buffer.data(), static_cast<size_t>(size));
    const uint64_t wanted = mi.OpenBufferContinueGoToGet(handle);
    // All bits set means no seek is wanted, so reading goes on after this block. Any other value
    // is an offset to jump to, and OpenBufferInit tells the library of it before the next block.
    if (wanted == static_cast<uint64_t>(-1)) {
      position += size;
    } else {
      position = static_cast<LONGLONG>(wanted);
      mi.OpenBufferInit(handle, static_cast<uint64_t>(total), wanted);
    }
    // Asked again in each round because available can grow while a source is still loading.
    if (FAILED(reader->Length(&total, &available))) break;
  }
  mi.OpenBufferFinalize(handle);
}

// The library reads files through the system's own names: a file the player
// names the Windows way (Z:\music\a.flac) is handed over as the path the
// drive stands for; an address, or a name with no such path, as it is.
std::wstring LibraryPath(const CString& path) {
  std::string posix;
  if (path.Find(L"://") < 0 &&
      qmv::platform::WindowsPathToPosix(std::wstring_view(path, size_t(path.GetLength())), posix))
    return qmv::platform::Utf8ToWide(posix);
  return std::wstring(path.GetString());
}

}  // namespace

CString RunMediaInfoAnalysis(const MediaInfoRequest& request) {
  const MediaInfoLibrary* mi = GetMediaInfoLibrary();
  void* handle = mi ? mi->New() : nullptr;
  if (!handle) return L"MediaInfo loading failed";

  // Reading a disc while it plays would stall both.
  const bool paused =
      request.opticalDrive && request.player.window && request.player.playing && request.player.playing();
  if (paused) ::SendMessageW(request.player.window, WM_COMMAND, ID_PLAY_PAUSE_CMD, 0);

  mi->Option(handle, L"ParseSpeed", L"0.5");
  mi->Option(handle, L"Complete", L"");
  mi->Option(handle, L"Language", L"  Config_Text_ColumnSize;30");

  const CString& path = request.path;
  // A file inside an archive is read through its source, never by name.
  const bool byName = !path.IsEmpty() && (!request.reader || path.Find(L".rar") <= 0);
  // With a reader, a path such as D:\a.rar (".rar" found at 4) skips Open. Open returning 0 also
  // falls back to the reader.
  size_t opened = 0;
  if (byName) opened = mi->Open(handle, LibraryPath(path).c_str());
  if (opened == 0 && request.reader) FeedThroughReader(*mi, handle, request.reader);

  // Sent only if the pause came from here, so media the user had paused stays paused.
  if (paused) ::SendMessageW(request.player.window, WM_COMMAND, ID_PLAY_PLAY_CMD, 0);

  const wchar_t* inform = mi->Inform(handle, 0);
  CString report = inform ? inform : L"";
  // The library ends its lines as the system it runs on does; the edit
  // control breaks lines at CR LF.
  report.Replace(L"\r\n", L"\n");
  // CR LF was folded to LF first, so an existing pair does not become CR CR LF.
  report.Replace(L"\n", L"\r\n");
  // OnReportReady compares with this same text to keep Save As disabled.
  if (report.IsEmpty() || report.Find(L"Unable to load") == 0) report = LoadText(IDS_MEDIAINFO_NO_INFO);
  mi->Delete(handle);
  return report;
}

IMPLEMENT_DYNAMIC(CPPageFileMediaInfo, CQMVThemeResizablePropertyPage)

BEGIN_MESSAGE_MAP(CPPageFileMediaInfo, CQMVThemeResizablePropertyPage)
ON_WM_SHOWWINDOW()
ON_WM_DESTROY()
ON_MESSAGE(WM_MEDIAINFO_READY, &CPPageFileMediaInfo::OnReportReady)
END_MESSAGE_MAP()

CPPageFileMediaInfo::CPPageFileMediaInfo(const CString& path, IFileSourceFilter* fileSource, IDvdInfo2* dvdInfo,
                                         const FileInfoPlayer& player)
    : CQMVThemeResizablePropertyPage(IDD_FILEMEDIAINFO), m_fileName(path) {
  m_request.path = path;
  m_request.player = player;
  if (fileSource) {
    LPOLESTR current = nullptr;
    // The filter's own name for the file replaces the path in m_fileName; the request keeps the
    // path it was given unless that is empty.
    if (SUCCEEDED(fileSource->GetCurFile(&current, nullptr)) && current) m_fileName = current;
    CoTaskMemFree(current);
    CComQIPtr<IBaseFilter> source(fileSource);
    CComPtr<IEnumPins> pins;
    if (source && SUCCEEDED(source->EnumPins(&pins)) && pins) {
      // The first pin that offers IAsyncReader is taken. Releasing pin each round keeps the
      // pointer empty before Next writes to it.
      for (CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
        CComQIPtr<IAsyncReader> reader(pin);
        if (reader) {
          m_request.reader = reader;
          break;
        }
      }
    }
  } else if (dvdInfo) {
    wchar_t folder[MAX_PATH] = L"";
    ULONG length = 0;
    if (SUCCEEDED(dvdInfo->GetDVDDirectory(folder, MAX_PATH, &length)) && length > 0) {
      const CString ifo = CString(folder) + L"\\VIDEO_TS.IFO";
      m_request.path = ifo;
      DVD_PLAYBACK_LOCATION2 location{};
      unsigned titleSet = 0, titleInSet = 0;
      if (SUCCEEDED(dvdInfo->GetCurrentLocation(&location)) &&
          ReadDvdTitleSetOfTitle(ifo, location.TitleNum, titleSet, titleInSet)) {
        // Title set 3 in D:\VIDEO_TS gives D:\VIDEO_TS\VTS_03_0.IFO. If the location or the title
        // set cannot be read, VIDEO_TS.IFO stays.
        m_request.path.Format(L"%s\\VTS_%02u_0.IFO", folder, titleSet);
      }
      m_fileName = m_request.path;
    }
  }
  if (m_request.path.IsEmpty()) m_request.path = m_fileName;
  const CString& p = m_request.path;
  if (p.GetLength() > 1 && p[1] == L':') {
    const CString root = p.Left(2) + L"\\";
    // The root needs its backslash, as in D:\. Paths without a drive letter leave opticalDrive
    // false.
    m_request.opticalDrive = ::GetDriveTypeW(root) == DRIVE_CDROM;
  }
  // The lambda works on its own copy, so the worker never touches the page's members.
  const MediaInfoRequest request = m_request;
  m_report = std::async(m_request.opticalDrive ? std::launch::deferred : std::launch::async, [request] {
               return RunMediaInfoAnalysis(request);
             }).share();
}

// Joins here too because destroying a joinable std::thread ends the program. Releasing the last
// share of an async future also waits for its analysis.
CPPageFileMediaInfo::~CPPageFileMediaInfo() {
  if (m_waiter.joinable()) m_waiter.join();
}

void CPPageFileMediaInfo::DoDataExchange(CDataExchange* dx) {
  CQMVThemeResizablePropertyPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_FILEINFO_MEDIAINFO, m_edit);
}

CWnd* CPPageFileMediaInfo::SaveAsButton() {
  CWnd* sheet = GetParent();
  return sheet ? sheet->GetDlgItem(IDC_FILEINFO_SAVE_AS) : nullptr;
}

BOOL CPPageFileMediaInfo::OnInitDialog() {
  CQMVThemeResizablePropertyPage::OnInitDialog();
  UpdateData(FALSE);

  // A fixed-pitch face, the first one the system has.
  struct Face {
    const wchar_t* name;
    int points;
  } faces[] = {{L"Consolas", 12}, {L"Lucida Console", 12}, {L"Courier New", 13}, {L"", 13}};
  // Sized for the monitor the sheet is on, as its other text is.
  const int dpiY = static_cast<int>(::GetDpiForWindow(m_hWnd));
  HDC memory = ::CreateCompatibleDC(nullptr);
  // Consolas is tried only with the theme on. The empty last name is accepted without a search and
  // leaves the choice to the font mapper.
  for (size_t i = ThemeSettings().qmvTheme ? 0 : 1; i < std::size(faces); ++i) {
    LOGFONTW font{};
    font.lfPitchAndFamily = FF_MODERN | DEFAULT_PITCH;
    wcsncpy(font.lfFaceName, faces[i].name, LF_FACESIZE - 1);
    // A negative height asks for character height, without internal leading. At 144 dpi, 12
    // becomes -18.
    font.lfHeight = -MulDiv(faces[i].points, dpiY, 96);
    LOGFONTW query{};
    query.lfCharSet = DEFAULT_CHARSET;
    wcsncpy(query.lfFaceName, faces[i].name, LF_FACESIZE - 1);
    bool found = faces[i].name[0] == L'\0';
    if (!found) {
      ::EnumFontFamiliesExW(
          memory, &query,
          [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) -> int {
            *reinterpret_cast<bool*>(found) = true;
            return 0;
          },
          reinterpret_cast<LPARAM>(&found), 0);
    }
    if (found && m_font.CreateFontIndirect(&font)) {
      m_edit.SetFont(&m_font);
      break;
    }
  }
  ::DeleteDC(memory);

  if (CWnd* save = SaveAsButton()) save->EnableWindow(FALSE);
  if (!m_request.opticalDrive) {
    m_edit.SetWindowText(LoadText(IDS_MEDIAINFO_ANALYSING));
    HWND page = m_hWnd;
    // The thread gets its own copy of the shared future and only posts a message, so the controls
    // are touched by the window's thread alone.
    std::shared_future<CString> report = m_report;
    try {
      m_waiter = std::thread([page, report] {
        report.wait();
        ::PostMessageW(page, WM_MEDIAINFO_READY, 0, 0);
      });
    } catch (const std::system_error&) {
      // Without a thread the report is waited for here.
      OnReportReady(0, 0);
    }
  } else {
    OnReportReady(0, 0);
  }
  AddAnchor(IDC_FILEINFO_MEDIAINFO, TOP_LEFT, BOTTOM_RIGHT);
  return TRUE;
}

LRESULT CPPageFileMediaInfo::OnReportReady(WPARAM, LPARAM) {
  // Returns at once after the thread's message; for an optical drive it runs the analysis now and
  // blocks the window until it ends.
  const CString report = m_report.get();
  if (report != LoadText(IDS_MEDIAINFO_NO_INFO)) {
    if (CWnd* save = SaveAsButton()) save->EnableWindow(TRUE);
  }
  m_edit.SetWindowText(report);
  return 0;
}

void CPPageFileMediaInfo::OnShowWindow(BOOL show, UINT status) {
  CQMVThemeResizablePropertyPage::OnShowWindow(show, status);
  if (CWnd* save = SaveAsButton()) save->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

void CPPageFileMediaInfo::OnDestroy() {
  CQMVThemeResizablePropertyPage::OnDestroy();
  // Closing the sheet before the report is ready waits here for the analysis to finish.
  if (m_waiter.joinable()) m_waiter.join();
}

BOOL CPPageFileMediaInfo::PreTranslateMessage(MSG* message) {
  if (message->message == WM_KEYDOWN && message->hwnd == m_edit.GetSafeHwnd() && message->wParam == 'A' &&
      (::GetKeyState(VK_CONTROL) & 0x8000)) {
    m_edit.SetSel(0, -1);
    return TRUE;
  }
  return CQMVThemeResizablePropertyPage::PreTranslateMessage(message);
}

void CPPageFileMediaInfo::SaveReport() {
  // The suffix follows the whole name: a.flac gives a.flac.MediaInfo.txt. An address cannot serve
  // as a file name.
  const CString proposed = (IsUrl(m_fileName) ? CString(L"online_stream") : m_fileName) + L".MediaInfo.txt";
  CFileDialog dialog(
      FALSE, L"*.txt", proposed,
      OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_EXPLORER | OFN_ENABLESIZING,
      L"Text Files (*.txt)|*.txt|All Files (*.*)|*.*||", this, 0, TRUE);
  if (dialog.DoModal() != IDOK) return;
  HANDLE file =
      ::CreateFileW(dialog.GetPathName(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  // UTF-16 little-endian after its byte-order mark, whatever wchar_t is here.
  const CString report = m_report.get();
  const std::u16string units = u"\uFEFF" + qmv::platform::WideToUtf16(report.GetString());
  std::vector<BYTE> bytes;
  // Low byte first: U+FEFF is written as FF FE.
  for (char16_t unit : units) {
    bytes.push_back(static_cast<BYTE>(unit & 0xFF));
    bytes.push_back(static_cast<BYTE>(unit >> 8));
  }
  DWORD written = 0;
  ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(file);
}
