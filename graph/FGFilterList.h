// The ordered candidate list through which the graph manager decides which
// filter to try first. Duplicates and blocked classes are refused when they
// are inserted; the rest is handed out by group, merit, kind, exactness and
// insertion order, without the descriptors below the do-use merit.
#pragma once

#include <vector>

#include "graph/FGFilter.h"

class CFGFilterList {
 public:
  CFGFilterList() = default;
  virtual ~CFGFilterList();

  CFGFilterList(const CFGFilterList&) = delete;
  CFGFilterList& operator=(const CFGFilterList&) = delete;

  // A refused descriptor carrying `autodelete` is deleted before the call
  // returns.
  void Insert(CFGFilter* filter, int group, bool exactmatch = false, bool autodelete = true);
  // Valid until the next insertion or the list's end.
  const std::vector<CFGFilter*>& GetFilters();
  void Clear();

  struct Entry {
    int index;
    CFGFilter* filter;
    int group;
    bool exactmatch;
    bool autodelete;
  };
  static bool SortedEntryLess(const Entry& a, const Entry& b);

 private:
  std::vector<Entry> m_entries;
  std::vector<CFGFilter*> m_sorted;
};
