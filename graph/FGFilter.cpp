/*
 * Describes filters that a graph may use, by class identifier, name, merit and accepted media
 * types, and creates them on request. A registered filter is read through a moniker or straight
 * from the registry; both routes end in ReadFilterDataBlob, which takes merit and types from the
 * binary FilterData value. MatchesMediaTypes then compares those types with wanted ones. A
 * CFilterInstanceIndexScope lets several lookups on one thread share a single walk over the
 * instance keys. Create binds the moniker, asks COM for the class, or loads the object from a
 * file.
 */
#include "graph/FGFilter.h"

#include <cstring>

#include "common/ComModules.h"
#include "graph/RegKeyReader.h"
#include "platform/com/objbase.h"
#include "platform/com/oleauto.h"
#include "platform/dshow/mapper/monikers.h"
#include "platform/dshow/uuids.h"
#include "platform/registry/winreg.h"

namespace {

// Built byte by byte, so the address needs no alignment: 02 00 00 00 gives 2.
DWORD ReadLe32(const BYTE* p) { return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24; }

// Copied because p may be unaligned; the caller must have checked that 16 bytes are there.
GUID ReadGuid(const BYTE* p) {
  GUID guid;
  std::memcpy(&guid, p, sizeof guid);
  return guid;
}

CStringW BracedText(const GUID& guid) {
  // The braced text takes 38 characters and a terminator.
  WCHAR text[40] = {};
  StringFromGUID2(guid, text, 40);
  return text;
}

// A string value of an open key (plain or expandable, stored as is); false
// when it is missing or of another type.
bool ReadKeyText(HKEY key, LPCWSTR value, CStringW& text) {
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, value, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  // Registry text need not end in a zero, and its byte count may be odd; two zeroed characters
  // past the data end it in either case.
  std::vector<BYTE> bytes(size + sizeof(WCHAR) * 2, 0);
  if (RegQueryValueExW(key, value, nullptr, &type, bytes.data(), &size) != ERROR_SUCCESS) return false;
  text = reinterpret_cast<const WCHAR*>(bytes.data());
  return true;
}

const WCHAR kFilterInstances[] = L"CLSID\\{083863F1-70DE-11d0-BD40-00A0C911CE86}\\Instance";

}  // namespace

// CFGFilter

CFGFilter::CFGFilter(const CLSID& clsid, const CStringW& name, UINT64 merit)
    : m_clsid(clsid), m_name(name), m_merit(merit) {}

// m_types is a flat list, major type at even places and subtype at odd ones, so the two must be
// added together.
void CFGFilter::AddMediaTypePair(const GUID& majortype, const GUID& subtype) {
  m_types.push_back(majortype);
  m_types.push_back(subtype);
}

bool CFGFilter::MatchesMediaTypes(const std::vector<GUID>& types, bool exact) const {
  return MatchesMediaTypes(types.data(), types.size(), exact);
}

// One matching pair is enough. In a loose match GUID_NULL on either side fits anything, so an own
// pair of video and GUID_NULL accepts video with YUY2; an exact match refuses that pair. A filter
// without types matches nothing.
bool CFGFilter::MatchesMediaTypes(const GUID* types, size_t count, bool exact) const {
  auto loose = [](const GUID& mine, const GUID& theirs) {
    return mine == GUID_NULL || theirs == GUID_NULL || mine == theirs;
  };
  for (size_t i = 0; i + 1 < m_types.size(); i += 2) {
    const GUID& major = m_types[i];
    const GUID& sub = m_types[i + 1];
    for (size_t j = 0; j + 1 < count; j += 2) {
      if (exact) {
        if (major != GUID_NULL && sub != GUID_NULL && major == types[j] && sub == types[j + 1]) return true;
      } else if (loose(major, types[j]) && loose(sub, types[j + 1])) {
        return true;
      }
    }
  }
  return false;
}

// CFGFilterRegistry

CFGFilterRegistry::CFGFilterRegistry(IMoniker* moniker) : CFGFilter(GUID_NULL, L"", MERIT64_DO_USE) {
  m_moniker = moniker;
  if (!m_moniker) return;
  LPOLESTR name = nullptr;
  if (FAILED(m_moniker->GetDisplayName(nullptr, nullptr, &name)) || !name) return;
  // The display name stands in as the name until a FriendlyName is read. Both strings are copies,
  // so the COM allocation can be freed.
  m_displayName = m_name = name;
  CoTaskMemFree(name);
  ReadMonikerProperties();
}

