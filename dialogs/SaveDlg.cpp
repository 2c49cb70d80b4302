/*
 * Copies one media source to a file by running a DirectShow graph behind a modal dialog.
 * OnInitDialog calls StartCopy, which tries source filters in turn, connects source, middle filter
 * and file writer, and runs the graph; a timer then refreshes the progress while graph events
 * arrive as window messages. On completion the graph is torn down before the temporary file is
 * renamed, because the writer holds it open until then. Failure, cancelling and destruction also
 * go through TearDownGraph first and DiscardCopy second, and that order must be kept.
 */
#include "dialogs/SaveDlg.h"

#include "common/GraphHelpers.h"
#include "common/PathUtils.h"
#include "filters/internal/rar/RARFileSource.h"
#include "filters/internal/readers/CDDAReader.h"
#include "filters/internal/readers/CDXAReader.h"
#include "filters/internal/readers/VTSReader.h"
#include "filters/internal/writers/StreamDriveThru.h"
#include "platform/com/objbase.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/uuids.h"
#include "platform/fs/fileapi.h"
#include "platform/uxtheme/uxtheme.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeSettings.h"

IMPLEMENT_DYNAMIC(CSaveDlg, CQMVThemeResizableDialog)

namespace {

constexpr UINT_PTR kProgressTimer = 1;
constexpr UINT kProgressPeriod = 500;
constexpr UINT IDS_SIZE_UNIT_K = 41339;
constexpr UINT IDS_SPEED_UNIT_K = 41342;

// One of our own source filters, when it loads the path.
template <class T>
CComPtr<IBaseFilter> LoadOwnSource(LPCWSTR path) {
  HRESULT hr = S_OK;
  // The smart pointer owns the new filter, so one that refuses the path is released on return and
  // the caller can try the next.
  CComPtr<IBaseFilter> filter = new T(nullptr, &hr);
  CComQIPtr<IFileSourceFilter> source(filter);
  if (FAILED(hr) || !source || FAILED(source->Load(path, nullptr))) return nullptr;
  return filter;
}

// The value in kilobytes, then megabytes and gigabytes while it stays above
// 1024; `unit` is how many steps past kilobytes it went.
double Scale(LONGLONG value, int& unit) {
  double scaled = static_cast<double>(value) / 1024;
  unit = 0;
  // 3,145,728 bytes are 3072 KB, hence 3 with `unit` 1. The comparison is strict, so 1,048,576
  // bytes stay 1024 KB, and after two steps the value stays in gigabytes however large it is.
  while (scaled > 1024 && unit < 2) {
    scaled /= 1024;
    ++unit;
  }
  return scaled;
}

// Relies on the three unit strings having consecutive ids: sizes use 41339 to 41341, speeds 41342
// to 41344.
CString Unit(UINT first, int step) {
  CString text;
  text.LoadString(first + static_cast<UINT>(step));
  return text;
}

}  // namespace

CSaveDlg::CSaveDlg(const CString& source, const CString& destination)
    : CQMVThemeResizableDialog(IDD_SAVE_DLG, nullptr),
      m_source(source),
      m_destination(destination),
      m_temporary(TemporaryName(destination)) {}

// Covers a dialog that ended in some other way than by cancelling or completion. After an earlier
// teardown the pointers are empty, and a finished copy is not touched.
CSaveDlg::~CSaveDlg() {
  TearDownGraph();
  DiscardCopy();
}

BEGIN_MESSAGE_MAP(CSaveDlg, CQMVThemeResizableDialog)
ON_BN_CLICKED(IDCANCEL, &CSaveDlg::OnCancelClicked)
ON_MESSAGE(kSaveGraphEvent, &CSaveDlg::OnGraphNotify)
ON_WM_TIMER()
END_MESSAGE_MAP()

CString CSaveDlg::TemporaryName(const CString& destination) { return destination + L".part"; }

void CSaveDlg::DoDataExchange(CDataExchange* dx) {
  CQMVThemeResizableDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_SAVE_ANIMATION, m_animation);
  DDX_Control(dx, IDC_SAVE_PROGRESS, m_progress);
  DDX_Control(dx, IDC_SAVE_STATUS, m_status);
  DDX_Control(dx, IDC_SAVE_SOURCE, m_sourceLine);
  DDX_Control(dx, IDC_SAVE_DESTINATION, m_destinationLine);
}

