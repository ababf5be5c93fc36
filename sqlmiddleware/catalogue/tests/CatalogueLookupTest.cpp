// The session's catalogue of classes, fields and indexes, read from the
// stand-in's sample catalogue: the records the downloads make, the lookups
// by name, id, path and record id, and what each asks of the server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StandinProtocol.h"
#include "testing/CatalogueFixture.h"
#include "transaction/NXTRNHDLImpl.h"

namespace {

using sqlmwtest::CatalogueTestBase;
using sqlmwtest::Names;
using Strings = std::vector<std::string>;

// The class list is sent as complete text, so it can be compared as a whole. The two statements
// below carry named parameters, and what they asked about has to be read from the bound values.
constexpr char kListClassesText[] = R"(CALL ListClasses( RootTrnName: "" ))";
constexpr char kListFieldsText[] =
    "CALL ListFields( ClassName: :ClassName, RootTrnName: :RootTrnName )";
constexpr char kClassOfObject[] = "CALL GetClassNameFromObjID( ObjID: :ObjID, TrnName: :TrnName )";

// Builds a path one element per step. Brackets stay part of the element, since they are what marks
// a class name as opposed to a field name.
std::vector<KCString> Path(std::initializer_list<const char16_t*> elements) {
    std::vector<KCString> path;
    for (const char16_t* element : elements) {
        path.emplace_back(element);
    }
    return path;
}

class CatalogueLookupTest : public CatalogueTestBase {
  protected:
    // The executions of the prepared statement `text` since the log was
    // cleared, as the class names they asked about.
    Strings Asked(const char* text, const char16_t* param) {
        // Names are collected in the order of the requests and repeats are kept, so a comparison
        // with the result checks the order and also that no class was asked about twice.
        Strings asked;
        for (const standin::Request& request : Requests(MsgExecStmt)) {
            // Other prepared statements may be in the same log, so the text is matched before the
            // parameters are read.
            if (request.text.AsUTF8() == text) {
                for (const standin::BoundParam& bound : request.params) {
                    if (bound.name == param) {
                        asked.push_back(bound.value.AsString(nullptr).AsUTF8());
                    }
                }
            }
        }
        return asked;
    }
};

TEST_F(CatalogueLookupTest, ClassesAreReadOnceAndLinkedIntoTheirHierarchy) {
    NXSESSIONImpl& session = Session();
    // The first lookup triggers the download, and its spelling in lower case shows that letter
    // case does not matter.
    NXClass* keyAccount = session.FindClass(KCString(u"keyaccount"));
    ASSERT_NE(keyAccount, nullptr);
    EXPECT_EQ(keyAccount->name, u"KeyAccount");
    // Comparing pointers shows that the maps by id and by name hold the same record, not two
    // copies.
    EXPECT_EQ(session.FindClass(LONG{12}), keyAccount);
    EXPECT_EQ(session.FindClass(KCString(u"Nothing")), nullptr);
    EXPECT_EQ(session.FindClass(LONG{99}), nullptr);

    ASSERT_NE(keyAccount->parent, nullptr);
    EXPECT_EQ(keyAccount->parent->name, u"Customer");
    // The chain is KeyAccount, Customer, Party. Depth counts ancestors, which gives 2, 1 and 0.
    EXPECT_EQ(keyAccount->parent->parent, &Class("Party"));
    EXPECT_EQ(keyAccount->depth, 2);
    EXPECT_EQ(Class("Customer").depth, 1);
    EXPECT_EQ(Class("Party").depth, 0);
    EXPECT_EQ(Class("Party").parent, nullptr);
    // Types are read before classes, each once. The lookups of "Nothing" and 99 above add no
    // request, so a miss does not cause the catalogue to be read again.
    EXPECT_EQ(TakeTexts(), (Strings{"CALL ListTypes()", kListClassesText}));
}

TEST_F(CatalogueLookupTest, ClassRecordsCarryTheServersFlagsAndAccesses) {
    // The columns hold the converted codes, in the order visibility, root access, version access,
    // flags.
    struct Case {
        const char* name;
        LONG visibility;
        LONG rootAccess;
        LONG versionAccess;
        LONG flags;
    };
    // Visibility 2 means nothing is barred, and 3 in the last row that import and export both are.
    // Access 3 comes from the server's 0 alone, so _DBAudit has no access of either kind. Its
    // flags are 4 + 32 = 36.
    const Case cases[] = {
        // The server's read and write (2) reads as 1.
        {"Party", 2, 1, 1, 0},
        // Import barred; a version access of 0 is none (3).
        {"Supplier", 1, 1, 3, 0},
        // Export barred, virtual.
        {"OpenOrder", 0, 1, 1, kNXClassVirtual},
        // A version access of 1 (read) is 0.
        {"KeyAccount", 2, 1, 0, 0},
        {"OrderTag", 2, 1, 1, kNXClassNN},
        {"_DBAudit", 3, 3, 3, kNXClassPrivate | kNXClassBuiltIn},
    };
    for (const Case& c : cases) {
        // Printing the name with each expectation tells which row failed, as the checks share
        // their lines.
        const NXClass& cls = Class(c.name);
        EXPECT_EQ(cls.visibility, c.visibility) << c.name;
        EXPECT_EQ(cls.rootAccess, c.rootAccess) << c.name;
        EXPECT_EQ(cls.versionAccess, c.versionAccess) << c.name;
        EXPECT_EQ(cls.flags, c.flags) << c.name;
    }
}

TEST_F(CatalogueLookupTest, NNLinkClassesAreFoundByTheirExactLinkNameOnceDownloaded) {
    NXSESSIONImpl& session = Session();
    // This lookup does not start the class download itself: with nothing downloaded yet it finds
    // nothing, and the next line checks that no request was sent.
    EXPECT_EQ(session.FindClassFromNNLinkName(KCString(u"OrderTags")), nullptr);
    EXPECT_TRUE(TakeTexts().empty());

    const NXClass& orderTag = Class("OrderTag");
    EXPECT_EQ(session.FindClassFromNNLinkName(KCString(u"OrderTags")), &orderTag);
    // Link names are matched with their letter case, unlike the class names that FindClass takes.
    EXPECT_EQ(session.FindClassFromNNLinkName(KCString(u"ordertags")), nullptr);
    // Found with its fields.
    EXPECT_TRUE(orderTag.fieldsDownloaded);
    // One field request for three link lookups: neither the early miss nor the repeated lookup
    // asks the server for fields.
    EXPECT_EQ(Asked(kListFieldsText, u"ClassName"), Strings{"OrderTag"});
}

TEST_F(CatalogueLookupTest, AnInheritedFieldReportsItsDefiningClass) {
    NXSESSIONImpl& session = Session();
    NXClass& keyAccount = Class("KeyAccount");
    NXClass* definer = nullptr;
    // FindField starts at KeyAccount and climbs through Customer to Party, where "code" is
    // defined. `definer` receives the class where the search ended, not the class it began with.
    const NXField* code = session.FindField(&keyAccount, KCString(u"CODE"), &definer);
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->name, u"code");
    EXPECT_EQ(definer, &Class("Party"));
    // "manager" is KeyAccount's own field, so the search stops at the first class and `definer`
    // changes back from Party.
    EXPECT_NE(session.FindField(&keyAccount, KCString(u"manager"), &definer), nullptr);
    EXPECT_EQ(definer, &keyAccount);
    // A miss has to climb to the root before it can be reported, so after this line the whole
    // chain has been searched.
    EXPECT_EQ(session.FindField(&keyAccount, KCString(u"nothing"), &definer), nullptr);
    // Each class of the chain is asked once, on the way up.
    EXPECT_NE(session.FindField(&keyAccount, KCString(u"name")), nullptr);
    // Five lookups made three requests: a class's fields stay with its record once downloaded, and
    // later searches of the same chain use them.
    EXPECT_EQ(Asked(kListFieldsText, u"ClassName"), (Strings{"KeyAccount", "Customer", "Party"}));
}

