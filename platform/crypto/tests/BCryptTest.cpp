// CNG hashing against digests known from the published test vectors.
#include <gtest/gtest.h>

#include <string>

#include "platform/crypto/bcrypt.h"
#include "platform/testing/TestEnvironment.h"

namespace {

// Two lower-case digits a byte, high half first, to match how the expected digests are written:
// 0xBA gives "ba".
std::string Hex(const UCHAR* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

// OpenSSL is loaded by the first algorithm opened, not with the program.
TEST(BCrypt, TheFirstAlgorithmOpenedLoadsTheLibrary) {
  // Other tests in the same process may already have loaded libcrypto, which would fail the first
  // check below.
  QMV_TEST_IN_OWN_PROCESS();
  EXPECT_FALSE(qmv::testing::IsLibraryMapped("/libcrypto.so"));
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  ASSERT_EQ(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0), STATUS_SUCCESS);
  EXPECT_TRUE(qmv::testing::IsLibraryMapped("/libcrypto.so"));
  UCHAR digest[32] = {};
  // A plain array rather than a string literal, so no terminating zero is there to be hashed.
  UCHAR input[] = {'a', 'b', 'c'};
  ASSERT_EQ(BCryptHash(algorithm, nullptr, 0, input, 3, digest, sizeof digest), STATUS_SUCCESS);
  EXPECT_EQ(Hex(digest, sizeof digest), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(BCryptCloseAlgorithmProvider(algorithm, 0), STATUS_SUCCESS);
}

// Each row goes through open, property, hash and close. The row with the empty string covers input
// of size zero.
TEST(BCrypt, DigestsMatchTheirTestVectors) {
  const struct {
    LPCWSTR algorithm;
    std::string input;
    std::string digest;
  } cases[] = {
      {BCRYPT_SHA1_ALGORITHM, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {BCRYPT_SHA1_ALGORITHM, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {BCRYPT_SHA256_ALGORITHM, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {BCRYPT_MD5_ALGORITHM, "abc", "900150983cd24fb0d6963f7d28e17f72"},
  };
  for (const auto& c : cases) {
    BCRYPT_ALG_HANDLE provider = nullptr;
    ASSERT_EQ(BCryptOpenAlgorithmProvider(&provider, c.algorithm, nullptr, 0), STATUS_SUCCESS);
    DWORD length = 0;
    ULONG got = 0;
    ASSERT_EQ(BCryptGetProperty(provider, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&length), sizeof(length), &got, 0),
              STATUS_SUCCESS);
    // Two hex digits stand for each byte: SHA-1 reports 20 against a text of 40.
    ASSERT_EQ(length * 2, c.digest.size());
    // Larger than the longest digest here, 32 bytes, so the call with length + 1 below still names
    // memory that exists.
    UCHAR out[64] = {};
    // A copy that can be changed, because the row is const and the hash takes a pointer to
    // non-const bytes.
    std::string input = c.input;
    ASSERT_EQ(BCryptHash(provider, nullptr, 0, reinterpret_cast<PUCHAR>(input.data()),
                         static_cast<ULONG>(input.size()), out, length),
              STATUS_SUCCESS);
    EXPECT_EQ(Hex(out, length), c.digest);
    // The output must be exactly the digest's size.
    EXPECT_EQ(BCryptHash(provider, nullptr, 0, reinterpret_cast<PUCHAR>(input.data()),
                         static_cast<ULONG>(input.size()), out, length + 1),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(BCryptCloseAlgorithmProvider(provider, 0), STATUS_SUCCESS);
  }
}

TEST(BCrypt, UnknownAlgorithmsAndHandlesAreRefused) {
  // Starts as something other than null, so the check below shows that the failed open cleared it.
  BCRYPT_ALG_HANDLE provider = reinterpret_cast<BCRYPT_ALG_HANDLE>(1);
  EXPECT_EQ(BCryptOpenAlgorithmProvider(&provider, L"SHA3", nullptr, 0), STATUS_NOT_FOUND);
  EXPECT_EQ(provider, nullptr);
  UCHAR out[20];
  // The input is null with size zero, as for an empty message, so the null handle is what this
  // call is refused for.
  EXPECT_EQ(BCryptHash(nullptr, nullptr, 0, nullptr, 0, out, 20), STATUS_INVALID_HANDLE);
}

}  // namespace
