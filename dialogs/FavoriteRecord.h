// The favourite record: a favourite's elements joined into one text with ';'
// between them (profile sections "Favorites\Files", "Favorites\DVDs",
// "Favorites\Devices"), and the parsed form of a file favourite.
//
// Escaping: a ';' inside an element is written after an odd run of
// backslashes, a separating ';' after an even one (none, or an element's own
// trailing backslashes doubled), so an element ending in a backslash ("D:\Music\")
// reads back as it was written. Backslashes anywhere else are written singly,
// as records always had them, and records written before this still read:
// "\;" is an escaped ';' in both.
#pragma once

#include <vector>

#include "platform/base/types.h"
#include "platform/text/atlstr.h"

CString JoinBySemicolon(const std::vector<CString>& elements);
// The elements, each trimmed of white space at both ends unless asked not
// to; at least one. With a limit above 0, the last of `limit` elements takes
// the rest of the text. Returns the first element; `elements` gets them all.
CString SplitBySemicolon(const CString& text, std::vector<CString>& elements, int limit = 0, bool trim = true);

// A relative-drive favourite's files on the drive the player runs from: each
// path whose root (drive or share) differs, ignoring case, from the root of
// `ownPath` gets that root in place of its own.
void ApplyRelativeDrive(std::vector<CString>& files, const CString& ownPath);

struct FileFavorite {
  CString name;
  LONGLONG start = 0;  // 100-ns units
  LONGLONG markA = 0;
  LONGLONG markB = 0;
  int relativeDrive = 0;

  // Always true: a record has at least one element.
  static bool Parse(const CString& record, FileFavorite& favorite, std::vector<CString>& files);
  // "[RD]", "[hh:mm:ss]" of the start and "[A-B]" of the marks, as they apply.
  CString ToDescription() const;
  // The record of the favourite with its files.
  CString ToRecord(const std::vector<CString>& files) const;
};