BOOL CSaveDlg::OnInitDialog() {
  CQMVThemeResizableDialog::OnInitDialog();
  m_sourceLine.SetWindowText(m_source);
  m_destinationLine.SetWindowText(m_destination);
  m_progress.SetRange(0, 100);
  if (IsThemedDrawingOn()) {
    // The system's bar would stay light in a dark dialog.
    ::SetWindowTheme(m_progress.m_hWnd, L"", L"");
    // The bar obeys these colour messages only without a visual style, so they depend on the call
    // above.
    m_progress.SendMessage(PBM_SETBARCOLOR, 0, static_cast<LPARAM>(ThemeColors.ProgressFill));
    m_progress.SendMessage(PBM_SETBKCOLOR, 0, static_cast<LPARAM>(ThemeColors.ProgressBackground));
  }
  m_progress.RedrawWindow();
  InitLayout();
  ApplyTheme();
  // Comes after the controls are set up, because a failure is reported in the status line.
  if (!StartCopy()) {
    // Nothing half-written stays behind; the user closes the dialog.
    TearDownGraph();
    DiscardCopy();
    return FALSE;
  }
  return TRUE;
}

void CSaveDlg::InitLayout() {
  AddAnchor(IDC_SAVE_ANIMATION, TOP_LEFT, TOP_RIGHT);
  AddAnchor(IDC_SAVE_PROGRESS, TOP_LEFT, TOP_RIGHT);
  AddAnchor(IDC_SAVE_SOURCE, TOP_LEFT, TOP_RIGHT);
  AddAnchor(IDC_SAVE_DESTINATION, TOP_LEFT, TOP_RIGHT);
  AddAnchor(IDCANCEL, BOTTOM_RIGHT);
}

void CSaveDlg::SetStatus(const CString& text) { m_status.SetWindowText(text); }

