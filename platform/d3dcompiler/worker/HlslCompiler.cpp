/*
 * Turns an HLSL request into a shader blob and a blob back into a readable listing. Compilation
 * runs in a fixed order: choose the profile, parse, link, place the resources, reflect on them,
 * generate SPIR-V, then move the semantics out of the module into the blob. Messages from parsing
 * and linking gather in one log, rewritten in the form Windows uses, and come back with a success
 * as well as a failure. The listing path only reads a blob and prints its header fields before the
 * disassembled module. Both paths report through the result code of the response.
 */
#include "platform/d3dcompiler/worker/HlslCompiler.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv-tools/libspirv.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>

#include "platform/d3dcompiler/ShaderBinary.h"

namespace qmv::platform::shader {
namespace {

constexpr std::uint32_t kOk = 0;
constexpr std::uint32_t kFail = 0x80004005;  // E_FAIL
constexpr std::uint32_t kInvalidArg = 0x80070057;
// Bit 18 of the request's flags1, 0x40000; it is tested once parsing, linking and resource
// placement have succeeded.
constexpr std::uint32_t kWarningsAreErrors = 1u << 18;

// Ties a target name to its stage and to the version numbers written into the blob's version
// token. The major number also decides the sampler shift and the Direct3D 9 syntax mode in
// CompileHlsl.
struct Profile {
  const char* name;
  Stage stage;
  unsigned major, minor;
};

// Variants collapse to their base version: ps_2_a, ps_2_b and ps_2_sw all count as 2.0, and the
// level_9 names count as 4.0, so those compile under the rules for major version 4. A name added
// here is accepted at once by CompileHlsl.
constexpr Profile kProfiles[] = {
    {"ps_2_0", Stage::Pixel, 2, 0},
    {"ps_2_a", Stage::Pixel, 2, 0},
    {"ps_2_b", Stage::Pixel, 2, 0},
    {"ps_2_sw", Stage::Pixel, 2, 0},
    {"ps_3_0", Stage::Pixel, 3, 0},
    {"ps_3_sw", Stage::Pixel, 3, 0},
    {"ps_4_0", Stage::Pixel, 4, 0},
    {"ps_4_1", Stage::Pixel, 4, 1},
    {"ps_5_0", Stage::Pixel, 5, 0},
    {"ps_4_0_level_9_1", Stage::Pixel, 4, 0},
    {"ps_4_0_level_9_3", Stage::Pixel, 4, 0},
    {"vs_2_0", Stage::Vertex, 2, 0},
    {"vs_2_a", Stage::Vertex, 2, 0},
    {"vs_3_0", Stage::Vertex, 3, 0},
    {"vs_4_0", Stage::Vertex, 4, 0},
    {"vs_4_1", Stage::Vertex, 4, 1},
    {"vs_5_0", Stage::Vertex, 5, 0},
    {"vs_4_0_level_9_1", Stage::Vertex, 4, 0},
    {"vs_4_0_level_9_3", Stage::Vertex, 4, 0},
};

// Matches the whole name, case included, so "PS_3_0" is not found. The pointer refers to the
// static table and needs no release; null means an unknown target.
const Profile* FindProfile(const std::string& name) {
  for (const Profile& profile : kProfiles)
    if (name == profile.name) return &profile;
  return nullptr;
}

// glslang names the source by this, so that its messages can be told from
// its own summaries and rewritten with the caller's name.
constexpr char kSourceTag[] = "\x01source";

// Strips white space at both ends; text that is all blanks becomes empty. The casts to unsigned
// char matter, since isspace is undefined for negative char values.
std::string Trim(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  return text.substr(start);
}

// Windows' message numbers for the mistakes users make most; others are
// reported as syntax errors, which is what most of them are.
std::string ErrorCode(const std::string& text) {
  // The tests run in order and the first phrase found wins. They depend on the wording of
  // glslang's messages, so a change of wording there silently turns a specific code into X3000.
  if (text.find("unknown variable") != std::string::npos || text.find("undeclared identifier") != std::string::npos)
    return "X3004";
  if (text.find("no matching overloaded function") != std::string::npos) return "X3013";
  if (text.find("cannot convert") != std::string::npos) return "X3017";
  if (text.find("redefinition") != std::string::npos) return "X3003";
  return "X3000";
}

// Accumulates over several TranslateLog calls: text is appended and the flags are only ever set,
// so after linking they also cover what parsing reported.
struct Messages {
  std::string text;
  bool errors = false;
  bool warnings = false;
};

// glslang writes "ERROR: <name>:<line>: <text>" and, for a parse failure,
// "<name>(<line>): error at column <n>, HLSL parsing failed." after it;
// Windows writes "<name>(<line>,<column>): error X3000: <text>".
void TranslateLog(const std::string& log, const std::string& name, Messages* out) {
  // Entries are held back until the whole log is read, because the line that gives a column
  // follows the error it belongs to. A line of 0 means the message had no position.
  struct Entry {
    bool error;
    int line;
    int column;
    std::string text;
  };
  std::vector<Entry> entries;
  // Source line to column, filled from the parse failure lines. Errors on the same source line
  // share one column, the last one read.
  std::map<int, int> columns;
  std::istringstream lines(log);
  std::string line;
  const std::string tag = std::string(kSourceTag);
  while (std::getline(lines, line)) {
    bool error = false;
    std::string rest;
    if (line.rfind("ERROR: ", 0) == 0) {
      error = true;
      rest = line.substr(7);
    } else if (line.rfind("WARNING: ", 0) == 0) {
      rest = line.substr(9);
    } else if (line.rfind(tag + "(", 0) == 0) {
      int at = 0, column = 0;
      // Both numbers must be read for the column to count. The line itself is never passed on, as
      // it only adds a position to an error already listed.
      if (std::sscanf(line.c_str() + tag.size(), "(%d): error at column %d", &at, &column) == 2) columns[at] = column;
      continue;
    } else {
      continue;
    }
    if (rest.rfind(tag + ":", 0) == 0) {
      int at = 0, consumed = 0;
      // %n does not add to sscanf's result and is reached only if the colon after the number
      // matched, so consumed > 0 is what proves the full form. It also tells where the message
      // text starts.
      if (std::sscanf(rest.c_str() + tag.size(), ":%d:%n", &at, &consumed) >= 1 && consumed > 0) {
        entries.push_back({error, at, 0, Trim(rest.substr(tag.size() + consumed))});
        continue;
      }
    }
    // Summaries ("2 compilation errors.  No code generated.") repeat what is said.
    if (rest.find("compilation errors") != std::string::npos || rest.find("compilation warnings") != std::string::npos)
      continue;
    entries.push_back({error, 0, 0, Trim(rest)});
  }
  for (Entry& entry : entries) {
    const auto column = columns.find(entry.line);
    const int at = column != columns.end() ? column->second : 1;
    std::string where = name;
    if (entry.line > 0) where += "(" + std::to_string(entry.line) + "," + std::to_string(at) + ")";
    if (!where.empty()) where += ": ";
    out->text += where + (entry.error ? "error " : "warning ") + (entry.error ? ErrorCode(entry.text) : "X3206") +
                 ": " + entry.text + "\n";
    (entry.error ? out->errors : out->warnings) = true;
  }
}

WorkerResponse Failure(std::uint32_t hr, std::string messages) {
  WorkerResponse response;
  response.hr = hr;
  response.messages = std::move(messages);
  return response;
}

// Gives each semantic one spelling, with an explicit index: "texcoord" becomes "TEXCOORD0" and
// "Color1" becomes "COLOR1". Only the last character is looked at to decide whether an index is
// there.
std::string UpperSemantic(std::string semantic) {
  for (char& c : semantic) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (semantic.empty() || !std::isdigit(static_cast<unsigned char>(semantic.back()))) semantic += "0";
  return semantic;
}

// SPIR-V numbers this file reads and removes.
constexpr std::uint32_t kOpExtension = 10;
constexpr std::uint32_t kOpVariable = 59;
constexpr std::uint32_t kOpDecorate = 71;
constexpr std::uint32_t kOpDecorateString = 5632;
constexpr std::uint32_t kOpMemberDecorateString = 5633;
constexpr std::uint32_t kDecorationLocation = 30;
constexpr std::uint32_t kDecorationUserSemantic = 5635;
constexpr std::uint32_t kStorageInput = 1;
constexpr std::uint32_t kStorageOutput = 3;

// SPIR-V packs strings four characters to a word, lowest byte first, so 0x00434241 reads as "ABC".
// Reading stops at the NUL or at end, which keeps an unterminated string inside its instruction.
std::string LiteralString(const std::vector<std::uint32_t>& words, std::size_t at, std::size_t end) {
  std::string text;
  for (; at < end; ++at)
    for (int i = 0; i < 4; ++i) {
      const char c = static_cast<char>(words[at] >> (8 * i));
      if (c == '\0') return text;
      text.push_back(c);
    }
  return text;
}

// The semantics come as the decorations of an extension that Vulkan drivers
// need not take: they are read into the blob's varyings and left out of
// the module.
bool ExtractVaryings(std::vector<std::uint32_t>* spirv, std::vector<Varying>* varyings) {
  std::vector<std::uint32_t>& words = *spirv;
  // A module starts with a header of five words, copied unchanged; instructions follow from word
  // 5.
  if (words.size() < 5) return false;
  std::map<std::uint32_t, std::string> semantics;
  std::map<std::uint32_t, std::uint32_t> locations, storage;
  // The module is rebuilt in a separate vector, so a false return leaves both the caller's module
  // and its varyings as they were.
  std::vector<std::uint32_t> kept(words.begin(), words.begin() + 5);
  for (std::size_t at = 5; at < words.size();) {
    // The first word of an instruction holds its length in words in the upper half and the opcode
    // in the lower. A length of 0 would keep the loop in place forever, and one past the end would
    // read outside the vector; both reject the module.
    const std::uint32_t count = words[at] >> 16, op = words[at] & 0xFFFF;
    if (count == 0 || at + count > words.size()) return false;
    bool keep = true;
    if (op == kOpExtension) {
      const std::string name = LiteralString(words, at + 1, at + count);
      // The extension declarations go together with the string decorations that need them;
      // dropping only one of the two would leave the module inconsistent.
      keep = name != "SPV_GOOGLE_hlsl_functionality1" && name != "SPV_GOOGLE_decorate_string";
    } else if (op == kOpDecorateString && count >= 4) {
      if (words[at + 2] == kDecorationUserSemantic) semantics[words[at + 1]] = LiteralString(words, at + 3, at + count);
      keep = false;
    } else if (op == kOpMemberDecorateString) {
      // Semantics on struct members are removed without being recorded; only those on whole
      // variables can become varyings.
      keep = false;
    } else if (op == kOpDecorate && count >= 4 && words[at + 2] == kDecorationLocation) {
      locations[words[at + 1]] = words[at + 3];
    } else if (op == kOpVariable && count >= 4) {
      // An OpVariable holds its result type, its result id and then its storage class, hence the
      // offsets 2 and 3.
      storage[words[at + 2]] = words[at + 3];
    }
    if (keep)
      kept.insert(kept.end(), words.begin() + static_cast<std::ptrdiff_t>(at),
                  words.begin() + static_cast<std::ptrdiff_t>(at + count));
    at += count;
  }
  // The join waits until the walk is over, since decorations come before the variables they name
  // in a module. The maps are keyed by id, so varyings come out in id order, not in location
  // order.
  for (const auto& [id, semantic] : semantics) {
    const auto location = locations.find(id);
    const auto kind = storage.find(id);
    if (location == locations.end() || kind == storage.end()) continue;  // built-ins: positions, depth
    if (kind->second != kStorageInput && kind->second != kStorageOutput) continue;
    // An input with the semantic "texcoord" at location 1 becomes direction 0, location 1,
    // "TEXCOORD0"; outputs get direction 1.
    varyings->push_back({kind->second == kStorageOutput ? 1u : 0u, location->second, UpperSemantic(semantic)});
  }
  words = std::move(kept);
  return true;
}

// Ties glslang's process-wide setup and teardown to the lifetime of one object.
class GlslangProcess {
 public:
  GlslangProcess() { glslang::InitializeProcess(); }
  ~GlslangProcess() { glslang::FinalizeProcess(); }
};

}  // namespace

WorkerResponse CompileHlsl(const WorkerRequest& request) {
  // Built on the first call and kept until the process exits, so later calls reuse glslang's
  // tables. It must come before the first TShader.
  static GlslangProcess process;
  // The target is checked before the entry point, so a request with both wrong reports the target
  // and kFail, not kInvalidArg.
  const Profile* profile = FindProfile(request.target);
  if (!profile)
    return Failure(kFail, request.sourceName + (request.sourceName.empty() ? "" : ": ") +
                              "error X3523: invalid target '" + request.target + "'\n");
  if (request.entryPoint.empty()) return Failure(kInvalidArg, "error X3501: no entry point given\n");

  const EShLanguage language = profile->stage == Stage::Pixel ? EShLangFragment : EShLangVertex;
  glslang::TShader shader(language);
  // glslang keeps the pointers it is given here, not copies, so text, length and name must stay
  // alive until the parse is done.
  const char* text = request.source.c_str();
  const int length = static_cast<int>(request.source.size());
  const char* name = kSourceTag;
  shader.setStringsWithLengthsAndNames(&text, &length, &name, 1);
  // Also kept by pointer, so the string must outlive the parse and must not change after
  // setPreamble. Defines are put in front of the source this way, which leaves the line numbers in
  // messages those of the source.
  std::string preamble;
  for (const auto& [macro, value] : request.defines) preamble += "#define " + macro + " " + value + "\n";
  shader.setPreamble(preamble.c_str());
  shader.setEntryPoint(request.entryPoint.c_str());
  shader.setEnvInput(glslang::EShSourceHlsl, language, glslang::EShClientVulkan, 100);
  shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
  shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
  // Makes glslang write the HLSL semantics into the module as decorations. ExtractVaryings depends
  // on them: without this call the blob would list no varyings.
  shader.setEnvTargetHlslFunctionality1();
  shader.setHlslIoMapping(true);
  shader.setAutoMapBindings(true);
  shader.setAutoMapLocations(true);
  shader.setShiftBinding(glslang::EResUbo, kConstantBinding);
  // From major version 4 on, sampler registers move up by 32, so s3 gets binding 35; below that s3
  // stays at 3.
  shader.setShiftBinding(glslang::EResSampler, profile->major >= 4 ? 32 : 0);
  shader.setEnhancedMsgs();
  int messages =
      EShMsgReadHlsl | EShMsgSpvRules | EShMsgVulkanRules | EShMsgHlslOffsets | EShMsgHlslLegalization | EShMsgEnhanced;
  if (profile->major < 4) messages |= EShMsgHlslDX9Compatible;

  Messages log;
  const std::string& displayName = request.sourceName;
  if (!shader.parse(GetDefaultResources(), 100, false, static_cast<EShMessages>(messages))) {
    TranslateLog(shader.getInfoLog(), displayName, &log);
    // A failed parse may leave no line that counts as an error, since summaries are skipped; the
    // caller still gets one message then.
    if (!log.errors) log.text += displayName + (displayName.empty() ? "" : ": ") + "error X3000: compilation failed\n";
    return Failure(kFail, log.text);
  }
  TranslateLog(shader.getInfoLog(), displayName, &log);
  // Declared after the shader and so destroyed before it: the program refers to the shader without
  // owning it.
  glslang::TProgram program;
  program.addShader(&shader);
  const bool linked = program.link(static_cast<EShMessages>(messages));
  const std::string linkLog = program.getInfoLog();
  // Looked for before the log is translated, so that a missing entry point gets its own code X3501
  // and not the general X3000.
  if (linkLog.find("Entry point not found") != std::string::npos)
    return Failure(kFail, log.text + displayName + (displayName.empty() ? "" : ": ") + "error X3501: '" +
                              request.entryPoint + "': entrypoint not found\n");
  TranslateLog(linkLog, displayName, &log);
  if (!linked || log.errors) return Failure(kFail, log.text);
  // The shifts and automatic places set above are applied here: without
  // it the c registers' block would share binding 0 with sampler s0.
  if (!program.mapIO()) return Failure(kFail, log.text + displayName + (displayName.empty() ? "" : ": ") +
                                                  "error X3000: the shader's resources cannot be placed\n");
  if (log.warnings && (request.flags1 & kWarningsAreErrors))
    return Failure(kFail,
                   log.text + displayName + (displayName.empty() ? "" : ": ") + "error X3000: warnings are errors\n");

  ShaderBinary binary;
  binary.stage = profile->stage;
  // The upper half tells the stage and the lower half holds major and minor in a byte each: ps_3_0
  // gives 0xFFFF0300 and vs_4_1 gives 0xFFFE0401.
  binary.versionToken =
      (profile->stage == Stage::Pixel ? 0xFFFF0000u : 0xFFFE0000u) | profile->major << 8 | profile->minor;
  binary.entryPoint = request.entryPoint;
  // Must follow mapIO, so that the bindings read below are the ones finally assigned.
  program.buildReflection(EShReflectionDefault);
  for (int i = 0; i < program.getNumUniformVariables(); ++i) {
    const glslang::TObjectReflection& uniform = program.getUniform(i);
    const glslang::TType* type = uniform.getType();
    const int binding = uniform.getBinding();
    // The range test keeps the shift below within the mask: a negative binding means none was
    // assigned. Binding 2 sets bit 2, 0x4.
    if (type && type->getBasicType() == glslang::EbtSampler && binding >= 0 && binding < static_cast<int>(kMaxSamplers))
      binary.samplerMask |= 1u << binding;
  }
  for (int i = 0; i < program.getNumUniformBlocks(); ++i) {
    const glslang::TObjectReflection& block = program.getUniformBlock(i);
    // The c registers' block has no register; a cbuffer b0 has its
    // binding shifted to the constants' one.
    const glslang::TType* type = block.getType();
    const bool registerZero = type && type->getQualifier().hasBinding() &&
                              (type->getQualifier().layoutBinding == 0 ||
                               type->getQualifier().layoutBinding == static_cast<int>(kConstantBinding));
    if ((block.name == "$Global" || registerZero) && block.size > 0)
      binary.constantBytes = static_cast<std::uint32_t>(block.size);
  }
  spv::SpvBuildLogger spvLog;
  glslang::SpvOptions options;
  options.disableOptimizer = false;
  options.validate = true;
  glslang::GlslangToSpv(*program.getIntermediate(language), binary.spirv, &spvLog, &options);
  const std::string spvMessages = spvLog.getAllMessages();
  // GlslangToSpv returns no status, so failure is read from the logger's text or from an empty
  // module. As validation is on, the validator's complaints arrive in the same text.
  if (spvMessages.find("error") != std::string::npos || binary.spirv.empty())
    return Failure(
        kFail, log.text + displayName + (displayName.empty() ? "" : ": ") + "error X3000: " + Trim(spvMessages) + "\n");
  if (!ExtractVaryings(&binary.spirv, &binary.varyings))
    return Failure(kFail, log.text + "error X3000: code generation failed\n");

  WorkerResponse response;
  response.hr = kOk;
  const std::vector<std::uint8_t> bytes = WriteShaderBinary(binary);
  response.payload.assign(bytes.begin(), bytes.end());
  response.messages = log.text;
  return response;
}

// Here request.source holds the bytes of a blob, not HLSL. A blob that cannot be read gives kFail
// with no message.
WorkerResponse DisassembleBlob(const WorkerRequest& request) {
  ShaderBinary binary;
  if (!ReadShaderBinary(request.source.data(), request.source.size(), &binary)) return Failure(kFail, "");
  std::string listing;
  if (!request.comments.empty()) {
    listing += request.comments;
    if (listing.back() != '\n') listing += "\n";
  }
  const char* kind = binary.stage == Stage::Pixel ? "ps" : "vs";
  listing += "//\n// Compiled to SPIR-V by the HLSL compiler\n//\n";
  listing += "// Entry point: " + binary.entryPoint + "\n";
  std::string samplers;
  for (unsigned i = 0; i < kMaxSamplers; ++i)
    if (binary.samplerMask & (1u << i)) samplers += " s" + std::to_string(i);
  listing += "// Samplers:" + (samplers.empty() ? std::string(" none") : samplers) + "\n";
  // Sizes are rounded up to whole registers of 16 bytes: 20 bytes give 35 / 16 = 2 registers,
  // listed as "c0 to c1". The test for zero keeps the unsigned subtraction from wrapping.
  if (binary.constantBytes > 0)
    listing += "// Constants: c0 to c" + std::to_string((binary.constantBytes + 15) / 16 - 1) + "\n";
  for (const Varying& varying : binary.varyings)
    listing += std::string("// ") + (varying.direction == 0 ? "Input " : "Output ") + varying.semantic +
               " at location " + std::to_string(varying.location) + "\n";
  listing += "//\n    " + std::string(kind) + "_" + std::to_string(binary.Major()) + "_" +
             std::to_string(binary.Minor()) + "\n";

  spv_context context = spvContextCreate(SPV_ENV_UNIVERSAL_1_0);
  spv_text text = nullptr;
  spv_diagnostic diagnostic = nullptr;
  const spv_result_t result =
      spvBinaryToText(context, binary.spirv.data(), binary.spirv.size(),
                      SPV_BINARY_TO_TEXT_OPTION_INDENT | SPV_BINARY_TO_TEXT_OPTION_FRIENDLY_NAMES, &text, &diagnostic);
  WorkerResponse response;
  if (result == SPV_SUCCESS && text) {
    // Copies the text into the listing, as the library's buffer is freed below on success and
    // failure alike.
    listing.append(text->str, text->length);
    response.hr = kOk;
    response.payload = std::move(listing);
  } else {
    response.hr = kFail;
  }
  spvTextDestroy(text);
  spvDiagnosticDestroy(diagnostic);
  spvContextDestroy(context);
  return response;
}

}  // namespace qmv::platform::shader
