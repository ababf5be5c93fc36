// Names formed from a class's or an operation's name are looked up whole,
// however long: a name cut short could find another class's method.
#include <gtest/gtest.h>

#include <string>

#include "D4Class.h"
#include "D4ConnectionFixture.h"
#include "JavaObjects.h"

namespace {

// A class name longer than a 128-character buffer holds with "get" in
// front.
const std::u16string kLongClass = u"Order" + std::u16string(125, u'x');

com::Ptr<tivano::PlainJavaObject> NewObject() {
    return com::Ptr<tivano::PlainJavaObject>::Attach(
        new tivano::PlainJavaObject(u"com.vorlan.dqx.test.Long"));
}

com::Ptr<IDispatch> AsDispatch(const com::Ptr<tivano::PlainJavaObject>& object) {
    return com::Ptr<IDispatch>(static_cast<IDispatch*>(object.Get()));
}

TEST_F(D4ConnectionTest, APreviousImageIsFoundByTheWholeClassName) {
    AddLibrary(At("DQX/long.dll"),
               tivano::LibraryDescription{u"", {SmallManager(u"LongManager", {kLongClass})}});
    ConnectionPtr connection = Open();
    ASSERT_TRUE(connection->vIsValid());
    D4Class* longClass = connection->GetManager(u"Long")->GetAllClasses().at(kLongClass);

    const auto previous = AsDispatch(NewObject());
    const auto stranger = AsDispatch(NewObject());
    auto changed = NewObject();
    changed->Declare(u"get" + kLongClass + u"Id", VT_I4, {},
                     [](std::span<const VARIANT>) { return com::Variant(LONG{1}); });
    changed->Declare(u"set" + kLongClass + u"Id", VT_EMPTY, {VT_I4},
                     [](std::span<const VARIANT>) { return com::Variant(); });
    changed->Declare(u"getActionType", VT_BSTR, {}, [](std::span<const VARIANT>) {
        return com::Variant(std::u16string_view(u"U"));
    });
    changed->Declare(u"get" + kLongClass, VT_DISPATCH, {}, Answer(previous));
    changed->Declare((u"get" + kLongClass).substr(0, 127), VT_DISPATCH, {}, Answer(stranger));

    EXPECT_EQ(longClass->GetPrevious(AsDispatch(changed).Get()).Get(), previous.Get());
    EXPECT_EQ(Codes(TakeErrors()), std::vector<LONG>{});
}

}  // namespace
