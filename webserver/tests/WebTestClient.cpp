/*
 * Runs blocking HTTP exchanges over loopback TCP and splits the answers into parts a test can
 * check. Get and Post build the request text and pass it to Exchange, which connects, sends, reads
 * until the connection ends and parses what came. No state is shared between calls. A caller that
 * uses ConnectTo directly owns the descriptor and must close it.
 */
#include "webserver/tests/WebTestClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>

int ConnectTo(int port, int receiveBuffer) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // One send may take only part of the bytes, so the loop goes on from the offset reached.
    // MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE that would end the
    // test process.
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

std::string ReadAll(int fd) {
  std::string out;
  char buf[65536];
  while (true) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // Zero is an orderly close and a negative value an error; both end the loop, and the bytes
    // read so far are kept.
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

HttpAnswer ParseAnswer(const std::string& raw) {
  HttpAnswer a;
  a.raw = raw;
  a.received = !raw.empty();
  const size_t end = raw.find("\r\n\r\n");
  // Without the blank line that ends the header, only raw and received are filled and status stays
  // 0.
  if (end == std::string::npos) return a;
  const size_t first = raw.find("\r\n");
  a.statusLine = raw.substr(0, first);
  // In "HTTP/1.0 200 OK" the code starts at offset 9, and atoi stops at the space after 200.
  if (a.statusLine.size() > 12) a.status = std::atoi(a.statusLine.c_str() + 9);
  a.header = raw.substr(0, end + 2);
  size_t at = first + 2;
  // The bound takes in the CR LF of the last header line, so find always has a match here. With no
  // header lines, at already equals end + 2 and the loop is skipped.
  while (at < end + 2) {
    const size_t next = raw.find("\r\n", at);
    const std::string line = raw.substr(at, next - at);
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = line.substr(0, colon), value = line.substr(colon + 1);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      // A repeated header name keeps its last value.
      a.fields[name] = value;
    }
    at = next + 2;
  }
  a.body = raw.substr(end + 4);
  return a;
}

HttpAnswer Exchange(int port, const std::string& request) {
  const int fd = ConnectTo(port);
  if (fd < 0) return {};
  SendAll(fd, request);
  const std::string raw = ReadAll(fd);
  ::close(fd);
  return ParseAnswer(raw);
}

HttpAnswer Get(int port, const std::string& target, const std::string& extraHeaders) {
  // Each line in extraHeaders must bring its own CR LF, since the blank line follows directly.
  return Exchange(port, "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" + extraHeaders + "\r\n");
}

HttpAnswer Post(int port, const std::string& target, const std::string& form, const std::string& extraHeaders) {
  return Exchange(port, "POST " + target +
                            " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: "
                            "application/x-www-form-urlencoded\r\nContent-Length: " +
                            std::to_string(form.size()) + "\r\n" + extraHeaders + "\r\n" + form);
}

// Port 0 in the zeroed address lets the system choose, and getsockname reads the choice back. The
// socket is closed before returning so that a server can bind the port, which is therefore not
// reserved.
int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
  if (fd >= 0) ::close(fd);
  return ok ? ntohs(address.sin_port) : 0;
}

std::string JsonStringField(const std::string& json, const std::string& name) {
  // The match is exact, with no space around the colon: for name "a", {"a":"xy"} gives xy.
  const std::string key = "\"" + name + "\":\"";
  const size_t start = json.find(key);
  if (start == std::string::npos) return {};
  const size_t end = json.find('"', start + key.size());
  return json.substr(start + key.size(), end - start - key.size());
}
