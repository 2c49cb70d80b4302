// The framework's collection templates: CArray, CList, CMap and the typed
// pointer collections. A bad index or a null position throws
// CInvalidArgException*. CMap keeps the bin count it was given (17 unless
// InitHashTable says otherwise) and never rehashes by itself.
#pragma once

#include <cstring>
#include <type_traits>
#include <vector>

#include "platform/atl/atlcoll.h"
#include "platform/mfc/core/afx.h"

// Customisation points of the collections.
template <class TYPE, class ARG_TYPE>
BOOL AFXAPI CompareElements(const TYPE* pElement1, const ARG_TYPE* pElement2) {
  // The two types may differ, as with a CString key and an LPCTSTR argument, so an operator== that
  // compares their contents must exist for the pair. A type without one needs a specialisation.
  return *pElement1 == *pElement2;
}

template <class ARG_KEY>
UINT AFXAPI HashKey(ARG_KEY key) {
  using K = std::remove_cv_t<std::remove_reference_t<ARG_KEY>>;
  if constexpr (std::is_pointer_v<K>) {
    // Drops the low four bits: address 0x1000 hashes to 0x100, which is bin 256 % 17 = 1 in a map
    // of the default size.
    return static_cast<UINT>(reinterpret_cast<std::uintptr_t>(key) >> 4);
  } else {
    // Makes a class type used as a key fail to compile until HashKey is specialised for it.
    static_assert(std::is_integral_v<K> || std::is_enum_v<K>, "HashKey needs a specialisation for this key");
    unsigned long long value = static_cast<unsigned long long>(key);
    // Small integers that differ just in their low four bits share a hash: 0 to 15 all give 0, and
    // 16 to 31 give 1. They stay distinct keys, since CMap also compares the keys themselves.
    return static_cast<UINT>((value >> 4) ^ (value >> 32));
  }
}

namespace qmv::mfc {
inline UINT HashText(LPCWSTR key) {
  UINT hash = 0;
  // Multiplies by 33 and adds the next character, wrapping on overflow: "ab" gives 97 * 33 + 98 =
  // 3299. A null key hashes to 0 like an empty text.
  for (; key && *key; ++key) hash = (hash << 5) + hash + static_cast<UINT>(*key);
  return hash;
}
}  // namespace qmv::mfc

// Without this the pointer branch above would hash the address, and a lookup with the same text in
// another buffer would miss.
template <>
inline UINT AFXAPI HashKey<LPCWSTR>(LPCWSTR key) {
  return qmv::mfc::HashText(key);
}
template <>
inline UINT AFXAPI HashKey<const CString&>(const CString& key) {
  return qmv::mfc::HashText(key.GetString());
}
template <>
inline UINT AFXAPI HashKey<CString>(CString key) {
  return qmv::mfc::HashText(key.GetString());
}

template <class TYPE, class ARG_TYPE = const TYPE&>
class CArray : public CObject {
 public:
  CArray() = default;

  INT_PTR GetSize() const noexcept { return static_cast<INT_PTR>(m_data.size()); }
  INT_PTR GetCount() const noexcept { return GetSize(); }
  BOOL IsEmpty() const noexcept { return m_data.empty(); }
  // -1 for an empty array, so a loop up to and including this index does nothing.
  INT_PTR GetUpperBound() const noexcept { return GetSize() - 1; }
  // New elements are value-initialised, so numbers are 0 and pointers null. nGrowBy is not
  // remembered: it matters in this call alone, and just when the capacity is too small. With size
  // and capacity 10, SetSize(11, 100) reserves 110 elements.
  void SetSize(INT_PTR nNewSize, INT_PTR nGrowBy = -1) {
    if (nNewSize < 0) AfxThrowInvalidArgException();
    if (nGrowBy > 0 && static_cast<size_t>(nNewSize) > m_data.capacity()) {
      m_data.reserve(m_data.size() + static_cast<size_t>(nGrowBy) > static_cast<size_t>(nNewSize)
                         ? m_data.size() + static_cast<size_t>(nGrowBy)
                         : static_cast<size_t>(nNewSize));
    }
    m_data.resize(static_cast<size_t>(nNewSize));
  }
  void FreeExtra() { m_data.shrink_to_fit(); }
  void RemoveAll() noexcept { m_data.clear(); }

