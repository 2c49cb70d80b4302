// Reading a DVD-Video title set straight from its VIDEO_TS folder: the title
// set of a disc title (from VIDEO_TS.IFO), and a title set's video objects as
// one run of 2048-byte sectors across its VOB part files, with the languages
// of its audio and subpicture streams and the chapter starts of a program
// chain.
#pragma once

#include <map>
#include <vector>

#include "platform/dshow/reftime.h"
#include "platform/fs/afxfile.h"
#include "platform/text/atlstr.h"

// A file addressed in 2048-byte sectors, opened read-only, share-deny-none.
class CLBAFile : public CFile {
 public:
  CLBAFile() = default;
  ~CLBAFile() override;
  bool Open(LPCWSTR fileName);
  void Close() override;
  bool IsOpen() const { return m_hFile != hFileNull; }
  // Position and length in whole sectors.
  int GetPositionLba();
  int GetLengthLba();
  int SeekLba(int lba);
  bool ReadSector(BYTE* buffer);
};

// Maps a disc title (from 1) to its title set and its number within the set.
bool ReadDvdTitleSetOfTitle(LPCWSTR videoTsIfo, unsigned title, unsigned& titleSet, unsigned& titleInSet);

class CVobFile {
 public:
  CVobFile() = default;
  virtual ~CVobFile();
  CVobFile(const CVobFile&) = delete;
  CVobFile& operator=(const CVobFile&) = delete;

  // Reads a title set's IFO (languages, the chapters of program chain
  // `pgc`), finds its VOB parts and opens them as one run of sectors.
  bool Open(const CString& ifoPath, std::vector<CString>& partNames, int pgc = 1);
  bool OpenParts(const std::vector<CString>& partNames, int titleOffset = -1);
  void Close();

  int GetLength() const { return m_size - m_offset; }
  int GetPosition() const { return m_pos - m_offset; }
  // The sector reached (relative to the title start), or -1 when the seek of
  // the part file fails.
  int SeekSector(int sector);
  bool ReadSector(BYTE* buffer);

  CString GetTrackName(UINT trackNumber) const;
  int GetChaptersCount() const { return m_chaptersCount; }
  REFERENCE_TIME GetChapterStart(BYTE chapter) const;

 private:
  struct Part {
    CString name;
    int size;  // sectors
  };

  DWORD ReadBigEndian32();
  WORD ReadBigEndian16();
  BYTE ReadByte();

  std::vector<Part> m_parts;
  int m_iFile = -1;
  int m_pos = 0;
  int m_size = 0;
  int m_offset = 0;
  CLBAFile m_file;
  std::map<DWORD, CString> m_trackNames;
  int m_chaptersCount = -1;
  std::map<BYTE, REFERENCE_TIME> m_chapters;
  CFile m_ifoFile;
};
