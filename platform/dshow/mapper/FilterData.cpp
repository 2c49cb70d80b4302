/*
 * Converts filter registrations between three forms: a REGFILTER2 full of pointers, a FilterRecord
 * that owns its data, and the flat bytes kept in the registry. FilterRecord is the hub that every
 * conversion goes into or out of. Writer builds the bytes in two parts, fixed records in front and
 * the data they point at behind, and Reader gives bounds-checked access to them. The serializer
 * and the parser step through the records with the same sizes and field positions, so a change of
 * layout has to be made in both.
 */
#include "platform/dshow/mapper/FilterData.h"

#include <cstring>
#include <map>

#include "platform/base/utf.h"
#include "platform/com/objbase.h"

namespace qmv::platform::dshow {

namespace {

// The serializer and the parser both advance by these sizes, and they decide where the appended
// data begins. Changing one changes the stored format, and values already written would be read at
// the wrong positions.
constexpr ULONG kHeaderSize = 16;
constexpr ULONG kPinSize = 24;
constexpr ULONG kTypeSize = 16;
constexpr ULONG kMediumEntrySize = 4;
constexpr ULONG kMediumRecordSize = 24;

// The first character is '0' plus the index and sits in the lowest byte: pin 0 of version 2 gives
// "0pi3", the DWORD 0x33697030. From index 10 on the character runs past '9', so 10 gives ':'.
DWORD Signature(ULONG index, char a, char b, char c) {
  const BYTE first = static_cast<BYTE>('0' + index);
  return DWORD(first) | DWORD(BYTE(a)) << 8 | DWORD(BYTE(b)) << 16 | DWORD(BYTE(c)) << 24;
}

// The constructor sizes and zeroes the record part, which Put fills at fixed positions, while
// Guid, Medium and Text append behind it and return the offset to store. The record part has at
// least the 16-byte header, so an offset of appended data is never 0 and cannot be taken for a
// null pointer.
class Writer {
 public:
  explicit Writer(ULONG recordsSize) : m_bytes(recordsSize, 0) {}

  void Put(ULONG at, DWORD value) {
    for (int i = 0; i < 4; ++i) m_bytes[at + i] = static_cast<BYTE>(value >> (8 * i));
  }
  DWORD Guid(const std::optional<GUID>& guid) {
    if (!guid) return 0;
    BYTE raw[16];
    PutGuidBytes(*guid, raw);
    return Intern(raw, sizeof raw);
  }
  DWORD Medium(const REGPINMEDIUM& medium) {
    BYTE raw[kMediumRecordSize];
    PutGuidBytes(medium.clsMedium, raw);
    PutDword(raw + 16, medium.dw1);
    PutDword(raw + 20, medium.dw2);
    return Intern(raw, sizeof raw);
  }
  // Unlike GUIDs and mediums, each name is appended anew, so all names together stay below the
  // size of the value and fit the budget of Reader::Text. An absent name returns 0; an empty one
  // still gets an offset, to its terminator alone.
  DWORD Text(const std::optional<std::wstring>& text) {
    if (!text) return 0;
    const std::u16string utf16 = WideToUtf16(*text);
    const DWORD offset = static_cast<DWORD>(m_bytes.size());
    for (char16_t unit : utf16) {
      m_bytes.push_back(static_cast<BYTE>(unit));
      m_bytes.push_back(static_cast<BYTE>(unit >> 8));
    }
    m_bytes.push_back(0);
    m_bytes.push_back(0);
    return offset;
  }
  std::vector<BYTE> Take() { return std::move(m_bytes); }

 private:
  static void PutDword(BYTE* to, DWORD value) {
    for (int i = 0; i < 4; ++i) to[i] = static_cast<BYTE>(value >> (8 * i));
  }
  // Data1 to Data3 go out low byte first whatever the byte order of the host, and Data4 is a byte
  // array already. Reader::Guid relies on exactly this order.
  static void PutGuidBytes(const GUID& guid, BYTE* to) {
    PutDword(to, guid.Data1);
    to[4] = static_cast<BYTE>(guid.Data2);
    to[5] = static_cast<BYTE>(guid.Data2 >> 8);
    to[6] = static_cast<BYTE>(guid.Data3);
    to[7] = static_cast<BYTE>(guid.Data3 >> 8);
    std::memcpy(to + 8, guid.Data4, 8);
  }
  // The key is the whole byte string with its length, so a 16-byte GUID never matches a 24-byte
  // medium record, even one that begins with the same GUID.
  DWORD Intern(const BYTE* raw, size_t size) {
    std::vector<BYTE> key(raw, raw + size);
    auto found = m_interned.find(key);
    if (found != m_interned.end()) return found->second;
    const DWORD offset = static_cast<DWORD>(m_bytes.size());
    m_bytes.insert(m_bytes.end(), raw, raw + size);
    m_interned.emplace(std::move(key), offset);
    return offset;
  }