  const TYPE& GetAt(INT_PTR nIndex) const { return m_data[Check(nIndex)]; }
  TYPE& GetAt(INT_PTR nIndex) { return m_data[Check(nIndex)]; }
  void SetAt(INT_PTR nIndex, ARG_TYPE newElement) { m_data[Check(nIndex)] = newElement; }
  const TYPE& ElementAt(INT_PTR nIndex) const { return GetAt(nIndex); }
  TYPE& ElementAt(INT_PTR nIndex) { return GetAt(nIndex); }
  // The pointer holds until the array next reallocates, so fetch it again after adding elements.
  const TYPE* GetData() const noexcept { return m_data.data(); }
  TYPE* GetData() noexcept { return m_data.data(); }

  void SetAtGrow(INT_PTR nIndex, ARG_TYPE newElement) {
    if (nIndex < 0) AfxThrowInvalidArgException();
    // Fills the gap with value-initialised elements: setting index 5 in an array of 2 makes the
    // size 6, with 2 to 4 left at their defaults.
    if (static_cast<size_t>(nIndex) >= m_data.size()) m_data.resize(static_cast<size_t>(nIndex) + 1);
    m_data[static_cast<size_t>(nIndex)] = newElement;
  }
  INT_PTR Add(ARG_TYPE newElement) {
    m_data.push_back(newElement);
    return GetSize() - 1;
  }
  INT_PTR Append(const CArray& src) {
    INT_PTR first = GetSize();
    m_data.insert(m_data.end(), src.m_data.begin(), src.m_data.end());
    return first;
  }
  // Replaces the whole content. CObject deletes copy construction and assignment, so this is the
  // way to duplicate an array.
  void Copy(const CArray& src) {
    if (this != &src) m_data = src.m_data;
  }

  const TYPE& operator[](INT_PTR nIndex) const { return GetAt(nIndex); }
  TYPE& operator[](INT_PTR nIndex) { return GetAt(nIndex); }

  void InsertAt(INT_PTR nIndex, ARG_TYPE newElement, INT_PTR nCount = 1) {
    if (nIndex < 0 || nCount <= 0) AfxThrowInvalidArgException();
    TYPE copy(newElement);  // the element may live in this array
    // An index past the end first pads the array: inserting 3 elements at index 4 into an array of
    // 2 gives size 7. The iterator below is taken after this resize, which may move the data.
    if (static_cast<size_t>(nIndex) > m_data.size()) m_data.resize(static_cast<size_t>(nIndex));
    m_data.insert(m_data.begin() + nIndex, static_cast<size_t>(nCount), copy);
  }
  void InsertAt(INT_PTR nStartIndex, const CArray* pNewArray) {
    if (nStartIndex < 0 || !pNewArray) AfxThrowInvalidArgException();
    // pNewArray may be this very array, and a vector cannot insert a range of its own elements, so
    // the source is copied first.
    std::vector<TYPE> copy(pNewArray->m_data);
    if (static_cast<size_t>(nStartIndex) > m_data.size()) m_data.resize(static_cast<size_t>(nStartIndex));
    m_data.insert(m_data.begin() + nStartIndex, copy.begin(), copy.end());
  }
  void RemoveAt(INT_PTR nIndex, INT_PTR nCount = 1) {
    // Removing zero elements is allowed, even at the index just past the last element.
    if (nIndex < 0 || nCount < 0 || nIndex + nCount > GetSize()) AfxThrowInvalidArgException();
    m_data.erase(m_data.begin() + nIndex, m_data.begin() + nIndex + nCount);
  }

