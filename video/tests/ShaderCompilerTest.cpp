// The presenters' shader compiler: profiles chosen from the device, the
// profile define, errors as the compiler words them, and the compiled-shader
// cache in memory and on disk across compilers (runs), with its expiry and
// its handling of damaged files.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/d3d9/tests/DeviceFixture.h"
#include "video/shaders/ShaderCompiler.h"

using namespace DSObjects;
namespace fs = std::filesystem;

namespace {

// Two entry points in one text, so a test can change the entry name alone and see that the cache
// keeps the results apart.
constexpr char kInvert[] =
    "sampler s0 : register(s0);\n"
    "float4 main(float2 tex : TEXCOORD0) : COLOR { float4 c = tex2D(s0, tex); return float4(1 - c.rgb, c.a); }\n"
    "float4 other(float2 tex : TEXCOORD0) : COLOR { return tex2D(s0, tex).bgra; }\n";

// The settings source is a plain function pointer and cannot carry state, so the values it hands
// out live in this global. Tests change them before they build a compiler.
ShaderCacheSettings g_settings;
ShaderCacheSettings TestSettings() { return g_settings; }

// A file that cannot be opened gives an empty vector, which the size checks of the callers then
// catch.
std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
// A cache file: version, size field, body.
std::vector<uint8_t> CacheFile(int32_t version, uint64_t size, const std::vector<uint8_t>& body) {
  // Twelve header bytes: four of version, then eight of size, without padding between them. The
  // size is passed separately from the body so that a test can make the two disagree.
  std::vector<uint8_t> bytes(12);
  std::memcpy(bytes.data(), &version, 4);
  std::memcpy(bytes.data() + 4, &size, 8);
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}
void SetAge(const fs::path& path, int days) {
  struct timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  // An age of 31 days moves the clock back by 2678400 seconds. Access and modification time are
  // both set, so the file looks equally old by either.
  times[0].tv_sec -= static_cast<time_t>(days) * 86400;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}
std::vector<fs::path> Files(const fs::path& folder) {
  std::vector<fs::path> files;
  // A missing folder counts as empty, since iterating over it would throw. The result is sorted
  // because the directory gives no fixed order.
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(ShaderCacheKeyTest, ProfileNumbersAndKeys) {
  const struct {
    const char* profile;
    const char* number;
  } cases[] = {{"ps_2_0", "0"}, {"ps_2_b", "1"}, {"ps_2_a", "2"}, {"ps_2_sw", "2"}, {"ps_3_0", "3"},
               {"ps_3_sw", "3"}, {"PS_3_0", "-1"}, {"ps_4_0", "-1"}, {"", "-1"}};
  // Profile names are case-sensitive and unknown ones give -1. The software profiles share the
  // number of the hardware one they go with, which is why their cache keys coincide.
  for (const auto& c : cases) EXPECT_STREQ(ShaderProfileNumber(c.profile), c.number) << c.profile;

  const std::string source = kInvert;
  const uint64_t a = ShaderCacheKey(ShaderProfileNumber("ps_2_a"), source.c_str(), source.size(), "main");
  EXPECT_EQ(a, ShaderCacheKey(ShaderProfileNumber("ps_2_sw"), source.c_str(), source.size(), "main"));
  EXPECT_NE(a, ShaderCacheKey(ShaderProfileNumber("ps_2_0"), source.c_str(), source.size(), "main"));
  EXPECT_NE(ShaderCacheKey("3", source.c_str(), source.size(), "main_bilinear"),
            ShaderCacheKey("3", source.c_str(), source.size(), "main_bicubic1pass"));
  // Bytes are taken as signed: 0xFF adds -1 before the multiplication.
  EXPECT_EQ(ShaderCacheHash(""), 0x2AAAAAAAAAAAAB67ull);
  // Unsigned 64-bit arithmetic wraps, so the expected value can be written as the same
  // add-and-multiply step.
  EXPECT_EQ(ShaderCacheHash("\xff"), (0x2AAAAAAAAAAAAB67ull - 1) * 0x2AAAAAAAAAAAAB6Full);
  // Text after a zero byte counts only through the length.
  const char withZero[] = "abc\0def";
  // The hash stops at the zero, so both calls hash "abc". The lengths 7 and 3 are simply added to
  // the key, which leaves a difference of 4.
  EXPECT_EQ(ShaderCacheKey("3", withZero, 7, "main") - ShaderCacheKey("3", "abc", 3, "main"), 4u);
}

TEST(ShaderCacheKeyTest, ProfileChosenFromCapabilities) {
  const struct {
    DWORD version;
    INT slots;
    DWORD caps;
    const char* profile;
  } cases[] = {{0xFFFF0200, 511, 0, "ps_2_0"}, {0xFFFF0200, 512, 0, "ps_2_b"}, {0xFFFF0200, 512, 1, "ps_2_a"},
               {0xFFFF0300, 0, 0, "ps_3_0"},   {0xFFFF0100, 512, 0, nullptr},  {0xFFFF0400, 512, 0, nullptr}};
  for (const auto& c : cases) {
    // Only the fields the choice depends on are filled in. For version 2, 512 instruction slots
    // are needed to leave ps_2_0, and the caps bit then decides between ps_2_b and ps_2_a; version
    // 3 ignores both.
    D3DCAPS9 caps{};
    caps.PixelShaderVersion = c.version;
    caps.PS20Caps.NumInstructionSlots = c.slots;
    caps.PS20Caps.Caps = c.caps;
    const char* chosen = ChooseShaderProfile(caps);
    if (c.profile)
      EXPECT_STREQ(chosen, c.profile) << std::hex << c.version << " " << c.slots;
    else
      EXPECT_EQ(chosen, nullptr) << std::hex << c.version;
  }
}

class ShaderCompilerTest : public D3D9DeviceFixture {
 protected:
  void SetUp() override {
    D3D9DeviceFixture::SetUp();
    // Each test has a folder of its own, cleared of anything an interrupted run left there.
    m_folder = fs::path(::testing::TempDir()) /
               (std::string("ShaderCache-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_folder);
    g_settings.enabled = true;
    g_settings.folder = CString(m_folder.c_str());
    // The cache reads its settings and its folder while a compiler is being built, so this has to
    // be in place before a test makes one.
    SetShaderCacheSettingsSource(&TestSettings);
  }
  void TearDown() override {
    // Takes the settings source away so that later tests in the process are not tied to this
    // folder.
    SetShaderCacheSettingsSource(nullptr);
    fs::remove_all(m_folder);
    D3D9DeviceFixture::TearDown();
  }
  HRESULT Compile(ShaderCompiler& compiler, const char* entry, const char* profile,
                  CComPtr<IDirect3DPixelShader9>& shader, CStringA* errors = nullptr,
                  CStringA* disassembly = nullptr, const std::string& source = kInvert) {
    // The old shader is let go before its address is passed on. A null pointer afterwards then
    // speaks for this call and not for an earlier one.
    shader.Release();
    return compiler.CompileShader(source.c_str(), source.size(), "test.hlsl", entry, profile, 0, &shader,
                                  disassembly, errors);
  }
  fs::path m_folder;
};

TEST_F(ShaderCompilerTest, CompiledShadersAreKeptOnDiskAndServeTheNextRun) {
  fs::path file;
  {
    // The block ends this compiler's life before the next one starts. Its memory cache goes with
    // it, so the second one can only know the shader from disk.
    ShaderCompiler compiler(m_device, true);
    CComPtr<IDirect3DPixelShader9> shader;
    // A marker that tells the two paths apart: a real compile overwrites it, with an empty text on
    // success, while an answer from the cache leaves it alone.
    CStringA errors = "untouched";
    ASSERT_EQ(Compile(compiler, "main", "ps_3_0", shader, &errors), S_OK) << errors.GetString();
    EXPECT_TRUE(shader);
    EXPECT_TRUE(errors.IsEmpty()) << errors.GetString();
    const std::vector<fs::path> files = Files(m_folder);
    ASSERT_EQ(files.size(), 1u);
    file = files[0];
    char expectedName[32];
    // Twenty digits hold the largest 64-bit key, so all names have one length; with ".cso" and the
    // terminator they take 25 of the 32 bytes.
    std::snprintf(expectedName, sizeof expectedName, "%020llu.cso",
                  static_cast<unsigned long long>(ShaderCacheKey("3", kInvert, std::strlen(kInvert), "main")));
    EXPECT_EQ(file.filename().string(), expectedName);
    const std::vector<uint8_t> bytes = ReadFile(file);
    ASSERT_GT(bytes.size(), 12u);
    int32_t version = 0;
    uint64_t size = 0;
    std::memcpy(&version, bytes.data(), 4);
    std::memcpy(&size, bytes.data() + 4, 8);
    EXPECT_EQ(version, 1);
    // The size field counts the body alone, without the 12 header bytes.
    EXPECT_EQ(size + 12, bytes.size());

    // Same text, another entry point: another shader and another file.
    ASSERT_EQ(Compile(compiler, "other", "ps_3_0", shader), S_OK);
    EXPECT_EQ(Files(m_folder).size(), 2u);
  }
  // A later run: the file is read at start and a request is answered from
  // it, without compiling, so the text outputs stay as they were.
  SetAge(file, 1);
  struct stat before{};
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  ShaderCompiler compiler(m_device, true);
  CComPtr<IDirect3DPixelShader9> shader;
  CStringA errors = "untouched", disassembly = "untouched";
  ASSERT_EQ(Compile(compiler, "main", "ps_3_0", shader, &errors, &disassembly), S_OK);
  EXPECT_TRUE(shader);
  EXPECT_EQ(errors, "untouched");
  EXPECT_EQ(disassembly, "untouched");
  struct stat after{};
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  // Expiry goes by the last use, so a hit has to renew the time. The file was a day old, and an
  // hour's margin is enough to see it move.
  EXPECT_GT(after.st_mtim.tv_sec, before.st_mtim.tv_sec + 3600) << "the use was not recorded on the file";
  // ps_2_a and ps_2_sw share their key: the second request is a hit.
  errors = "untouched";
  // No ps_2 shader has been asked for yet, so this one is compiled and clears the marker.
  ASSERT_EQ(Compile(compiler, "main", "ps_2_a", shader, &errors), S_OK);
  EXPECT_TRUE(errors.IsEmpty());
  errors = "untouched";
  ASSERT_EQ(Compile(compiler, "main", "ps_2_sw", shader, &errors), S_OK);
  EXPECT_EQ(errors, "untouched");
}

TEST_F(ShaderCompilerTest, CachingOffRemovesTheFolderAndKeepsNothing) {
  // A folder inside the folder, so that removing the files alone would not be enough.
  fs::create_directories(m_folder / "inner");
  WriteFile(m_folder / "00000000000000000001.cso", CacheFile(1, 1, {0}));
  g_settings.enabled = false;
  ShaderCompiler compiler(m_device, true);
  // The folder is already gone once the compiler is built; no compile is needed to trigger the
  // removal.
  EXPECT_FALSE(fs::exists(m_folder));
  CComPtr<IDirect3DPixelShader9> shader;
  ASSERT_EQ(Compile(compiler, "main", "ps_3_0", shader), S_OK);
  EXPECT_TRUE(shader);
  // The compile must not create the folder again.
  EXPECT_FALSE(fs::exists(m_folder));
}

TEST_F(ShaderCompilerTest, LoadingKeepsOnlyValidUnexpiredFiles) {
  fs::create_directories(m_folder);
  // Not a real shader. Loading checks age, version and size but not the body, which is first tried
  // when a shader is made from it.
  const std::vector<uint8_t> body = {1, 2, 3, 4};
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    int ageDays;
    bool kept;
  } cases[] = {
      {"00000000000000000010.cso", CacheFile(1, 4, body), 31, false},  // unused for a month
      {"00000000000000000011.cso", CacheFile(1, 4, body), 1, true},    // used yesterday
      {"not-a-number.cso", CacheFile(1, 4, body), 0, true},            // loaded under key 0
      {"00000000000000000012.cso", CacheFile(2, 4, body), 0, false},   // another version
      {"00000000000000000013.cso", {1, 0, 0, 0, 4, 0, 0}, 0, false},   // header cut short
      {"00000000000000000014.cso", CacheFile(1, 8, body), 0, false},   // body shorter than its size
      {"00000000000000000015.cso", CacheFile(1, ~0ull, body), 0, false},  // a size nobody can hold
  };
  for (const auto& c : cases) {
    WriteFile(m_folder / c.name, c.bytes);
    // Writing sets the time to now, so the age has to be applied after the file is written.
    SetAge(m_folder / c.name, c.ageDays);
  }
  // The files are read in the constructor; the ones it turns down are also deleted from disk.
  CompiledShaderCache cache(m_device);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(m_folder / c.name), c.kept) << c.name;
  // The two kept files: the one used yesterday and the one whose name is no number.
  EXPECT_EQ(cache.EntryCount(), 2u);
}

TEST_F(ShaderCompilerTest, ACachedShaderTheDeviceRefusesIsDroppedAndCompiledAgain) {
  fs::create_directories(m_folder);
  const uint64_t key = ShaderCacheKey("3", kInvert, std::strlen(kInvert), "main");
  char name[32];
  std::snprintf(name, sizeof name, "%020llu.cso", static_cast<unsigned long long>(key));
  // Version and size are valid, so this entry survives loading under the very key the compile
  // below will ask for. Only the device can find out that its body is no shader.
  WriteFile(m_folder / name, CacheFile(1, 8, {0xDE, 0xAD, 0xBE, 0xEF, 0, 0, 0, 0}));

  ShaderCompiler compiler(m_device, true);
  CComPtr<IDirect3DPixelShader9> shader;
  CStringA errors = "untouched";
  ASSERT_EQ(Compile(compiler, "main", "ps_3_0", shader, &errors), S_OK);
  EXPECT_TRUE(shader);
  EXPECT_TRUE(errors.IsEmpty()) << "the damaged entry answered instead of a compile";
  const std::vector<uint8_t> bytes = ReadFile(m_folder / name);
  // More than the 12 header bytes and 8 planted ones, so the file was written anew; its first body
  // byte is checked below as well.
  ASSERT_GT(bytes.size(), 20u);
  int32_t version = 0;
  std::memcpy(&version, bytes.data(), 4);
  EXPECT_EQ(version, 1);
  EXPECT_NE(bytes[12], 0xDE);
}

TEST_F(ShaderCompilerTest, TheProfileIsToldToTheSourceAndErrorsComeBack) {
  // The text compiles only when the define is 3, so success or failure shows which number the
  // compiler passed in.
  const std::string source = std::string(
                                 "#if QMV_KX_SHADER_PROFILE != 3\n"
                                 "#error not for this profile\n"
                                 "#endif\n") +
                             kInvert;
  ShaderCompiler compiler(m_device, true);
  CComPtr<IDirect3DPixelShader9> shader;
  CStringA errors, disassembly;
  // The device is a shader model 3 one: no profile given means ps_3_0.
  EXPECT_EQ(Compile(compiler, "main", nullptr, shader, &errors, &disassembly, source), S_OK) << errors.GetString();
  EXPECT_TRUE(shader);
  // The defines are written into the disassembly as comment lines, which makes the chosen profile
  // visible there.
  EXPECT_NE(disassembly.Find("// #define QMV_KX_SHADER_PROFILE 3"), -1) << disassembly.GetString();
  // Profile ps_2_0 sets the define to 0, so the #error line fires and its text must come back to
  // the caller.
  EXPECT_TRUE(FAILED(Compile(compiler, "main", "ps_2_0", shader, &errors, nullptr, source)));
  EXPECT_FALSE(shader);
  EXPECT_NE(errors.Find("not for this profile"), -1) << errors.GetString();

  // A broken shader: the compiler's result and its message, nothing kept.
  EXPECT_TRUE(FAILED(Compile(compiler, "main", "ps_3_0", shader, &errors, nullptr, "float4 main( : COLOR {")));
  EXPECT_NE(errors.Find("error"), -1) << errors.GetString();
  // The one file is from the successful compile at the start; neither failure added another.
  EXPECT_TRUE(Files(m_folder).size() == 1u);
}

TEST_F(ShaderCompilerTest, WithoutADeviceNoShaderObjectIsMade) {
  ShaderCompiler compiler(nullptr, true);
  CComPtr<IDirect3DPixelShader9> shader;
  // The text could be compiled, but a shader object was asked for and there is no device to make
  // it.
  EXPECT_EQ(Compile(compiler, "main", "ps_3_0", shader), E_FAIL);
  // Compiling for the text only needs no device but a profile.
  CStringA disassembly;
  EXPECT_EQ(compiler.CompileShader(kInvert, std::strlen(kInvert), nullptr, "main", "ps_3_0", 0, nullptr,
                                   &disassembly, nullptr),
            S_OK);
  EXPECT_FALSE(disassembly.IsEmpty());
  // With no profile given it would be chosen from the device's capabilities, and there is no
  // device to ask.
  EXPECT_EQ(compiler.CompileShader(kInvert, std::strlen(kInvert), nullptr, "main", nullptr, 0, nullptr, &disassembly,
                                   nullptr),
            E_FAIL);
}

}  // namespace
