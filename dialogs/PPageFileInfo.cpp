/*
 * Collects what is known about the playing media for two property pages while they are
 * constructed, and shortens and places the texts once the dialog exists. Both constructors start
 * with FindFileInfoPath and then ask optional COM interfaces, so a fact such as the length or the
 * author begins as a placeholder that a usable answer replaces. The graph, the presenter and the
 * source are used during construction only and are not kept. OnInitDialog cuts the name, picks the
 * top line and calls UpdateData(FALSE), which carries the members to the controls through
 * DoDataExchange, so a text must be final before that call.
 */
#include "dialogs/PPageFileInfo.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include "app/FileTypes.h"
#include "common/GraphHelpers.h"
#include "common/MediaTypeDescription.h"
#include "common/TextUtils.h"
#include "common/TimeFormat.h"
#include "dialogs/ResourceText.h"
#include "platform/com/objbase.h"
#include "platform/com/oleauto.h"
#include "platform/dshow/control.h"
#include "platform/dshow/qnetwork.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vmr.h"
#include "platform/fs/fileapi.h"
#include "platform/mfc/afxcmn.h"
#include "platform/shell/shellapi.h"
#include "platform/shell/shlwapi.h"
#include "platform/threads/timezoneapi.h"

namespace {

constexpr UINT IDS_NONE = 32832;
constexpr UINT IDS_NOT_KNOWN = 32876;
constexpr UINT IDS_BYTES = 41338;
constexpr UINT IDS_OPEN_LOCATION_TIP = 41404;
constexpr UINT IDS_ASPECT_RATIO = 57429;

// The system's network-show source, whose pins the stream list passes over.
constexpr CLSID kNetShowSource = {0x6B6D0800, 0x9ADA, 0x11D0, {0xA5, 0x20, 0x00, 0xA0, 0xD1, 0x01, 0x29, 0xC0}};

// The media's name without a trailing '/', cut after its last separator.
void SplitName(CString& fileName, CString* folder) {
  // The caller's name is trimmed even when no cut follows. Without a separator, or with a
  // backslash at the very end, the name stays whole and `folder` is left untouched.
  fileName.TrimRight(L'/');
  const int separator = std::max(fileName.ReverseFind(L'/'), fileName.ReverseFind(L'\\'));
  if (separator < 0 || separator == fileName.GetLength() - 1) return;
  // "C:\media\a.mkv" gives the folder "C:\media" and the name "a.mkv". An address is kept whole as
  // its own folder.
  if (folder) {
    *folder = IsUrl(fileName) ? fileName : fileName.Left(separator);
    // "C:\a.mkv" would leave "C:", which Windows takes as the current directory of that drive. The
    // added backslash makes it the root.
    if (folder->GetLength() == 2 && (*folder)[1] == L':') *folder += L'\\';
  }
  fileName = fileName.Mid(separator + 1);
}

// Shortening comes before unescaping, so the limit of 200 applies to the text while it is still
// escaped.
CString NetworkTopLine(const CString& fileName) {
  return UnescapeUrlText(ShortenUrlForDisplay(fileName, 200, false), false);
}

// The first filter that answers the property decides, even when its value has the wrong type. The
// result is then false, `time` is untouched and the caller falls back to the file system.
bool ReadGraphCreationTime(IFilterGraph* graph, FILETIME& time) {
  CComPtr<IEnumFilters> filters;
  if (!graph || FAILED(graph->EnumFilters(&filters)) || !filters) return false;
  // The loop step releases the filter before Next stores the following one in the same pointer;
  // otherwise its reference would be lost.
  for (CComPtr<IBaseFilter> filter; filters->Next(1, &filter, nullptr) == S_OK; filter.Release()) {
    CComQIPtr<IPropertyBag> bag(filter);
    if (!bag) continue;
    VARIANT value;
    VariantInit(&value);
    if (FAILED(bag->Read(L"CurFile.TimeCreated", &value, nullptr))) continue;
    const bool usable = value.vt == VT_UI8;
    if (usable) {
      // FILETIME holds the 64-bit count as two halves: 0x0000000200000005 becomes low 5 and high
      // 2.
      time.dwLowDateTime = static_cast<DWORD>(value.ullVal);
      time.dwHighDateTime = static_cast<DWORD>(value.ullVal >> 32);
    }
    VariantClear(&value);
    return usable;
  }
  return false;
}

// The source's byte length through its reader pin.
bool ReadSourceLength(IFileSourceFilter* fileSource, LONGLONG& length) {
  CComQIPtr<IBaseFilter> source(fileSource);
  CComPtr<IEnumPins> pins;
  if (!source || FAILED(source->EnumPins(&pins)) || !pins) return false;
  for (CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
    CComQIPtr<IAsyncReader> reader(pin);
    LONGLONG total = 0, available = 0;
    // The total is used and not the available length, which can be smaller while the source is
    // still loading. Pins without a reader, or whose reader fails, are passed over.
    if (reader && SUCCEEDED(reader->Length(&total, &available))) {
      length = total;
      return true;
    }
  }
  return false;
}

// Three sources are tried in order: the presenter, the graph itself, then its filters one by one.
// Nothing is reset here, so the caller must pass zeros to recognize that none of them answered.
void FindVideoSize(IFilterGraph* graph, ISubPicAllocatorPresenter3* presenter, LONG& w, LONG& h, LONG& ax, LONG& ay) {
  if (presenter) {
    const SIZE size = presenter->GetVideoSize(false), aspect = presenter->GetVideoSize(true);
    w = size.cx, h = size.cy, ax = aspect.cx, ay = aspect.cy;
    return;
  }
  // Only the size must succeed. The aspect ratio is an extra of the newer interface, and without
  // it `ax` and `ay` keep their values.
  auto fromBasicVideo = [&](IUnknown* unknown) {
    CComQIPtr<IBasicVideo> video(unknown);
    if (!video || FAILED(video->GetVideoSize(&w, &h))) return false;
    if (CComQIPtr<IBasicVideo2> video2 = video) video2->GetPreferredAspectRatio(&ax, &ay);
    return true;
  };
  // The return value is ignored on purpose of the next test: a graph that answers with 0 by 0 must
  // still lead to the search through the filters.
  fromBasicVideo(graph);
  if (w != 0 || h != 0) return;
  CComPtr<IEnumFilters> filters;
  if (!graph || FAILED(graph->EnumFilters(&filters)) || !filters) return;
  for (CComPtr<IBaseFilter> filter; filters->Next(1, &filter, nullptr) == S_OK; filter.Release()) {
    if (fromBasicVideo(filter)) return;
    // A VMR-9 in windowless mode reports its size through this interface, so it is asked when the
    // filter gave no size through IBasicVideo.
    if (CComQIPtr<IVMRWindowlessControl9> windowless = filter) {
      windowless->GetNativeVideoSize(&w, &h, &ax, &ay);
      return;
    }
  }
}

// False also for an unconnected pin, because it has no connection type to report. BuildStreamList
// relies on this to drop such pins.
bool ConnectionType(IPin* pin, CMediaTypeDescription& type) {
  AM_MEDIA_TYPE mt{};
  if (!pin || FAILED(pin->ConnectionMediaType(&mt))) return false;
  type = CMediaTypeDescription(mt);
  // Frees the format block inside `mt`, so it must come after the description has been built from
  // it.
  FreeMediaType(mt);
  return true;
}

// The returned pointer is borrowed: the reference belongs to `out`, which must outlive its use.
// When no pin has the direction, `out` stays as it was.
IPin* FirstPin(IBaseFilter* filter, PIN_DIRECTION direction, CComPtr<IPin>& out) {
  CComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(&pins)) || !pins) return nullptr;
  for (CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
    PIN_DIRECTION d;
    if (SUCCEEDED(pin->QueryDirection(&d)) && d == direction) {
      out = pin;
      return out;
    }
  }
  return nullptr;
}

