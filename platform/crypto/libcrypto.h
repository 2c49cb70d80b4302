// OpenSSL's libcrypto for the crypto area, loaded on first use rather than
// with every program: it is a large library whose loading and symbol binding
// were a noticeable part of each start, and most starts hash or protect
// nothing. Internal to the area.
#pragma once

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace qmv::platform::crypto {

struct LibCrypto {
  decltype(&EVP_sha1) sha1 = nullptr;
  decltype(&EVP_sha256) sha256 = nullptr;
  decltype(&EVP_md5) md5 = nullptr;
  decltype(&EVP_MD_get_size) mdSize = nullptr;
  decltype(&EVP_Digest) digest = nullptr;
  decltype(&HMAC) hmac = nullptr;
  decltype(&RAND_bytes) randBytes = nullptr;
  decltype(&OPENSSL_cleanse) cleanse = nullptr;
  decltype(&EVP_aes_256_gcm) aes256gcm = nullptr;
  decltype(&EVP_CIPHER_CTX_new) cipherNew = nullptr;
  decltype(&EVP_CIPHER_CTX_free) cipherFree = nullptr;
  decltype(&EVP_CIPHER_CTX_ctrl) cipherCtrl = nullptr;
  decltype(&EVP_EncryptInit_ex) encryptInit = nullptr;
  decltype(&EVP_EncryptUpdate) encryptUpdate = nullptr;
  decltype(&EVP_EncryptFinal_ex) encryptFinal = nullptr;
  decltype(&EVP_DecryptInit_ex) decryptInit = nullptr;
  decltype(&EVP_DecryptUpdate) decryptUpdate = nullptr;
  decltype(&EVP_DecryptFinal_ex) decryptFinal = nullptr;
};

// The library's functions, every one found; null when it cannot be loaded.
const LibCrypto* Library();

}  // namespace qmv::platform::crypto