 private:
  size_t Check(INT_PTR nIndex) const {
    // Compared while still signed, so -1 is rejected before the cast would turn it into a huge
    // index.
    if (nIndex < 0 || nIndex >= GetSize()) AfxThrowInvalidArgException();
    return static_cast<size_t>(nIndex);
  }
  std::vector<TYPE> m_data;
};

namespace qmv::mfc {
// CompareElements seen as element traits of the ATL list beneath CList.
template <class TYPE, class ARG_TYPE>
struct ListTraits {
  typedef const TYPE& INARGTYPE;
  typedef TYPE& OUTARGTYPE;
  // The leading :: reaches the global template, which this member hides. Both sides are TYPE, so a
  // specialisation meant for CList::Find must be for TYPE against TYPE.
  static bool CompareElements(const TYPE& element, const TYPE& search) {
    return ::CompareElements<TYPE, TYPE>(&element, &search) != FALSE;
  }
};
template <class POSITION_T>
POSITION_T& CheckPosition(POSITION_T& pos) {
  // Hands back the caller's own variable, so GetNext and GetPrev can move it on. Just null is
  // detected; the position must otherwise belong to a live element of the list.
  if (!pos) AfxThrowInvalidArgException();
  return pos;
}
}  // namespace qmv::mfc

template <class TYPE, class ARG_TYPE = const TYPE&>
class CList : public CObject {
  using List = ATL::CAtlList<TYPE, qmv::mfc::ListTraits<TYPE, ARG_TYPE>>;

 public:
  explicit CList(INT_PTR nBlockSize = 10) : m_list(static_cast<UINT>(nBlockSize)) {}

  INT_PTR GetCount() const noexcept { return static_cast<INT_PTR>(m_list.GetCount()); }
  INT_PTR GetSize() const noexcept { return GetCount(); }
  BOOL IsEmpty() const noexcept { return m_list.IsEmpty(); }

  TYPE& GetHead() {
    // The return type is spelled out because a plain lambda would return a copy, and the caller
    // needs the element itself.
    return Guard([&]() -> TYPE& { return m_list.GetHead(); });
  }
  const TYPE& GetHead() const {
    return Guard([&]() -> const TYPE& { return m_list.GetHead(); });
  }
  TYPE& GetTail() {
    return Guard([&]() -> TYPE& { return m_list.GetTail(); });
  }
  const TYPE& GetTail() const {
    return Guard([&]() -> const TYPE& { return m_list.GetTail(); });
  }
  TYPE RemoveHead() {
    // Returns by value, since the element leaves the list.
    return Guard([&]() { return m_list.RemoveHead(); });
  }
  TYPE RemoveTail() {
    return Guard([&]() { return m_list.RemoveTail(); });
  }

  // Converts the argument to the stored type first, for instance LPCTSTR to CString.
  POSITION AddHead(ARG_TYPE newElement) { return m_list.AddHead(TYPE(newElement)); }
  POSITION AddTail(ARG_TYPE newElement) { return m_list.AddTail(TYPE(newElement)); }
  // pNewList must not be null; it is dereferenced without a check.
  void AddHead(CList* pNewList) { m_list.AddHeadList(&pNewList->m_list); }
  void AddTail(CList* pNewList) { m_list.AddTailList(&pNewList->m_list); }
  void RemoveAll() noexcept { m_list.RemoveAll(); }

