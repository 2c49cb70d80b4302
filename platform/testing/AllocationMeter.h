// The peak of the heap a piece of work needs, for tests that bound what
// outside input may make the code allocate. A test executable that links
// qmv_test_allocation_meter counts every operator new and delete of its
// process (its own code and the libraries it loads).
#pragma once

#include <cstddef>

namespace qmv::testing {

class AllocationMeter {
 public:
  // Starts at the bytes held now.
  AllocationMeter();
  AllocationMeter(const AllocationMeter&) = delete;
  AllocationMeter& operator=(const AllocationMeter&) = delete;

  // The most held at once since the meter started, above what was held then.
  // Other threads' allocations count too, so bounds should leave room.
  std::size_t PeakBytes() const;

 private:
  std::size_t m_base;
};

}  // namespace qmv::testing