bool CSaveDlg::StartCopy() {
  // Each assignment queries the graph for an interface and yields null when it has none. The
  // notify window must be set, since completion and errors are learnt only through
  // kSaveGraphEvent.
  if (FAILED(m_graph.CoCreateInstance(CLSID_FilterGraph)) || !(m_control = m_graph) || !(m_events = m_graph) ||
      !(m_graphSeeking = m_graph) ||
      FAILED(m_events->SetNotifyWindow(reinterpret_cast<OAHWND>(m_hWnd), kSaveGraphEvent, 0))) {
    SetStatus(L"Error");
    return false;
  }

  // "D:\Track01.cda" gives "cda"; a source without a dot is compared whole.
  const int dot = m_source.ReverseFind(L'.');
  CString extension = dot >= 0 ? m_source.Mid(dot + 1) : m_source;
  extension.MakeLower();

  CComPtr<IBaseFilter> source;
  // The first source that loads the path wins. The system's file reader takes practically any file
  // it can open, so the special readers have to be tried before it; the URL reader is the last
  // resort.
  if (extension == L"cda") source = LoadOwnSource<CCDDAReader>(m_source);
  if (!source) source = LoadOwnSource<CCDXAReader>(m_source);
  if (!source) {
    source = LoadOwnSource<CVTSReader>(m_source);
    if (source) {
      // The title set's information file goes beside the copy of its video.
      CString ifo = m_destination;
      if (!ReplaceFileExtension(ifo, L".ifo")) {
        SetStatus(L"Path is too long");
        return false;
      }
      ::CopyFileW(m_source, ifo, FALSE);
    }
  }
  if (!source) source = LoadOwnSource<CRARFileSource>(m_source);
  if (!source) {
    CComPtr<IBaseFilter> reader;
    CComQIPtr<IFileSourceFilter> file;
    if (SUCCEEDED(reader.CoCreateInstance(CLSID_AsyncReader)) && (file = reader) &&
        SUCCEEDED(file->Load(m_source, nullptr)))
      source = reader;
  }
  if (!source) {
    CComPtr<IBaseFilter> reader;
    if (SUCCEEDED(reader.CoCreateInstance(CLSID_URLReader)) && SUCCEEDED(m_graph->AddFilter(reader, m_source))) {
      CComQIPtr<IFileSourceFilter> file(reader);
      if (file && SUCCEEDED(file->Load(m_source, nullptr))) {
        source = reader;
      } else {
        // This reader joined the graph before loading, so a failed load has to take it out again.
        m_graph->RemoveFilter(reader);
      }
    }
  }
  // Each filter is stored in its member before the checks that may fail, so that TearDownGraph can
  // let go of a half-built graph.
  if (source) m_sourceFilter = source;
  if (!source || FAILED(m_graph->AddFilter(source, L"Source"))) {
    SetStatus(L"Sorry, can't save this file, press cancel");
    return false;
  }

  HRESULT hr = S_OK;
  CComPtr<IBaseFilter> middle = new CStreamDriveThruFilter(nullptr, &hr);
  m_middleFilter = middle;
  if (FAILED(hr) || FAILED(m_graph->AddFilter(middle, L"StreamDriveThru"))) {
    SetStatus(L"Error");
    return false;
  }

  CComPtr<IBaseFilter> writer;
  CComQIPtr<IFileSinkFilter2> sink;
  if (SUCCEEDED(writer.CoCreateInstance(CLSID_FileWriter))) m_writerFilter = writer;
  // The writer is given the temporary name, and AM_FILE_OVERWRITE makes it replace anything an
  // interrupted copy left there instead of writing into it.
  if (!writer || !(sink = writer) || FAILED(sink->SetFileName(m_temporary, nullptr)) ||
      FAILED(sink->SetMode(AM_FILE_OVERWRITE)) || FAILED(m_graph->AddFilter(writer, L"File Writer"))) {
    SetStatus(L"Error");
    return false;
  }

  // The finder lends its pins; these take references of their own.
  CComPtr<IPin> sourceOut = GetFirstPinOfDirection(source, PINDIR_OUTPUT);
  CComPtr<IPin> middleIn = GetFirstPinOfDirection(middle, PINDIR_INPUT);
  CComPtr<IPin> middleOut = GetFirstPinOfDirection(middle, PINDIR_OUTPUT);
  CComPtr<IPin> writerIn = GetFirstPinOfDirection(writer, PINDIR_INPUT);
  CString failure;
  // ConnectDirect puts no other filter between the two pins, so nothing can convert the data on
  // its way.
  if (FAILED(hr = m_graph->ConnectDirect(sourceOut, middleIn, nullptr))) {
    failure.Format(L"Error Connect pSrc / pMid: 0x%x", static_cast<unsigned>(hr));
    SetStatus(failure);
    return false;
  }
  if (FAILED(hr = m_graph->ConnectDirect(middleOut, writerIn, nullptr))) {
    failure.Format(L"Error Connect pMid / pDst: 0x%x", static_cast<unsigned>(hr));
    SetStatus(failure);
    return false;
  }

  // The middle filter reports position and duration in bytes; the graph's own seeking interface
  // supplies only the elapsed time.
  m_seeking = middle;
  if (FAILED(m_control->Run())) {
    SetStatus(L"Error");
    return false;
  }
  m_timer = SetTimer(kProgressTimer, kProgressPeriod, nullptr);
  return true;
}

void CSaveDlg::TearDownGraph() {
  // -1 marks that no timer runs. The window test is for the destructor, which may run when the
  // window is already gone.
  if (m_timer != static_cast<UINT_PTR>(-1) && m_hWnd) KillTimer(m_timer);
  m_timer = static_cast<UINT_PTR>(-1);
  // Stopped before the filters are removed, so that no data is flowing when their pins come apart.
  if (m_control) m_control->Stop();
  if (m_events) m_events->SetNotifyWindow(0, 0, 0);
  if (m_graph) {
    // The writer closes its file only when it goes.
    for (IBaseFilter* filter : {m_sourceFilter.p, m_middleFilter.p, m_writerFilter.p}) {
      if (filter) m_graph->RemoveFilter(filter);
    }
  }
  // The empty pointers also tell OnTimer and OnGraphNotify that the copy is over, and make a
  // second teardown harmless.
  m_sourceFilter.Release();
  m_middleFilter.Release();
  m_writerFilter.Release();
  m_seeking.Release();
  m_graphSeeking.Release();
  m_events.Release();
  m_control.Release();
  m_graph.Release();
}

