/*
 * Converts between the text a program reads and writes and the bytes stored on disk, behind a
 * glibc cookie stream. Reads pass from the descriptor into a raw buffer, are decoded one character
 * at a time, and leave as translated bytes; writes are encoded and sent to the descriptor at once.
 * Both directions share one file position, so a write or a real seek throws away the raw bytes
 * read ahead. A locked registry knows the open streams. Closing the FILE deletes the translator,
 * which unregisters the stream, closes the descriptor and removes the file if asked.
 */
#include "platform/fs/crt_textstream.h"

#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace qmv::platform::fs_detail {
namespace {

// Stands in for malformed input, so that bad bytes never stop a read or write.
constexpr char32_t kReplacement = 0xFFFD;

struct StreamRegistry {
  std::mutex lock;
  std::unordered_set<FILE*> streams;
};

StreamRegistry& Registry() {
  static auto* registry = new StreamRegistry;  // streams may close during exit
  return *registry;
}

void RegisterTranslatedStream(FILE* file) {
  std::lock_guard guard(Registry().lock);
  Registry().streams.insert(file);
}

void UnregisterTranslatedStream(FILE* file) {
  std::lock_guard guard(Registry().lock);
  Registry().streams.erase(file);
}
// The size of one file read, and also how many decoded bytes may pile up in m_raw before Read
// drops them.
constexpr std::size_t kReadChunk = 64 * 1024;

// U+20AC takes the three-byte branch and gives E2 82 AC. Surrogates are not checked here, because
// DecodeUtf8 and NextUnit have already replaced them.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one UTF-8 character from `data`. Returns the bytes it used, 0 when
// the sequence is incomplete and more input may finish it.
std::size_t DecodeUtf8(const unsigned char* data, std::size_t size, bool final, char32_t& cp) {
  // The first byte is read unchecked, so callers must pass at least one byte.
  unsigned char b = data[0];
  std::size_t need;
  char32_t min;
  if (b < 0x80) {
    cp = b;
    return 1;
  } else if ((b & 0xE0) == 0xC0) {
    // `min` is the smallest value that needs this length. It exposes overlong forms: C0 80 decodes
    // to 0, below 0x80, and becomes the replacement character.
    need = 2, cp = b & 0x1F, min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    need = 3, cp = b & 0x0F, min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    need = 4, cp = b & 0x07, min = 0x10000;
  } else {
    cp = kReplacement;
    return 1;
  }
  for (std::size_t i = 1; i < need; ++i) {
    if (i >= size) {
      // With `final` set no more input can come, so the cut-off sequence is used up as one
      // replacement character instead of being waited for.
      if (final) {
        cp = kReplacement;
        return i;
      }
      return 0;
    }
    if ((data[i] & 0xC0) != 0x80) {
      cp = kReplacement;
      // The offending byte is not consumed, since it may start a character: E2 41 gives a
      // replacement character and then 'A'.
      return i;
    }
    cp = (cp << 6) | (data[i] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  return need;
}

// m_rawStart + m_rawPos is the file offset of the next undecoded byte, and the code that trims,
// refills or repositions m_raw has to keep that sum right.
class TranslatedStream {
 public:
  explicit TranslatedStream(const TranslatedStreamOptions& options) : m_o(options) {
    // The descriptor may already stand behind a byte-order mark, so the start is asked for, not
    // assumed to be 0.
    m_rawStart = lseek(m_o.fd, 0, SEEK_CUR);
    if (m_rawStart < 0) m_rawStart = 0;
  }
  ~TranslatedStream() {
    // m_file is null when fopencookie failed, and then nothing was registered.
    if (m_file) UnregisterTranslatedStream(m_file);
    if (m_o.fd >= 0) close(m_o.fd);
    if (!m_o.deleteOnClose.empty()) unlink(m_o.deleteOnClose.c_str());
  }

  void SetFile(FILE* file) { m_file = file; }

  // Returns the program's byte count, not the stored one, because glibc compares it with what it
  // handed over. In text mode "a\n" stores 61 0D 0A and returns 2.
  ssize_t Write(const char* data, std::size_t size) {
    std::string out;
    out.reserve(size + size / 8 + 8);
    if (m_o.encoding == StreamEncoding::Bytes) {
      for (std::size_t i = 0; i < size; ++i) {
        if (m_o.text && data[i] == '\n') out += '\r';
        out += data[i];
      }
    } else {
      // glibc can flush its buffer in the middle of a character. If E2 82 arrives first, it waits
      // in m_pendingIn until AC comes with the next write.
      m_pendingIn.append(data, size);
      const auto* bytes = reinterpret_cast<const unsigned char*>(m_pendingIn.data());
      std::size_t pos = 0;
      while (pos < m_pendingIn.size()) {
        char32_t cp;
        std::size_t used = DecodeUtf8(bytes + pos, m_pendingIn.size() - pos, false, cp);
        if (used == 0) break;
        pos += used;
        // The added CR goes through Encode like any character, so UTF-16LE stores 0D 00 0A 00.
        if (m_o.text && cp == U'\n') Encode(out, U'\r');
        Encode(out, cp);
      }
      m_pendingIn.erase(0, pos);
    }
    if (!WriteAll(out)) return -1;
    return static_cast<ssize_t>(size);
  }

  // Decodes one character per round into m_out and copies from there, so a character longer than
  // the space left is split over two calls without loss.
  ssize_t Read(char* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
      if (m_outPos < m_out.size()) {
        std::size_t n = std::min(size - done, m_out.size() - m_outPos);
        std::memcpy(buffer + done, m_out.data() + m_outPos, n);
        m_outPos += n;
        done += n;
        // The character is fully delivered, so Seek no longer has to step back to its start.
        if (m_outPos == m_out.size()) m_lastUnitRaw = 0;
        continue;
      }
      if (m_eof) break;
      m_out.clear();
      m_outPos = 0;
      // Moving m_rawStart by the erased length keeps the file offset unchanged. Waiting for a full
      // chunk avoids shifting the buffer for each character.
      if (m_rawPos > kReadChunk) {  // drop what has been decoded
        m_raw.erase(0, m_rawPos);
        m_rawStart += static_cast<off_t>(m_rawPos);
        m_rawPos = 0;
      }
      char32_t cp;
      std::size_t used;
      if (!NextUnit(m_rawPos, cp, used)) {
        // Bytes already copied are returned first; -1 is given only when there are none.
        if (m_error) return done ? static_cast<ssize_t>(done) : -1;
        m_eof = true;
        break;
      }
      if (m_o.text && cp == U'\r') {
        char32_t next;
        std::size_t nextUsed;
        // The look-ahead may read another chunk, so a CR and LF split between chunks still join. A
        // CR followed by anything else, or by the end, stays a CR.
        if (NextUnit(m_rawPos + used, next, nextUsed) && next == U'\n') {
          used += nextUsed;
          cp = U'\n';
        }
      }
      // m_rawPos is not advanced, so the position stays at the Ctrl+Z. Wide streams pass the
      // character through.
      if (m_o.text && m_o.encoding == StreamEncoding::Bytes && cp == 0x1A) {
        m_eof = true;  // Ctrl+Z ends a text stream
        break;
      }
      m_rawPos += used;
      m_lastUnitRaw = used;
      if (m_o.encoding == StreamEncoding::Bytes) m_out += static_cast<char>(cp);
      else AppendUtf8(m_out, cp);
    }
    return static_cast<ssize_t>(done);
  }

  // Offsets count bytes in the file, not translated bytes. `logical` backs up over a character
  // that was only partly handed out.
  int Seek(off64_t* offset, int whence) {
    off64_t logical = m_rawStart + static_cast<off64_t>(m_rawPos) - static_cast<off64_t>(m_lastUnitRaw);
    // A pure position query keeps the buffers and any half-written character.
    if (whence == SEEK_CUR && *offset == 0) {
      *offset = logical;
      return 0;
    }
    off64_t target;
    if (whence == SEEK_SET) {
      // The byte-order mark is not part of the text.
      target = *offset < m_o.bomLength ? m_o.bomLength : *offset;
    } else if (whence == SEEK_CUR) {
      // Counted from the logical position, because reading ahead has left the descriptor further
      // on.
      target = logical + *offset;
    } else if (whence == SEEK_END) {
      off64_t end = lseek(m_o.fd, 0, SEEK_END);
      if (end < 0) return -1;
      target = end + *offset;
    } else {
      errno = EINVAL;
      return -1;
    }
    if (target < 0) {
      errno = EINVAL;
      return -1;
    }
    if (lseek(m_o.fd, target, SEEK_SET) < 0) return -1;
    m_raw.clear();
    m_rawPos = 0;
    m_rawStart = target;
    m_out.clear();
    m_outPos = 0;
    m_lastUnitRaw = 0;
    // Lets reading go on after the end or a Ctrl+Z was met.
    m_eof = false;
    m_pendingIn.clear();
    *offset = target;
    return 0;
  }

 private:
  // Write copies narrow text itself and calls this for the wide encodings.
  void Encode(std::string& out, char32_t cp) {
    switch (m_o.encoding) {
      case StreamEncoding::Utf8:
        AppendUtf8(out, cp);
        break;
      case StreamEncoding::Utf16Le: {
        auto unit = [&](char16_t u) {
          out += static_cast<char>(u & 0xFF);
          out += static_cast<char>(u >> 8);
        };
        // A surrogate pair: U+1F600 leaves 0xF600, which gives D83D and DE00, stored as 3D D8 00
        // DE.
        if (cp >= 0x10000) {
          cp -= 0x10000;
          unit(static_cast<char16_t>(0xD800 + (cp >> 10)));
          unit(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
          unit(static_cast<char16_t>(cp));
        }
        break;
      }
      case StreamEncoding::Latin1:
        // One byte holds values up to 0xFF; anything above is stored as a question mark.
        out += cp <= 0xFF ? static_cast<char>(cp) : '?';
        break;
      case StreamEncoding::Bytes:
        out += static_cast<char>(cp);
        break;
    }
  }

  bool WriteAll(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(m_o.fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    // What was read ahead no longer matches the file position.
    m_rawStart = lseek(m_o.fd, 0, SEEK_CUR);
    m_raw.clear();
    m_rawPos = 0;
    return true;
  }

  // Makes at least `count` raw bytes available from `pos`; false at the end.
  bool Have(std::size_t pos, std::size_t count) {
    // Appending can move m_raw's storage, so callers must fetch their data pointer again after
    // this call.
    while (m_raw.size() < pos + count) {
      if (m_rawEof) return false;
      char chunk[kReadChunk];
      ssize_t n = ::read(m_o.fd, chunk, sizeof(chunk));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        m_error = true;
        return false;
      }
      if (n == 0) {
        m_rawEof = true;
        return false;
      }
      m_raw.append(chunk, static_cast<std::size_t>(n));
    }
    return true;
  }

  // Decodes the unit at raw offset `pos` (relative to m_raw's start).
  bool NextUnit(std::size_t pos, char32_t& cp, std::size_t& used) {
    // An earlier look-ahead may have hit the end, and Seek does not clear this flag; without the
    // reset, Have would refuse to read again.
    m_rawEof = false;
    if (!Have(pos, 1)) return false;
    const auto* raw = reinterpret_cast<const unsigned char*>(m_raw.data());
    switch (m_o.encoding) {
      case StreamEncoding::Bytes:
      case StreamEncoding::Latin1:
        cp = raw[pos];
        used = 1;
        return true;
      case StreamEncoding::Utf8: {
        // The result is ignored on purpose: fewer than four bytes may remain near the end, and
        // DecodeUtf8 is told that its input is final.
        Have(pos, 4);
        raw = reinterpret_cast<const unsigned char*>(m_raw.data());
        used = DecodeUtf8(raw + pos, m_raw.size() - pos, true, cp);
        return true;
      }
      case StreamEncoding::Utf16Le: {
        // An odd last byte becomes one replacement character.
        if (!Have(pos, 2)) {
          cp = kReplacement;
          used = m_raw.size() - pos;
          return true;
        }
        raw = reinterpret_cast<const unsigned char*>(m_raw.data());
        char16_t first = static_cast<char16_t>(raw[pos] | (raw[pos + 1] << 8));
        used = 2;
        cp = first;
        if (first >= 0xD800 && first <= 0xDBFF) {
          if (Have(pos, 4)) {
            raw = reinterpret_cast<const unsigned char*>(m_raw.data());
            char16_t second = static_cast<char16_t>(raw[pos + 2] | (raw[pos + 3] << 8));
            if (second >= 0xDC00 && second <= 0xDFFF) {
              // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
              cp = 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
              used = 4;
              return true;
            }
          }
          // Only the lone high surrogate is consumed, so the unit after it is decoded on its own.
          cp = kReplacement;
        } else if (first >= 0xDC00 && first <= 0xDFFF) {
          cp = kReplacement;
        }
        return true;
      }
    }
    return false;
  }

  TranslatedStreamOptions m_o;
  FILE* m_file = nullptr;
  std::string m_pendingIn;  // an incomplete UTF-8 sequence from the program
  std::string m_raw;        // bytes read from the file, m_rawStart is their offset
  off_t m_rawStart = 0;
  std::size_t m_rawPos = 0;  // first raw byte not yet decoded
  bool m_rawEof = false;
  bool m_eof = false;
  // Tells Read whether NextUnit failed through a read error or the plain end.
  bool m_error = false;
  std::string m_out;  // translated bytes of the last unit not yet handed out
  std::size_t m_outPos = 0;
  // Raw length of the character in m_out, 0 once it is fully handed out.
  std::size_t m_lastUnitRaw = 0;
};

ssize_t CookieRead(void* cookie, char* buffer, size_t size) {
  return static_cast<TranslatedStream*>(cookie)->Read(buffer, size);
}
ssize_t CookieWrite(void* cookie, const char* buffer, size_t size) {
  return static_cast<TranslatedStream*>(cookie)->Write(buffer, size);
}
int CookieSeek(void* cookie, off64_t* offset, int whence) {
  return static_cast<TranslatedStream*>(cookie)->Seek(offset, whence);
}
// fclose ends here, and the translator must not be used afterwards.
int CookieClose(void* cookie) {
  delete static_cast<TranslatedStream*>(cookie);
  return 0;
}

}  // namespace

bool IsTranslatedStream(FILE* file) {
  std::lock_guard guard(Registry().lock);
  return Registry().streams.count(file) != 0;
}

FILE* OpenTranslatedStream(const TranslatedStreamOptions& options) {
  auto* stream = new TranslatedStream(options);
  // Gives only the direction; a cookie stream's "w" truncates nothing.
  const char* mode = options.read && options.write ? "r+" : options.write ? "w" : "r";
  FILE* file = fopencookie(stream, mode, cookie_io_functions_t{CookieRead, CookieWrite, CookieSeek, CookieClose});
  if (!file) {
    int error = errno;
    // The destructor closes the descriptor and carries out a requested deletion, so the caller
    // must not close it again.
    delete stream;
    errno = error;
    return nullptr;
  }
  stream->SetFile(file);
  RegisterTranslatedStream(file);
  return file;
}

}  // namespace qmv::platform::fs_detail
