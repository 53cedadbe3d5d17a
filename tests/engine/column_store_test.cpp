// Packed column values and the column store of a search.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "engine/column_store.h"
#include "engine/packed_extended.h"

namespace {

bool SameBitsAs(Extended a, Extended b) { return std::memcmp(&a, &b, 10) == 0; }

// Every kind of 80-bit value comes back with the same bits, at any address
// (packed values sit 10 bytes apart, so most are not aligned).
TEST(PackedExtendedTest, KeepsEveryBitAtAnyAddress) {
  const Extended values[] = {0.0L,
                             -0.0L,
                             1.0L,
                             -1.0L / 3.0L,
                             std::numeric_limits<Extended>::max(),
                             std::numeric_limits<Extended>::min(),
                             std::numeric_limits<Extended>::denorm_min(),
                             std::numeric_limits<Extended>::infinity(),
                             -std::numeric_limits<Extended>::infinity(),
                             std::numeric_limits<Extended>::quiet_NaN(),
                             -std::numeric_limits<Extended>::quiet_NaN(),
                             3.141592653589793238462643383279L};
  constexpr int kCount = sizeof values / sizeof values[0];
  PackedExtended packed[kCount + 1];
  for (int i = 0; i < kCount; ++i) Pack(packed[i + 1], values[i]);
  for (int i = 0; i < kCount; ++i) {
    EXPECT_TRUE(SameBitsAs(Unpack(packed[i + 1]), values[i])) << "value " << i;
    EXPECT_EQ(std::memcmp(packed[i + 1].bytes, &values[i], 10), 0) << "value " << i;
  }
  EXPECT_TRUE(SameBits(packed[1], packed[1]));
  EXPECT_FALSE(SameBits(packed[1], packed[2]));  // +0 and -0 differ in their bits
}

TEST(ColumnStoreTest, BooksWithinTheBudgetAndReleasesEverything) {
  ColumnStore store(100);
  EXPECT_TRUE(store.Reserve(60));
  EXPECT_FALSE(store.Reserve(41));  // would pass the budget: nothing booked
  EXPECT_TRUE(store.Reserve(40));
  EXPECT_FALSE(store.Reserve(1));
  store.Unreserve(40);
  EXPECT_TRUE(store.Reserve(40));
  for (int threads : {1, 4}) {
    PackedExtended *block = store.Allocate(300000);  // over a page: dropped in pieces on 4 threads
    ASSERT_NE(block, nullptr);
    Pack(block[299999], 2.5L);
    EXPECT_EQ(Unpack(block[299999]), 2.5L);
    store.Release(threads);
    EXPECT_TRUE(store.Reserve(100)) << "the whole budget is free again";
    store.Unreserve(100);
  }
}

}  // namespace
