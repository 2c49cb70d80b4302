/*
 * Seals short secrets with Windows' per-user data protection and turns them into base64 text for
 * the settings, and back. Both directions mix the caller's purpose string in as entropy, so it
 * must match byte for byte. The web secret functions wrap the pair with one fixed purpose and a
 * UTF-8 conversion.
 */
#include "online/SealedText.h"

#include <algorithm>

#include "online/OnlineText.h"
#include "platform/base/utf.h"
#include "platform/crypto/dpapi.h"
#include "platform/process/globalmem.h"

namespace qmv::online {

namespace {

// The blob borrows the string's buffer, so `bytes` must outlive it; the const_cast is for input
// blobs, which are only read.
DATA_BLOB Blob(const std::string& bytes) {
  return DATA_BLOB{static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

}  // namespace

std::string SealUserSecret(const std::string& plain, const char* purpose, const wchar_t* description) {
  DATA_BLOB in = Blob(plain), out{};
  const std::string salt = purpose;
  DATA_BLOB entropy = Blob(salt);
  if (!CryptProtectData(&in, description, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return {};
  std::string sealed(reinterpret_cast<const char*>(out.pbData), out.cbData);
  LocalFree(out.pbData);
  return EncodeBase64(sealed);
}

std::string UnsealUserSecret(const std::string& stored, const char* purpose) {
  std::string sealed;
  if (stored.empty() || !DecodeBase64(stored, sealed)) return {};
  DATA_BLOB in = Blob(sealed), out{};
  const std::string salt = purpose;
  DATA_BLOB entropy = Blob(salt);
  if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return {};
  std::string plain(reinterpret_cast<const char*>(out.pbData), out.cbData);
  // The API's own buffer held the plain text, so it is zeroed before LocalFree gives it back.
  std::fill(out.pbData, out.pbData + out.cbData, 0);
  LocalFree(out.pbData);
  return plain;
}

}  // namespace qmv::online

namespace qmv::online {

namespace {
// Part of the seal: after a change here, web secrets already stored no longer open.
const char kWebSecretPurpose[] = "QMV-SENQ web interface secret";
}  // namespace

std::wstring SealWebSecret(const std::wstring& secret) {
  if (secret.empty()) return {};
  return qmv::platform::Utf8ToWide(
      SealUserSecret(qmv::platform::WideToUtf8(secret), kWebSecretPurpose, L"Web interface secret"));
}

std::wstring WebSecretFromSetting(const std::wstring& stored) {
  return qmv::platform::Utf8ToWide(UnsealUserSecret(qmv::platform::WideToUtf8(stored), kWebSecretPurpose));
}

}  // namespace qmv::online
