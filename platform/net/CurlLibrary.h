// libcurl, loaded by the first transfer instead of with the program: it
// brings some twenty libraries of its own (TLS, Kerberos, LDAP, SSH, RTMP,
// HTTP/2) that every program of the suite would otherwise load and bind at
// its start, whether it goes online or not.
#pragma once

#include <curl/curl.h>

namespace qmv::platform::net {

#define QMV_CURL_FUNCTIONS(X) \
  X(global_init)              \
  X(easy_init)                \
  X(easy_cleanup)             \
  X(easy_setopt)              \
  X(easy_perform)             \
  X(easy_getinfo)             \
  X(slist_append)             \
  X(slist_free_all)           \
  X(multi_init)               \
  X(multi_cleanup)            \
  X(multi_add_handle)         \
  X(multi_remove_handle)      \
  X(multi_perform)            \
  X(multi_poll)               \
  X(multi_info_read)

// The library's functions, by their names less "curl_".
struct CurlLibrary {
#define QMV_CURL_MEMBER(name) decltype(&::curl_##name) name = nullptr;
  QMV_CURL_FUNCTIONS(QMV_CURL_MEMBER)
#undef QMV_CURL_MEMBER
};

// The library, globally initialised on the first call; null when it cannot
// be loaded or lacks a function (the transfer then fails as an internal error).
const CurlLibrary* Curl();

}  // namespace qmv::platform::net
