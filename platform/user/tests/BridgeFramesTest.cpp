// The bytes two processes' desktop bridges exchange: frames split anywhere by
// the socket come out whole, and bytes another process made up are refused
// without reading past them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/user/BridgeFrames.h"
#include "platform/user/winuser.h"

namespace bridge = qmv::platform::user::bridge;

namespace {

std::string Stream() {
  bridge::Message post;
  post.hwnd = 0x10002;
  post.msg = WM_USER + 5;
  post.wParam = 0x1122334455667788ULL;
  post.lParam = -42;
  bridge::Message copy;
  copy.hwnd = 0x10004;
  copy.msg = WM_COPYDATA;
  copy.flags = SMTO_ABORTIFHUNG;
  copy.dwData = 0x6ABE51;
  copy.data = std::string("a\0b\xff", 4);
  return bridge::EncodeFrame(bridge::kPost, 1, bridge::EncodeMessage(bridge::kPost, post)) +
         bridge::EncodeFrame(bridge::kSend, 2, bridge::EncodeMessage(bridge::kSend, copy)) +
         bridge::EncodeFrame(bridge::kKeepAlive, 2, {}) +
         bridge::EncodeFrame(bridge::kReply, 7, bridge::EncodeReply(true, -3));
}

TEST(BridgeFrames, FramesSplitAnywhereComeOutWholeAndInOrder) {
  const std::string stream = Stream();
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    std::string in = stream.substr(0, cut);
    std::vector<bridge::Frame> frames;
    ASSERT_TRUE(bridge::TakeFrames(in, frames)) << cut;
    in += stream.substr(cut);
    ASSERT_TRUE(bridge::TakeFrames(in, frames)) << cut;
    EXPECT_TRUE(in.empty());
    ASSERT_EQ(frames.size(), 4u) << cut;

    bridge::Message m;
    ASSERT_TRUE(bridge::DecodeMessage(frames[0], m));
    EXPECT_EQ(frames[0].id, 1u);
    EXPECT_EQ(m.hwnd, 0x10002u);
    EXPECT_EQ(m.msg, static_cast<uint32_t>(WM_USER + 5));
    EXPECT_EQ(m.wParam, 0x1122334455667788ULL);
    EXPECT_EQ(m.lParam, -42);

    bridge::Message copy;
    ASSERT_TRUE(bridge::DecodeMessage(frames[1], copy));
    EXPECT_EQ(copy.flags, static_cast<uint32_t>(SMTO_ABORTIFHUNG));
    EXPECT_EQ(copy.dwData, 0x6ABE51u);
    EXPECT_EQ(copy.data, std::string("a\0b\xff", 4));

    EXPECT_EQ(frames[2].type, bridge::kKeepAlive);
    bool ok = false;
    int64_t result = 0;
    ASSERT_TRUE(bridge::DecodeReply(frames[3], ok, result));
    EXPECT_TRUE(ok);
    EXPECT_EQ(result, -3);
  }
}

std::string Length(uint32_t n) { return std::string(reinterpret_cast<const char*>(&n), 4); }

TEST(BridgeFrames, BytesThatAreNotTheProtocolAreRefused) {
  // A length too short for a frame's head, or beyond the largest frame.
  for (uint32_t length : {0u, 8u, bridge::kMaxFrame + 1, 0xFFFFFFFFu}) {
    std::string in = Length(length) + std::string(16, '\0');
    std::vector<bridge::Frame> frames;
    EXPECT_FALSE(bridge::TakeFrames(in, frames)) << length;
  }

  // Frames whose payload is shorter than what it says it carries.
  bridge::Message copy;
  copy.msg = WM_COPYDATA;
  copy.data = "twelve bytes";
  std::string send = bridge::EncodeMessage(bridge::kSend, copy);
  struct Case {
    const char* what;
    uint8_t type;
    std::string payload;
  } cases[] = {
      {"empty post", bridge::kPost, ""},
      {"post without its lParam", bridge::kPost, std::string(16, '\0')},
      {"send without its flags", bridge::kSend, std::string(24, '\0')},
      {"copied data cut short", bridge::kSend, send.substr(0, send.size() - 1)},
      {"copied data without its size", bridge::kSend, send.substr(0, 36)},
      {"a reply is no message", bridge::kReply, bridge::EncodeReply(true, 1)},
  };
  for (const Case& c : cases) {
    std::string in = bridge::EncodeFrame(c.type, 9, c.payload);
    std::vector<bridge::Frame> frames;
    ASSERT_TRUE(bridge::TakeFrames(in, frames)) << c.what;
    ASSERT_EQ(frames.size(), 1u) << c.what;
    bridge::Message m;
    EXPECT_FALSE(bridge::DecodeMessage(frames[0], m)) << c.what;
  }
  std::string in = bridge::EncodeFrame(bridge::kReply, 9, std::string(5, '\1'));
  std::vector<bridge::Frame> frames;
  ASSERT_TRUE(bridge::TakeFrames(in, frames));
  bool ok = false;
  int64_t result = 0;
  EXPECT_FALSE(bridge::DecodeReply(frames[0], ok, result));
}

}  // namespace
