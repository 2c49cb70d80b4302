/*
 * Turns posts, sends and replies into bytes for another process and back. EncodeMessage or
 * EncodeReply builds a payload and EncodeFrame puts the header before it; on arrival TakeFrames
 * cuts the stream into frames, whose payloads go to DecodeMessage or DecodeReply. Both directions
 * list the fields in the same order with no tags between them, so a change to one side must be
 * made in the other.
 */
#include "platform/user/BridgeFrames.h"

#include <cstddef>
#include <cstring>

#include "platform/user/winuser.h"

namespace qmv::platform::user::bridge {
namespace {

// Values go out back to back, without padding and in the machine's own byte order.
struct Writer {
  std::string bytes;
  template <class T>
  void Put(T value) {
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
};

struct Reader {
  const char* at;
  const char* end;
  template <class T>
  bool Get(T& value) {
    // On too few bytes neither the value nor the position changes. The copy below is needed
    // because fields may lie at unaligned addresses.
    if (static_cast<std::size_t>(end - at) < sizeof value) return false;
    std::memcpy(&value, at, sizeof value);
    at += sizeof value;
    return true;
  }
};

}  // namespace

std::string EncodeFrame(std::uint8_t type, std::uint64_t id, const std::string& payload) {
  Writer w;
  // The length leaves out its own four bytes: a payload of 5 gives 1 + 8 + 5 = 14, and 18 bytes in
  // all.
  w.Put(static_cast<std::uint32_t>(1 + 8 + payload.size()));
  w.Put(type);
  w.Put(id);
  return w.bytes + payload;
}

bool TakeFrames(std::string& in, std::vector<Frame>& frames) {
  std::size_t at = 0;
  while (in.size() - at >= 4) {
    std::uint32_t length = 0;
    std::memcpy(&length, in.data() + at, 4);
    // Checked before waiting for the rest, so an impossible length is refused at once instead of
    // letting the input pile up. At least 9 is needed for type and id, which also keeps length - 9
    // below from wrapping.
    if (length < 9 || length > kMaxFrame) return false;
    if (in.size() - at - 4 < length) break;
    Frame frame;
    frame.type = static_cast<std::uint8_t>(in[at + 4]);
    std::memcpy(&frame.id, in.data() + at + 5, 8);
    frame.payload.assign(in, at + 13, length - 9);
    frames.push_back(std::move(frame));
    at += 4 + static_cast<std::size_t>(length);
  }
  // One erase after the loop avoids moving the remaining bytes for each frame.
  in.erase(0, at);
  return true;
}

bool CarriesText(std::uint32_t msg) { return msg == WM_SETTEXT || msg == WM_SETTINGCHANGE || msg == WM_DEVMODECHANGE; }

std::string EncodeMessage(std::uint8_t type, const Message& m) {
  Writer w;
  w.Put(m.hwnd);
  w.Put(m.msg);
  w.Put(m.wParam);
  w.Put(m.lParam);
  if (type == kSend) {
    w.Put(m.flags);
    if (m.msg == WM_COPYDATA) {
      w.Put(m.dwData);
      w.Put(static_cast<std::uint32_t>(m.data.size()));
      w.bytes += m.data;
    } else if (CarriesText(m.msg)) {
      w.Put(static_cast<std::uint32_t>(m.data.size()));
      w.bytes += m.data;
    }
  }
  return w.bytes;
}

bool DecodeMessage(const Frame& frame, Message& out) {
  if (frame.type != kPost && frame.type != kSend) return false;
  Reader r{frame.payload.data(), frame.payload.data() + frame.payload.size()};
  if (!r.Get(out.hwnd) || !r.Get(out.msg) || !r.Get(out.wParam) || !r.Get(out.lParam)) return false;
  if (frame.type == kPost) return true;
  if (!r.Get(out.flags)) return false;
  std::uint32_t size = 0;
  if (out.msg == WM_COPYDATA) {
    if (!r.Get(out.dwData) || !r.Get(size) || static_cast<std::size_t>(r.end - r.at) < size) return false;
  } else if (CarriesText(out.msg)) {
    // The size is in bytes and must be a whole number of wide characters, with the limit converted
    // to match.
    if (!r.Get(size) || static_cast<std::size_t>(r.end - r.at) < size || size % sizeof(wchar_t) != 0 ||
        size > kMaxText * sizeof(wchar_t))
      return false;
  } else {
    return true;
  }
  out.data.assign(r.at, size);
  return true;
}

std::string EncodeReply(bool ok, std::int64_t result, const std::string& data) {
  Writer w;
  w.Put(static_cast<std::uint8_t>(ok ? 1 : 0));
  w.Put(result);
  if (!data.empty()) {
    w.Put(static_cast<std::uint32_t>(data.size()));
    w.bytes += data;
  }
  return w.bytes;
}

bool DecodeReply(const Frame& frame, bool& ok, std::int64_t& result, std::string* data) {
  Reader r{frame.payload.data(), frame.payload.data() + frame.payload.size()};
  std::uint8_t flag = 0;
  if (frame.type != kReply || !r.Get(flag) || !r.Get(result)) return false;
  ok = flag != 0;
  std::uint32_t size = 0;
  // A reply without data ends after the result and succeeds, leaving the caller's data untouched;
  // one to three stray bytes cannot hold a size and fail.
  if (r.at == r.end || !r.Get(size)) return r.at == r.end;
  if (static_cast<std::size_t>(r.end - r.at) < size) return false;
  if (data) data->assign(r.at, size);
  return true;
}

}  // namespace qmv::platform::user::bridge
