/*
 * Turns a filter's pins into list entries and one pin into a text report by asking the DirectShow
 * interfaces directly. A report is built from top to bottom: the pin's own filter, the connected
 * pin with the connection type, then the types the pin enumerates. The connection type is held
 * until the end, because each enumerated type is compared with it to avoid printing the same
 * description twice. Text pieces pass through one line-end conversion as they are appended.
 * References and format blocks received on the way are given back here, except the pins, which the
 * list entries keep.
 */
#include "filters/internal/propertypages/PinInfo.h"

#include <cstring>
#include <cwchar>

#include "common/GraphHelpers.h"
#include "common/MediaTypeDescription.h"
#include "platform/base/guid.h"
#include "platform/com/objbase.h"
#include "platform/registry/winreg.h"

namespace {

// a * b / c rounded to the nearest integer, halves away from zero, as
// kernel32's MulDiv rounds; -1 for c = 0.
int MulDivRounded(int a, int b, int c) {
  // Division truncates toward zero, so half the divisor is first added away from zero. 3 * 144 /
  // 96 becomes (432 + 48) / 96 = 5 for 4.5, and -3 gives -5. The 64-bit product keeps large
  // factors from overflowing before the division.
  if (c == 0) return -1;
  long long product = static_cast<long long>(a) * b;
  long long half = (c < 0 ? -c : c) / 2;
  long long q = ((product < 0) != (c < 0) ? product - (c < 0 ? -half : half) : product + (c < 0 ? -half : half)) / c;
  return static_cast<int>(q);
}

// The text with every "\n" made "\r\n".
CStringW Lines(const CStringW& text) {
  // A "\r" is added before each "\n" even where one already stands, so a piece of text must pass
  // through here just once.
  CStringW out;
  for (int i = 0; i < text.GetLength(); ++i) {
    if (text[i] == L'\n') out += L'\r';
    out += text[i];
  }
  return out;
}

CStringW GuidText(const GUID& guid) {
  // The braced form of a GUID takes 38 characters and a terminator, so 40 are enough.
  WCHAR text[40] = {};
  StringFromGUID2(guid, text, 40);
  return text;
}

// The name the DirectShow filter category gives a class, or null.
bool RegisteredFilterName(const CLSID& clsid, CStringW& name) {
  CStringW key = L"CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\" + GuidText(clsid);
  WCHAR value[128] = {};
  DWORD type = 0, cb = sizeof(value);
  HKEY hkey = nullptr;
  // Returning false makes the report fall back to the name the filter has in its graph.
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &hkey) != ERROR_SUCCESS) return false;
  LSTATUS status = RegQueryValueExW(hkey, L"FriendlyName", nullptr, &type, reinterpret_cast<LPBYTE>(value), &cb);
  RegCloseKey(hkey);
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  // The size comes back in bytes. A value with no characters counts as a registered, empty name.
  size_t chars = cb / sizeof(WCHAR);
  if (chars == 0) {
    name.Empty();
    return true;
  }
  // Registry strings may lack their terminator, and the assignment below reads up to one. A name
  // too long for the buffer has already failed the query.
  if (value[chars - 1] != 0) return false;
  name = value;
  return true;
}

bool SameType(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b) {
  // A connection type without a major type matches nothing, so the enumerated type is then printed
  // in full.
  if (b.majortype == GUID_NULL) return false;
  return a.majortype == b.majortype && a.subtype == b.subtype && a.formattype == b.formattype &&
         a.cbFormat == b.cbFormat && (a.cbFormat == 0 || std::memcmp(a.pbFormat, b.pbFormat, a.cbFormat) == 0);
}

void AppendDump(CStringW& report, const AM_MEDIA_TYPE& mt) {
  std::vector<CString> lines;
  CMediaTypeDescription(mt).Dump(lines);
  for (const CString& line : lines) report += Lines(CStringW(line) + L"\n");
}

}  // namespace