// The two-line time of the user's locale, in the fixed English form the
// system gives the default locale here.
CString LongDate(const SYSTEMTIME& t) {
  // The order is fixed by SYSTEMTIME, which counts the days from Sunday as 0 but the months from
  // 1, hence the minus one at the month lookup.
  static const wchar_t* const kDays[] = {L"Sunday",   L"Monday", L"Tuesday", L"Wednesday",
                                         L"Thursday", L"Friday", L"Saturday"};
  static const wchar_t* const kMonths[] = {L"January", L"February", L"March",     L"April",   L"May",      L"June",
                                           L"July",    L"August",   L"September", L"October", L"November", L"December"};
  CString text;
  // Guards both table lookups. The empty text makes the Details page keep its placeholder.
  if (t.wMonth < 1 || t.wMonth > 12 || t.wDayOfWeek > 6) return text;
  // The twelve-hour clock has no hour 0: 0 and 12 both give 12, and 13 gives 1. AM or PM is taken
  // from the 24-hour value, so 0:05 reads 12:05 AM.
  const int hour = t.wHour % 12 == 0 ? 12 : t.wHour % 12;
  text.Format(L"%s, %s %u, %u %d:%02u:%02u %s", kDays[t.wDayOfWeek], kMonths[t.wMonth - 1], t.wDay, t.wYear, hour,
              t.wMinute, t.wSecond, t.wHour < 12 ? L"AM" : L"PM");
  return text;
}

}  // namespace

