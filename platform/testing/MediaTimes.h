#pragma once

#include <cstdint>

// Media times count 100-ns units. The tests of many folders spell the same
// two steps; one definition lets their files share a unity group without
// each keeping a copy of its own.
namespace qmv::testing {

inline constexpr std::int64_t kMs = 10'000;
inline constexpr std::int64_t kSecond = 10'000'000;

}  // namespace qmv::testing