  std::vector<BYTE> m_bytes;
  std::map<std::vector<BYTE>, DWORD> m_interned;
};

// Borrows the bytes, which must outlive it. A failed read means that the data is malformed, and
// the parser then gives up on the whole value.
class Reader {
 public:
  Reader(const BYTE* data, ULONG size) : m_data(data), m_size(size) {}

  bool Dword(ULONG at, DWORD& value) const {
    // Comparing the remainder avoids computing at + 4, which could wrap. With 20 bytes, 16 passes,
    // 17 leaves only 3 bytes and fails, and 0xFFFFFFFE already fails the first test.
    if (at > m_size || m_size - at < 4) return false;
    value = DWORD(m_data[at]) | DWORD(m_data[at + 1]) << 8 | DWORD(m_data[at + 2]) << 16 |
            DWORD(m_data[at + 3]) << 24;
    return true;
  }
  bool Guid(DWORD offset, std::optional<GUID>& guid) const {
    guid.reset();
    if (offset == 0) return true;
    if (offset > m_size || m_size - offset < 16) return false;
    GUID value{};
    // The range test above covers all 16 bytes, so this result needs no check. The fields are
    // assembled from single bytes because an offset need not be aligned.
    Dword(offset, value.Data1);
    value.Data2 = static_cast<WORD>(m_data[offset + 4] | m_data[offset + 5] << 8);
    value.Data3 = static_cast<WORD>(m_data[offset + 6] | m_data[offset + 7] << 8);
    std::memcpy(value.Data4, m_data + offset + 8, 8);
    guid = value;
    return true;
  }
  bool Medium(DWORD offset, REGPINMEDIUM& medium) const {
    std::optional<GUID> guid;
    // Offset 0 means an absent GUID elsewhere, but a medium entry must point at a record. Refusing
    // 0 also guarantees that guid holds a value when it is dereferenced below.
    if (offset == 0 || offset > m_size || m_size - offset < kMediumRecordSize || !Guid(offset, guid)) return false;
    medium.clsMedium = *guid;
    return Dword(offset + 16, medium.dw1) && Dword(offset + 20, medium.dw2);
  }
  // Names may be shared between pins, but all the text read out of one value
  // is bounded by the value's own size: many pins pointing at one long name
  // would otherwise multiply it.
  bool Text(DWORD offset, std::optional<std::wstring>& text) {
    text.reset();
    if (offset == 0) return true;
    std::u16string utf16;
    for (ULONG at = offset;; at += 2) {
      if (at > m_size || m_size - at < 2) return false;  // no terminator inside the data
      // Each unit costs two bytes, the terminator included. In a value of 100 bytes a name taking
      // 60 can be read once; a second pin pointing at it runs out after 40 bytes and the parse
      // fails.
      if (m_textBudget < 2) return false;
      m_textBudget -= 2;
      const char16_t unit = static_cast<char16_t>(m_data[at] | m_data[at + 1] << 8);
      if (unit == 0) break;
      utf16.push_back(unit);
    }
    text = Utf16ToWide(utf16);
    return true;
  }

