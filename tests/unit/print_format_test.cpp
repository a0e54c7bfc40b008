// The C99 conversions the output code relies on work in the runtime of each target (on Windows
// the Microsoft runtime's printf would print "zu" and drop arguments).
#include <gtest/gtest.h>

#include <cstddef>
#include <cinttypes>
#include <cstdint>

#include "common/print.h"

TEST(PrintFormat, C99ConversionsOnEveryTarget) {
  EXPECT_EQ(cw::Format("%zu|%lld|%llu|%hhu|%" PRIu64 "|%" PRId64, size_t{42}, -5LL, 18446744073709551615ULL,
                       static_cast<unsigned char>(200), uint64_t{5220240101}, int64_t{-1}),
            "42|-5|18446744073709551615|200|5220240101|-1");
  EXPECT_EQ(cw::Format("%.3f|%5.1f|%e", 0.0005, -2.25, 1e-9), "0.001| -2.2|1.000000e-09");
  EXPECT_EQ(cw::Format("%04u-%02u %s %c%%", 7u, 3u, "x", 'y'), "0007-03 x y%");
}
