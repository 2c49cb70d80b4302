/*
 * Turns Plug and Play properties into document fields. BestHardwareIdentity reads a node's list of
 * hardware ids, has ParseHardwareId break each into a bus and numbers, and keeps the fullest
 * result, which CopyDeviceIdentity writes into a section. Parsing is strict: one unknown, repeated
 * or malformed token rejects the whole id, and null stands for no identity. IsGenericDeviceName
 * compares a normalised model name with fixed lists, and ClearIdentityIfGeneric uses it to blank
 * the numbers of a section whose name says too little.
 */
#include "survey/gearcensus/DeviceIdentity.h"

#include <nlohmann/json.hpp>
#include <vector>

namespace gearcensus {

namespace {

constexpr ULONG kMaxPropertyBytes = 16384;

// Single bits, so that one field can name several buses: kPci | kHdAudio is 5.
enum Buses : unsigned { kPci = 1, kUsb = 2, kHdAudio = 4 };

struct Field {
  const char* prefix;
  unsigned buses;
  const char* key;
  size_t digits;  // 0: revision, by bus
};

// In the order tokens are matched against them.
constexpr Field kFields[] = {
    {"VEN_", kPci | kHdAudio, "vendorId", 4}, {"VID_", kUsb, "vendorId", 4},
    {"DEV_", kPci | kHdAudio, "deviceId", 4}, {"PID_", kUsb, "deviceId", 4},
    {"SUBSYS_", kPci | kHdAudio, "subsystemId", 8}, {"REV_", kPci | kUsb | kHdAudio, "revision", 0},
    {"MI_", kUsb, "interfaceId", 2},           {"FUNC_", kHdAudio, "functionId", 2},
};

}  // namespace

std::wstring ReadDevNodeString(DEVINST devNode, const DEVPROPKEY& property) {
  DEVPROPTYPE type = 0;
  ULONG size = 0;
  // With no buffer given, CR_BUFFER_SMALL is the answer that shows a value exists and sets its
  // size; a missing property returns another code.
  if (CM_Get_DevNode_PropertyW(devNode, &property, &type, nullptr, &size, 0) != CR_BUFFER_SMALL ||
      type != DEVPROP_TYPE_STRING || size > kMaxPropertyBytes)
    return {};
  // The size is in bytes; a character is sizeof(WCHAR) of them.
  std::vector<WCHAR> buffer(size / sizeof(WCHAR) + 1, 0);
  if (CM_Get_DevNode_PropertyW(devNode, &property, &type, reinterpret_cast<PBYTE>(buffer.data()), &size, 0) !=
          CR_SUCCESS ||
      type != DEVPROP_TYPE_STRING)
    return {};
  // Copies up to the first zero; the spare element at the end of the buffer guarantees there is
  // one.
  return buffer.data();
}

void ReadDriverDetails(DEVINST devNode, Document& target) {
  std::wstring name = ReadDevNodeString(devNode, DEVPKEY_Device_DriverDesc);
  if (name.empty()) name = ReadDevNodeString(devNode, DEVPKEY_Device_DeviceDesc);
  target["driverDeviceName"] = TextOrNull(name, 256);
  target["driverProvider"] = TextOrNull(ReadDevNodeString(devNode, DEVPKEY_Device_DriverProvider), 128);
  target["driverVersion"] = TextOrNull(ReadDevNodeString(devNode, DEVPKEY_Device_DriverVersion), 64);
}

bool ParseHexField(std::string_view token, size_t start, size_t digits, uint32_t* value) {
  if (token.size() != start + digits) return false;
  // Eight digits fill the 32-bit result, and the widest field asked for, SUBSYS_, has 8. `*value`
  // is written only on success; "00FF" gives 255.
  uint32_t v = 0;
  for (size_t i = start; i < token.size(); ++i) {
    const char c = token[i];
    if (c >= '0' && c <= '9')
      v = v * 16 + static_cast<uint32_t>(c - '0');
    else if (c >= 'A' && c <= 'F')
      v = v * 16 + static_cast<uint32_t>(c - 'A' + 10);
    else
      return false;
  }
  *value = v;
  return true;
}

// For example, "PCI\VEN_1234&DEV_00FF&REV_0A" gives hardwareBus "pci", vendorId 4660, deviceId 255
// and revision 10.
Document ParseHardwareId(std::string_view text) {
  if (text.size() > 128) return nullptr;
  std::string id(text);
  for (char& c : id) {
    if (static_cast<unsigned char>(c) >= 0x80) return nullptr;
    // Upper case first, because the prefixes and ParseHexField match capitals only.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  const size_t slash = id.find('\\');
  // Wants exactly one backslash with text after it, so a device instance id, which has a second
  // one, is rejected.
  if (slash == std::string::npos || slash + 1 == id.size() || id.find('\\', slash + 1) != std::string::npos)
    return nullptr;
  const std::string busWord = id.substr(0, slash);
  unsigned bus = 0;
  Document identity = Document::object();
  if (busWord == "PCI") {
    bus = kPci;
    identity["hardwareBus"] = "pci";
  } else if (busWord == "USB") {
    bus = kUsb;
    identity["hardwareBus"] = "usb";
  } else if (busWord == "HDAUDIO") {
    bus = kHdAudio;
    identity["hardwareBus"] = "hdaudio";
  } else {
    return nullptr;
  }
  const std::string rest = id.substr(slash + 1);
  size_t start = 0;
  for (;;) {
    // Without another '&', find gives npos and min makes the token run to the end. An empty token,
    // as after a trailing '&', matches nothing and rejects the id.
    const size_t end = std::min(rest.find('&', start), rest.size());
    const std::string_view token(rest.data() + start, end - start);
    bool handled = false;
    for (const Field& f : kFields) {
      if (!(f.buses & bus) || token.rfind(f.prefix, 0) != 0) continue;
      if (identity.contains(f.key)) return nullptr;
      // Revision is the field with 0 digits in the table: it has two on PCI, four on USB and
      // HDAUDIO.
      const size_t digits = f.digits ? f.digits : (bus == kPci ? 2 : 4);
      uint32_t value = 0;
      if (!ParseHexField(token, std::string_view(f.prefix).size(), digits, &value)) return nullptr;
      identity[f.key] = value;
      handled = true;
      break;
    }
    if (!handled) {
      uint32_t ignored = 0;
      // A PCI class code is checked for form, "CC_" with 4 digits (7 characters) or 6 (9
      // characters), but not stored, so it adds nothing to the field count BestHardwareIdentity
      // compares.
      if (bus != kPci || token.rfind("CC_", 0) != 0 ||
          !ParseHexField(token, 3, token.size() == 7 ? 4 : 6, &ignored))
        return nullptr;
    }
    if (end == rest.size()) break;
    start = end + 1;
  }
  if (!identity.contains("vendorId") || !identity.contains("deviceId")) return nullptr;
  if (bus == kHdAudio && !identity.contains("functionId")) return nullptr;
  return identity;
}

Document BestHardwareIdentity(DEVINST devNode) {
  DEVPROPTYPE type = 0;
  ULONG size = 0;
  if (CM_Get_DevNode_PropertyW(devNode, &DEVPKEY_Device_HardwareIds, &type, nullptr, &size, 0) != CR_BUFFER_SMALL ||
      type != DEVPROP_TYPE_STRING_LIST || size % sizeof(WCHAR) != 0 || size < sizeof(WCHAR) ||
      size > kMaxPropertyBytes)
    return nullptr;
  std::vector<WCHAR> buffer(size / sizeof(WCHAR) + 2, 0);
  if (CM_Get_DevNode_PropertyW(devNode, &DEVPKEY_Device_HardwareIds, &type, reinterpret_cast<PBYTE>(buffer.data()),
                               &size, 0) != CR_SUCCESS ||
      type != DEVPROP_TYPE_STRING_LIST || size % sizeof(WCHAR) != 0)
    return nullptr;
  Document best = nullptr;
  const size_t limit = size / sizeof(WCHAR);
  // The list is a run of zero-terminated strings ended by an empty one; `limit` also stops the
  // scan if that end is absent.
  for (size_t at = 0; at < limit && buffer[at];) {
    size_t end = at;
    while (end < limit && buffer[end]) ++end;
    const Document candidate = ParseHardwareId(SanitizeText(std::wstring_view(&buffer[at], end - at), 512));
    // Strictly more fields are needed to replace the best, so on a tie the id listed first stays.
    if (candidate.is_object() && (best.is_null() || best.size() < candidate.size())) best = candidate;
    at = end + 1;
  }
  return best;
}

void CopyDeviceIdentity(Document& target, const Document& identity) {
  if (!identity.is_object()) return;
  // Fields the identity lacks are written as null, so no number from an earlier identity survives
  // beside the new ones.
  for (const char* key : {"hardwareBus", "vendorId", "deviceId", "subsystemId", "revision", "interfaceId", "functionId"})
    target[key] = identity.contains(key) ? identity[key] : Document(nullptr);
}

std::string NormaliseDeviceName(std::string_view text, bool stripNumberPrefix) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
  std::string name;
  bool pendingSpace = false;
  for (char c : text) {
    if (space(c)) {
      // A space is owed only once a character has been written, so leading white space vanishes;
      // one still owed at the end is not added, so trailing white space goes too.
      pendingSpace = !name.empty();
      continue;
    }
    if (pendingSpace) name += ' ';
    pendingSpace = false;
    name += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  if (stripNumberPrefix && !name.empty()) {
    size_t d = 0;
    while (d < name.size() && name[d] >= '0' && name[d] <= '9') ++d;
    // "2- USB Audio Device" has become "2- usb audio device" by now: d is 1, and erasing 3
    // characters leaves "usb audio device".
    if (d >= 1 && d + 2 < name.size() && name[d] == '-' && name[d + 1] == ' ') name.erase(0, d + 2);
  }
  return name;
}

bool IsGenericDeviceName(const Document& value, DeviceKind kind) {
  if (!value.is_string()) return true;
  const std::string name = NormaliseDeviceName(value.get<std::string>(), kind == DeviceKind::Audio);
  // The whole normalised name must match, so entries in these lists have to be lower case with
  // single spaces.
  static const char* const kAny[] = {"", "unknown", "not detected", "n/a", "none", "null", "unknown device",
                                     "unknown audio device", "unknown graphics device"};
  static const char* const kAudio[] = {"audio device", "sound device", "speakers", "headphones", "usb audio device",
                                       "usb audio 2.0", "generic usb audio", "usb pnp sound device",
                                       "high definition audio device", "generic audio device",
                                       "digital audio (s/pdif)"};
  static const char* const kGraphics[] = {"microsoft basic render driver", "microsoft basic display adapter",
                                          "standard vga graphics adapter", "generic display adapter",
                                          "generic graphics adapter", "microsoft remote display adapter"};
  for (const char* n : kAny)
    if (name == n) return true;
  if (kind == DeviceKind::Audio) {
    for (const char* n : kAudio)
      if (name == n) return true;
  } else {
    for (const char* n : kGraphics)
      if (name == n) return true;
  }
  return false;
}

void ClearIdentityIfGeneric(Document& section, DeviceKind kind) {
  const Document model = section.contains("model") ? section["model"] : Document(nullptr);
  if (!IsGenericDeviceName(model, kind)) return;
  // Sets null instead of erasing, so the keys stay present. Driver fields are not touched, and a
  // graphics section keeps its hardwareBus.
  for (const char* key : {"vendorId", "deviceId", "subsystemId", "revision"}) section[key] = nullptr;
  if (kind == DeviceKind::Audio)
    for (const char* key : {"hardwareBus", "interfaceId", "functionId"}) section[key] = nullptr;
}

}  // namespace gearcensus