  POSITION GetHeadPosition() const noexcept { return m_list.GetHeadPosition(); }
  POSITION GetTailPosition() const noexcept { return m_list.GetTailPosition(); }
  // The position is checked on entry, so a loop has to stop once it becomes null; another call
  // would throw.
  TYPE& GetNext(POSITION& rPosition) { return m_list.GetNext(qmv::mfc::CheckPosition(rPosition)); }
  const TYPE& GetNext(POSITION& rPosition) const { return m_list.GetNext(qmv::mfc::CheckPosition(rPosition)); }
  TYPE& GetPrev(POSITION& rPosition) { return m_list.GetPrev(qmv::mfc::CheckPosition(rPosition)); }
  const TYPE& GetPrev(POSITION& rPosition) const { return m_list.GetPrev(qmv::mfc::CheckPosition(rPosition)); }
  TYPE& GetAt(POSITION position) { return m_list.GetAt(qmv::mfc::CheckPosition(position)); }
  const TYPE& GetAt(POSITION position) const { return m_list.GetAt(qmv::mfc::CheckPosition(position)); }
  void SetAt(POSITION pos, ARG_TYPE newElement) { m_list.SetAt(qmv::mfc::CheckPosition(pos), TYPE(newElement)); }
  void RemoveAt(POSITION position) { m_list.RemoveAt(qmv::mfc::CheckPosition(position)); }
  // Unlike GetAt or RemoveAt, the two insert methods do not reject a null position but pass it to
  // the ATL list.
  POSITION InsertBefore(POSITION position, ARG_TYPE newElement) {
    return m_list.InsertBefore(position, TYPE(newElement));
  }
  POSITION InsertAfter(POSITION position, ARG_TYPE newElement) {
    return m_list.InsertAfter(position, TYPE(newElement));
  }
  POSITION Find(ARG_TYPE searchValue, POSITION startAfter = nullptr) const {
    return m_list.Find(TYPE(searchValue), startAfter);
  }
  POSITION FindIndex(INT_PTR nIndex) const noexcept {
    // A negative index is answered here, before the cast could make it a huge one.
    return nIndex < 0 ? nullptr : m_list.FindIndex(static_cast<size_t>(nIndex));
  }

 private:
  // An empty list answers the ATL way (CAtlException); the framework's way is
  // its own exception.
  template <typename F>
  static decltype(auto) Guard(F&& f) {
    // decltype(auto) passes a reference through as a reference. AfxThrowInvalidArgException does
    // not return, so the catch branch needs no value.
    try {
      return f();
    } catch (const CAtlException&) {
      AfxThrowInvalidArgException();
    }
  }
  List m_list;
};

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
class CMap : public CObject {
 public:
  struct CPair {
    // Const because the key's hash decided which bin the pair hangs in; changing it would make the
    // pair unfindable.
    const KEY key;
    VALUE value;

   protected:
    // Protected, so pairs come into being as part of a CAssoc. The value starts value-initialised,
    // which is what operator[] returns for a new key.
    explicit CPair(ARG_KEY keyval) : key(keyval), value() {}
  };

 private:
  // Deriving from __POSITION lets a node's address serve as a POSITION and be cast back. The
  // stored hash spares most key comparisons and tells Next which bin the node is in.
  struct CAssoc : public CPair, public __POSITION {
    CAssoc(ARG_KEY keyval, UINT hash) : CPair(keyval), nHashValue(hash) {}
    CAssoc* pNext = nullptr;
    UINT nHashValue;
  };

 public:
  explicit CMap(INT_PTR nBlockSize = 10)
      : m_blocks(ATL::detail::NodeSize<CAssoc>(), static_cast<UINT>(nBlockSize > 0 ? nBlockSize : 10)) {}
  ~CMap() override { RemoveAll(); }

  INT_PTR GetCount() const noexcept { return m_nCount; }
  INT_PTR GetSize() const noexcept { return m_nCount; }
  BOOL IsEmpty() const noexcept { return m_nCount == 0; }
  UINT GetHashTableSize() const noexcept { return m_nHashTableSize; }

