// CFileAssoc: the player's registration with the shell. One ProgID per file
// extension ("qmvsenq64" and the dotted extension) with a play and an
// add-to-playlist verb and its icon, the default-programs client entry, the
// folder verbs, the AutoPlay handlers, the two drop-target classes, and the
// icon refresh that follows a new icon library. Everything lives in the
// registry; on a freedesktop desktop the same associations are also published
// as a desktop entry and MIME associations (dialogs/DesktopAssoc.h), so the
// desktop offers the player for its file types.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/FileAssociations.h"
#include "app/MediaFormats.h"
#include "dialogs/DesktopAssoc.h"
#include "platform/com/atlbase.h"
#include "platform/shell/shobjidl.h"
#include "platform/text/atlstr.h"

class CFileAssoc {
 public:
  enum class AssocState { None = 0, Some = 1, All = 2 };

  // The bound icon library; unloaded when the last reference goes. Exists
  // only when both exports were found.
  struct IconLib {
    using GetIconIndexFunc = int (*)(LPCWSTR);
    using GetIconLibVersionFunc = UINT (*)();
    GetIconIndexFunc GetIconIndex = nullptr;
    GetIconLibVersionFunc GetIconLibVersion = nullptr;
    HMODULE hLib = nullptr;

    IconLib(GetIconIndexFunc index, GetIconLibVersionFunc version, HMODULE module)
        : GetIconIndex(index), GetIconLibVersion(version), hLib(module) {}
    IconLib(const IconLib&) = delete;
    IconLib& operator=(const IconLib&) = delete;
    ~IconLib();
  };

  struct AutoPlayHandler {
    CString verb;
    CString cmd;
    UINT action = 0;
  };
  static constexpr int kAutoPlayHandlerCount = 4;

  // How the icon check asks the user whether to re-register the icons. The
  // default shows the system's task dialog (None where there is none); tests
  // answer themselves.
  enum class IconAnswer { Yes, No, None };
  using IconPrompt = std::function<IconAnswer()>;
  // How the icon check starts the program's /iconsassoc run with elevation;
  // true when it ran. The default goes through the shell with "runas".
  using ElevatedRun = std::function<bool(const CString& program, const CString& parameters)>;

  // For the running program.
  CFileAssoc();
  // For the program at `programPath` (a Windows path); the icon library is
  // looked for in its folder.
  explicit CFileAssoc(const CString& programPath);
  ~CFileAssoc();
  CFileAssoc(const CFileAssoc&) = delete;
  CFileAssoc& operator=(const CFileAssoc&) = delete;

  bool RegisterApp();
  bool Register(CString ext, CString label, bool reg, bool contextMenu, bool withIcon);
  bool SetFileAssociation(const CString& ext, const CString& progId, bool reg);
  bool IsRegistered(const CString& ext) const;
  bool HasFileContextMenuEntries(const CString& ext) const;
  bool RegisterFormat(const CMediaFormatCategory& category, bool reg, bool contextMenu, bool withIcon);
  AssocState GetFormatRegistrationState(const CMediaFormatCategory& category) const;
  AssocState GetFormatContextMenuState(const CMediaFormatCategory& category) const;
  bool GetAssociatedExtensions(std::vector<CString>& list) const;
  void SetNoRecentDocs(bool noRecentDocs, bool updateRegistry = false);
  std::shared_ptr<const IconLib> GetIconLib() const;
  bool RegisterShellDropTargets() const;
  bool UnregisterShellDropTargets() const;

  // Icon refresh.
  bool ReAssocIcons(const std::vector<CString>& exts) const;
  void CheckIconsAssoc();
  void CheckIconsAssocAsync();
  void SetIconPrompt(IconPrompt prompt) { m_iconPrompt = std::move(prompt); }
  void SetElevatedRun(ElevatedRun run) { m_elevatedRun = std::move(run); }
  // Whether the icon check counts the user as an administrator; the default
  // asks the shell.
  void SetIsAdministrator(std::function<bool()> isAdmin) { m_isAdmin = std::move(isAdmin); }
  // Waits (dispatching COM calls) until no background icon check runs.
  void WaitForIconCheck() const;

