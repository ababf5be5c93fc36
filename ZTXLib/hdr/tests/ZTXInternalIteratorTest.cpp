/*
 * Drives a framework iterator handle over a test double that answers each attribute with its own
 * number. The handle turns names into attribute numbers through the iterated class and passes
 * calls on to the double. The log of numbers, the double's flag and the class's counter then show
 * which lookups arrived and when each was destroyed.
 */
#include "ZTXInternalIterator.h"

#include <gtest/gtest.h>

#include "KCSmartPtr.h"
#include "ZTXTestDoubles.h"

namespace {

using ztxtest::TestAdapter;
using ztxtest::TestClass;
using ztxtest::TestConnection;

// Answers each attribute by its number; records the numbers asked for.
class NumberIterator : public ZTXInternalIterator {
  public:
    NumberIterator(ZTXClass* iterated, std::vector<unsigned>* asked, bool* destroyed)
        : ZTXInternalIterator(iterated), asked_(asked), destroyed_(destroyed) {}
    ~NumberIterator() override { *destroyed_ = true; }

    ZTXStatus vGetNext() override { return ZTXError(3051); }
    using ZTXInternalIterator::vGetData;
    ZTXData vGetData(unsigned attribute) const override {
        asked_->push_back(attribute);
        return ZTXData(static_cast<int>(attribute));
    }
    ZTXStatus vReset() override { return ZTXStatus(); }

  private:
    std::vector<unsigned>* asked_;
    bool* destroyed_;
};

TEST(ZTXInternalIterator, HoldsItsClassAndIsOwnedByTheFrameworkHandle) {
    TestAdapter adapter;
    auto* connection = new TestConnection(adapter);
    int classDestroyed = 0;
    auto* iterated =
        new TestClass(*connection, u"Order", {{u"id", ZTX::kInteger}, {u"customer", ZTX::kInteger}},
                      &classDestroyed);
    std::vector<unsigned> asked;
    bool destroyed = false;
    {
        ZTXIterator iterator = (new NumberIterator(iterated, &asked, &destroyed))->NewIterator();
        // AddRef returns the new count, so 2 means one reference was held already, the iterator's.
        // Releasing this extra one leaves the class alive through the iterator alone.
        EXPECT_EQ(iterated->AddRef(), 2);
        iterated->Release();
        EXPECT_EQ(iterator.GetData(u"CUSTOMER").AsInteger(-1), 1);
        // An unknown name never reaches the double: the log checked below holds only the 1 asked
        // for customer.
        EXPECT_TRUE(iterator.GetData(u"price").IsEmpty());
        EXPECT_TRUE(ZTXAdapter::gGetError(true).Is(3071));
        EXPECT_FALSE(iterator.GetObject().IsValid());
        EXPECT_EQ(iterator.GetNext().GetCode(), 3051);
        ZTXIterator moved = std::move(iterator);
        EXPECT_FALSE(destroyed);
    }
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(asked, std::vector<unsigned>{1});
    EXPECT_EQ(classDestroyed, 1);

    // A null class is held without counting.
    bool nullDestroyed = false;
    // The temporary handle dies at the end of this statement, so the flag can be read right after
    // it.
    ZTXIterator(new NumberIterator(nullptr, &asked, &nullDestroyed)).GetData(u"id");
    EXPECT_TRUE(nullDestroyed);
    ZTXAdapter::gGetError(true);
    connection->Release();
}

}  // namespace
