/*
 * Fills the About box with the names and versions of the running edition and of Windows, and turns
 * them into a text report for the clipboard. Initialisation stores the strings in members, which
 * the data exchange then writes to the controls. The report reuses those members and adds what it
 * looks up only on demand: processor, graphics adapters, monitors, text scale and code page. It
 * therefore depends on the dialog having been initialised first.
 */
#include "dialogs/AboutDlg.h"

#include <vector>

#include "app/Edition.h"
#include "dialogs/GpuDecoderCaps.h"
#include "graph/FGFilterLAV.h"
#include "platform/base/winbase.h"
#include "platform/gdi/wingdi.h"
#include "platform/mfc/afxcmn.h"
#include "platform/process/globalmem.h"
#include "platform/registry/winreg.h"
#include "platform/shell/shellapi.h"
#include "platform/text/nls.h"
#include "theme/Dpi.h"

namespace {

constexpr UINT IDS_LABEL_FORMAT = 57386;
constexpr UINT IDS_CURRENT = 33205;
constexpr wchar_t kProgramName[] = L"QMV-SENQ";
constexpr wchar_t kCompany[] = L"Nubla Vyntra Software Limited";
constexpr wchar_t kHomepage[] = L"https://www.nublavyntra.example/qmv-senq";
constexpr wchar_t kVersion[] = L"1.2.1.26330";
// The second edition names its ZUreda decoding where the main player names
// the LAV Filters.
constexpr wchar_t kSecondVersion[] = L"9.1.0.0";
constexpr wchar_t kSecondDecoderValue[] = L"ZUreda software / stereo PCM";
constexpr wchar_t kSecondHomepage[] = L"https://www.nublavyntra.example/qmv-zureda";

// Set from outside through SetZUredaSdkVersion; while it is empty, the second edition's report
// says "unknown".
CString g_zuredaSdkVersion;

CString LoadText(UINT id) {
  CString text;
  text.LoadString(id);
  return text;
}

// The compiler puts in the date on which this source file was compiled, so a build that does not
// recompile it keeps the older date.
CString BuildDate() { return CString(__DATE__); }

// The first matching rule wins, so the rows must stay in descending order. An exact row takes one
// build only, the others take that build and everything above it not caught earlier. Build 26200
// gives 25H2, but 26201 passes all the exact rows and ends at the 20000 row as plain Windows 11;
// 18000 ends at the 17763 row as 1809.
const wchar_t* Windows10Workstation(DWORD build) {
  struct Rule {
    DWORD build;
    bool exact;
    const wchar_t* name;
  } static const rules[] = {
      {28001, false, L"Windows 11"},
      {28000, true, L"Windows 11 (Build 26H1)"},
      {26300, true, L"Windows 11 (Build 26H2)"},
      {26200, true, L"Windows 11 (Build 25H2)"},
      {26100, true, L"Windows 11 (Build 24H2)"},
      {22631, true, L"Windows 11 (Build 23H2)"},
      {22621, true, L"Windows 11 (Build 22H2)"},
      {22000, true, L"Windows 11 (Build 21H2)"},
      {20000, false, L"Windows 11"},
      {19046, false, L"Windows 10"},
      {19045, true, L"Windows 10 (Build 22H2)"},
      {19044, true, L"Windows 10 (Build 21H2)"},
      {19043, true, L"Windows 10 (Build 21H1)"},
      {19042, true, L"Windows 10 (Build 20H2)"},
      {19041, true, L"Windows 10 (Build 2004)"},
      {18363, false, L"Windows 10 (Build 1909)"},
      {18362, true, L"Windows 10 (Build 1903)"},
      {17763, false, L"Windows 10 (Build 1809)"},
      {17134, false, L"Windows 10 (Build 1803)"},
      {16299, false, L"Windows 10 (Build 1709)"},
      {15063, false, L"Windows 10 (Build 1703)"},
      {14393, false, L"Windows 10 (Build 1607)"},
      {10586, false, L"Windows 10 (Build 1511)"},
      {10240, false, L"Windows 10 (Build 1507)"},
  };
  for (const Rule& r : rules)
    if (r.exact ? build == r.build : build >= r.build) return r.name;
  return L"Windows 10";
}

// Tested from the newest down, so each range ends where the test before it begins: 20348 up to
// 26099 is Server 2022, and 17763 up to 18361 is Server 2019. Anything lower falls through to
// 2016.
const wchar_t* Windows10Server(DWORD build) {
  if (build > 26100) return L"Windows Server";
  if (build == 26100) return L"Windows Server 2025";
  if (build >= 20348) return L"Windows Server 2022";
  if (build >= 19042) return L"Windows Server, version 20H2";
  if (build == 19041) return L"Windows Server, version 2004";
  if (build >= 18363) return L"Windows Server, version 1909";
  if (build == 18362) return L"Windows Server, version 1903";
  if (build >= 17763) return L"Windows Server 2019";
  return L"Windows Server 2016";
}

CString ReadCpuName() {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return {};
  wchar_t buffer[260] = {};
  // One character less than the buffer is offered, so the zeroed last one stays a terminator
  // whatever the registry holds. The call then sets bytes to the size of the value, its own
  // terminator included: a three-letter name counts four characters, and index 3 is the one
  // tested.
  DWORD type = 0, bytes = sizeof(buffer) - sizeof(wchar_t);
  const LSTATUS status =
      ::RegQueryValueExW(key, L"ProcessorNameString", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes);
  ::RegCloseKey(key);
  // Only a string that ends in its terminator.
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || bytes < sizeof(wchar_t) ||
      buffer[bytes / sizeof(wchar_t) - 1] != L'\0')
    return {};
  CString name(buffer);
  name.Trim();
  return name;
}

