// ATL's collections: CAtlArray, CAtlList, CAtlMap and CRBMap with their element
// traits. A bad index or position throws CAtlException(E_INVALIDARG). Lists
// and maps allocate their nodes in blocks (10 by default); a map starts with
// 17 bins and rehashes when its load leaves [0.25, 2.25] of the bins, towards
// 0.75, unless auto-rehash is off.
#pragma once

#include <cstddef>
#include <cstring>
#include <map>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/atl/atldef.h"
#include "platform/text/atlstr.h"

namespace ATL {

// Hash for keys that have no trait of their own. CAtlMap takes the result modulo its bin count,
// and needs keys that compare equal to hash equal.
template <typename T>
class CDefaultHashTraits {
 public:
  static ULONG Hash(const T& element) noexcept {
    if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
      unsigned long long v = static_cast<unsigned long long>(element);
      // The upper half is folded into the lower, so that 64-bit keys differing only above bit 31
      // still hash apart: 0x100000005 gives 5 ^ 1 = 4, where plain truncation would give 5.
      return static_cast<ULONG>(v ^ (v >> 32));
    } else if constexpr (std::is_pointer_v<T>) {
      unsigned long long v = reinterpret_cast<std::uintptr_t>(element);
      // The low four bits are dropped because they are mostly equal in aligned addresses; the
      // second shift folds in the bits above the 32 that the first one keeps.
      return static_cast<ULONG>((v >> 4) ^ (v >> 36));
    } else {
      // Plain structures (GUIDs and the like) hash by their bytes.
      static_assert(std::is_trivially_copyable_v<T>, "a hash trait is needed for this key type");
      // Padding bytes take part too, so keys that are equal by operator== must also match byte for
      // byte, or a lookup searches the wrong bin.
      const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&element);
      ULONG hash = 2166136261u;
      for (size_t i = 0; i < sizeof(T); ++i) hash = (hash ^ bytes[i]) * 16777619u;
      return hash;
    }
  }
};

template <typename T>
class CDefaultCompareTraits {
 public:
  static bool CompareElements(const T& a, const T& b) { return a == b; }
  // Needs only operator< on the type; two elements are equal when neither is less than the other.
  static int CompareElementsOrdered(const T& a, const T& b) { return a < b ? -1 : (b < a ? 1 : 0); }
};

template <typename T>
class CDefaultElementTraits : public CDefaultHashTraits<T>, public CDefaultCompareTraits<T> {
 public:
  typedef const T& INARGTYPE;
  typedef T& OUTARGTYPE;
};

// The point to specialise for an element type: the collections take their argument types, hashing
// and comparison from here unless another traits class is passed.
template <typename T>
class CElementTraits : public CDefaultElementTraits<T> {};

// Arguments are plain character pointers, so a literal can be looked up without the caller
// building a string object. Stored strings convert to the same pointer type when they are
// compared.
template <typename T>
class CStringElementTraits {
 public:
  typedef typename T::PCXSTR INARGTYPE;
  typedef T& OUTARGTYPE;
  static ULONG Hash(INARGTYPE str) noexcept {
    ULONG hash = 0;
    // Each step is hash * 33 + character: "ab" gives 97 * 33 + 98 = 3299. A null pointer skips the
    // loop and hashes to 0, as an empty string does.
    for (auto p = str; p && *p; ++p) hash = (hash << 5) + hash + static_cast<ULONG>(*p);
    return hash;
  }
  static bool CompareElements(INARGTYPE a, INARGTYPE b) { return T(a).Compare(b) == 0; }
  static int CompareElementsOrdered(INARGTYPE a, INARGTYPE b) { return T(a).Compare(b); }
};

// Case-insensitive keys (letters folded as CString::CompareNoCase folds them).
template <typename T>
class CStringElementTraitsI {
 public:
  typedef typename T::PCXSTR INARGTYPE;
  typedef T& OUTARGTYPE;
  static ULONG Hash(INARGTYPE str) noexcept {
    // Folded before hashing, because CompareElements ignores case: "Key" and "KEY" must reach the
    // same bin to be found as one key.
    T folded(str);
    folded.MakeLower();
    return CStringElementTraits<T>::Hash(folded.GetString());
  }
  static bool CompareElements(INARGTYPE a, INARGTYPE b) { return T(a).CompareNoCase(b) == 0; }
  static int CompareElementsOrdered(INARGTYPE a, INARGTYPE b) { return T(a).CompareNoCase(b); }
};

template <typename BaseType>
class CElementTraits<CStringT<BaseType>> : public CStringElementTraits<CStringT<BaseType>> {};

// A vector behind ATL's interface. Growing may move the elements, so references and GetData
// pointers do not survive a call that adds elements.
template <typename E, class ETraits = CElementTraits<E>>
class CAtlArray {
 public:
  typedef typename ETraits::INARGTYPE INARGTYPE;
  typedef typename ETraits::OUTARGTYPE OUTARGTYPE;

  CAtlArray() = default;
  CAtlArray(const CAtlArray&) = delete;
  CAtlArray& operator=(const CAtlArray&) = delete;

