/*
 * Checks that Text cuts whatever exceeds its capacity and compares by content across capacities.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include <string>

TEST(Text, AssignAndAppendCutAtCapacity) {
  Text<5> t("abcdefgh");
  EXPECT_EQ(t.View(), "abcde");
  t.Assign("ab");
  t.Append("cdef");
  EXPECT_EQ(t.View(), "abcde");
  t.Append('x');
  EXPECT_EQ(t.Length(), 5u);
  Text<65> home(std::string(70, 'x'));
  EXPECT_EQ(home.Length(), 65u);
}

TEST(Text, KeepsCodePageBytesAndComparesAcrossCapacities) {
  Text<5> v("v1.5\xE1");
  // Bytes must come back unsigned: as a signed char this one would be -31, not 225.
  EXPECT_EQ(v.At(4), 0xE1);
  EXPECT_EQ(v.Last(), 0xE1);
  Text<255> w(v);
  EXPECT_TRUE(w == v);
  w.Truncate(2);
  EXPECT_EQ(w.View(), "v1");
  EXPECT_EQ(Concat({"a", v, "b"}).View(),
            "av1.5\xE1"
            "b");
  // 200 + 100 bytes are cut to 255.
  EXPECT_EQ(Concat({std::string(200, 'a'), std::string(100, 'b')}).Length(), 255u);
}
