// The About box: the system's name from its version, what the dialog shows,
// and the build report "Copy to clipboard" leaves on the clipboard.
#include <gtest/gtest.h>

#include <cwchar>
#include <regex>

#include "app/Edition.h"
#include "dialogs/AboutDlg.h"
#include "dialogs/tests/DialogTestUtil.h"
#include "platform/process/globalmem.h"
#include "platform/user/winuser.h"

namespace {

using namespace qmv::dialogs_test;

// Fills a version record as the system would report it. The record starts zeroed and at most 127
// characters of the service pack go into its 128, so the text stays null-terminated.
RTL_OSVERSIONINFOEXW Version(DWORD major, DWORD minor, DWORD build, bool server, const wchar_t* servicePack = L"") {
  RTL_OSVERSIONINFOEXW v{};
  v.dwOSVersionInfoSize = sizeof v;
  v.dwMajorVersion = major;
  v.dwMinorVersion = minor;
  v.dwBuildNumber = build;
  v.wProductType = server ? 3 : VER_NT_WORKSTATION;
  wcsncpy(v.szCSDVersion, servicePack, 127);
  return v;
}

// Besides exact builds the table fixes what happens between them, and the outcome differs: build
// 18900 still carries the name of 1909, while 26120 gives a bare "Windows 11". The same build
// 26100 is listed as client and as server, so the product type must decide too. A version outside
// the known ones, such as 10.1, falls back to "Windows NT".
TEST(OperatingSystemName, TheVersionNamesTheSystem) {
  struct Case {
    RTL_OSVERSIONINFOEXW version;
    const wchar_t* name;
  } cases[] = {
      {Version(10, 0, 26100, false), L"Windows 11 (Build 24H2)"},
      {Version(10, 0, 22635, false), L"Windows 11"},  // between listed builds
      {Version(10, 0, 26120, false), L"Windows 11"},
      {Version(10, 0, 28500, false), L"Windows 11"},
      {Version(10, 0, 19045, false), L"Windows 10 (Build 22H2)"},
      {Version(10, 0, 18900, false), L"Windows 10 (Build 1909)"},
      {Version(10, 0, 10000, false), L"Windows 10"},
      {Version(10, 0, 26100, true), L"Windows Server 2025"},
      {Version(10, 0, 20348, true), L"Windows Server 2022"},
      {Version(10, 0, 17763, true), L"Windows Server 2019"},
      {Version(10, 0, 14393, true), L"Windows Server 2016"},
      {Version(10, 1, 100, false), L"Windows NT"},
      {Version(6, 1, 7601, false, L"Service Pack 1"), L"Windows 7 (Service Pack 1)"},
      {Version(6, 2, 9200, false, L"Service Pack 1"), L"Windows 8"},  // never a service pack from 8 on
      {Version(6, 3, 9600, true), L"Windows Server 2012 R2"},
      {Version(5, 1, 2600, false), L"Windows NT"},
  };
  for (const Case& c : cases) {
    // The build number in the trace tells which row failed, as the checks share one line.
    SCOPED_TRACE(c.version.dwBuildNumber);
    EXPECT_EQ(std::wstring(OperatingSystemName(c.version)), c.name);
  }
  EXPECT_EQ(std::wstring(OperatingSystemVersion(Version(10, 0, 26100, false))), L"10.0.26100 (64-bit)");
}

class AboutDlgTest : public PlayerDialogTest {};

TEST_F(AboutDlgTest, TheBoxShowsTheBuildAndCopiesItsReport) {
  Scripted<CAboutDlg> dialog;
  std::wstring clipboard;
  // The script works on the dialog while DoModal runs and has to end it itself. What is checked
  // afterwards is copied into locals that outlive the dialog.
  dialog.script = [&](CAboutDlg& shown) {
    EXPECT_EQ(Text(shown, IDC_ABOUT_NAME), L"QMV-SENQ (64-bit)");
    EXPECT_EQ(Text(shown, IDC_ABOUT_VERSION), L"1.2.1.26330");
    EXPECT_EQ(Text(shown, IDC_ABOUT_LAV_LABEL), L"LAV Filters:");
    EXPECT_FALSE(Text(shown, IDC_ABOUT_LAV_VERSION).empty());
    EXPECT_FALSE(Text(shown, IDC_ABOUT_OS_NAME).empty());
    // The compiler's date of the dialog's own file, as __DATE__ writes it; not
    // compared with this file's, which a build crossing midnight compiles a
    // day later.
    EXPECT_TRUE(
        std::regex_match(Text(shown, IDC_ABOUT_BUILD_DATE),
                         std::wregex(L"(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123][0-9] [0-9]{4}")))
        << Text(shown, IDC_ABOUT_BUILD_DATE);
    wchar_t title[64] = {};
    ::GetWindowTextW(shown.m_hWnd, title, 64);
    EXPECT_STREQ(title, L"About QMV-SENQ");
    Click(shown, IDC_ABOUT_COPY);
    ASSERT_TRUE(::OpenClipboard(shown.m_hWnd));
    if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
      // The clipboard keeps owning this memory: the text is copied while locked, and the handle is
      // not freed.
      clipboard = static_cast<const wchar_t*>(::GlobalLock(data));
      ::GlobalUnlock(data);
    }
    ::CloseClipboard();
    shown.EndDialog(IDOK);
  };
  dialog.DoModal();
  // The underline is as long as the name above it: 17 dashes here, 19 for the second edition's
  // longer name.
  const std::wstring head =
      L"QMV-SENQ (64-bit)\r\n-----------------\r\n\r\nBuild information:\r\n"
      L"    Version:            1.2.1.26330\r\n";
  ASSERT_EQ(clipboard.substr(0, head.size()), head);
  // Only the fixed beginnings are looked for where the values depend on the machine, such as the
  // decoder's version or the system's name. The text scale is expected to be exactly 1.
  for (const wchar_t* part : {L"\r\nLAV Filters:\r\n    LAV Splitter:       ", L"\r\nOperating system:\r\n    Name:   ",
                              L"\r\nHardware:\r\n", L"\r\nText:\r\n    Scale Factor:       1.000000\r\n"})
    EXPECT_NE(clipboard.find(part), std::wstring::npos) << part;
  // One monitor: one line, and it is the current one.
  const size_t monitor = clipboard.find(L"    Monitor:            ");
  ASSERT_NE(monitor, std::wstring::npos);
  // The search starts one character past the first hit, otherwise it would find the same line
  // again.
  EXPECT_EQ(clipboard.find(L"    Monitor:", monitor + 1), std::wstring::npos);
  const std::wstring line = clipboard.substr(monitor, clipboard.find(L"\r\n", monitor) - monitor);
  // The ending " - [Current]" is 12 characters. The label found above already has 24, so the
  // subtraction cannot go below zero.
  EXPECT_EQ(line.substr(line.size() - 12), L" - [Current]") << line;
}