  size_t GetCount() const noexcept { return m_data.size(); }
  bool IsEmpty() const noexcept { return m_data.empty(); }
  bool SetCount(size_t nNewSize, int nGrowBy = -1) {
    // nGrowBy only matters when the capacity is too small: with 10 elements and capacity 10,
    // SetCount(11, 50) reserves 60 and then holds 11. If the reserve is still short of nNewSize,
    // resize allocates the rest.
    if (nGrowBy > 0 && nNewSize > m_data.capacity()) m_data.reserve(m_data.size() + static_cast<size_t>(nGrowBy));
    m_data.resize(nNewSize);
    return true;
  }
  void FreeExtra() { m_data.shrink_to_fit(); }
  // The capacity is kept for reuse; FreeExtra asks for it to be given back.
  void RemoveAll() noexcept { m_data.clear(); }

  const E& GetAt(size_t iElement) const { return m_data[Check(iElement)]; }
  E& GetAt(size_t iElement) { return m_data[Check(iElement)]; }
  void SetAt(size_t iElement, INARGTYPE element) { m_data[Check(iElement)] = element; }
  const E* GetData() const noexcept { return m_data.data(); }
  E* GetData() noexcept { return m_data.data(); }
  void SetAtGrow(size_t iElement, INARGTYPE element) {
    // Writing past the end fills the gap with default elements: index 5 in an array of 2 makes it
    // 6 long, with 2 to 4 defaulted.
    if (iElement >= m_data.size()) m_data.resize(iElement + 1);
    m_data[iElement] = element;
  }

  size_t Add() {
    m_data.emplace_back();
    return m_data.size() - 1;
  }
  size_t Add(INARGTYPE element) {
    m_data.push_back(element);
    return m_data.size() - 1;
  }
  // Returns the index of the first appended element, which is the old count even when aSrc is
  // empty.
  size_t Append(const CAtlArray& aSrc) {
    size_t first = m_data.size();
    m_data.insert(m_data.end(), aSrc.m_data.begin(), aSrc.m_data.end());
    return first;
  }
  void Copy(const CAtlArray& aSrc) { m_data = aSrc.m_data; }
  void InsertAt(size_t iElement, INARGTYPE element, size_t nCount = 1) {
    // An index past the end pads first, so the insertion lands exactly at iElement: InsertAt(5, x)
    // on 2 elements gives 6.
    if (iElement > m_data.size()) m_data.resize(iElement);
    m_data.insert(m_data.begin() + static_cast<std::ptrdiff_t>(iElement), nCount, element);
  }
  void InsertArrayAt(size_t iStart, const CAtlArray* paNew) {
    if (iStart > m_data.size()) m_data.resize(iStart);
    m_data.insert(m_data.begin() + static_cast<std::ptrdiff_t>(iStart), paNew->m_data.begin(), paNew->m_data.end());
  }
  void RemoveAt(size_t iElement, size_t nCount = 1) {
    // The second test catches a sum that wraps: iElement 1 with the largest size_t as nCount adds
    // up to 0 and would pass the first. Removing 0 elements at the very end is allowed.
    if (iElement + nCount > m_data.size() || iElement + nCount < iElement) AtlThrow(E_INVALIDARG);
    auto first = m_data.begin() + static_cast<std::ptrdiff_t>(iElement);
    m_data.erase(first, first + static_cast<std::ptrdiff_t>(nCount));
  }

  const E& operator[](size_t iElement) const { return GetAt(iElement); }
  E& operator[](size_t iElement) { return GetAt(iElement); }

 private:
  // Returns the index so that the test can stand inside the subscript; element access goes through
  // it, except in SetAtGrow, which has already made room.
  size_t Check(size_t iElement) const {
    if (iElement >= m_data.size()) AtlThrow(E_INVALIDARG);
    return iElement;
  }
  std::vector<E> m_data;
};

namespace detail {

// Nodes handed out from blocks of a fixed count and kept on a free list;
// the blocks are released when the owner becomes empty.
class CNodeBlocks {
 public:
  explicit CNodeBlocks(size_t nodeSize, UINT nBlockSize) noexcept
      : m_nodeSize(nodeSize), m_blockSize(nBlockSize ? nBlockSize : 10) {}
  ~CNodeBlocks() { FreeAll(); }
  void* Take() {
    if (!m_free) {
      auto* block = static_cast<Block*>(::operator new(sizeof(Block) + m_nodeSize * m_blockSize));
      block->next = m_blocks;
      m_blocks = block;
      unsigned char* nodes = reinterpret_cast<unsigned char*>(block + 1);
      // Given back from last to first, because the free list is a stack: the first node ends up on
      // top and a fresh block is handed out in address order.
      for (size_t i = m_blockSize; i-- > 0;) Give(nodes + i * m_nodeSize);
    }
    FreeNode* node = m_free;
    m_free = node->next;
    return node;
  }
  void Give(void* node) noexcept {
    // The link is written into the node's own memory, so whatever was there must already be
    // destroyed.
    auto* free = static_cast<FreeNode*>(node);
    free->next = m_free;
    m_free = free;
  }
  void FreeAll() noexcept {
    while (m_blocks) {
      Block* next = m_blocks->next;
      ::operator delete(m_blocks);
      m_blocks = next;
    }
    // The free nodes lay inside the blocks just deleted; clearing the list makes the next Take
    // allocate a new block.
    m_free = nullptr;
  }
  UINT BlockSize() const noexcept { return static_cast<UINT>(m_blockSize); }

