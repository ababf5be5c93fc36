// Services: the managers' service operations offered by the connection and
// run as framework services.
#include "D4Service.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "BusinessObjects.h"
#include "BusinessStore.h"
#include "D4ConnectionFixture.h"
#include "KCString.h"
#include "ZTXCollection.h"

namespace {

// Only the datatype is filled in; the description's other fields stay at their defaults, so an
// operand made with it states no value of its own.
tivano::ValueDescription Datatype(const std::u16string& datatype) {
    tivano::ValueDescription value;
    value.datatype = datatype;
    return value;
}

// The library describes this class and HalfReserved makes an instance of it, so both work from one
// definition. Its members bear the names of the Out and InOut operands of "reserve", and a run
// brings their values back under those names.
tivano::ClassDescription Reservation() {
    return {
        u"Reservation",
        u"",
        u"com.vorlan.dqx.test",
        {{u"Quantity", tivano::MemberDescription::kGroupElement, u"", false, u"", Datatype(u"i4")},
         {u"Reference", tivano::MemberDescription::kGroupElement, u"", false, u"",
          Datatype(u"string")}}};
}

// A stock manager whose library call "reserve" takes an item and a
// quantity and gives back the quantity it could reserve and a reference.
tivano::LibraryDescription ReservingStockLibrary() {
    tivano::ManagerDescription stock = SmallManager(u"StockManager", {u"Item"});
    stock.classes.push_back(Reservation());
    // Reference, an Out operand, stands between the two inputs. It is not passed to the call: a
    // run with item 7 and quantity 10 is recorded as "reserve(7, 10)", so Quantity is the second
    // argument although it is the third operand.
    stock.operations.push_back({u"reserve",
                                u"VorlanDLL",
                                {{u"ItemNo", u"", u"", Datatype(u"i4")},
                                 {u"Reference", u"Out", u"", Datatype(u"string")},
                                 {u"Quantity", u"InOut", u"", Datatype(u"i4")}},
                                u"Reservation",
                                u""});
    // ActionType is described here without a value, like ItemNo. The tests below still find it
    // optional and holding 1, while ItemNo stays mandatory.
    stock.operations.push_back(
        {u"release",
         u"VorlanDLL",
         {{u"ItemNo", u"", u"", Datatype(u"i4")}, {u"ActionType", u"", u"", Datatype(u"i4")}},
         u"Reservation",
         u""});
    return {u"stock.dll", {stock}};
}

// Half of what is asked, under a reference made of the item's number.
com::Variant HalfReserved(std::span<const VARIANT> arguments) {
    com::Ptr<tivano::BusinessObject> made = tivano::BusinessObject::New(Reservation());
    // Index 1 is Quantity, because the Out operand before it is not among the arguments. The
    // division is between integers: 10 gives 5 and 30 gives 15.
    made->SetValue(u"Quantity", com::Variant(static_cast<LONG>(arguments[1].lVal / 2)));
    const std::string digits = std::to_string(arguments[0].lVal);
    // The digits are ASCII, so widening them one by one keeps the text: item 7 becomes "R-7".
    const std::u16string reference = u"R-" + std::u16string(digits.begin(), digits.end());
    made->SetValue(u"Reference", com::Variant(std::u16string_view(reference)));
    return com::Variant(static_cast<IDispatch*>(made.Get()));
}

// The conditions of a status, for a failure's message.
std::string Described(const ZTXStatus& status) {
    // Each condition takes one line, its code before its text, so a failed expectation shows them
    // all. A status without conditions gives an empty text.
    std::string text;
    for (unsigned i = 0; i < status.GetNbStatus(); ++i) {
        text += std::to_string(status.GetVal(i).code) + " " +
                KCString(status.GetVal(i).text).AsUTF8() + "\n";
    }
    return text;
}

// Connect puts the libraries in place and opens the connection; Reserve and NewService then ask
// that connection for parameters and services. What the library call answers is set through
// behaviour_, and the calls it received are read back from journal_.
class D4ServiceTest : public D4ConnectionTest {
  protected:
    void Connect() {
        for (const tivano::LibraryDescription& library : tivano::OrderBookLibraries()) {
            AddLibrary(At("DQX/" + KCString(library.path).AsUTF8()), library);
        }
        AddLibrary(At("DQX/stock.dll"), ReservingStockLibrary());
        connection_ = Open();
        ASSERT_TRUE(connection_->vIsValid());
        // Taking the errors here drops what opening left behind, so a test that ends by expecting
        // no codes judges only what it did after connecting.
        TakeErrors();
    }