 private:
  const BYTE* m_data;
  ULONG m_size;
  // Has to stay declared after m_size, because members are initialized in declaration order.
  ULONG m_textBudget = m_size;
};

DWORD FlagsFromBools(const REGFILTERPINS& pin) {
  DWORD flags = 0;
  if (pin.bZero) flags |= REG_PINFLAG_B_ZERO;
  if (pin.bRendered) flags |= REG_PINFLAG_B_RENDERER;
  if (pin.bMany) flags |= REG_PINFLAG_B_MANY;
  if (pin.bOutput) flags |= REG_PINFLAG_B_OUTPUT;
  return flags;
}

std::optional<GUID> Optional(const GUID* guid) {
  if (!guid) return std::nullopt;
  return *guid;
}

std::optional<std::wstring> Optional(const WCHAR* text) {
  if (!text) return std::nullopt;
  return std::wstring(text);
}

// A null array is accepted only with a count of 0. A null GUID pointer inside a type is no error:
// it stays absent in the record and is serialized as offset 0.
HRESULT CopyTypes(UINT count, const REGPINTYPES* types, FilterPin& pin) {
  if (count && !types) return E_POINTER;
  for (UINT i = 0; i < count; ++i) pin.types.push_back({Optional(types[i].clsMajorType), Optional(types[i].clsMinorType)});
  return S_OK;
}

}  // namespace

// Copies everything the pointers lead to, so the record does not depend on the caller's memory
// afterwards. Pins are added one by one, so after a failure the record may hold the pins before
// the bad one and is not to be used.
HRESULT FilterRecordFromRegFilter2(const REGFILTER2& rf2, FilterRecord& record) {
  record = FilterRecord{};
  record.version = rf2.dwVersion;
  record.merit = rf2.dwMerit;
  if (rf2.dwVersion == 1) {
    if (rf2.cPins && !rf2.rgPins) return E_POINTER;
    for (ULONG i = 0; i < rf2.cPins; ++i) {
      const REGFILTERPINS& in = rf2.rgPins[i];
      FilterPin pin;
      pin.flags = FlagsFromBools(in);
      pin.name = Optional(in.strName);
      pin.connectsToFilter = Optional(in.clsConnectsToFilter);
      pin.connectsToPin = Optional(in.strConnectsToPin);
      if (HRESULT hr = CopyTypes(in.nMediaTypes, in.lpMediaType, pin); FAILED(hr)) return hr;
      record.pins.push_back(std::move(pin));
    }
    return S_OK;
  }
  if (rf2.dwVersion == 2) {
    if (rf2.cPins2 && !rf2.rgPins2) return E_POINTER;
    for (ULONG i = 0; i < rf2.cPins2; ++i) {
      const REGFILTERPINS2& in = rf2.rgPins2[i];
      FilterPin pin;
      pin.flags = in.dwFlags;
      pin.instances = in.cInstances;
      pin.category = Optional(in.clsPinCategory);
      if (HRESULT hr = CopyTypes(in.nMediaTypes, in.lpMediaType, pin); FAILED(hr)) return hr;
      if (in.nMediums && !in.lpMedium) return E_POINTER;
      pin.mediums.assign(in.lpMedium, in.lpMedium + in.nMediums);
      record.pins.push_back(std::move(pin));
    }
    return S_OK;
  }
  return E_INVALIDARG;
}

std::vector<BYTE> SerializeFilterRecord(const FilterRecord& record) {
  // This sum has to equal the distance that "at" travels below, or a Put would land in the
  // appended data. One version 2 pin with one type and one medium takes 16 + 24 + 16 + 4 = 60
  // bytes, so the first GUID goes to offset 60.
  ULONG recordsSize = kHeaderSize;
  for (const FilterPin& pin : record.pins) {
    recordsSize += kPinSize + kTypeSize * static_cast<ULONG>(pin.types.size());
    if (record.version == 2) recordsSize += kMediumEntrySize * static_cast<ULONG>(pin.mediums.size());
  }
  Writer out(recordsSize);
  out.Put(0, record.version);
  out.Put(4, record.merit);
  out.Put(8, static_cast<DWORD>(record.pins.size()));
  ULONG at = kHeaderSize;
  for (ULONG p = 0; p < record.pins.size(); ++p) {
    const FilterPin& pin = record.pins[p];
    out.Put(at + 4, pin.flags);
    if (record.version == 1) {
      out.Put(at, Signature(p, 'p', 'i', '2'));
      // Text may reallocate the vector, but it has returned before the body of Put runs, so Put
      // indexes the grown vector.
      out.Put(at + 8, out.Text(pin.name));
      out.Put(at + 12, out.Guid(pin.connectsToFilter));
      out.Put(at + 16, out.Text(pin.connectsToPin));
      out.Put(at + 20, static_cast<DWORD>(pin.types.size()));
    } else {
      out.Put(at, Signature(p, 'p', 'i', '3'));
      out.Put(at + 8, pin.instances);
      out.Put(at + 12, static_cast<DWORD>(pin.types.size()));
      out.Put(at + 16, static_cast<DWORD>(pin.mediums.size()));
      out.Put(at + 20, out.Guid(pin.category));
    }
    at += kPinSize;
    for (ULONG t = 0; t < pin.types.size(); ++t) {
      out.Put(at, Signature(t, 't', 'y', '3'));
      out.Put(at + 8, out.Guid(pin.types[t].major));
      out.Put(at + 12, out.Guid(pin.types[t].minor));
      at += kTypeSize;
    }
    if (record.version == 2) {
      for (const REGPINMEDIUM& medium : pin.mediums) {
        out.Put(at, out.Medium(medium));
        at += kMediumEntrySize;
      }
    }
  }
  return out.Take();
}

// As with the conversion from REGFILTER2, a failure can leave the pins read so far in the record.
HRESULT ParseFilterRecord(const BYTE* data, ULONG size, FilterRecord& record) {
  record = FilterRecord{};
  if (!data) return E_POINTER;
  Reader in(data, size);
  DWORD pinCount = 0;
  if (!in.Dword(0, record.version) || !in.Dword(4, record.merit) || !in.Dword(8, pinCount) || size < kHeaderSize)
    return E_INVALIDARG;
  if (record.version != 1 && record.version != 2) return E_INVALIDARG;
  // Each pin takes at least its header: a count beyond that is corrupt data,
  // not a reason to reserve memory for it.
  if (pinCount > (size - kHeaderSize) / kPinSize) return E_INVALIDARG;
  ULONG at = kHeaderSize;
  for (DWORD p = 0; p < pinCount; ++p) {
    FilterPin pin;
    DWORD typeCount = 0, mediumCount = 0;
    if (!in.Dword(at + 4, pin.flags)) return E_INVALIDARG;
    if (record.version == 1) {
      DWORD nameAt = 0, filterAt = 0, pinAt = 0;
      if (!in.Dword(at + 8, nameAt) || !in.Dword(at + 12, filterAt) || !in.Dword(at + 16, pinAt) ||
          !in.Dword(at + 20, typeCount) || !in.Text(nameAt, pin.name) || !in.Guid(filterAt, pin.connectsToFilter) ||
          !in.Text(pinAt, pin.connectsToPin))
        return E_INVALIDARG;
    } else {
      DWORD categoryAt = 0;
      if (!in.Dword(at + 8, pin.instances) || !in.Dword(at + 12, typeCount) || !in.Dword(at + 16, mediumCount) ||
          !in.Dword(at + 20, categoryAt) || !in.Guid(categoryAt, pin.category))
        return E_INVALIDARG;
    }
    at += kPinSize;
    // The reads up to at + 20 succeeded, so the whole pin header lies inside the data and this
    // cannot wrap. Dividing the rest, rather than multiplying the count, keeps a huge count from
    // overflowing: 40 bytes left allow two types.
    const ULONG left = size - at;
    if (typeCount > left / kTypeSize) return E_INVALIDARG;
    for (DWORD t = 0; t < typeCount; ++t) {
      DWORD majorAt = 0, minorAt = 0;
      FilterPinType type;
      if (!in.Dword(at + 8, majorAt) || !in.Dword(at + 12, minorAt) || !in.Guid(majorAt, type.major) ||
          !in.Guid(minorAt, type.minor))
        return E_INVALIDARG;
      pin.types.push_back(type);
      at += kTypeSize;
    }
    // For version 1 the count is still 0, so no medium entries are read.
    if (mediumCount > (size - at) / kMediumEntrySize) return E_INVALIDARG;
    for (DWORD m = 0; m < mediumCount; ++m) {
      DWORD mediumAt = 0;
      REGPINMEDIUM medium{};
      if (!in.Dword(at, mediumAt) || !in.Medium(mediumAt, medium)) return E_INVALIDARG;
      pin.mediums.push_back(medium);
      at += kMediumEntrySize;
    }
    record.pins.push_back(std::move(pin));
  }
  return S_OK;
}

namespace {

// Places the parts of the block one after another, each aligned for its type.
class BlockLayout {
 public:
  template <class T>
  size_t Reserve(size_t count) {
    // Rounds up to the next multiple of the alignment: at size 10, a type aligned to 8 is placed
    // at 16.
    m_size = (m_size + alignof(T) - 1) / alignof(T) * alignof(T);
    const size_t at = m_size;
    m_size += sizeof(T) * count;
    return at;
  }
  size_t Size() const { return m_size; }