 private:
  // The alignment also pads the header's size, so the first node, directly behind it, is aligned
  // for ordinary types.
  struct alignas(std::max_align_t) Block {
    Block* next;
  };
  struct FreeNode {
    FreeNode* next;
  };
  size_t m_nodeSize;
  size_t m_blockSize;
  Block* m_blocks = nullptr;
  FreeNode* m_free = nullptr;
};

// Room for one node: at least a pointer, as the free list needs, and rounded up to the strictest
// ordinary alignment so that the following node in the block is aligned too. With an alignment of
// 16, 40 bytes become 48.
template <typename T>
constexpr size_t NodeSize() {
  size_t size = sizeof(T) > sizeof(void*) ? sizeof(T) : sizeof(void*);
  size_t align = alignof(std::max_align_t);
  return (size + align - 1) / align * align;
}

}  // namespace detail

// A doubly linked list whose positions are node addresses. A position stays valid while other
// elements are added, moved or removed, and ends with its own element. Insertions go through
// NewNode and InsertNode, single removals through FreeNode; moving and swapping only relink nodes.
template <typename E, class ETraits = CElementTraits<E>>
class CAtlList {
 public:
  typedef typename ETraits::INARGTYPE INARGTYPE;

 private:
  // Derives from __POSITION so that a node pointer serves as a POSITION and Check can cast it
  // back.
  struct CNode : public __POSITION {
    template <typename... Args>
    explicit CNode(Args&&... args) : m_element(std::forward<Args>(args)...) {}
    CNode* m_pNext = nullptr;
    CNode* m_pPrev = nullptr;
    E m_element;
  };

 public:
  explicit CAtlList(UINT nBlockSize = 10) noexcept : m_blocks(detail::NodeSize<CNode>(), nBlockSize) {}
  ~CAtlList() { RemoveAll(); }
  CAtlList(const CAtlList&) = delete;
  CAtlList& operator=(const CAtlList&) = delete;

  size_t GetCount() const noexcept { return m_count; }
  bool IsEmpty() const noexcept { return m_count == 0; }

  E& GetHead() { return Check(m_head)->m_element; }
  const E& GetHead() const { return Check(m_head)->m_element; }
  E& GetTail() { return Check(m_tail)->m_element; }
  const E& GetTail() const { return Check(m_tail)->m_element; }

  E RemoveHead() {
    CNode* node = Check(m_head);
    // Moved out first, because FreeNode destroys the element and may release its memory.
    E element(std::move(node->m_element));
    FreeNode(node);
    return element;
  }
  E RemoveTail() {
    CNode* node = Check(m_tail);
    E element(std::move(node->m_element));
    FreeNode(node);
    return element;
  }
  void RemoveHeadNoReturn() { FreeNode(Check(m_head)); }
  void RemoveTailNoReturn() { FreeNode(Check(m_tail)); }

  POSITION AddHead() { return InsertNode(nullptr, m_head, NewNode()); }
  POSITION AddHead(INARGTYPE element) { return InsertNode(nullptr, m_head, NewNode(element)); }
  void AddHeadList(const CAtlList* plNew) {
    // Walks the source backwards, so its order is kept: putting 1, 2 before 3 adds 2, then 1, and
    // gives 1, 2, 3.
    for (POSITION pos = plNew->GetTailPosition(); pos;) AddHead(plNew->GetPrev(pos));
  }
  POSITION AddTail() { return InsertNode(m_tail, nullptr, NewNode()); }
  POSITION AddTail(INARGTYPE element) { return InsertNode(m_tail, nullptr, NewNode(element)); }
  void AddTailList(const CAtlList* plNew) {
    for (POSITION pos = plNew->GetHeadPosition(); pos;) AddTail(plNew->GetNext(pos));
  }

  void RemoveAll() noexcept {
    while (m_head) {
      CNode* next = m_head->m_pNext;
      // Only the destructor runs; nodes are not given back one by one because FreeAll releases
      // their blocks below.
      m_head->~CNode();
      m_head = next;
    }
    m_tail = nullptr;
    m_count = 0;
    m_blocks.FreeAll();
  }

