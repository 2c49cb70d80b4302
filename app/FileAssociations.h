// What the start-up's association switches need of the desktop integration's
// file associations. Until the integration installs its own, a stand-in
// that registers nothing answers (every call fails or finds nothing).
#pragma once

#include <vector>

#include "app/MediaFormats.h"
#include "platform/text/atlstr.h"

class IFileAssociations {
 public:
  virtual ~IFileAssociations() = default;
  // Registers the program as a default-programs client.
  virtual bool RegisterApp() = 0;
  // The icon library's version; false when there is no icon library.
  virtual bool GetIconLibVersion(UINT* version) = 0;
  // Registers (or unregisters) every extension of the category.
  virtual bool RegisterFormat(const CMediaFormatCategory& category, bool reg, bool contextMenu, bool icon) = 0;
  virtual void UnregisterShellDropTargets() = 0;
  // The extensions associated with the program.
  virtual void GetAssociatedExtensions(const CMediaFormats& formats, std::vector<CString>& extensions) = 0;
  virtual void ReAssocIcons(const std::vector<CString>& extensions) = 0;
  // Whether the shell keeps the program's files off its recent-documents
  // list; `updateRegistry` writes it on every associated file type.
  virtual void SetNoRecentDocs(bool /*noRecentDocs*/, bool /*updateRegistry*/) {}
};

// The associations in use (the stand-in until one is set); null puts the
// stand-in back.
IFileAssociations& FileAssociations();
void SetFileAssociations(IFileAssociations* associations);