  BOOL Lookup(ARG_KEY key, VALUE& rValue) const {
    const CAssoc* assoc = Find(key);
    if (!assoc) return FALSE;
    // Reached just when the key exists; otherwise rValue keeps what the caller had in it.
    rValue = assoc->value;
    return TRUE;
  }
  // The pair stays where it is while other keys come and go, so the pointer holds until this key
  // is removed or the map is emptied.
  const CPair* PLookup(ARG_KEY key) const { return Find(key); }
  CPair* PLookup(ARG_KEY key) { return const_cast<CAssoc*>(Find(key)); }
  // Adds the key when it is missing, so use Lookup or PLookup for a mere test.
  VALUE& operator[](ARG_KEY key) {
    if (CAssoc* found = const_cast<CAssoc*>(Find(key))) return found->value;
    // There is no table before the first insertion or after RemoveAll, so it is made here with the
    // bin count last set.
    if (!m_pHashTable) InitHashTable(m_nHashTableSize);
    UINT hash = HashKey<ARG_KEY>(key);
    void* memory = m_blocks.Take();
    CAssoc* assoc;
    try {
      assoc = new (memory) CAssoc(key, hash);
    } catch (...) {
      // The node is not linked or counted yet, so returning its memory leaves the map as it was
      // when copying the key or making the value throws.
      m_blocks.Give(memory);
      throw;
    }
    // The new node goes to the front of its chain: hash 35 with 17 bins lands in bin 1.
    UINT bin = hash % m_nHashTableSize;
    assoc->pNext = m_pHashTable[bin];
    m_pHashTable[bin] = assoc;
    ++m_nCount;
    return assoc->value;
  }
  void SetAt(ARG_KEY key, ARG_VALUE newValue) { (*this)[key] = newValue; }
  BOOL RemoveKey(ARG_KEY key) {
    if (!m_pHashTable) return FALSE;
    UINT hash = HashKey<ARG_KEY>(key);
    CAssoc** link = &m_pHashTable[hash % m_nHashTableSize];
    // link trails one step behind and points at the pointer that leads to assoc, so the first node
    // of a bin is unlinked just like a later one.
    for (CAssoc* assoc = *link; assoc; link = &assoc->pNext, assoc = assoc->pNext) {
      if (assoc->nHashValue == hash && CompareElements<KEY, ARG_KEY>(&assoc->key, &key)) {
        *link = assoc->pNext;
        // The memory belongs to m_blocks, so the destructor is called by hand and the node is not
        // deleted.
        assoc->~CAssoc();
        m_blocks.Give(assoc);
        // Emptying the map also drops the table and the blocks. link then points into freed
        // memory, hence the return straight after.
        if (--m_nCount == 0) RemoveAll();
        return TRUE;
      }
    }
    return FALSE;
  }
  void RemoveAll() noexcept {
    if (m_pHashTable) {
      for (UINT bin = 0; bin < m_nHashTableSize; ++bin) {
        for (CAssoc* assoc = m_pHashTable[bin]; assoc;) {
          // Read before the destructor runs, as the node is unusable afterwards.
          CAssoc* next = assoc->pNext;
          assoc->~CAssoc();
          assoc = next;
        }
      }
      delete[] m_pHashTable;
      m_pHashTable = nullptr;
    }
    m_nCount = 0;
    // Must follow the loop above, which still reads the nodes in these blocks. The bin count is
    // kept for the next insertion.
    m_blocks.FreeAll();
  }

  POSITION GetStartPosition() const noexcept { return m_nCount == 0 ? nullptr : First(); }
  // Pairs come bin by bin, neither sorted nor in order of insertion.
  void GetNextAssoc(POSITION& rNextPosition, KEY& rKey, VALUE& rValue) const {
    CAssoc* assoc = static_cast<CAssoc*>(qmv::mfc::CheckPosition(rNextPosition));
    rKey = assoc->key;
    rValue = assoc->value;
    // The position moves on before the caller sees the pair, so the caller may remove that pair
    // and go on with the loop.
    rNextPosition = Next(assoc);
  }
  const CPair* PGetFirstAssoc() const noexcept { return m_nCount == 0 ? nullptr : static_cast<CAssoc*>(First()); }
  CPair* PGetFirstAssoc() noexcept { return m_nCount == 0 ? nullptr : static_cast<CAssoc*>(First()); }
  // pAssocRet must be a pair of this map that still exists: it is cast back to its node and
  // followed, so fetch the next pair before removing this one.
  const CPair* PGetNextAssoc(const CPair* pAssocRet) const {
    if (!pAssocRet) AfxThrowInvalidArgException();
    return static_cast<CAssoc*>(Next(static_cast<const CAssoc*>(pAssocRet)));
  }
  CPair* PGetNextAssoc(const CPair* pAssocRet) {
    if (!pAssocRet) AfxThrowInvalidArgException();
    return static_cast<CAssoc*>(Next(static_cast<const CAssoc*>(pAssocRet)));
  }

