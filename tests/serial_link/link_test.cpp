// The secondary link over a pseudo-terminal pair, the primary scripted as octets.
#include "LinkFixture.h"

using namespace linktest;

TEST_F(SlaveLinkTest, BeforeTheFirstResetOnlyStatusAndResetAreAnswered) {
    start();
    EXPECT_EQ(exchange_silent("10 7B 01 7C 16"), "");
    EXPECT_EQ(exchange("10 49 01 4A 16"), "10 0B 01 0C 16");
    reset_link();
    EXPECT_EQ(exchange("10 7B 01 7C 16"), "E5");
    EXPECT_EQ(link->codes(), std::vector<int>{102});
}