TEST_F(CatalogueLookupTest, FieldsAreHeldByNameWithTheServersDescription) {
    NXSESSIONImpl& session = Session();
    NXClass& order = Class("Order");
    // This lookup brings in Order's fields; the loop below reads the vector directly, which does
    // not download anything.
    ASSERT_NE(session.FindField(&order, KCString(u"number")), nullptr);
    Strings names;
    for (const KCSmartPtr<NXField>& field : order.fields) {
        names.push_back(field->name.AsUTF8());
    }
    // SetFields inserts each field at its sorted place, so the vector is in name order whatever
    // order the server used.
    EXPECT_EQ(names, (Strings{"approvedIn", "cls", "customer", "id", "number", "status", "total"}));

    const NXField& approvedIn = *session.FindField(&order, KCString(u"approvedIn"));
    EXPECT_EQ(approvedIn.refClassName, u"_DBTransaction");
    // A reference may name its class and leave the referenced field empty.
    EXPECT_TRUE(approvedIn.refFieldName.empty());
    EXPECT_EQ(approvedIn.flags, NXFI_PRIVATE | NXFI_BUILT_IN);
    const NXField& customer = *session.FindField(&order, KCString(u"customer"));
    EXPECT_EQ(customer.refFieldName, u"id");
    EXPECT_EQ(customer.flags, NXFI_REQUIRED);
    ASSERT_TRUE(customer.type);
    // The type is a pointer into the server's type records and is null for an unknown type number,
    // hence the check before it is followed.
    EXPECT_EQ(customer.type->fieldType, NXFT_OBJECT_REF);
    EXPECT_EQ(session.FindField(&order, KCString(u"total"))->flags, NXFI_COMPUTED);

    // A field knows the server's access 3 (as 2); export barred is 0.
    const NXField& rating = *session.FindField(&Class("Supplier"), KCString(u"rating"));
    // NXFieldAccessOf turns the server's 3 into 2. The class conversion would give 1 for the same
    // number, so fields must not go through it directly.
    EXPECT_EQ(rating.rootAccess, 2);
    EXPECT_EQ(rating.versionAccess, 1);
    const NXField& created = *session.FindField(&Class("Party"), KCString(u"created"));
    EXPECT_EQ(created.visibility, 0);
    // A version access of 3 is the code for none, which the server sends as 0.
    EXPECT_EQ(created.versionAccess, 3);
    EXPECT_EQ(created.defaultValue, u"2024-01-01 00:00:00");
}

