// The bytes the desktop bridges of the user's processes exchange
// (CrossProcess.cpp). They come from another process, so reading them checks
// every length against what arrived.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qmv::platform::user::bridge {

enum : std::uint8_t { kPost = 1, kSend = 2, kReply = 3, kKeepAlive = 4 };

// A frame is little-endian: u32 length of what follows, u8 type, u64 id, and
// the payload.
struct Frame {
  std::uint8_t type = 0;
  std::uint64_t id = 0;
  std::string payload;
};

// The longest frame a peer may send: a WM_COPYDATA of up to 64 MB.
constexpr std::uint32_t kMaxFrame = 64u << 20;

// What the sends of one peer process may hold while they wait for their
// window: their number, and the bytes of their copies, texts and text
// buffers. A send past either is failed at once.
constexpr std::size_t kMaxPendingSends = 1024;
constexpr std::size_t kMaxPendingBytes = 2 * std::size_t{kMaxFrame};

// What this process keeps queued for a peer that does not read: as many
// frames as a thread's posted-message queue holds, and the bytes a peer may
// hold of ours. A post past either fails as to a full queue, a send as to a
// hung window; keepalives are left out meanwhile.
constexpr std::size_t kMaxQueuedFrames = 10000;
constexpr std::size_t kMaxQueuedBytes = kMaxPendingBytes;

std::string EncodeFrame(std::uint8_t type, std::uint64_t id, const std::string& payload);
// Moves the whole frames at the front of a connection's input to `frames`
// (a partial one stays for more bytes); false when the input is not this
// protocol, after which the connection is dropped.
bool TakeFrames(std::string& in, std::vector<Frame>& frames);

// A posted or sent message as it travels; the flags (SMTO_*) and the copied
// data belong to sends only: the bytes of WM_COPYDATA, or the text a text
// message points to (see CarriesText).
struct Message {
  std::uint32_t hwnd = 0;
  std::uint32_t msg = 0;
  std::uint64_t wParam = 0;
  std::int64_t lParam = 0;
  std::uint32_t flags = 0;
  std::uint64_t dwData = 0;
  std::string data;
};

// A send flag of the bridge's own, beside the SMTO_ ones: the send only asks
// whether the window's thread is hung, and is answered at once by the
// window's process, with 1 for hung (IsHungAppWindow).
constexpr std::uint32_t kAskHung = 0x80000000u;

// Messages whose lParam is a text (NUL-terminated wide characters, or null)
// that travels with the send: WM_SETTEXT, WM_SETTINGCHANGE, WM_DEVMODECHANGE.
bool CarriesText(std::uint32_t msg);
// The longest text that travels either way, in characters.
constexpr std::uint32_t kMaxText = 1u << 20;

std::string EncodeMessage(std::uint8_t type, const Message& message);
// False for a frame that is neither a post nor a send, or too short for what
// it says it carries.
bool DecodeMessage(const Frame& frame, Message& out);

// A reply may carry bytes back: the text WM_GETTEXT copied.
std::string EncodeReply(bool ok, std::int64_t result, const std::string& data = {});
bool DecodeReply(const Frame& frame, bool& ok, std::int64_t& result, std::string* data = nullptr);

}  // namespace qmv::platform::user::bridge
