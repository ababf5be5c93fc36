/*
 * Checks that the interface classes, name tables and identifiers generated from
 * VSInterfaceList.def agree with one another and with the compiler's layout of virtual functions.
 * The slot test reads real table positions out of member pointers and compares them with the
 * listed numbers, since a call by slot reaches whatever function sits there. The other tests hold
 * the lookup functions against fixed samples and against the list itself, which is included again
 * with macros that expand to table rows or assertions.
 */
#include "interfaces/VSInterfaces.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// The slot of a virtual function as the compiler laid it out: a pointer to
// a virtual member holds one more than the function's byte offset in the
// table of virtual functions.
template <class Member>
int VirtualSlotOf(Member member) {
    struct Representation {
        std::uintptr_t function;
        std::ptrdiff_t adjustment;
    };
    // The copy below is meaningful only where a member pointer is exactly these two words; on
    // another layout the build stops here.
    static_assert(sizeof(Member) == sizeof(Representation));
    Representation representation;
    std::memcpy(&representation, &member, sizeof representation);
    // An ordinary member's pointer holds the function's address, which is even here, while a
    // virtual one holds an even table offset plus one, so the low bit tells them apart.
    if ((representation.function & 1) == 0) {
        return -1;  // not virtual
    }
    // With 8-byte pointers, slot 5 lies at byte offset 40 and is stored as 41: (41 - 1) / 8 = 5.
    return static_cast<int>((representation.function - 1) / sizeof(void*));
}

struct Placed {
    std::string interfaceName;
    std::string operation;
    int listed;
    int laidOut;
};

