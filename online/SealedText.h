// Secrets the player keeps in its settings (a service's key, a password, the
// web interface's secret): sealed for this user with CryptProtectData and
// written as base64, so neither an export of the settings nor another user's
// account gives them away.
#pragma once

#include <string>

namespace qmv::online {

// `purpose` is the seal's entropy: each secret has its own, so no other
// program of the user, nor another secret's place, opens it by accident.
// Empty when the seal cannot be made.
std::string SealUserSecret(const std::string& plain, const char* purpose, const wchar_t* description);
// The secret `stored` seals, or empty when it does not open (another user's,
// another purpose's, tampered with, or not a seal at all).
std::string UnsealUserSecret(const std::string& stored, const char* purpose);

}  // namespace qmv::online

namespace qmv::online {

// The web interface's secret: the text to store as "WebServerSecret" for
// `secret`, and the secret such a text holds (empty when it does not open: a
// secret written there in the clear is no secret).
std::wstring SealWebSecret(const std::wstring& secret);
std::wstring WebSecretFromSetting(const std::wstring& stored);

}  // namespace qmv::online
