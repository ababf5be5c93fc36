#include "ZTXStatusHelpers.h"

#include <gtest/gtest.h>

namespace {

TEST(ZTXStatusHelpers, BuildTheFrameworkCodesAndTexts) {
    struct Case {
        const char* what;
        ZTXStatus status;
        ZTX::StatusType type;
        LONG code;
        const char16_t* file;
        unsigned line;
        const char16_t* text;
    };
    const Case cases[] = {
        {"error", ZTXError(3018), ZTX::kError, 3018, u"", 0, u"The connection is closed."},
        {"error with argument", ZTXError(3055, u"Orders"), ZTX::kError, 3055, u"", 0,
         u"The objects of Orders cannot be deleted one by one."},
        {"error at a place", ZTXError(u"VantConnection", 88, 3072), ZTX::kError, 3072,
         u"VantConnection", 88, u"The connection is open already."},
        {"warning", ZTXWarning(3036), ZTX::kWarning, 3036, u"", 0, u"The value cannot be changed."},
        {"adapter text", ZTXErrorStr(u"VantDelta", 12, u"%s must be set", u"DeltaName"),
         ZTX::kError, -1, u"VantDelta", 12, u"DeltaName must be set"},
        {"fatal adapter text", ZTXFatalStr(u"VantConnection", 3, u"lost (%s)", 105), ZTX::kFatal,
         -1, u"VantConnection", 3, u"lost (105)"},
    };
    for (const Case& c : cases) {
        // Ends the test on a wrong count, since GetVal(0) below needs a condition to exist.
        ASSERT_EQ(c.status.GetNbStatus(), 1u) << c.what;
        const ZTXStatus::Condition& condition = c.status.GetVal(0);
        EXPECT_EQ(condition.type, c.type) << c.what;
        EXPECT_EQ(condition.code, c.code) << c.what;
        EXPECT_EQ(condition.file, c.file) << c.what;
        EXPECT_EQ(condition.line, c.line) << c.what;
        EXPECT_EQ(condition.text, c.text) << c.what;
    }
}

}  // namespace