// A FILETIME is in UTC, so it is moved to local time before it is split into parts. A failure in
// either step gives an empty text.
CString FormatFileTimeLong(const FILETIME& time) {
  FILETIME local{};
  SYSTEMTIME parts{};
  if (!::FileTimeToLocalFileTime(&time, &local) || !::FileTimeToSystemTime(&local, &parts)) return {};
  return LongDate(parts);
}

// Both results start as the given path, so a failed query still leaves something usable. A source
// changes only the name and a DVD changes both; with a source present the DVD is not asked.
void FindFileInfoPath(const CString& path, IFileSourceFilter* fileSource, IDvdInfo2* dvdInfo, CString& fileName,
                      CString& filePath) {
  fileName = filePath = path;
  if (fileSource) {
    LPOLESTR current = nullptr;
    // GetCurFile hands over a string that the caller must free. CoTaskMemFree accepts null, so one
    // call serves success and failure.
    if (SUCCEEDED(fileSource->GetCurFile(&current, nullptr)) && current) fileName = current;
    CoTaskMemFree(current);
  } else if (dvdInfo) {
    wchar_t folder[MAX_PATH] = L"";
    ULONG length = 0;
    // A folder "D:\VIDEO_TS" becomes "D:\VIDEO_TS\VIDEO_TS.IFO". An empty answer is rejected, or
    // the path would point at the root of the current drive.
    if (SUCCEEDED(dvdInfo->GetDVDDirectory(folder, MAX_PATH, &length)) && length > 0) {
      filePath = CString(folder) + L"\\VIDEO_TS.IFO";
      fileName = filePath;
    }
  }
}

// The messages are posted, not sent, so they are handled after the activation has run its course
// and its own focus change cannot undo them. TRUE tells WM_NEXTDLGCTL that its first parameter is
// a window handle.
void OnFileInfoPageActive(CPropertyPage* page) {
  if (CPropertySheet* sheet = DYNAMIC_DOWNCAST(CPropertySheet, page->GetParent())) {
    if (CWnd* tabs = sheet->GetTabControl())
      page->PostMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(tabs->m_hWnd), TRUE);
  }
  // A Home key press moves the caret of the edit control to the start and scrolls the text there.
  if (CWnd* top = page->GetDlgItem(IDC_FILEINFO_TOPLINE)) top->PostMessage(WM_KEYDOWN, VK_HOME);
}

// ---- Details ----

IMPLEMENT_DYNAMIC(CPPageFileInfoDetails, CQMVThemeResizablePropertyPage)

