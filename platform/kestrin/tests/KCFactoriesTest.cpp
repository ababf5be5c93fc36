/*
 * Checks two factories that make objects from registered makers, one by class name and one by
 * class number. Each is process-wide and counts its users: makers are registered after UseFactory
 * and forgotten when the last user calls FreeFactory. The tests therefore have to balance these
 * calls, or makers would leak into the next test.
 */
#include <gtest/gtest.h>

#include "ComObjectBase.h"
#include "KCComFlyweightFactory.h"
#include "KCCppObjectFactory.h"
#include "KCSmartPtr.h"

namespace {

// Counts its living instances, so a test can tell whether an object was destroyed with its last
// holder or is still held by the factory.
class Shape : public KCCountedObject {
  public:
    explicit Shape(int corners) : corners_(corners) { ++alive; }
    ~Shape() override { --alive; }
    int Corners() const { return corners_; }

    static inline int alive = 0;

  private:
    int corners_;
};

TEST(KCCppObjectFactory, MakesObjectsOfTheClassesRegisteredByName) {
    KCCppObjectFactory::UseFactory();
    KCCppObjectFactory::RegisterMaker(u"Triangle", [] { return new Shape(3); });
    KCCppObjectFactory::RegisterMaker(u"Square", [] { return new Shape(4); });
    {
        struct Case {
            const char16_t* name;
            int corners;  // 0: no object
        };
        // Names are compared exactly, so the lower-case square finds no maker, and an unknown or
        // empty name gives a null pointer.
        for (const Case& c : {Case{u"Triangle", 3}, Case{u"Square", 4}, Case{u"square", 0},
                              Case{u"Circle", 0}, Case{u"", 0}}) {
            SCOPED_TRACE(KCString(c.name).AsUTF8());
            KCSmartPtr<KCCountedObject> made(KCCppObjectFactory::CreateObject(c.name));
            if (c.corners == 0) {
                EXPECT_EQ(made.get(), nullptr);
            } else {
                ASSERT_NE(made.get(), nullptr);
                EXPECT_EQ(dynamic_cast<Shape&>(*made).Corners(), c.corners);
            }
        }
    }
    // Made objects belong to their holders alone.
    EXPECT_EQ(Shape::alive, 0);
    KCCppObjectFactory::UnregisterMaker(u"Square");
    EXPECT_EQ(KCCppObjectFactory::CreateObject(u"Square"), nullptr);
    KCCppObjectFactory::UnregisterMaker(u"Triangle");
    KCCppObjectFactory::FreeFactory();
}

// A library that unloads frees the factory; the makers of the last user's
// going must not run code that is gone.
TEST(KCCppObjectFactory, MakersAreForgottenWhenTheLastUserFreesTheFactory) {
    KCCppObjectFactory::UseFactory();
    KCCppObjectFactory::UseFactory();
    KCCppObjectFactory::RegisterMaker(u"Triangle", [] { return new Shape(3); });
    KCCppObjectFactory::FreeFactory();
    // After one of the two users has gone the maker still works. The object made here is held by
    // its pointer and outlives the factory's makers.
    KCSmartPtr<KCCountedObject> kept(KCCppObjectFactory::CreateObject(u"Triangle"));
    EXPECT_NE(kept.get(), nullptr);
    KCCppObjectFactory::FreeFactory();
    EXPECT_EQ(KCCppObjectFactory::CreateObject(u"Triangle"), nullptr);
    // A free too many leaves the next user's makers alone.
    KCCppObjectFactory::FreeFactory();
    // If the surplus free had taken the count down to -1, this use would raise it only to 0 and
    // the factory would look unused.
    KCCppObjectFactory::UseFactory();
    KCCppObjectFactory::RegisterMaker(u"Triangle", [] { return new Shape(3); });
    KCSmartPtr<KCCountedObject> again(KCCppObjectFactory::CreateObject(u"Triangle"));
    EXPECT_NE(again.get(), nullptr);
    KCCppObjectFactory::FreeFactory();
}

class Flyweight final : public com::Implements<IUnknown> {};

TEST(KCComFlyweightFactory, MakesByClassNumberUntilTheLastUserFreesIt) {
    KCComFlyweightFactory::UseFactory();
    KCComFlyweightFactory::RegisterMaker(7, [](IUnknown* outer, IUnknown** object) {
        if (outer != nullptr) {
            return CLASS_E_NOAGGREGATION;
        }
        *object = new Flyweight;
        return S_OK;
    });
    // The failure code decides, not the pointer: the caller gets null even though the maker filled
    // in an object.
    KCComFlyweightFactory::RegisterMaker(8, [](IUnknown*, IUnknown** object) {
        // A maker that fails after making something: the object is released.
        *object = new Flyweight;
        return E_OUTOFMEMORY;
    });
    Flyweight outer;
    IUnknown* made = KCComFlyweightFactory::CreateFlyweight(7, nullptr);
    ASSERT_NE(made, nullptr);
    // Release returning 0 shows that the caller holds the only reference and the factory kept
    // none.
    EXPECT_EQ(made->Release(), 0u);
    EXPECT_EQ(KCComFlyweightFactory::CreateFlyweight(7, &outer), nullptr);
    EXPECT_EQ(KCComFlyweightFactory::CreateFlyweight(8, nullptr), nullptr);
    EXPECT_EQ(KCComFlyweightFactory::CreateFlyweight(9, nullptr), nullptr);
    KCComFlyweightFactory::FreeFactory();
    EXPECT_EQ(KCComFlyweightFactory::CreateFlyweight(7, nullptr), nullptr);
}

}  // namespace
