// A request to a server that the calling thread runs (the main window's web
// server answers on the window's thread): the request goes on a thread of its
// own while this one runs its messages.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "platform/testing/PumpUntil.h"
#include "webserver/tests/WebTestClient.h"

inline HttpAnswer AskWhilePumping(const std::function<HttpAnswer()>& request) {
  std::atomic<bool> done{false};
  HttpAnswer answer;
  std::thread client([&] {
    answer = request();
    done = true;
  });
  qmv::testing::PumpUntil([&] { return done.load(); });
  client.join();
  return answer;
}