struct MonitorList {
  std::vector<HMONITOR> monitors;
  // A plain callback has no object, so the list travels in the LPARAM. Returning TRUE keeps the
  // enumeration going to the next monitor.
  static BOOL CALLBACK Add(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
    reinterpret_cast<MonitorList*>(list)->monitors.push_back(monitor);
    return TRUE;
  }
};

}  // namespace

LPCWSTR ProgramHomepage() { return IsSecondEdition() ? kSecondHomepage : kHomepage; }

void SetZUredaSdkVersion(const CString& text) { g_zuredaSdkVersion = text; }

CString OperatingSystemName(const RTL_OSVERSIONINFOEXW& v) {
  // Domain controllers have a product type of their own and count as servers here.
  const bool server = v.wProductType != VER_NT_WORKSTATION;
  CString name;
  // Windows 11 and the later servers still report version 10.0, so only the build number tells
  // them apart.
  if (v.dwMajorVersion == 10 && v.dwMinorVersion == 0) {
    name = server ? Windows10Server(v.dwBuildNumber) : Windows10Workstation(v.dwBuildNumber);
  } else if (v.dwMajorVersion == 6) {
    switch (v.dwMinorVersion) {
      case 3:
        name = server ? L"Windows Server 2012 R2" : L"Windows 8.1";
        break;
      case 2:
        name = server ? L"Windows Server 2012" : L"Windows 8";
        break;
      case 1:
        name = server ? L"Windows Server 2008 R2" : L"Windows 7";
        break;
      case 0:
        name = server ? L"Windows Server 2008" : L"Windows Vista";
        break;
      default:
        name = server ? L"Windows Server" : L"Windows NT";
        break;
    }
    // Only 6.0 and 6.1 get the service pack added, as in "Windows 7 (Service Pack 1)".
    if (v.dwMinorVersion < 2 && v.szCSDVersion[0]) name.AppendFormat(L" (%s)", v.szCSDVersion);
  } else {
    name = server ? L"Windows Server" : L"Windows NT";
  }
  return name;
}

CString OperatingSystemVersion(const RTL_OSVERSIONINFOEXW& v) {
  CString text;
  text.Format(L"%1u.%1u.%u (64-bit)", v.dwMajorVersion, v.dwMinorVersion, v.dwBuildNumber);
  return text;
}

IMPLEMENT_DYNAMIC(CAboutDlg, CQMVThemeDialog)

BEGIN_MESSAGE_MAP(CAboutDlg, CQMVThemeDialog)
ON_NOTIFY(NM_CLICK, IDC_ABOUT_HOMEPAGE, &CAboutDlg::OnHomepage)
ON_BN_CLICKED(IDC_ABOUT_COPY, &CAboutDlg::OnCopyToClipboard)
END_MESSAGE_MAP()

CAboutDlg::CAboutDlg() : CQMVThemeDialog(IDD_ABOUTBOX, nullptr) {}

CAboutDlg::~CAboutDlg() = default;

void CAboutDlg::DoDataExchange(CDataExchange* dx) {
  CQMVThemeDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_ABOUT_ICON, m_icon);
  DDX_Text(dx, IDC_ABOUT_NAME, m_appName);
  DDX_Text(dx, IDC_ABOUT_COMPANY, m_company);
  DDX_Text(dx, IDC_ABOUT_HOMEPAGE, m_homepage);
  DDX_Text(dx, IDC_ABOUT_VERSION, m_version);
  DDX_Text(dx, IDC_ABOUT_BUILD_DATE, m_buildDate);
  DDX_Text(dx, IDC_ABOUT_LAV_LABEL, m_lavLabel);
  DDX_Text(dx, IDC_ABOUT_LAV_VERSION, m_lavVersion);
  DDX_Text(dx, IDC_ABOUT_OS_NAME, m_osName);
  DDX_Text(dx, IDC_ABOUT_OS_VERSION, m_osVersion);
}

