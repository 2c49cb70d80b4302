// The player's desktop dialogs, in a private profile:
// - File Properties on a 1 GB file made sparse (a WAV header, then nothing
//   written), from the sheet's creation to the MediaInfo report shown on its
//   page (target under 200 ms), beside the MediaInfo library's own open and
//   report of the same file in this process and the mediainfo program's run
//   on it;
// - the file-open dialog of the Open dialog's Browse... on a folder of
//   10,000 media files, from DoModal to its first paint (target under
//   300 ms), and the processor time this thread spent on it.
// Median and mean of each over a number of rounds.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/VendrakeApp.h"
#include "bench/common/WindowTimings.h"
#include "dialogs/MediaInfoLibrary.h"
#include "dialogs/OpenFileDlg.h"
#include "dialogs/PPageFileInfoSheet.h"
#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "platform/com/oleidl.h"
#include "platform/fs/pathmap.h"
#include "platform/gdiplus/gdiplus.h"

namespace {

using Clock = std::chrono::steady_clock;

using qmv::bench::Figures;
using qmv::bench::Summarise;
void Pump() { qmv::bench::PumpMessages(); }

// The processor time of this thread: on a busy machine the wall clock also
// counts the turns of other programs.
double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

double Since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The bytes of the report `mediainfo file` prints, read to its end; 0 when
// the program is not there or fails. The name goes to it as an argument, never
// through a shell.
size_t RunMediaInfoProgram(const std::string& file) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string name = "mediainfo", argument = file;
  char* argv[] = {name.data(), argument.data(), nullptr};
  pid_t child = 0;
  const bool started = posix_spawnp(&child, "mediainfo", &actions, nullptr, argv, environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  size_t read = 0;
  char buffer[4096];
  for (ssize_t n; started && (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) read += static_cast<size_t>(n);
  ::close(pipeFds[0]);
  int result = -1;
  if (started) ::waitpid(child, &result, 0);
  return started && WIFEXITED(result) && WEXITSTATUS(result) == 0 ? read : 0;
}

// A 1 GB WAV of 48 kHz stereo 16-bit PCM whose samples were never written.
bool MakeSparseWave(const std::string& path) {
  constexpr std::uint32_t kSize = 1u << 30;
  std::string header;
  auto put = [&](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) header += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  header += "RIFF";
  put(kSize - 8, 4);
  header += "WAVEfmt ";
  put(16, 4);
  put(1, 2);          // PCM
  put(2, 2);          // channels
  put(48000, 4);      // samples a second
  put(48000 * 4, 4);  // bytes a second
  put(4, 2);          // block
  put(16, 2);         // bits
  header += "data";
  put(kSize - 44, 4);
  const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
  if (fd < 0) return false;
  const bool written = ::write(fd, header.data(), header.size()) == static_cast<ssize_t>(header.size());
  const bool ok = written && ::ftruncate(fd, kSize) == 0;
  ::close(fd);
  return ok;
}

// The sheet shown modally: its MediaInfo page brought up and waited on
// until the report is in its edit box, then closed.
class TimedSheet : public CPPageFileInfoSheet {
 public:
  using CPPageFileInfoSheet::CPPageFileInfoSheet;
  static constexpr UINT kStep = WM_APP + 0x321;
  std::function<void()> shown;
  BOOL OnInitDialog() override {
    const BOOL result = CPPageFileInfoSheet::OnInitDialog();
    PostMessage(kStep);
    return result;
  }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == kStep) {
      if (shown) shown();
      EndDialog(IDOK);
      return 0;
    }
    return CPPageFileInfoSheet::WindowProc(message, wParam, lParam);
  }
};

