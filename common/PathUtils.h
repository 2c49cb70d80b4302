// Path utilities of the player: taking paths apart, joining and canonicalising
// them at any length, extensions, shortcut files and folder expansion.
//
// Short paths go through the shell's path functions, which work in MAX_PATH
// buffers; once a path, a part or a result reaches 260 characters the joining
// and canonicalising operations switch to the long-path rules below
// (GetPathRoot, CanonicalizeLongPath, CombineLongPath). Failure is an empty
// result or false, never an exception for ordinary input. Only
// GetModuleFilePath, ResolveShortcut, CollectSubfoldersRecursive and
// ExpandFolderList look at the disk.
//
// Arguments are CString, so a string-resource id passed as a text pointer
// (MAKEINTRESOURCE) is loaded from the program's string table.
#pragma once

#include <list>

#include "platform/text/atlstr.h"

// ---- Taking paths apart (the input is not changed) ----
// The last component, also of a folder path with a trailing backslash (C:\a\b\ gives b).
CString GetLastPathComponent(const CString& path);
// The path without its last component and without a trailing backslash.
CString GetParentFolder(const CString& path);
// The file name without folder and extension.
CString GetFileTitle(const CString& path);
// The path without its extension; a final .partN.rar counts as one extension.
CString RemoveFileExtension(const CString& path);
// The last component of a path or URL; a URL's is unescaped.
CString FileNameFromPathOrUrl(const CString& pathOrUrl);
// Without every leading and trailing double quote.
CString TrimQuotes(const CString& text);
// TAB, LF, CR and " * / : < > ? \ | become '_'.
CString MakeSafeFileName(const CString& text);

// ---- The program's own location ----
CString GetModuleFilePath();
// The program's file path, or with false its folder without trailing backslash.
CString GetExecutablePath(bool withFileName = false);

// ---- Joining, canonicalising and changing paths ----
// out = the two parts joined; empty when they cannot be joined.
void CombinePathInto(CString& out, const CString& first, const CString& second);
CString CombinePath(const CString& first, const CString& second);
// True when appended; on failure of the long-path way the path becomes empty.
bool AppendToPath(CString& path, const CString& more);
// "." and ".." removed; empty when the path cannot be canonicalised.
void CanonicalizePath(CString& path);
// PathCanonicalizeW into a MAX_PATH buffer; the path becomes the buffer's content.
void CanonicalizeShortPath(CString& path);
void AddTrailingBackslash(CString& path);
// True when an extension was added (none is added over an existing one).
bool AddDefaultExtension(CString& path, const CString& extension = L".exe");
bool ReplaceFileExtension(CString& path, const CString& extension);
// The target relative to the folder, or the target unchanged when no relative
// form exists; *isRelative tells which.
CString MakeRelativePath(const CString& fromFolder, const CString& target, bool* isRelative = nullptr);

// ---- Long-path rules ----
// Where the rest of the path begins after its root (the root goes to `root`):
// 0 for no root, -1 for an invalid one. "C:" and "C:\x" give 3 and "C:\";
// "\\server\share\x" gives 15 and "\\server\share"; "\\?\C:\x" gives 7.
int GetPathRoot(const CString& path, CString& root);
bool CanonicalizeLongPath(const CString& path, CString& result);
bool CombineLongPath(const CString& folder, const CString& file, CString& result);
// True for a component made only of '.' and ' ' (the empty one included), or
// holding '?' or '*'.
bool IsInvalidPathComponent(const CString& component);

// ---- Tests and shell ----
bool IsShortcutFile(const CString& path);
// The target of a shortcut file (a shell link file, or a symbolic link) as
// the shell's link object finds it, or the empty text on any failure (also
// when the target is gone). COM must be initialised on the calling thread.
CString ResolveShortcut(const CString& path);
// True when the path lies strictly below the folder. Both sides are
// canonicalised first, so "..", "." and doubled separators cannot lead out of
// the folder, and then followed through the file system's links, so a link
// inside the folder cannot lead out of it either; the web server relies on
// this for requested paths. Names compare as the file system compares them:
// exactly (only the drive letter in either case). Paths no drive maps are
// judged by their text alone.
bool IsPathInsideFolder(const CString& path, const CString& folder);
// Appends every folder below `folder`, depth first in enumeration order.
// Folders reached through links are listed but not entered, so a link loop
// cannot recurse forever.
void CollectSubfoldersRecursive(const CString& folder, std::list<CString>& list);
// Inserts after each folder entry (or shortcut to one) its sub-folders.
void ExpandFolderList(std::list<CString>& list);