// The list expands into the initializer itself, one row per operation or unused slot, so an entry
// added to the list is tested without a change here.
std::vector<Placed> EveryListedSlot() {
    return {
#define VS_OPERATION(Name, slot, Operation, parameters, arguments) \
    {#Name, #Operation, slot, VirtualSlotOf(&Name::Operation)},
#define VS_UNUSED(Name, slot) {#Name, "Unused", slot, VirtualSlotOf(&Name::Unused##slot)},
#include "interfaces/VSInterfaceList.def"
    };
}

TEST(VSInterfacesTest, EveryOperationSitsAtItsListedSlot) {
    const auto placed = EveryListedSlot();
    // Without this, a list that expanded to nothing would let the loop below pass having compared
    // nothing.
    ASSERT_FALSE(placed.empty());
    for (const Placed& p : placed) {
        EXPECT_EQ(p.laidOut, p.listed) << p.interfaceName << "::" << p.operation;
    }
}

TEST(VSInterfacesTest, SlotsTheClientsCallHoldTheirOperations) {
    // Slots that the client's proxies call by number, as a sample across
    // derived interfaces, whose slots go on from their bases'.
    struct Case {
        VSInterfaceId id;
        int slot;
        const char* operation;
    };
    const Case cases[] = {
        {VSInterfaceId::IKvsTransaction, 0, "QueryInterface"},
        {VSInterfaceId::IKvsTransaction, 2, "Release"},
        {VSInterfaceId::IKvsTransaction, 5, "StartChild"},
        {VSInterfaceId::IKvsTransaction, 30, "CreateService"},
        {VSInterfaceId::IKvsTransaction, 32, "FindDelta"},
        {VSInterfaceId::IKvsDatabase, 15, "Login"},
        {VSInterfaceId::IKvsDatabase3, 15, "Login"},
        {VSInterfaceId::IKvsDatabase3, 18, "Login3"},
        {VSInterfaceId::IKvsDatabase4, 20, "Unused"},
        {VSInterfaceId::IKvsDatabase4, 21, "Login4"},
        {VSInterfaceId::IKvsSession2, 4, "GetRootTransaction"},
        {VSInterfaceId::IKvsSession2, 27, "GetTimeZone"},
        {VSInterfaceId::IKvsSession2, 29, "FormatMessage2"},
        {VSInterfaceId::IKvsDatabaseManager2, 14, "ConvertNativeFieldType"},
        {VSInterfaceId::IKvsSignalInstance, 17, "Delete"},
        {VSInterfaceId::IKvsWaitForNotifications, 3, "WaitForNotifications"},
    };
    for (const Case& c : cases) {
        const char* name = VSOperationName(c.id, c.slot);
        // Ends the whole test at the first slot without a name, so later cases are not reported in
        // that run.
        ASSERT_NE(name, nullptr) << VSInterfaceName(c.id) << " slot " << c.slot;
        EXPECT_STREQ(name, c.operation) << VSInterfaceName(c.id) << " slot " << c.slot;
    }
}

TEST(VSInterfacesTest, SlotsBeyondAnInterfaceHaveNoName) {
    // kEnd is exclusive: IKvsTransaction's last slot is 32, so 33 is the first without a name.
    EXPECT_EQ(VSOperationName(VSInterfaceId::IKvsTransaction, 33), nullptr);
    EXPECT_EQ(VSOperationName(VSInterfaceId::IKvsDatabase, 17), nullptr);
    // A negative slot matches no case in any interface's switch, falls through to IUnknown's
    // default and comes back null.
    EXPECT_EQ(VSOperationName(VSInterfaceId::IKvsObject, -1), nullptr);
    EXPECT_EQ(VSSlots<IKvsDatabase3>::kFirst, VSSlots<IKvsDatabase>::kEnd);
    EXPECT_EQ(VSSlots<IKvsTransaction>::kEnd, 33);
}

TEST(VSInterfacesTest, IdentifiersAreDistinctAndLeadBackToTheirInterface) {
    std::set<std::u16string> seen;
// Expands to one block per listed interface. Inserting the identifier's text fails if an earlier
// interface had the same one; the lookup would then also return that earlier interface, as it
// tests in list order.
#define VS_INTERFACE(Name, Base, number)                                    \
    {                                                                       \
        EXPECT_TRUE(seen.insert(com::GuidText(Name::Iid)).second) << #Name; \
        const auto id = VSInterfaceOf(Name::Iid);                           \
        ASSERT_TRUE(id.has_value()) << #Name;                               \
        EXPECT_EQ(*id, VSInterfaceId::Name);                                \
        EXPECT_STREQ(VSInterfaceName(*id), #Name);                          \
        EXPECT_FALSE(Name::Iid == IUnknown::Iid) << #Name;                  \
    }
#include "interfaces/VSInterfaceList.def"
    EXPECT_FALSE(VSInterfaceOf(IDispatch::Iid).has_value());
    EXPECT_FALSE(CLSID_VantrelService == CLSID_VSServer0);
}

TEST(VSInterfacesTest, AnInterfaceAnswersItsOwnAndItsBasesIdentifiers) {
    EXPECT_TRUE(VSInterfaceInfo<IKvsDatabase4>::Answers(IKvsDatabase4::Iid));
    EXPECT_TRUE(VSInterfaceInfo<IKvsDatabase4>::Answers(IKvsDatabase3::Iid));
    EXPECT_TRUE(VSInterfaceInfo<IKvsDatabase4>::Answers(IKvsDatabase::Iid));
    EXPECT_TRUE(VSInterfaceInfo<IKvsDatabase4>::Answers(IUnknown::Iid));
    // Answers climbs from an interface to its bases and never down, so a base refuses the
    // identifier of an interface derived from it.
    EXPECT_FALSE(VSInterfaceInfo<IKvsDatabase3>::Answers(IKvsDatabase4::Iid));
    EXPECT_FALSE(VSInterfaceInfo<IKvsSession>::Answers(IKvsSession2::Iid));
    EXPECT_FALSE(VSInterfaceInfo<IKvsSession2>::Answers(IKvsDatabase::Iid));
}

TEST(VSInterfacesTest, AnOperationKnowsItsInterfaceSlotAndName) {
    using Commit = VSOperation<&IKvsTransaction::Commit>;
    // The types are compared at compile time, so a changed parameter list in the .def file breaks
    // the build rather than the test run.
    static_assert(std::is_same_v<Commit::Interface, IKvsTransaction>);
    static_assert(std::is_same_v<Commit::Signature, HRESULT(LONG, VS_ErrorInfoVector*)>);
    EXPECT_EQ(Commit::kSlot, 6);
    EXPECT_STREQ(Commit::kName, "Commit");
    using Login3 = VSOperation<&IKvsDatabase3::Login3>;
    static_assert(std::is_same_v<Login3::Interface, IKvsDatabase3>);
    EXPECT_EQ(Login3::kSlot, 18);
}

}  // namespace
