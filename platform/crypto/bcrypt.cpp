#include "platform/crypto/bcrypt.h"

#include <dlfcn.h>
#include <openssl/evp.h>
#include <openssl/opensslv.h>

#include <cstring>
#include <cwchar>
#include <new>

namespace {

#define QMV_STRINGIFY_(x) #x
#define QMV_STRINGIFY(x) QMV_STRINGIFY_(x)

// OpenSSL's libcrypto, loaded when the first algorithm is opened rather than
// with every program: it is a large library whose loading and symbol binding
// were a noticeable part of each start, and most starts hash nothing.
struct Digests {
  decltype(&EVP_sha1) sha1 = nullptr;
  decltype(&EVP_sha256) sha256 = nullptr;
  decltype(&EVP_md5) md5 = nullptr;
  decltype(&EVP_MD_get_size) size = nullptr;
  decltype(&EVP_Digest) digest = nullptr;
};

// The library's digests; null when it cannot be loaded (no algorithm is then found).
const Digests* Crypto() {
  static const Digests* library = []() -> const Digests* {
    void* module = dlopen("libcrypto.so." QMV_STRINGIFY(OPENSSL_SHLIB_VERSION), RTLD_NOW | RTLD_LOCAL);
    if (!module) return nullptr;
    static Digests functions;
    functions.sha1 = reinterpret_cast<decltype(&EVP_sha1)>(dlsym(module, "EVP_sha1"));
    functions.sha256 = reinterpret_cast<decltype(&EVP_sha256)>(dlsym(module, "EVP_sha256"));
    functions.md5 = reinterpret_cast<decltype(&EVP_md5)>(dlsym(module, "EVP_md5"));
    functions.size = reinterpret_cast<decltype(&EVP_MD_get_size)>(dlsym(module, "EVP_MD_get_size"));
    functions.digest = reinterpret_cast<decltype(&EVP_Digest)>(dlsym(module, "EVP_Digest"));
    const bool complete = functions.sha1 && functions.sha256 && functions.md5 && functions.size && functions.digest;
    return complete ? &functions : nullptr;
  }();
  return library;
}

// A provider handle points at one of these; the digest itself is OpenSSL's.
struct Provider {
  unsigned magic;
  const EVP_MD* (*digest)();
};
constexpr unsigned kMagic = 0x42435259;  // "BCRY"

const EVP_MD* (*DigestFor(LPCWSTR id))() {
  const Digests* crypto = id ? Crypto() : nullptr;
  if (!crypto) return nullptr;
  if (wcscmp(id, BCRYPT_SHA1_ALGORITHM) == 0) return crypto->sha1;
  if (wcscmp(id, BCRYPT_SHA256_ALGORITHM) == 0) return crypto->sha256;
  if (wcscmp(id, BCRYPT_MD5_ALGORITHM) == 0) return crypto->md5;
  return nullptr;
}

Provider* FromHandle(BCRYPT_ALG_HANDLE handle) {
  auto* provider = static_cast<Provider*>(handle);
  return provider && provider->magic == kMagic ? provider : nullptr;
}

}  // namespace

NTSTATUS BCryptOpenAlgorithmProvider(BCRYPT_ALG_HANDLE* algorithm, LPCWSTR algorithmId, LPCWSTR, ULONG flags) {
  if (!algorithm || flags != 0) return STATUS_INVALID_PARAMETER;
  *algorithm = nullptr;
  const auto digest = DigestFor(algorithmId);
  if (!digest) return STATUS_NOT_FOUND;
  auto* provider = new (std::nothrow) Provider{kMagic, digest};
  if (!provider) return STATUS_INVALID_PARAMETER;
  *algorithm = provider;
  return STATUS_SUCCESS;
}

NTSTATUS BCryptCloseAlgorithmProvider(BCRYPT_ALG_HANDLE algorithm, ULONG) {
  Provider* provider = FromHandle(algorithm);
  if (!provider) return STATUS_INVALID_HANDLE;
  provider->magic = 0;
  delete provider;
  return STATUS_SUCCESS;
}

NTSTATUS BCryptGetProperty(BCRYPT_ALG_HANDLE object, LPCWSTR property, PUCHAR output, ULONG outputSize,
                           ULONG* result, ULONG) {
  Provider* provider = FromHandle(object);
  if (!provider) return STATUS_INVALID_HANDLE;
  if (!property || !result || wcscmp(property, BCRYPT_HASH_LENGTH) != 0) return STATUS_INVALID_PARAMETER;
  *result = sizeof(DWORD);
  if (!output) return STATUS_SUCCESS;
  if (outputSize < sizeof(DWORD)) return STATUS_INVALID_PARAMETER;
  const DWORD length = static_cast<DWORD>(Crypto()->size(provider->digest()));
  std::memcpy(output, &length, sizeof(length));
  return STATUS_SUCCESS;
}

NTSTATUS BCryptHash(BCRYPT_ALG_HANDLE algorithm, PUCHAR secret, ULONG secretSize, PUCHAR input, ULONG inputSize,
                    PUCHAR output, ULONG outputSize) {
  Provider* provider = FromHandle(algorithm);
  if (!provider) return STATUS_INVALID_HANDLE;
  if (secret || secretSize || (!input && inputSize) || !output) return STATUS_INVALID_PARAMETER;
  const EVP_MD* digest = provider->digest();
  if (outputSize != static_cast<ULONG>(Crypto()->size(digest))) return STATUS_INVALID_PARAMETER;
  static const UCHAR kEmpty = 0;
  unsigned int written = 0;
  if (!Crypto()->digest(input ? input : &kEmpty, inputSize, output, &written, digest, nullptr) || written != outputSize)
    return STATUS_INVALID_PARAMETER;
  return STATUS_SUCCESS;
}
