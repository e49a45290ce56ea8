/*
 * Checks the narrowing guards. FitsIn tells whether a value lies in the target type's range,
 * across signed and unsigned types alike. NarrowOrFault returns the narrowed value when it fits;
 * otherwise it ends the process with kExitInternalFault and a message naming the value.
 */
#include "app/narrowing.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace kestrani;

namespace {

TEST(Narrowing, FitsOnlyWithinTheTargetRange) {
  EXPECT_TRUE(FitsIn<std::int16_t>(std::int32_t{99}));
  EXPECT_TRUE(FitsIn<std::int16_t>(std::int32_t{-32768}));
  EXPECT_FALSE(FitsIn<std::int16_t>(std::int32_t{32768}));
  EXPECT_FALSE(FitsIn<std::int16_t>(std::int32_t{-32769}));
  EXPECT_TRUE(FitsIn<std::int32_t>(std::uint32_t{0x7FFFFFFF}));
  EXPECT_FALSE(FitsIn<std::int32_t>(std::uint32_t{0x80000000}));
  EXPECT_FALSE(FitsIn<std::uint32_t>(std::int32_t{-1}));
}

TEST(NarrowingDeathTest, AFailedGuardEndsWithStatus217) {
  EXPECT_EXIT(NarrowOrFault<std::int16_t>(std::int32_t{40000}, "port number"),
              ::testing::ExitedWithCode(kExitInternalFault),
              "kestrani: internal fault: port number out of range");
  EXPECT_EQ(NarrowOrFault<std::int16_t>(std::int32_t{12}, "port number"), 12);
}

}  // namespace
