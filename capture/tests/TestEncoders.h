// Encoders the capture tests put into the system's compressor categories.
#pragma once

#include <gtest/gtest.h>

#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/dshow/strmif.h"
#include "platform/dshow/uuids.h"

// Registers `clsid` as `name` in the category, as a filter never picked by
// intelligent connection.
inline void RegisterTestEncoderEntry(const CLSID& clsid, LPCWSTR name, const CLSID& category) {
  ATL::CComPtr<IFilterMapper2> mapper;
  ASSERT_EQ(S_OK, mapper.CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER));
  REGFILTER2 rf2{};
  rf2.dwVersion = 2;
  rf2.dwMerit = MERIT_DO_NOT_USE;
  ASSERT_EQ(S_OK, mapper->RegisterFilter(clsid, name, nullptr, &category, nullptr, &rf2));
}