std::vector<PinListEntry> BuildPinList(IBaseFilter* filter) {
  std::vector<PinListEntry> list;
  CComPtr<IEnumPins> pins;
  if (!filter || FAILED(filter->EnumPins(&pins))) return list;
  // The pointer is released on each round, also after a continue, because CComPtr must be empty
  // before its address is passed to Next again.
  for (CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
    PIN_INFO info{};
    if (FAILED(pin->QueryPinInfo(&info))) continue;
    // QueryPinInfo hands out a reference to the filter, which nothing here needs.
    if (info.pFilter) info.pFilter->Release();
    const wchar_t* prefix = info.dir == PINDIR_INPUT ? L"[IN] " : info.dir == PINDIR_OUTPUT ? L"[OUT] " : L"[?] ";
    const wchar_t* name = info.achName;
    if (name[0] == 0x19 && std::wcsncmp(name + 1, L"Apple", 5) == 0) ++name;
    list.push_back({CStringW(prefix) + name, pin});
  }
  return list;
}

CStringW BuildPinReport(IPin* pin) {
  CStringW report;
  if (!pin) return report;
  PIN_INFO info{};
  if (SUCCEEDED(pin->QueryPinInfo(&info))) {
    FILTER_INFO filterInfo{};
    CLSID clsid = GUID_NULL;
    if (info.pFilter && SUCCEEDED(info.pFilter->QueryFilterInfo(&filterInfo))) {
      info.pFilter->GetClassID(&clsid);
      CStringW name;
      if (!RegisteredFilterName(clsid, name)) name = filterInfo.achName;
      CStringW line;
      line.Format(L"Filter : %s - CLSID : %s\n\n", name.GetString(), GuidText(clsid).GetString());
      report += Lines(line);
      // QueryFilterInfo adds a reference to the graph; keeping it would hold the graph alive after
      // the report.
      if (filterInfo.pGraph) filterInfo.pGraph->Release();
    }
    if (info.pFilter) info.pFilter->Release();
  }

  AM_MEDIA_TYPE connection{};
  bool haveConnection = false;
  CComPtr<IPin> connected;
  // An unconnected pin fails this call or gives no pin, and both lead to the "Not connected" text.
  if (SUCCEEDED(pin->ConnectedTo(&connected)) && connected) {
    PIN_INFO other{};
    CStringW filterName;
    if (SUCCEEDED(connected->QueryPinInfo(&other)) && other.pFilter) {
      filterName = QueryFilterName(other.pFilter);
      other.pFilter->Release();
    }
    CStringW line;
    line.Format(L"- Connected to:\n\nCLSID: %s\nFilter: %s\nPin: %s\n\n",
                GuidText(GetPinFilterClsid(connected)).GetString(), filterName.GetString(),
                QueryPinName(connected).GetString());
    report += Lines(line);
    report += Lines(L"- Connection media type:\n\n");
    if (SUCCEEDED(pin->ConnectionMediaType(&connection))) {
      haveConnection = true;
      AppendDump(report, connection);
    }
  } else {
    report += Lines(L"- Not connected\n\n");
  }

  CComPtr<IEnumMediaTypes> types;
  if (SUCCEEDED(pin->EnumMediaTypes(&types))) {
    int count = 0;
    // The count starts at 0 and the numbering follows the pin's own order. Each type is allocated
    // by the enumerator and freed with DeleteMediaType, structure and format block together.
    for (AM_MEDIA_TYPE* mt = nullptr; types->Next(1, &mt, nullptr) == S_OK; ++count) {
      CStringW line;
      line.Format(L"- Enumerated media type %d:\n\n", count);
      report += Lines(line);
      if (haveConnection && SameType(*mt, connection))
        report += Lines(L"Set as the current media type\n\n");
      else
        AppendDump(report, *mt);
      DeleteMediaType(mt);
    }
  }
  // The structure itself is local, so only what it points to is freed, and not before the
  // comparisons above are done.
  if (haveConnection) FreeMediaType(connection);
  return report;
}

// The edges are scaled, not the width and height, so rectangles that share an edge still meet. At
// 144 DPI an edge at 33 moves to 50, from 49.5.
void ScaleSizeForDpi(int dpiX, int dpiY, RECT& rect) {
  rect.left = MulDivRounded(rect.left, dpiX, 96);
  rect.right = MulDivRounded(rect.right, dpiX, 96);
  rect.top = MulDivRounded(rect.top, dpiY, 96);
  rect.bottom = MulDivRounded(rect.bottom, dpiY, 96);
}
