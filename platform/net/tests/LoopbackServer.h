// A one-connection-at-a-time HTTP server on 127.0.0.1 for tests: each request
// gets the status and body it was set up with, or no answer at all.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/testing/LoopbackListener.h"

class LoopbackServer {
 public:
  // `extraHead` holds further response header lines, each ending in "\r\n".
  LoopbackServer(int status, std::string body, bool answer = true, std::string extraHead = {})
      : m_status(status), m_body(std::move(body)), m_answer(answer), m_extraHead(std::move(extraHead)) {
    m_listener = qmv::testing::ListenOnLoopback(m_port, 4);
    m_thread = std::thread([this] { Serve(); });
  }
  ~LoopbackServer() {
    m_stop = true;
    shutdown(m_listener, SHUT_RDWR);
    close(m_listener);
    m_thread.join();
  }

  std::wstring Url(const std::wstring& path = L"/subtitle.srt") const {
    return L"http://127.0.0.1:" + std::to_wstring(m_port) + path;
  }
  int Requests() const { return m_requests; }
  // The head of the last request, as it arrived.
  std::string LastRequest() {
    std::lock_guard lock(m_mutex);
    return m_lastRequest;
  }

 private:
  void Serve() {
    while (!m_stop) {
      const int client = accept(m_listener, nullptr, nullptr);
      if (client < 0) return;
      ++m_requests;
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = recv(client, buffer, sizeof(buffer), 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
      }
      {
        std::lock_guard lock(m_mutex);
        m_lastRequest = request;
      }
      if (m_answer) {
        const std::string head = "HTTP/1.1 " + std::to_string(m_status) +
                                 " Status\r\nContent-Length: " + std::to_string(m_body.size()) + "\r\n" + m_extraHead +
                                 "Connection: close\r\n\r\n";
        send(client, head.data(), head.size(), MSG_NOSIGNAL);
        for (size_t sent = 0; sent < m_body.size();) {
          const ssize_t n = send(client, m_body.data() + sent, m_body.size() - sent, MSG_NOSIGNAL);
          if (n <= 0) break;
          sent += static_cast<size_t>(n);
        }
      } else {
        // Hold the connection without a word until the client gives up.
        while (!m_stop && recv(client, buffer, sizeof(buffer), 0) > 0) {
        }
      }
      close(client);
    }
  }

  int m_status;
  std::string m_body;
  bool m_answer;
  std::string m_extraHead;
  std::mutex m_mutex;
  std::string m_lastRequest;
  int m_listener = -1;
  unsigned short m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_requests{0};
  std::thread m_thread;
};
