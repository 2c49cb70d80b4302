// The resources a script defines, and the binary layouts they are written in.
//
// Every layout is Windows' own: templates and strings carry UTF-16 text, numbers
// are little-endian, and the container is the .res file format (a header per
// resource naming its type, name and language, data aligned to four bytes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qmv::rc {

// A resource type or name: an ordinal or an upper-case string.
struct ResId {
  bool isName = false;
  uint16_t ordinal = 0;
  std::u16string name;

  static ResId Ordinal(uint16_t value) {
    ResId id;
    id.ordinal = value;
    return id;
  }
  static ResId Named(std::u16string value);
  bool operator==(const ResId& other) const {
    return isName == other.isName && (isName ? name == other.name : ordinal == other.ordinal);
  }
};

struct Resource {
  ResId type;
  ResId name;
  uint16_t language = 0x0409;
  uint16_t memoryFlags = 0x1030;  // MOVEABLE | PURE | DISCARDABLE
  uint32_t version = 0;
  uint32_t characteristics = 0;
  std::vector<uint8_t> data;
};

// Little-endian writing with Windows' alignment rules.
class Bytes {
 public:
  void U8(uint32_t v) { m_data.push_back(static_cast<uint8_t>(v)); }
  void U16(uint32_t v) {
    U8(v);
    U8(v >> 8);
  }
  void U32(uint32_t v) {
    U16(v);
    U16(v >> 16);
  }
  // UTF-16 text, with its terminator unless told otherwise.
  void Text(const std::u16string& text, bool terminate = true) {
    for (char16_t c : text) U16(c);
    if (terminate) U16(0);
  }
  // An ordinal (0xFFFF then the number) or a string.
  void Id(const ResId& id) {
    if (id.isName) {
      Text(id.name);
    } else {
      U16(0xFFFF);
      U16(id.ordinal);
    }
  }
  void Align(size_t to) {
    while (m_data.size() % to) U8(0);
  }
  void Append(const std::vector<uint8_t>& more) { m_data.insert(m_data.end(), more.begin(), more.end()); }
  void Patch16(size_t at, uint32_t v) {
    m_data[at] = static_cast<uint8_t>(v);
    m_data[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  void Patch32(size_t at, uint32_t v) {
    Patch16(at, v);
    Patch16(at + 2, v >> 16);
  }
  size_t Size() const { return m_data.size(); }
  std::vector<uint8_t>& Data() { return m_data; }

 private:
  std::vector<uint8_t> m_data;
};

// Resource type ordinals.
enum : uint16_t {
  kRtCursor = 1,
  kRtBitmap = 2,
  kRtIcon = 3,
  kRtMenu = 4,
  kRtDialog = 5,
  kRtString = 6,
  kRtFont = 8,
  kRtAccelerator = 9,
  kRtRcdata = 10,
  kRtMessageTable = 11,
  kRtGroupCursor = 12,
  kRtGroupIcon = 14,
  kRtVersion = 16,
  kRtAniCursor = 21,
  kRtAniIcon = 22,
  kRtHtml = 23,
  kRtManifest = 24,
  kRtDlgInit = 240,
  kRtToolbar = 241,
};

// The .res file holding `resources`, led by the empty entry every .res starts with.
std::vector<uint8_t> WriteResFile(const std::vector<Resource>& resources);

// Reads a whole file; throws std::runtime_error naming it when it cannot.
std::vector<uint8_t> ReadWholeFile(const std::string& path);

// Icons and cursors: the images of an .ico or .cur file become resources of
// their own (RT_ICON, RT_CURSOR with its hot spot) numbered from `nextImageId`,
// and `group` the directory that names them (RT_GROUP_ICON, RT_GROUP_CURSOR).
// Throws std::runtime_error for a file that is not one.
void SplitIconFile(const std::vector<uint8_t>& file, bool cursor, uint16_t& nextImageId,
                   std::vector<std::vector<uint8_t>>& images, std::vector<uint16_t>& imageIds,
                   std::vector<uint8_t>& group);

// A bitmap resource: the .bmp file without its 14-byte file header.
std::vector<uint8_t> BitmapFromFile(const std::vector<uint8_t>& file);

}  // namespace qmv::rc
