/*
 * Checks the reference counts, order and ownership kept by the smart pointer, the vectors and the
 * array owner. Counted objects expose their count and log their name when deleted, so a lost
 * reference shows as an early deletion and a surplus one as a count too high or a missing log
 * entry. The fixture starts most vector tests with a, b and c at count 1. Slots behind the end are
 * examined too, since a reference left there would keep an object alive unseen.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KCAutoArrayPtr.h"
#include "KCContainers.h"
#include "KCSmartPtr.h"

namespace {

// A counted object that records its count and its deletion.
class Counted {
  public:
    explicit Counted(std::vector<std::string>* deleted = nullptr, std::string name = {})
        : deleted_(deleted), name_(std::move(name)) {}
    virtual ~Counted() {
        if (deleted_ != nullptr) {
            deleted_->push_back(name_);
        }
    }
    int AddRef() const { return ++count_; }
    int Release() const {
        // The new count is kept in a local because the members are gone after `delete this`.
        int count = --count_;
        if (count == 0) {
            delete this;
        }
        return count;
    }
    int count() const { return count_; }

  private:
    // Starts at 0, so the first smart pointer brings it to 1. It is mutable because AddRef and
    // Release are const.
    mutable int count_ = 0;
    std::vector<std::string>* deleted_;
    std::string name_;
};

using CountedPtr = KCSmartPtr<Counted>;

TEST(KCSmartPtr, SelfAssignmentAndSamePointerChangeNoCount) {
    CountedPtr a(new Counted);
    Counted* raw = a.get();
    CountedPtr& alias = a;
    // The count is 1 here and in the assignment below, so releasing the old object before
    // referencing the new one would delete the object being assigned.
    a = alias;
    EXPECT_EQ(raw->count(), 1);
    a = raw;
    EXPECT_EQ(raw->count(), 1);
}

TEST(KCSmartPtr, AssignmentReleasesOldAndReferencesNew) {
    std::vector<std::string> deleted;
    CountedPtr a(new Counted(&deleted, "first"));
    CountedPtr b(new Counted(&deleted, "second"));
    // "first" drops from 1 to 0 and is deleted, while "second" rises from 1 to 2.
    a = b;
    EXPECT_EQ(deleted, std::vector<std::string>{"first"});
    EXPECT_EQ(b->count(), 2);
    a = nullptr;
    EXPECT_EQ(b->count(), 1);
    EXPECT_TRUE(a.IsNull());
}

// A vector of three named objects, each referenced only by the vector.
class SmartPtrVectorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"a", "b", "c"}) {
            vector.push_back(CountedPtr(new Counted(&deleted, name)));
        }
    }
    std::vector<int> Counts() {
        std::vector<int> counts;
        // Taken by reference; a copied smart pointer would raise the very count being read.
        for (CountedPtr& p : vector) {
            counts.push_back(p->count());
        }
        return counts;
    }

    std::vector<std::string> deleted;
    KCSmartPtrVector<CountedPtr> vector;
};

TEST_F(SmartPtrVectorTest, GrowthKeepsOneReferencePerSlot) {
    for (int i = 0; i < 20; ++i) {
        // The argument lies in the vector's own block, so it has to survive the block being
        // replaced during growth. The 20 copies and the original slot make 21.
        vector.push_back(vector[0]);
    }
    EXPECT_EQ(vector[0]->count(), 21);
    EXPECT_EQ(vector[1]->count(), 1);
}

TEST_F(SmartPtrVectorTest, EraseMiddleLeavesOneReferenceEachAndFreedSlotNull) {
    Counted* c = vector[2].get();
    CountedPtr* next = vector.erase(vector.begin() + 1);
    EXPECT_EQ(next, vector.begin() + 1);
    EXPECT_EQ(deleted, std::vector<std::string>{"b"});
    ASSERT_EQ(vector.size(), 2u);
    EXPECT_EQ(vector[1].get(), c);
    EXPECT_EQ(Counts(), (std::vector<int>{1, 1}));
    // Three elements were stored, so the slot at end() still lies inside the block and may be
    // read.
    EXPECT_TRUE(vector.end()->IsNull());
}

TEST_F(SmartPtrVectorTest, RemoveByAddressErasesTheFirstSlotHoldingTheObject) {
    Counted* b = vector[1].get();
    // The slots go from a, b, c, b to a, c, b with the first Remove and to a, c with the second,
    // which drops the last reference to b.
    vector.push_back(vector[1]);
    EXPECT_TRUE(vector.Remove(b));
    EXPECT_TRUE(deleted.empty()) << "the second slot still holds b";
    ASSERT_EQ(vector.size(), 3u);
    EXPECT_EQ(vector[2].get(), b);
    EXPECT_EQ(b->count(), 1);
    EXPECT_TRUE(vector.Remove(b));
    EXPECT_EQ(deleted, std::vector<std::string>{"b"});
    EXPECT_EQ(Counts(), (std::vector<int>{1, 1}));
    EXPECT_TRUE(vector.end()->IsNull());

    // This object is on the stack with count 0. A Remove that wrapped its argument in a counted
    // pointer would bring the count to 1 and back to 0, and so delete it.
    Counted stranger;
    EXPECT_FALSE(vector.Remove(&stranger));
    EXPECT_FALSE(vector.Remove(static_cast<const Counted*>(nullptr)));
    EXPECT_EQ(vector.size(), 2u);
}

TEST(KCAutoArrayPtr, OwnsOneArrayAtATime) {
    struct Tracked {
        ~Tracked() { ++*destroyed; }
        int* destroyed = nullptr;
    };
    int destroyed = 0;
    auto make = [&](int n) {
        auto* array = new Tracked[n];
        for (int i = 0; i < n; ++i) {
            // The destructor writes through this pointer, so each element needs it set before the
            // array is destroyed.
            array[i].destroyed = &destroyed;
        }
        return array;
    };
    {
        KCAutoArrayPtr<Tracked> owner(make(3));
        owner.Reset(owner.get());
        EXPECT_EQ(destroyed, 0) << "resetting to the array held keeps it";
        owner.Reset(make(2));
        EXPECT_EQ(destroyed, 3);
        KCAutoArrayPtr<Tracked> taker(std::move(owner));
        EXPECT_FALSE(owner);
        EXPECT_EQ(destroyed, 3);
        // Detach gives up ownership without destroying; the unique_ptr now frees the two elements
        // at the end of the block.
        std::unique_ptr<Tracked[]> detached(taker.Detach());
        EXPECT_FALSE(taker);
        EXPECT_EQ(destroyed, 3);
    }
    // Three from the Reset and two from the detached array; the emptied owner and taker add
    // nothing.
    EXPECT_EQ(destroyed, 5);
}

TEST_F(SmartPtrVectorTest, EraseRangeReleasesErasedAndClearsTail) {
    // With a, b, c, a the erase leaves c, a. The first a is released but the object lives on in
    // the last slot, so b alone is deleted.
    vector.push_back(vector[0]);
    vector.erase(vector.begin(), vector.begin() + 2);
    EXPECT_EQ(deleted, std::vector<std::string>{"b"});
    ASSERT_EQ(vector.size(), 2u);
    EXPECT_EQ(Counts(), (std::vector<int>{1, 1}));
    for (CountedPtr* slot = vector.end(); slot != vector.begin() + vector.capacity(); ++slot) {
        EXPECT_TRUE(slot->IsNull());
    }
}

// Exposes the protected copy so that overlapping copies can be exercised.
class CopyableVector : public KCSmartPtrVector<CountedPtr> {
  public:
    using KCSmartPtrVector<CountedPtr>::OptCopy;
};

TEST(KCSmartPtrVector, OverlappingCopiesCountEveryOccurrence) {
    struct Case {
        int from, to, destination;
    };
    // In order: the destination before an overlapping source, inside it, equal to it, and apart
    // from it. For {1, 4, 0} the slots become o1, o2, o3, o3, so o0 loses its slot reference and
    // o3 gains one.
    for (Case c : {Case{1, 4, 0}, Case{0, 3, 1}, Case{0, 4, 0}, Case{2, 3, 0}}) {
        CopyableVector vector;
        std::vector<Counted*> objects;
        for (int i = 0; i < 4; ++i) {
            objects.push_back(new Counted);
            vector.push_back(CountedPtr(objects.back()));
        }
        for (Counted* object : objects) {
            object->AddRef();  // keep every object alive for the check
        }
        vector.OptCopy(vector.begin() + c.from, vector.begin() + c.to,
                       vector.begin() + c.destination);
        for (Counted* object : objects) {
            int occurrences = 0;
            for (CountedPtr& slot : vector) {
                occurrences += slot.get() == object;
            }
            // The 1 is the test's own reference. Only counts are compared with occurrences here;
            // the order of the copied slots is not checked.
            EXPECT_EQ(object->count(), occurrences + 1)
                << "copy [" << c.from << "," << c.to << ") to " << c.destination;
        }
        // The vector must let go first, so that the Release below drops the last reference,
        // returns 0 and deletes the object.
        vector.clear();
        for (Counted* object : objects) {
            EXPECT_EQ(object->Release(), 0);
        }
    }
}

TEST_F(SmartPtrVectorTest, ClearReleasesEverythingAndKeepsTheBlock) {
    std::size_t capacity = vector.capacity();
    vector.clear();
    EXPECT_EQ(deleted, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(vector.size(), 0u);
    EXPECT_EQ(vector.capacity(), capacity);
}

TEST(KCSmartPtrVector, ClearingAVectorThatNeverHadABlockIsHarmless) {
    KCSmartPtrVector<CountedPtr> vector;
    vector.clear();
    KCPointerVector<int*> pointers;
    pointers.clear();
    EXPECT_EQ(vector.size(), 0u);
    EXPECT_EQ(pointers.size(), 0u);
}

TEST(KCSmartPtrVector, DestructionReleasesEverySlot) {
    std::vector<std::string> deleted;
    CountedPtr survivor(new Counted(&deleted, "survivor"));
    {
        KCSmartPtrVector<CountedPtr> vector;
        vector.push_back(CountedPtr(new Counted(&deleted, "owned")));
        vector.push_back(survivor);
    }
    EXPECT_EQ(deleted, std::vector<std::string>{"owned"});
    // The count was 2 while the vector lived; its slot gave back one reference.
    EXPECT_EQ(survivor->count(), 1);
}

bool ByValue(int* a, int* b) {
    // Compares the numbers pointed to, so two different pointers to equal numbers count as
    // duplicates.
    return *a < *b;
}

TEST(KCSortedVector, LowerBoundOnEmptyGivesEndNotFound) {
    KCSortedVector<int*, bool (*)(int*, int*)> sorted(&ByValue);
    int key = 3;
    // Preset to the wrong answer, so the check fails if lower_bound leaves it untouched.
    bool found = true;
    EXPECT_EQ(sorted.lower_bound(&key, found), sorted.end());
    EXPECT_FALSE(found);
}

TEST(KCSortedVector, InsertAtLowerBoundKeepsOrderAndFirstOfEquals) {
    int values[] = {5, 1, 3, 3, 9};
    KCSortedVector<int*, bool (*)(int*, int*)> sorted(&ByValue);
    std::vector<bool> inserted;
    for (int& value : values) {
        inserted.push_back(sorted.InsertUnique(&value));
    }
    // The second 3 is refused, so the order below holds &values[2] and not &values[3].
    EXPECT_EQ(inserted, (std::vector<bool>{true, true, true, false, true}));
    std::vector<int*> order(sorted.begin(), sorted.end());
    EXPECT_EQ(order, (std::vector<int*>{&values[1], &values[2], &values[0], &values[4]}));
    int probe = 4;
    bool found = true;
    // 4 belongs between 3 at index 1 and 5 at index 2, so the position is that of the 5.
    EXPECT_EQ(sorted.lower_bound(&probe, found), sorted.begin() + 2);
    EXPECT_FALSE(found);
}

TEST(KCDeleteAll, BackwardDeletesLastFirstSkipsNullAndEmpties) {
    std::vector<std::string> deleted;
    KCPointerVector<Counted*> vector;
    vector.push_back(new Counted(&deleted, "first"));
    vector.push_back(nullptr);
    vector.push_back(new Counted(&deleted, "last"));
    // With false the deletion runs from the last element to the first, which the log order shows.
    KCDeleteAll(vector, false);
    EXPECT_EQ(deleted, (std::vector<std::string>{"last", "first"}));
    EXPECT_EQ(vector.size(), 0u);
    // The emptied vector must remain usable.
    vector.push_back(new Counted(&deleted, "again"));
    KCDeleteAll(vector, true);
    EXPECT_EQ(deleted.back(), "again");
}

TEST(KCPointerVector, InsertAndEraseKeepOrder) {
    int values[] = {0, 1, 2, 3};
    KCPointerVector<int*> vector;
    vector.push_back(&values[0]);
    vector.push_back(&values[3]);
    int* middle[] = {&values[1], &values[2]};
    // Inserts the half-open range before index 1, between the two pointers already there. The
    // erase below takes the same two positions out again.
    vector.insert(vector.begin() + 1, middle, middle + 2);
    std::vector<int*> order(vector.begin(), vector.end());
    EXPECT_EQ(order, (std::vector<int*>{&values[0], &values[1], &values[2], &values[3]}));
    vector.erase(vector.begin() + 1, vector.begin() + 3);
    order.assign(vector.begin(), vector.end());
    EXPECT_EQ(order, (std::vector<int*>{&values[0], &values[3]}));
    KCPointerVector<int*> copy(vector);
    EXPECT_EQ(copy.size(), 2u);
    EXPECT_EQ(copy[1], &values[3]);
}

}  // namespace
