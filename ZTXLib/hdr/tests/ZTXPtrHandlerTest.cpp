/*
 * Exercises the handlers that GetPtrHandler makes for arrays of framework objects, and the values
 * that ZTXInternalDataAssign builds from such arrays. The allocation rule decides whether the
 * elements are copied, taken over or borrowed. The tests watch the objects' reference counts,
 * which start at 1, and a counter of destroyed objects: a count left too high means a leak, one
 * too low an early release.
 */
#include "ZTXPtrHandler.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "KCSmartPtr.h"
#include "ZTXTestDoubles.h"

namespace {

using ztxtest::TestAdapter;
using ztxtest::TestClass;
using ztxtest::TestConnection;
using ztxtest::TestObject;

class ZTXPtrHandlerTest : public ::testing::Test {
  protected:
    ZTXPtrHandlerTest()
        : connection_(new TestConnection(adapter_)),
          class_(new TestClass(*connection_, u"Line", {{u"id", ZTX::kInteger}})) {
        for (ZTXObject& object : objects_) {
            object = (new TestObject(*class_, &destroyed_))->NewObject();
        }
    }
    ~ZTXPtrHandlerTest() override { connection_->Release(); }

    std::vector<ULONG> Counts() const {
        std::vector<ULONG> counts;
        for (const ZTXObject& object : objects_) {
            counts.push_back(object.GetInternalP()->GetRefCount());
        }
        return counts;
    }