BOOL CAboutDlg::OnInitDialog() {
  // The template's "Not used" stays when no version is found; read before
  // the data exchange overwrites it.
  if (CWnd* lav = GetDlgItem(IDC_ABOUT_LAV_VERSION)) lav->GetWindowText(m_lavVersion);
  CQMVThemeDialog::OnInitDialog();
  const Edition& edition = CurrentEdition();
  SetWindowText(CString(L"About ") + edition.programName);

  // A shared icon belongs to the system, so the dialog must not destroy it.
  m_hIcon =
      static_cast<HICON>(::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(128), IMAGE_ICON, 48, 48, LR_SHARED));
  m_appName = CString(edition.second ? edition.programName : kProgramName) + L" (64-bit)";
  m_company = kCompany;
  m_homepage.Format(L"<a>%s</a>", ProgramHomepage());
  m_version = edition.second ? kSecondVersion : kVersion;
  m_buildDate = BuildDate();
  if (edition.second) {
    m_lavLabel.Format(LoadText(IDS_LABEL_FORMAT), L"Decoder");
    m_lavVersion = kSecondDecoderValue;
  } else {
    m_lavLabel.Format(LoadText(IDS_LABEL_FORMAT), L"LAV Filters");
    // An empty result leaves the text read from the template in place.
    const CString lav = CFGFilterLAV::GetVersionText(-1);
    if (!lav.IsEmpty()) m_lavVersion = lav;
  }

  RTL_OSVERSIONINFOEXW version{};
  GetRealOSVersion(&version);
  m_osName = OperatingSystemName(version);
  m_osVersion = OperatingSystemVersion(version);

  // Must follow the assignments above, as it copies the members to the controls; the exchange in
  // the base class ran before they were set.
  UpdateData(FALSE);
  if (m_hIcon) m_icon.SetIcon(m_hIcon);
  if (CWnd* ok = GetDlgItem(IDOK)) GotoDlgCtrl(ok);
  ThemeChildControls(this);
  // FALSE tells the dialog manager to leave the focus on OK, where it was just put.
  return FALSE;
}

void CAboutDlg::OnHomepage(NMHDR*, LRESULT* result) {
  ::ShellExecuteW(m_hWnd, L"open", ProgramHomepage(), nullptr, nullptr, SW_SHOWNORMAL);
  *result = 0;
}

