// The HLSL compiler: shaders of the forms the presenters and users' shader
// files use compile to blobs the runtimes read; mistakes come back as
// Windows words them; a worker that dies fails the call, not the program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/d3dcompiler/DiskCache.h"
#include "platform/d3dcompiler/ShaderBinary.h"
#include "platform/d3dcompiler/d3dcompiler.h"
#include "platform/modules/libloaderapi.h"

using namespace qmv::platform::shader;

namespace {

// Reads one sampler, s0, and no constants, so its sampler mask is 1. Tests that need a request of
// their own append a comment line to it, which changes the request but not what the shader does.
constexpr char kInvert[] =
    "sampler s0 : register(s0);\n"
    "float4 main(float2 tex : TEXCOORD0) : COLOR\n"
    "{\n"
    "  float4 c = tex2D(s0, tex);\n"
    "  return float4(1 - c.rgb, c.a);\n"
    "}\n";

// What one D3DCompile call gave, copied out of its blobs. errorBlobTerminated starts true so that
// a call without an error blob does not count as a badly ended message.
struct Result {
  HRESULT hr = E_UNEXPECTED;
  std::string code;
  std::string errors;
  bool errorBlobTerminated = true;
};

// Calls D3DCompile without an include handler and releases both blobs, so the tests handle plain
// strings. A blob that was not given leaves its string empty, which is why tests compare code and
// errors with "".
Result Compile(const std::string& source, const char* target, const char* entry = "main",
               const D3D_SHADER_MACRO* defines = nullptr, const char* name = "shader.hlsl", UINT flags = 0) {
  Result result;
  ID3DBlob* code = nullptr;
  ID3DBlob* errors = nullptr;
  result.hr = D3DCompile(source.data(), source.size(), name, defines, nullptr, entry, target, flags, 0, &code, &errors);
  if (code) {
    result.code.assign(static_cast<const char*>(code->GetBufferPointer()), code->GetBufferSize());
    code->Release();
  }
  if (errors) {
    const char* text = static_cast<const char*>(errors->GetBufferPointer());
    const size_t size = errors->GetBufferSize();
    // The blob's size includes the text's closing zero, which is checked here and left out of the
    // string. The tests for size > 0 keep size - 1 from wrapping on an empty blob.
    result.errorBlobTerminated = size > 0 && text[size - 1] == '\0';
    result.errors.assign(text, size > 0 ? size - 1 : 0);
    errors->Release();
  }
  return result;
}

// The Binding decorations of the module's resources.
std::set<uint32_t> Bindings(const ShaderBinary& binary) {
  std::set<uint32_t> bindings;
  const std::vector<uint32_t>& words = binary.spirv;
  // Instructions start after the five header words. The first word of each holds its length in
  // words in the high half and the opcode in the low half: 0x00040047 is four words of opcode 71,
  // OpDecorate. Its third word is the decoration, 33 for Binding, and the fourth the binding
  // number.
  for (size_t at = 5; at < words.size();) {
    const uint32_t count = words[at] >> 16, op = words[at] & 0xFFFF;
    // A length of zero would keep the walk on the same word for ever.
    if (count == 0) break;
    if (op == 71 && count >= 4 && at + 3 < words.size() && words[at + 2] == 33) bindings.insert(words[at + 3]);
    at += count;
  }
  return bindings;
}

// A refused blob marks the test as failed and gives back a default ShaderBinary, since
// ReadShaderBinary leaves its output alone then.
ShaderBinary Read(const std::string& code) {
  ShaderBinary binary;
  EXPECT_TRUE(ReadShaderBinary(code.data(), code.size(), &binary));
  return binary;
}

// The pointer leads into binary.varyings and is good only while that object lives unchanged. The
// semantic must match with its index: "TEXCOORD0", not "TEXCOORD".
const Varying* FindVarying(const ShaderBinary& binary, unsigned direction, const std::string& semantic) {
  for (const Varying& varying : binary.varyings)
    if (varying.direction == direction && varying.semantic == semantic) return &varying;
  return nullptr;
}

// The token carries only the major and minor number, so ps_2_a and ps_2_b are expected to give the
// same 0xFFFF0200 as ps_2_0.
TEST(D3DCompilerTest, PixelShaderProfilesCompileToBlobsWithTheirVersion) {
  struct Case {
    const char* target;
    uint32_t token;
  } cases[] = {{"ps_2_0", 0xFFFF0200}, {"ps_2_a", 0xFFFF0200}, {"ps_2_b", 0xFFFF0200}, {"ps_3_0", 0xFFFF0300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const Result result = Compile(kInvert, c.target);
    ASSERT_EQ(result.hr, S_OK) << result.errors;
    EXPECT_EQ(result.errors, "");
    uint32_t first = 0;
    ASSERT_GE(result.code.size(), 4u);
    // Copied rather than read through a cast pointer, which the string's bytes need not be aligned
    // for.
    std::memcpy(&first, result.code.data(), 4);
    EXPECT_EQ(first, c.token);
    const ShaderBinary binary = Read(result.code);
    EXPECT_EQ(binary.stage, Stage::Pixel);
    EXPECT_EQ(binary.samplerMask, 1u);
    EXPECT_EQ(binary.entryPoint, "main");
    EXPECT_EQ(binary.spirv[0], 0x07230203u);
    ASSERT_NE(FindVarying(binary, 0, "TEXCOORD0"), nullptr);
    ASSERT_NE(FindVarying(binary, 1, "COLOR0"), nullptr);
  }
}

// The shader leaves gaps on purpose (no s1, no c1 or c2) and declares TEXCOORD1 before TEXCOORD0,
// so that results numbered by order of appearance would differ from those numbered by register and
// semantic.
TEST(D3DCompilerTest, ConstantsSamplersAndVaryingsAreRecorded) {
  const std::string source =
      "sampler s0 : register(s0);\n"
      "sampler s2 : register(s2);\n"
      "float4 p0 : register(c0);\n"
      "float4 p3 : register(c3);\n"
      "float4 main(float4 color : COLOR0, float2 a : TEXCOORD1, float2 b : TEXCOORD0) : COLOR\n"
      "{\n"
      "  return tex2D(s0, b) * p0 + tex2D(s2, a) * p3 + color;\n"
      "}\n";
  const Result result = Compile(source, "ps_3_0");
  ASSERT_EQ(result.hr, S_OK) << result.errors;
  const ShaderBinary binary = Read(result.code);
  // Bits 0 and 2, for s0 and s2: 1 + 4 = 5.
  EXPECT_EQ(binary.samplerMask, 0x5u);
  // The size reaches to the highest register, so the undeclared c1 and c2 count too: 4 registers
  // of 16 bytes.
  EXPECT_EQ(binary.constantBytes, 64u);  // c0 to c3
  // Sampler sN at binding N, the constants at binding 16: no two share one.
  EXPECT_EQ(Bindings(binary), (std::set<uint32_t>{0, 2, 16}));
  const Varying* a = FindVarying(binary, 0, "TEXCOORD1");
  const Varying* b = FindVarying(binary, 0, "TEXCOORD0");
  const Varying* color = FindVarying(binary, 0, "COLOR0");
  ASSERT_TRUE(a && b && color);
  EXPECT_NE(a->location, b->location);
  EXPECT_NE(a->location, color->location);
}

// Covers the vertex stage, whose token starts with 0xFFFE, and a 4.0 profile, where texture and
// sampler are separate objects and the constants come from a cbuffer.
TEST(D3DCompilerTest, VertexAndModelFourShadersCompile) {
  const std::string vertex =
      "float4x4 world : register(c0);\n"
      "struct VsOut { float4 pos : POSITION; float2 tex : TEXCOORD0; };\n"
      "VsOut main(float4 pos : POSITION, float2 tex : TEXCOORD0)\n"
      "{\n"
      "  VsOut o; o.pos = mul(pos, world); o.tex = tex; return o;\n"
      "}\n";
  Result result = Compile(vertex, "vs_2_0");
  ASSERT_EQ(result.hr, S_OK) << result.errors;
  ShaderBinary binary = Read(result.code);
  EXPECT_EQ(binary.stage, Stage::Vertex);
  EXPECT_EQ(binary.versionToken, 0xFFFE0200u);
  EXPECT_NE(FindVarying(binary, 1, "TEXCOORD0"), nullptr);

  const std::string model4 =
      "Texture2D tex : register(t0);\n"
      "SamplerState samp : register(s0);\n"
      "cbuffer PS_CONSTANTS : register(b0) { float4 tint; };\n"
      "float4 main(float4 pos : SV_POSITION, float2 coord : TEXCOORD) : SV_Target\n"
      "{\n"
      "  return tex.Sample(samp, coord) * tint;\n"
      "}\n";
  result = Compile(model4, "ps_4_0");
  ASSERT_EQ(result.hr, S_OK) << result.errors;
  binary = Read(result.code);
  EXPECT_EQ(binary.versionToken, 0xFFFF0400u);
  // The cbuffer holds a single float4.
  EXPECT_EQ(binary.constantBytes, 16u);
}

// Only the branch for the value 3 compiles, as the other returns an undeclared name. Success
// therefore shows that the define arrived with its value, not just its name.
TEST(D3DCompilerTest, DefinesReachTheSource) {
  const std::string source =
      "float4 main(float2 tex : TEXCOORD0) : COLOR\n"
      "{\n"
      "#if QMV_KX_SHADER_PROFILE == 3\n"
      "  return float4(tex, 0, 1);\n"
      "#else\n"
      "  return undefined_here;\n"
      "#endif\n"
      "}\n";
  // The entry with a null Name ends the list; D3DCompile is given no count.
  const D3D_SHADER_MACRO defines[] = {{"QMV_KX_SHADER_PROFILE", "3"}, {nullptr, nullptr}};
  EXPECT_EQ(Compile(source, "ps_3_0", "main", defines).hr, S_OK);
  const D3D_SHADER_MACRO other[] = {{"QMV_KX_SHADER_PROFILE", "0"}, {nullptr, nullptr}};
  const Result result = Compile(source, "ps_2_0", "main", other);
  EXPECT_EQ(result.hr, E_FAIL);
  // The define's line does not move the source's own line numbers.
  EXPECT_NE(result.errors.find("shader.hlsl(6,"), std::string::npos) << result.errors;
}

// Expected texts are looked up as fragments, so the rest of the message may vary. Column 27 in the
// syntax case is the semicolon after the dangling plus, counted from 1. The entry point case names
// the file without a position.
TEST(D3DCompilerTest, MistakesGiveLineColumnAndCodeInTheErrorBlob) {
  struct Case {
    const char* name;
    std::string source;
    const char* entry;
    const char* target;
    const char* expected;
  } cases[] = {
      {"syntax", "float4 main(float2 tex : TEXCOORD0) : COLOR\n{\n  return float4(1,1,1,1) +;\n}\n", "main", "ps_2_0",
       "shader.hlsl(3,27): error X3000: "},
      {"undeclared", "float4 main(float2 tex : TEXCOORD0) : COLOR\n{\n  return foo;\n}\n", "main", "ps_2_0",
       "shader.hlsl(3,"},
      {"entry", kInvert, "PS", "ps_2_0", "shader.hlsl: error X3501: 'PS': entrypoint not found"},
      {"target", kInvert, "main", "ps_9_9", "error X3523: invalid target 'ps_9_9'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result result = Compile(c.source, c.target, c.entry);
    EXPECT_EQ(result.hr, E_FAIL);
    EXPECT_EQ(result.code, "");
    EXPECT_TRUE(result.errorBlobTerminated);
    EXPECT_NE(result.errors.find(c.expected), std::string::npos) << result.errors;
  }
  // Takes the undeclared case by its index, so the order of the table matters. The loop pinned
  // down only its line; the code and the name are checked here.
  const Result undeclared = Compile(cases[1].source, "ps_2_0");
  EXPECT_NE(undeclared.errors.find("error X3004: "), std::string::npos) << undeclared.errors;
  EXPECT_NE(undeclared.errors.find("'foo'"), std::string::npos) << undeclared.errors;
}

TEST(D3DCompilerTest, MissingArgumentsAreRefused) {
  // Starting from a pointer that is not null shows that a refused call still clears both outputs.
  ID3DBlob* code = reinterpret_cast<ID3DBlob*>(1);
  ID3DBlob* errors = reinterpret_cast<ID3DBlob*>(1);
  EXPECT_EQ(D3DCompile(nullptr, 10, nullptr, nullptr, nullptr, "main", "ps_2_0", 0, 0, &code, &errors), E_INVALIDARG);
  EXPECT_EQ(code, nullptr);
  EXPECT_EQ(errors, nullptr);
  // The - 1 leaves out the literal's closing zero, so that only the missing target is wrong with
  // this call.
  EXPECT_EQ(D3DCompile(kInvert, sizeof kInvert - 1, nullptr, nullptr, nullptr, "main", nullptr, 0, 0, &code, &errors),
            E_INVALIDARG);
  EXPECT_EQ(D3DCompile(kInvert, sizeof kInvert - 1, nullptr, nullptr, nullptr, nullptr, "ps_2_0", 0, 0, &code, &errors),
            E_INVALIDARG);
  ID3DBlob* listing = nullptr;
  EXPECT_EQ(D3DDisassemble(nullptr, 0, 0, nullptr, &listing), E_INVALIDARG);
  EXPECT_EQ(D3DDisassemble(kInvert, sizeof kInvert, 0, nullptr, nullptr), E_INVALIDARG);
}

TEST(D3DCompilerTest, DisassemblyListsTheCommentsProfileAndCode) {
  const Result result = Compile(kInvert, "ps_2_0");
  ASSERT_EQ(result.hr, S_OK);
  ID3DBlob* listing = nullptr;
  ASSERT_EQ(D3DDisassemble(result.code.data(), result.code.size(), 0, "// #define QMV_KX_SHADER_PROFILE 0\n", &listing),
            S_OK);
  // Built up to the first zero byte, so the size check after it shows that the blob is the text
  // and exactly one closing zero.
  const std::string text(static_cast<const char*>(listing->GetBufferPointer()));
  EXPECT_EQ(listing->GetBufferSize(), text.size() + 1);
  listing->Release();
  // Searching backwards from position 0 can match only at the very start, so the comments must
  // come first in the listing.
  EXPECT_EQ(text.rfind("// #define QMV_KX_SHADER_PROFILE 0\n", 0), 0u) << text;
  EXPECT_NE(text.find("\n    ps_2_0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("// Samplers: s0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("OpEntryPoint Fragment"), std::string::npos) << text;
  EXPECT_NE(text.find("OpImageSampleImplicitLod"), std::string::npos) << text;

  // Not a blob of ours: HLSL text, and a blob cut short.
  EXPECT_EQ(D3DDisassemble(kInvert, sizeof kInvert, 0, nullptr, &listing), E_FAIL);
  // One whole word is missing, so the size is still a multiple of four but the SPIR-V count names
  // more words than are left.
  EXPECT_EQ(D3DDisassemble(result.code.data(), result.code.size() - 4, 0, nullptr, &listing), E_FAIL);
  // The variable still held the released listing before the failing calls, so null here means they
  // cleared it.
  EXPECT_EQ(listing, nullptr);
}

// Writing what was read must give the compiler's bytes again, which holds only while reader and
// writer agree on each field. The second half changes or resizes a good blob and expects a
// refusal.
TEST(D3DCompilerTest, BlobsRoundTripAndDamagedOnesAreRefused) {
  const Result result = Compile(kInvert, "ps_3_0");
  ASSERT_EQ(result.hr, S_OK);
  const ShaderBinary binary = Read(result.code);
  const std::vector<uint8_t> again = WriteShaderBinary(binary);
  EXPECT_EQ(std::string(again.begin(), again.end()), result.code);

  // Offsets are bytes in the blob, each word's lowest byte first. Offset 18 is the third byte of
  // the sampler mask at 16, so 0xFF sets bits 16 to 23, above s15. Stage 1 is a valid value but
  // contradicts the pixel token. An entry length of 0xF0 either runs past the end or takes in the
  // zero bytes of the varying count after "main", and a text may hold none.
  struct Damage {
    const char* what;
    size_t offset;
    uint8_t value;
  } damages[] = {{"version kind", 2, 0x00}, {"magic", 4, 'X'},          {"format", 8, 2},
                 {"stage", 12, 1},          {"sampler mask", 18, 0xFF}, {"entry length", 24, 0xF0}};
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    std::string damaged = result.code;
    damaged[d.offset] = static_cast<char>(d.value);
    ShaderBinary out;
    EXPECT_FALSE(ReadShaderBinary(damaged.data(), damaged.size(), &out));
  }
  ShaderBinary out;
  // A byte less breaks the rule of whole words; the four zero bytes added next leave one word more
  // than the SPIR-V count names.
  EXPECT_FALSE(ReadShaderBinary(result.code.data(), result.code.size() - 1, &out));
  const std::string longer = result.code + std::string(4, '\0');
  EXPECT_FALSE(ReadShaderBinary(longer.data(), longer.size(), &out));
}

// Tries a worker killed by a signal and one that cannot be started. Both must come back as E_FAIL
// with a message and without code, while the test program goes on.
TEST(D3DCompilerTest, AWorkerThatDiesFailsTheCallOnly) {
  const char* folder = std::getenv("TMPDIR");
  const std::string dead = std::string(folder ? folder : "/tmp") + "/dying-worker.sh";
  {
    std::ofstream script(dead);
    // $$ is the shell's own process id, so the worker ends by a signal and not with an exit code.
    script << "#!/bin/sh\nkill -SEGV $$\n";
  }
  ASSERT_EQ(::chmod(dead.c_str(), 0755), 0);
  for (const std::string& worker : {dead, std::string("/nonexistent/qmv-hlsl-worker")}) {
    SCOPED_TRACE(worker);
    ::setenv("QMV_HLSL_WORKER", worker.c_str(), 1);
    // Other tests make this same request with the usual worker. The failure expected here needs
    // their kept answers not to serve a different worker.
    const Result result = Compile(kInvert, "ps_2_0");
    EXPECT_EQ(result.hr, E_FAIL);
    EXPECT_EQ(result.code, "");
    EXPECT_NE(result.errors.find("shader.hlsl: error X3000: "), std::string::npos) << result.errors;
  }
  ::unsetenv("QMV_HLSL_WORKER");
  // Without the variable the usual worker is back, and the same request must succeed in the same
  // process: the failures leave nothing behind.
  EXPECT_EQ(Compile(kInvert, "ps_2_0").hr, S_OK);
}

// The real worker behind a script that counts its runs, named by
// QMV_HLSL_WORKER while the object lives.
class CountingWorker {
 public:
  explicit CountingWorker(const std::string& name) {
    const char* folder = std::getenv("TMPDIR");
    const std::string base = std::string(folder ? folder : "/tmp");
    m_runs = base + "/" + name + "-runs.txt";
    m_script = base + "/" + name + ".sh";
    // The worker is expected in the same folder as the running test program.
    const std::string real =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "qmv-hlsl-worker").string();
    {
      // Writing the script anew also moves its time of last change, which is part of the compiler
      // identity, so disk entries from an earlier run of the tests do not answer for this one.
      std::ofstream script(m_script);
      // The run is noted before the worker starts, so a failed one counts too. exec puts the
      // worker in the shell's place, with the same standard input and output, so the caller talks
      // to it directly.
      script << "#!/bin/sh\necho run >> '" << m_runs << "'\nexec '" << real << "'\n";
    }
    EXPECT_EQ(::chmod(m_script.c_str(), 0755), 0);
    // Lines left by an earlier test run would be counted as well.
    std::remove(m_runs.c_str());
    ::setenv("QMV_HLSL_WORKER", m_script.c_str(), 1);
  }
  // Removes the variable and does not bring back an earlier value, so two of these objects must
  // not overlap.
  ~CountingWorker() { ::unsetenv("QMV_HLSL_WORKER"); }
  // A file that does not exist yet gives no lines, hence 0 before the first run.
  int Runs() const {
    std::ifstream in(m_runs);
    int lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
  }
  const std::string& Path() const { return m_script; }

 private:
  std::string m_runs, m_script;
};

// A request made again is answered from the first compile, without a worker;
// a request that differs (here a define) runs the worker again.
TEST(D3DCompilerTest, TheSameRequestIsCompiledOnce) {
  CountingWorker worker("counting-worker");
  const Result first = Compile(kInvert, "ps_3_0");
  const Result again = Compile(kInvert, "ps_3_0");
  // The shader never uses this name, so the code would not change, but the request does, and that
  // alone decides.
  const D3D_SHADER_MACRO defines[] = {{"UNUSED_HERE", "1"}, {nullptr, nullptr}};
  const Result other = Compile(kInvert, "ps_3_0", "main", defines);
  ASSERT_EQ(first.hr, S_OK) << first.errors;
  EXPECT_EQ(again.hr, S_OK);
  EXPECT_EQ(again.code, first.code);
  EXPECT_EQ(other.hr, S_OK);
  EXPECT_EQ(worker.Runs(), 2) << "one run for the two same requests, one for the other";
}

// lstat looks at the entry itself and not at what a link leads to; the mask drops the file type
// and keeps the permission bits.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Truncating an existing file keeps its permissions, so a spoiled entry differs from the good one
// only in its bytes.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A folder that cannot be opened gives an empty set, because the iterator then equals the end
// instead of throwing.
std::set<std::string> CacheEntries() {
  std::set<std::string> entries;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(ShaderDiskCacheFolder(), error))
    entries.insert(entry.path().string());
  return entries;
}

// A compile of an earlier run (the memory answers forgotten, as in a new
// process) comes from the private cache folder without a worker run; a
// worker that changed compiles again.
TEST(D3DCompilerTest, ALaterRunTakesTheCompiledShaderFromDisk) {
  const std::string folder = ShaderDiskCacheFolder();
  // Needs XDG_CACHE_HOME to be set where the tests run.
  ASSERT_EQ(folder, std::string(std::getenv("XDG_CACHE_HOME")) + "/qmv/shaders");
  std::filesystem::create_directories(folder);
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);  // left too open by someone: narrowed
  CountingWorker worker("disk-worker");
  // A source used by no other test here, so that the number of entries grows by exactly one.
  const std::string source = std::string(kInvert) + "// disk\n";
  const std::set<std::string> before = CacheEntries();
  const Result first = Compile(source, "ps_2_0");
  ASSERT_EQ(first.hr, S_OK) << first.errors;
  EXPECT_EQ(ModeOf(folder), 0700u);
  const std::set<std::string> after = CacheEntries();
  EXPECT_EQ(after.size(), before.size() + 1);
  // Checks the entries that were there before as well as the new one.
  for (const std::string& entry : after) EXPECT_EQ(ModeOf(entry), 0600u) << entry;

  ForgetCompiledInMemory();
  const Result later = Compile(source, "ps_2_0");
  EXPECT_EQ(later.hr, S_OK);
  EXPECT_EQ(later.code, first.code);
  // Still the one run of the first compile, so the second answer came from the disk.
  EXPECT_EQ(worker.Runs(), 1);

  // The same program file, rebuilt: its answers may differ.
  const timespec times[2] = {{0, UTIME_OMIT}, {1234567, 0}};
  // Sets only the modification time, leaving the access time and the script's text as they are.
  // The code therefore stays equal, and only the second run shows that the old entry was passed
  // over.
  ASSERT_EQ(::utimensat(AT_FDCWD, worker.Path().c_str(), times, 0), 0);
  ForgetCompiledInMemory();
  EXPECT_EQ(Compile(source, "ps_2_0").code, first.code);
  EXPECT_EQ(worker.Runs(), 2);
}

// Whatever is found under an entry's name that is not that entry, intact
// and written by this user alone, serves nothing: the shader is compiled
// again and the entry written afresh, which serves the next run.
TEST(D3DCompilerTest, DamagedOrForeignEntriesAreCompiledAgain) {
  CountingWorker worker("damage-worker");
  const std::string source = std::string(kInvert) + "// damage\n";
  const std::string otherSource = std::string(kInvert) + "// another\n";
  // Each compile adds one entry: the first is this source's, the second the other's.
  const std::set<std::string> none = CacheEntries();
  const Result fresh = Compile(source, "ps_3_0");
  ASSERT_EQ(fresh.hr, S_OK) << fresh.errors;
  const std::set<std::string> one = CacheEntries();
  ASSERT_EQ(Compile(otherSource, "ps_3_0").hr, S_OK);
  const std::set<std::string> two = CacheEntries();
  ASSERT_EQ(one.size(), none.size() + 1);
  ASSERT_EQ(two.size(), none.size() + 2);
  std::string mine, other;
  // The file names say nothing of their source, so the entries are told apart by when they
  // appeared: not yet in `one` means the second compile, in `one` but not in `none` the first.
  // Entries older than both are skipped.
  for (const std::string& path : two) {
    if (!one.count(path))
      other = path;
    else if (!none.count(path))
      mine = path;
  }
  const std::string good = ReadBytes(mine);
  ASSERT_GT(good.size(), 64u);

  // The spoilers capture by reference and work on the same file in turn. Each can start from a
  // good entry because the loop ends with one written afresh.
  struct Case {
    const char* what;
    std::function<void()> spoil;
  } cases[] = {
      {"cut short", [&] { WriteBytes(mine, good.substr(0, good.size() / 2)); }},
      {"empty", [&] { WriteBytes(mine, ""); }},
      {"a byte changed",
       [&] {
         std::string bytes = good;
         // XOR with a value other than zero changes the byte whatever it was.
         bytes[bytes.size() / 2] ^= 0x5A;
         WriteBytes(mine, bytes);
       }},
      {"bytes after the end", [&] { WriteBytes(mine, good + "x"); }},
      {"another request's entry", [&] { WriteBytes(mine, ReadBytes(other)); }},
      {"writable by others",
       [&] {
         // The bytes are intact here, so only the permissions can be the reason for a refusal.
         WriteBytes(mine, good);
         ASSERT_EQ(::chmod(mine.c_str(), 0666), 0);
       }},
      {"a link to an entry",
       [&] {
         // The link's target has the right bytes and mode 0600, which leaves the link itself as
         // the only thing wrong.
         const std::string elsewhere = std::string(std::getenv("TMPDIR")) + "/entry-copy";
         WriteBytes(elsewhere, good);
         ::chmod(elsewhere.c_str(), 0600);
         // A link cannot be created under a name that is taken.
         std::filesystem::remove(mine);
         std::filesystem::create_symlink(elsewhere, mine);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.spoil();
    // Otherwise the answer would come from memory and the spoiled file would not be looked at.
    ForgetCompiledInMemory();
    // The runs add up over the cases, so each one compares with its own starting count.
    const int before = worker.Runs();
    const Result again = Compile(source, "ps_3_0");
    EXPECT_EQ(again.hr, S_OK);
    EXPECT_EQ(again.code, fresh.code);
    EXPECT_EQ(worker.Runs(), before + 1) << "compiled again";
    EXPECT_EQ(ReadBytes(mine), good) << "written afresh";
    // Together with lstat this also shows, in the link case, that a regular file has taken the
    // link's place: ReadBytes alone would follow the link.
    EXPECT_EQ(ModeOf(mine), 0600u);
    // The compile just made is in memory again, so it must be forgotten before the rewritten file
    // can be tried.
    ForgetCompiledInMemory();
    EXPECT_EQ(Compile(source, "ps_3_0").code, fresh.code);
    EXPECT_EQ(worker.Runs(), before + 1) << "the new entry serves";
  }
}

// Programs that load the compiler at run time must reach the very functions linked in here, so the
// addresses are compared and not merely checked for null.
TEST(D3DCompilerTest, ProgramsFindTheEntryPointsByName) {
  HMODULE module = LoadLibraryW(L"d3dcompiler_47.dll");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(module, "D3DCompile")), reinterpret_cast<void*>(&D3DCompile));
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(module, "D3DDisassemble")),
            reinterpret_cast<void*>(&D3DDisassemble));
  FreeLibrary(module);
  ID3DBlob* blob = nullptr;
  ASSERT_EQ(D3DCreateBlob(12, &blob), S_OK);
  // Exactly the size asked for, with no room added for a closing zero.
  EXPECT_EQ(blob->GetBufferSize(), 12u);
  EXPECT_NE(blob->GetBufferPointer(), nullptr);
  blob->Release();
}

}  // namespace
