/*
 * Opens OpenSSL's libcrypto with dlopen and fills one table of function pointers, all or nothing.
 * The first call of Library builds the table through Bind, and later calls return the same
 * pointer, or the same null.
 */
#include "platform/crypto/libcrypto.h"

#include <dlfcn.h>
#include <openssl/opensslv.h>

namespace qmv::platform::crypto {

namespace {

#define QMV_STRINGIFY_(x) #x
// Two macros, so that the argument is expanded before it is quoted; with one, the file name would
// end in the macro's name instead of its number.
#define QMV_STRINGIFY(x) QMV_STRINGIFY_(x)

template <typename F>
bool Bind(void* module, const char* name, F& function) {
  function = reinterpret_cast<F>(dlsym(module, name));
  return function != nullptr;
}

}  // namespace

const LibCrypto* Library() {
  // The static's initializer runs once, even when several threads call together. A failed load is
  // remembered as null and not tried again.
  static const LibCrypto* library = []() -> const LibCrypto* {
    void* module = dlopen("libcrypto.so." QMV_STRINGIFY(OPENSSL_SHLIB_VERSION), RTLD_NOW | RTLD_LOCAL);
    if (!module) return nullptr;
    static LibCrypto f;
    // The chain stops at the first name not found.
    const bool complete =
        Bind(module, "EVP_sha1", f.sha1) && Bind(module, "EVP_sha256", f.sha256) && Bind(module, "EVP_md5", f.md5) &&
        Bind(module, "EVP_MD_get_size", f.mdSize) && Bind(module, "EVP_Digest", f.digest) &&
        Bind(module, "HMAC", f.hmac) && Bind(module, "RAND_bytes", f.randBytes) &&
        Bind(module, "OPENSSL_cleanse", f.cleanse) && Bind(module, "EVP_aes_256_gcm", f.aes256gcm) &&
        Bind(module, "EVP_CIPHER_CTX_new", f.cipherNew) && Bind(module, "EVP_CIPHER_CTX_free", f.cipherFree) &&
        Bind(module, "EVP_CIPHER_CTX_ctrl", f.cipherCtrl) && Bind(module, "EVP_EncryptInit_ex", f.encryptInit) &&
        Bind(module, "EVP_EncryptUpdate", f.encryptUpdate) && Bind(module, "EVP_EncryptFinal_ex", f.encryptFinal) &&
        Bind(module, "EVP_DecryptInit_ex", f.decryptInit) && Bind(module, "EVP_DecryptUpdate", f.decryptUpdate) &&
        Bind(module, "EVP_DecryptFinal_ex", f.decryptFinal);
    return complete ? &f : nullptr;
  }();
  return library;
}

}  // namespace qmv::platform::crypto
