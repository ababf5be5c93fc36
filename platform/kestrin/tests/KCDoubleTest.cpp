/*
 * Checks that a double wrapper turns tiny values into zero only while a process-wide rule is on,
 * and that both extremes of the double range count as null.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "KCDouble.h"

namespace {

// Restores the process-wide zero rule after each test.
class KCDoubleRule : public ::testing::Test {
  protected:
    void TearDown() override {
        KCDouble::zeroValueOnAssign = savedFlag_;
        KCDouble::thePrecision = savedPrecision_;
    }

  private:
    bool savedFlag_ = KCDouble::zeroValueOnAssign;
    double savedPrecision_ = KCDouble::thePrecision;
};

TEST_F(KCDoubleRule, ZeroRuleOnlyWhileSet) {
    KCDouble::thePrecision = 1e-6;
    struct Case {
        bool rule;
        double given;
        double stored;
    };
    // Zeroing takes magnitudes strictly below the precision: 1e-9 becomes 0, while 1e-6, equal to
    // it, is kept.
    const Case cases[] = {
        {false, 1e-9, 1e-9}, {true, 1e-9, 0.0}, {true, -1e-9, 0.0},
        {true, 1e-6, 1e-6},  {true, 2.5, 2.5},  {true, -DBL_MAX, -DBL_MAX},
    };
    for (const Case& c : cases) {
        KCDouble::zeroValueOnAssign = c.rule;
        EXPECT_EQ(KCDouble(c.given).Value(), c.stored) << c.given;
        KCDouble assigned;
        assigned = c.given;
        EXPECT_EQ(assigned.Value(), c.stored) << c.given;
    }
}

TEST_F(KCDoubleRule, NullValues) {
    EXPECT_TRUE(KCDouble(DBL_MAX).IsNull());
    EXPECT_TRUE(KCDouble(-DBL_MAX).IsNull());
    // Null is exactly DBL_MAX or its negative; the nearest smaller double is an ordinary value.
    EXPECT_FALSE(KCDouble(std::nextafter(DBL_MAX, 0.0)).IsNull());
    EXPECT_FALSE(KCDouble().IsNull());
    EXPECT_EQ(KCDouble().Value(), 0.0);
}

}  // namespace
