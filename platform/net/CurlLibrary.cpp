/*
 * Loads libcurl at run time and hands out one shared table of its functions.
 */
#include "platform/net/CurlLibrary.h"

#include <dlfcn.h>

namespace qmv::platform::net {

const CurlLibrary* Curl() {
  // The static runs its initialiser once, even with several threads calling. A failure is
  // remembered too: later calls get null without another attempt.
  static const CurlLibrary* library = []() -> const CurlLibrary* {
    void* module = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!module) return nullptr;
    static CurlLibrary functions;
    bool complete = true;
// Looks up one function and notes whether it was found.
#define QMV_CURL_FIND(name)                                                                  \
  functions.name = reinterpret_cast<decltype(&::curl_##name)>(dlsym(module, "curl_" #name)); \
  complete = complete && functions.name;
    QMV_CURL_FUNCTIONS(QMV_CURL_FIND)
#undef QMV_CURL_FIND
    if (!complete || functions.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
    return &functions;
  }();
  return library;
}

}  // namespace qmv::platform::net
