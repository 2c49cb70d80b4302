/*
 * Exercises SAFEARRAY creation, bounds, locking, element access and ownership. The tests use a
 * byte vector for the lock rules, a two-dimensional array for index order, and arrays of strings
 * and interfaces for copying and reference counts. Elements that own something are copied or
 * referenced when put in, so the caller still has to release its own value. CCounted makes those
 * references countable and shows when the last one is gone.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/oleauto.h"
#include "CountedObject.h"

namespace {

TEST(SafeArray, VectorsHoldBytesWithTheirBounds) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, 5);
  ASSERT_NE(psa, nullptr);
  EXPECT_EQ(SafeArrayGetDim(psa), 1u);
  EXPECT_EQ(SafeArrayGetElemsize(psa), 1u);
  LONG lower = -1, upper = -1;
  // Dimensions are numbered from 1, so asking this one-dimensional array for dimension 2 gives
  // DISP_E_BADINDEX.
  EXPECT_EQ(SafeArrayGetLBound(psa, 1, &lower), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(psa, 1, &upper), S_OK);
  EXPECT_EQ(lower, 0);
  EXPECT_EQ(upper, 4);
  EXPECT_EQ(SafeArrayGetLBound(psa, 2, &lower), DISP_E_BADINDEX);
  VARTYPE vt = VT_EMPTY;
  EXPECT_EQ(SafeArrayGetVartype(psa, &vt), S_OK);
  EXPECT_EQ(vt, VT_UI1);

  void* data = nullptr;
  // Direct access locks the array until it is given back; every successful call needs one matching
  // SafeArrayUnaccessData, and an extra one is refused.
  ASSERT_EQ(SafeArrayAccessData(psa, &data), S_OK);
  std::memcpy(data, "\x01\x02\x03\x04\x05", 5);
  // A locked array cannot be destroyed.
  EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnaccessData(psa), S_OK);
  EXPECT_EQ(SafeArrayUnaccessData(psa), E_UNEXPECTED);

  // Byte values start at 1 while indices start at 0, so index 3 reads 4. Index 5 is one past the
  // upper bound.
  LONG index = 3;
  BYTE value = 0;
  EXPECT_EQ(SafeArrayGetElement(psa, &index, &value), S_OK);
  EXPECT_EQ(value, 4);
  index = 5;
  EXPECT_EQ(SafeArrayGetElement(psa, &index, &value), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArray, MultipleDimensionsKeepTheBoundsTheyWereGiven) {
  // Each bound is an element count followed by a lower bound, so {4, -2} has the upper bound -2 +
  // 4 - 1 = 1.
  SAFEARRAYBOUND bounds[2] = {{3, 1}, {4, -2}};  // first dimension 1..3, second -2..1
  SAFEARRAY* psa = SafeArrayCreate(VT_I4, 2, bounds);
  ASSERT_NE(psa, nullptr);
  LONG lower = 0, upper = 0;
  SafeArrayGetLBound(psa, 1, &lower);
  SafeArrayGetUBound(psa, 1, &upper);
  EXPECT_EQ(lower, 1);
  EXPECT_EQ(upper, 3);
  SafeArrayGetLBound(psa, 2, &lower);
  SafeArrayGetUBound(psa, 2, &upper);
  EXPECT_EQ(lower, -2);
  EXPECT_EQ(upper, 1);
  // Every element has its own place.
  for (LONG first = 1; first <= 3; ++first) {
    for (LONG second = -2; second <= 1; ++second) {
      LONG indices[2] = {second, first};  // the index vector names the right-most dimension first
      // Gives each of the 12 elements a different value: 98 to 101 for the first row, 198 to 201
      // for the second and 298 to 301 for the third.
      LONG value = first * 100 + second;
      ASSERT_EQ(SafeArrayPutElement(psa, indices, &value), S_OK);
    }
  }
  // Reading starts only after all the writes, so two index pairs that shared a place would show up
  // as an overwritten value.
  for (LONG first = 1; first <= 3; ++first) {
    for (LONG second = -2; second <= 1; ++second) {
      LONG indices[2] = {second, first};
      LONG value = 0;
      ASSERT_EQ(SafeArrayGetElement(psa, indices, &value), S_OK);
      EXPECT_EQ(value, first * 100 + second);
    }
  }
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
  EXPECT_EQ(SafeArrayCreate(VT_RECORD, 1, bounds), nullptr);
}

TEST(SafeArray, StringsAndInterfacesAreOwnedByTheArray) {
  bool destroyed = false;
  CCounted* object = new CCounted(7, &destroyed);
  SAFEARRAY* strings = SafeArrayCreateVector(VT_BSTR, 0, 2);
  SAFEARRAY* objects = SafeArrayCreateVector(VT_UNKNOWN, 0, 1);
  LONG index = 1;
  BSTR text = SysAllocString(L"second");
  // For strings and interfaces the pointer itself is passed, not its address as for numbers.
  ASSERT_EQ(SafeArrayPutElement(strings, &index, text), S_OK);
  SysFreeString(text);  // the array keeps its own copy
  index = 0;
  ASSERT_EQ(SafeArrayPutElement(objects, &index, static_cast<ICounted*>(object)), S_OK);
  // One reference belongs to the test and one to the array.
  EXPECT_EQ(object->Refs(), 2u);

  // A VARIANT holding an array copies and frees it whole.
  VARIANT a, b;
  VariantInit(&a);
  VariantInit(&b);
  a.vt = VT_ARRAY | VT_BSTR;
  // The VARIANT takes over the array, so strings is freed by VariantClear below and must not be
  // destroyed separately.
  a.parray = strings;
  ASSERT_EQ(VariantCopy(&b, &a), S_OK);
  ASSERT_NE(b.parray, a.parray);
  BSTR read = nullptr;
  index = 1;
  // Reading a string element hands out a fresh copy, which the caller frees.
  ASSERT_EQ(SafeArrayGetElement(b.parray, &index, &read), S_OK);
  EXPECT_STREQ(read, L"second");
  SysFreeString(read);
  EXPECT_EQ(VariantClear(&a), S_OK);
  EXPECT_EQ(VariantClear(&b), S_OK);

  // Destroying the array releases the interface it holds, which leaves only the test's reference;
  // the Release below then destroys the object.
  EXPECT_EQ(SafeArrayDestroy(objects), S_OK);
  EXPECT_EQ(object->Refs(), 1u);
  object->Release();
  EXPECT_TRUE(destroyed);
}

}  // namespace
