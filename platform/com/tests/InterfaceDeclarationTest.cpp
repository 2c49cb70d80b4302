/*
 * Checks that an interface or class declared with a GUID gives that GUID back through __uuidof,
 * including from inside a namespace and through const. It also checks that IID_PPV_ARGS passes the
 * IID matching the pointer's type, and that the parser for unbraced GUID text rejects malformed
 * input. Part of the proof happens at compile time through static_assert.
 */
#include <gtest/gtest.h>

#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"

namespace media::sample {

// Interfaces may be declared in any namespace; the IID travels with the type.
DECLARE_INTERFACE_IID_(ISample, IUnknown, "11223344-5566-4778-899a-abbccddeeff0") {
  STDMETHOD_(ULONG, Twice)(ULONG value) PURE;
};

// Declared but never defined: a class identifier can be attached to a type that has no body.
class CSampleClass;
QMV_DEFINE_UUIDOF(CSampleClass, "A1B2C3D4-0000-4000-8000-000000000001")

}  // namespace media::sample

namespace {

using media::sample::ISample;

// These compile only if __uuidof is a constant expression. The IID of IUnknown ends in the byte
// 0x46.
static_assert(__uuidof(IUnknown).Data4[7] == 0x46);
static_assert(__uuidof(ISample).Data1 == 0x11223344);

TEST(InterfaceDeclarationTest, UuidOfGivesTheDeclaredGuid) {
  struct Case {
    GUID actual;
    GUID expected;
  } cases[] = {
      {__uuidof(IUnknown), IID_IUnknown},
      {__uuidof(IClassFactory), IID_IClassFactory},
      {__uuidof(IPersist), IID_IPersist},
      {__uuidof(IMalloc), IID_IMalloc},
      {__uuidof(ISample), {0x11223344, 0x5566, 0x4778, {0x89, 0x9a, 0xab, 0xbc, 0xcd, 0xde, 0xef, 0xf0}}},
      {__uuidof(media::sample::CSampleClass), {0xA1B2C3D4, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 1}}},
      {__uuidof(const ISample), __uuidof(ISample)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST(InterfaceDeclarationTest, IidPpvArgsPairsTheIidWithThePointer) {
  ISample* sample = nullptr;
  // IID_PPV_ARGS expands to two arguments, so a lambda with the usual IID and void** parameters
  // can catch and inspect both.
  auto check = [&](REFIID iid, void** ppv) {
    EXPECT_EQ(iid, __uuidof(ISample));
    EXPECT_EQ(ppv, reinterpret_cast<void**>(&sample));
  };
  check(IID_PPV_ARGS(&sample));
  CComPtr<ISample> smart;
  auto checkSmart = [&](REFIID iid, void**) { EXPECT_EQ(iid, __uuidof(ISample)); };
  checkSmart(IID_PPV_ARGS(&smart));
}

TEST(InterfaceDeclarationTest, GuidTextParserRejectsBadText) {
  GUID guid{};
  // The bad texts differ from the good one in a single place: a last digit that is not
  // hexadecimal, a missing hyphen that leaves 35 characters, and a zero where the first hyphen
  // belongs, which keeps the length at 36.
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"11223344-5566-4778-899a-abbccddeeff0", true},
      {"11223344-5566-4778-899a-abbccddeeffg", false},
      {"11223344-5566-4778-899aabbccddeeff0", false},
      {"1122334405566-4778-899a-abbccddeeff0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(qmv::TryParseGuid36(c.text, guid), c.ok) << c.text;
}

}  // namespace
