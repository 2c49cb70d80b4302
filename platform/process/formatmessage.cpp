/*
 * Builds the text for FormatMessageW: it picks a source string, from the caller or the built-in
 * table, expands its escapes and inserts, and stores the result in the caller's buffer or an
 * allocated one. The source is scanned twice: the first pass finds the highest insert number,
 * which decides how many arguments are collected, and the second writes the output and formats
 * inserts from them. The helpers report failure through their return values, and the entry point
 * turns that into the last error. No text is stored until the expansion has succeeded.
 */
#include "platform/process/formatmessage.h"

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/process/globalmem.h"

namespace {

// One table row. The text is a literal with static lifetime, so lookups hand out the pointer and
// nobody frees it.
struct SystemMessage {
  DWORD id;
  const wchar_t* text;
};

// The system's English texts, each ending in a line end as Windows keeps them.
constexpr SystemMessage kSystemMessages[] = {
    {0, L"The operation completed successfully.\r\n"},
    {1, L"Incorrect function.\r\n"},
    {2, L"The system cannot find the file specified.\r\n"},
    {3, L"The system cannot find the path specified.\r\n"},
    {4, L"The system cannot open the file.\r\n"},
    {5, L"Access is denied.\r\n"},
    {6, L"The handle is invalid.\r\n"},
    {8, L"Not enough memory resources are available to process this command.\r\n"},
    {13, L"The data is invalid.\r\n"},
    {14, L"Not enough memory resources are available to complete this operation.\r\n"},
    {15, L"The system cannot find the drive specified.\r\n"},
    {18, L"There are no more files.\r\n"},
    {19, L"The media is write protected.\r\n"},
    {21, L"The device is not ready.\r\n"},
    {32, L"The process cannot access the file because it is being used by another process.\r\n"},
    {33, L"The process cannot access the file because another process has locked a portion of the file.\r\n"},
    {38, L"Reached the end of the file.\r\n"},
    {50, L"The request is not supported.\r\n"},
    {80, L"The file exists.\r\n"},
    {87, L"The parameter is incorrect.\r\n"},
    {109, L"The pipe has been ended.\r\n"},
    {112, L"There is not enough space on the disk.\r\n"},
    {122, L"The data area passed to a system call is too small.\r\n"},
    {123, L"The filename, directory name, or volume label syntax is incorrect.\r\n"},
    {126, L"The specified module could not be found.\r\n"},
    {127, L"The specified procedure could not be found.\r\n"},
    {145, L"The directory is not empty.\r\n"},
    {183, L"Cannot create a file when that file already exists.\r\n"},
    {206, L"The filename or extension is too long.\r\n"},
    {234, L"More data is available.\r\n"},
    {258, L"The wait operation timed out.\r\n"},
    {259, L"No more data is available.\r\n"},
    {995, L"The I/O operation has been aborted because of either a thread exit or an application request.\r\n"},
    {996, L"Overlapped I/O event is not in a signaled state.\r\n"},
    {997, L"Overlapped I/O operation is in progress.\r\n"},
    {1022,
     L"A notify change request is being completed and the information is not being returned in the caller's buffer. "
     L"The caller now needs to enumerate the files to find the changes.\r\n"},
    {1168, L"Element not found.\r\n"},
    {1223, L"The operation was canceled by the user.\r\n"},
    {1460, L"This operation returned because the timeout period expired.\r\n"},
    {1816, L"Not enough quota is available to process this command.\r\n"},
    {0x8000FFFFu, L"Catastrophic failure\r\n"},
    {0x80004001u, L"Not implemented\r\n"},
    {0x80004002u, L"No such interface supported\r\n"},
    {0x80004003u, L"Invalid pointer\r\n"},
    {0x80004004u, L"Operation aborted\r\n"},
    {0x80004005u, L"Unspecified error\r\n"},
    {0x80040110u, L"Class does not support aggregation (or class object is remote)\r\n"},
    {0x80040154u, L"Class not registered\r\n"},
    {0x800401F0u, L"CoInitialize has not been called.\r\n"},
    {0x8001010Eu, L"The application called an interface that was marshalled for a different thread.\r\n"},
};

// Exact ids win, so HRESULTs listed in the table are found first. Otherwise 0x80070005 is looked
// up again as 5 and gives "Access is denied." The second lookup cannot recurse further, as its id
// is at most 0xFFFF. Null means no text is known.
const wchar_t* FindSystemMessage(DWORD id) {
  for (const SystemMessage& message : kSystemMessages)
    if (message.id == id) return message.text;
  // An HRESULT of the Win32 facility reads as its Win32 code.
  if ((id & 0xFFFF0000u) == 0x80070000u) return FindSystemMessage(id & 0xFFFFu);
  return nullptr;
}

// The low ten bits hold the primary language, so every English variant passes: 0x0409 and 0x0809
// both give 9. 0x0407 gives 7 and is turned down.
bool EnglishOrAny(DWORD language) {
  const DWORD primary = language & 0x3FF;
  return language == 0 || language == LANG_USER_DEFAULT || language == LANG_SYSTEM_DEFAULT || primary == LANG_ENGLISH ||
         primary == LANG_NEUTRAL;
}

// One insert's printf format: flags, width, precision, size, type.
struct InsertFormat {
  // Goes unchanged between the percent sign and the type in the pattern handed to swprintf.
  std::wstring flags;  // flags, width and precision as written
  bool wide64 = false;
  wchar_t type = L's';
};

// Takes the text between the exclamation marks and must consume all of it. "08lx" gives flags
// "08", skips the l and ends with type x. An empty text, a "*" width or anything after the type is
// refused.
bool ParseFormat(const std::wstring& spec, InsertFormat* format) {
  std::size_t at = 0;
  while (at < spec.size() && std::wcschr(L"-+ #0123456789.", spec[at])) format->flags.push_back(spec[at++]);
  // The size prefixes are tried longest first; testing the single l before "ll" would leave the
  // second l standing where the type is expected.
  if (spec.compare(at, 3, L"I64") == 0) {
    format->wide64 = true;
    at += 3;
  } else if (spec.compare(at, 2, L"ll") == 0) {
    format->wide64 = true;
    at += 2;
  } else if (at < spec.size() && (spec[at] == L'l' || spec[at] == L'h' || spec[at] == L'w')) {
    ++at;  // long and short are 32 and 16 bits on Windows: read as int
  }
  if (at + 1 != spec.size() || !std::wcschr(L"sScCdiuxXop", spec[at])) return false;
  format->type = spec[at];
  return true;
}

// Formats one argument slot, which holds either a number or a pointer, as the type says. The
// message text alone decides which, so a string type with a number in the slot would read from a
// bad address.
std::wstring FormatInsert(const InsertFormat& format, DWORD_PTR value) {
  std::wstring pattern = L"%" + format.flags;
  wchar_t buffer[512];
  int written = -1;
  switch (format.type) {
    case L's': {
      const auto* text = reinterpret_cast<const wchar_t*>(value);
      // Wide strings need "ls" here, since a plain %s means a narrow string to the standard wide
      // printf. A null pointer prints as "(null)".
      written = std::swprintf(buffer, 512, (pattern + L"ls").c_str(), text ? text : L"(null)");
      // swprintf returns a negative value when the text and its terminator do not fit in 512
      // characters. Without flags the formatted text equals the argument, so it can be returned
      // directly.
      if (written < 0 && text) {
        // Longer than the buffer: a string insert without width or precision.
        if (format.flags.empty()) return text;
      }
      break;
    }
    case L'S': {
      const auto* text = reinterpret_cast<const char*>(value);
      // The reverse of the case above: S is a narrow string on Windows, which the standard spells
      // %s.
      written = std::swprintf(buffer, 512, (pattern + L"s").c_str(), text ? text : "(null)");
      break;
    }
    case L'c':
      written = std::swprintf(buffer, 512, (pattern + L"lc").c_str(), static_cast<wint_t>(value));
      break;
    case L'C':
      written =
          std::swprintf(buffer, 512, (pattern + L"c").c_str(), static_cast<int>(static_cast<unsigned char>(value)));
      break;
    case L'p':
      written = std::swprintf(buffer, 512, (pattern + L"p").c_str(), reinterpret_cast<void*>(value));
      break;
    case L'd':
    case L'i':
      // Without a 64-bit prefix only the low 32 bits count, read as signed: a slot holding
      // 0xFFFFFFFF prints -1.
      written = format.wide64
                    ? std::swprintf(buffer, 512, (pattern + L"lld").c_str(), static_cast<long long>(value))
                    : std::swprintf(buffer, 512, (pattern + L"d").c_str(), static_cast<int>(static_cast<DWORD>(value)));
      break;
    // The unsigned types u, x, X and o. With flags "08" and type X, 0x1F becomes "0000001F".
    default: {
      const std::wstring type(1, format.type);
      written = format.wide64 ? std::swprintf(buffer, 512, (pattern + L"ll" + type).c_str(),
                                              static_cast<unsigned long long>(value))
                              : std::swprintf(buffer, 512, (pattern + type).c_str(), static_cast<DWORD>(value));
      break;
    }
  }
  // A result that could not be formatted becomes an empty insert and does not fail the message.
  return written < 0 ? std::wstring() : std::wstring(buffer, static_cast<std::size_t>(written));
}

// The insert at `at` ("%" then digits, maybe "!format!"): its number, the
// format, and where it ends. False when the format is not one we know.
bool ReadInsert(const std::wstring& text, std::size_t at, int* number, InsertFormat* format, std::size_t* end) {
  std::size_t i = at + 1;
  *number = text[i++] - L'0';
  // At most two digits belong to the number: "%123" is insert 12 followed by a plain 3.
  if (i < text.size() && text[i] >= L'0' && text[i] <= L'9') *number = *number * 10 + (text[i++] - L'0');
  *format = InsertFormat{};
  if (i < text.size() && text[i] == L'!') {
    // An opening mark without a closing one makes the whole insert invalid.
    const std::size_t close = text.find(L'!', i + 1);
    if (close == std::wstring::npos || !ParseFormat(text.substr(i + 1, close - i - 1), format)) return false;
    i = close + 1;
  }
  *end = i;
  return true;
}

// The message with its escapes and inserts done; false with an error code.
bool Expand(const std::wstring& message, DWORD flags, const std::vector<DWORD_PTR>* arguments, std::wstring* out,
            DWORD* error) {
  // Any nonzero value in the low byte counts; it is used as a switch, not as a column number.
  const bool noWidth = (flags & FORMAT_MESSAGE_MAX_WIDTH_MASK) != 0;
  // Each branch moves i past what it consumed, which is one character up to a whole insert with
  // its format.
  for (std::size_t i = 0; i < message.size();) {
    const wchar_t c = message[i];
    if (c == L'\r' || c == L'\n') {
      // The message's own line ends: kept, or a space when no width is kept.
      const std::size_t next = (c == L'\r' && i + 1 < message.size() && message[i + 1] == L'\n') ? i + 2 : i + 1;
      // CR LF counts as one line end, so it gives one space and not two. A lone CR or LF is
      // written out as the full pair.
      out->append(noWidth ? L" " : L"\r\n");
      i = next;
      continue;
    }
    // A percent sign at the very end has nothing to escape and is copied as it is.
    if (c != L'%' || i + 1 >= message.size()) {
      out->push_back(c);
      ++i;
      continue;
    }
    const wchar_t escape = message[i + 1];
    // Everything after %0 is dropped, and the text so far counts as a success.
    if (escape == L'0') return true;  // the end, without a line end
    if (escape >= L'1' && escape <= L'9') {
      int number = 0;
      InsertFormat format;
      std::size_t end = 0;
      if (!arguments) {
        // Inserts left as they are written.
        std::size_t stop = i + 2;
        // Steps over the same digits and format that ReadInsert would take, but without checking
        // them: "%1!d!" is copied as five characters. If the closing mark is missing, only the
        // number is copied here and the rest follows as ordinary text.
        if (stop < message.size() && message[stop] >= L'0' && message[stop] <= L'9') ++stop;
        if (stop < message.size() && message[stop] == L'!') {
          const std::size_t close = message.find(L'!', stop + 1);
          if (close != std::wstring::npos) stop = close + 1;
        }
        out->append(message, i, stop - i);
        i = stop;
        continue;
      }
      // The number is checked against the collected arguments before it is used as an index;
      // inserts count from 1, the vector from 0.
      if (!ReadInsert(message, i, &number, &format, &end) || static_cast<std::size_t>(number) > arguments->size()) {
        *error = ERROR_INVALID_PARAMETER;
        return false;
      }
      out->append(FormatInsert(format, (*arguments)[static_cast<std::size_t>(number) - 1]));
      i = end;
      continue;
    }
    switch (escape) {
      case L'n':
        // Written whatever the width flag says, unlike the message's own line ends.
        out->append(L"\r\n");
        break;
      case L't':
        out->push_back(L'\t');
        break;
      case L'r':
        out->push_back(L'\r');
        break;
      default:
        out->push_back(escape);  // %% %. %! %space and others stand for themselves
        break;
    }
    i += 2;
  }
  return true;
}

// The highest insert number the message uses.
int HighestInsert(const std::wstring& message) {
  int highest = 0;
  for (std::size_t i = 0; i + 1 < message.size(); ++i) {
    if (message[i] != L'%') continue;
    const wchar_t next = message[i + 1];
    if (next >= L'1' && next <= L'9') {
      int number = next - L'0';
      if (i + 2 < message.size() && message[i + 2] >= L'0' && message[i + 2] <= L'9')
        number = number * 10 + (message[i + 2] - L'0');
      highest = std::max(highest, number);
    }
    // Skips the escaped character as well, so that in "%%1" the second percent sign does not start
    // an insert.
    ++i;  // "%%" is one escape
  }
  return highest;
}

}  // namespace