  POSITION GetHeadPosition() const noexcept { return m_head; }
  POSITION GetTailPosition() const noexcept { return m_tail; }
  E& GetNext(POSITION& pos) {
    CNode* node = Check(pos);
    // pos moves on before the element is returned, so a caller that kept the old position may
    // remove that element and continue. It becomes null after the last one.
    pos = node->m_pNext;
    return node->m_element;
  }
  const E& GetNext(POSITION& pos) const {
    CNode* node = Check(pos);
    pos = node->m_pNext;
    return node->m_element;
  }
  E& GetPrev(POSITION& pos) {
    CNode* node = Check(pos);
    pos = node->m_pPrev;
    return node->m_element;
  }
  const E& GetPrev(POSITION& pos) const {
    CNode* node = Check(pos);
    pos = node->m_pPrev;
    return node->m_element;
  }
  E& GetAt(POSITION pos) { return Check(pos)->m_element; }
  const E& GetAt(POSITION pos) const { return Check(pos)->m_element; }
  void SetAt(POSITION pos, INARGTYPE element) { Check(pos)->m_element = element; }
  void RemoveAt(POSITION pos) { FreeNode(Check(pos)); }

  POSITION InsertBefore(POSITION pos, INARGTYPE element) {
    // A null position means the head here, and the tail in InsertAfter; elsewhere in the list it
    // throws.
    if (!pos) return AddHead(element);
    CNode* node = Check(pos);
    return InsertNode(node->m_pPrev, node, NewNode(element));
  }
  POSITION InsertAfter(POSITION pos, INARGTYPE element) {
    if (!pos) return AddTail(element);
    CNode* node = Check(pos);
    return InsertNode(node, node->m_pNext, NewNode(element));
  }

  // The search begins behind posStartAfter, so passing the last result back in steps through
  // duplicates. Null starts at the head.
  POSITION Find(INARGTYPE element, POSITION posStartAfter = nullptr) const {
    CNode* node = posStartAfter ? Check(posStartAfter)->m_pNext : m_head;
    for (; node; node = node->m_pNext) {
      if (ETraits::CompareElements(node->m_element, element)) return node;
    }
    return nullptr;
  }
  // Walks from the head, so the cost grows with the index; past the end the result is null instead
  // of an exception.
  POSITION FindIndex(size_t iElement) const noexcept {
    if (iElement >= m_count) return nullptr;
    CNode* node = m_head;
    for (; iElement > 0; --iElement) node = node->m_pNext;
    return node;
  }

  void MoveToHead(POSITION pos) {
    CNode* node = Check(pos);
    // Unlink and not FreeNode: the element stays alive, and a list of one passes through count 0
    // without its blocks being released.
    Unlink(node);
    InsertNode(nullptr, m_head, node);
  }
  void MoveToTail(POSITION pos) {
    CNode* node = Check(pos);
    Unlink(node);
    InsertNode(m_tail, nullptr, node);
  }
  // Exchanges the places of two nodes, not their values, so both positions keep naming the same
  // elements. Neighbours need their own branches, because there one node's predecessor is the
  // other, which is itself being unlinked.
  void SwapElements(POSITION pos1, POSITION pos2) {
    CNode* a = Check(pos1);
    CNode* b = Check(pos2);
    if (a == b) return;
    CNode* aPrev = a->m_pPrev;
    CNode* bPrev = b->m_pPrev;
    Unlink(a);
    if (aPrev == b) {  // b directly before a
      InsertNode(b->m_pPrev, b, a);
      return;
    }
    Unlink(b);
    if (bPrev == a) {  // a directly before b
      // Both nodes are out by now, so the successor is read again from aPrev, or from the head if
      // a was first. For P, a, b, N this links b after P, and the next line a after b.
      InsertNode(aPrev, aPrev ? aPrev->m_pNext : m_head, b);
      InsertNode(b, b->m_pNext, a);
      return;
    }
    // The predecessors were noted before unlinking and are still in the list. For a, X, b: a goes
    // behind X, then b goes to the head, giving b, X, a.
    InsertNode(bPrev, bPrev ? bPrev->m_pNext : m_head, a);
    InsertNode(aPrev, aPrev ? aPrev->m_pNext : m_head, b);
  }

 private:
  template <typename... Args>
  CNode* NewNode(Args&&... args) {
    void* memory = m_blocks.Take();
    try {
      return new (memory) CNode(std::forward<Args>(args)...);
    } catch (...) {
      // The constructor threw and the node is not linked yet, so returning its memory leaves the
      // list as it was.
      m_blocks.Give(memory);
      throw;
    }
  }
  // prev and next must be neighbours in the list; null stands for the end on that side, and then
  // m_head or m_tail is updated instead.
  POSITION InsertNode(CNode* prev, CNode* next, CNode* node) noexcept {
    node->m_pPrev = prev;
    node->m_pNext = next;
    (prev ? prev->m_pNext : m_head) = node;
    (next ? next->m_pPrev : m_tail) = node;
    ++m_count;
    return node;
  }
  // The node keeps its own links and its element; the caller either links it again or destroys it.
  void Unlink(CNode* node) noexcept {
    (node->m_pPrev ? node->m_pPrev->m_pNext : m_head) = node->m_pNext;
    (node->m_pNext ? node->m_pNext->m_pPrev : m_tail) = node->m_pPrev;
    --m_count;
  }
  void FreeNode(CNode* node) noexcept {
    Unlink(node);
    node->~CNode();
    m_blocks.Give(node);
    // Safe only because no node is left in the blocks; the next insertion allocates afresh.
    if (m_count == 0) m_blocks.FreeAll();
  }
  // Catches null only: a position from another list or of a removed element is not recognised, so
  // the caller must not pass one.
  static CNode* Check(POSITION pos) {
    if (!pos) AtlThrow(E_INVALIDARG);
    return static_cast<CNode*>(pos);
  }