// The player's open dialog that ends itself once it has painted: the dialog
// is shown after its initialisation, so a message posted to it then arrives
// once it is on the screen, and its painting is then finished at once. The
// older form says its initialisation is done; the item dialog (the form a
// thread with COM gets) tells of its first folder, and gives its window.
class TimedOpenDialog : public COpenFileDlg {
 public:
  using COpenFileDlg::COpenFileDlg;
  Clock::time_point painted{};
  double paintedCpuMs = 0;
  int listed = 0;
  bool visible = false;

 protected:
  void OnInitDone() override {
    COpenFileDlg::OnInitDone();
    FinishWhenShown(::GetParent(m_hWnd) ? ::GetParent(m_hWnd) : m_hWnd);
  }
  void OnFolderChange() override {
    COpenFileDlg::OnFolderChange();
    IOleWindow* window = nullptr;
    HWND dialog = nullptr;
    if (m_pIFileDialog &&
        SUCCEEDED(m_pIFileDialog->QueryInterface(__uuidof(IOleWindow), reinterpret_cast<void**>(&window)))) {
      window->GetWindow(&dialog);
      window->Release();
    }
    if (dialog && !m_shownDialog) FinishWhenShown(dialog);
  }

 private:
  static constexpr UINT kShown = WM_APP + 0x322;
  static inline TimedOpenDialog* s_current = nullptr;