CPPageFileInfoDetails::CPPageFileInfoDetails(const CString& path, const CString& streamSource, IFilterGraph* graph,
                                             ISubPicAllocatorPresenter3* presenter, IFileSourceFilter* fileSource,
                                             IDvdInfo2* dvdInfo)
    : CQMVThemeResizablePropertyPage(IDD_FILEPROPDETAILS), m_streamSource(streamSource) {
  m_type = m_size = m_length = m_videoSize = m_created = LoadText(IDS_NOT_KNOWN);
  FindFileInfoPath(path, fileSource, dvdInfo, m_fileName, m_filePath);

  FILETIME created{};
  // The graph's time and the source's length take precedence. The file system below fills in only
  // what they left open, and for an address its search simply finds nothing.
  bool hasCreated = ReadGraphCreationTime(graph, created);
  LONGLONG size = 0;
  bool hasSize = ReadSourceLength(fileSource, size);
  WIN32_FIND_DATAW found{};
  HANDLE find = m_filePath.IsEmpty() ? INVALID_HANDLE_VALUE : ::FindFirstFileW(m_filePath, &found);
  if (find != INVALID_HANDLE_VALUE) {
    ::FindClose(find);
    if (!hasSize) {
      // The high half is widened before the shift, since a 32-bit value can't be shifted by 32.
      // High 1 and low 0 give 4294967296 bytes.
      size = (static_cast<LONGLONG>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
      hasSize = true;
    }
    if (!hasCreated) {
      created = found.ftCreationTime;
      hasCreated = true;
    }
  }
  // A length of zero counts as unknown and leaves the placeholder.
  if (hasSize && size >= 1) {
    wchar_t shortSize[16] = L"";
    ::StrFormatByteSizeW(size, shortSize, 16);
    // The rounded size comes first and the exact count follows in brackets: 1536 bytes start as
    // "1.50 KB".
    CString number;
    number.Format(L"%lld", size);
    m_size.Format(L"%s (%s %s)", shortSize, FormatNumberForLocale(number).GetString(), LoadText(IDS_BYTES).GetString());
  }
  if (hasCreated) {
    const CString text = FormatFileTimeLong(created);
    if (!text.IsEmpty()) m_created = text;
  }
  // The duration counts units of 100 nanoseconds, so 10000000 is one second. Media without a
  // positive duration, such as a live stream, keeps the placeholder.
  if (CComQIPtr<IMediaSeeking> seeking = graph) {
    REFERENCE_TIME duration = 0;
    if (SUCCEEDED(seeking->GetDuration(&duration)) && duration > 0) m_length = FormatReferenceTime(duration);
  }

  LONG w = 0, h = 0, ax = 0, ay = 0;
  FindVideoSize(graph, presenter, w, h, ax, ay);
  if (w > 0 && h > 0) {
    m_videoSize.Format(L"%ldx%ld", w, h);
    // 1920 and 1080 have the divisor 120 and become 16 and 9. If either number is 0 the larger one
    // is taken, but at least 1, so the division below can't be by zero.
    const LONG divisor = ax == 0 || ay == 0 ? std::max<LONG>(std::max(ax, ay), 1) : std::gcd(ax, ay);
    ax /= divisor, ay /= divisor;
    // The ratio is added only when it differs from that of the size. For 720x576 at 16:9 the
    // products are 9216 and 6480, so it shows; for 1920x1080 both are 17280, so it doesn't. The
    // 64-bit products can't overflow.
    if (ax > 0 && ay > 0 && static_cast<LONGLONG>(ax) * h != static_cast<LONGLONG>(ay) * w) {
      CString aspect;
      aspect.Format(LoadText(IDS_ASPECT_RATIO), ax, ay);
      m_videoSize += L" (" + aspect + L")";
    }
  }
  m_streams = BuildStreamList(graph);
}

// The static control doesn't take over the icon, so the page destroys it. The handle is null if
// the page was never opened, since OnInitDialog loads it.
CPPageFileInfoDetails::~CPPageFileInfoDetails() {
  if (m_hIcon) ::DestroyIcon(m_hIcon);
}

// Looks for the filters where separate streams begin. Each is asked first for its selectable
// streams, and only if that gives no line for its connected output pins.
CString CPPageFileInfoDetails::BuildStreamList(IFilterGraph* graph) {
  std::vector<CString> video, other;
  auto add = [&](const CMediaTypeDescription& type, const CString& line) {
    (type.majortype == MEDIATYPE_Video ? video : other).push_back(line);
  };
  CComPtr<IEnumFilters> filters;
  if (!graph || FAILED(graph->EnumFilters(&filters)) || !filters) return {};
  for (CComPtr<IBaseFilter> filter; filters->Next(1, &filter, nullptr) == S_OK; filter.Release()) {
    CLSID clsid = GUID_NULL;
    filter->GetClassID(&clsid);
    if (clsid == kNetShowSource) continue;
    CComPtr<IPin> input, output;
    FirstPin(filter, PINDIR_INPUT, input);
    FirstPin(filter, PINDIR_OUTPUT, output);
    CLSID upstream = GUID_NULL;
    if (input) {
      CComPtr<IPin> connected;
      if (SUCCEEDED(input->ConnectedTo(&connected)) && connected) upstream = GetPinFilterClsid(connected);
    }
    // A filter fed directly by the network-show source is accepted without the type tests.
    if (upstream != kNetShowSource) {
      // Only splitters of a byte stream, and sources of elementary streams.
      CMediaTypeDescription type;
      // In a chain of file source, splitter and decoder, the decoder fails here because its input
      // is no byte stream, and the file source fails on the next line because its output is one.
      // Only the splitter remains. An unconnected input also excludes a filter.
      if (input && (!ConnectionType(input, type) || type.majortype != MEDIATYPE_Stream)) continue;
      if (output && ConnectionType(output, type) && type.majortype == MEDIATYPE_Stream) continue;
    }
    bool listed = false;
    if (CComQIPtr<IAMStreamSelect> select = filter) {
      DWORD count = 0;
      if (SUCCEEDED(select->Count(&count))) {
        for (DWORD i = 0; i < count; ++i) {
          AM_MEDIA_TYPE* mt = nullptr;
          WCHAR* name = nullptr;
          if (FAILED(select->Info(static_cast<LONG>(i), &mt, nullptr, nullptr, nullptr, &name, nullptr, nullptr)) ||
              !mt) {
            // A name may have been handed over even without a type, so it is freed before the
            // stream is skipped.
            CoTaskMemFree(name);
            continue;
          }
          const CMediaTypeDescription type(*mt);
          // Info allocates the structure itself, so DeleteMediaType is needed here, where
          // FreeMediaType would release only its contents.
          DeleteMediaType(mt);
          CString line = type.ToText();
          if (!line.IsEmpty()) {
            if (name && *name) line.AppendFormat(L" [%s]", name);
            add(type, line);
            listed = true;
          }
          CoTaskMemFree(name);
        }
      }
    }
    // Without this a splitter that offers both ways would have its streams listed twice.
    if (listed) continue;
    CComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(&pins)) || !pins) continue;
    for (CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
      PIN_DIRECTION d;
      CMediaTypeDescription type;
      // Only connected outputs have a type to show, so a stream that nothing consumes is absent
      // from this fallback.
      if (FAILED(pin->QueryDirection(&d)) || d != PINDIR_OUTPUT || !ConnectionType(pin, type)) continue;
      CString line = type.ToText();
      if (line.IsEmpty()) continue;
      line.AppendFormat(L" [%s]", QueryPinName(pin).GetString());
      add(type, line);
    }
  }
  CString text;
  // Puts the break before each line but a group's first. The break between the groups is added
  // separately, and only when both have lines, so the text never starts or ends with an empty one.
  auto join = [&](const std::vector<CString>& lines) {
    for (size_t i = 0; i < lines.size(); ++i) text += (i ? L"\r\n" : L"") + lines[i];
  };
  join(video);
  if (!video.empty() && !other.empty()) text += L"\r\n";
  join(other);
  return text;
}