  detail::CNodeBlocks m_blocks;
  CNode* m_head = nullptr;
  CNode* m_tail = nullptr;
  size_t m_count = 0;
};

namespace detail {
// Gives a prime that is at least 17 and, up to the size limit, not below nElements: 52 gives 53.
UINT PickHashTableSize(size_t nElements) noexcept;
}

// A hash map with a chain of nodes per bin. The bin array exists only from the first insertion, or
// InitHashTable, until the map is empty again, so the methods that read it must allow for null.
// Rehashing relinks nodes without moving them: positions and pair pointers stay valid, but the
// order of iteration changes.
template <typename K, typename V, class KTraits = CElementTraits<K>, class VTraits = CElementTraits<V>>
class CAtlMap {
 public:
  typedef typename KTraits::INARGTYPE KINARGTYPE;
  typedef typename KTraits::OUTARGTYPE KOUTARGTYPE;
  typedef typename VTraits::INARGTYPE VINARGTYPE;
  typedef typename VTraits::OUTARGTYPE VOUTARGTYPE;

  class CPair : public __POSITION {
   protected:
    explicit CPair(KINARGTYPE key) : m_key(key) {}

   public:
    // Const because the node's bin follows from the key; a changed key could no longer be found.
    const K m_key;
    V m_value;
  };

 private:
  class CNode : public CPair {
   public:
    CNode(KINARGTYPE key, UINT nHash) : CPair(key), m_nHash(nHash) {}
    CNode* m_pNext = nullptr;
    // The full hash is kept so that Rehash, Next and RemoveAtPos find the bin without hashing the
    // key again, and so that a search compares keys only where the hashes match.
    UINT m_nHash;
  };

 public:
  explicit CAtlMap(UINT nBins = 17, float fOptimalLoad = 0.75f, float fLoThreshold = 0.25f, float fHiThreshold = 2.25f,
                   UINT nBlockSize = 10) noexcept
      : m_nBins(nBins ? nBins : 17),
        m_fOptimalLoad(fOptimalLoad),
        m_fLoThreshold(fLoThreshold),
        m_fHiThreshold(fHiThreshold),
        m_blocks(detail::NodeSize<CNode>(), nBlockSize) {
    SetThresholds();
  }
  // The node blocks free raw memory only, so the keys and values must be destroyed here first.
  ~CAtlMap() { RemoveAll(); }
  CAtlMap(const CAtlMap&) = delete;
  CAtlMap& operator=(const CAtlMap&) = delete;

  size_t GetCount() const noexcept { return m_nElements; }
  bool IsEmpty() const noexcept { return m_nElements == 0; }
  UINT GetHashTableSize() const noexcept { return m_nBins; }

  bool Lookup(KINARGTYPE key, VOUTARGTYPE value) const {
    const CNode* node = Find(key);
    if (!node) return false;
    value = node->m_value;
    return true;
  }
  // The returned pair is also a POSITION, so it can be passed to RemoveAtPos or SetValueAt.
  const CPair* Lookup(KINARGTYPE key) const noexcept { return Find(key); }
  CPair* Lookup(KINARGTYPE key) noexcept { return const_cast<CNode*>(Find(key)); }
  // A missing key is inserted, so reading through this operator can grow the map; Lookup does not.
  V& operator[](KINARGTYPE key) { return static_cast<CNode*>(SetKey(key))->m_value; }

  POSITION SetAt(KINARGTYPE key, VINARGTYPE value) {
    // For a key already present only the value changes; the stored key stays, which shows with
    // case-insensitive keys: the first spelling remains.
    CNode* node = static_cast<CNode*>(SetKey(key));
    node->m_value = value;
    return node;
  }
  void SetValueAt(POSITION pos, VINARGTYPE value) { Check(pos)->m_value = value; }

  bool RemoveKey(KINARGTYPE key) noexcept {
    if (!m_ppBins) return false;
    UINT hash = KTraits::Hash(key);
    // link points at the pointer that leads to the current node, be it the bin itself or the
    // previous node's m_pNext, so the first node of a chain needs no special case.
    CNode** link = &m_ppBins[hash % m_nBins];
    for (CNode* node = *link; node; link = &node->m_pNext, node = node->m_pNext) {
      if (node->m_nHash == hash && KTraits::CompareElements(node->m_key, key)) {
        *link = node->m_pNext;
        FreeNode(node);
        return true;
      }
    }
    return false;
  }
  void RemoveAll() noexcept {
    if (m_ppBins) {
      for (UINT bin = 0; bin < m_nBins; ++bin) {
        for (CNode* node = m_ppBins[bin]; node;) {
          CNode* next = node->m_pNext;
          node->~CNode();
          node = next;
        }
      }
      delete[] m_ppBins;
      // m_nBins keeps its value: the next insertion allocates a table of the same size.
      m_ppBins = nullptr;
    }
    m_nElements = 0;
    m_blocks.FreeAll();
  }
  void RemoveAtPos(POSITION pos) {
    CNode* target = Check(pos);
    CNode** link = &m_ppBins[target->m_nHash % m_nBins];
    while (*link != target) link = &(*link)->m_pNext;
    *link = target->m_pNext;
    // May shrink the table, or drop it with the last element, so the bin pointers held above are
    // stale after this call.
    FreeNode(target);
  }

