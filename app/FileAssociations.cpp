/*
 * Holds the process-wide pointer through which callers reach the file associations; it is never
 * null, so they need no check.
 */
#include "app/FileAssociations.h"

namespace {

class NoFileAssociations final : public IFileAssociations {
 public:
  bool RegisterApp() override { return false; }
  bool GetIconLibVersion(UINT*) override { return false; }
  bool RegisterFormat(const CMediaFormatCategory&, bool, bool, bool) override { return false; }
  void UnregisterShellDropTargets() override {}
  void GetAssociatedExtensions(const CMediaFormats&, std::vector<CString>& extensions) override { extensions.clear(); }
  void ReAssocIcons(const std::vector<CString>&) override {}
};

NoFileAssociations g_none;
IFileAssociations* g_current = &g_none;

}  // namespace

IFileAssociations& FileAssociations() { return *g_current; }

// Ownership stays with the caller: an installed object must live until another, or null, replaces
// it.
void SetFileAssociations(IFileAssociations* associations) { g_current = associations ? associations : &g_none; }
