// Streams whose bytes on disk differ from what the program reads and writes:
// CRLF translation and the ccs encodings of the CRT. Internal to this folder.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

namespace qmv::platform::fs_detail {

enum class StreamEncoding {
  Bytes,    // narrow stream: the program's bytes are the file's bytes
  Utf8,     // wide stream stored as UTF-8
  Utf16Le,  // wide stream stored as UTF-16LE
  Latin1,   // wide stream stored one byte per character
};

struct TranslatedStreamOptions {
  int fd = -1;  // owned by the stream from here on
  bool read = false;
  bool write = false;
  bool text = false;    // CRLF translation
  off_t bomLength = 0;  // bytes of byte-order mark at the start of the file
  StreamEncoding encoding = StreamEncoding::Bytes;
  std::string deleteOnClose;  // POSIX path removed when the stream closes
};

// A FILE* over the descriptor that translates on the way in and out. The
// stream itself is byte-oriented (glibc cookie streams cannot be wide): the
// program's text travels through it as UTF-8, and the wide functions reach it
// through the wrappers in crt_widewrap.cpp. Null with errno set on failure
// (the descriptor is closed then).
FILE* OpenTranslatedStream(const TranslatedStreamOptions& options);

// True for streams made by OpenTranslatedStream and not yet closed.
bool IsTranslatedStream(FILE* file);

}  // namespace qmv::platform::fs_detail
