// A DVD navigator's state as it travels in a favourite: the object's class
// identifier and persistent data, written as upper-case hexadecimal text.
// The text comes back from the profile, which anyone can edit, so only the
// DVD state class is ever created from it, and only from a bounded size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/ole2.h"

namespace mainwindow {

// The stream a state is saved into and loaded from: writes append, reads
// advance their own position; every other stream call is not implemented.
// It lives on the stack of the operation that uses it.
class CDVDStateStream final : public IStream {
 public:
  CDVDStateStream() = default;
  explicit CDVDStateStream(std::vector<uint8_t> bytes) : m_data(std::move(bytes)) {}
  CDVDStateStream(const CDVDStateStream&) = delete;
  CDVDStateStream& operator=(const CDVDStateStream&) = delete;
  virtual ~CDVDStateStream() = default;

  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv);
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return NonDelegatingQueryInterface(riid, ppv); }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override { return m_refs > 1 ? --m_refs : 1; }

  STDMETHODIMP Read(void* pv, ULONG cb, ULONG* pcbRead) override;
  STDMETHODIMP Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
  STDMETHODIMP Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  STDMETHODIMP SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  STDMETHODIMP Commit(DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP Revert() override { return E_NOTIMPL; }
  STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP Clone(IStream**) override { return E_NOTIMPL; }

  const std::vector<uint8_t>& Bytes() const { return m_data; }

 private:
  std::vector<uint8_t> m_data;
  size_t m_position = 0;
  ULONG m_refs = 1;
};

// The largest state a favourite may carry; a navigator's state is a few
// hundred bytes.
constexpr size_t kMaxDvdStateBytes = 64 * 1024;

std::wstring BytesToHexText(const std::vector<uint8_t>& bytes);
// Strict: an even number of hexadecimal digits, either case.
bool HexTextToBytes(const std::wstring& text, std::vector<uint8_t>& bytes);

// The state text of a DVD favourite: the saved object as hexadecimal text,
// "0" when it cannot be saved.
std::wstring SaveDvdStateText(IPersistStream* state);

// Creates the state object from a favourite's text, returning `riid`. Only a
// text that is not "0", within kMaxDvdStateBytes, of hexadecimal digits and
// starting with `stateClass` is loaded; anything else gives E_INVALIDARG and
// creates nothing.
HRESULT LoadDvdStateText(const std::wstring& text, REFCLSID stateClass, REFIID riid, void** ppv);

// A DVD favourite: name, state text, and the folder with its trailing
// separators removed, joined with ";" (a ";" inside a field written "\;").
std::wstring MakeDvdFavorite(const std::wstring& name, const std::wstring& stateText, const std::wstring& folder);
// Splits at each ";" not after "\" and unescapes "\;"; no trimming.
std::vector<std::wstring> SplitFavoriteFields(const std::wstring& entry);

}  // namespace mainwindow
