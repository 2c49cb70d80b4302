// The framework's ready-made collections of pointers, objects, numbers and
// strings, over the collection templates.
#pragma once

#include "platform/mfc/core/afxtempl.h"

// The pointer collections store bare pointers: removing an element or destroying the collection
// does not delete what it points to.
class CPtrArray : public CArray<void*, void*> {};
class CObArray : public CArray<CObject*, CObject*> {};
class CByteArray : public CArray<BYTE, BYTE> {};
class CWordArray : public CArray<WORD, WORD> {};
class CDWordArray : public CArray<DWORD, DWORD> {};
class CUIntArray : public CArray<UINT, UINT> {};
class CStringArray : public CArray<CString, LPCTSTR> {
 public:
  // A null text is stored as an empty string. This name hides CArray::Add, which is why the call
  // is qualified.
  INT_PTR Add(LPCTSTR newElement) { return CArray::Add(newElement ? newElement : L""); }
  // Passes the characters on, so the copy ends at the first zero character.
  INT_PTR Add(const CString& newElement) { return CArray::Add(newElement.GetString()); }
};

class CPtrList : public CList<void*, void*> {
 public:
  // Constructors are not inherited by themselves, so each list class forwards the block size.
  explicit CPtrList(INT_PTR nBlockSize = 10) : CList(nBlockSize) {}
};
class CObList : public CList<CObject*, CObject*> {
 public:
  explicit CObList(INT_PTR nBlockSize = 10) : CList(nBlockSize) {}
};
class CStringList : public CList<CString, LPCTSTR> {
 public:
  explicit CStringList(INT_PTR nBlockSize = 10) : CList(nBlockSize) {}
  // Null becomes an empty string, as in CStringArray::Add.
  POSITION AddHead(LPCTSTR newElement) { return CList::AddHead(newElement ? newElement : L""); }
  POSITION AddTail(LPCTSTR newElement) { return CList::AddTail(newElement ? newElement : L""); }
  POSITION AddHead(const CString& newElement) { return CList::AddHead(newElement.GetString()); }
  POSITION AddTail(const CString& newElement) { return CList::AddTail(newElement.GetString()); }
  // The overloads above hide the base versions, so adding a whole list has to be declared again.
  void AddHead(CStringList* pNewList) { CList::AddHead(pNewList); }
  void AddTail(CStringList* pNewList) { CList::AddTail(pNewList); }
};

// Maps; BASE_* name the key and value types for CTypedPtrMap.
#define QMV_MFC_MAP(name, key, argKey, value, argValue)          \
  class name : public CMap<key, argKey, value, argValue> {       \
   public:                                                       \
    typedef key BASE_KEY;                                        \
    typedef argKey BASE_ARG_KEY;                                 \
    typedef value BASE_VALUE;                                    \
    typedef argValue BASE_ARG_VALUE;                             \
    explicit name(INT_PTR nBlockSize = 10) : CMap(nBlockSize) {} \
  };

// The maps keyed by CString take LPCTSTR arguments, so hashing uses the text specialisation of
// HashKey and equal texts in different buffers reach the same entry. CMapPtrToPtr and
// CMapPtrToWord hash the address instead, so there two buffers are two keys.
QMV_MFC_MAP(CMapPtrToPtr, void*, void*, void*, void*)
QMV_MFC_MAP(CMapPtrToWord, void*, void*, WORD, WORD)
QMV_MFC_MAP(CMapWordToPtr, WORD, WORD, void*, void*)
QMV_MFC_MAP(CMapWordToOb, WORD, WORD, CObject*, CObject*)
QMV_MFC_MAP(CMapStringToPtr, CString, LPCTSTR, void*, void*)
QMV_MFC_MAP(CMapStringToOb, CString, LPCTSTR, CObject*, CObject*)
QMV_MFC_MAP(CMapStringToString, CString, LPCTSTR, CString, LPCTSTR)

#undef QMV_MFC_MAP
