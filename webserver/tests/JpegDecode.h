// Decodes the server's snapshots in the tests (apart from the platform's
// headers, whose INT32 the JPEG library's does not agree with).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Decoded {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

Decoded DecodeJpeg(const std::string& data);
