#include "panels/PngImage.h"

#include <algorithm>
#include <cstring>

#include "platform/com/objidl.h"
#include "platform/mfc/afxwin.h"
#include "platform/modules/libloaderapi.h"
#include "platform/resources/resourceapi.h"

namespace {

// The bytes of a picture, readable once, for the image loader.
class ReadOnlyMemoryStream : public IStream {
 public:
  ReadOnlyMemoryStream(const BYTE* bytes, size_t length) : m_bytes(bytes), m_length(length) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == __uuidof(IUnknown) || riid == __uuidof(ISequentialStream) || riid == __uuidof(IStream)) {
      *ppv = static_cast<IStream*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 1; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP Read(void* pv, ULONG cb, ULONG* read) override {
    const ULONG n = ULONG(std::min<size_t>(cb, m_length - m_at));
    std::memcpy(pv, m_bytes + m_at, n);
    m_at += n;
    if (read) *read = n;
    return n == cb ? S_OK : S_FALSE;
  }
  STDMETHODIMP Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  STDMETHODIMP Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  STDMETHODIMP SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  STDMETHODIMP Commit(DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP Revert() override { return E_NOTIMPL; }
  STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP Clone(IStream**) override { return E_NOTIMPL; }

 private:
  const BYTE* m_bytes;
  size_t m_length;
  size_t m_at = 0;
};

}  // namespace

bool CQMVPngImage::LoadFromFile(const CStringW& path) {
  Destroy();
  return !path.IsEmpty() && SUCCEEDED(Load(path)) && !IsNull();
}

bool CQMVPngImage::LoadFromBuffer(const BYTE* bytes, size_t length) {
  Destroy();
  if (!bytes || length == 0) return false;
  ReadOnlyMemoryStream stream(bytes, length);
  return SUCCEEDED(Load(&stream)) && !IsNull();
}

bool CQMVPngImage::LoadFromResource(UINT id) {
  Destroy();
  for (HMODULE module : {HMODULE(AfxGetResourceHandle()), ::GetModuleHandleW(nullptr)}) {
    if (!module) continue;
    HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(id), L"PNG");
    if (!found) continue;
    const auto* bytes = static_cast<const BYTE*>(::LockResource(::LoadResource(module, found)));
    return LoadFromBuffer(bytes, ::SizeofResource(module, found));
  }
  return false;
}