// Call it after TearDownGraph: while the writer has the file open, the deletion can fail.
void CSaveDlg::DiscardCopy() {
  if (!m_finished) ::DeleteFileW(m_temporary);
}

// Also the way out after a failed copy, when the graph is already gone and just the dialog is left
// to end.
void CSaveDlg::OnCancelClicked() {
  TearDownGraph();
  DiscardCopy();
  EndDialog(IDCANCEL);
}

LRESULT CSaveDlg::OnGraphNotify(WPARAM, LPARAM) {
  // A message queued before the teardown may still arrive after it.
  if (!m_events) return 0;
  LONG code = 0;
  LONG_PTR first = 0, second = 0;
  // One message can stand for several events, so the queue is emptied; with a timeout of 0,
  // GetEvent fails at once when nothing is left.
  while (m_events && SUCCEEDED(m_events->GetEvent(&code, &first, &second, 0))) {
    m_events->FreeEventParams(code, first, second);
    if (code == EC_COMPLETE) {
      TearDownGraph();
      // The copy takes the destination's name only now that it is whole.
      if (::MoveFileExW(m_temporary, m_destination, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
        m_finished = true;
        EndDialog(IDOK);
      } else {
        DiscardCopy();
        SetStatus(L"Error");
      }
      return 0;
    }
    if (code == EC_ERRORABORT) {
      TearDownGraph();
      DiscardCopy();
      SetStatus(L"Copying unexpectedly terminated!");
      return 0;
    }
  }
  return 0;
}

CString CSaveDlg::ProgressText(LONGLONG done, LONGLONG total, LONGLONG elapsed) {
  // Bytes per second, as `elapsed` counts ten million units to the second: 10,485,760 bytes in
  // 50,000,000 units make 2,097,152. The product is taken in double because in 64-bit integers it
  // would overflow from about 922 GB.
  const LONGLONG speed = elapsed < 1 ? 0 : static_cast<LONGLONG>(static_cast<double>(done) * 10'000'000 / elapsed);
  int doneUnit = 0, totalUnit = 0, speedUnit = 0;
  const double doneScaled = Scale(done, doneUnit);
  const double totalScaled = Scale(total, totalUnit);
  const double speedScaled = Scale(speed, speedUnit);
  // With 10,485,760 bytes still to go at that speed, 5 seconds; 0 while there is no speed to
  // divide by.
  const LONGLONG remaining = speed < 1 ? 0 : (total - done) / speed;
  CString text;
  text.Format(L"%.2lf %s / %.2lf %s, %.2lf %s, %I64d s", doneScaled, Unit(IDS_SIZE_UNIT_K, doneUnit).GetString(),
              totalScaled, Unit(IDS_SIZE_UNIT_K, totalUnit).GetString(), speedScaled,
              Unit(IDS_SPEED_UNIT_K, speedUnit).GetString(), remaining);
  return text;
}

int CSaveDlg::ProgressPercent(LONGLONG done, LONGLONG total) {
  // Rounded down, so 999 of 1000 gives 99; an unknown total leaves the bar at 0.
  return total < 1 ? 0 : static_cast<int>(done * 100 / total);
}

void CSaveDlg::OnTimer(UINT_PTR id) {
  if (id == m_timer && m_graphSeeking && m_seeking) {
    // The zeros stand when a query fails, and both helpers accept them without dividing by zero.
    LONGLONG done = 0, total = 0, elapsed = 0;
    m_seeking->GetCurrentPosition(&done);
    m_seeking->GetDuration(&total);
    m_graphSeeking->GetCurrentPosition(&elapsed);
    SetStatus(ProgressText(done, total, elapsed));
    m_progress.SetPos(ProgressPercent(done, total));
  }
  CQMVThemeResizableDialog::OnTimer(id);
}
