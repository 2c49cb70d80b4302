// Media files stored uncompressed in RAR archives, multi-volume sets
// included, read in place: the scan that lists an archive's playable members
// (CRARFileSource::ListArchiveFiles), one member mapped onto the byte ranges
// of its volumes (CRFSFile), and the source filter that offers a member on an
// IAsyncReader pin (CRARFileSource).
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "platform/dshow/baseclasses/amfilter.h"
#include "platform/dshow/baseclasses/mtype.h"
#include "platform/text/atlstr.h"
#include "platform/threads/processthreadsapi.h"

DEFINE_GUID(CLSID_RARFileSource, 0x9FFE11D2, 0x29F2, 0x463F, 0xAD, 0x5F, 0xC0, 0x4A, 0x5E, 0xE2, 0xE5, 0x8D);

// The member extensions that are listed (compared case-sensitively).
extern const wchar_t* const RarMediaExtensions[23];

struct CRFSExtent {
  LONGLONG start = 0;         // offset within the member
  LONGLONG size = 0;          // packed size in this volume
  LONGLONG dataPosition = 0;  // where the bytes begin in the volume file
  std::wstring volume;
};

class CRFSFile {
 public:
  CRFSFile();

  // Extends the extents until they cover member offset `lastByte` or the
  // member is complete; true when at least one extent is known.
  bool EnsureExtents(LONGLONG lastByte);
  // S_OK when at least one byte was read, E_FAIL otherwise.
  HRESULT SyncRead(LONGLONG llPosition, DWORD lLength, BYTE* pBuffer, DWORD* cbActual = nullptr);

  CMediaType media_type;
  LONGLONG size = 0;
  LONGLONG headerPosition = 0;
  std::wstring filename;
  std::wstring volume;

 private:
  std::vector<CRFSExtent> m_extents;
  bool m_complete = false;
  bool m_oldNumbering = false;
  CCritSec m_lock;
};

class CRFSOutputPin;

// One asynchronous read and its worker.
struct CRFSReadRequest {
  DWORD_PTR user = 0;
  IMediaSample* sample = nullptr;
  CRFSFile* file = nullptr;
  LONGLONG position = 0;
  DWORD length = 0;
  BYTE* buffer = nullptr;
  DWORD read = 0;
  HANDLE thread = nullptr;
  ~CRFSReadRequest();
};

class CRFSOutputPin : public CBasePin, public IAsyncReader {
 public:
  CRFSOutputPin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr);
  ~CRFSOutputPin() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;

  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT CheckMediaType(const CMediaType* pType) override;
  HRESULT CheckConnect(IPin* pPin) override;
  HRESULT CompleteConnect(IPin* pReceivePin) override;
  HRESULT BreakConnect() override;

  STDMETHODIMP RequestAllocator(IMemAllocator* pPreferred, ALLOCATOR_PROPERTIES* pProps,
                                IMemAllocator** ppActual) override;
  STDMETHODIMP Request(IMediaSample* pSample, DWORD_PTR dwUser) override;
  STDMETHODIMP WaitForNext(DWORD dwTimeout, IMediaSample** ppSample, DWORD_PTR* pdwUser) override;
  STDMETHODIMP SyncReadAligned(IMediaSample* pSample) override;
  STDMETHODIMP SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) override;
  STDMETHODIMP Length(LONGLONG* pTotal, LONGLONG* pAvailable) override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;

  void SetFile(CRFSFile* file) { m_file = file; }

  // How workers are started; a test replaces it to make starting fail.
  using ThreadStarter = HANDLE (*)(LPTHREAD_START_ROUTINE routine, LPVOID parameter);
  static void SetThreadStarterForTest(ThreadStarter starter);

 private:
  HRESULT ConvertSample(IMediaSample* sample, LONGLONG* pos, DWORD* length, BYTE** buffer);
  // Takes the oldest request off the list (null when there is none).
  std::unique_ptr<CRFSReadRequest> TakeOldest();
  void PutBackOldest(std::unique_ptr<CRFSReadRequest> request);
  HRESULT FlushingWait(DWORD timeout, IMediaSample** ppSample, DWORD_PTR* pdwUser);
  static DWORD WINAPI ReadThread(LPVOID parameter);

  DWORD m_align = 1;
  bool m_asked = false;
  CRFSFile* m_file = nullptr;
  bool m_flush = false;
  HANDLE m_event = nullptr;
  CCritSec m_lock;
  std::list<std::unique_ptr<CRFSReadRequest>> m_requests;  // newest first
};

class CRARFileSource : public CBaseFilter, public IFileSourceFilter {
 public:
  CRARFileSource(LPUNKNOWN pUnk, HRESULT* phr);
  ~CRARFileSource() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP QueryFilterInfo(FILTER_INFO* pInfo) override;

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override;

  STDMETHODIMP Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;

  // The member the player's open path chose, by its name in the archive.
  void SetRequestedFile(const std::wstring& name) { m_requested = name; }

  // Lists the playable members of the archive `path` names, starting from
  // the set's first volume (the path is rewritten to it).
  static HRESULT ListArchiveFiles(std::wstring& path, std::list<std::unique_ptr<CRFSFile>>& files, int& allFiles,
                                  int& listedFiles);

  // The member chooser the filter shows when several members are playable:
  // the index chosen, or -1 for cancel. Without one installed (the dialog
  // needs the program's resources) the choice is cancelled.
  using Chooser = std::function<int(const std::vector<std::wstring>& names)>;
  static void SetChooser(Chooser chooser);

 private:
  CCritSec m_lock;
  std::unique_ptr<CRFSOutputPin> m_pin;
  std::wstring m_fileName;
  std::unique_ptr<CRFSFile> m_file;
  std::wstring m_requested;
};