  // AutoPlay handlers and folder verbs.
  bool RegisterAutoPlay(int i, bool reg);
  bool IsAutoPlayRegistered(int i) const;
  bool RegisterFolderVerbs(bool reg);
  bool HasFolderVerbs() const;

  // The desktop's side; tests point it at folders of their own.
  void SetDesktopFolders(const desktop::Folders& folders) { m_desktop = folders; }
  const desktop::Folders& GetDesktopFolders() const { return m_desktop; }

  const CString& GetOpenCommand() const { return m_openCommand; }
  const CString& GetEnqueueCommand() const { return m_enqueueCommand; }
  const CString& GetIconLibPath() const { return m_iconLibPath; }
  static CString GetProgID(const CString& ext) { return ProgIdPrefix() + ext; }
  // The edition's ProgID prefix: both players register side by side.
  static CString ProgIdPrefix();

 private:
  CString GetIconPath(const CString& ext) const;
  static IconAnswer AskWithTaskDialog();
  static bool RunElevated(const CString& program, const CString& parameters);
  const std::vector<std::string>& MimeTypesOf(const CString& ext) const;
  CString AppIcon() const;
  bool EnsureRegistration();
  // The desktop's side of one extension, of the folder verbs and of an
  // AutoPlay handler; failures there do not fail the registry's side.
  void PublishExtension(const CString& ext, bool reg);
  void PublishMimeTypes(const std::vector<std::string>& types, desktop::MimeList list, bool reg);
  void RefreshDesktopEntry();

  CString m_programPath;
  // Members in the order the shell registration describes them.
  CString m_iconLibPath;
  // The names the edition registers under (the constructor fills them).
  CString m_strRegisteredAppName;
  const CString m_strOldAssocKey = L"PreviousRegistration";
  CString m_strRegisteredAppKey;
  CString m_strRegAppFileAssocKey;
  CString m_openCommand;
  CString m_enqueueCommand;
  CString m_playDropTarget;
  CString m_addDropTarget;
  CString m_playDropTargetName;
  CString m_addDropTargetName;
  CString m_autorunProgId;
  bool m_bNoRecentDocs = false;
  CComPtr<IApplicationAssociationRegistration> m_pAAR;
  std::mutex m_checkIconsAssocMutex;
  HANDLE m_checkIconsAssocInactiveEvent = nullptr;
  AutoPlayHandler m_handlers[kAutoPlayHandlerCount];

  IconPrompt m_iconPrompt;
  ElevatedRun m_elevatedRun;
  std::function<bool()> m_isAdmin;
  desktop::Folders m_desktop;
  // The edition's desktop entry ("qmv-senq.desktop" or "qmv-zureda.desktop").
  std::string_view m_desktopId = desktop::kDesktopId;
  mutable std::mutex m_mimeCacheLock;
  mutable std::map<std::string, std::vector<std::string>> m_mimeCache;
};

// The start-up switches' view of a CFileAssoc (app/FileAssociations.h).
class CFileAssocSwitches final : public IFileAssociations {
 public:
  explicit CFileAssocSwitches(CFileAssoc& assoc) : m_assoc(assoc) {}
  bool RegisterApp() override { return m_assoc.RegisterApp(); }
  bool GetIconLibVersion(UINT* version) override;
  bool RegisterFormat(const CMediaFormatCategory& category, bool reg, bool contextMenu, bool icon) override {
    return m_assoc.RegisterFormat(category, reg, contextMenu, icon);
  }
  void UnregisterShellDropTargets() override { m_assoc.UnregisterShellDropTargets(); }
  void GetAssociatedExtensions(const CMediaFormats&, std::vector<CString>& extensions) override {
    m_assoc.GetAssociatedExtensions(extensions);
  }
  void ReAssocIcons(const std::vector<CString>& extensions) override { m_assoc.ReAssocIcons(extensions); }
  void SetNoRecentDocs(bool noRecentDocs, bool updateRegistry) override {
    m_assoc.SetNoRecentDocs(noRecentDocs, updateRegistry);
  }

 private:
  CFileAssoc& m_assoc;
};