void CPPageFileInfoDetails::DoDataExchange(CDataExchange* dx) {
  CQMVThemeResizablePropertyPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_FILEINFO_ICON, m_icon);
  DDX_Text(dx, IDC_FILEINFO_TOPLINE, m_topLine);
  DDX_Text(dx, IDC_FILEINFO_TYPE, m_type);
  DDX_Text(dx, IDC_FILEINFO_SIZE, m_size);
  DDX_Text(dx, IDC_FILEINFO_LENGTH, m_length);
  DDX_Text(dx, IDC_FILEINFO_VIDEOSIZE, m_videoSize);
  DDX_Text(dx, IDC_FILEINFO_CREATED, m_created);
  DDX_Text(dx, IDC_FILEINFO_STREAMS, m_streams);
}

BOOL CPPageFileInfoDetails::OnInitDialog() {
  CQMVThemeResizablePropertyPage::OnInitDialog();
  // The whole path is kept before the name is cut, because the address test below needs its
  // beginning.
  if (m_filePath.IsEmpty()) m_filePath = m_fileName;
  m_fileName.TrimRight(L'/');
  // With one kind of separator a single search finds the last one. If there is none, the search
  // gives -1 and the cut starts at 0, keeping the whole name.
  m_fileName.Replace(L'\\', L'/');
  m_fileName = m_fileName.Mid(m_fileName.ReverseFind(L'/') + 1);
  const CString extension = L"." + m_fileName.Mid(m_fileName.ReverseFind(L'.') + 1);

  if (!m_streamSource.IsEmpty())
    m_topLine = m_streamSource;
  else if (IsUrl(m_filePath))
    m_topLine = NetworkTopLine(m_fileName);
  else
    m_topLine = m_fileName;
  CString description;
  if (GetFileTypeDescription(extension, description) && !description.IsEmpty()) m_type = description;

  UpdateData(FALSE);
  if ((m_hIcon = LoadFileTypeIcon(m_fileName)) != nullptr) m_icon.SetIcon(m_hIcon);
  AddAnchor(IDC_FILEINFO_ICON, TOP_LEFT);
  for (UINT id :
       {IDC_FILEINFO_LENGTH, IDC_FILEINFO_SIZE, IDC_FILEINFO_TYPE, IDC_FILEINFO_VIDEOSIZE, IDC_FILEINFO_CREATED})
    AddAnchor(id, TOP_LEFT);
  for (UINT id : {IDC_FILEINFO_TOPLINE, IDC_FILEINFO_LINE, IDC_FILEINFO_LINE2}) AddAnchor(id, TOP_LEFT, TOP_RIGHT);
  // The stream list alone is tied to the bottom edge, so it takes up the extra height when the
  // page grows.
  AddAnchor(IDC_FILEINFO_STREAMS, TOP_LEFT, BOTTOM_RIGHT);
  return TRUE;
}

