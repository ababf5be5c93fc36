/*
 * Checks a status as an ordered list of conditions, where an empty list means success. Conditions
 * are made with a severity, code, source position and text, and Add joins the lists of several
 * statuses. The worst condition gives the severity of the whole, while the first gives its code.
 * Named context values attach to the last condition, and a status can be copied without ties to
 * its source or thrown.
 */
#include "ZTXStatus.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

// Fixes the source and line, so that the tests vary just what they compare.
ZTXStatus Condition(ZTX::StatusType type, LONG code, const char16_t* text = u"text") {
    return ZTXErrorCondition(type, code, u"Source", 7, text);
}

TEST(ZTXStatus, EmptyStatusIsSuccessAndCarriesNothing) {
    ZTXStatus status;
    // A context needs a condition to belong to; without one the call has no effect and does not
    // turn the status into a failure.
    status.SetContext(u"ErrorCode", ZTXData(5));
    EXPECT_TRUE(status.IsSuccess());
    EXPECT_EQ(status.GetSeverity(), ZTX::kSuccess);
    EXPECT_EQ(status.GetCode(), 0);
    EXPECT_EQ(status.GetNbStatus(), 0u);
    // GetCode gives 0 for success, but Is looks for a condition with that code and there is none.
    EXPECT_FALSE(status.Is(0));
    EXPECT_EQ(status.GetContext(u"ErrorCode"), nullptr);
    // The success type wins over the code: no failure comes of it even with 3011.
    EXPECT_TRUE(ZTXStatus(ZTX::kSuccess, 3011).IsSuccess());
}

TEST(ZTXStatus, ConditionKeepsWhatItWasMadeWith) {
    const std::array<ZTXString, 2> arguments = {u"Host", u"db1"};
    ZTXStatus status =
        ZTXErrorCondition(ZTX::kFatal, 3034, u"VantConnection", 120, u"%s is %s, 100%%", arguments);
    ASSERT_EQ(status.GetNbStatus(), 1u);
    const ZTXStatus::Condition& condition = status.GetVal(0);
    EXPECT_EQ(condition.type, ZTX::kFatal);
    EXPECT_EQ(condition.code, 3034);
    EXPECT_EQ(condition.file, u"VantConnection");
    EXPECT_EQ(condition.line, 120u);
    // The arguments are put in when the condition is made: "%s is %s, 100%%" with Host and db1 is
    // stored as finished text.
    EXPECT_EQ(condition.text, u"Host is db1, 100%");
    EXPECT_TRUE(status.IsError());

    const ZTXStatus bare(ZTX::kWarning, 3051);
    EXPECT_EQ(bare.GetVal(0).file, u"");
    EXPECT_EQ(bare.GetVal(0).line, 0u);
    // A warning is not success, yet it is no error either; a fatal condition, as above, does count
    // as one.
    EXPECT_FALSE(bare.IsError());
}

TEST(ZTXStatus, AddCombinesConditionsInOrder) {
    struct Case {
        std::vector<ZTXStatus> parts;
        ZTX::StatusType severity;
        LONG code;
        unsigned count;
    };
    // In the third case a warning 3040 is followed by an error 3035: the severity rises to kError,
    // but the code stays 3040 because it came first. Empty parts add nothing to the count.
    const Case cases[] = {
        {{ZTXStatus(), ZTXStatus()}, ZTX::kSuccess, 0, 0},
        {{ZTXStatus(), Condition(ZTX::kWarning, 3040)}, ZTX::kWarning, 3040, 1},
        {{Condition(ZTX::kWarning, 3040), Condition(ZTX::kError, 3035), ZTXStatus()},
         ZTX::kError,
         3040,
         2},
        {{Condition(ZTX::kFatal, 3020), Condition(ZTX::kWarning, 3036)}, ZTX::kFatal, 3020, 2},
    };
    for (const Case& c : cases) {
        ZTXStatus combined;
        for (const ZTXStatus& part : c.parts) {
            combined.Add(part);
        }
        EXPECT_EQ(combined.GetSeverity(), c.severity);
        EXPECT_EQ(combined.GetCode(), c.code);
        EXPECT_EQ(combined.GetNbStatus(), c.count);
        for (const ZTXStatus& part : c.parts) {
            // An empty part has no condition to look for, and Is(0) would be false.
            if (!part.IsSuccess()) {
                EXPECT_TRUE(combined.Is(part.GetCode()));
            }
        }
    }
}

TEST(ZTXStatus, ChangingACopyLeavesTheOriginalAlone) {
    const ZTXStatus original = Condition(ZTX::kError, 3034);
    ZTXStatus copy = original;
    // Both ways of changing a copy are tried, a context on an existing condition and a new
    // condition, as either could reach the original through shared data.
    copy.SetContext(u"ErrorCode", ZTXData(9001));
    copy.Add(Condition(ZTX::kWarning, 3051));
    EXPECT_EQ(original.GetNbStatus(), 1u);
    EXPECT_EQ(original.GetContext(u"ErrorCode"), nullptr);
    EXPECT_EQ(copy.GetNbStatus(), 2u);
    ASSERT_NE(copy.GetContext(u"ErrorCode"), nullptr);
    EXPECT_EQ(copy.GetContext(u"ErrorCode")->AsInteger(0), 9001);

    // A status added to itself keeps its conditions whole.
    copy.Add(copy);
    // Two conditions added to themselves make four, and index 2 is the first one again. Walking
    // the list while it grows could run on without end or read moved memory.
    EXPECT_EQ(copy.GetNbStatus(), 4u);
    EXPECT_EQ(copy.GetVal(2).code, 3034);
}

TEST(ZTXStatus, ContextsBelongToTheLastConditionAndAreReplacedByName) {
    ZTXStatus status = Condition(ZTX::kError, 3040);
    status.Add(Condition(ZTX::kError, 3035));
    // SetContext returns the status, so calls can be chained. Three calls leave two contexts,
    // because the second ErrorCode replaces the first in its place.
    status.SetContext(u"ErrorCode", ZTXData(1)).SetContext(u"ErrorCode", ZTXData(2));
    status.SetContext(u"Severity", ZTXData(1));
    // The contexts were set after the second Add, so the first condition stays without any.
    EXPECT_TRUE(status.GetVal(0).contexts.empty());
    const auto& contexts = status.GetVal(1).contexts;
    ASSERT_EQ(contexts.size(), 2u);
    EXPECT_EQ(contexts[0].name, u"ErrorCode");
    EXPECT_EQ(contexts[0].value.AsInteger(0), 2);
    EXPECT_EQ(contexts[1].name, u"Severity");
}

TEST(ZTXStatus, ThrowRaisesTheStatus) {
    const ZTXStatus status = Condition(ZTX::kError, 3028);
    try {
        status.Throw();
        // Reached if Throw returns; without it the test would pass with nothing thrown.
        FAIL() << "nothing was thrown";
    } catch (const ZTXStatus& caught) {
        EXPECT_EQ(caught.GetCode(), 3028);
    }
}

}  // namespace
