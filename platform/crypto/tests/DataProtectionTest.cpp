// Data protection: blobs open again only for the same user, key and entropy;
// the master key file is made private and refused when it is not.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/crypto/dpapi.h"
#include "platform/process/globalmem.h"
#include "platform/testing/TestEnvironment.h"

namespace {

using Bytes = std::vector<unsigned char>;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

DATA_BLOB Blob(Bytes& bytes) { return DATA_BLOB{static_cast<DWORD>(bytes.size()), bytes.data()}; }

// Each test gets its own configuration folder, so its own master key.
class DataProtection : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = qmv::testing::MakeTestDir(::testing::UnitTest::GetInstance()->current_test_info()->name()).string();
    setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
  }

  // Protects `data`; the blob's bytes, or empty with the error in `error`.
  Bytes Protect(Bytes data, const wchar_t* description = nullptr, Bytes* entropy = nullptr, DWORD* error = nullptr) {
    DATA_BLOB in = Blob(data), out{};
    DATA_BLOB extra = entropy ? Blob(*entropy) : DATA_BLOB{};
    if (!CryptProtectData(&in, description, entropy ? &extra : nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out)) {
      if (error) *error = GetLastError();
      EXPECT_EQ(out.pbData, nullptr);
      return {};
    }
    Bytes blob(out.pbData, out.pbData + out.cbData);
    LocalFree(out.pbData);
    return blob;
  }

  // Opens `blob`: true with the data and description, or false with the error.
  bool Unprotect(Bytes blob, Bytes* data, std::wstring* description, Bytes* entropy, DWORD* error) {
    DATA_BLOB in = Blob(blob), out{};
    DATA_BLOB extra = entropy ? Blob(*entropy) : DATA_BLOB{};
    LPWSTR text = reinterpret_cast<LPWSTR>(1);
    if (!CryptUnprotectData(&in, &text, entropy ? &extra : nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out)) {
      *error = GetLastError();
      EXPECT_EQ(text, nullptr);
      EXPECT_EQ(out.pbData, nullptr);
      return false;
    }
    data->assign(out.pbData, out.pbData + out.cbData);
    if (description) *description = text;
    LocalFree(out.pbData);
    LocalFree(text);
    return true;
  }

  std::string folder_;
};

TEST_F(DataProtection, DataComesBackWithItsDescription) {
  Bytes big(1 << 20);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<unsigned char>(i * 7);
  const struct {
    Bytes data;
    const wchar_t* description;
    Bytes entropy;
  } cases[] = {
      {{'s', 'e', 'c', 'r', 'e', 't'}, L"Subtitle service password", {}},
      {{}, nullptr, {}},
      {{0, 0, 1, 0}, L"", {1, 2, 3}},
      {big, L"Ünïcödé ✓", {'a', 'p', 'p'}},
  };
  for (const auto& c : cases) {
    Bytes entropy = c.entropy;
    Bytes blob = Protect(c.data, c.description, c.entropy.empty() ? nullptr : &entropy);
    ASSERT_FALSE(blob.empty());
    Bytes data;
    std::wstring description;
    DWORD error = 0;
    ASSERT_TRUE(Unprotect(blob, &data, &description, c.entropy.empty() ? nullptr : &entropy, &error)) << error;
    EXPECT_EQ(data, c.data);
    EXPECT_EQ(description, c.description ? c.description : L"");
    // The data itself never shows in the blob.
    if (c.data.size() >= 4) {
      EXPECT_EQ(std::search(blob.begin(), blob.end(), c.data.begin(), c.data.end()), blob.end());
    }
  }
  // The same data twice gives two different blobs (a fresh nonce each time).
  EXPECT_NE(Protect({'x'}), Protect({'x'}));
}