DWORD FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId, LPWSTR lpBuffer,
                     DWORD nSize, va_list* Arguments) {
  if (!lpBuffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::wstring message;
  if (dwFlags & FORMAT_MESSAGE_FROM_STRING) {
    // A caller's string cannot be combined with the other sources, and it must end in a null,
    // since no length is passed.
    if (!lpSource || (dwFlags & (FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_FROM_HMODULE))) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    message = static_cast<const wchar_t*>(lpSource);
  } else if (dwFlags & (FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_FROM_HMODULE)) {
    // Modules of this layer have no message tables; only the system's are searched.
    if (!(dwFlags & FORMAT_MESSAGE_FROM_SYSTEM)) {
      // With a module given, the answer is that it has no message table; without one, that the
      // message was not found.
      SetLastError(lpSource ? ERROR_RESOURCE_TYPE_NOT_FOUND : ERROR_MR_MID_NOT_FOUND);
      return 0;
    }
    if (!EnglishOrAny(dwLanguageId)) {
      SetLastError(ERROR_RESOURCE_LANG_NOT_FOUND);
      return 0;
    }
    const wchar_t* text = FindSystemMessage(dwMessageId);
    if (!text) {
      SetLastError(ERROR_MR_MID_NOT_FOUND);
      return 0;
    }
    message = text;
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }

  std::vector<DWORD_PTR> values;
  const std::vector<DWORD_PTR>* arguments = nullptr;
  // With inserts ignored, arguments stays null, which tells Expand to copy them as written; the
  // other escapes are still expanded.
  if (!(dwFlags & FORMAT_MESSAGE_IGNORE_INSERTS)) {
    const int highest = HighestInsert(message);
    // Missing arguments matter only if the message uses some, so a plain text may come with a null
    // list.
    if (highest > 0 && !Arguments) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    if (dwFlags & FORMAT_MESSAGE_ARGUMENT_ARRAY) {
      const auto* array = reinterpret_cast<const DWORD_PTR*>(Arguments);
      // The array must hold at least as many entries as the highest number, even if lower ones are
      // unused.
      values.assign(array, array + highest);
    } else if (highest > 0) {
      va_list copy;
      va_copy(copy, *Arguments);
      // A va_list can only be read in order, so %3 alone still takes three slots, each read as
      // pointer-sized. Working on a copy allows the inserts to be used in any order, and
      // repeatedly, from the vector.
      for (int i = 0; i < highest; ++i) values.push_back(va_arg(copy, DWORD_PTR));
      va_end(copy);
    }
    arguments = &values;
  }
  std::wstring result;
  DWORD error = ERROR_SUCCESS;
  if (!Expand(message, dwFlags, arguments, &result, &error)) {
    SetLastError(error);
    return 0;
  }
  const DWORD length = static_cast<DWORD>(result.size());
  if (dwFlags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    // nSize is a minimum here, not a limit. The count is in characters and includes the
    // terminator.
    const SIZE_T characters = std::max<SIZE_T>(length + 1, nSize);
    auto* text = static_cast<LPWSTR>(LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, characters * sizeof(WCHAR)));
    *reinterpret_cast<LPWSTR*>(lpBuffer) = text;
    // The caller's pointer has already been set, so it is null after a failed allocation.
    if (!text) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    std::wmemcpy(text, result.c_str(), length + 1);
  } else {
    // The terminator has to fit too: "Access is denied." with its line end is 19 characters and
    // needs nSize 20. On failure the buffer is left untouched.
    if (length + 1 > nSize) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    std::wmemcpy(lpBuffer, result.c_str(), length + 1);
  }
  // An empty message returns 0 just as a failure does; the cleared error code lets the caller tell
  // them apart.
  SetLastError(ERROR_SUCCESS);
  return length;
}