TEST_F(CatalogueLookupTest, PathsLeadThroughReferencesAndBracketedClasses) {
    NXSESSIONImpl& session = Session();
    // The start classes are fetched once because several rows use them both as start and as
    // expected target.
    NXClass* orderLine = &Class("OrderLine");
    NXClass* order = &Class("Order");
    struct Case {
        const char* what;
        NXClass* start;
        std::vector<KCString> path;
        NXClass* target;
    };
    // A plain element must be a reference field and moves to the class it refers to; a bracketed
    // element moves to the class it names. So [OrderLine] then order leads from Order to OrderLine
    // and back to Order. The inherited case starts at KeyAccount, whose region is found in an
    // ancestor. approvedIn is a real reference, but its class _DBTransaction is not in the list,
    // so the result is null.
    const Case targets[] = {
        {"empty path", orderLine, {}, orderLine},
        {"two references", orderLine, Path({u"order", u"customer"}), &Class("Customer")},
        {"inherited reference", &Class("KeyAccount"), Path({u"region"}), &Class("Region")},
        {"class, then reference", order, Path({u"[OrderLine]", u"order"}), order},
        {"unknown field", orderLine, Path({u"nothing"}), nullptr},
        {"field that is no reference", orderLine, Path({u"quantity"}), nullptr},
        {"reference to a class not listed", order, Path({u"approvedIn"}), nullptr},
    };
    for (const Case& c : targets) {
        EXPECT_EQ(session.FindTargetClass(c.start, c.path), c.target) << c.what;
    }

    // The expected records are fetched from their defining classes first, so that the comparisons
    // below are by identity.
    const NXField* code = session.FindField(&Class("Party"), KCString(u"code"));
    const NXField* quantity = session.FindField(orderLine, KCString(u"quantity"));
    struct FieldCase {
        const char* what;
        std::vector<KCString> path;
        const NXField* field;
    };
    // Here the last element must name a field, and those before it must lead to a class. order
    // then customer reaches Customer, where code is inherited from Party, so the result is Party's
    // own record. An empty path, or one that ends in a bracketed class, names no field and gives
    // null.
    const FieldCase fields[] = {
        {"empty path", {}, nullptr},
        {"through two references", Path({u"order", u"customer", u"code"}), code},
        {"own field", Path({u"quantity"}), quantity},
        {"a class last", Path({u"[Order]"}), nullptr},
        {"a class, then its field", Path({u"[Party]", u"code"}), code},
        {"unknown last", Path({u"order", u"nothing"}), nullptr},
    };
    for (const FieldCase& c : fields) {
        EXPECT_EQ(session.FindField(orderLine, c.path), c.field) << c.what;
    }
}

