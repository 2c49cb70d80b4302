// The bytes two processes' desktop bridges exchange: frames split anywhere by
// the socket come out whole, and bytes another process made up are refused
// without reading past them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/user/BridgeFrames.h"
#include "platform/user/tests/BridgeSampleMessages.h"
#include "platform/user/winuser.h"

namespace bridge = qmv::platform::user::bridge;

namespace {

// Six frames back to back, mixing payloads with text, with raw bytes and with nothing at all. The
// test below reads them by position, so a change in order or number here has to be repeated there.
std::string Stream() {
  const auto [post, copy, title, get] = bridge::MakeSampleMessages();
  return bridge::EncodeFrame(bridge::kPost, 1, bridge::EncodeMessage(bridge::kPost, post)) +
         bridge::EncodeFrame(bridge::kSend, 2, bridge::EncodeMessage(bridge::kSend, copy)) +
         bridge::EncodeFrame(bridge::kKeepAlive, 2, {}) +
         bridge::EncodeFrame(bridge::kReply, 7, bridge::EncodeReply(true, -3)) +
         bridge::EncodeFrame(bridge::kSend, 3, bridge::EncodeMessage(bridge::kSend, title)) +
         bridge::EncodeFrame(bridge::kReply, 8, bridge::EncodeReply(true, 2, "text back"));
}

TEST(BridgeFrames, FramesSplitAnywhereComeOutWholeAndInOrder) {
  const std::string stream = Stream();
  // Both ends are included: cut 0 starts with an empty buffer, and a cut at the full size leaves
  // nothing for the second call.
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    std::string in = stream.substr(0, cut);
    std::vector<bridge::Frame> frames;
    // An unfinished frame is not an error. Complete frames are taken out of the buffer, and the
    // remaining bytes stay in it until more arrive.
    ASSERT_TRUE(bridge::TakeFrames(in, frames)) << cut;
    in += stream.substr(cut);
    // Appends to the same vector, so the frames of both calls together must make up the six, in
    // order.
    ASSERT_TRUE(bridge::TakeFrames(in, frames)) << cut;
    EXPECT_TRUE(in.empty());
    ASSERT_EQ(frames.size(), 6u) << cut;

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
    // The explicit length of 4 keeps the embedded null, which would otherwise end the string after
    // "a"; the 0xff byte must come through unchanged as well.
    EXPECT_EQ(copy.data, std::string("a\0b\xff", 4));

    EXPECT_EQ(frames[2].type, bridge::kKeepAlive);
    bool ok = false;
    int64_t result = 0;
    // A marker value that shows whether DecodeReply touches the string when the reply carries no
    // bytes.
    std::string back = "left";
    ASSERT_TRUE(bridge::DecodeReply(frames[3], ok, result, &back));
    EXPECT_TRUE(ok);
    EXPECT_EQ(result, -3);
    EXPECT_EQ(back, "left") << "a reply without bytes leaves them";

    bridge::Message title;
    ASSERT_TRUE(bridge::DecodeMessage(frames[4], title));
    // The text travels as raw wchar_t memory. Three characters are compared: T, é and the
    // terminating null.
    EXPECT_EQ(title.data, std::string(reinterpret_cast<const char*>(L"T\u00e9"), 3 * sizeof(wchar_t)));
    ASSERT_TRUE(bridge::DecodeReply(frames[5], ok, result, &back));
    EXPECT_EQ(result, 2);
    EXPECT_EQ(back, "text back");
  }
}

// The four length bytes that start a frame, in the machine's own byte order.
std::string Length(uint32_t n) { return std::string(reinterpret_cast<const char*>(&n), 4); }

TEST(BridgeFrames, BytesThatAreNotTheProtocolAreRefused) {
  // A length too short for a frame's head, or beyond the largest frame.
  for (uint32_t length : {0u, 8u, bridge::kMaxFrame + 1, 0xFFFFFFFFu}) {
    // Sixteen bytes follow the length. The oversized lengths must be refused at once, since
    // waiting for the rest would return true as it does for any partial frame.
    std::string in = Length(length) + std::string(16, '\0');
    std::vector<bridge::Frame> frames;
    EXPECT_FALSE(bridge::TakeFrames(in, frames)) << length;
  }

  // Frames whose payload is shorter than what it says it carries.
  bridge::Message copy;
  copy.msg = WM_COPYDATA;
  copy.data = "twelve bytes";
  // A valid encoding from which the cut-short cases below are sliced, one losing its last data
  // byte and one ending after 36 bytes, ahead of the data size.
  std::string send = bridge::EncodeMessage(bridge::kSend, copy);
  bridge::Message title;
  title.msg = WM_SETTEXT;
  // With a four-byte wchar_t this is five bytes: one character and a quarter.
  title.data = std::string(sizeof(wchar_t) + 1, 'x');  // not a whole number of characters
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
      {"text of a part character", bridge::kSend, bridge::EncodeMessage(bridge::kSend, title)},
  };
  for (const Case& c : cases) {
    std::string in = bridge::EncodeFrame(c.type, 9, c.payload);
    std::vector<bridge::Frame> frames;
    // The frame around each bad payload is well formed, so it must be taken whole; the refusal has
    // to come from DecodeMessage.
    ASSERT_TRUE(bridge::TakeFrames(in, frames)) << c.what;
    ASSERT_EQ(frames.size(), 1u) << c.what;
    bridge::Message m;
    EXPECT_FALSE(bridge::DecodeMessage(frames[0], m)) << c.what;
  }
  // Five bytes are fewer than the 64-bit result alone takes up.
  std::string in = bridge::EncodeFrame(bridge::kReply, 9, std::string(5, '\1'));
  std::vector<bridge::Frame> frames;
  ASSERT_TRUE(bridge::TakeFrames(in, frames));
  bool ok = false;
  int64_t result = 0;
  EXPECT_FALSE(bridge::DecodeReply(frames[0], ok, result));
  // Bytes back cut short.
  const std::string reply = bridge::EncodeReply(true, 1, "twelve bytes");
  in = bridge::EncodeFrame(bridge::kReply, 9, reply.substr(0, reply.size() - 1));
  // TakeFrames appends, so without this frames[0] would still be the five-byte reply, and the last
  // check would pass without ever looking at the shortened one.
  frames.clear();
  ASSERT_TRUE(bridge::TakeFrames(in, frames));
  EXPECT_FALSE(bridge::DecodeReply(frames[0], ok, result));
}

}  // namespace
