// The catalogue rows of the client API (50 to 71) and the service access row
// (160) on the SQL road, end to end against the stand-in's sample catalogue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StandinErrors.h"
#include "StandinProtocol.h"
#include "errors/NXErrors.h"
#include "testing/CatalogueFixture.h"
#include "testing/TestDoubles.h"

namespace {

using sqlmwtest::Api;
using sqlmwtest::CatalogueTestBase;
using sqlmwtest::Names;
using Strings = std::vector<std::string>;

// Drives the client API functions through one session and compares what they return with the
// sample catalogue. Each call takes its names through Api, and the answer is turned into plain
// strings by Text, Names or FieldNames, so order is compared along with content. Where the number
// of questions matters, TakeTexts hands over the SQL texts sent since it was last called and
// empties the list, so a second call sees later traffic only. Pointer equality between two calls
// shows that the session kept an array, and counts start at odd values to show that failing calls
// reset them.
class CatalogueRowsTest : public CatalogueTestBase {};

// Keeps the array's order, so a comparison with the result also checks the sequence. With a count
// of 0 the pointer is not touched and may be null.
Strings FieldNames(const FieldInfo* fields, UINT count) {
    Strings names;
    for (UINT i = 0; i < count; ++i) {
        names.push_back(sqlmwtest::Text(fields[i].name));
    }
    return names;
}

// Compares byte for byte, unlike the API's own look-ups, which take "party" for Party. The result
// points into the array passed in, and null means that no entry has the name.
const FieldInfo* Find(const FieldInfo* fields, UINT count, const std::string& name) {
    for (UINT i = 0; i < count; ++i) {
        if (sqlmwtest::Text(fields[i].name) == name) {
            return &fields[i];
        }
    }
    return nullptr;
}

TEST_F(CatalogueRowsTest, HierarchyNamesAreAskedOnceAndKept) {
    // 99 is not the true number of classes, so a call that left the count alone could not pass for
    // a correct answer.
    UINT count = 99;
    const NXChar** names = NXGetHierTableNames(session_, &count);
    // A class stands before its descendants and a branch is finished before the next one starts:
    // Party, Customer, KeyAccount, then Supplier, the other child of Party.
    EXPECT_EQ(Names(names, count),
              (Strings{"Party", "Customer", "KeyAccount", "Supplier", "Region", "Order",
                       "OpenOrder", "OrderLine", "Tag", "OrderTag", "_DBAudit"}));
    UINT again = 0;
    // The same pointer shows that the second call is served from the session's kept array. The
    // single text checked below confirms that the server was asked once for both calls.
    EXPECT_EQ(NXGetHierTableNames(session_, &again), names);
    EXPECT_EQ(again, count);
    EXPECT_EQ(TakeTexts(), Strings{"CALL ListClassesInHierOrder()"});
}

TEST_F(CatalogueRowsTest, ClassNamesComeInTheCataloguesOrder) {
    UINT count = 0;
    const NXChar** names = NXGetTableNames(session_, &count);
    // The order ignores case by comparing lower case letters: the underscore is 95 and 'c' is 99,
    // so _DBAudit leads. Compared with upper case letters it would come last, since 'C' is 67.
    EXPECT_EQ(Names(names, count),
              (Strings{"_DBAudit", "Customer", "KeyAccount", "OpenOrder", "Order", "OrderLine",
                       "OrderTag", "Party", "Region", "Supplier", "Tag"}));
}

TEST_F(CatalogueRowsTest, ClassAttributesOfKnownAndUnknownClasses) {
    struct Case {
        const char* name;
        std::string base;
        int id;
        LONG flags;
        int visibility;
        int rootAccess;
        int versionAccess;
    };
    // "party" checks that names are matched without regard to case. An unknown class shares its
    // empty base and zero flags with the root Party, and its three values of 3 with _DBAudit, so
    // only the id of -1 tells it apart.
    const Case cases[] = {
        {"KeyAccount", "Customer", 12, 0, 2, 1, 0},
        {"party", "", 10, 0, 2, 1, 1},
        {"_DBAudit", "", 50, kNXClassPrivate | kNXClassBuiltIn, 3, 3, 3},
        {"Nothing", "", -1, 0, 3, 3, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sqlmwtest::Text(NXGetBaseClass(session_, Api(c.name))), c.base) << c.name;
        EXPECT_EQ(NXGetClassID(session_, Api(c.name)), c.id) << c.name;
        EXPECT_EQ(NXGetClassFlags(session_, Api(c.name)), c.flags) << c.name;
        EXPECT_EQ(NXGetClassVisibility(session_, Api(c.name)), c.visibility) << c.name;
        EXPECT_EQ(NXGetClassRootAccess(session_, Api(c.name)), c.rootAccess) << c.name;
        EXPECT_EQ(NXGetClassVersionAccess(session_, Api(c.name)), c.versionAccess) << c.name;
    }
    EXPECT_EQ(sqlmwtest::Text(NXGetClassName(session_, 13)), "Supplier");
    // An id that no class has gives an empty text, not an error.
    EXPECT_EQ(sqlmwtest::Text(NXGetClassName(session_, 99)), "");
}

TEST_F(CatalogueRowsTest, GlobalIndexesOfTheTopmostAncestorComeFirst) {
    UINT count = 0;
    const NXChar** names = NXGetGlobalIndexes(session_, Api("KeyAccount"), &count);
    EXPECT_EQ(Names(names, count), (Strings{"ByName", "PartyCode"}));
    names = NXGetGlobalIndexes(session_, Api("Order"), &count);
    EXPECT_EQ(Names(names, count), (Strings{"ByStatus", "OrderKey", "Unsorted"}));
    // Set to a wrong value first, so that the 0 below can only come from the failing call itself.
    count = 5;
    EXPECT_EQ(NXGetGlobalIndexes(session_, Api("Nothing"), &count), nullptr);
    EXPECT_EQ(count, 0u);
}

TEST_F(CatalogueRowsTest, FieldsWithAncestorsListTheRootsFieldsAndLinksFirstAndAreKept) {
    UINT count = 0;
    // The 1 asks for the ancestors' fields too. Party's five come first, then Customer's two
    // fields and its link, which makes eight.
    const FieldInfo* fields = NXGetFields(session_, Api("Customer"), 1, &count);
    EXPECT_EQ(FieldNames(fields, count),
              (Strings{"cls", "code", "created", "id", "name", "creditLimit", "region", "orders"}));
    UINT again = 0;
    EXPECT_EQ(NXGetFields(session_, Api("Customer"), 1, &again), fields);
    EXPECT_EQ(again, count);

    // This overwrites count with 3, which is why the look-ups below in the longer array pass 8.
    // That array is still read after this call, so the list without ancestors must not replace it.
    const FieldInfo* own = NXGetFields(session_, Api("Customer"), 0, &count);
    EXPECT_EQ(FieldNames(own, count), (Strings{"creditLimit", "region", "orders"}));
    EXPECT_NE(own, fields);

    // The root lists its objects' record id among its fields.
    const FieldInfo& id = *Find(fields, 8, "id");
    EXPECT_EQ(id.type, NXFT_RECORD_ID);
    EXPECT_EQ(id.flags, NXFI_BUILT_IN);
    const FieldInfo& code = *Find(fields, 8, "code");
    EXPECT_EQ(code.type, NXFT_STRING);
    EXPECT_EQ(code.required, 1);
    EXPECT_EQ(code.length, 16);
    EXPECT_EQ(code.refTable, nullptr);
    // Being required is reported twice, in the member of that name and as a flag, and the two have
    // to agree.
    EXPECT_EQ(code.flags, NXFI_REQUIRED);
    const FieldInfo& region = *Find(fields, 8, "region");
    EXPECT_EQ(region.type, NXFT_OBJECT_REF);
    EXPECT_EQ(sqlmwtest::Text(region.refTable), "Region");
    EXPECT_EQ(sqlmwtest::Text(region.refField), "id");
    // -1 stands for no value list; an enumeration such as Order's status carries its list's number
    // here.
    EXPECT_EQ(region.valueListId, -1);
    const FieldInfo& orders = *Find(fields, 8, "orders");
    EXPECT_EQ(orders.type, NXFT_LINK);
    EXPECT_EQ(sqlmwtest::Text(orders.refTable), "Order");
    // For a link, refField names the field on the other side that leads back: Order's customer
    // points to the Customer. For a reference such as region it names the target's id.
    EXPECT_EQ(sqlmwtest::Text(orders.refField), "customer");
    EXPECT_EQ(orders.nnLink, 0);
    // A link has a name of its own only when nnLink is 1, as with Order's tags below.
    EXPECT_EQ(orders.linkName, nullptr);
    EXPECT_EQ(orders.visibility, 2);
    EXPECT_EQ(orders.rootAccess, 1);
}

TEST_F(CatalogueRowsTest, EnumerationsAndLinksAreDescribedAsFields) {
    UINT count = 0;
    const FieldInfo* fields = NXGetFieldsChrono(session_, Api("Order"), &count);
    // Two runs follow each other, each sorted by name: seven fields up to total, then history,
    // lines and tags.
    EXPECT_EQ(FieldNames(fields, count), (Strings{"approvedIn", "cls", "customer", "id", "number",
                                                  "status", "total", "history", "lines", "tags"}));
    const FieldInfo& status = *Find(fields, count, "status");
    EXPECT_EQ(status.type, NXFT_ENUM);
    EXPECT_EQ(status.valueListId, 7);
    // An enumeration has no referenced field, so refField carries the enumeration's name instead.
    // Its number, 7, is what NXGetValueList and NXGetValueListText take.
    EXPECT_EQ(sqlmwtest::Text(status.refField), "OrderStatus");
    const FieldInfo& total = *Find(fields, count, "total");
    EXPECT_EQ(total.type, NXFT_MONEY);
    EXPECT_EQ(total.computed, 1);
    const FieldInfo& tags = *Find(fields, count, "tags");
    EXPECT_EQ(tags.nnLink, 1);
    EXPECT_EQ(sqlmwtest::Text(tags.linkName), "OrderTags");
    const FieldInfo& lines = *Find(fields, count, "lines");
    EXPECT_EQ(lines.required, 1);
    EXPECT_EQ(lines.flags, NXFI_REQUIRED);
    const FieldInfo& history = *Find(fields, count, "history");
    EXPECT_EQ(history.rootAccess, 0);
    EXPECT_EQ(history.refField, nullptr);
    // Built anew at each call.
    UINT again = 0;
    EXPECT_NE(NXGetFieldsChrono(session_, Api("Order"), &again), fields);
    EXPECT_EQ(again, count);
}

TEST_F(CatalogueRowsTest, ValueListsGiveTheirValuesInOrderAndTheirTexts) {
    UINT count = 0;
    const int* values = NXGetValueList(session_, 7, &count);
    // Stops the test on a wrong count, because the next line reads that many values through the
    // pointer.
    ASSERT_EQ(count, 3u);
    EXPECT_EQ((std::vector<int>(values, values + count)), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(sqlmwtest::Text(NXGetValueListText(session_, 7, 2)), "Shipped");
    // A value missing from a known list and a list that does not exist both give an empty text, so
    // the text alone does not tell which of the two was wrong.
    EXPECT_EQ(sqlmwtest::Text(NXGetValueListText(session_, 7, 9)), "");
    EXPECT_EQ(sqlmwtest::Text(NXGetValueListText(session_, 99, 1)), "");
    count = 4;
    EXPECT_EQ(NXGetValueList(session_, 99, &count), nullptr);
    EXPECT_EQ(count, 0u);
}

TEST_F(CatalogueRowsTest, DescendentsAreTheDirectSubclassesAlsoAsTheFirstQuestion) {
    UINT count = 0;
    // No earlier call has loaded the class list here, so this one must do it. KeyAccount is left
    // out because it lies two levels below Party.
    const NXChar** names = NXGetDescendents(session_, Api("party"), &count);
    EXPECT_EQ(Names(names, count), (Strings{"Customer", "Supplier"}));
    EXPECT_EQ(NXGetDescendents(session_, Api("Tag"), &count), nullptr);
    EXPECT_EQ(count, 0u);
}

TEST_F(CatalogueRowsTest, IndexFieldsInShortAndLongForm) {
    struct Case {
        const char* className;
        const char* indexName;
        int longFormat;
        Strings fields;
    };
    // An empty index name asks for the primary index. The long form replaces a reference by the
    // primary index fields of the class it refers to, level by level: OrderLine's order becomes
    // order.customer and order.number, and the customer in turn becomes order.customer.code.
    const Case cases[] = {
        {"Order", "", 0, {"customer", "number"}},
        {"Order", "", 1, {"customer.code", "number"}},
        {"OpenOrder", "", 0, {"customer", "number"}},
        {"KeyAccount", "ByName", 0, {"name", "manager"}},
        // A link's fields are those of the class it refers to.
        {"Order", "lines", 0, {"order"}},
        {"OrderLine", "", 1, {"order.customer.code", "order.number", "product"}},
        {"Order", "Nothing", 0, {}},
        {"Tag", "", 0, {}},
    };
    for (const Case& c : cases) {
        // Must be brought to 0 for the two cases without fields; otherwise Names would go on to
        // read seven entries.
        UINT count = 7;
        const NXChar** names =
            NXGetIndexFields(session_, Api(c.className), Api(c.indexName), c.longFormat, &count);
        EXPECT_EQ(Names(names, count), c.fields) << c.className << " " << c.indexName;
    }
}

TEST_F(CatalogueRowsTest, UniqueIndexesAndDescendents) {
    EXPECT_EQ(NXIsIndexUnique(session_, Api("Order"), Api("OrderKey")), 1);
    EXPECT_EQ(NXIsIndexUnique(session_, Api("KeyAccount"), Api("PartyCode")), 1);
    EXPECT_EQ(NXIsIndexUnique(session_, Api("Order"), Api("ByStatus")), 0);
    // An empty name gives 0 here, although NXGetIndexFields answers it with the fields of the
    // primary index.
    EXPECT_EQ(NXIsIndexUnique(session_, Api("Order"), Api("")), 0);

    EXPECT_EQ(NXIsDescendentOf(session_, Api("KeyAccount"), Api("party")), 1);
    // A class counts as its own descendant, but only if the catalogue knows it: the same
    // comparison for "Nothing" below gives 0.
    EXPECT_EQ(NXIsDescendentOf(session_, Api("Customer"), Api("Customer")), 1);
    EXPECT_EQ(NXIsDescendentOf(session_, Api("Party"), Api("Customer")), 0);
    EXPECT_EQ(NXIsDescendentOf(session_, Api("Nothing"), Api("Nothing")), 0);
}

TEST_F(CatalogueRowsTest, DefaultValuesAreReadInTheFieldsType) {
    // The field belongs to Customer, so the look-up has to climb from KeyAccount to its base class
    // to find the default.
    const RecordField* limit =
        NXGetFieldDefaultValue(session_, Api("KeyAccount"), Api("creditLimit"));
    ASSERT_NE(limit, nullptr);
    EXPECT_EQ(limit->type, NXFT_MONEY);
    EXPECT_EQ(limit->value.doubleValue, 1000.0);
    const RecordField* status = NXGetFieldDefaultValue(session_, Api("Order"), Api("status"));
    ASSERT_NE(status, nullptr);
    // The field itself is described as NXFT_ENUM, but its default comes as a plain integer holding
    // the enumeration value.
    EXPECT_EQ(status->type, NXFT_INT);
    EXPECT_EQ(status->value.intValue, 1);
    // Written in UTC.
    const RecordField* created = NXGetFieldDefaultValue(session_, Api("Supplier"), Api("created"));
    ASSERT_NE(created, nullptr);
    // The expected value is 19723 days of 86400 seconds; reading the text as local time would
    // shift it by the zone's offset.
    EXPECT_EQ(created->type, NXFT_DATETIME);
    // 2024-01-01 00:00:00 UTC in seconds since 1970.
    EXPECT_EQ(created->value.dateTime, 1704067200u);

    // Three causes share one answer: a field without a default, an unknown field and an unknown
    // class.
    EXPECT_EQ(NXGetFieldDefaultValue(session_, Api("Order"), Api("number")), nullptr);
    EXPECT_EQ(NXGetFieldDefaultValue(session_, Api("Order"), Api("nothing")), nullptr);
    EXPECT_EQ(NXGetFieldDefaultValue(session_, Api("Nothing"), Api("status")), nullptr);
}

TEST_F(CatalogueRowsTest, RecordCountsAskTheServerButNotForItsOwnClasses) {
    EXPECT_EQ(NXGetRecordCount(session_, Api("Customer")), 42);
    EXPECT_EQ(TakeTexts(), Strings{R"(SELECT COUNT(*) FROM {"Root"}.Customer)"});
    // The server's own class is recognised whatever the case of its name, and -1 is returned
    // before any text is sent.
    EXPECT_EQ(NXGetRecordCount(session_, Api("_dbAudit")), -1);
    EXPECT_TRUE(TakeTexts().empty());
    // The stand-in refuses a text it does not know; the refusal does not
    // enter the error history.
    NXErrorISP::ClearHistoryForTesting();
    EXPECT_EQ(NXGetRecordCount(session_, Api("Region")), -1);
    // The history is reached through static calls and not through the session, so it was cleared
    // above to keep entries of earlier calls out of this check.
    EXPECT_EQ(NXErrorISP::FindInHistory(standin::kErrorNotRegistered), nullptr);
}

TEST_F(CatalogueRowsTest, ServiceAccessIsReadOnceFromTheServiceList) {
    struct Case {
        const char* service;
        int code;
        NXServiceAccess root;
        NXServiceAccess version;
    };
    // The code tells whether the service is known, not whether it may be called: PurgeAudit gives
    // 0 and is refused in both places, while an unknown name gives -2.
    const Case cases[] = {
        {"CloseOrder", 0, NXSA_GRANTED, NXSA_REFUSED},
        {"recalctotals", 0, NXSA_GRANTED, NXSA_GRANTED},
        {"PurgeAudit", 0, NXSA_REFUSED, NXSA_REFUSED},
        {"Nothing", -2, NXSA_REFUSED, NXSA_REFUSED},
    };
    for (const Case& c : cases) {
        // Both start as granted, so a refusal can only have been written by the call, also when it
        // fails.
        NXServiceAccess root = NXSA_GRANTED;
        NXServiceAccess version = NXSA_GRANTED;
        EXPECT_EQ(NXGetServiceAccess(session_, Api(c.service), &root, &version), c.code)
            << c.service;
        EXPECT_EQ(root, c.root) << c.service;
        EXPECT_EQ(version, c.version) << c.service;
    }
    // Four calls led to two texts. Even the unknown name was answered from the kept list without
    // asking again.
    EXPECT_EQ(TakeTexts(),
              (Strings{"CALL ListTypes()", "CALL ListServices( IncludePrivate: TRUE )"}));
}

TEST_F(CatalogueRowsTest, AnUnknownSessionGivesEachRowsFailureValue) {
    NXSESSION_HDLS* unknown = sqlmwtest::Unknown<NXSESSION_HDLS>();
    UINT count = 3;
    EXPECT_EQ(NXGetFields(unknown, Api("Order"), 1, &count), nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(NXGetClassVisibility(unknown, Api("Order")), 3);
    EXPECT_EQ(NXGetRecordCount(unknown, Api("Order")), -1);
    NXServiceAccess root = NXSA_GRANTED;
    NXServiceAccess version = NXSA_GRANTED;
    // -3 marks the unknown session, apart from the -2 for an unknown service.
    EXPECT_EQ(NXGetServiceAccess(unknown, Api("CloseOrder"), &root, &version), -3);
    EXPECT_EQ(root, NXSA_REFUSED);
    // The handle is turned down before anything goes to the server.
    EXPECT_TRUE(Standin().Log().Requests().empty());
}

}  // namespace
