// The bytes another process of the user writes to the desktop bridge: the
// input arrives in pieces of a size the first byte chooses, is cut into
// frames, and each frame is read as a message and as a reply. What a reader
// takes must lie within what arrived.
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/Fuzz.h"
#include "fuzz/FuzzSupport.h"
#include "platform/user/BridgeFrames.h"
#include "platform/user/tests/BridgeSampleMessages.h"
#include "platform/user/winuser.h"

namespace bridge = qmv::platform::user::bridge;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 97;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string in;
  std::vector<bridge::Frame> frames;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    in += bytes.substr(at, piece);
    if (!bridge::TakeFrames(in, frames)) return 0;  // the connection would be dropped
    if (in.size() > 4 + bridge::kMaxFrame) abort();
  }
  for (const bridge::Frame& frame : frames) {
    if (frame.payload.size() + 9 > bridge::kMaxFrame) abort();
    bridge::Message m;
    if (bridge::DecodeMessage(frame, m)) {
      if (m.data.size() > frame.payload.size()) abort();
      if (bridge::CarriesText(m.msg) && frame.type == bridge::kSend &&
          (m.data.size() % sizeof(wchar_t) != 0 || m.data.size() > bridge::kMaxText * sizeof(wchar_t)))
        abort();
      // What was read encodes back to the same bytes.
      if (bridge::EncodeMessage(frame.type, m) != frame.payload.substr(0, bridge::EncodeMessage(frame.type, m).size()))
        abort();
    }
    bool ok = false;
    int64_t result = 0;
    std::string back;
    if (bridge::DecodeReply(frame, ok, result, &back) && back.size() > frame.payload.size()) abort();
  }
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  const auto [post, copy, title, get] = bridge::MakeSampleMessages();
  const std::string frames =
      bridge::EncodeFrame(bridge::kPost, 1, bridge::EncodeMessage(bridge::kPost, post)) +
      bridge::EncodeFrame(bridge::kSend, 2, bridge::EncodeMessage(bridge::kSend, copy)) +
      bridge::EncodeFrame(bridge::kKeepAlive, 2, {}) +
      bridge::EncodeFrame(bridge::kSend, 3, bridge::EncodeMessage(bridge::kSend, title)) +
      bridge::EncodeFrame(bridge::kSend, 4, bridge::EncodeMessage(bridge::kSend, get)) +
      bridge::EncodeFrame(bridge::kReply, 4, bridge::EncodeReply(true, 5, std::string(20, 'x'))) +
      bridge::EncodeFrame(bridge::kReply, 7, bridge::EncodeReply(false, -3));
  return {std::string("\x01") + frames, std::string("\x10") + frames, std::string("\x60") + frames};
}
