// JPEG encoding of a snapshot, kept apart: the JPEG library's own INT32 does
// not agree with the platform's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Encodes top-down rows of red, green, blue bytes as a JPEG of the library's
// default quality; false when the encoder fails.
bool EncodeJpeg(const std::vector<uint8_t>& rgb, int width, int height, std::string& out);
