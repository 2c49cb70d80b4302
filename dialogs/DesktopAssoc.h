// The player's file associations as a freedesktop desktop sees them: a
// desktop entry in the user's data folder ("applications/qmv-senq.desktop")
// and the user's MIME associations ("mimeapps.list" in the configuration
// folder), so the desktop's file managers open the player's file types with
// it. What the user had before stays in the lists behind the player's entry,
// so taking the player away gives the previous default back.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace desktop {

// The XDG folders, from the environment ($XDG_DATA_HOME, $XDG_CONFIG_HOME,
// $XDG_DATA_DIRS with their documented fall-backs below $HOME).
struct Folders {
  std::filesystem::path dataHome;
  std::filesystem::path configHome;
  std::vector<std::filesystem::path> dataDirs;
  static Folders FromEnvironment();
};

// The main player's desktop entry; the second edition has its own, so that
// registering one player never rewrites the other's.
inline constexpr std::string_view kDesktopId = "qmv-senq.desktop";
inline constexpr std::string_view kSecondEditionDesktopId = "qmv-zureda.desktop";

// The MIME types whose file-name pattern is exactly "*<dotted extension>",
// from the shared MIME database's globs2 files (the user's first), heaviest
// first, without repeats. Case is ignored unless the pattern says otherwise.
std::vector<std::string> MimeTypesForExtension(const Folders& folders, std::string_view dottedExtension);

// Whether a MIME type is one a media player takes over: audio and video
// types and the few media containers and playlists the database files under
// "application/". Extensions shared with other kinds of files (".o", ".spx")
// must not hand those files to the player.
bool IsMediaMimeType(std::string_view mimeType);

// What the desktop entry says. `program` is the POSIX path of the player.
struct EntryTexts {
  std::string program;
  std::string name;         // the application's name
  std::string comment;      // its description
  std::string enqueueName;  // the "add to playlist" action's name
};

// Writes (or rewrites) the desktop entry with `mimeTypes` as its MimeType
// list; the file is replaced whole, never left half written.
bool WriteDesktopEntry(const Folders& folders, const EntryTexts& texts, const std::vector<std::string>& mimeTypes,
                       std::string_view desktopId = kDesktopId);
// The MimeType list of the desktop entry; empty when there is none.
std::vector<std::string> ReadDesktopEntryMimeTypes(const Folders& folders, std::string_view desktopId = kDesktopId);
bool DesktopEntryExists(const Folders& folders, std::string_view desktopId = kDesktopId);
bool RemoveDesktopEntry(const Folders& folders, std::string_view desktopId = kDesktopId);

// A desktop entry's Exec argument quoted as the desktop entry rules ask.
std::string QuoteExecArgument(std::string_view argument);

// The lists of mimeapps.list.
enum class MimeList { Default, Added };

// Puts `desktopId` first in the MIME type's list (moving it there when it is
// already listed); the other entries stay behind it.
bool AddToMimeList(const Folders& folders, MimeList list, const std::string& mimeType, std::string_view desktopId);
// Takes `desktopId` out of the MIME type's list; a list left empty goes.
bool RemoveFromMimeList(const Folders& folders, MimeList list, const std::string& mimeType,
                        std::string_view desktopId);
// The MIME type's list in the user's mimeapps.list, in order.
std::vector<std::string> ReadMimeList(const Folders& folders, MimeList list, const std::string& mimeType);
// The MIME types whose lists in the user's mimeapps.list name `desktopId`,
// in the order they first appear.
std::vector<std::string> MimeTypesListing(const Folders& folders, std::string_view desktopId);

}  // namespace desktop