TEST_F(CatalogueLookupTest, AnExtendedGlobalIndexIsFoundInTheAncestorWithAListPerClass) {
    NXSESSIONImpl& session = Session();
    NXClass& party = Class("Party");
    NXClass& keyAccount = Class("KeyAccount");
    // KeyAccount has no index of this name, so the search goes up to Party; the letter case
    // differs from the index's name on purpose.
    const NXIndex* byName = session.FindIndex(&keyAccount, KCString(u"byname"));
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName->ownerClass, &party);
    EXPECT_TRUE(byName->isGlobal);
    // KeyAccount has a list of its own in Party's index. Customer has none, so GetFieldVR moves on
    // to its parent and returns Party's list.
    EXPECT_EQ(Names(byName->GetFieldVR(&keyAccount)), (Strings{"name", "manager"}));
    EXPECT_EQ(Names(byName->GetFieldVR(&Class("Customer"))), Strings{"name"});
    EXPECT_EQ(Names(byName->GetFieldVR(&party)), Strings{"name"});
    // The extension is held as one more list in Party's index, not as a second index, so
    // KeyAccount's own vector stays empty.
    EXPECT_TRUE(keyAccount.globalIndexes.empty());

    NXClass& order = Class("Order");
    const NXIndex* orderKey = session.FindIndex(&order, KCString(u"OrderKey"));
    ASSERT_NE(orderKey, nullptr);
    EXPECT_TRUE(orderKey->isPrimary != 0 && orderKey->isUnique != 0);
    // The size is asserted before the second element is read, because the next line indexes into
    // the list.
    ASSERT_EQ(orderKey->GetFieldVR(&order).size(), 2u);
    EXPECT_FALSE(orderKey->GetFieldVR(&order)[1].ascending);
    // Rows without a field make an index without fields.
    const NXIndex* unsorted = session.FindIndex(&order, KCString(u"Unsorted"));
    ASSERT_NE(unsorted, nullptr);
    EXPECT_TRUE(unsorted->GetFieldVR(&order).empty());
    EXPECT_EQ(session.FindIndex(&order, KCString(u"Nothing")), nullptr);
}

TEST_F(CatalogueLookupTest, LinksAreLocalIndexesWithTheirTargetsFields) {
    NXSESSIONImpl& session = Session();
    NXClass& order = Class("Order");
    const NXIndex* tags = session.FindIndex(&order, KCString(u"tags"));
    ASSERT_NE(tags, nullptr);
    EXPECT_FALSE(tags->isGlobal);
    EXPECT_EQ(tags->isNN, 1);
    EXPECT_EQ(tags->nnLinkName, u"OrderTags");
    // A link's field list is stored under the class it leads to, so Tag is passed here and not
    // Order, which owns the index.
    const NXIndex::FieldList& label = tags->GetFieldVR(&Class("Tag"));
    ASSERT_EQ(label.size(), 1u);
    EXPECT_TRUE(label[0].skip);
    // A link to transaction operations names no field.
    const NXIndex* history = session.FindIndex(&order, KCString(u"history"));
    ASSERT_NE(history, nullptr);
    EXPECT_TRUE(history->refFieldName.empty());
    EXPECT_EQ(session.FindIndex(&order, KCString(u"lines"))->refFieldName, u"order");
}

