#include "platform/atl/atlcoll.h"

namespace ATL::detail {

// Bin counts are primes, so that keys with a common stride spread over the bins.
UINT PickHashTableSize(size_t nElements) noexcept {
  if (nElements < 17) return 17;
  if (nElements > 0x7FFFFFF0) nElements = 0x7FFFFFF0;
  auto isPrime = [](size_t n) {
    if (n % 2 == 0) return n == 2;
    for (size_t d = 3; d * d <= n; d += 2) {
      if (n % d == 0) return false;
    }
    return true;
  };
  size_t n = nElements | 1;
  while (!isPrime(n)) n += 2;
  return static_cast<UINT>(n);
}

}  // namespace ATL::detail
