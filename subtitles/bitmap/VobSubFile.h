// The provider of an external VobSub pair: the text index (".idx") with its
// packet file (".sub", or the ".sub" member of a ".rar" archive of the same
// base name; old indexes also take the palette of the ".ifo"). The packs are
// held in memory; each of up to 32 languages is one stream. The pair can be
// saved anew.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/mfc/afxmemfile.h"
#include "platform/text/atlstr.h"
#include "subtitles/bitmap/VobSubImage.h"
#include "subtitles/subpic/SubPicImpl.h"

struct VobSubEntry {
  int64_t filePos = 0;
  int64_t start = 0;  // ms
  int64_t stop = 0;   // ms
  bool forced = false;
  bool animated = false;
  int8_t vobId = 0;
  int8_t cellId = 0;
  int64_t cellTimestamp = 0;
  bool valid = false;
};

struct VobSubLanguage {
  uint16_t code = 0;  // 0: slot not in use
  CString name;
  CString altName;
  std::vector<VobSubEntry> entries;
};

inline constexpr GUID CLSID_VobSubFile = {0x998D4C9A, 0x460F, 0x4DE6, {0xBD, 0xCD, 0x35, 0xAB, 0x24, 0xF9, 0x4A, 0xDF}};

// Cuts a known subtitle extension (".ifo", ".idx", ".sub", ".sst", ".son",
// ".rar") off the path.
void StripKnownExtension(CString& path);

class CVobSubFile : public CVobSubSettings, public ISubStream, public CSubPicProviderImpl {
 public:
  static constexpr size_t kNoLanguage = static_cast<size_t>(-1);

  explicit CVobSubFile(CCritSec* pLock);
  ~CVobSubFile() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  bool Open(CString path);
  void Close();
  bool Save(CString path, int delay);
  bool CopyFrom(CVobSubFile& source);

  bool ReadIndexFile(const CString& path, int& version);
  bool WriteIndexFile(const CString& path, int delay);
  bool ReadIfoPalette(const CString& path);
  bool ReadPacketFile(const CString& path);
  bool ReadPacketArchive(const CString& path);
  bool WritePacketFile(const CString& path);
  bool WriteIndexAndPackets(const CString& path, int delay);

  // The unit of an entry (slot 32 or more: the current language), or none.
  std::unique_ptr<BYTE[]> ReadSubpictureUnit(size_t entry, size_t slot, size_t& unitSize, size_t& controlOffset);
  bool DecodeEntry(size_t entry, size_t slot, int64_t t);
  // The last entry of the current language starting at or before t (ms).
  size_t FindEntryAt(int64_t t) const;

  // ISubPicProvider
  STDMETHODIMP_(POSITION) GetStartPosition(REFERENCE_TIME rt, double fps) override;
  STDMETHODIMP_(POSITION) GetNext(POSITION pos) override;
  STDMETHODIMP_(REFERENCE_TIME) GetStart(POSITION pos, double fps) override;
  STDMETHODIMP_(REFERENCE_TIME) GetStop(POSITION pos, double fps) override;
  STDMETHODIMP_(bool) IsAnimated(POSITION pos) override;
  STDMETHODIMP Render(SubPicDesc& spd, REFERENCE_TIME rt, double fps, RECT& bbox) override;
  STDMETHODIMP GetRelativeTo(POSITION pos, RelativeTo& relativeTo) override;

  // ISubStream
  STDMETHODIMP GetClassID(CLSID* pClassID) override;
  STDMETHODIMP_(int) GetStreamCount() override;
  STDMETHODIMP GetStreamInfo(int i, WCHAR** ppName, LCID* pLCID) override;
  STDMETHODIMP_(int) GetStream() override;
  STDMETHODIMP SetStream(int iStream) override;
  STDMETHODIMP Reload() override;
  STDMETHODIMP SetSourceTargetInfo(LPCWSTR, int, int) override { return E_NOTIMPL; }
  STDMETHODIMP_(LPCWSTR) GetPath() override { return m_path; }

  CString title;
  CMemFile packets{1024 * 1024};
  size_t currentLanguage = 0;
  VobSubLanguage languages[32];

 private:
  // The entry at a position that exists, is valid and passes the forced test.
  const VobSubEntry* ShownEntry(POSITION pos) const;
  // The slot of the i-th stream (a negative i: the first), or kNoLanguage.
  size_t StreamSlot(int i) const;

  CString m_path;
};