  // Null for an empty map, also when InitHashTable has already allocated bins. The order is that
  // of the bins and says nothing about the keys.
  POSITION GetStartPosition() const noexcept {
    if (!m_ppBins) return nullptr;
    for (UINT bin = 0; bin < m_nBins; ++bin) {
      if (m_ppBins[bin]) return m_ppBins[bin];
    }
    return nullptr;
  }
  void GetNextAssoc(POSITION& pos, KOUTARGTYPE key, VOUTARGTYPE value) const {
    CNode* node = Check(pos);
    key = node->m_key;
    value = node->m_value;
    pos = Next(node);
  }
  const CPair* GetNext(POSITION& pos) const {
    CNode* node = Check(pos);
    // Taken before the pair is returned, so that pair may be removed. While removing or adding in
    // such a loop keep auto-rehash off: a rehash redistributes the bins, and the walk could skip
    // pairs or meet them twice.
    pos = Next(node);
    return node;
  }
  CPair* GetNext(POSITION& pos) {
    CNode* node = Check(pos);
    pos = Next(node);
    return node;
  }
  const K& GetNextKey(POSITION& pos) const { return GetNext(pos)->m_key; }
  const V& GetNextValue(POSITION& pos) const { return GetNext(pos)->m_value; }
  V& GetNextValue(POSITION& pos) { return GetNext(pos)->m_value; }
  void GetAt(POSITION pos, KOUTARGTYPE key, VOUTARGTYPE value) const {
    CNode* node = Check(pos);
    key = node->m_key;
    value = node->m_value;
  }
  CPair* GetAt(POSITION pos) { return Check(pos); }
  const CPair* GetAt(POSITION pos) const { return Check(pos); }
  const K& GetKeyAt(POSITION pos) const { return Check(pos)->m_key; }
  const V& GetValueAt(POSITION pos) const { return Check(pos)->m_value; }
  V& GetValueAt(POSITION pos) { return Check(pos)->m_value; }

  // Only while the map is empty may the bin count change from outside.
  bool InitHashTable(UINT nBins, bool bAllocNow = true) {
    if (m_nElements != 0) return false;
    // The count is 0, so the bins hold no nodes that could be lost.
    delete[] m_ppBins;
    m_ppBins = nullptr;
    m_nBins = nBins ? nBins : 17;
    SetThresholds();
    if (bAllocNow) AllocateBins();
    return true;
  }
  void Rehash(UINT nBins = 0) {
    // Aims at the optimal load: 39 elements / 0.75 = 52, which gives 53 bins.
    if (nBins == 0) nBins = detail::PickHashTableSize(static_cast<size_t>(m_nElements / m_fOptimalLoad));
    if (nBins == m_nBins) return;
    // Without a table only the size is recorded; AllocateBins uses it at the next insertion.
    if (!m_ppBins) {
      m_nBins = nBins;
      SetThresholds();
      return;
    }
    // Allocated before anything is changed, so a failure leaves the old table in use. The
    // parentheses set every bin to null.
    CNode** bins = new CNode*[nBins]();
    for (UINT bin = 0; bin < m_nBins; ++bin) {
      for (CNode* node = m_ppBins[bin]; node;) {
        // Read before m_pNext is redirected into the new chain, or the rest of the old one would
        // be lost.
        CNode* next = node->m_pNext;
        UINT target = node->m_nHash % nBins;
        node->m_pNext = bins[target];
        bins[target] = node;
        node = next;
      }
    }
    delete[] m_ppBins;
    m_ppBins = bins;
    m_nBins = nBins;
    SetThresholds();
  }
  void SetOptimalLoad(float fOptimalLoad, float fLoThreshold, float fHiThreshold, bool bRehashNow = false) {
    m_fOptimalLoad = fOptimalLoad;
    m_fLoThreshold = fLoThreshold;
    m_fHiThreshold = fHiThreshold;
    SetThresholds();
    // The lock count is not consulted: an explicit request rehashes even while auto-rehash is
    // disabled.
    if (bRehashNow && (m_nElements > m_nHiRehashThreshold || m_nElements < m_nLoRehashThreshold)) Rehash();
  }
  // Calls nest: automatic rehashing resumes after as many calls of EnableAutoRehash, which itself
  // does not rehash; the next insertion or removal that crosses a threshold does.
  void DisableAutoRehash() noexcept { ++m_nLockCount; }
  void EnableAutoRehash() noexcept {
    if (m_nLockCount > 0) --m_nLockCount;
  }

