// COM errors as framework statuses: the code and hint that the HRESULT and
// the description choose, the lost connections, and the contexts that
// describe an error.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "D4Adapter.h"
#include "D4LayerFixture.h"
#include "D4Util.h"
#include "ZTXCommFailureException.h"
#include "ZTXConnection.h"
#include "ZTXTestDoubles.h"

namespace {

// Checks how an HRESULT and its description text become a framework status. A table drives
// ZTXD4MapComStatus twice per row: once with a null connection, to read the resulting condition,
// and once with the fixture's connection, where rows marked lost must throw instead of return.
// Further tests feed ZTXSetComContext, which attaches the error's details as named contexts, and
// ZTXFatal. Expected context names and hint texts are fetched through D4Adapter::GetMessage, so
// they follow the message numbers and not a fixed wording.
class D4ErrorMapping : public D4LayerTest {
  protected:
    ztxtest::TestAdapter adapter_{u"MappingAdapter"};
    // Built from adapter_, so it must stay declared after it: members are initialized in
    // declaration order.
    ZTXConnection connection_{adapter_, u"c", ZTXCollection<ZTXProperty>()};
};

// The stack text is fixed; ContextsDescribeAFailedError expects it back under "Stack". An empty
// source leaves out the source context.
ZTXCOMExceptionWithStack Error(HRESULT hr, const ZTXString& description,
                               const ZTXString& source = u"") {
    return ZTXCOMExceptionWithStack(hr, description, source, u"at the test");
}

struct Row {
    const char* name;
    HRESULT hr;
    ZTXString description;
    LONG code;
    // Empty means that the status must carry no hint context at all.
    std::optional<LONG> hint;
    // Takes effect only when a connection is passed; with a null one the same error comes back as
    // a status.
    bool lost;
};

const ZTXString kRefused =
    u"java.io.IOException: Error opening socket: java.net.ConnectException: Connection refused";

TEST_F(D4ErrorMapping, EveryErrorGivesItsCodeHintAndLostConnection) {
    // Some rows pin precedence. The text with both exception names expects 3016 and 12047, so the
    // time-out wins over the directory's 3034 and 12048 although it stands later in the string.
    // E_FAIL, E_UNEXPECTED and REGDB_E_CLASSNOTREG carry the refused text, yet must not give its
    // 3034.
    const Row rows[] = {
        {"connection refused", DISP_E_EXCEPTION, u"x " + kRefused + u" y", 3034, 12044, true},
        {"object not found", DISP_E_EXCEPTION, u"Could not find the object with identifier 7", 3034,
         12045, false},
        {"company number", DISP_E_EXCEPTION,
         u"The attribute \"companynumber\" is optional and was not specified", 3034, 12046, false},
        {"package combination", DISP_E_EXCEPTION, u"not in the current package combination", 3034,
         12074, false},
        {"bus time-out", DISP_E_EXCEPTION, u"com.vorlan.BusTimeOutException: late", 3016, 12047,
         true},
        {"bus document", DISP_E_EXCEPTION, u"Did not receive BusDoc before timer expired", 3016,
         12047, true},
        {"directory", DISP_E_EXCEPTION, u"com.vorlan.DirectoryException: gone", 3034, 12048, true},
        {"missing table", DISP_E_EXCEPTION, u"Table does not exists: ORDERS", 3018, std::nullopt,
         false},
        {"any other text", DISP_E_EXCEPTION, u"java.lang.NullPointerException", 3016, std::nullopt,
         false},
        {"both time-out and directory", DISP_E_EXCEPTION,
         u"DirectoryException after BusTimeOutException", 3016, 12047, true},
        {"letter case counts", DISP_E_EXCEPTION, u"bustimeoutexception", 3016, std::nullopt, false},
        {"E_FAIL before the texts", E_FAIL, kRefused, 3016, std::nullopt, false},
        {"E_UNEXPECTED before the texts", E_UNEXPECTED, kRefused, 3016, std::nullopt, false},
        {"no description", DISP_E_EXCEPTION, u"", 3016, std::nullopt, false},
        {"class not registered", REGDB_E_CLASSNOTREG, kRefused, 3016, 12079, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ZTXCOMExceptionWithStack error = Error(row.hr, row.description);
        const ZTXStatus status = ZTXD4MapComStatus(u"D4Operation", 77, error, nullptr);
        // Asserted, not just expected, because GetVal(0) below needs a condition to refer to.
        ASSERT_EQ(status.GetNbStatus(), 1u);
        const ZTXStatus::Condition& condition = status.GetVal(0);
        EXPECT_EQ(condition.type, ZTX::kFatal);
        EXPECT_EQ(condition.code, row.code);
        EXPECT_EQ(condition.file, u"D4Operation");
        EXPECT_EQ(condition.line, 77u);
        EXPECT_EQ(ContextText(status, 0, D4Adapter::GetMessage(12078)),
                  row.hint ? D4Adapter::GetMessage(*row.hint) : u"<none>");

        if (row.lost) {
            try {
                ZTXD4MapComStatus(u"D4Operation", 77, error, &connection_);
                // Records the failure without leaving the test, so the remaining rows still run.
                ADD_FAILURE() << "no exception";
            } catch (const ZTXCommFailureException& lost) {
                // Compares addresses: the exception must refer to the very connection passed in,
                // not to a copy.
                EXPECT_EQ(lost.GetConnection(), &connection_);
                EXPECT_EQ(lost.GetAdapter(), &adapter_);
                EXPECT_EQ(lost.GetStatus().GetCode(), row.code);
            }
        } else {
            EXPECT_EQ(ZTXD4MapComStatus(u"D4Operation", 77, error, &connection_).GetCode(),
                      row.code);
        }
    }
}

TEST_F(D4ErrorMapping, HugeAndMalformedDescriptionsAreSearchedWhole) {
    // Puts 1,048,576 filler characters before the match. A search that stopped early would fall
    // back to 3016 instead of 3034.
    ZTXString huge(1 << 20, u'x');
    huge += u"DirectoryException";
    EXPECT_EQ(ZTXD4MapComStatus(u"f", 1, Error(DISP_E_EXCEPTION, huge), nullptr).GetCode(), 3034);

    // Lone surrogates are no text of any language, but still a description.
    const ZTXString broken = {0xD800, u'a', 0xDC00, 0xDFFF};
    const ZTXStatus status =
        ZTXSetComContext(Error(DISP_E_EXCEPTION, broken), ZTXStatus(), nullptr);
    EXPECT_EQ(status.GetCode(), 3016);
    const ZTXData* description = status.GetVal(0).FindContext(D4Adapter::GetMessage(12042));
    ASSERT_NE(description, nullptr);
    // Compared unit for unit, so replacing or dropping a lone surrogate on the way would fail
    // here.
    EXPECT_EQ(description->AsString(), broken);
}

TEST_F(D4ErrorMapping, ContextsDescribeAFailedError) {
    const ZTXStatus completed = ZTXSetComContext(
        Error(DISP_E_EXCEPTION, u"java.lang.Error: no", u"Java"), ZTXStatus(), nullptr);
    ASSERT_EQ(completed.GetNbStatus(), 1u);
    const ZTXStatus::Condition& condition = completed.GetVal(0);
    EXPECT_EQ(condition.code, 3016);
    // A condition made here is kError, whereas ZTXD4MapComStatus gives kFatal for the same code.
    EXPECT_EQ(condition.type, ZTX::kError);
    EXPECT_EQ(condition.file, u"D4Util");
    std::vector<ZTXString> names;
    for (const auto& context : condition.contexts) {
        names.push_back(context.name);
    }
    // Order counts as well as presence: HRESULT, its message, stack, description, source.
    EXPECT_EQ(names, (std::vector<ZTXString>{
                         D4Adapter::GetMessage(12040), D4Adapter::GetMessage(12041), u"Stack",
                         D4Adapter::GetMessage(12042), D4Adapter::GetMessage(12043)}));
    // The same 32 bits twice: 0x80020009 is 2147614729 unsigned, and minus 4294967296 gives
    // -2147352567.
    EXPECT_EQ(ContextText(completed, 0, D4Adapter::GetMessage(12040)), u"0x80020009 (-2147352567)");
    EXPECT_EQ(ContextText(completed, 0, D4Adapter::GetMessage(12041)), u"Exception occurred.");
    EXPECT_EQ(ContextText(completed, 0, u"Stack"), u"at the test");
    EXPECT_EQ(ContextText(completed, 0, D4Adapter::GetMessage(12043)), u"Java");

    // Without description and source, three contexts; on a given status
    // they go to its last condition.
    ZTXStatus given(ZTX::kWarning, 3028);
    // The status now holds 3028 at index 0 and 3059 at index 1; only index 1 may gain contexts.
    given.Add(ZTXStatus(ZTX::kFatal, 3059));
    const ZTXStatus onGiven = ZTXSetComContext(Error(E_POINTER, u""), given, nullptr);
    ASSERT_EQ(onGiven.GetNbStatus(), 2u);
    EXPECT_TRUE(onGiven.GetVal(0).contexts.empty());
    EXPECT_EQ(onGiven.GetVal(1).contexts.size(), 3u);
    EXPECT_TRUE(given.GetVal(1).contexts.empty()) << "the given status was changed";

    // A successful HRESULT leaves the status as it was.
    EXPECT_TRUE(ZTXSetComContext(S_OK, ZTXStatus(), nullptr).IsSuccess());
    // S_FALSE is 1, not zero but still a success code, so a test against S_OK alone would wrongly
    // add contexts.
    EXPECT_EQ(ZTXSetComContext(S_FALSE, given, nullptr).GetVal(1).contexts.size(), 0u);
}

// With a null connection four contexts are expected, not five, because Error leaves the source
// empty.
TEST_F(D4ErrorMapping, ALostConnectionRaisesBeforeAnyContext) {
    const ZTXStatus given(ZTX::kFatal, 3016);
    try {
        ZTXSetComContext(Error(DISP_E_EXCEPTION, kRefused), given, &connection_);
        FAIL() << "no exception";
    } catch (const ZTXCommFailureException& lost) {
        // The code is the mapped 3034, not the 3016 of the given status.
        EXPECT_EQ(lost.GetStatus().GetCode(), 3034);
    }
    EXPECT_TRUE(given.GetVal(0).contexts.empty());
    // Without a connection the same error only describes itself.
    EXPECT_EQ(ZTXSetComContext(Error(DISP_E_EXCEPTION, kRefused), given, nullptr)
                  .GetVal(0)
                  .contexts.size(),
              4u);
}

TEST_F(D4ErrorMapping, FatalTakesTheFrameworksText) {
    const ZTXStatus fatal = ZTXFatal(u"D4Util", 5, 3016);
    EXPECT_EQ(fatal.GetVal(0).type, ZTX::kFatal);
    EXPECT_EQ(fatal.GetVal(0).text, ZTXAdapter::gMessageFileP->FetchMessage(3016));
}

}  // namespace
