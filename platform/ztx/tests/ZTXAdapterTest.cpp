/*
 * Checks the adapter base and two exception classes through a plain TestAdapter. The registry, the
 * error list and the message file are reached through static members, so what one test leaves
 * there is seen by the next. Tests that count statuses therefore empty the list first, and the
 * test that changes the language sets it back. Failures show in two ways: as a status the call
 * returns, or as a null result with a status on the global list.
 */
#include "ZTXAdapter.h"

#include <gtest/gtest.h>

#include "ZTXCOMExceptionWithStack.h"
#include "ZTXCollection.h"
#include "ZTXCommFailureException.h"
#include "ZTXMessage.h"
#include "ZTXStatusHelpers.h"
#include "ZTXTestDoubles.h"

namespace {

using ztxtest::TestAdapter;

// The nested scopes drive the registry: a constructor enters the adapter under its name and a
// destructor takes it out. When the second one dies, the first must be found again, so a later
// namesake hides an earlier one but does not replace it.
TEST(ZTXAdapter, RegistryFindsTheLatestLivingAdapterOfAName) {
    EXPECT_EQ(ZTXAdapter::gGetInstance(u"Registered"), nullptr);
    {
        TestAdapter first(u"Registered");
        EXPECT_EQ(ZTXAdapter::gGetInstance(u"REGISTERED"), &first);
        {
            TestAdapter second(u"Registered");
            EXPECT_EQ(ZTXAdapter::gGetInstance(u"Registered"), &second);
        }
        EXPECT_EQ(ZTXAdapter::gGetInstance(u"Registered"), &first);
    }
    EXPECT_EQ(ZTXAdapter::gGetInstance(u"Registered"), nullptr);
}

TEST(ZTXAdapter, GlobalErrorListKeepsFailuresInOrder) {
    // Reading with true also empties the list, which drops whatever earlier tests left.
    ZTXAdapter::gGetError(true);
    // A success is not kept, so the count stays 0; warnings are kept like errors.
    ZTXAdapter::gAddError(ZTXStatus());
    EXPECT_EQ(ZTXAdapter::gGetErrorCount(), 0u);
    ZTXAdapter::gAddError(ZTXError(3034));
    ZTXAdapter::gAddError(ZTXWarning(3036));
    ZTXAdapter::gAddError(ZTXError(3018));
    EXPECT_EQ(ZTXAdapter::gGetErrorCount(), 3u);
    EXPECT_EQ(ZTXAdapter::gGetError(false).GetNbStatus(), 3u);

    // The argument is how many statuses stay. Of 3034, 3036, 3018 the first stays, and the other
    // two come back as one status whose code is that of its first entry, 3036.
    const ZTXStatus taken = ZTXAdapter::gTakeErrorsAfter(1);
    EXPECT_EQ(taken.GetNbStatus(), 2u);
    EXPECT_EQ(taken.GetCode(), 3036);
    // One status is left, so a position of 5 lies beyond the end and gives a success.
    EXPECT_TRUE(ZTXAdapter::gTakeErrorsAfter(5).IsSuccess());

    const ZTXStatus left = ZTXAdapter::gGetError(true);
    EXPECT_EQ(left.GetNbStatus(), 1u);
    EXPECT_EQ(left.GetCode(), 3034);
    EXPECT_TRUE(ZTXAdapter::gGetError(true).IsSuccess());
}

TEST(ZTXAdapter, PropertyOperationsWorkOnTheAdaptersCollection) {
    TestAdapter adapter;
    EXPECT_TRUE(adapter.vAddDeltaProperty(ZTXProperty(u"A", ZTXData(1), 3, u"")).IsSuccess());
    EXPECT_TRUE(adapter.vAddDeltaProperty(ZTXProperty(u"B", ZTXData(2), 3, u"")).IsSuccess());
    // Names are compared without regard to case, so "a" collides with "A".
    EXPECT_EQ(adapter.vAddDeltaProperty(ZTXProperty(u"a", ZTXData(3), 3, u"")).GetCode(), 3048);
    EXPECT_TRUE(adapter.vSetDeltaProperty(u"b", ZTXData(20)).IsSuccess());
    EXPECT_EQ(adapter.vGetDeltaProperty(u"B").Value().AsInteger(0), 20);
    EXPECT_FALSE(adapter.vGetDeltaProperty(u"C").IsValid());

    EXPECT_EQ(adapter.vDeleteDeltaProperty(u"C").GetCode(), 3071);
    EXPECT_TRUE(adapter.vDeleteDeltaProperty(u"a").IsSuccess());
    const ZTXCollection<ZTXProperty> left = adapter.vGetDeltaProperties();
    ASSERT_EQ(left.GetNbElement(), 1u);
    EXPECT_EQ(left.GetAt(0).Name(), u"B");

    // The internal pointer reaches the adapter's own collection. Once that is closed to changes, a
    // deletion gives 3057 and the property stays.
    adapter.vInternalGetDeltaProperties()->SetModifiable(false);
    EXPECT_EQ(adapter.vDeleteDeltaProperty(u"B").GetCode(), 3057);
    EXPECT_EQ(adapter.vGetDeltaProperties().GetNbElement(), 1u);
    // The other collections are apart.
    EXPECT_EQ(adapter.vGetConnectProperties().GetNbElement(), 0u);
    EXPECT_TRUE(adapter.vAddAdapterProperty(ZTXProperty(u"A", ZTXData(1), 3, u"")).IsSuccess());
    ZTXAdapter::gGetError(true);
}

TEST(ZTXAdapter, LanguageReachesTheFrameworksMessages) {
    TestAdapter adapter;
    EXPECT_TRUE(adapter.vSetLanguage(u"DEU").IsSuccess());
    EXPECT_EQ(adapter.GetLanguage(), u"DEU");
    // The language set on one adapter reaches the message file all adapters share, hence the
    // return to ENU at the end.
    EXPECT_EQ(ZTXAdapter::gMessageFileP->GetLanguage(), u"DEU");
    // No German file: the English texts remain.
    EXPECT_EQ(ZTXError(3018).GetVal(0).text, u"The connection is closed.");
    adapter.vSetLanguage(u"ENU");
}

TEST(ZTXAdapter, BaseOffersNoConnection) {
    TestAdapter adapter;
    ZTXAdapter::gGetError(true);
    EXPECT_EQ(adapter.vNewConnection(u"c", ZTXCollection<ZTXProperty>()), nullptr);
    EXPECT_EQ(adapter.vNewConnection(u"c", u"/Host:x"), nullptr);
    // Each of the two overloads adds one status of its own.
    EXPECT_EQ(ZTXAdapter::gGetError(true).GetNbStatus(), 2u);
}

TEST(ZTXCommFailureException, CarriesItsStatusAndText) {
    TestAdapter adapter;
    try {
        throw ZTXCommFailureException(&adapter, nullptr,
                                      ZTXErrorStr(u"Test", 1, u"lost %s", u"server"));
    } catch (const std::exception& caught) {
        EXPECT_STREQ(caught.what(), "lost server");
        const auto& failure = dynamic_cast<const ZTXCommFailureException&>(caught);
        EXPECT_EQ(failure.GetAdapter(), &adapter);
        // The 1 passed above is not what GetCode gives; a status made from free text answers -1.
        EXPECT_EQ(failure.GetStatus().GetCode(), -1);
    }
}

TEST(ZTXCOMExceptionWithStack, CopiesCarryEveryValue) {
    struct Case {
        HRESULT result;
        ZTXString description;
        const char* what;
    };
    // The second case has no description, so what() falls back to the result code in hexadecimal.
    const Case cases[] = {
        {static_cast<HRESULT>(0x80020009), u"Division by zero", "Division by zero"},
        {static_cast<HRESULT>(0x80004005), u"", "COM error 0x80004005"},
    };
    for (const Case& c : cases) {
        const ZTXCOMExceptionWithStack original(c.result, c.description, u"Java", u"at Order.save");
        // Starts with other values, so that the assignment below has to replace each of them.
        ZTXCOMExceptionWithStack copy(static_cast<HRESULT>(0), u"", u"", u"");
        try {
            throw ZTXCOMExceptionWithStack(original);
        } catch (const std::exception& caught) {
            // The caught exception dies with the handler, so the copy needs a text of its own; the
            // last check compares addresses, not characters.
            copy = dynamic_cast<const ZTXCOMExceptionWithStack&>(caught);
        }
        EXPECT_EQ(copy.GetResult(), c.result);
        EXPECT_EQ(copy.GetDescription(), c.description);
        EXPECT_EQ(copy.GetSource(), u"Java");
        EXPECT_EQ(copy.GetStack(), u"at Order.save");
        EXPECT_STREQ(copy.what(), c.what);
        EXPECT_NE(copy.what(), original.what());
    }
}

}  // namespace