// The second edition names itself, its version and its ZUreda decoding, and
// its report gives the ZUreda libraries' version, not the program's.
TEST_F(AboutDlgTest, TheSecondEditionNamesItsZUredaDecoding) {
  // The edition is state shared by the whole program: it is chosen before the dialog is made, and
  // put back right after the dialog closes. The ASSERT further down leaves the test when it fails,
  // so restoring after it could pass this edition on to later tests.
  SelectEdition(SecondEdition());
  SetZUredaSdkVersion(L"avformat 59.27.100, avcodec 59.37.100");
  Scripted<CAboutDlg> dialog;
  std::wstring report;
  dialog.script = [&](CAboutDlg& shown) {
    EXPECT_EQ(Text(shown, IDC_ABOUT_NAME), L"QMV-ZUreda (64-bit)");
    EXPECT_EQ(Text(shown, IDC_ABOUT_VERSION), L"9.1.0.0");
    EXPECT_EQ(Text(shown, IDC_ABOUT_LAV_LABEL), L"Decoder:");
    EXPECT_EQ(Text(shown, IDC_ABOUT_LAV_VERSION), L"ZUreda software / stereo PCM");
    wchar_t title[64] = {};
    ::GetWindowTextW(shown.m_hWnd, title, 64);
    EXPECT_STREQ(title, L"About QMV-ZUreda");
    // Here the report is taken from the dialog directly, without the clipboard.
    report = std::wstring(shown.BuildReport());
    shown.EndDialog(IDOK);
  };
  dialog.DoModal();
  SelectEdition(MainEdition());
  const std::wstring head =
      L"QMV-ZUreda (64-bit)\r\n-------------------\r\n\r\nBuild information:\r\n"
      L"    Version:            9.1.0.0\r\n";
  ASSERT_EQ(report.substr(0, head.size()), head);
  // The text searched for runs from the blank line before the section to the next heading, so it
  // also fixes the section's place and that nothing else stands in it.
  EXPECT_NE(report.find(L"\r\n\r\nZUreda decoding:\r\n    Decoder: ZUreda software; stereo PCM\r\n"
                        L"    ZUreda SDK version: avformat 59.27.100, avcodec 59.37.100\r\n\r\nOperating system:"),
            std::wstring::npos)
      << report;
  EXPECT_EQ(report.find(L"LAV Filters:"), std::wstring::npos);
  EXPECT_EQ(report.find(L"9.1.0.0", head.size()), std::wstring::npos);
}

// The box shows the program's icon as it is loaded, at 48 x 48 pixels.
TEST_F(AboutDlgTest, TheBoxShowsTheProgramsIcon) {
  // The same numbers are expected at each DPI and look, so the icon must not grow with the
  // scaling.
  ForEachDialogLook([&](int dpi, const char* look) {
    SCOPED_TRACE(testing::Message() << dpi << " " << look);
    Scripted<CAboutDlg> dialog;
    ShownProgramIcon icon;
    dialog.script = [&](CAboutDlg& shown) {
      shown.ShowWindow(SW_SHOW);
      icon = ProgramIconIn(::GetDlgItem(shown.m_hWnd, IDC_ABOUT_ICON));
      shown.EndDialog(IDOK);
    };
    dialog.DoModal();
    EXPECT_EQ(icon.control, CSize(48, 48));
    // The blue part should cover about 92 percent of the side: 48 x 0.92 is 44.16, and with the
    // tolerance whole sizes from 42 to 46 pass.
    EXPECT_NEAR(icon.blue.Width(), 48 * 0.92, 2.5);
    EXPECT_NEAR(icon.blue.Height(), 48 * 0.92, 2.5);
    EXPECT_TRUE(icon.white);
  });
}

// SaveModalLooks calls back with the function that takes the picture. A new dialog is made in each
// call, so no state carries over from one look to the next.
void SaveAboutLooks(const char* name) {
  SaveModalLooks(name, [&](const std::function<void(HWND)>& shoot) {
    Scripted<CAboutDlg> dialog;
    dialog.script = [&](CAboutDlg& shown) {
      shown.ShowWindow(SW_SHOW);
      shoot(shown.m_hWnd);
      shown.EndDialog(IDOK);
    };
    dialog.DoModal();
  });
}

TEST_F(AboutDlgTest, Looks) { SaveAboutLooks("about"); }

TEST_F(AboutDlgTest, LooksInTheSecondEdition) {
  // The pictures get a name of their own, apart from the main edition's, and the edition is put
  // back once they are taken.
  SelectEdition(SecondEdition());
  SaveAboutLooks("about-zureda");
  SelectEdition(MainEdition());
}

}  // namespace
