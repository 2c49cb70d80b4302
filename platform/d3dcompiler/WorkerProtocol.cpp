/*
 * Packs requests and answers into byte strings and unpacks them. Each message opens with its own
 * magic word, so neither kind is taken for the other, and its fields follow in a fixed order that
 * encoder and decoder must share. A decoder moves one cursor through the bytes, refuses leftovers,
 * and writes the caller's object only when everything was read.
 */
#include "platform/d3dcompiler/WorkerProtocol.h"

#include "platform/d3dcompiler/PutWord.h"

namespace qmv::platform::shader {
namespace {

// The low byte is stored first, so this goes out as 48 51 52 31.
constexpr std::uint32_t kRequestMagic = 0x31525148;   // "HQR1"
constexpr std::uint32_t kResponseMagic = 0x31535148;  // "HQS1"
// A shader text, blob or listing larger than this is not one.
constexpr std::uint32_t kMaxField = 64u << 20;
constexpr std::uint32_t kMaxDefines = 4096;

void PutField(std::string& out, const std::string& field) {
  PutWord(out, static_cast<std::uint32_t>(field.size()));
  out += field;
}

// Holds a reference, so the string must outlive the reader. m_at never passes the string's size,
// which keeps the subtractions from wrapping.
class FieldReader {
 public:
  explicit FieldReader(const std::string& bytes) : m_bytes(bytes) {}
  bool Word(std::uint32_t* value) {
    if (m_bytes.size() - m_at < 4) return false;
    *value = 0;
    // The cast to unsigned char matters: a plain char of 0x80 or more may be negative and would
    // set the higher bits too.
    for (int i = 0; i < 4; ++i)
      *value |= static_cast<std::uint32_t>(static_cast<unsigned char>(m_bytes[m_at + i])) << (8 * i);
    m_at += 4;
    return true;
  }
  bool Field(std::string* field) {
    std::uint32_t length = 0;
    if (!Word(&length) || length > kMaxField || length > m_bytes.size() - m_at) return false;
    field->assign(m_bytes, m_at, length);
    m_at += length;
    return true;
  }
  bool AtEnd() const { return m_at == m_bytes.size(); }

 private:
  const std::string& m_bytes;
  std::size_t m_at = 0;
};

}  // namespace

// Equal requests give equal bytes, and the length prefixes keep "ab", "c" apart from "a", "bc", so
// the result can serve as a cache key. The order of the defines counts.
std::string EncodeRequest(const WorkerRequest& request) {
  std::string out;
  PutWord(out, kRequestMagic);
  PutWord(out, static_cast<std::uint32_t>(request.op));
  PutField(out, request.source);
  PutField(out, request.sourceName);
  PutField(out, request.entryPoint);
  PutField(out, request.target);
  PutWord(out, request.flags1);
  PutWord(out, request.flags2);
  PutWord(out, static_cast<std::uint32_t>(request.defines.size()));
  for (const auto& [name, value] : request.defines) {
    PutField(out, name);
    PutField(out, value);
  }
  PutField(out, request.comments);
  return out;
}

bool DecodeRequest(const std::string& bytes, WorkerRequest* request) {
  FieldReader in(bytes);
  WorkerRequest result;
  std::uint32_t magic = 0, op = 0, defines = 0;
  if (!in.Word(&magic) || magic != kRequestMagic || !in.Word(&op) ||
      (op != static_cast<std::uint32_t>(WorkerOp::Compile) && op != static_cast<std::uint32_t>(WorkerOp::Disassemble)))
    return false;
  // The value was compared with both enumerators above, so the cast yields a named one.
  result.op = static_cast<WorkerOp>(op);
  if (!in.Field(&result.source) || !in.Field(&result.sourceName) || !in.Field(&result.entryPoint) ||
      !in.Field(&result.target) || !in.Word(&result.flags1) || !in.Word(&result.flags2) || !in.Word(&defines) ||
      defines > kMaxDefines)
    return false;
  for (std::uint32_t i = 0; i < defines; ++i) {
    std::string name, value;
    if (!in.Field(&name) || !in.Field(&value)) return false;
    result.defines.emplace_back(std::move(name), std::move(value));
  }
  if (!in.Field(&result.comments) || !in.AtEnd()) return false;
  *request = std::move(result);
  return true;
}

std::string EncodeResponse(const WorkerResponse& response) {
  std::string out;
  PutWord(out, kResponseMagic);
  PutWord(out, response.hr);
  PutField(out, response.payload);
  PutField(out, response.messages);
  return out;
}

// True means only that the message is well formed; hr is passed on as it is, failures included.
bool DecodeResponse(const std::string& bytes, WorkerResponse* response) {
  FieldReader in(bytes);
  WorkerResponse result;
  std::uint32_t magic = 0;
  if (!in.Word(&magic) || magic != kResponseMagic || !in.Word(&result.hr) || !in.Field(&result.payload) ||
      !in.Field(&result.messages) || !in.AtEnd())
    return false;
  *response = std::move(result);
  return true;
}

}  // namespace qmv::platform::shader