BOOL CPPageFileInfoDetails::OnSetActive() {
  const BOOL result = CQMVThemeResizablePropertyPage::OnSetActive();
  OnFileInfoPageActive(this);
  return result;
}

// ---- Clip ----

IMPLEMENT_DYNAMIC(CPPageFileInfoClip, CQMVThemeResizablePropertyPage)

CPPageFileInfoClip::CPPageFileInfoClip(const CString& path, const CString& streamSource, IFileSourceFilter* fileSource,
                                       IDvdInfo2* dvdInfo)
    : CQMVThemeResizablePropertyPage(IDD_FILEPROPCLIP), m_streamSource(streamSource) {
  m_title = m_author = m_copyright = m_rating = m_locationText = LoadText(IDS_NONE);
  FindFileInfoPath(path, fileSource, dvdInfo, m_fileName, m_filePath);
  // A source without this interface, or no source at all, leaves the placeholders and an empty
  // description.
  CComQIPtr<IAMMediaContent> content(fileSource);
  if (!content) return;
  auto read = [](HRESULT hr, BSTR value, CString& into) {
    if (SUCCEEDED(hr) && value && *value) into = value;
    SysFreeString(value);
  };
  BSTR value = nullptr;
  read(content->get_Title(&value), value, m_title);
  m_title.Trim();
  value = nullptr;
  read(content->get_AuthorName(&value), value, m_author);
  value = nullptr;
  read(content->get_Copyright(&value), value, m_copyright);
  value = nullptr;
  read(content->get_Rating(&value), value, m_rating);
  value = nullptr;
  read(content->get_Description(&value), value, m_description);
  // Reducing all breaks to "\n" first keeps an existing "\r\n" from becoming "\r\r\n" in the next
  // step. The edit control needs the two-character form.
  m_description.Replace(L"\r\n", L"\n");
  m_description.Replace(L"\n", L"\r\n");
}

CPPageFileInfoClip::~CPPageFileInfoClip() {
  if (m_hIcon) ::DestroyIcon(m_hIcon);
}

void CPPageFileInfoClip::DoDataExchange(CDataExchange* dx) {
  CQMVThemeResizablePropertyPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_FILEINFO_ICON, m_icon);
  // The location is bound twice: as a control for the tooltip and the double click, and below as
  // text.
  DDX_Control(dx, IDC_CLIP_LOCATION, m_location);
  DDX_Text(dx, IDC_FILEINFO_TOPLINE, m_topLine);
  DDX_Text(dx, IDC_CLIP_TITLE, m_title);
  DDX_Text(dx, IDC_CLIP_AUTHOR, m_author);
  DDX_Text(dx, IDC_CLIP_COPYRIGHT, m_copyright);
  DDX_Text(dx, IDC_CLIP_RATING, m_rating);
  DDX_Text(dx, IDC_CLIP_LOCATION, m_locationText);
  DDX_Text(dx, IDC_CLIP_DESCRIPTION, m_description);
}

