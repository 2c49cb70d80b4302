// The media format table: every kind of media the player knows, by file
// extension, in categories with a label, a description and two flags. The
// user's extension changes live in the profile section "FileFormats2".
#pragma once

#include <vector>

#include "platform/mfc/core/afxtempl.h"
#include "platform/text/atlstr.h"

// One category. The order of `extensions` matters to the open filters.
class CMediaFormatCategory {
 public:
  CMediaFormatCategory() = default;
  // `extensions` is split at blanks; leading dots are dropped.
  CMediaFormatCategory(const CString& label, const CString& description, const CString& extensions,
                       bool audioOnly = false, bool associable = true);
  CMediaFormatCategory(const CMediaFormatCategory&) = default;
  CMediaFormatCategory& operator=(const CMediaFormatCategory&) = default;
  virtual ~CMediaFormatCategory() = default;

  // Writes the extensions to, or reads them from, "FileFormats2".
  void SyncWithProfile(bool save);
  // Takes a text of extensions with or without dots; the built-in ones stay.
  void SetDottedExtensions(const CString& text);
  CString GetDottedExtensions() const;
  CString GetDottedDefaultExtensions() const;
  // "*.ext1;*.ext2" for the open dialogs.
  CString GetFilterPattern() const;

  CString label;
  CString description;
  std::vector<CString> extensions;
  std::vector<CString> defaultExtensions;
  bool audioOnly = false;
  bool associable = true;
};

class CMediaFormats : public CArray<CMediaFormatCategory, CMediaFormatCategory&> {
 public:
  virtual ~CMediaFormats() = default;

  // Load: the built-in table with the user's extensions. Save: rewrites the
  // whole "FileFormats2" section from the table as it stands.
  void BuildTable(bool save);
  // The first associable category (audio-only ones alone with `audioOnly`)
  // that lists the extension; dots before it do not count. Null when none.
  CMediaFormatCategory* FindCategoryByExt(CString ext, bool audioOnly = false);
  // 3 (Flash) for a .swf file, else 0 (DirectShow).
  static int GetEngineForPath(CString path);
  // "Media files (all types)|patterns|description|patterns|...|All files (*.*)|*.*||"
  // with one mask per pair of the filter text.
  void BuildOpenFilter(CString& filter, std::vector<CString>& masks) const;
  void BuildAudioOpenFilter(CString& filter, std::vector<CString>& masks) const;
};

// Whether Explorer hides the extensions of known file types.
bool IsExplorerHidingExtensions();

// The texts joined with `separator` between them.
CString JoinList(const std::vector<CString>& list, wchar_t separator);
