// Filter descriptors: what the graph manager knows about a filter before any
// instance of it exists (identity, rank, accepted media types, how a source
// filter recognises its input) and how it makes one.
#pragma once

#include <vector>

#include "platform/base/types.h"
#include "platform/com/atlbase.h"
#include "platform/com/objidl.h"
#include "platform/dshow/strmif.h"
#include "platform/text/atlstr.h"

// A DirectShow merit shifted left by 16 bits: the low 16 bits rank descriptors
// that share a DirectShow merit, the high 16 bits rank above all of them.
inline constexpr UINT64 MERIT64(UINT64 merit) { return merit << 16; }
inline constexpr UINT64 MERIT64_DO_NOT_USE = MERIT64(MERIT_DO_NOT_USE);
inline constexpr UINT64 MERIT64_DO_USE = MERIT64(MERIT_DO_NOT_USE + 1);
inline constexpr UINT64 MERIT64_ABOVE_DSHOW = UINT64(1) << 48;

using ExtraInterfaces = std::vector<ATL::CComPtr<IUnknown>>;

class CFGFilter {
 public:
  CFGFilter(const CLSID& clsid, const CStringW& name = L"", UINT64 merit = MERIT64_DO_USE);
  virtual ~CFGFilter() = default;

  CFGFilter(const CFGFilter&) = delete;
  CFGFilter& operator=(const CFGFilter&) = delete;

  // On success `ppBF` holds the new filter with one reference; `extra`
  // receives objects that must live as long as the filter.
  virtual HRESULT Create(IBaseFilter** ppBF, ExtraInterfaces& extra) = 0;

  CLSID GetCLSID() const { return m_clsid; }
  const CStringW& GetName() const { return m_name; }
  UINT64 GetMerit() const { return m_merit; }
  const std::vector<GUID>& GetTypes() const { return m_types; }

  void SetMerit(UINT64 merit) { m_merit = merit; }
  void SetName(const CStringW& name) { m_name = name; }

  void AddMediaTypePair(const GUID& majortype, const GUID& subtype);
  // Replaces the pairs (major type, subtype, ...).
  void SetMediaTypes(const std::vector<GUID>& types) { m_types = types; }
  // `types` is read in (major, subtype) pairs; a trailing odd element is
  // ignored. Loose matching treats GUID_NULL on either side as a wildcard;
  // exact matching needs equal GUIDs and a descriptor pair without GUID_NULL.
  bool MatchesMediaTypes(const std::vector<GUID>& types, bool exact) const;
  bool MatchesMediaTypes(const GUID* types, size_t count, bool exact) const;

  // Appended to directly by the filter tables and by source selection.
  std::vector<CStringW> m_protocols, m_extensions, m_chkbytes;

 protected:
  CLSID m_clsid;
  CStringW m_name;
  UINT64 m_merit;
  std::vector<GUID> m_types;
};

// While one of these lives on a thread, registry descriptors made on that
// thread find instances registered under a friendly name through one index
// of the filter category, built when the scope begins, instead of walking the
// category each time. For a burst of descriptors (a manager's tables).
class CFilterInstanceIndexScope {
 public:
  CFilterInstanceIndexScope();
  ~CFilterInstanceIndexScope();
  CFilterInstanceIndexScope(const CFilterInstanceIndexScope&) = delete;
  CFilterInstanceIndexScope& operator=(const CFilterInstanceIndexScope&) = delete;
  // The instance subkey whose "CLSID" value names the class; empty when none.
  static bool Lookup(const CLSID& clsid, CStringW& subkey, bool& indexed);

 private:
  std::vector<std::pair<CLSID, CStringW>> m_entries;
  CFilterInstanceIndexScope* m_outer;
};

// A filter the system knows: by moniker, by moniker display name or by class
// identifier. Constructors never fail for lack of registry data; they leave
// the fields as they were.
class CFGFilterRegistry : public CFGFilter {
 public:
  explicit CFGFilterRegistry(IMoniker* moniker);
  CFGFilterRegistry(const CStringW& displayName, UINT64 merit = MERIT64_DO_USE);
  CFGFilterRegistry(const CLSID& clsid, UINT64 merit = MERIT64_DO_USE);

  HRESULT Create(IBaseFilter** ppBF, ExtraInterfaces& extra) override;

  const CStringW& GetDisplayName() const { return m_displayName; }
  IMoniker* GetMoniker() const { return m_moniker; }

  // Takes the registered merit and the input pins' media types from a
  // "FilterData" value. Public so that the tables can feed data they read
  // themselves.
  void ReadFilterDataBlob(const BYTE* data, size_t length);

 protected:
  void ReadMonikerProperties();

  CStringW m_displayName;
  ATL::CComPtr<IMoniker> m_moniker;

 private:
  bool ParseWithMapper(const BYTE* data, size_t length);
  void ParseByLayout(const BYTE* data, size_t length);
  void SetRegisteredMerit(DWORD merit);
};

// A filter created straight from a module file, without registration.
class CFGFilterFile : public CFGFilter {
 public:
  CFGFilterFile(const CLSID& clsid, const CStringW& path, const CStringW& name = L"", UINT64 merit = MERIT64_DO_USE);

  HRESULT Create(IBaseFilter** ppBF, ExtraInterfaces& extra) override;

  const CStringW& GetPath() const { return m_path; }

 protected:
  CStringW m_path;
};