CString CAboutDlg::BuildReport() const {
  CString r;
  // The underline is as long as the name: "QMV-SENQ (64-bit)" gets 17 dashes.
  r += m_appName + L"\r\n" + CString(L'-', m_appName.GetLength()) + L"\r\n\r\n";
  r += L"Build information:\r\n";
  r += L"    Version:            " + m_version + L"\r\n";
  r += L"    Build date:         " + m_buildDate + L"\r\n\r\n";
  if (IsSecondEdition()) {
    // The libraries' own version, not the program's: it is what a support
    // request needs to know of the decoding.
    r += L"ZUreda decoding:\r\n";
    r += L"    Decoder: ZUreda software; stereo PCM\r\n";
    r += L"    ZUreda SDK version: " + (g_zuredaSdkVersion.IsEmpty() ? CString(L"unknown") : g_zuredaSdkVersion) +
         L"\r\n\r\n";
  } else {
    r += L"LAV Filters:\r\n";
    r += L"    LAV Splitter:       " + CFGFilterLAV::GetVersionText(0) + L"\r\n";
    r += L"    LAV Video:          " + CFGFilterLAV::GetVersionText(2) + L"\r\n";
    r += L"    LAV Audio:          " + CFGFilterLAV::GetVersionText(3) + L"\r\n";
    r += L"    ZUreda compiler:    " + CFGFilterLAV::GetAvutilConfiguration() + L"\r\n\r\n";
  }
  r += L"Operating system:\r\n";
  r += L"    Name:               " + m_osName + L"\r\n";
  r += L"    Version:            " + m_osVersion + L"\r\n\r\n";
  r += L"Hardware:\r\n";

  const CString cpu = ReadCpuName();
  // A processor name that could not be read leaves its line out.
  if (!cpu.IsEmpty()) r.AppendFormat(L"    CPU:                %s\r\n", cpu.GetString());
  // The adapters only: the decoder profiles take longer and say nothing here.
  const GpuDecoderCaps gpu = ProbeGpuDecoderCaps(false);
  // At most two adapters are listed, however many were found.
  for (int i = 0; i < gpu.adapterCount && i < 2; ++i) {
    const GpuAdapterInfo& a = gpu.adapters[i];
    CString ids;
    ids.Format(L"%04x:%04x", a.vendorId, a.deviceId);
    r.AppendFormat(i == 0 ? L"    GPU:                %s [%s]" : L"    GPU2:               %s [%s]",
                   a.description.GetString(), ids.GetString());
    // The version packs four 16-bit parts, highest first: 0x001F000F00001234 prints as
    // 31.15.0.4660. Zero leaves the driver out.
    if (a.driverVersion)
      r.AppendFormat(L" [driver: %lu.%lu.%lu.%lu]", static_cast<unsigned long>((a.driverVersion >> 48) & 0xFFFF),
                     static_cast<unsigned long>((a.driverVersion >> 32) & 0xFFFF),
                     static_cast<unsigned long>((a.driverVersion >> 16) & 0xFFFF),
                     static_cast<unsigned long>(a.driverVersion & 0xFFFF));
    r += L"\r\n";
  }

  MonitorList list;
  ::EnumDisplayMonitors(nullptr, nullptr, &MonitorList::Add, reinterpret_cast<LPARAM>(&list));
  CString current;
  // The monitor marked as current is the one nearest the main window; the dialog stands in when
  // there is no main window.
  HWND main = AfxGetMainWnd() ? AfxGetMainWnd()->GetSafeHwnd() : m_hWnd;
  if (HMONITOR nearest = ::MonitorFromWindow(main, MONITOR_DEFAULTTONEAREST)) {
    MONITORINFOEXW info{};
    // The size tells the call that this is the extended structure, which has room for the device
    // name.
    info.cbSize = sizeof info;
    if (::GetMonitorInfoW(nearest, &info)) current = info.szDevice;
  }
  for (HMONITOR monitor : list.monitors) {
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    // A monitor that cannot be queried, for instance one unplugged since the enumeration, is
    // skipped.
    if (!monitor || !::GetMonitorInfoW(monitor, &info)) continue;
    CString line = info.szDevice;
    DISPLAY_DEVICEW device{};
    device.cb = sizeof device;
    // Given a display's device name, index 0 asks for the first monitor attached to it; without a
    // description the line keeps just the device name.
    if (::EnumDisplayDevicesW(info.szDevice, 0, &device, 0) && device.DeviceString[0])
      line.AppendFormat(L" - %s", device.DeviceString);
    int depth = 0;
    if (HDC dc = ::CreateDCW(L"DISPLAY", info.szDevice, nullptr, nullptr)) {
      // Colour depth is planes times bits per pixel, so 1 * 32 gives 32; it stays 0 when no device
      // context can be had.
      depth = ::GetDeviceCaps(dc, PLANES) * ::GetDeviceCaps(dc, BITSPIXEL);
      ::DeleteDC(dc);
    }
    CString dpi;
    if (const int monitorDpi = GetMonitorDpi(monitor); monitorDpi > 0) dpi.Format(L" %i DPI", monitorDpi);
    line.AppendFormat(L" [%ix%i %i-bit%s]", static_cast<int>(info.rcMonitor.right - info.rcMonitor.left),
                      static_cast<int>(info.rcMonitor.bottom - info.rcMonitor.top), depth, dpi.GetString());
    // If the current monitor could not be determined, the name is empty and no line is marked.
    if (CString(info.szDevice) == current) line.AppendFormat(L" - [%s]", LoadText(IDS_CURRENT).GetString());
    r.AppendFormat(L"    Monitor:            %s\r\n", line.GetString());
  }
  r.AppendFormat(L"\r\nText:\r\n    Scale Factor:       %f\r\n    Ansi Codepage:      %i\r\n",
                 GetWindowsTextScaleFactor(), static_cast<int>(::GetACP()));
  return r;
}

void CAboutDlg::OnCopyToClipboard() {
  // Built before the clipboard is opened, because other programs cannot use the clipboard while it
  // is held and the adapter query may take time.
  const CString report = BuildReport();
  if (!::OpenClipboard(m_hWnd)) return;
  // One more character for the terminator, which marks the end of the text for CF_UNICODETEXT.
  const size_t bytes = (static_cast<size_t>(report.GetLength()) + 1) * sizeof(wchar_t);
  // The clipboard requires movable memory, hence the lock around the copy.
  if (HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes)) {
    bool handed = false;
    if (void* data = ::GlobalLock(memory)) {
      memcpy(data, report.GetString(), bytes);
      ::GlobalUnlock(memory);
      // Once SetClipboardData succeeds, the system owns the memory and freeing it would damage the
      // clipboard's data. If locking, emptying or setting fails, it is still ours and is freed
      // below.
      handed = ::EmptyClipboard() && ::SetClipboardData(CF_UNICODETEXT, memory);
    }
    if (!handed) ::GlobalFree(memory);
  }
  ::CloseClipboard();
}