 private:
  const CNode* Find(KINARGTYPE key) const noexcept {
    if (!m_ppBins) return nullptr;
    UINT hash = KTraits::Hash(key);
    for (CNode* node = m_ppBins[hash % m_nBins]; node; node = node->m_pNext) {
      if (node->m_nHash == hash && KTraits::CompareElements(node->m_key, key)) return node;
    }
    return nullptr;
  }
  // Finds the key's pair or adds one, leaving the value to the caller. The node is linked and
  // counted only once it is built, so a throwing constructor costs nothing but its memory, which
  // is given back.
  CPair* SetKey(KINARGTYPE key) {
    if (CNode* found = const_cast<CNode*>(Find(key))) return found;
    if (!m_ppBins) AllocateBins();
    UINT hash = KTraits::Hash(key);
    void* memory = m_blocks.Take();
    CNode* node;
    try {
      node = new (memory) CNode(key, hash);
    } catch (...) {
      m_blocks.Give(memory);
      throw;
    }
    UINT bin = hash % m_nBins;
    node->m_pNext = m_ppBins[bin];
    m_ppBins[bin] = node;
    ++m_nElements;
    // With 17 bins the limit is 38 (2.25 * 17 = 38.25), so the 39th element rehashes. The node
    // does not move, so it can still be returned.
    if (m_nElements > m_nHiRehashThreshold && m_nLockCount == 0) Rehash();
    return node;
  }
  // The caller has already taken the node out of its chain; otherwise the rehash or RemoveAll
  // below would walk into freed memory.
  void FreeNode(CNode* node) noexcept {
    node->~CNode();
    m_blocks.Give(node);
    --m_nElements;
    if (m_nElements == 0) {
      // Releases the bins and node blocks as well, not just the last element.
      RemoveAll();
    } else if (m_nElements < m_nLoRehashThreshold && m_nLockCount == 0) {
      try {
        Rehash();
      } catch (...) {
        // Shrinking is an optimisation: the map stays as it is.
      }
    }
  }
  CNode* Next(CNode* node) const noexcept {
    if (node->m_pNext) return node->m_pNext;
    // The chain is used up, so the search goes on from the bin after the node's own, worked out
    // with the current bin count.
    for (UINT bin = node->m_nHash % m_nBins + 1; bin < m_nBins; ++bin) {
      if (m_ppBins[bin]) return m_ppBins[bin];
    }
    return nullptr;
  }
  void AllocateBins() { m_ppBins = new CNode*[m_nBins](); }
  // Must run after any change of m_nBins or of the load factors, since the limits are stored as
  // element counts.
  void SetThresholds() noexcept {
    m_nHiRehashThreshold = static_cast<size_t>(m_fHiThreshold * m_nBins);
    m_nLoRehashThreshold = static_cast<size_t>(m_fLoThreshold * m_nBins);
    // Small tables are never shrunk.
    if (m_nLoRehashThreshold < 17) m_nLoRehashThreshold = 0;
  }
  static CNode* Check(POSITION pos) {
    if (!pos) AtlThrow(E_INVALIDARG);
    return static_cast<CNode*>(pos);
  }

  CNode** m_ppBins = nullptr;
  size_t m_nElements = 0;
  UINT m_nBins;
  float m_fOptimalLoad;
  float m_fLoThreshold;
  float m_fHiThreshold;
  size_t m_nHiRehashThreshold = 0;
  size_t m_nLoRehashThreshold = 0;
  ULONG m_nLockCount = 0;
  detail::CNodeBlocks m_blocks;
};

// An ordered map (a red-black tree): positions follow the keys' order.
template <typename K, typename V, class KTraits = CElementTraits<K>, class VTraits = CElementTraits<V>>
class CRBMap {
 public:
  typedef typename KTraits::INARGTYPE KINARGTYPE;
  typedef typename KTraits::OUTARGTYPE KOUTARGTYPE;
  typedef typename VTraits::INARGTYPE VINARGTYPE;
  typedef typename VTraits::OUTARGTYPE VOUTARGTYPE;

  // The key is held here as well as in the tree's own key, so that a POSITION, which points at
  // this pair, leads back to its place in the tree.
  class CPair : public __POSITION {
   public:
    // m_value() value-initialises, so a new key reached through operator[] starts at 0 for
    // built-in types.
    explicit CPair(const K& key) : m_key(key), m_value() {}
    const K m_key;
    V m_value;
  };

 private:
  struct Less {
    // Keys are one and the same when neither orders before the other, so the traits alone decide,
    // for instance, whether case matters.
    bool operator()(const K& a, const K& b) const { return KTraits::CompareElementsOrdered(a, b) < 0; }
  };
  using Tree = std::map<K, CPair, Less>;

 public:
  explicit CRBMap(size_t nBlockSize = 10) noexcept {}
  CRBMap(const CRBMap&) = delete;
  CRBMap& operator=(const CRBMap&) = delete;

