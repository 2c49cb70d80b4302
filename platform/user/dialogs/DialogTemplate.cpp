// Reading DLGTEMPLATE and DLGTEMPLATEEX.
#include "platform/user/dialogs/DialogTemplate.h"

#include <cstring>

#include "platform/base/utf.h"

namespace qmv::platform::user::dialogs {
namespace {

// Turns the packed bytes of a dialog template, classic or extended, into a DialogTemplate.
// ParseDialogTemplate reads the header, optional font and items strictly in order through Reader,
// whose position moves with each read. A read past the end sets a lasting failure and yields zeros
// or empty values, so the parser reads a group of fields and then checks Ok once.
class Reader {
 public:
  Reader(const BYTE* base, size_t size) : m_base(base), m_size(size) {}

  bool Ok() const { return m_ok; }
  template <class T>
  T Get() {
    T value{};
    if (!Need(sizeof(T))) return value;
    // Copied rather than cast, as a field need not be aligned for its type.
    std::memcpy(&value, m_base + m_pos, sizeof(T));
    m_pos += sizeof(T);
    return value;
  }
  size_t Position() const { return m_pos; }
  // Rounds up counting from the start of the data: 18 becomes 20 and 20 stays. The result may pass
  // the end, which Need catches at the next read.
  void Align(size_t to) { m_pos = (m_pos + to - 1) / to * to; }
  std::wstring String() {
    std::u16string text;
    for (;;) {
      auto c = Get<char16_t>();
      if (!m_ok || c == 0) break;
      text.push_back(c);
    }
    return Utf16ToWide(text);
  }
  NameOrOrdinal Name() {
    NameOrOrdinal name;
    auto first = Get<WORD>();
    if (!m_ok || first == 0) return name;
    name.present = true;
    if (first == 0xFFFF) {
      name.ordinal = Get<WORD>();
      return name;
    }
    // The word was already the text's first character, so it is put back for String to read.
    m_pos -= sizeof(WORD);
    name.text = String();
    return name;
  }
  std::vector<BYTE> Bytes(size_t count) {
    std::vector<BYTE> out;
    if (!Need(count)) return out;
    out.assign(m_base + m_pos, m_base + m_pos + count);
    m_pos += count;
    return out;
  }

 private:
  bool Need(size_t count) {
    // The position is compared first, because the subtraction would wrap round once it lies beyond
    // the end.
    if (!m_ok || m_pos > m_size || m_size - m_pos < count) m_ok = false;
    return m_ok;
  }

  const BYTE* m_base;
  size_t m_size;
  size_t m_pos = 0;
  bool m_ok = true;
};

}  // namespace

LPCWSTR PredefinedClassName(WORD ordinal) {
  switch (ordinal) {
    case 0x80:
      return L"Button";
    case 0x81:
      return L"Edit";
    case 0x82:
      return L"Static";
    case 0x83:
      return L"ListBox";
    case 0x84:
      return L"ScrollBar";
    case 0x85:
      return L"ComboBox";
    default:
      return nullptr;
  }
}

bool ParseDialogTemplate(const void* data, size_t size, DialogTemplate& out, size_t* used) {
  if (!data) return false;
  Reader r(static_cast<const BYTE*>(data), size);
  out = DialogTemplate{};
  WORD version = r.Get<WORD>();
  WORD signature = r.Get<WORD>();
  if (!r.Ok()) return false;
  WORD count = 0;
  if (version == 1 && signature == 0xFFFF) {
    out.extended = true;
    out.helpId = r.Get<DWORD>();
    out.exStyle = r.Get<DWORD>();
    out.style = r.Get<DWORD>();
  } else {
    // A classic template starts with its style, whose bytes were just read as version and
    // signature, so reading starts over.
    r = Reader(static_cast<const BYTE*>(data), size);
    out.style = r.Get<DWORD>();
    out.exStyle = r.Get<DWORD>();
  }
  count = r.Get<WORD>();
  out.x = r.Get<short>();
  out.y = r.Get<short>();
  out.cx = r.Get<short>();
  out.cy = r.Get<short>();
  out.menu = r.Name();
  out.cls = r.Name();
  out.title = r.String();
  if (out.style & DS_SETFONT) {
    out.hasFont = true;
    out.pointSize = r.Get<WORD>();
    if (out.extended) {
      out.weight = r.Get<WORD>();
      out.italic = r.Get<BYTE>();
      out.charset = r.Get<BYTE>();
    }
    out.face = r.String();
  }
  // Checked before the count is used to size the list.
  if (!r.Ok()) return false;
  out.items.resize(count);
  for (auto& item : out.items) {
    // Items start on 4-byte boundaries, while the strings before them may end at any even offset.
    r.Align(4);
    if (out.extended) {
      item.helpId = r.Get<DWORD>();
      item.exStyle = r.Get<DWORD>();
      item.style = r.Get<DWORD>();
    } else {
      item.style = r.Get<DWORD>();
      item.exStyle = r.Get<DWORD>();
    }
    item.x = r.Get<short>();
    item.y = r.Get<short>();
    item.cx = r.Get<short>();
    item.cy = r.Get<short>();
    item.id = out.extended ? r.Get<DWORD>() : r.Get<WORD>();
    item.cls = r.Name();
    item.text = r.Name();
    WORD extra = r.Get<WORD>();
    if (extra) {
      // The classic layout counts the size word itself in the creation data.
      size_t bytes = extra;
      // A classic size of 6 thus means 4 bytes of data, while an extended 6 means 6.
      if (!out.extended && bytes >= sizeof(WORD)) bytes -= sizeof(WORD);
      item.data = r.Bytes(bytes);
    }
    if (!r.Ok()) return false;
  }
  // Set on success only; a failed parse leaves it untouched but may leave out partly filled.
  if (used) *used = r.Position();
  return true;
}

}  // namespace qmv::platform::user::dialogs