  // Sets the bin count; only while the map is empty.
  void InitHashTable(UINT hashSize, BOOL bAllocNow = TRUE) {
    // Changing the bin count would leave existing nodes in the wrong bins, and a count of 0 would
    // break the hash % size step.
    if (m_nCount != 0 || hashSize == 0) AfxThrowInvalidArgException();
    delete[] m_pHashTable;
    // Cleared before the allocation, so if new throws the destructor does not free the old table
    // twice.
    m_pHashTable = nullptr;
    m_nHashTableSize = hashSize;
    // The parentheses set every bin to null, which the chain walks rely on.
    if (bAllocNow) m_pHashTable = new CAssoc*[hashSize]();
  }

 private:
  const CAssoc* Find(ARG_KEY key) const {
    if (!m_pHashTable) return nullptr;
    UINT hash = HashKey<ARG_KEY>(key);
    for (CAssoc* assoc = m_pHashTable[hash % m_nHashTableSize]; assoc; assoc = assoc->pNext) {
      // The cheap hash test comes first; the keys decide, since different keys can share a hash.
      if (assoc->nHashValue == hash && CompareElements<KEY, ARG_KEY>(&assoc->key, &key)) return assoc;
    }
    return nullptr;
  }
  CAssoc* First() const noexcept {
    for (UINT bin = 0; m_pHashTable && bin < m_nHashTableSize; ++bin) {
      if (m_pHashTable[bin]) return m_pHashTable[bin];
    }
    return nullptr;
  }
  CAssoc* Next(const CAssoc* assoc) const noexcept {
    if (assoc->pNext) return assoc->pNext;
    // At the end of a chain the search goes on with the following bins: a node with hash 35 of 17
    // bins sits in bin 1, so it starts at 2.
    for (UINT bin = assoc->nHashValue % m_nHashTableSize + 1; bin < m_nHashTableSize; ++bin) {
      if (m_pHashTable[bin]) return m_pHashTable[bin];
    }
    return nullptr;
  }

  // Null means no table yet; Find and RemoveKey then report the key as missing.
  CAssoc** m_pHashTable = nullptr;
  UINT m_nHashTableSize = 17;
  INT_PTR m_nCount = 0;
  ATL::detail::CNodeBlocks m_blocks;
};

// Typed views of the pointer collections (CPtrArray, CObArray, CPtrList,
// CObList, CMapStringToPtr, ...).
template <class BASE_CLASS, class TYPE>
class CTypedPtrArray : public BASE_CLASS {
 public:
  // An unchecked cast: the caller vouches that the stored pointer really is a TYPE.
  TYPE GetAt(INT_PTR nIndex) const { return static_cast<TYPE>(BASE_CLASS::GetAt(nIndex)); }
  // Reinterprets the stored slot itself so that it can be assigned. This adjusts no address, so
  // TYPE must be a pointer that keeps its value when converted to the base collection's pointer
  // type.
  TYPE& ElementAt(INT_PTR nIndex) { return reinterpret_cast<TYPE&>(BASE_CLASS::ElementAt(nIndex)); }
  void SetAt(INT_PTR nIndex, TYPE ptr) { BASE_CLASS::SetAt(nIndex, ptr); }
  void SetAtGrow(INT_PTR nIndex, TYPE newElement) { BASE_CLASS::SetAtGrow(nIndex, newElement); }
  INT_PTR Add(TYPE newElement) { return BASE_CLASS::Add(newElement); }
  void InsertAt(INT_PTR nIndex, TYPE newElement, INT_PTR nCount = 1) {
    BASE_CLASS::InsertAt(nIndex, newElement, nCount);
  }
  TYPE operator[](INT_PTR nIndex) const { return GetAt(nIndex); }
  TYPE& operator[](INT_PTR nIndex) { return ElementAt(nIndex); }
};