CFGFilterRegistry::CFGFilterRegistry(const CStringW& displayName, UINT64 merit)
    : CFGFilter(GUID_NULL, L"", merit), m_displayName(displayName) {
  if (m_displayName.IsEmpty()) return;
  ATL::CComPtr<IBindCtx> context;
  if (FAILED(CreateBindCtx(0, &context))) return;
  ULONG eaten = 0;
  if (MkParseDisplayName(context, m_displayName, &eaten, &m_moniker) != S_OK) {
    // With neither a moniker nor a class identifier, Create returns E_FAIL.
    m_moniker.Release();
    return;
  }
  ReadMonikerProperties();
  // MERIT64_DO_USE as the argument means that the registered merit counts. Any other value must be
  // set after the reading, which overwrites m_merit.
  if (merit != MERIT64_DO_USE) m_merit = merit;
}

namespace {
// One pointer per thread, so it needs no lock, but a scope must end on the thread that began it.
thread_local CFilterInstanceIndexScope* t_instanceIndex = nullptr;
}  // namespace

// Reads the class identifier of every instance key that can be opened. If the parent key cannot be
// opened the index is empty but still in force, so lookups find nothing rather than walk.
CFilterInstanceIndexScope::CFilterInstanceIndexScope() : m_outer(t_instanceIndex) {
  CRegKeyReader instances;
  if (instances.Open(HKEY_CLASSES_ROOT, kFilterInstances)) {
    CStringW subkey;
    for (DWORD index = 0; instances.SubkeyName(index, subkey); ++index) {
      CRegKeyReader candidate;
      if (!candidate.Open(instances, subkey)) continue;
      CStringW text;
      CLSID found;
      if (ReadKeyText(candidate, L"CLSID", text) && SUCCEEDED(CLSIDFromString(text, &found)))
        m_entries.emplace_back(found, subkey);
    }
  }
  t_instanceIndex = this;
}

// Nested scopes must end in reverse order, or the pointer would be left on a scope that is gone.
CFilterInstanceIndexScope::~CFilterInstanceIndexScope() { t_instanceIndex = m_outer; }

// The return value is true in every case, which lets the call sit inside a condition; the answer
// is in the outputs. With indexed false there is no scope and the caller must walk the keys
// itself; with indexed true and an empty subkey the filter has no instance.
bool CFilterInstanceIndexScope::Lookup(const CLSID& clsid, CStringW& subkey, bool& indexed) {
  indexed = t_instanceIndex != nullptr;
  subkey.Empty();
  if (!indexed) return true;
  // The first instance in enumeration order, as the walk finds it.
  for (const auto& [found, name] : t_instanceIndex->m_entries)
    if (found == clsid) {
      subkey = name;
      break;
    }
  return true;
}

CFGFilterRegistry::CFGFilterRegistry(const CLSID& clsid, UINT64 merit) : CFGFilter(clsid, L"", merit) {
  if (m_clsid == GUID_NULL) return;
  const CStringW clsidText = BracedText(m_clsid);

  CRegKeyReader classKey;
  if (classKey.Open(HKEY_CLASSES_ROOT, L"CLSID\\" + clsidText)) {
    CStringW name;
    if (ReadKeyText(classKey, nullptr, name)) m_name = name;
  }

  // The instance is normally named by the class identifier; some filters
  // register it under their friendly name, so the "CLSID" values decide.
  CRegKeyReader instances, instance;
  CStringW indexed;
  bool haveIndex = false;
  // Tries the key named by the class identifier first, then the index if a scope is active, and
  // walks all the instances only without one.
  if (instances.Open(HKEY_CLASSES_ROOT, kFilterInstances) && !instance.Open(instances, clsidText) &&
      CFilterInstanceIndexScope::Lookup(m_clsid, indexed, haveIndex) && haveIndex) {
    if (!indexed.IsEmpty()) instance.Open(instances, indexed);
  } else if (instances && !instance) {
    CStringW subkey;
    for (DWORD index = 0; instances.SubkeyName(index, subkey); ++index) {
      CRegKeyReader candidate;
      if (!candidate.Open(instances, subkey)) continue;
      CStringW text;
      CLSID found;
      if (ReadKeyText(candidate, L"CLSID", text) && SUCCEEDED(CLSIDFromString(text, &found)) && found == m_clsid) {
        // Opened again by name because candidate lasts only for this pass of the loop.
        instance.Open(instances, subkey);
        break;
      }
    }
  }
  if (instance) {
    CStringW name;
    if (ReadKeyText(instance, L"FriendlyName", name)) m_name = name;
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(instance, L"FilterData", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        type == REG_BINARY) {
      std::vector<BYTE> data(size);
      if (RegQueryValueExW(instance, L"FilterData", nullptr, &type, data.data(), &size) == ERROR_SUCCESS)
        ReadFilterDataBlob(data.data(), size);
    }
  }

  // Applied last, since the blob has just set m_merit; MERIT64_DO_USE leaves the registered value.
  if (merit != MERIT64_DO_USE) m_merit = merit;
}

