/*
 * Checks the CPUID and XGETBV wrappers against facts that hold on x86-64 processors.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

#include "platform/base/intrin.h"

TEST(Intrinsics, CpuidNamesTheVendorAndXgetbvReportsTheSavedState) {
  int info[4];
  __cpuid(info, 0);
  EXPECT_GE(info[0], 1) << "the highest basic leaf";
  char vendor[13] = {};
  // Leaf 0 spells the vendor in EBX, EDX, ECX, so info[3] is copied before info[2].
  std::memcpy(vendor, &info[1], 4);
  std::memcpy(vendor + 4, &info[3], 4);
  std::memcpy(vendor + 8, &info[2], 4);
  for (int i = 0; i < 12; ++i) EXPECT_TRUE(std::isprint(static_cast<unsigned char>(vendor[i]))) << vendor;

  __cpuid(info, 1);
  // Without this bit XGETBV is an invalid instruction and would end the process.
  const bool osxsave = (info[2] & (1 << 27)) != 0;
  if (osxsave) {
    // An x86-64 system always saves the SSE state it runs on.
    EXPECT_NE(_xgetbv(0) & 2, 0u);
  }
  int sub[4];
  __cpuidex(sub, 1, 0);
  EXPECT_EQ(sub[0], info[0]) << "leaf 1 ignores the sub-leaf";
}