// Region's link Members gives its field list for Party in full, then lists
// KeyAccount's (extending Customer's) before Customer's (extending Party's):
// the first pass resolves Customer's, the second KeyAccount's.
TEST_F(CatalogueLookupTest, DeferredLinkListsResolveOverTwoPasses) {
    NXSESSIONImpl& session = Session();
    const NXIndex* members = session.FindIndex(&Class("Region"), KCString(u"Members"));
    ASSERT_NE(members, nullptr);
    EXPECT_EQ(Names(members->GetFieldVR(&Class("Party"))), Strings{"code"});
    // Customer's list is Party's "code" plus its own "creditLimit". KeyAccount's adds "manager" to
    // that, so it can be built only after Customer's is complete, although the server sends it
    // earlier.
    EXPECT_EQ(Names(members->GetFieldVR(&Class("Customer"))), (Strings{"code", "creditLimit"}));
    EXPECT_EQ(Names(members->GetFieldVR(&Class("KeyAccount"))),
              (Strings{"code", "creditLimit", "manager"}));
    // Supplier gets no list from the server and falls back to that of Party, its ancestor.
    EXPECT_EQ(Names(members->GetFieldVR(&Class("Supplier"))), Strings{"code"});
}

TEST_F(CatalogueLookupTest, PrimaryIndexesAreFoundWhereTheyAreDefined) {
    NXSESSIONImpl& session = Session();
    NXClass& customer = Class("Customer");
    // Defined in Party, named by every party.
    const NXIndex* partyCode = session.FindPrimaryIndex(&customer, false);
    ASSERT_NE(partyCode, nullptr);
    // The lookup began at Customer, but the index belongs to Party, the class named as its source.
    EXPECT_EQ(partyCode->ownerClass, &Class("Party"));
    // The result is kept in the class that was asked, so later lookups for Customer need no
    // search.
    EXPECT_EQ(customer.primaryIndex.get(), partyCode);
    // Without a defining class the index is searched from the class itself.
    ASSERT_NE(session.FindPrimaryIndex(&Class("Region"), false), nullptr);
    EXPECT_EQ(session.FindPrimaryIndex(&Class("Region"), false)->name, u"RegionCode");
    // A class without a primary index gives null, not an index with an empty field list.
    EXPECT_EQ(session.FindPrimaryIndex(&Class("Tag"), true), nullptr);
}

TEST_F(CatalogueLookupTest, LongIndexFieldsFollowReferencesToTheirPrimaryIndexes) {
    NXSESSIONImpl& session = Session();
    NXClass& orderLine = Class("OrderLine");
    const NXIndex* lineKey = session.FindPrimaryIndex(&orderLine, false);
    ASSERT_NE(lineKey, nullptr);
    std::vector<KCString> names;
    // The prefix is put before each name that is produced, and the names are appended to `names`.
    session.BuildLongIndexFields(&orderLine, lineKey->GetFieldVR(&orderLine), KCString(u"x."),
                                 names);
    Strings texts;
    for (const KCString& name : names) {
        texts.push_back(name.AsUTF8());
    }
    // The key of OrderLine is order and product. order is a reference, so it is replaced by
    // Order's primary key, customer and number; customer is a reference too and is replaced by
    // Party's code. Two fields thus become three names.
    EXPECT_EQ(texts, (Strings{"x.order.customer.code", "x.order.number", "x.product"}));
}