    // The declaration order matters: connection_ is built from adapter_ and class_ from
    // connection_. Destruction runs backwards, so objects_ lets its objects go while the counter
    // they report to still exists.
    TestAdapter adapter_;
    TestConnection* connection_;
    KCSmartPtr<ZTXClass> class_;
    int destroyed_ = 0;
    ZTXObject objects_[3];
};

TEST_F(ZTXPtrHandlerTest, RulesChooseTheHandler) {
    struct Case {
        ZTX::AllocType rule;
        const char16_t* userType;
        bool fast;
        bool ownStorage;
    };
    const Case cases[] = {
        {ZTX::kCopy, nullptr, false, true},           {ZTX::kCopy, nullptr, true, true},
        {ZTX::kCopy, u"Line", false, true},           {ZTX::kCopy, u"Line", true, true},
        {ZTX::kTakeOwnership, nullptr, false, false}, {ZTX::kTakeOwnership, u"Line", false, false},
    };
    for (const Case& c : cases) {
        // Taken elements are the handler's: give it an array of its own.
        ZTXObject* elements = c.rule == ZTX::kTakeOwnership
                                  ? new ZTXObject[3]{objects_[0], objects_[1], objects_[2]}
                                  : objects_;
        auto* handler =
            static_cast<ZTXPtrHandler*>(GetPtrHandler(elements, 3, c.rule, c.userType, c.fast));
        ASSERT_NE(handler, nullptr);
        EXPECT_EQ(handler->vGetAllocType(), c.rule);
        EXPECT_EQ(handler->vGetNbElement(), 3u);
        EXPECT_EQ(handler->vGetElementSize(), sizeof(ZTXObject));
        EXPECT_EQ(handler->vGetUserType(), c.userType);
        EXPECT_EQ(handler->vGetPointer() != elements, c.ownStorage);
        EXPECT_EQ(static_cast<ZTXObject*>(handler->vGetPointer())[2].GetInternalP(),
                  objects_[2].GetInternalP());
        delete handler;
    }
    // Deleting the handlers gave back their copies and the taken arrays, so only the fixture's
    // references remain.
    EXPECT_EQ(Counts(), (std::vector<ULONG>{1, 1, 1}));
    // Borrowing makes no handler: the caller's own array comes back, so this result must not be
    // cast to a handler or deleted. A rule outside the known ones gives null.
    EXPECT_EQ(GetPtrHandler(objects_, 3, ZTX::kBorrow, u"Line", true), objects_);
    EXPECT_EQ(GetPtrHandler(objects_, 3, ZTX::AllocType(7), nullptr, false), nullptr);
}

TEST_F(ZTXPtrHandlerTest, CopyingHandlersCountTheirCopiesUnlessFast) {
    {
        std::unique_ptr<ZTXPtrHandler> copying(
            static_cast<ZTXPtrHandler*>(GetPtrHandler(objects_, 3, ZTX::kCopy, nullptr, false)));
        EXPECT_EQ(Counts(), (std::vector<ULONG>{2, 2, 2}));
        std::unique_ptr<ZTXPtrHandler> fast(
            static_cast<ZTXPtrHandler*>(GetPtrHandler(objects_, 3, ZTX::kCopy, u"Line", true)));
        // The fast copy adds nothing to the 2 and drops nothing at its end. It is destroyed first,
        // so had it released its elements, the counts would end at 0 and not 1. Its elements must
        // therefore be kept alive by someone else.
        EXPECT_EQ(Counts(), (std::vector<ULONG>{2, 2, 2}));
    }
    EXPECT_EQ(Counts(), (std::vector<ULONG>{1, 1, 1}));
}

TEST_F(ZTXPtrHandlerTest, TakingHandlersFreeOneElementOrAnArray) {
    delete static_cast<ZTXPtrHandler*>(
        GetPtrHandler(new ZTXObject(objects_[0]), 1, ZTX::kTakeOwnership, nullptr, false));
    // An object from plain new goes in with count 1, an array from new[] with its length, since
    // each must be freed with the matching form of delete.
    delete static_cast<ZTXPtrHandler*>(GetPtrHandler(new ZTXObject[2]{objects_[1], objects_[2]}, 2,
                                                     ZTX::kTakeOwnership, nullptr, false));
    EXPECT_EQ(Counts(), (std::vector<ULONG>{1, 1, 1}));
    // Emptying the fixture's handles drops the last references; one leaked by a handler would keep
    // destroyed_ below 3.
    for (ZTXObject& object : objects_) {
        object = ZTXObject();
    }
    EXPECT_EQ(destroyed_, 3);
}

TEST_F(ZTXPtrHandlerTest, DumpWritesOneElementALine) {
    std::unique_ptr<ZTXPtrHandler> empty(
        static_cast<ZTXPtrHandler*>(GetPtrHandler(objects_, 0, ZTX::kCopy, nullptr, false)));
    std::ostringstream nothing;
    empty->vDump(nothing);
    EXPECT_EQ(nothing.str(), "");

    std::unique_ptr<ZTXPtrHandler> two(
        static_cast<ZTXPtrHandler*>(GetPtrHandler(objects_, 2, ZTX::kCopy, nullptr, false)));
    std::ostringstream out;
    two->vDump(out);
    std::ostringstream expected;
    // The line break stands between elements, with none after the last.
    expected << objects_[0] << '\n' << objects_[1];
    EXPECT_EQ(out.str(), expected.str());
}

TEST_F(ZTXPtrHandlerTest, AssignedValuesHoldTheirObjects) {
    // Kept as an uncounted pointer, because objects_[0] is emptied before the comparison.
    ZTXInternalObject* object = objects_[0].GetInternalP();
    {
        ZTXData value(u"former text");
        // The second argument matches what the value holds beforehand: text here, nothing for the
        // borrowed one below.
        ZTXInternalDataAssign(value, ZTX::kString, &objects_[0], 1, ZTX::kCopy, ZTX::kObject,
                              nullptr, false);
        EXPECT_EQ(value.GetType(), ZTX::kObject);
        EXPECT_EQ(value.GetAllocType(), ZTX::kCopy);
        // From here the value's copy is the object's only holder, so a copy that did not count
        // would destroy it now.
        objects_[0] = ZTXObject();
        EXPECT_EQ(destroyed_, 0);
        const ZTXData copy = value;
        EXPECT_EQ(copy.AsObject().GetInternalP(), object);

        ZTXData borrowed;
        ZTXInternalDataAssign(borrowed, ZTX::kEmpty, &objects_[1], 1, ZTX::kBorrow, ZTX::kObject,
                              u"Line", false);
        EXPECT_EQ(borrowed.GetUserType(), std::u16string_view(u"Line"));
        EXPECT_EQ(borrowed.GetNbElement(), 1u);
        EXPECT_EQ(borrowed.AsObject().GetInternalP(), objects_[1].GetInternalP());
    }
    EXPECT_EQ(destroyed_, 1);
}

}  // namespace
