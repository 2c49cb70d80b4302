// Descriptive data that source, splitter and muxer filters, their pins and the
// main window exchange about a media file: named text properties, attached
// resources (cover pictures, fonts, other attachments) and chapters.
//
// The Impl classes hold the data and implement the interfaces; the class that
// derives from them supplies IUnknown and answers QueryInterface with them.
// The bags hold no lock: an owner that is used from several threads
// serialises access with its own lock.
#pragma once

#include <vector>

#include "platform/base/types.h"
#include "platform/com/oaidl.h"
#include "platform/com/ocidl.h"
#include "platform/com/unknwn.h"
#include "platform/dshow/baseclasses/combase.h"
#include "platform/com/objidl.h"
#include "platform/dshow/reftime.h"
#include "platform/text/atlstr.h"

// ---------------------------------------------------------------- interfaces
DECLARE_INTERFACE_IID_(IDSMPropertyBag, IPropertyBag2, "232FD5D2-4954-41E7-BF9B-09E1257B1A95") {
  STDMETHOD(SetPropertyVariant)(LPCWSTR key, VARIANT * var) PURE;
  STDMETHOD(SetPropertyText)(LPCWSTR key, LPCWSTR value) PURE;
  STDMETHOD(GetPropertyText)(LPCWSTR key, BSTR * value) PURE;
  STDMETHOD(RemoveAllProperties)() PURE;
  STDMETHOD(RemoveProperty)(LPCWSTR key) PURE;

 protected:
  ~IDSMPropertyBag() = default;
};

DECLARE_INTERFACE_IID_(IDSMResourceBag, IUnknown, "EBAFBCBE-BDE0-489A-9789-05D5692E3A93") {
  STDMETHOD_(DWORD, GetResourceCount)() PURE;
  STDMETHOD(GetResource)
  (DWORD iIndex, BSTR * ppName, BSTR * ppDesc, BSTR * ppMime, BYTE * *ppData, DWORD * pDataLen, DWORD_PTR * pTag) PURE;
  STDMETHOD(SetResource)
  (DWORD iIndex, LPCWSTR pName, LPCWSTR pDesc, LPCWSTR pMime, const BYTE* pData, DWORD len, DWORD_PTR tag) PURE;
  STDMETHOD(AppendResource)
  (LPCWSTR pName, LPCWSTR pDesc, LPCWSTR pMime, const BYTE* pData, DWORD len, DWORD_PTR tag) PURE;
  STDMETHOD(RemoveResourceAt)(DWORD iIndex) PURE;
  STDMETHOD(RemoveAllResources)(DWORD_PTR tag) PURE;

 protected:
  ~IDSMResourceBag() = default;
};

DECLARE_INTERFACE_IID_(IDSMChapterBag, IUnknown, "926DF57D-47C3-4E32-A911-5C66B3314D05") {
  STDMETHOD_(DWORD, GetChapterCount)() PURE;
  STDMETHOD(GetChapter)(DWORD iIndex, REFERENCE_TIME * prt, BSTR * ppName) PURE;
  STDMETHOD(SetChapter)(DWORD iIndex, REFERENCE_TIME rt, LPCWSTR pName) PURE;
  STDMETHOD(AppendChapter)(REFERENCE_TIME rt, LPCWSTR pName) PURE;
  STDMETHOD(RemoveChapterAt)(DWORD iIndex) PURE;
  STDMETHOD(RemoveAllChapters)() PURE;
  STDMETHOD_(LONG, LookupChapter)(REFERENCE_TIME * prt, BSTR * ppName) PURE;
  STDMETHOD_(LONG, LookupPreviousChapter)
  (REFERENCE_TIME * prt, BSTR * ppName) PURE;
  STDMETHOD_(LONG, LookupNextChapter)(REFERENCE_TIME * prt, BSTR * ppName) PURE;
  STDMETHOD(SortChapters)() PURE;

 protected:
  ~IDSMChapterBag() = default;
};

