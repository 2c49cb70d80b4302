/*
 * Turns a survey document's JSON text into a window that switches between a readable summary and
 * the exact text. CreatePreviewWindow prepares both texts, measures the screen's dpi and creates
 * the controls, then RunPreviewLoop handles messages until the window is destroyed. The texts,
 * fonts, dpi and edit control live in one global state that the window procedure reads, so the
 * code serves one preview at a time. The dpi has to be stored before anything is sized or any font
 * is made, because all scaling goes through it.
 */
#include "survey/gearcensus/Preview.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/base/utf.h"
#include "platform/base/winbase.h"
#include "platform/gdi/wingdi.h"

namespace gearcensus {

namespace {

constexpr wchar_t kClassName[] = L"QMVPGearcensusPreview";
// The close id equals IDCANCEL, so the Escape key, which IsDialogMessageW turns into that command,
// closes the window just as the button does.
constexpr int kIntroId = 1, kCloseId = 2, kTextId = 3, kDetailsId = 4;

// Shared by the window procedure and the functions around it. The strings must outlive window
// creation because each press of the details button loads one of them into the edit control again.
struct PreviewState {
  std::wstring summaryText, technicalText;
  bool showingDetails = false;
  int dpi = 96;
  HFONT uiFont = nullptr, monoFont = nullptr;
  HWND edit = nullptr;
};
PreviewState g_preview;

// Scales a length given for 96 dpi: at 144 dpi, S(12) is 18.
int S(int n) { return MulDiv(n, g_preview.dpi, 96); }

[[noreturn]] void Fail() { throw std::runtime_error("Operation failed"); }

// The optional " (provider)" and driver device name line of a device.
std::wstring DriverLines(const Document& section) {
  std::wstring text = L"Driver: " + SummaryField(section, "driverVersion");
  if (section.contains("driverProvider") && !section["driverProvider"].is_null())
    text += L" (" + SummaryField(section, "driverProvider") + L")";
  text += L"\r\n";
  // The driver's device name often repeats the model, so its line is added when the two differ. A
  // section with no model compares against null, and any name is then shown.
  const Document model = section.contains("model") ? section["model"] : Document(nullptr);
  if (section.contains("driverDeviceName") && !section["driverDeviceName"].is_null() &&
      section["driverDeviceName"] != model)
    text += L"Driver device name: " + SummaryField(section, "driverDeviceName") + L"\r\n";
  return text;
}

// Works in client coordinates. At 96 dpi and 582 x 410 the text box spans y 50 to 360 and the
// buttons y 372 to 398, with Close ending 12 short of the right edge. The text box never gets less
// than S(40) in height, however small the window.
void Layout(HWND window, int width, int height) {
  MoveWindow(GetDlgItem(window, kIntroId), S(12), S(8), width - S(24), S(36), TRUE);
  MoveWindow(GetDlgItem(window, kTextId), S(12), S(50), width - S(24), std::max(height - S(100), S(40)), TRUE);
  MoveWindow(GetDlgItem(window, kDetailsId), S(12), height - S(38), S(130), S(26), TRUE);
  MoveWindow(GetDlgItem(window, kCloseId), width - S(102), height - S(38), S(90), S(26), TRUE);
}

LRESULT CALLBACK PreviewWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE:
      Layout(window, LOWORD(lParam), HIWORD(lParam));
      return 0;
    case WM_COMMAND:
      if (LOWORD(wParam) == kDetailsId) {
        // The flag flips first, and then text, font and button label all follow it, so the three
        // cannot disagree.
        g_preview.showingDetails = !g_preview.showingDetails;
        const bool details = g_preview.showingDetails;
        SetWindowTextW(g_preview.edit, details ? g_preview.technicalText.c_str() : g_preview.summaryText.c_str());
        SendMessageW(g_preview.edit, WM_SETFONT,
                     reinterpret_cast<WPARAM>(details ? g_preview.monoFont : g_preview.uiFont), TRUE);
        SetDlgItemTextW(window, kDetailsId, details ? L"Back to summary" : L"Technical details");
        return 0;
      }
      if (LOWORD(wParam) == kCloseId) {
        DestroyWindow(window);
        return 0;
      }
      break;
    case WM_DESTROY:
      // Reached from the Close button, Escape and the title bar alike; the quit message is what
      // ends RunPreviewLoop.
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// The negative height asks for a character height instead of a cell height, and it is scaled: -12
// at 96 dpi, -18 at 144.
HFONT MakeFont(const wchar_t* face, DWORD pitch) {
  return CreateFontW(S(-12), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, pitch, face);
}

}  // namespace

// Accepts a section that is not an object, so a null section reads as "Not detected" instead of
// throwing.
std::wstring SummaryField(const Document& section, const char* key) {
  if (!section.is_object() || !section.contains(key) || section[key].is_null()) return L"Not detected";
  const Document& value = section[key];
  if (value.is_string()) return qmv::platform::Utf8ToWide(value.get<std::string>());
  return qmv::platform::Utf8ToWide(value.dump());
}

std::wstring BuildSummaryText(const std::string& documentText) {
  const Document document = Document::parse(documentText);
  if (!document.is_object()) Fail();
  // at() throws for a missing key, which makes these five lines the check that all sections are
  // there. What a section holds is not checked here.
  const Document& pack = document.at("pack");
  const Document& windows = document.at("windows");
  const Document& cpu = document.at("cpu");
  const Document& gpu = document.at("gpu");
  const Document& audio = document.at("audio");
  auto F = SummaryField;

  std::wstring text = L"Windows: " + F(windows, "version") + L" - build " + F(windows, "build");
  // The revision joins the build with a dot, so build 100 with revision 7 reads "100.7"; without a
  // revision the dot goes too.
  if (windows.is_object() && windows.contains("revision") && !windows["revision"].is_null())
    text += L"." + F(windows, "revision");
  text += L" (" + F(windows, "architecture") + L")\r\n\r\n";
  text += L"Processor: " + F(cpu, "model") + L"\r\n" + F(cpu, "physicalCores") + L" cores, " +
          F(cpu, "logicalProcessors") + L" logical processors\r\n\r\n";
  text += L"Graphics: " + F(gpu, "model") + L"\r\n" + DriverLines(gpu);
  text += L"\r\nAudio: " + F(audio, "model") + L"\r\n";
  // Zero doubles as "not known": a missing, null or non-integer count ends in the same words as a
  // real 0. A count of 2 reads as stereo, and 6 gives "6 channels".
  long long channels = 0;
  if (audio.is_object() && audio.contains("channels") && audio["channels"].is_number_integer())
    channels = audio["channels"].get<long long>();
  text += channels == 2   ? std::wstring(L"Stereo (2 channels)")
          : channels != 0 ? std::to_wstring(channels) + L" channels"
                          : std::wstring(L"Channel layout not detected");
  text += L" - Windows configured layout\r\nConnection: " + F(audio, "transport") + L"\r\n";
  text += DriverLines(audio) + L"\r\n";
  text += L"Velmora suite: " + F(pack, "edition") + L" " + F(pack, "version");
  if (document.contains("isTest") && document["isTest"].get<bool>()) text += L" (test submission)";
  return text;
}

HWND CreatePreviewWindow(const std::string& documentText, HINSTANCE instance, HWND owner) {
  SetProcessDPIAware();
  g_preview = PreviewState{};
  // Comes first because it throws for an unusable document, at a point where no class, font or
  // window has to be undone.
  g_preview.summaryText = BuildSummaryText(documentText);
  // The document's own line breaks are single line feeds, which an edit
  // control does not break lines at: they are shown as CR LF.
  for (wchar_t c : qmv::platform::Utf8ToWide(documentText)) {
    // Adds a carriage return just where one is lacking: "a\nb" becomes "a\r\nb", and text that
    // already has CR LF stays as it is.
    if (c == L'\n' && (g_preview.technicalText.empty() || g_preview.technicalText.back() != L'\r'))
      g_preview.technicalText += L'\r';
    g_preview.technicalText += c;
  }

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &PreviewWindowProc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(101));
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  wc.lpszClassName = kClassName;
  // A second preview in the same process finds its class still registered, which is not an error.
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) Fail();

  HDC screen = GetDC(nullptr);
  // Has to precede the sizes and fonts below, which would otherwise be computed for the default 96
  // dpi.
  g_preview.dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);

  const DWORD style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  const DWORD exStyle = WS_EX_CONTROLPARENT;
  // This is the wanted client area; AdjustWindowRectEx grows it by the caption and borders, so its
  // left and top may turn negative and the size is taken as a difference.
  RECT frame{0, 0, S(582), S(410)};
  AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int workWidth = work.right - work.left, workHeight = work.bottom - work.top;
  // Keeps the window inside the work area with 16 pixels to spare. It is then centred: 600 wide in
  // a work area of 1000 starts 200 from the left.
  const int width = std::min<int>(frame.right - frame.left, workWidth - 16);
  const int height = std::min<int>(frame.bottom - frame.top, workHeight - 16);
  HWND window = CreateWindowExW(exStyle, kClassName, L"Hardware information - Velmora Suite", style,
                                work.left + (workWidth - width) / 2, work.top + (workHeight - height) / 2, width, height,
                                owner, nullptr, instance, nullptr);
  if (!window) Fail();

  // Children start as 1 x 1 at the origin, because Layout gives them their real place. For a child
  // window the menu parameter carries the control id that GetDlgItem and WM_COMMAND use.
  auto child = [&](const wchar_t* cls, const wchar_t* text, DWORD childStyle, DWORD childEx, int id) {
    return CreateWindowExW(childEx, cls, text, WS_CHILD | WS_VISIBLE | childStyle, 0, 0, 1, 1, window,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
  };
  HWND intro = child(L"STATIC",
                     L"Sharing is optional. This summary shows your hardware information. Technical details shows "
                     L"the exact data. Viewing it sends nothing.",
                     0, 0, kIntroId);
  g_preview.edit = child(L"EDIT", g_preview.summaryText.c_str(),
                         WS_VSCROLL | WS_HSCROLL | ES_READONLY | ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL,
                         WS_EX_CLIENTEDGE, kTextId);
  HWND close = child(L"BUTTON", L"Close", WS_TABSTOP | BS_DEFPUSHBUTTON, 0, kCloseId);
  HWND details = child(L"BUTTON", L"Technical details", WS_TABSTOP | BS_PUSHBUTTON, 0, kDetailsId);

  g_preview.uiFont = MakeFont(L"Segoe UI", DEFAULT_PITCH);
  g_preview.monoFont = MakeFont(L"Consolas", FIXED_PITCH);
  for (HWND control : {intro, close, details, g_preview.edit})
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(g_preview.uiFont), FALSE);

  RECT client{};
  GetClientRect(window, &client);
  // Sent by hand once all the children exist, so that Layout places them before the window is
  // first shown.
  SendMessageW(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
  ShowWindow(window, SW_SHOW);
  return window;
}

int RunPreviewLoop(HWND window) {
  MSG msg;
  // The comparison with 0 ends the loop both on the quit message and on GetMessageW's error value
  // of -1.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    // Gives the window the dialog keys, such as Tab between the buttons. Messages handled here
    // must not be dispatched a second time.
    if (IsWindow(window) && IsDialogMessageW(window, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // The controls do not own the fonts set on them, so they are deleted here, after the loop, when
  // no control needs them for drawing any more.
  if (g_preview.uiFont) DeleteObject(g_preview.uiFont);
  if (g_preview.monoFont) DeleteObject(g_preview.monoFont);
  g_preview.uiFont = g_preview.monoFont = nullptr;
  return 0;
}

int ShowPreviewWindow(const std::string& documentText, HINSTANCE instance, HWND owner) {
  return RunPreviewLoop(CreatePreviewWindow(documentText, instance, owner));
}

}  // namespace gearcensus
