/*
 * Translates between language names, ISO codes and locale identifiers by scanning
 * Iso639LanguageTable. A public function picks a finder, which normalises a code with MakeKey and
 * returns a pointer to the matching row or null; the function then widens the row's name or copies
 * out one of its codes. Nothing is cached or changed, so calls need no order. The functions differ
 * in their answer to a miss: an empty text, 0, "unk" or the code itself.
 */
#include "common/LanguageCodes.h"

#include <cstring>
#include <string>

#include "platform/text/nls.h"

namespace {

// The table's names are Windows-1252 bytes whatever the process's ANSI code
// page is; decoding them as 1252 keeps "Bokmål" and "Gwich’in" intact on every
// system.
constexpr UINT kTableCodePage = 1252;

// The explicit length leaves the terminator out of the conversion, and as 1252 has one byte per
// character, `length` wide characters are room enough. An empty name returns early because
// MultiByteToWideChar rejects a length of 0.
CString WidenTableName(const char* name) {
  const int length = static_cast<int>(std::strlen(name));
  if (length == 0) {
    return CString();
  }
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  const int written = MultiByteToWideChar(kTableCodePage, 0, name, length, wide.data(), length);
  if (written <= 0) {
    return CString(name);
  }
  return CString(wide.c_str(), written);
}

// At most `width` leading characters with ASCII letters lowered.
std::string MakeKey(LPCSTR code, std::size_t width) {
  std::string key;
  if (code == nullptr) {
    return key;
  }
  // Stops at the terminator, so a code shorter than `width` gives a shorter key, which equals no
  // full-length code; "ENG" with width 2 gives "en".
  for (std::size_t i = 0; i < width && code[i] != '\0'; ++i) {
    char c = code[i];
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
    key.push_back(c);
  }
  return key;
}

const LanguageCodeRow* FindByIso6391(LPCSTR code) {
  const std::string key = MakeKey(code, 2);
  // Rows without a two-letter code hold an empty text, which an empty key would match.
  if (key.empty()) {
    return nullptr;
  }
  for (const LanguageCodeRow& row : Iso639LanguageTable) {
    if (key == row.iso6391) {
      return &row;
    }
  }
  return nullptr;
}

const LanguageCodeRow* FindByIso6392(LPCSTR code) {
  const std::string key = MakeKey(code, 3);
  for (const LanguageCodeRow& row : Iso639LanguageTable) {
    if (key == row.iso6392) {
      return &row;
    }
  }
  return nullptr;
}

const LanguageCodeRow* FindByLcid(LCID lcid) {
  for (const LanguageCodeRow& row : Iso639LanguageTable) {
    if (row.lcid == lcid) {
      return &row;
    }
  }
  return nullptr;
}

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// "de-" stands for the ISO 639-1 code "de". Only letters count, so that the
// code "---" of "No subtitles" is still looked up as a three-letter code.
bool IsTwoLettersAndHyphen(LPCSTR code) {
  // The tests run left to right and stop at the first failure, so a short code is not read past
  // its terminator.
  return code != nullptr && IsAsciiLetter(code[0]) && IsAsciiLetter(code[1]) && code[2] == '-';
}

}  // namespace

CString LanguageNameFromIso6391(LPCSTR code) {
  const LanguageCodeRow* row = FindByIso6391(code);
  return row ? WidenTableName(row->name) : CString();
}

CString LanguageNameFromIso6392(LPCSTR code) {
  const LanguageCodeRow* row = FindByIso6392(code);
  if (row) {
    return WidenTableName(row->name);
  }
  return code ? CString(code) : CString();
}

CString LanguageNameFromCode(LPCSTR code) {
  const std::size_t length = code ? std::strlen(code) : 0;
  if (length == 2) {
    return LanguageNameFromIso6391(code);
  }
  if (length == 3) {
    if (IsTwoLettersAndHyphen(code)) {
      return LanguageNameFromIso6391(code);
    }
    // Uses the finder itself, since LanguageNameFromIso6392 would echo an unknown code where an
    // empty name is due.
    const LanguageCodeRow* row = FindByIso6392(code);
    return row ? WidenTableName(row->name) : CString();
  }

  CString text = code ? CString(code) : CString();
  if (length == 5) {
    static const struct {
      const wchar_t* tag;
      const wchar_t* name;
    } kRegionalTags[] = {
        {L"pt-BR", L"Portuguese (Brazil)"},
        {L"pt-PT", L"Portuguese"},
        {L"zh-CN", L"Chinese (Simplified)"},
        {L"zh-TW", L"Chinese (Traditional)"},
    };
    for (const auto& entry : kRegionalTags) {
      // Case is ignored, so "PT-br" becomes "Portuguese (Brazil)"; a tag not listed, such as
      // "en-US", is returned as given.
      if (text.CompareNoCase(entry.tag) == 0) {
        return CString(entry.name);
      }
    }
  }
  return text;
}

CString LanguageNameFromLcid(LCID lcid) {
  const LanguageCodeRow* row = FindByLcid(lcid);
  return row ? WidenTableName(row->name) : CString();
}

CStringA Iso6392FromLcid(LCID lcid) {
  const LanguageCodeRow* row = FindByLcid(lcid);
  return CStringA(row ? row->iso6392 : "unk");
}

LCID LcidFromIso6391(LPCSTR code) {
  const LanguageCodeRow* row = FindByIso6391(code);
  return row ? row->lcid : 0;
}

LCID LcidFromIso6392(LPCSTR code) {
  // The test looks at three characters and not at the length, so "de-AT" is also looked up as
  // "de".
  const LanguageCodeRow* row = IsTwoLettersAndHyphen(code) ? FindByIso6391(code) : FindByIso6392(code);
  return row ? row->lcid : 0;
}

CStringA Iso6391ToIso6392(LPCSTR code) {
  const LanguageCodeRow* row = FindByIso6391(code);
  return CStringA(row ? row->iso6392 : "");
}

CStringA Iso6392ToIso6391(LPCSTR code) {
  const LanguageCodeRow* row = FindByIso6392(code);
  return CStringA(row ? row->iso6391 : "");
}
