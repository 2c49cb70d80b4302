/*
 * Turns a DVD navigator's state object into hexadecimal text and back, and packs that text with a
 * name and a folder into one favourite entry. Saving lets OLE write the object into an in-memory
 * stream whose bytes become the text; loading decodes the text, checks the class identifier at its
 * front and then hands the bytes to OLE. The escaping done when joining fields and the unescaping
 * done when splitting them must stay a matched pair.
 */
#include "mainwindow/DvdStateStream.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace mainwindow {

STDMETHODIMP CDVDStateStream::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == __uuidof(IStream) || riid == __uuidof(IUnknown)) {
    *ppv = static_cast<IStream*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP CDVDStateStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
  // The position stays at or below the size, so the subtraction cannot wrap. At the end a read
  // gives fewer bytes, down to zero, and still S_OK, so callers must look at the count.
  const size_t count = std::min<size_t>(cb, m_data.size() - m_position);
  if (count) std::memcpy(pv, m_data.data() + m_position, count);
  m_position += count;
  if (pcbRead) *pcbRead = static_cast<ULONG>(count);
  return S_OK;
}

STDMETHODIMP CDVDStateStream::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
  try {
    const auto* bytes = static_cast<const uint8_t*>(pv);
    m_data.insert(m_data.end(), bytes, bytes + cb);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (pcbWritten) *pcbWritten = cb;
  return S_OK;
}

std::wstring BytesToHexText(const std::vector<uint8_t>& bytes) {
  static const wchar_t kDigits[] = L"0123456789ABCDEF";
  std::wstring text;
  text.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

namespace {

int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  return -1;
}

}  // namespace

bool HexTextToBytes(const std::wstring& text, std::vector<uint8_t>& bytes) {
  if (text.size() % 2) return false;
  // Decoding goes into a local buffer, so `bytes` keeps its old content when a digit is wrong.
  // "4F" gives 4 << 4 | 15 = 79.
  std::vector<uint8_t> out(text.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    const int hi = HexDigit(text[2 * i]);
    const int lo = HexDigit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  bytes = std::move(out);
  return true;
}

std::wstring SaveDvdStateText(IPersistStream* state) {
  CDVDStateStream stream;
  if (!state || FAILED(OleSaveToStream(state, &stream)) || stream.Bytes().empty()) return L"0";
  return BytesToHexText(stream.Bytes());
}

HRESULT LoadDvdStateText(const std::wstring& text, REFCLSID stateClass, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  std::vector<uint8_t> bytes;
  // The size test comes before decoding, so an overlong text allocates nothing. The class
  // comparison has to precede OleLoadFromStream, which creates whatever class the first 16 bytes
  // name.
  if (text == L"0" || text.size() > 2 * kMaxDvdStateBytes || !HexTextToBytes(text, bytes) ||
      bytes.size() < sizeof(CLSID) || std::memcmp(bytes.data(), &stateClass, sizeof(CLSID)) != 0) {
    return E_INVALIDARG;
  }
  CDVDStateStream stream(std::move(bytes));
  return OleLoadFromStream(&stream, riid, ppv);
}

namespace {

std::wstring Escape(const std::wstring& field) {
  std::wstring out;
  for (wchar_t c : field) {
    if (c == L';') out += L'\\';
    out += c;
  }
  return out;
}

}  // namespace

std::wstring MakeDvdFavorite(const std::wstring& name, const std::wstring& stateText, const std::wstring& folder) {
  std::wstring path = folder;
  while (!path.empty() && (path.back() == L'/' || path.back() == L'\\')) path.pop_back();
  return Escape(name) + L";" + Escape(stateText) + L";" + Escape(path);
}

std::vector<std::wstring> SplitFavoriteFields(const std::wstring& entry) {
  std::vector<std::wstring> fields(1);
  for (size_t i = 0; i < entry.size(); ++i) {
    // "a\;b;0" splits into "a;b" and "0"; a backslash before anything else is kept, as folder
    // paths need. An empty entry gives one empty field.
    if (entry[i] == L'\\' && i + 1 < entry.size() && entry[i + 1] == L';') {
      fields.back() += L';';
      ++i;
    } else if (entry[i] == L';') {
      fields.emplace_back();
    } else {
      fields.back() += entry[i];
    }
  }
  return fields;
}

}  // namespace mainwindow