TEST_F(CatalogueLookupTest, ACachedObjectClassSendsNoRequest) {
    NXSESSIONImpl& session = Session();
    const NXTRNHDLImpl& root = *session.RootTransaction();
    // Loads the catalogue before the log is emptied, so that the count below covers just the
    // request for the object's class.
    Class("Order");
    TakeTexts();
    SQLErrorPtr error;
    EXPECT_EQ(session.FindObjectClass(root, 1001, error), &Class("Customer"));
    EXPECT_EQ(error, nullptr);
    ASSERT_EQ(Requests(MsgExecStmt).size(), 1u);
    EXPECT_EQ(Requests(MsgExecStmt)[0].text.AsUTF8(), kClassOfObject);
    Standin().Log().Clear();

    // The same object again: the class now comes from the cache, and the log stays empty.
    EXPECT_EQ(session.FindObjectClass(root, 1001, error), &Class("Customer"));
    EXPECT_TRUE(Standin().Log().Requests().empty());

    // Another session of the server shares the cache.
    NXSESSION_HDLS* other = Create();
    ASSERT_NE(other, nullptr);
    Standin().Log().Clear();
    NXSESSIONImpl& second = Impl(other);
    // The second session downloads its own class records. That is done here and cleared from the
    // log, so that the last check sees the object lookup alone.
    ASSERT_NE(second.FindClass(KCString(u"Order")), nullptr);
    Standin().Log().Clear();
    // Compared by name because each session has its own NXClass records; the first session's
    // pointer would not match.
    EXPECT_EQ(second.FindObjectClass(*second.RootTransaction(), 1001, error)->name, u"Customer");
    EXPECT_TRUE(Standin().Log().Requests().empty());
}

// The server decides anew which class a virtual class's object has.
TEST_F(CatalogueLookupTest, AVirtualClassIsAskedForEachTime) {
    NXSESSIONImpl& session = Session();
    const NXTRNHDLImpl& root = *session.RootTransaction();
    SQLErrorPtr error;
    // Two rounds are needed: if the first answer were cached, the second round would show no
    // execution. The log is cleared each time so that the count is per round.
    for (int round = 0; round < 2; ++round) {
        Standin().Log().Clear();
        EXPECT_EQ(session.FindObjectClass(root, 1002, error), &Class("OpenOrder"));
        EXPECT_EQ(Requests(MsgExecStmt).size(), 1u) << round;
    }
}

TEST_F(CatalogueLookupTest, AnObjectOfAnUnknownClassGivesErrorMinusTwo) {
    NXSESSIONImpl& session = Session();
    const NXTRNHDLImpl& root = *session.RootTransaction();
    SQLErrorPtr error;
    // The server names a class that the catalogue does not list.
    EXPECT_EQ(session.FindObjectClass(root, 1003, error), nullptr);
    ASSERT_NE(error, nullptr);
    // The same code, -2, is expected for all three causes in this test, so a caller cannot tell
    // them apart by the code.
    EXPECT_EQ(error->GetCode(), -2);
    // The server knows no such object and answers no row.
    EXPECT_EQ(session.FindObjectClass(root, 7, error), nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->GetCode(), -2);
    // The cache names a class that the catalogue does not list.
    session.AddObjectClass(99, 8);
    Standin().Log().Clear();
    EXPECT_EQ(session.FindObjectClass(root, 8, error), nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->GetCode(), -2);
    // A cache entry that leads to no class is final: the server is not asked for a better answer.
    EXPECT_TRUE(Standin().Log().Requests().empty());
}

TEST_F(CatalogueLookupTest, TheObjectIdIsSentWithTheTransactionsName) {
    NXSESSIONImpl& session = Session();
    SQLErrorPtr error;
    ASSERT_NE(session.FindObjectClass(*session.RootTransaction(), 1001, error), nullptr);
    // Held in a named vector because `params` below refers into it and needs it to stay alive.
    const std::vector<standin::Request> executions = Requests(MsgExecStmt);
    ASSERT_FALSE(executions.empty());
    // The last execution is the object lookup, whatever other statements ran before it.
    const std::vector<standin::BoundParam>& params = executions.back().params;
    ASSERT_EQ(params.size(), 2u);
    // The values are bound in the order in which the statement names them, ObjID and then TrnName;
    // the id is compared as text.
    EXPECT_EQ(params[0].value.AsString(nullptr), u"1001");
    EXPECT_EQ(params[1].value.AsString(nullptr), u"Root");
}

}  // namespace
