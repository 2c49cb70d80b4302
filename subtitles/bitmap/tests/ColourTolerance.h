#pragma once

namespace bitmap_subtitle_test {

// The palette converters truncate their fixed-point results where libavcodec
// rounds; saturated colours differ by up to 3 levels.
inline constexpr int kColourTolerance = 3;

}  // namespace bitmap_subtitle_test
