/*
 * Converts favourites between one line of text and their parts. A record is a list of elements
 * joined by semicolons: name, position, relative-drive flag, then the files. JoinBySemicolon and
 * SplitBySemicolon share one escaping rule, so a change to either needs the matching change in the
 * other. ToRecord and Parse build on them, and ApplyRelativeDrive adapts the parsed files to the
 * drive of a given path.
 */
#include "dialogs/FavoriteRecord.h"

#include "common/TimeFormat.h"
#include "platform/shell/shlwapi.h"
#include "platform/text/crt_format.h"

CString JoinBySemicolon(const std::vector<CString>& elements) {
  CString text;
  for (size_t i = 0; i < elements.size(); ++i) {
    const CString& element = elements[i];
    const bool last = i + 1 == elements.size();
    for (int at = 0; at < element.GetLength(); ++at) {
      const wchar_t c = element[at];
      if (c == L';') {
        // The backslashes right before it doubled, then one more: odd.
        int run = 0;
        while (run < at && element[at - 1 - run] == L'\\') ++run;
        // The run itself is already in the text, so run + 1 more make an odd total: one backslash
        // before the semicolon gives three.
        for (int k = 0; k < run + 1; ++k) text += L'\\';
        text += L';';
        continue;
      }
      text += c;
      // Trailing backslashes before a separator are doubled: even.
      if (c == L'\\' && !last) {
        bool trailing = true;
        for (int rest = at + 1; rest < element.GetLength(); ++rest)
          if (element[rest] != L'\\') trailing = false;
        if (trailing) text += L'\\';
      }
    }
    if (!last) text += L';';
  }
  return text;
}

// Undoes the joining. Backslashes count as escapes only right before a semicolon. A positive limit
// caps the number of elements: a;b;c with limit 2 gives a and b;c. Even an empty text yields one
// element, so front() is valid.
CString SplitBySemicolon(const CString& text, std::vector<CString>& elements, int limit, bool trim) {
  elements.clear();
  CString current;
  for (int at = 0; at < text.GetLength(); ++at) {
    const wchar_t c = text[at];
    if (c == L'\\') {
      int run = 0;
      while (at + run < text.GetLength() && text[at + run] == L'\\') ++run;
      if (at + run < text.GetLength() && text[at + run] == L';') {
        // An odd run escapes the ';': half of the rest are the element's.
        const bool escaped = run % 2 == 1;
        for (int k = 0; k < run / 2; ++k) current += L'\\';
        at += run;
        const bool separates = !escaped && (limit <= 0 || static_cast<int>(elements.size()) < limit - 1);
        if (separates) {
          if (trim) current.Trim();
          elements.push_back(current);
          current.Empty();
        } else if (escaped) {
          current += L';';
        } else {
          // Past the limit the text is kept as it stands: half of the run was added above, and
          // this is the other half.
          for (int k = 0; k < run / 2; ++k) current += L'\\';
          current += L';';
        }
        continue;
      }
      for (int k = 0; k < run; ++k) current += L'\\';
      // One less than the run, since the loop's own step adds the last.
      at += run - 1;
      continue;
    }
    if (c == L';' && (limit <= 0 || static_cast<int>(elements.size()) < limit - 1)) {
      if (trim) current.Trim();
      elements.push_back(current);
      current.Empty();
      continue;
    }
    current += c;
  }
  if (trim) current.Trim();
  elements.push_back(current);
  return elements.front();
}

// Missing elements keep the values of a fresh FileFavorite, and everything after the third is a
// file.
bool FileFavorite::Parse(const CString& record, FileFavorite& favorite, std::vector<CString>& files) {
  favorite = FileFavorite{};
  files.clear();
  std::vector<CString> elements;
  SplitBySemicolon(record, elements);
  size_t next = 0;
  if (next < elements.size()) favorite.name = elements[next++];
  if (next < elements.size()) {
    // A position without marks, such as 50000000, fills only `start`; the marks keep their initial
    // values.
    swscanf_s(elements[next++].GetString(), L"%I64d:%I64d:%I64d", &favorite.start, &favorite.markA, &favorite.markB);
    if (favorite.start < 0) favorite.start = 0;
  }
  if (next < elements.size()) swscanf_s(elements[next++].GetString(), L"%d", &favorite.relativeDrive);
  while (next < elements.size()) files.push_back(elements[next++]);
  return true;
}

// With a relative drive and both marks but no start, the result is [RD][A-B].
CString FileFavorite::ToDescription() const {
  CString description;
  if (relativeDrive) description += L"[RD]";
  if (start > 0) description += L"[" + FormatReferenceTime(start) + L"]";
  if (markA > 0 || markB > 0) {
    CString marks;
    if (markA > 0) marks += L"A";
    if (markB > 0) marks += L"-B";
    description += L"[" + marks + L"]";
  }
  return description;
}

// Without marks the position is the start alone: Film;50000000;0;D:\a.mkv.
CString FileFavorite::ToRecord(const std::vector<CString>& files) const {
  std::vector<CString> elements{name};
  CString position;
  if (markA > 0 || markB > 0)
    position.Format(L"%I64d:%I64d:%I64d", start, markA, markB);
  else
    position.Format(L"%I64d", start);
  elements.push_back(position);
  CString flag;
  flag.Format(L"%d", relativeDrive);
  elements.push_back(flag);
  elements.insert(elements.end(), files.begin(), files.end());
  return JoinBySemicolon(elements);
}

namespace {

CString PathRoot(const CString& path) {
  // A writable copy with its terminating null, because the shell function shortens the text in
  // place.
  std::vector<wchar_t> buffer(path.GetString(), path.GetString() + path.GetLength() + 1);
  if (!::PathStripToRootW(buffer.data())) return CString();
  return CString(buffer.data());
}

}  // namespace

// Puts each file on the root of `ownPath`: with E:\player\x.exe, D:\films\a.mkv becomes
// E:\films\a.mkv. An `ownPath` without a root changes nothing.
void ApplyRelativeDrive(std::vector<CString>& files, const CString& ownPath) {
  const CString ownRoot = PathRoot(ownPath);
  if (ownRoot.IsEmpty()) return;
  for (CString& file : files) {
    const CString root = PathRoot(file);
    if (root.CompareNoCase(ownRoot) == 0) continue;
    LPCWSTR rest = ::PathSkipRootW(file);
    // A file without a root has no part to skip and is appended whole.
    file = ownRoot + (rest ? rest : file.GetString());
  }
}
