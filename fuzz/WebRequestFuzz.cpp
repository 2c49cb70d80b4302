// The web server's request reader: bytes from a peer in pieces of any size,
// read up to the end of the header and the form body. The first byte chooses
// the piece size, so that every place a request can be split is tried.
#include <cstdlib>
#include <string>

#include "fuzz/Fuzz.h"
#include "webserver/WebServer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 97;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  size -= 1;
  CWebClientSocket client(nullptr, nullptr);
  for (size_t at = 0; at < size; at += piece) {
    const size_t count = size - at < piece ? size - at : piece;
    if (!client.Feed(bytes + at, count)) return 0;
    // What the reader promises once a request is complete.
    if (client.State() == 2) {
      if (client.m_cmd.find_first_of(" \r\n") != std::string::npos) abort();
      if (client.m_path.find_first_of(" \r\n") != std::string::npos) abort();
      for (const auto& [name, value] : client.m_hdrlines)
        if (name.find(':') != std::string::npos || name.find("\r\n") != std::string::npos ||
            value.find("\r\n") != std::string::npos)
          abort();
      for (const auto& [name, value] : client.m_post)
        if (name.find_first_of("&=") != std::string::npos) abort();
    }
  }
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  return {std::string("\x05") + "GET /status.json?x=1&y&z=%41#frag HTTP/1.0\r\nHost: 127.0.0.1\r\nCookie: a=b; c\r\n\r\n",
          std::string("\x02") + "POST /command.html HTTP/1.0\r\nContent-Length: 25\r\n\r\ntoken=abc&wm_command=887&",
          std::string("\x40") + "post / http/1.1\r\ncontent-length: -5\r\nX:\r\n:\r\n\r\nA=1&b=%C3%A9&c",
          std::string("\x01") + "GARBAGE\r\n\r\n\r\n\r\nGET /\r\n\r\n",
          std::string("\x11") + "POST / HTTP/1.0\r\nContent-Length: 99999999999999999999\r\n\r\nx"};
}
