/*
 * Collects descriptors, refusing unwanted ones on insertion, and hands out the rest in trial
 * order. Insert only appends and drops the cached order; GetFilters rebuilds it on demand. The
 * list deletes just those descriptors inserted with `autodelete`.
 */
#include "graph/FGFilterList.h"

#include <algorithm>

CFGFilterList::~CFGFilterList() { Clear(); }

void CFGFilterList::Clear() {
  for (Entry& entry : m_entries)
    if (entry.autodelete) delete entry.filter;
  m_entries.clear();
  m_sorted.clear();
}

void CFGFilterList::Insert(CFGFilter* filter, int group, bool exactmatch, bool autodelete) {
  if (!filter) return;
  auto* registry = dynamic_cast<CFGFilterRegistry*>(filter);
  IMoniker* moniker = registry ? registry->GetMoniker() : nullptr;
  const CLSID clsid = filter->GetCLSID();

  // Entries are compared in insertion order, so a do-not-use entry blocks only what comes after
  // it. Equal monikers count only within one group.
  for (const Entry& entry : m_entries) {
    bool refused = entry.filter == filter;
    // A do-not-use entry blocks its class in every group.
    if (!refused && clsid != GUID_NULL && clsid == entry.filter->GetCLSID())
      refused = entry.filter->GetMerit() == MERIT64_DO_NOT_USE || entry.filter->GetName() == filter->GetName();
    if (!refused && moniker && entry.group == group) {
      auto* other = dynamic_cast<CFGFilterRegistry*>(entry.filter);
      refused = other && other->GetMoniker() && moniker->IsEqual(other->GetMoniker()) == S_OK;
    }
    if (refused) {
      if (autodelete) delete filter;
      return;
    }
  }

  m_entries.push_back({int(m_entries.size()), filter, group, exactmatch, autodelete});
  // An empty cache means "sort again".
  m_sorted.clear();
}

// Lower groups and higher merits go first. For one class, a file descriptor precedes a registered
// one. The index settles ties, making the order total for std::sort.
bool CFGFilterList::SortedEntryLess(const Entry& a, const Entry& b) {
  if (a.group != b.group) return a.group < b.group;
  const UINT64 ma = a.filter->GetMerit(), mb = b.filter->GetMerit();
  if (ma != mb) return ma > mb;
  if (a.filter->GetCLSID() == b.filter->GetCLSID()) {
    const bool fa = dynamic_cast<CFGFilterFile*>(a.filter) != nullptr;
    const bool fb = dynamic_cast<CFGFilterFile*>(b.filter) != nullptr;
    if (fa != fb) return fa;
  }
  if (a.exactmatch != b.exactmatch) return a.exactmatch;
  return a.index < b.index;
}

const std::vector<CFGFilter*>& CFGFilterList::GetFilters() {
  if (m_sorted.empty()) {
    std::vector<Entry> entries = m_entries;
    std::sort(entries.begin(), entries.end(), SortedEntryLess);
    // Blocking entries stay in m_entries but are not handed out.
    for (const Entry& entry : entries)
      if (entry.filter->GetMerit() >= MERIT64_DO_USE) m_sorted.push_back(entry.filter);
  }
  return m_sorted;
}