TEST_F(DataProtection, TheMasterKeyIsMadeOncePrivateAndKept) {
  const std::string path = qmv::platform::DataProtectionKeyPath();
  EXPECT_EQ(path, folder_ + "/qmv-suite/protect/masterkey");
  EXPECT_FALSE(std::filesystem::exists(path));
  Bytes first = Protect({'a'});
  ASSERT_FALSE(first.empty());
  struct stat file, dir;
  ASSERT_EQ(lstat(path.c_str(), &file), 0);
  ASSERT_EQ(lstat((folder_ + "/qmv-suite/protect").c_str(), &dir), 0);
  EXPECT_EQ(file.st_mode & 0777, 0600u);
  EXPECT_EQ(dir.st_mode & 0777, 0700u);
  EXPECT_EQ(file.st_size, 56);
  const std::string key = ReadFile(path);
  EXPECT_EQ(key.substr(0, 8), "QMVMKEY1");
  // The blob names the key by its id; the key is not made again.
  Bytes second = Protect({'b'});
  EXPECT_EQ(ReadFile(path), key);
  EXPECT_EQ(std::string(first.begin() + 8, first.begin() + 24), key.substr(8, 16));
  EXPECT_EQ(std::string(second.begin() + 8, second.begin() + 24), key.substr(8, 16));
  // Nothing but the key file is left in the folder.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder_ + "/qmv-suite/protect")) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST_F(DataProtection, AnotherEntropyOrAChangedByteIsRefused) {
  Bytes entropy{'k', 'e', 'y'};
  Bytes blob = Protect({'p', 'a', 's', 's', 'w', 'o', 'r', 'd'}, L"desc", &entropy);
  ASSERT_FALSE(blob.empty());
  Bytes data;
  DWORD error = 0;
  Bytes other{'k', 'e', 'Y'};
  EXPECT_FALSE(Unprotect(blob, &data, nullptr, &other, &error));
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_DATA));
  EXPECT_FALSE(Unprotect(blob, &data, nullptr, nullptr, &error));
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_DATA));

  // Layout: magic 0, version 4, key id 8, nonce 24, flags 36, description
  // length 40, description 44 ("desc"), ciphertext 48, tag 56.
  const struct {
    size_t offset;
    DWORD error;
  } bytes[] = {
      {0, ERROR_INVALID_DATA},  {4, ERROR_INVALID_DATA},  {8, static_cast<DWORD>(NTE_BAD_KEY_STATE)},
      {30, ERROR_INVALID_DATA}, {36, ERROR_INVALID_DATA}, {40, ERROR_INVALID_DATA},
      {45, ERROR_INVALID_DATA}, {50, ERROR_INVALID_DATA}, {blob.size() - 1, ERROR_INVALID_DATA},
  };
  for (const auto& b : bytes) {
    Bytes changed = blob;
    changed[b.offset] ^= 0x01;
    EXPECT_FALSE(Unprotect(changed, &data, nullptr, &entropy, &error)) << b.offset;
    EXPECT_EQ(error, b.error) << b.offset;
  }
  for (size_t cut : {size_t{0}, size_t{10}, blob.size() - 1}) {
    Bytes shorter(blob.begin(), blob.begin() + static_cast<long>(cut));
    EXPECT_FALSE(Unprotect(shorter, &data, nullptr, &entropy, &error)) << cut;
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_DATA));
  }
  EXPECT_TRUE(Unprotect(blob, &data, nullptr, &entropy, &error));
}

// Another user's key, or one anyone else could read or replace, is never used
// and never replaced: both calls fail and the file stays as it was.
TEST_F(DataProtection, AKeyFileThatIsNotPrivatelyOursIsRefused) {
  const std::string folder = folder_ + "/qmv-suite/protect";
  const std::string path = qmv::platform::DataProtectionKeyPath();
  const std::string elsewhere = folder_ + "/elsewhere";
  const struct {
    const char* name;
    std::function<bool()> spoil;
  } cases[] = {
      {"group-readable", [&] { return chmod(path.c_str(), 0640) == 0; }},
      {"world-readable", [&] { return chmod(path.c_str(), 0604) == 0; }},
      {"another owner", [&] { return chown(path.c_str(), 65534, 65534) == 0; }},
      {"a link",
       [&] {
         std::filesystem::rename(path, elsewhere);
         return symlink(elsewhere.c_str(), path.c_str()) == 0;
       }},
      {"folder open to the group", [&] { return chmod(folder.c_str(), 0750) == 0; }},
      {"wrong size", [&] { return truncate(path.c_str(), 40) == 0; }},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(folder_ + "/qmv-suite");
    std::filesystem::remove(elsewhere);
    Bytes blob = Protect({'s'});
    ASSERT_FALSE(blob.empty());
    // Another owner needs the right to give files away; without it (an
    // unprivileged run) the row is left out.
    if (!c.spoil()) {
      ASSERT_STREQ(c.name, "another owner");
      continue;
    }
    const std::string before = ReadFile(path);
    Bytes data;
    DWORD error = 0;
    EXPECT_FALSE(Unprotect(blob, &data, nullptr, nullptr, &error)) << c.name;
    EXPECT_EQ(error, static_cast<DWORD>(NTE_BAD_KEY_STATE)) << c.name;
    error = 0;
    EXPECT_TRUE(Protect({'t'}, nullptr, nullptr, &error).empty()) << c.name;
    EXPECT_EQ(error, static_cast<DWORD>(NTE_BAD_KEY_STATE)) << c.name;
    EXPECT_EQ(ReadFile(path), before) << c.name;
  }
  // A blob of a key that is gone (another user's, or one lost) fails the same way.
  std::filesystem::remove_all(folder_ + "/qmv-suite");
  Bytes blob = Protect({'s'});
  std::filesystem::remove(path);
  Bytes data;
  DWORD error = 0;
  EXPECT_FALSE(Unprotect(blob, &data, nullptr, nullptr, &error));
  EXPECT_EQ(error, static_cast<DWORD>(NTE_BAD_KEY_STATE));
  EXPECT_FALSE(std::filesystem::exists(path));
  Protect({'n'});
  EXPECT_FALSE(Unprotect(blob, &data, nullptr, nullptr, &error));
  EXPECT_EQ(error, static_cast<DWORD>(NTE_BAD_KEY_STATE));
}