BOOL CPPageFileInfoClip::OnInitDialog() {
  CQMVThemeResizablePropertyPage::OnInitDialog();
  if (m_filePath.IsEmpty()) m_filePath = m_fileName;
  SplitName(m_fileName, &m_locationFolder);

  if (!m_streamSource.IsEmpty()) {
    m_topLine = m_streamSource;
    // Only the shown text is unescaped. The folder member keeps its original form, since
    // PreTranslateMessage works with it.
    m_locationText = UnescapeUrlText(m_locationFolder, true);
  } else if (!IsUrl(m_filePath)) {
    m_topLine = m_fileName;
    m_locationText = m_locationFolder;
  } else {
    m_topLine = NetworkTopLine(m_fileName);
    m_locationText = UnescapeUrlText(m_locationFolder, true);
  }

  UpdateData(FALSE);
  if ((m_hIcon = LoadFileTypeIcon(m_fileName)) != nullptr) m_icon.SetIcon(m_hIcon);
  if (m_toolTip.Create(this, TTS_ALWAYSTIP | TTS_NOPREFIX)) {
    // The times are in milliseconds: the tip appears at once and disappears after 2.5 seconds.
    m_toolTip.SetDelayTime(TTDT_INITIAL, 0);
    m_toolTip.SetDelayTime(TTDT_AUTOPOP, 2500);
    m_toolTip.SetDelayTime(TTDT_RESHOW, 0);
    // The tip promises that the location can be opened, so it is added only when the media is
    // found in the file system.
    if (::GetFileAttributesW(m_filePath) != INVALID_FILE_ATTRIBUTES)
      m_toolTip.AddTool(&m_location, LoadText(IDS_OPEN_LOCATION_TIP));
  }
  AddAnchor(IDC_FILEINFO_ICON, TOP_LEFT);
  for (UINT id : {IDC_FILEINFO_TOPLINE, IDC_CLIP_TITLE, IDC_CLIP_AUTHOR, IDC_CLIP_COPYRIGHT, IDC_CLIP_RATING,
                  IDC_CLIP_LOCATION, IDC_FILEINFO_LINE, IDC_FILEINFO_LINE2, IDC_FILEINFO_LINE3})
    AddAnchor(id, TOP_LEFT, TOP_RIGHT);
  AddAnchor(IDC_CLIP_DESCRIPTION, TOP_LEFT, BOTTOM_RIGHT);
  return TRUE;
}

BOOL CPPageFileInfoClip::OnSetActive() {
  const BOOL result = CQMVThemeResizablePropertyPage::OnSetActive();
  OnFileInfoPageActive(this);
  return result;
}

// Sees messages before the controls do. Returning TRUE after the folder has opened keeps the
// double click from the edit control; in any other case the message takes its normal way.
BOOL CPPageFileInfoClip::PreTranslateMessage(MSG* message) {
  if (message->message == WM_LBUTTONDBLCLK && message->hwnd == m_location.GetSafeHwnd() &&
      !m_locationFolder.IsEmpty()) {
    CString file = m_locationFolder;
    // A root folder such as "C:\" already ends in a backslash. For an address the joined text
    // names no existing file, so nothing is opened.
    if (file.Right(1) != L"\\") file += L'\\';
    file += m_fileName;
    // The file's folder in the desktop's file manager.
    if (::GetFileAttributesW(file) != INVALID_FILE_ATTRIBUTES &&
        reinterpret_cast<INT_PTR>(
            ::ShellExecuteW(nullptr, L"open", m_locationFolder, nullptr, nullptr, SW_SHOWNORMAL)) > 32)
      return TRUE;
  }
  // The tooltip learns of mouse movement only through relayed messages. The handle test covers
  // messages that arrive before OnInitDialog has created it.
  if (m_toolTip.GetSafeHwnd()) m_toolTip.RelayEvent(message);
  return CQMVThemeResizablePropertyPage::PreTranslateMessage(message);
}
