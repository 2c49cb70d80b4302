// A local HTTP service on 127.0.0.1 for the online tests: each request is
// recorded whole (request line, headers, body) and answered by the test's
// handler. Many requests, one at a time.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/LoopbackListener.h"

namespace qmv::online::testing {

// head is the request line and the headers without the blank line that ends them, so its last
// header has no line end.
struct Request {
  std::string method, target, head, body;
  // Header value by lower-case name; empty when absent.
  std::string Header(const std::string& name) const {
    // The added line end lets a name match only at the start of a line. It also shifts lower by 2
    // against head, hence the start - 2 below, which reads the value in its original case.
    std::string lower = "\r\n";
    for (char c : head) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const size_t at = lower.find("\r\n" + name + ":");
    if (at == std::string::npos) return {};
    const size_t start = at + name.size() + 3;
    // For the last header this is npos; the length is then larger than what remains, and substr
    // stops at the end of head.
    const size_t end = lower.find("\r\n", start);
    std::string value = head.substr(start - 2, end - start);
    while (!value.empty() && value[0] == ' ') value.erase(0, 1);
    return value;
  }
};

struct Response {
  Response(int status = 200, std::string body = {}, std::string extraHead = {})
      : status(status), body(std::move(body)), extraHead(std::move(extraHead)) {}
  int status;
  std::string body;
  std::string extraHead;  // lines ending in "\r\n"
};

class TestService {
 public:
  using Handler = std::function<Response(const Request&)>;
  explicit TestService(Handler handler) : m_handler(std::move(handler)) {
    m_listener = qmv::testing::ListenOnLoopback(m_port, 8);
    // Started in the body, when all members exist. Serve uses the mutex and the list of requests,
    // which are declared after the thread.
    m_thread = std::thread([this] { Serve(); });
  }
  ~TestService() {
    // Wakes the accept that Serve is blocked in, which closing alone would not do on Linux. Serve
    // then returns and the join can end.
    shutdown(m_listener, SHUT_RDWR);
    close(m_listener);
    m_thread.join();
  }
  unsigned short Port() const { return m_port; }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
  std::vector<Request> Requests() {
    std::lock_guard lock(m_mutex);
    return m_requests;
  }

 private:
  void Serve() {
    for (;;) {
      const int client = accept(m_listener, nullptr, nullptr);
      if (client < 0) return;
      std::string data;
      char buffer[65536];
      size_t headEnd;
      // A read may end anywhere, even within the blank line, so the whole data is searched again
      // each time. A client that closes early is neither recorded nor answered.
      while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        data.append(buffer, static_cast<size_t>(n));
      }
      Request request;
      if (headEnd != std::string::npos) {
        request.head = data.substr(0, headEnd);
        const size_t space = request.head.find(' ');
        request.method = request.head.substr(0, space);
        request.target = request.head.substr(space + 1, request.head.find(' ', space + 1) - space - 1);
        // Without the header this is 0, and the body loop ends at once.
        const size_t length = std::strtoul(request.Header("content-length").c_str(), nullptr, 10);
        while (data.size() < headEnd + 4 + length) {
          const ssize_t n = recv(client, buffer, sizeof buffer, 0);
          if (n <= 0) break;
          data.append(buffer, static_cast<size_t>(n));
        }
        request.body = data.substr(headEnd + 4);
        {
          // Recorded before the handler runs and unlocked again by then, so a handler may call
          // Requests itself and find the current request there.
          std::lock_guard lock(m_mutex);
          m_requests.push_back(request);
        }
        const Response response = m_handler(request);
        std::string reply = "HTTP/1.1 " + std::to_string(response.status) +
                            " Answer\r\nContent-Length: " + std::to_string(response.body.size()) +
                            "\r\nConnection: close\r\n" + response.extraHead + "\r\n" + response.body;
        size_t sent = 0;
        while (sent < reply.size()) {
          // A client that has already gone gives an error here instead of a SIGPIPE that would end
          // the test program.
          const ssize_t n = send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
          if (n <= 0) break;
          sent += static_cast<size_t>(n);
        }
      }
      close(client);
    }
  }

  Handler m_handler;
  int m_listener = -1;
  unsigned short m_port = 0;
  std::thread m_thread;
  std::mutex m_mutex;
  std::vector<Request> m_requests;
};

}  // namespace qmv::online::testing