template <class BASE_CLASS, class TYPE>
class CTypedPtrList : public BASE_CLASS {
 public:
  explicit CTypedPtrList(INT_PTR nBlockSize = 10) : BASE_CLASS(nBlockSize) {}
  // The non-const accessors give the slot, under the same condition as CTypedPtrArray::ElementAt;
  // the const ones give a converted copy of the pointer.
  TYPE& GetHead() { return reinterpret_cast<TYPE&>(BASE_CLASS::GetHead()); }
  TYPE GetHead() const { return static_cast<TYPE>(BASE_CLASS::GetHead()); }
  TYPE& GetTail() { return reinterpret_cast<TYPE&>(BASE_CLASS::GetTail()); }
  TYPE GetTail() const { return static_cast<TYPE>(BASE_CLASS::GetTail()); }
  TYPE RemoveHead() { return static_cast<TYPE>(BASE_CLASS::RemoveHead()); }
  TYPE RemoveTail() { return static_cast<TYPE>(BASE_CLASS::RemoveTail()); }
  POSITION AddHead(TYPE newElement) { return BASE_CLASS::AddHead(newElement); }
  POSITION AddTail(TYPE newElement) { return BASE_CLASS::AddTail(newElement); }
  TYPE& GetNext(POSITION& rPosition) { return reinterpret_cast<TYPE&>(BASE_CLASS::GetNext(rPosition)); }
  TYPE GetNext(POSITION& rPosition) const { return static_cast<TYPE>(BASE_CLASS::GetNext(rPosition)); }
  TYPE& GetPrev(POSITION& rPosition) { return reinterpret_cast<TYPE&>(BASE_CLASS::GetPrev(rPosition)); }
  TYPE GetPrev(POSITION& rPosition) const { return static_cast<TYPE>(BASE_CLASS::GetPrev(rPosition)); }
  TYPE& GetAt(POSITION position) { return reinterpret_cast<TYPE&>(BASE_CLASS::GetAt(position)); }
  TYPE GetAt(POSITION position) const { return static_cast<TYPE>(BASE_CLASS::GetAt(position)); }
  void SetAt(POSITION pos, TYPE newElement) { BASE_CLASS::SetAt(pos, newElement); }
};

template <class BASE_CLASS, class KEY, class VALUE>
class CTypedPtrMap : public BASE_CLASS {
 public:
  BOOL Lookup(typename BASE_CLASS::BASE_ARG_KEY key, VALUE& rValue) const {
    // Starts as null and is copied out even on a miss, so here rValue becomes null when the key is
    // absent, unlike in CMap::Lookup.
    typename BASE_CLASS::BASE_VALUE value = nullptr;
    BOOL found = BASE_CLASS::Lookup(key, value);
    rValue = static_cast<VALUE>(value);
    return found;
  }
  VALUE& operator[](typename BASE_CLASS::BASE_ARG_KEY key) {
    // A missing key is added with a null pointer, and the caller gets its slot to fill.
    return reinterpret_cast<VALUE&>(BASE_CLASS::operator[](key));
  }
  void SetAt(typename BASE_CLASS::BASE_ARG_KEY key, VALUE newValue) { BASE_CLASS::SetAt(key, newValue); }
  BOOL RemoveKey(typename BASE_CLASS::BASE_ARG_KEY key) { return BASE_CLASS::RemoveKey(key); }
  void GetNextAssoc(POSITION& rPosition, KEY& rKey, VALUE& rValue) const {
    // The base method fills variables of its own types by reference, so KEY and VALUE variables
    // cannot be passed directly and are converted afterwards.
    typename BASE_CLASS::BASE_KEY key{};
    typename BASE_CLASS::BASE_VALUE value = nullptr;
    BASE_CLASS::GetNextAssoc(rPosition, key, value);
    rKey = static_cast<KEY>(key);
    rValue = static_cast<VALUE>(value);
  }
};