 private:
  size_t m_size = 0;
};

// Counts the terminator, so an empty name needs one unit and an absent one none. The text lambda
// below copies the same number.
size_t TextLength(const std::optional<std::wstring>& text) { return text ? text->size() + 1 : 0; }

}  // namespace

// The caller owns the block and frees it with a single CoTaskMemFree. Its pointers are absolute,
// so a byte copy elsewhere would still point into the first block. Returns null when the
// allocation fails.
BYTE* BuildRegFilter2Block(const FilterRecord& record) {
  // First pass: where everything goes; second pass: fill it in.
  BlockLayout layout;
  const size_t headAt = layout.Reserve<REGFILTER2*>(1);
  const size_t filterAt = layout.Reserve<REGFILTER2>(1);
  const bool v1 = record.version == 1;
  const size_t pinsAt =
      v1 ? layout.Reserve<REGFILTERPINS>(record.pins.size()) : layout.Reserve<REGFILTERPINS2>(record.pins.size());
  struct PinPlaces {
    size_t types, guids, mediums, name, connectsToPin;
  };
  std::vector<PinPlaces> places;
  for (const FilterPin& pin : record.pins) {
    PinPlaces place{};
    place.types = layout.Reserve<REGPINTYPES>(pin.types.size());
    // Two for each type, and two more for the GUID a pin may have of its own: the filter it
    // connects to in version 1, the category in version 2.
    place.guids = layout.Reserve<GUID>(pin.types.size() * 2 + 2);
    place.mediums = layout.Reserve<REGPINMEDIUM>(pin.mediums.size());
    place.name = layout.Reserve<WCHAR>(TextLength(pin.name));
    place.connectsToPin = layout.Reserve<WCHAR>(TextLength(pin.connectsToPin));
    places.push_back(place);
  }
  BYTE* block = static_cast<BYTE*>(CoTaskMemAlloc(layout.Size()));
  if (!block) return nullptr;
  std::memset(block, 0, layout.Size());

  auto* filter = reinterpret_cast<REGFILTER2*>(block + filterAt);
  *reinterpret_cast<REGFILTER2**>(block + headAt) = filter;
  filter->dwVersion = record.version;
  filter->dwMerit = record.merit;
  // In REGFILTER2 the pin counts of both versions share one place in a union, so this sets cPins2
  // as well.
  filter->cPins = static_cast<ULONG>(record.pins.size());
  for (size_t p = 0; p < record.pins.size(); ++p) {
    const FilterPin& pin = record.pins[p];
    const PinPlaces& place = places[p];
    auto* types = reinterpret_cast<REGPINTYPES*>(block + place.types);
    auto* guids = reinterpret_cast<GUID*>(block + place.guids);
    // Hands out the pin's GUID slots in order. The cursor is captured by reference, so the calls
    // after the type loop continue behind the type GUIDs; an absent GUID uses no slot.
    auto store = [&guids](const std::optional<GUID>& guid) -> const GUID* {
      if (!guid) return nullptr;
      *guids = *guid;
      return guids++;
    };
    for (size_t t = 0; t < pin.types.size(); ++t) {
      types[t].clsMajorType = store(pin.types[t].major);
      types[t].clsMinorType = store(pin.types[t].minor);
    }
    auto text = [block](const std::optional<std::wstring>& value, size_t at) -> WCHAR* {
      if (!value) return nullptr;
      auto* to = reinterpret_cast<WCHAR*>(block + at);
      std::memcpy(to, value->c_str(), (value->size() + 1) * sizeof(WCHAR));
      return to;
    };
    if (v1) {
      REGFILTERPINS& out = reinterpret_cast<REGFILTERPINS*>(block + pinsAt)[p];
      out.strName = text(pin.name, place.name);
      out.bRendered = (pin.flags & REG_PINFLAG_B_RENDERER) != 0;
      out.bOutput = (pin.flags & REG_PINFLAG_B_OUTPUT) != 0;
      out.bZero = (pin.flags & REG_PINFLAG_B_ZERO) != 0;
      out.bMany = (pin.flags & REG_PINFLAG_B_MANY) != 0;
      out.clsConnectsToFilter = store(pin.connectsToFilter);
      out.strConnectsToPin = text(pin.connectsToPin, place.connectsToPin);
      out.nMediaTypes = static_cast<UINT>(pin.types.size());
      out.lpMediaType = pin.types.empty() ? nullptr : types;
    } else {
      REGFILTERPINS2& out = reinterpret_cast<REGFILTERPINS2*>(block + pinsAt)[p];
      out.dwFlags = pin.flags;
      out.cInstances = pin.instances;
      out.nMediaTypes = static_cast<UINT>(pin.types.size());
      out.lpMediaType = pin.types.empty() ? nullptr : types;
      auto* mediums = reinterpret_cast<REGPINMEDIUM*>(block + place.mediums);
      std::copy(pin.mediums.begin(), pin.mediums.end(), mediums);
      out.nMediums = static_cast<UINT>(pin.mediums.size());
      out.lpMedium = pin.mediums.empty() ? nullptr : mediums;
      out.clsPinCategory = store(pin.category);
    }
  }
  if (v1) filter->rgPins = record.pins.empty() ? nullptr : reinterpret_cast<REGFILTERPINS*>(block + pinsAt);
  else filter->rgPins2 = record.pins.empty() ? nullptr : reinterpret_cast<REGFILTERPINS2*>(block + pinsAt);
  return block;
}

}  // namespace qmv::platform::dshow