void CFGFilterRegistry::ReadMonikerProperties() {
  ATL::CComPtr<IPropertyBag> bag;
  if (FAILED(m_moniker->BindToStorage(nullptr, nullptr, __uuidof(IPropertyBag), reinterpret_cast<void**>(&bag))) ||
      !bag)
    return;

  VARIANT value;
  VariantInit(&value);
  if (SUCCEEDED(bag->Read(L"FriendlyName", &value, nullptr)) && value.vt == VT_BSTR)
    m_name = CStringW(value.bstrVal, SysStringLen(value.bstrVal));
  // Each successful read can leave an allocated value in the variant, so it is cleared before the
  // next one.
  VariantClear(&value);

  if (SUCCEEDED(bag->Read(L"CLSID", &value, nullptr)) && value.vt == VT_BSTR) {
    CLSID clsid;
    if (SUCCEEDED(CLSIDFromString(value.bstrVal, &clsid))) m_clsid = clsid;
  }
  VariantClear(&value);

  if (SUCCEEDED(bag->Read(L"FilterData", &value, nullptr)) && (value.vt & VT_ARRAY) && value.parray) {
    LONG upper = -1, lower = 0;
    void* data = nullptr;
    if (SUCCEEDED(SafeArrayGetLBound(value.parray, 1, &lower)) &&
        SUCCEEDED(SafeArrayGetUBound(value.parray, 1, &upper)) && upper >= lower &&
        SUCCEEDED(SafeArrayAccessData(value.parray, &data))) {
      // Bounds are inclusive: 0 to 99 with elements of one byte gives 100 bytes.
      const size_t length = size_t(upper - lower + 1) * SafeArrayGetElemsize(value.parray);
      ReadFilterDataBlob(static_cast<const BYTE*>(data), length);
      // The data pointer holds only until this call, so the parsing has to come before it and copy
      // what it keeps.
      SafeArrayUnaccessData(value.parray);
    }
  }
  VariantClear(&value);
}

// The 32-bit merit fills bits 16 to 47 and the bits around it are kept: 0x00600000 becomes
// 0x0000006000000000 when the others are zero. The cast must precede the shift, or the high half
// would be lost.
void CFGFilterRegistry::SetRegisteredMerit(DWORD merit) {
  m_merit = (m_merit & 0xFFFF00000000FFFFull) | (UINT64(merit) << 16);
}

void CFGFilterRegistry::ReadFilterDataBlob(const BYTE* data, size_t length) {
  if (!data) return;
  // The layout is read by hand only when the mapper cannot be created or does not parse the data.
  if (!ParseWithMapper(data, length)) ParseByLayout(data, length);
}

bool CFGFilterRegistry::ParseWithMapper(const BYTE* data, size_t length) {
  ATL::CComPtr<IAMFilterData> parser;
  if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_ALL, __uuidof(IAMFilterData),
                              reinterpret_cast<void**>(&parser))) ||
      !parser)
    return false;
  // ParseFilterData takes a pointer to writable bytes, so it gets a copy.
  std::vector<BYTE> copy(data, data + length);
  BYTE* block = nullptr;
  if (FAILED(parser->ParseFilterData(copy.data(), ULONG(length), &block)) || !block) return false;

  // The block starts with a pointer to the registration it holds.
  const REGFILTER2* filter = *reinterpret_cast<REGFILTER2* const*>(block);
  if (filter) {
    SetRegisteredMerit(filter->dwMerit);
    auto addTypes = [this](UINT count, const REGPINTYPES* types) {
      for (UINT i = 0; types && i < count; ++i) {
        // An entry lacking either identifier ends this pin's list.
        if (!types[i].clsMajorType || !types[i].clsMinorType) break;
        AddMediaTypePair(*types[i].clsMajorType, *types[i].clsMinorType);
      }
    };
    // The version tells which pin array is valid, as the two share a union. Only input pins count,
    // because the types describe what the filter accepts.
    if (filter->dwVersion == 1) {
      for (ULONG i = 0; filter->rgPins && i < filter->cPins; ++i)
        if (!filter->rgPins[i].bOutput) addTypes(filter->rgPins[i].nMediaTypes, filter->rgPins[i].lpMediaType);
    } else if (filter->dwVersion == 2) {
      for (ULONG i = 0; filter->rgPins2 && i < filter->cPins2; ++i)
        if (!(filter->rgPins2[i].dwFlags & REG_PINFLAG_B_OUTPUT))
          addTypes(filter->rgPins2[i].nMediaTypes, filter->rgPins2[i].lpMediaType);
    }
  }
  // The registration and its pins lie inside this block; the types have been copied by now.
  CoTaskMemFree(block);
  return true;
}