// ---------------------------------------------------------------- properties
// Names and values in insertion order; names compare exactly and the first
// match wins.
class CDSMPropertyMap {
 public:
  int FindKey(const CStringW& key) const;
  bool Add(const CStringW& key, const CStringW& value);
  bool SetAt(const CStringW& key, const CStringW& value);
  void RemoveAt(int index);
  void RemoveAll();
  int GetSize() const { return static_cast<int>(m_keys.size()); }
  const CStringW& GetKeyAt(int index) const { return m_keys[static_cast<size_t>(index)]; }
  const CStringW& GetValueAt(int index) const { return m_values[static_cast<size_t>(index)]; }

 private:
  std::vector<CStringW> m_keys;
  std::vector<CStringW> m_values;
};

class IDSMPropertyBagImpl : public CDSMPropertyMap, public IDSMPropertyBag, public IPropertyBag {
 public:
  IDSMPropertyBagImpl() = default;
  virtual ~IDSMPropertyBagImpl();

  // IPropertyBag2
  STDMETHODIMP Read(ULONG cProperties, PROPBAG2* pPropBag, IErrorLog* pErrLog, VARIANT* pvarValue,
                    HRESULT* phrError) override;
  STDMETHODIMP Write(ULONG cProperties, PROPBAG2* pPropBag, VARIANT* pvarValue) override;
  STDMETHODIMP CountProperties(ULONG* pcProperties) override;
  STDMETHODIMP GetPropertyInfo(ULONG iProperty, ULONG cProperties, PROPBAG2* pPropBag, ULONG* pcProperties) override;
  STDMETHODIMP LoadObject(LPCOLESTR pstrName, DWORD dwHint, IUnknown* pUnkObject, IErrorLog* pErrLog) override;

  // IPropertyBag
  STDMETHODIMP Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog* pErrorLog) override;
  STDMETHODIMP Write(LPCOLESTR pszPropName, VARIANT* pVar) override;

  // IDSMPropertyBag
  STDMETHODIMP SetPropertyVariant(LPCWSTR key, VARIANT* var) override;
  STDMETHODIMP SetPropertyText(LPCWSTR key, LPCWSTR value) override;
  STDMETHODIMP GetPropertyText(LPCWSTR key, BSTR* value) override;
  STDMETHODIMP RemoveAllProperties() override;
  STDMETHODIMP RemoveProperty(LPCWSTR key) override;

  // Answers IDSMPropertyBag, IPropertyBag2 and IPropertyBag for an owner's
  // QueryInterface; E_NOINTERFACE for anything else.
  HRESULT QueryPropertyBagInterface(REFIID riid, void** ppv);
};

// ---------------------------------------------------------------- resources
// One attachment. Every live object is listed in the resource registry with a
// random token of its own, by which a reader outside the process (the web
// server's client) names it while it lives.
class CDSMResource {
 public:
  CDSMResource();
  CDSMResource(const CDSMResource& other);
  CDSMResource(CDSMResource&& other) noexcept;
  CDSMResource(LPCWSTR name, LPCWSTR desc, LPCWSTR mime, const BYTE* pData, int len, DWORD_PTR tag = 0);
  virtual ~CDSMResource();
  CDSMResource& operator=(const CDSMResource& other);
  CDSMResource& operator=(CDSMResource&& other) noexcept;

  DWORD_PTR tag = 0;
  CStringW name, desc, mime;
  std::vector<BYTE> data;
};

// The process-wide set of live resource objects, guarded by one lock.
class DSMResourceRegistry {
 public:
  static bool IsLive(const void* address);
  // The token that names the resource while it lives (a copy gets its own);
  // 0 for an object that is not a live resource.
  static unsigned long long TokenOf(const CDSMResource* resource);
  // Copies the data and MIME type of the resource the token names while
  // holding the lock, so that it cannot be destroyed under the reader; false
  // when no live resource has that token.
  static bool CopyResource(unsigned long long token, std::vector<BYTE>* data, CStringW* mime);
  // The same for the token in hexadecimal, as the web server receives it.
  static bool CopyResourceByText(LPCWSTR hexToken, std::vector<BYTE>* data, CStringW* mime);