  size_t GetCount() const noexcept { return m_tree.size(); }
  bool IsEmpty() const noexcept { return m_tree.empty(); }

  bool Lookup(KINARGTYPE key, VOUTARGTYPE value) const {
    auto it = m_tree.find(K(key));
    if (it == m_tree.end()) return false;
    value = it->second.m_value;
    return true;
  }
  const CPair* Lookup(KINARGTYPE key) const {
    auto it = m_tree.find(K(key));
    return it == m_tree.end() ? nullptr : &it->second;
  }
  CPair* Lookup(KINARGTYPE key) {
    auto it = m_tree.find(K(key));
    return it == m_tree.end() ? nullptr : &it->second;
  }
  POSITION SetAt(KINARGTYPE key, VINARGTYPE value) {
    K k(key);
    // The first k is the tree's key, the second builds the pair. An existing key is left in place
    // and only its value is replaced on the next line.
    auto it = m_tree.try_emplace(k, k).first;
    it->second.m_value = value;
    return &it->second;
  }
  V& operator[](KINARGTYPE key) {
    K k(key);
    return m_tree.try_emplace(k, k).first->second.m_value;
  }
  void SetValueAt(POSITION pos, VINARGTYPE value) { Check(pos)->m_value = value; }
  bool RemoveKey(KINARGTYPE key) noexcept { return m_tree.erase(K(key)) > 0; }
  // Other positions stay valid, since the tree's nodes do not move.
  void RemoveAt(POSITION pos) { m_tree.erase(Iterator(pos)); }
  void RemoveAll() noexcept { m_tree.clear(); }

  POSITION GetHeadPosition() const noexcept { return m_tree.empty() ? nullptr : Pos(m_tree.begin()); }
  POSITION GetTailPosition() const noexcept { return m_tree.empty() ? nullptr : Pos(std::prev(m_tree.end())); }
  // Strictly after: with keys 10 and 20, both 10 and 15 give the position of 20, and 20 gives
  // null.
  POSITION FindFirstKeyAfter(KINARGTYPE key) const {
    auto it = m_tree.upper_bound(K(key));
    return it == m_tree.end() ? nullptr : Pos(it);
  }
  CPair* GetNext(POSITION& pos) {
    auto it = Iterator(pos);
    CPair* pair = const_cast<CPair*>(&it->second);
    // Advanced before the pair is handed out, so the caller may remove that pair and go on from
    // pos, which is null at the end.
    ++it;
    pos = it == m_tree.end() ? nullptr : Pos(it);
    return pair;
  }
  // The cast is harmless: the other overload changes only pos, not the tree.
  const CPair* GetNext(POSITION& pos) const { return const_cast<CRBMap*>(this)->GetNext(pos); }
  CPair* GetPrev(POSITION& pos) {
    auto it = Iterator(pos);
    CPair* pair = const_cast<CPair*>(&it->second);
    pos = it == m_tree.begin() ? nullptr : Pos(std::prev(it));
    return pair;
  }
  void GetNextAssoc(POSITION& pos, KOUTARGTYPE key, VOUTARGTYPE value) const {
    const CPair* pair = GetNext(pos);
    key = pair->m_key;
    value = pair->m_value;
  }
  const K& GetNextKey(POSITION& pos) const { return GetNext(pos)->m_key; }
  V& GetNextValue(POSITION& pos) { return GetNext(pos)->m_value; }
  const K& GetKeyAt(POSITION pos) const { return Check(pos)->m_key; }
  const V& GetValueAt(POSITION pos) const { return Check(pos)->m_value; }
  V& GetValueAt(POSITION pos) { return Check(pos)->m_value; }
  CPair* GetAt(POSITION pos) { return Check(pos); }
  void GetAt(POSITION pos, KOUTARGTYPE key, VOUTARGTYPE value) const {
    key = Check(pos)->m_key;
    value = Check(pos)->m_value;
  }

 private:
  static CPair* Check(POSITION pos) {
    if (!pos) AtlThrow(E_INVALIDARG);
    return static_cast<CPair*>(pos);
  }
  static POSITION Pos(typename Tree::const_iterator it) { return const_cast<CPair*>(&it->second); }
  // A position is a pair's address and not an iterator, so the place is found again by key, at the
  // cost of one search per step. The pair must still be alive, because its key is read.
  typename Tree::const_iterator Iterator(POSITION pos) const {
    auto it = m_tree.find(Check(pos)->m_key);
    if (it == m_tree.end()) AtlThrow(E_INVALIDARG);
    return it;
  }

  Tree m_tree;
};

}  // namespace ATL

using ATL::CAtlArray;
using ATL::CAtlList;
using ATL::CAtlMap;
using ATL::CDefaultCompareTraits;
using ATL::CDefaultElementTraits;
using ATL::CDefaultHashTraits;
using ATL::CElementTraits;
using ATL::CRBMap;
using ATL::CStringElementTraits;
using ATL::CStringElementTraitsI;
