// RAR volumes (format 4 and 5) as far as the player reads them: the archive
// flags of a volume, its file headers with the position of their data, and
// the names of the volumes of a set.
//
// libarchive opens and checks each volume (a RAR archive it can read, and
// headers that are not encrypted); the block fields it does not expose (the
// stored method, the split flags, where a header's data lies) are read from
// the block headers here.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/base/types.h"

namespace qmv::rar {

enum class OpenResult { Ok, CannotOpen, NotAnArchive, EncryptedHeaders };

struct FileHeader {
  std::wstring name;
  int64_t blockPosition = 0;  // where the header begins
  int64_t dataPosition = 0;   // where its packed data begins
  int64_t packedSize = 0;     // bytes of data in this volume
  int64_t unpackedSize = 0;
  bool stored = false;  // method "store"
  bool encrypted = false;
  bool splitBefore = false;  // continues from the previous volume
  bool splitAfter = false;   // continues in the next volume
  bool directory = false;
};

// One volume, read block by block.
class RarVolume {
 public:
  RarVolume() = default;
  ~RarVolume();
  RarVolume(const RarVolume&) = delete;
  RarVolume& operator=(const RarVolume&) = delete;

  // Opens the volume, checks it through libarchive and reads its archive
  // header; the next header read is the one after the archive header.
  OpenResult Open(const std::wstring& path);
  void Close();

  const std::wstring& Path() const { return m_path; }
  bool IsVolume() const { return m_volume; }
  bool IsFirstVolume() const { return m_firstVolume; }
  bool NewNumbering() const { return m_newNumbering; }

  enum class Header { File, End, Other, None };
  // Reads the header at the current position and moves past its block.
  // `file` is filled for file headers.
  Header Next(FileHeader& file);
  // Moves to `position` (a header's block position).
  void Seek(int64_t position) { m_next = position; }

 private:
  bool Read(int64_t position, void* buffer, size_t size);
  Header NextRar4(FileHeader& file);
  Header NextRar5(FileHeader& file);

  std::wstring m_path;
  FILE* m_file = nullptr;
  int64_t m_size = 0;
  int m_format = 0;  // 4 or 5
  int64_t m_next = 0;
  bool m_volume = false, m_firstVolume = false, m_newNumbering = false;
};

// The name of the volume after `name` in its set: "x.part1.rar" gives
// "x.part2.rar" (new numbering), "x.rar" gives "x.r00" and "x.r99" gives
// "x.s00" (old numbering).
std::wstring NextVolumeName(const std::wstring& name, bool newNumbering);
// The name of the first volume of the set `name` belongs to, or `name` itself
// when it is the first or the rule finds no volume number.
std::wstring FirstVolumeName(const std::wstring& name, bool newNumbering);

}  // namespace qmv::rar