 private:
  friend class CDSMResource;
  static void Add(CDSMResource* resource);
  static void Remove(CDSMResource* resource);
};

class IDSMResourceBagImpl : public IDSMResourceBag {
 public:
  IDSMResourceBagImpl() = default;
  virtual ~IDSMResourceBagImpl() = default;

  STDMETHODIMP_(DWORD) GetResourceCount() override;
  STDMETHODIMP GetResource(DWORD iIndex, BSTR* ppName, BSTR* ppDesc, BSTR* ppMime, BYTE** ppData, DWORD* pDataLen,
                           DWORD_PTR* pTag) override;
  STDMETHODIMP SetResource(DWORD iIndex, LPCWSTR pName, LPCWSTR pDesc, LPCWSTR pMime, const BYTE* pData, DWORD len,
                           DWORD_PTR tag) override;
  STDMETHODIMP AppendResource(LPCWSTR pName, LPCWSTR pDesc, LPCWSTR pMime, const BYTE* pData, DWORD len,
                              DWORD_PTR tag) override;
  STDMETHODIMP RemoveResourceAt(DWORD iIndex) override;
  STDMETHODIMP RemoveAllResources(DWORD_PTR tag) override;

 protected:
  std::vector<CDSMResource> m_resources;
};

// ---------------------------------------------------------------- chapters
struct DSMChapterEntry {
  // Creation order across every bag of the process; breaks ties between
  // chapters that start at the same time.
  int order = 0;
  REFERENCE_TIME rt = 0;
  CStringW name;

  DSMChapterEntry();  // takes the next order number
  DSMChapterEntry(REFERENCE_TIME start, const CStringW& text);
  bool operator<(const DSMChapterEntry& other) const {
    return rt < other.rt || (rt == other.rt && order < other.order);
  }
};

class IDSMChapterBagImpl : public IDSMChapterBag {
 public:
  IDSMChapterBagImpl() = default;
  virtual ~IDSMChapterBagImpl() = default;

  STDMETHODIMP_(DWORD) GetChapterCount() override;
  STDMETHODIMP GetChapter(DWORD iIndex, REFERENCE_TIME* prt, BSTR* ppName) override;
  STDMETHODIMP SetChapter(DWORD iIndex, REFERENCE_TIME rt, LPCWSTR pName) override;
  STDMETHODIMP AppendChapter(REFERENCE_TIME rt, LPCWSTR pName) override;
  STDMETHODIMP RemoveChapterAt(DWORD iIndex) override;
  STDMETHODIMP RemoveAllChapters() override;
  STDMETHODIMP_(LONG) LookupChapter(REFERENCE_TIME* prt, BSTR* ppName) override;
  STDMETHODIMP_(LONG)
  LookupPreviousChapter(REFERENCE_TIME* prt, BSTR* ppName) override;
  STDMETHODIMP_(LONG)
  LookupNextChapter(REFERENCE_TIME* prt, BSTR* ppName) override;
  STDMETHODIMP SortChapters() override;

 protected:
  std::vector<DSMChapterEntry> m_chapters;
  bool m_fSorted = false;
};

// A stand-alone reference-counted chapter bag (the main window keeps one per
// graph).
class CDSMChapterBag : public CUnknown, public IDSMChapterBagImpl {
 public:
  CDSMChapterBag(LPUNKNOWN pUnk, HRESULT* phr);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
};

DEFINE_GUID(IID_IDSMPropertyBag, 0x232FD5D2, 0x4954, 0x41E7, 0xBF, 0x9B, 0x09, 0xE1, 0x25, 0x7B, 0x1A, 0x95);
DEFINE_GUID(IID_IDSMResourceBag, 0xEBAFBCBE, 0xBDE0, 0x489A, 0x97, 0x89, 0x05, 0xD5, 0x69, 0x2E, 0x3A, 0x93);
DEFINE_GUID(IID_IDSMChapterBag, 0x926DF57D, 0x47C3, 0x4E32, 0xA9, 0x11, 0x5C, 0x66, 0xB3, 0x31, 0x4D, 0x05);