  void FinishWhenShown(HWND dialog) {
    m_shownDialog = dialog;
    s_current = this;
    m_previous = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TimedOpenDialog::DialogProc)));
    ::PostMessageW(dialog, kShown, 0, 0);
  }
  static LRESULT CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    TimedOpenDialog* self = s_current;
    if (message != kShown) return ::CallWindowProcW(self->m_previous, dialog, message, wParam, lParam);
    ::RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    self->painted = Clock::now();
    self->paintedCpuMs = ThreadCpuMs();
    self->visible = ::IsWindowVisible(dialog) != FALSE;
    self->listed = static_cast<int>(::SendDlgItemMessageW(dialog, 0x460 /* lst1 */, LB_GETCOUNT, 0, 0));
    ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    return 0;
  }

  HWND m_shownDialog = nullptr;
  WNDPROC m_previous = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 11;
  std::string root = (std::filesystem::temp_directory_path() / "qmv-desktop-dialogs-bench-XXXXXX").string();
  if (!mkdtemp(root.data())) return 1;
  setenv("QMV_REGISTRY_DIR", (root + "/registry").c_str(), 1);
  setenv("HOME", root.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  // The open dialog is the real one, not the answer script's.
  setenv("QMV_ANSWERS", "open -> show", 1);
  ULONG_PTR gdiplus = 0;
  Gdiplus::GdiplusStartupInput input;
  Gdiplus::GdiplusStartup(&gdiplus, &input, nullptr);
  int status = 0;
  {
    CVendrakeApp app;
    app.m_pSettings = std::make_unique<CAppSettings>();
    app.m_pSettings->LoadSettings();

    const std::string wave = root + "/big.wav";
    if (!MakeSparseWave(wave)) {
      std::fprintf(stderr, "cannot make %s\n", wave.c_str());
      return 1;
    }
    const CString wavePath = qmv::platform::PosixPathToWindows(wave).c_str();
    const MediaInfoLibrary* library = GetMediaInfoLibrary();
    if (!library) {
      std::fprintf(stderr, "the MediaInfo library is not there\n");
      status = 1;
    } else {
      std::vector<double> sheetMs, libraryMs, programMs;
      size_t reportLength = 0;
      for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        FileInfoSources sources;
        TimedSheet sheet(wavePath, L"", sources, nullptr);
        double ms = 0;
        sheet.shown = [&] {
          sheet.ShowWindow(SW_SHOW);
          Pump();
          sheet.SetActivePage(&sheet.m_mediaInfo);
          Pump();
          CWnd* saveAs = sheet.GetDlgItem(IDC_FILEINFO_SAVE_AS);
          // The report arrives as a message from the analysis thread.
          const auto limit = Clock::now() + std::chrono::seconds(60);
          while (saveAs && !saveAs->IsWindowEnabled() && Clock::now() < limit) {
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
            Pump();
          }
          ::UpdateWindow(sheet.m_hWnd);
          ms = Since(start);
          reportLength = static_cast<size_t>(sheet.m_mediaInfo.Report().GetLength());
        };
        sheet.DoModal();
        sheetMs.push_back(ms);

        const auto alone = Clock::now();
        void* handle = library->New();
        library->Open(handle, qmv::platform::Utf8ToWide(wave).c_str());
        const size_t length = std::wcslen(library->Inform(handle, 0));
        library->Delete(handle);
        libraryMs.push_back(Since(alone));
        if (!length) status = 1;

        // MediaInfo's own program on the same file, when it is installed.
        const auto program = Clock::now();
        if (RunMediaInfoProgram(wave) > 0) programMs.push_back(Since(program));
      }
      const Figures sheetFigures = Summarise(sheetMs), libraryFigures = Summarise(libraryMs);
      std::printf("file properties to the MediaInfo report (%zu characters): median %7.2f ms  mean %7.2f ms\n",
                  reportLength, sheetFigures.median, sheetFigures.mean);
      std::printf("the MediaInfo library alone on the file:                  median %7.2f ms  mean %7.2f ms\n",
                  libraryFigures.median, libraryFigures.mean);
      if (programMs.empty()) {
        std::printf("the mediainfo program on the file:                        not installed\n");
      } else {
        const Figures programFigures = Summarise(programMs);
        std::printf("the mediainfo program on the file:                        median %7.2f ms  mean %7.2f ms\n",
                    programFigures.median, programFigures.mean);
      }
    }

    const std::filesystem::path many = std::filesystem::path(root) / "many";
    std::filesystem::create_directories(many);
    for (int i = 0; i < 10000; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "clip%05d.mkv", i);
      std::ofstream(many / name).put('x');
    }
    CString filter;
    std::vector<CString> masks;
    app.m_pSettings->m_Formats.BuildOpenFilter(filter, masks);
    // The older form, as a thread without COM shows it, then the item dialog.
    for (const bool itemDialog : {false, true}) {
      if (itemDialog) CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
      std::vector<double> openMs, openCpuMs;
      int listed = 0;
      bool itemForm = false;
      for (int i = 0; i < rounds; ++i) {
        const CString start = CString(qmv::platform::PosixPathToWindows(many.string()).c_str()) + L"\\";
        TimedOpenDialog dialog(masks, true, nullptr, start,
                               OFN_EXPLORER | OFN_ENABLESIZING | OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT |
                                   OFN_ENABLEINCLUDENOTIFY | OFN_NOCHANGEDIR,
                               filter, nullptr);
        const auto begun = Clock::now();
        const double begunCpu = ThreadCpuMs();
        dialog.DoModal();
        if (IFileOpenDialog* open = dialog.GetIFileOpenDialog()) {
          itemForm = true;
          open->Release();
        }
        openMs.push_back(std::chrono::duration<double, std::milli>(dialog.painted - begun).count());
        openCpuMs.push_back(dialog.paintedCpuMs - begunCpu);
        listed = dialog.listed;
        if (!dialog.visible) status = 1;
      }
      if (itemForm != itemDialog || listed < 10000) status = 1;
      const Figures open = Summarise(openMs), openCpu = Summarise(openCpuMs);
      std::printf("open dialog (%s) on 10,000 files (%5d rows) to first paint: median %7.2f ms  mean %7.2f ms\n",
                  itemDialog ? "item dialog" : "older form ", listed, open.median, open.mean);
      std::printf("  of which this thread's processor time:                           median %7.2f ms  mean %7.2f ms\n",
                  openCpu.median, openCpu.mean);
      if (itemDialog) CoUninitialize();
    }
  }
  Gdiplus::GdiplusShutdown(gdiplus);
  std::filesystem::remove_all(root);
  return status;
}