// A blob made by an earlier run, under a key file of known bytes, still opens:
// the format stays what stored values were written in.
TEST_F(DataProtection, ABlobOfAnEarlierRunStillOpens) {
  const std::string folder = folder_ + "/qmv-suite/protect";
  std::filesystem::create_directories(folder);
  chmod(folder.c_str(), 0700);
  std::string key = "QMVMKEY1";
  for (int i = 0; i < 48; ++i) key += static_cast<char>(i);
  const int fd = open(qmv::platform::DataProtectionKeyPath().c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, key.data(), key.size()), static_cast<ssize_t>(key.size()));
  close(fd);
  Bytes blob = FromHex(
      "514d565001000000000102030405060708090a0b0c0d0e0f23727144d4d9659dfc44eeee010000000600000053746f726564"
      "494f02829fa6c158cb015cce6f88a1338412b6d11fc655");
  Bytes entropy{'e'};
  Bytes data;
  std::wstring description;
  DWORD error = 0;
  ASSERT_TRUE(Unprotect(blob, &data, &description, &entropy, &error)) << error;
  EXPECT_EQ(std::string(data.begin(), data.end()), "hunter2");
  EXPECT_EQ(description, L"Stored");
}

TEST_F(DataProtection, CallsThatCannotBeServedFailAsDocumented) {
  Bytes data{'d'};
  DATA_BLOB in = Blob(data), out{};
  int reserved = 0;
  CRYPTPROTECT_PROMPTSTRUCT prompt{sizeof(CRYPTPROTECT_PROMPTSTRUCT), CRYPTPROTECT_PROMPT_ON_PROTECT, nullptr, L"?"};
  CRYPTPROTECT_PROMPTSTRUCT quiet{sizeof(CRYPTPROTECT_PROMPTSTRUCT), 0, nullptr, nullptr};
  const struct {
    DATA_BLOB* in;
    PVOID reserved;
    CRYPTPROTECT_PROMPTSTRUCT* prompt;
    DWORD flags;
    DATA_BLOB* out;
    DWORD error;
  } cases[] = {
      {nullptr, nullptr, nullptr, 0, &out, ERROR_INVALID_PARAMETER},
      {&in, nullptr, nullptr, 0, nullptr, ERROR_INVALID_PARAMETER},
      {&in, &reserved, nullptr, 0, &out, ERROR_INVALID_PARAMETER},
      {&in, nullptr, nullptr, CRYPTPROTECT_LOCAL_MACHINE, &out, ERROR_NOT_SUPPORTED},
      {&in, nullptr, &prompt, CRYPTPROTECT_UI_FORBIDDEN, &out, ERROR_PASSWORD_RESTRICTION},
      {&in, nullptr, &prompt, 0, &out, ERROR_NOT_SUPPORTED},
      {&in, nullptr, nullptr, 0x80000000, &out, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_FALSE(CryptProtectData(c.in, nullptr, nullptr, c.reserved, c.prompt, c.flags, c.out));
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(out.pbData, nullptr);
  }
  // A prompt structure that asks for no prompt is fine.
  ASSERT_TRUE(CryptProtectData(&in, nullptr, nullptr, nullptr, &quiet, 0, &out));
  DATA_BLOB back{};
  ASSERT_TRUE(CryptUnprotectData(&out, nullptr, nullptr, nullptr, &quiet, CRYPTPROTECT_VERIFY_PROTECTION, &back));
  EXPECT_EQ(back.cbData, 1u);
  EXPECT_EQ(back.pbData[0], 'd');
  LocalFree(out.pbData);
  LocalFree(back.pbData);
}

// OpenSSL is loaded by the first blob protected, not with the program.
TEST(DataProtectionLoading, TheFirstCallLoadsTheLibrary) {
  QMV_TEST_IN_OWN_PROCESS();
  EXPECT_FALSE(qmv::testing::IsLibraryMapped("/libcrypto.so"));
  Bytes data{'x'};
  DATA_BLOB in = Blob(data), out{};
  ASSERT_TRUE(CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out));
  EXPECT_TRUE(qmv::testing::IsLibraryMapped("/libcrypto.so"));
  LocalFree(out.pbData);
}

}  // namespace