    // The parameters of "Stock::reserve" as the connection describes them,
    // with the given inputs.
    ZTXCollection<ZTXParameter> Reserve(const ZTXData& item, const ZTXData& quantity) const {
        // Starting from the connection's own description gives the collection its outputs and
        // ReturnValue with the right flags; only the two inputs are then set. A collection built
        // by hand, as in the refusal cases further down, has just what it is given.
        ZTXCollection<ZTXParameter> parameters;
        bool asynchronous = true;
        // EXPECT is used since an ASSERT can only stand in a function returning void, and this one
        // returns the parameters.
        EXPECT_TRUE(
            connection_->vGetServiceInfo(u"Stock::reserve", asynchronous, parameters).IsSuccess());
        parameters.GetP(u"ItemNo")->Set(item);
        parameters.GetP(u"Quantity")->Set(quantity);
        return parameters;
    }

    // A service that could not be made is reported with its name, but the pointer is returned all
    // the same. The name needs both manager and operation, joined by "::".
    KCSmartPtr<ZTXService> NewService(const ZTXString& name = u"Stock::reserve") {
        KCSmartPtr<ZTXService> service = connection_->vCreateServiceInstance(name);
        EXPECT_TRUE(service) << KCString(name).AsUTF8();
        return service;
    }

    // Set by Connect. Reserve and NewService dereference it without a check, so a test calls
    // Connect before either of them.
    ConnectionPtr connection_;
};

TEST_F(D4ServiceTest, TheConnectionOffersEachManagersServiceOperationsByManagerAndName) {
    Connect();
    // The entry put in beforehand must survive, which shows that listing appends. The names after
    // it come in alphabetical order and not as declared: "release" precedes "reserve", though the
    // library describes "reserve" first.
    std::vector<ZTXString> names{u"kept"};
    EXPECT_TRUE(connection_->vListService(names).IsSuccess());
    EXPECT_EQ(names,
              (std::vector<ZTXString>{u"kept", u"Order::confirmOrder", u"Stock::release",
                                      u"Stock::reserve", u"Subscriptions::retrievenewrequest"}));

    struct Case {
        const char16_t* name;
        bool service;
    };
    // Manager and operation are matched without regard to case, but both halves must be there and
    // must name something that exists.
    const Case cases[] = {
        {u"Stock::reserve", true},
        {u"stock::RESERVE", true},
        {u"reserve", false},
        {u"Stock::", false},
        {u"::reserve", false},
        {u"Nothing::reserve", false},
        // A list, a show and a net change are no services.
        {u"Order::listOrders", false},
        {u"Order::showOrder", false},
        {u"Order::getOrderChanges", false},
    };
    for (const Case& c : cases) {
        const std::string name = KCString(c.name).AsUTF8();
        ZTXCollection<ZTXParameter> parameters;
        // Starting from true means that the false expected below must have been written by the
        // call.
        bool asynchronous = true;
        const ZTXStatus described = connection_->vGetServiceInfo(c.name, asynchronous, parameters);
        // Describing a service and creating it are asked with the same name, and the two must
        // agree on whether it exists.
        EXPECT_EQ(static_cast<bool>(connection_->vCreateServiceInstance(c.name)), c.service)
            << name;
        if (!c.service) {
            // A refused name yields exactly one condition, whose text repeats the name as it was
            // asked for, and the collection stays empty.
            EXPECT_EQ(Codes(described), std::vector<LONG>{3033}) << name;
            EXPECT_EQ(described.GetVal(0).text, D4Adapter::GetMessage(12089, c.name)) << name;
            EXPECT_EQ(parameters.GetNbElement(), 0u) << name;
            continue;
        }
        EXPECT_TRUE(described.IsSuccess()) << name;
        EXPECT_FALSE(asynchronous) << name;
        std::vector<std::pair<ZTXString, ULONG>> flags;
        for (const ZTXParameter& parameter : parameters) {
            flags.emplace_back(parameter.Name(), parameter.GetFlags());
        }
        // Input is 1 and output is 2, so the InOut Quantity has 3; the return value has 4. The
        // parameters come sorted by name, which puts Quantity before Reference although the
        // operation declares them the other way round.
        EXPECT_EQ(flags,
                  (std::vector<std::pair<ZTXString, ULONG>>{
                      {u"ItemNo", 1}, {u"Quantity", 3}, {u"Reference", 2}, {u"ReturnValue", 4}}))
            << name;
    }
    // The refusals above were handed back as statuses only; none of them may also appear among the
    // connection's errors.
    EXPECT_EQ(Codes(TakeErrors()), std::vector<LONG>{});
}

TEST_F(D4ServiceTest, ARunFillsTheOutputsAndTheReturnValueAndEndsFinished) {
    behaviour_.answers[u"reserve"] = HalfReserved;
    Connect();
    KCSmartPtr<ZTXService> service = NewService();
    EXPECT_EQ(service->GetState(), ZTX::kServiceIdle);

    // One service is started twice, to show that a finished service can run again. The parameters
    // are made anew each time because a run overwrites Quantity: the first leaves 5 in place of
    // 10.
    for (LONG quantity : {10, 30}) {
        ZTXCollection<ZTXParameter> parameters = Reserve(ZTXData(7), ZTXData(quantity));
        const ZTXStatus run = service->vStart(false, parameters);
        EXPECT_TRUE(run.IsSuccess()) << Described(run);
        EXPECT_EQ(service->GetState(), ZTX::kServiceFinished);
        EXPECT_EQ(parameters.GetP(u"ItemNo")->Value(), ZTXData(7));
        // Quantity is InOut, so the answer's member of that name replaces the input, while ItemNo,
        // a pure input, keeps its 7.
        EXPECT_EQ(parameters.GetP(u"Quantity")->Value(), ZTXData(quantity / 2));
        EXPECT_EQ(parameters.GetP(u"Reference")->Value(), ZTXData(u"R-7"));
        const ZTXData returned = parameters.GetP(u"ReturnValue")->Value();
        // The type is asserted first, since the next line reads the value as an object.
        ASSERT_EQ(returned.GetType(), ZTX::kObject);
        EXPECT_EQ(returned.AsObject().GetData(u"Quantity"), ZTXData(quantity / 2));
    }
    // Each start calls the operation once more, with the inputs in order.
    EXPECT_EQ(journal_->CallsOf({u"reserve"}),
              (std::vector<std::u16string>{u"reserve(7, 10)", u"reserve(7, 30)"}));
    EXPECT_EQ(Codes(TakeErrors()), std::vector<LONG>{});
}

TEST_F(D4ServiceTest, ARunWithoutResultLeavesEveryNonInputNullAndSucceeds) {
    Connect();
    // No answer is set for "reserve" in this test, so the call is made and counted but gives no
    // result to take outputs from.
    KCSmartPtr<ZTXService> service = NewService();
    ZTXCollection<ZTXParameter> parameters = Reserve(ZTXData(7), ZTXData(10));
    // The old text makes the null expected below meaningful: the run itself must clear an output
    // it has no value for. Quantity is an input as well and keeps its 10.
    parameters.GetP(u"Reference")->Set(ZTXData(u"stale"));

    EXPECT_TRUE(service->vStart(false, parameters).IsSuccess());
    EXPECT_EQ(journal_->CallCount(u"reserve"), 1);
    EXPECT_EQ(service->GetState(), ZTX::kServiceFinished);
    EXPECT_EQ(parameters.GetP(u"Quantity")->Value(), ZTXData(10));
    EXPECT_TRUE(parameters.GetP(u"Reference")->Value().IsNull());
    EXPECT_TRUE(parameters.GetP(u"ReturnValue")->Value().IsNull());
}

TEST_F(D4ServiceTest, AFailedRunReturnsItsStatusAndStillEndsFinished) {
    // The failure comes out of the library call itself. So the call is counted and the service
    // ends finished, unlike a refusal before the call, which leaves the service idle.
    behaviour_.failures[u"reserve"] =
        tivano::JavaException{u"java.lang.IllegalStateException: the warehouse is closed"};
    Connect();
    KCSmartPtr<ZTXService> service = NewService();
    ZTXCollection<ZTXParameter> parameters = Reserve(ZTXData(7), ZTXData(10));

    const ZTXStatus status = service->vStart(false, parameters);
    EXPECT_TRUE(status.IsError());
    EXPECT_EQ(journal_->CallCount(u"reserve"), 1);
    EXPECT_EQ(service->GetState(), ZTX::kServiceFinished);
    EXPECT_EQ(parameters.GetP(u"Quantity")->Value(), ZTXData(10));
}

TEST_F(D4ServiceTest, BackgroundRunsAndStopsAreRefusedWithoutACall) {
    behaviour_.answers[u"reserve"] = HalfReserved;
    Connect();
    KCSmartPtr<ZTXService> service = NewService();
    ZTXCollection<ZTXParameter> parameters = Reserve(ZTXData(7), ZTXData(10));

    // Stopping is refused before any run and again after a finished one, both times with 3066, and
    // the state does not move.
    EXPECT_EQ(Codes(service->vStop()), std::vector<LONG>{3066});
    EXPECT_EQ(Codes(service->vStart(true, parameters)), std::vector<LONG>{3067});
    EXPECT_EQ(service->GetState(), ZTX::kServiceIdle);
    EXPECT_EQ(journal_->CallCount(u"reserve"), 0);
    EXPECT_EQ(parameters.GetP(u"Quantity")->Value(), ZTXData(10));

    // The refused start left service and parameters untouched, so the same two objects now serve
    // for a normal run.
    EXPECT_TRUE(service->vStart(false, parameters).IsSuccess());
    EXPECT_EQ(Codes(service->vStop()), std::vector<LONG>{3066});
    EXPECT_EQ(service->GetState(), ZTX::kServiceFinished);
}

TEST_F(D4ServiceTest, ArgumentsMissingOrOfTheWrongTypeAreRefusedWithoutACall) {
    Connect();
    // A null that carries a type differs from ZTXData(), which holds no value at all. The cases
    // below use both, and a mandatory input refuses either.
    const ZTXData null(LONG{0}, ZTX::kNull);
    struct Case {
        const char* what;
        std::vector<ZTXParameter> parameters;
        const char16_t* operand;
    };
    // Each row names the operand that the refusal must report. With nothing given it is ItemNo,
    // the first input. In the last row both inputs are good, and the surplus Colour alone is
    // enough to refuse the run.
    const Case cases[] = {
        {"no parameters", {}, u"ItemNo"},
        {"the second input left out",
         {ZTXParameter(u"ItemNo", ZTXParameter::kInput, ZTX::kInteger, ZTXData(7))},
         u"Quantity"},
        {"the first input left out",
         {ZTXParameter(u"Quantity", 3, ZTX::kInteger, ZTXData(10))},
         u"ItemNo"},
        {"an input without value",
         {ZTXParameter(u"ItemNo", ZTXParameter::kInput, ZTX::kInteger, ZTXData()),
          ZTXParameter(u"Quantity", 3, ZTX::kInteger, ZTXData(10))},
         u"ItemNo"},
        {"a null input",
         {ZTXParameter(u"ItemNo", ZTXParameter::kInput, ZTX::kInteger, ZTXData(10)),
          ZTXParameter(u"Quantity", 3, ZTX::kInteger, null)},
         u"Quantity"},
        {"a text where a number belongs",
         {ZTXParameter(u"ItemNo", ZTXParameter::kInput, ZTX::kInteger, ZTXData(u"seven")),
          ZTXParameter(u"Quantity", 3, ZTX::kInteger, ZTXData(10))},
         u"ItemNo"},
        {"an input the operation lacks",
         {ZTXParameter(u"ItemNo", ZTXParameter::kInput, ZTX::kInteger, ZTXData(7)),
          ZTXParameter(u"Quantity", 3, ZTX::kInteger, ZTXData(10)),
          ZTXParameter(u"Colour", ZTXParameter::kInput, ZTX::kString, ZTXData(u"red"))},
         u"Colour"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KCSmartPtr<ZTXService> service = NewService();
        ZTXCollection<ZTXParameter> parameters;
        for (const ZTXParameter& parameter : c.parameters) {
            parameters.Add(parameter);
        }
        const ZTXStatus status = service->vStart(false, parameters);
        EXPECT_EQ(Codes(status), std::vector<LONG>{3028});
        EXPECT_EQ(ContextText(status, 0, u"Operand"), c.operand);
        // The arguments are checked before the service changes state, so a refused start leaves it
        // idle.
        EXPECT_EQ(service->GetState(), ZTX::kServiceIdle);
    }
    // The count is taken before the good run that follows, so it covers the refused rows alone.
    EXPECT_EQ(journal_->CallCount(u"reserve"), 0);
    // A text of digits is a number.
    KCSmartPtr<ZTXService> service = NewService();
    // The text "12" reaches the library as the number 12, whereas "seven" was refused above.
    ZTXCollection<ZTXParameter> parameters = Reserve(ZTXData(7), ZTXData(u"12"));
    EXPECT_TRUE(service->vStart(false, parameters).IsSuccess());
    EXPECT_EQ(journal_->CallsOf({u"reserve"}), std::vector<std::u16string>{u"reserve(7, 12)"});
    EXPECT_EQ(Codes(TakeErrors()), std::vector<LONG>{});
}

// As the connection describes a service, a run given nothing is refused:
// a mandatory input has no value until the caller gives one, while the
// inputs whose values the adapter knows are optional and hold them.
TEST_F(D4ServiceTest, MandatoryInputsAreDescribedWithoutAValueAndRefusedWhenLeftSo) {
    Connect();
    ZTXCollection<ZTXParameter> parameters;
    bool asynchronous = true;
    ASSERT_TRUE(
        connection_->vGetServiceInfo(u"Stock::reserve", asynchronous, parameters).IsSuccess());
    for (const char16_t* input : {u"ItemNo", u"Quantity"}) {
        const ZTXParameter& described = parameters.Get(input);
        EXPECT_TRUE(described.Value().IsEmpty()) << KCString(input).AsUTF8();
        EXPECT_EQ(described.GetFlags() & ZTXParameter::kOptional, 0u);
    }
    KCSmartPtr<ZTXService> service = NewService();
    // The collection goes in exactly as it was described. Both inputs lack a value, and the first
    // of them, ItemNo, is the one reported.
    const ZTXStatus refused = service->vStart(false, parameters);
    EXPECT_EQ(Codes(refused), std::vector<LONG>{3028});
    EXPECT_EQ(ContextText(refused, 0, u"Operand"), u"ItemNo");
    EXPECT_EQ(journal_->CallCount(u"reserve"), 0);

    // The kind of action is the adapter's to give: given the item alone,
    // the release runs with the action it describes.
    ZTXCollection<ZTXParameter> release;
    ASSERT_TRUE(connection_->vGetServiceInfo(u"Stock::release", asynchronous, release).IsSuccess());
    const ZTXParameter& action = release.Get(u"ActionType");
    EXPECT_EQ(action.Value(), ZTXData(1));
    EXPECT_NE(action.GetFlags() & ZTXParameter::kOptional, 0u);
    release.GetP(u"ItemNo")->Set(ZTXData(7));
    EXPECT_TRUE(NewService(u"Stock::release")->vStart(false, release).IsSuccess());
    EXPECT_EQ(journal_->CallsOf({u"release"}), std::vector<std::u16string>{u"release(7, 1)"});
}

// An optional input given as null is one the caller left to the adapter:
// the run takes the value the service describes for it.
TEST_F(D4ServiceTest, AnOptionalInputGivenAsNullRunsWithItsDefault) {
    Connect();
    struct Case {
        const char* what;
        std::optional<ZTXData> action;  // none: as described
        const char16_t* call;
    };
    // The first two rows must end in the same call, since null falls back to the described 1; a
    // value of the caller's own, 3, is passed on.
    const Case cases[] = {
        {"as described", std::nullopt, u"release(7, 1)"},
        {"given as null", ZTXData(LONG{0}, ZTX::kNull), u"release(7, 1)"},
        {"given", ZTXData(3), u"release(7, 3)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The journal collects calls over the whole test, so without this a later row would also
        // see the calls of earlier ones.
        journal_->calls.clear();
        ZTXCollection<ZTXParameter> release;
        bool asynchronous = true;
        ASSERT_TRUE(
            connection_->vGetServiceInfo(u"Stock::release", asynchronous, release).IsSuccess());
        release.GetP(u"ItemNo")->Set(ZTXData(7));
        // This asks whether the row sets anything at all. The null row does hold a value, namely a
        // null ZTXData, so it is set here; only the "as described" row skips the step.
        if (c.action) {
            release.GetP(u"ActionType")->Set(*c.action);
        }
        const ZTXStatus run = NewService(u"Stock::release")->vStart(false, release);
        EXPECT_TRUE(run.IsSuccess()) << Described(run);
        EXPECT_EQ(journal_->CallsOf({u"release"}), std::vector<std::u16string>{c.call});
    }
    EXPECT_EQ(Codes(TakeErrors()), std::vector<LONG>{});
}

}  // namespace
