// The .res container, and the files a script names: icons, cursors, bitmaps.
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/tools/rc/Resources.h"

namespace qmv::rc {
namespace {

// Both helpers read little-endian values without a bounds check, so callers must compare `at` with
// the file's size first.
uint32_t Read16(const std::vector<uint8_t>& b, size_t at) { return b[at] | (b[at + 1] << 8); }
uint32_t Read32(const std::vector<uint8_t>& b, size_t at) { return Read16(b, at) | (Read16(b, at + 2) << 16); }

bool IsPng(const std::vector<uint8_t>& b, size_t at, size_t size) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return size >= 8 && std::memcmp(b.data() + at, kSignature, 8) == 0;
}

}  // namespace

ResId ResId::Named(std::u16string value) {
  ResId id;
  id.isName = true;
  // Names are kept in upper case, as FindResource looks them up.
  for (auto& c : value)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  id.name = std::move(value);
  return id;
}

std::vector<uint8_t> WriteResFile(const std::vector<Resource>& resources) {
  Bytes out;
  auto entry = [&](const Resource& r) {
    Bytes header;
    // Counts the data alone; a reader has to round up to a multiple of 4 to find the next entry.
    header.U32(static_cast<uint32_t>(r.data.size()));
    header.U32(0);  // header size, patched below
    header.Id(r.type);
    header.Id(r.name);
    header.Align(4);
    header.U32(0);  // data version
    header.U16(r.memoryFlags);
    header.U16(r.language);
    header.U32(r.version);
    header.U32(r.characteristics);
    // The type and name vary in length, so the size is known only now; it covers the whole header,
    // both size fields included.
    header.Patch32(4, static_cast<uint32_t>(header.Size()));
    out.Append(header.Data());
    out.Append(r.data);
    out.Align(4);
  };
  // A 32-bit .res file opens with an entry that has no data and ordinal 0 for type and name, which
  // marks the format.
  Resource empty;
  empty.type = ResId::Ordinal(0);
  empty.name = ResId::Ordinal(0);
  empty.language = 0;
  empty.memoryFlags = 0;
  entry(empty);
  for (const auto& r : resources) entry(r);
  return std::move(out.Data());
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open '" + path + "'");
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each image becomes a resource of its own, and the group lists them by id where the file's
// directory had offsets. `images` and `imageIds` are appended to in step, and `nextImageId`
// carries on across calls so ids do not restart per file. `group` is replaced only at the end; a
// throw midway leaves the earlier images appended.
void SplitIconFile(const std::vector<uint8_t>& file, bool cursor, uint16_t& nextImageId,
                   std::vector<std::vector<uint8_t>>& images, std::vector<uint16_t>& imageIds,
                   std::vector<uint8_t>& group) {
  const char* what = cursor ? "cursor" : "icon";
  if (file.size() < 6 || Read16(file, 0) != 0 || Read16(file, 2) != (cursor ? 2u : 1u))
    throw std::runtime_error(std::string("not an ") + what + " file");
  uint32_t count = Read16(file, 4);
  if (count == 0 || file.size() < 6 + 16 * size_t{count})
    throw std::runtime_error(std::string("the ") + what + " file's directory is cut short");
  Bytes dir;
  dir.U16(0);
  dir.U16(cursor ? 2 : 1);
  dir.U16(count);
  for (uint32_t i = 0; i < count; ++i) {
    size_t e = 6 + 16 * size_t{i};
    uint32_t width = file[e], height = file[e + 1];
    uint32_t colors = file[e + 2];
    uint32_t planesOrHotX = Read16(file, e + 4), bitsOrHotY = Read16(file, e + 6);
    uint32_t size = Read32(file, e + 8), offset = Read32(file, e + 12);
    // Subtracting after the offset test avoids the 32-bit wrap that offset + size could have: in a
    // 100-byte file, offset 90 with size 20 fails because 20 > 10.
    if (offset > file.size() || size > file.size() - offset || size < 8)
      throw std::runtime_error(std::string("image ") + std::to_string(i + 1) + " of the " + what +
                               " file lies outside it");
    std::vector<uint8_t> image(file.begin() + offset, file.begin() + offset + size);
    uint32_t planes = 1, bits = 32;
    // A PNG image has no bitmap header to read, so it keeps 1 plane and 32 bits; other images need
    // the 40-byte header that holds both.
    if (!IsPng(file, offset, size)) {
      if (size < 40) throw std::runtime_error(std::string("image ") + std::to_string(i + 1) + " is too small");
      planes = Read16(file, offset + 12);
      bits = Read16(file, offset + 14);
    }
    uint16_t id = nextImageId++;
    imageIds.push_back(id);
    if (cursor) {
      Bytes withHotSpot;
      withHotSpot.U16(planesOrHotX);
      withHotSpot.U16(bitsOrHotY);
      withHotSpot.Append(image);
      images.push_back(std::move(withHotSpot.Data()));
      // A stored 0 means 256. A 32 by 32 cursor is written as 32 and 64, and the size grows by the
      // 4 hot spot bytes put before the image.
      dir.U16(width ? width : 256);
      dir.U16((height ? height : 256) * 2);  // the image's XOR and AND halves
      dir.U16(planes);
      dir.U16(bits);
      dir.U32(size + 4);
    } else {
      images.push_back(std::move(image));
      dir.U8(width);
      dir.U8(height);
      dir.U8(colors);
      dir.U8(0);
      dir.U16(planesOrHotX ? planesOrHotX : planes);
      dir.U16(bitsOrHotY ? bitsOrHotY : bits);
      dir.U32(size);
    }
    dir.U16(id);
  }
  group = std::move(dir.Data());
}

std::vector<uint8_t> BitmapFromFile(const std::vector<uint8_t>& file) {
  // Resources hold a bitmap without its 14-byte file header; the other 12 bytes are the smallest
  // info header.
  if (file.size() < 14 + 12 || file[0] != 'B' || file[1] != 'M') throw std::runtime_error("not a bitmap file");
  return std::vector<uint8_t>(file.begin() + 14, file.end());
}

}  // namespace qmv::rc