// Walks a 16-byte header, then for each pin a 24-byte record followed by 16-byte type records and
// 4-byte medium entries. GUID offsets count from the start of the data. Data that ends early stops
// the walk, and the merit and types read so far stay.
void CFGFilterRegistry::ParseByLayout(const BYTE* data, size_t length) {
  if (length < 4 || ReadLe32(data) != 2) return;
  if (length < 8) return;
  SetRegisteredMerit(ReadLe32(data + 4));
  m_types.clear();
  if (length < 16) return;

  const DWORD pins = ReadLe32(data + 8);
  size_t at = 16;
  for (DWORD pin = 0; pin < pins; ++pin) {
    if (at + 24 > length) return;
    const bool output = (ReadLe32(data + at + 4) & REG_PINFLAG_B_OUTPUT) != 0;
    const DWORD typeCount = ReadLe32(data + at + 12);
    const DWORD mediumCount = ReadLe32(data + at + 16);
    at += 24;
    for (DWORD type = 0; type < typeCount; ++type) {
      // Checked for every record, so a huge type count ends at the end of the data.
      if (at + 16 > length) return;
      const size_t recordEnd = at + 16;
      const size_t majorAt = ReadLe32(data + at + 8);
      const size_t subAt = ReadLe32(data + at + 12);
      // A GUID is 16 bytes: its offset must leave room for all of it.
      auto inside = [&](size_t offset) { return offset >= recordEnd && offset + sizeof(GUID) <= length; };
      // Records of output pins are stepped over rather than skipped, because the next pin is found
      // only by passing them.
      if (!output && inside(majorAt) && inside(subAt))
        AddMediaTypePair(ReadGuid(data + majorAt), ReadGuid(data + subAt));
      at = recordEnd;
    }
    // The pin's medium entries (one offset each) sit between its types and
    // the next pin.
    if (mediumCount > (length - at) / 4) return;
    at += size_t(mediumCount) * 4;
  }
}

HRESULT CFGFilterRegistry::Create(IBaseFilter** ppBF, ExtraInterfaces& /*extra*/) {
  if (!ppBF) return E_POINTER;
  *ppBF = nullptr;
  if (m_moniker) {
    ATL::CComPtr<IBaseFilter> filter;
    const HRESULT hr =
        m_moniker->BindToObject(nullptr, nullptr, __uuidof(IBaseFilter), reinterpret_cast<void**>(&filter));
    if (SUCCEEDED(hr)) {
      // From here on the class identifier is the one the created filter reports, in place of the
      // registered one.
      m_clsid = GUID_NULL;
      if (filter) filter->GetClassID(&m_clsid);
      *ppBF = filter.Detach();
    }
    return hr;
  }
  if (m_clsid == GUID_NULL) return E_FAIL;
  ATL::CComPtr<IBaseFilter> filter;
  // Any failure on this route becomes E_FAIL, while the moniker route returns its own code.
  if (FAILED(
          CoCreateInstance(m_clsid, nullptr, CLSCTX_ALL, __uuidof(IBaseFilter), reinterpret_cast<void**>(&filter))) ||
      !filter)
    return E_FAIL;
  *ppBF = filter.Detach();
  return S_OK;
}

// CFGFilterFile

CFGFilterFile::CFGFilterFile(const CLSID& clsid, const CStringW& path, const CStringW& name, UINT64 merit)
    : CFGFilter(clsid, name, merit), m_path(path) {}

HRESULT CFGFilterFile::Create(IBaseFilter** ppBF, ExtraInterfaces& /*extra*/) {
  if (!ppBF) return E_POINTER;
  *ppBF = nullptr;
  // The loader's result is passed on as it is; the output was cleared first.
  return LoadComObjectFromFile(m_path, m_clsid, __uuidof(IBaseFilter), reinterpret_cast<void**>(ppBF));
}
