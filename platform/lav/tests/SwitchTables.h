// The decoders' tables of switches seen from their settings interface: each
// table's last kind takes a value; a kind before or past the table reads as
// off and setting it is refused.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>

#include "platform/base/types.h"

namespace qmv::lav::test {

template <class Settings>
struct SwitchTable {
  const char* name;
  int size;
  BOOL (*get)(Settings*, int);
  HRESULT (*set)(Settings*, int, BOOL);
};

template <class Settings, std::size_t N>
void ExpectSwitchTablesKeepToTheirKinds(Settings* s, const SwitchTable<Settings> (&tables)[N]) {
  for (const SwitchTable<Settings>& t : tables) {
    SCOPED_TRACE(t.name);
    ASSERT_EQ(S_OK, t.set(s, t.size - 1, TRUE));
    EXPECT_TRUE(t.get(s, t.size - 1));
    for (int kind : {-1, t.size}) {
      EXPECT_EQ(E_INVALIDARG, t.set(s, kind, TRUE)) << kind;
      EXPECT_FALSE(t.get(s, kind)) << kind;
    }
  }
}

}  // namespace qmv::lav::test
