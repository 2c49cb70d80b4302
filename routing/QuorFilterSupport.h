// The suite's private filters: modules in the "QuorFilters" folder beside the
// program, listed only when their file is there and created through their own
// class factory, without registration and without system error dialogs.
#pragma once

#include "graph/FGFilter.h"

namespace QuorFilterSupport {

// The program's folder joined with "QuorFilters" and `fileName`.
CStringW PrivateFilterPath(const CStringW& fileName);
// The file is there and is no folder.
bool IsPrivateFilePresent(const CStringW& path);

// Any private module's filter.
class OptionalFilter : public CFGFilterFile {
 public:
  OptionalFilter(const CLSID& clsid, const CStringW& fileName, const CStringW& name, UINT64 merit);
  ~OptionalFilter() override = default;
  HRESULT Create(IBaseFilter** ppBF, ExtraInterfaces& extra) override;

 private:
  CStringW m_privatePath;
};

// The tracker-module source of "Quor-MOD.ax".
class ModSource : public CFGFilterFile {
 public:
  ModSource();
  HRESULT Create(IBaseFilter** ppBF, ExtraInterfaces& extra) override;

  static CStringW ModulePath();
  static bool IsInstalled();
};

}  // namespace QuorFilterSupport
