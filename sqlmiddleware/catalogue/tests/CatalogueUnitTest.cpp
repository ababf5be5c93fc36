// The catalogue's downloads over a connection that answers from a script,
// for what a sound server does not send: answers cut short, row counts that
// disagree with the rows, parents in a cycle, lists that extend themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "server/NXSERVERImpl.h"
#include "session/NXSESSIONImpl.h"
#include "testing/FakeConnection.h"

namespace {

using sqlmwtest::FakeConnection;
using sqlmwtest::FakeResult;
using Strings = std::vector<std::string>;

// Scripts answers by SQL text on a FakeConnection, lets NXSESSIONImpl download its class, field,
// index and service lists from them, and checks what it keeps. A later Answer for the same text
// takes over from the earlier one, which is how a broken list is followed by a whole one. The
// texts recorded by the connection then show whether the session asked again or used what it had.
// The common rule is that an incomplete download leaves nothing behind and is repeated at the next
// need, while a complete one is kept.
const KCString kListTypes(u"CALL ListTypes()");
const KCString kListClasses(u"CALL ListClasses( RootTrnName: \"\" )");
// The class name travels as a parameter, so the text is the same for each class and one scripted
// answer serves them all. The same holds for the two index lists below.
const KCString kListFields(u"CALL ListFields( ClassName: :ClassName, RootTrnName: :RootTrnName )");
const KCString kListLocalIndexes(u"CALL ListLocalIndexes( SrcClassName: :SrcClassName )");
const KCString kListGlobalIndexes(u"CALL ListGlobalIndexes( ClassName: :ClassName )");

SQLValue Text(const char16_t* text) {
    return SQLValue(KCString(text));
}
SQLValue Long(LONG value) {
    return SQLValue::Of<SQLValueI::LONG>(value);
}

// A class list of (id, name, parent, primary index) rows.
FakeResult Classes(std::initializer_list<std::vector<SQLValue>> rows) {
    // The last two members are the reported row count and the row at which moving fails. Left
    // empty, the count agrees with the rows and each move succeeds; a test that wants a cut sets
    // failingMoveTo afterwards.
    return {{u"classID", u"className", u"parentName", u"primaryIndexName"}, rows, {}, {}};
}

// A field list of (name, referenced class) rows.
FakeResult Fields(std::initializer_list<std::vector<SQLValue>> rows) {
    return {{u"fieldName", u"fk_RefClassName"}, rows, {}, {}};
}

// A local-index list of (index, target, extended target, field) rows.
FakeResult Links(std::initializer_list<std::vector<SQLValue>> rows) {
    // An empty extended target starts a list of its own. A class name there makes the list go on
    // from the link of the same name to that class.
    return {{u"indexName", u"dstClassName", u"parentIndexDstClass", u"fieldName"}, rows, {}, {}};
}

// A global-index list of (index, extended class, field) rows.
FakeResult Indexes(std::initializer_list<std::vector<SQLValue>> rows) {
    // Rows that share an index name add their fields to one index in row order: Key with parent
    // and then Key with code gives the fields parent, code.
    return {{u"indexName", u"parentIndexClass", u"fieldName"}, rows, {}, {}};
}

// The recorded texts are not cleared between steps, so the numbers compared with this are totals
// since the connection was made.
std::size_t Count(const std::vector<KCString>& texts, const KCString& text) {
    return static_cast<std::size_t>(std::count(texts.begin(), texts.end(), text));
}

// Sets up a server and one session, each on its own scripted connection. The smart pointers handed
// to the server and the session hold the connections; the raw pointers kept here serve to script
// them and to read their texts.
class CatalogueUnitTest : public ::testing::Test {
  protected:
    CatalogueUnitTest()
        : serverConnection_(new FakeConnection),
          server_(std::make_unique<NXSERVERImpl>(KCSmartPtr<SQLSessionI>(serverConnection_),
                                                 KCString(u"pc1"), KCString(u"Vantrel"),
                                                 KCString())),
          connection_(new FakeConnection),
          // The server deletes its session with it.
          session_(new NXSESSIONImpl(*server_, KCSmartPtr<SQLSessionI>(connection_),
                                     KCString(u"Ann"), KCString(u"Demo"), KCString())) {
        // The type list is answered on the server's connection, so asking for it does not show
        // among the session's texts.
        serverConnection_->Answer(
            kListTypes, {{u"uniqueNo", u"typeName", u"type", u"isID", u"isEnum", u"isMoney",
                          u"isFK", u"enum_Value", u"enum_Text"},
                         {{Long(1), Text(u"Text"), Long(SQLValueI::KCSTRING), SQLValue(false),
                           SQLValue(false), SQLValue(false), SQLValue(false), Long(0), Text(u"")}},
                         {},
                         {}});
    }

    // The first call downloads the class list. The result is the catalogue's own object, so its
    // lists and flags can be watched as later downloads fill them.
    NXClass* Find(const char16_t* name) { return session_->FindClass(KCString(name)); }

    // Members are initialised in the order they are declared: each connection must come before the
    // object that takes it, and the server before the session that refers to it.
    FakeConnection* serverConnection_;
    std::unique_ptr<NXSERVERImpl> server_;
    FakeConnection* connection_;
    NXSESSIONImpl* session_;
};

TEST_F(CatalogueUnitTest, AClassListCutShortKeepsNothingAndIsAskedAgain) {
    FakeResult classes = Classes({{Long(1), Text(u"A"), Text(u""), Text(u"")},
                                  {Long(2), Text(u"B"), Text(u"A"), Text(u"")},
                                  {Long(3), Text(u"C"), Text(u"B"), Text(u"")}});
    classes.failingMoveTo = 2;
    connection_->Answer(kListClasses, classes);
    // A is the first row and comes before the cut, yet it is not found: the rows already read are
    // dropped with the rest.
    EXPECT_EQ(Find(u"A"), nullptr);
    NXMemPool pool;
    EXPECT_EQ(session_->NXGetTableNames(pool).count, 0u);

    classes.failingMoveTo.reset();
    connection_->Answer(kListClasses, classes);
    NXClass* c = Find(u"C");
    ASSERT_NE(c, nullptr);
    // Depth counts the steps up to the root: A is 0, B is 1 and C is 2.
    EXPECT_EQ(c->depth, 2);
    EXPECT_EQ(session_->NXGetTableNames(pool).count, 3u);
    // One question each for the first Find, the first list of names and the Find of C. The last
    // list of names is served from the kept classes.
    EXPECT_EQ(Count(connection_->Texts(), kListClasses), 3u);
}

TEST_F(CatalogueUnitTest, AFieldListCutShortIsReadAgainWithoutDoubles) {
    connection_->Answer(kListClasses, Classes({{Long(1), Text(u"A"), Text(u""), Text(u"")}}));
    FakeResult fields = Fields({{Text(u"b"), Text(u"")}, {Text(u"a"), Text(u"")}});
    fields.failingMoveTo = 1;
    connection_->Answer(kListFields, fields);
    NXClass* a = Find(u"A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(session_->FindField(a, KCString(u"b")), nullptr);
    // Were a row of the cut answer left here, the second download would add it once more and the
    // size below would be 3.
    EXPECT_TRUE(a->fields.empty());

    fields.failingMoveTo.reset();
    connection_->Answer(kListFields, fields);
    EXPECT_NE(session_->FindField(a, KCString(u"b")), nullptr);
    ASSERT_EQ(a->fields.size(), 2u);
    // The answer gives b before a, so the kept list is sorted by name and not in row order.
    EXPECT_EQ(a->fields[0]->name, u"a");
    EXPECT_NE(session_->FindField(a, KCString(u"A")), nullptr);
    // One failed and one whole download; the look-up of "A", which also shows that case is
    // ignored, asks nothing.
    EXPECT_EQ(Count(connection_->Texts(), kListFields), 2u);
}

TEST_F(CatalogueUnitTest, IndexListsCutShortAreReadAgainWithoutDoubles) {
    connection_->Answer(kListClasses, Classes({{Long(1), Text(u"A"), Text(u""), Text(u"")}}));
    FakeResult links = Links({{Text(u"l1"), Text(u"A"), Text(u""), Text(u"x")},
                              {Text(u"l2"), Text(u"A"), Text(u""), Text(u"y")}});
    FakeResult indexes =
        Indexes({{Text(u"g1"), Text(u""), Text(u"x")}, {Text(u"g2"), Text(u""), Text(u"y")}});
    links.failingMoveTo = 1;
    indexes.failingMoveTo = 1;
    connection_->Answer(kListLocalIndexes, links);
    connection_->Answer(kListGlobalIndexes, indexes);
    NXClass* a = Find(u"A");
    ASSERT_NE(a, nullptr);
    // The local list is cut, so the look-up ends without a result and leaves the local list empty.
    EXPECT_EQ(session_->FindIndex(a, KCString(u"l1")), nullptr);
    EXPECT_TRUE(a->localIndexes.empty());

    links.failingMoveTo.reset();
    connection_->Answer(kListLocalIndexes, links);
    // The local list now arrives whole and stays, although the global list behind it is still cut.
    // The two are kept or dropped independently.
    EXPECT_EQ(session_->FindIndex(a, KCString(u"g1")), nullptr);
    EXPECT_EQ(a->localIndexes.size(), 2u);
    EXPECT_TRUE(a->globalIndexes.empty());

    indexes.failingMoveTo.reset();
    connection_->Answer(kListGlobalIndexes, indexes);
    EXPECT_NE(session_->FindIndex(a, KCString(u"g1")), nullptr);
    // Still 2 and not 4: once complete, the local list is not read again when the global one is
    // repeated.
    EXPECT_EQ(a->localIndexes.size(), 2u);
    EXPECT_EQ(a->globalIndexes.size(), 2u);
}

// The list of A is to extend the list of A itself: it can never be whole.
TEST_F(CatalogueUnitTest, LinkListsThatWaitForEachOtherFailTheDownload) {
    connection_->Answer(kListClasses, Classes({{Long(1), Text(u"A"), Text(u""), Text(u"")},
                                               {Long(2), Text(u"B"), Text(u"A"), Text(u"")}}));
    // The link to A is complete in itself. The one to B names B as the list it extends, so it
    // waits for its own end.
    connection_->Answer(kListLocalIndexes,
                        Links({{Text(u"l"), Text(u"A"), Text(u""), Text(u"x")},
                               {Text(u"l"), Text(u"B"), Text(u"B"), Text(u"y")}}));
    NXClass* a = Find(u"A");
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(session_->DownloadLocalIndexes(*a));
    // The flag stays down so that a failed list is not taken for an empty one, and the sound link
    // to A is not kept either.
    EXPECT_FALSE(a->localIndexesDownloaded);
    EXPECT_TRUE(a->localIndexes.empty());
}

// Every class is answered the same indexes: a global and a local index x,
// and two links y.
TEST_F(CatalogueUnitTest, AnIndexNameFindsTheClassesOwnGlobalIndexFirstAndOfEqualLinksTheLast) {
    connection_->Answer(kListClasses, Classes({{Long(1), Text(u"A"), Text(u""), Text(u"")},
                                               {Long(2), Text(u"B"), Text(u"A"), Text(u"")}}));
    connection_->Answer(kListLocalIndexes,
                        Links({{Text(u"x"), Text(u"A"), Text(u""), Text(u"l")},
                               {Text(u"y"), Text(u"A"), Text(u""), Text(u"y1")},
                               {Text(u"y"), Text(u"B"), Text(u""), Text(u"y2")}}));
    // The capital X is found by the look-up of "x" below, so index names are compared without
    // regard to case.
    connection_->Answer(kListGlobalIndexes, Indexes({{Text(u"X"), Text(u""), Text(u"g")}}));
    NXClass* b = Find(u"B");
    ASSERT_NE(b, nullptr);
    const NXIndex* x = session_->FindIndex(b, KCString(u"x"));
    ASSERT_NE(x, nullptr);
    // Four indexes answer to x, a global and a local one in both A and B. B's own global index
    // wins over its local one and over those inherited from A.
    EXPECT_EQ(x->ownerClass, b);
    EXPECT_TRUE(x->isGlobal);
    const NXIndex* y = session_->FindIndex(b, KCString(u"y"));
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(y->ownerClass, b);
    // The two y rows have different targets and so form two links of one field each, not one index
    // with two fields. The later row, y2, is the one found.
    EXPECT_EQ(y->GetFieldVR(b).size(), 1u);
    EXPECT_EQ(y->GetFieldVR(b)[0].name, u"y2");
}

// A list that extends a link the answer does not define has nothing to
// start from.
TEST_F(CatalogueUnitTest, AnExtensionOfAnUndefinedLinkFailsTheDownload) {
    connection_->Answer(kListClasses, Classes({{Long(1), Text(u"A"), Text(u""), Text(u"")},
                                               {Long(2), Text(u"B"), Text(u"A"), Text(u"")}}));
    // B is a known class, so the failure comes from the missing link "other" to A that the row
    // wants to extend.
    connection_->Answer(kListLocalIndexes,
                        Links({{Text(u"other"), Text(u"B"), Text(u"A"), Text(u"y")}}));
    NXClass* a = Find(u"A");
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(session_->DownloadLocalIndexes(*a));
}

// A global index that extends what the catalogue does not know is read
// past; the rest of the answer stays.
TEST_F(CatalogueUnitTest, AnExtensionOfAnUnknownGlobalIndexIsReadPast) {
    connection_->Answer(kListClasses, Classes({{Long(1), Text(u"A"), Text(u""), Text(u"")}}));
    // An empty list is a complete answer, so the local download succeeds and the look-up can go on
    // to the global indexes.
    connection_->Answer(kListLocalIndexes, Links({}));
    connection_->Answer(kListGlobalIndexes, Indexes({{Text(u"g"), Text(u"Nowhere"), Text(u"x")},
                                                     {Text(u"h"), Text(u""), Text(u"y")}}));
    NXClass* a = Find(u"A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(session_->FindIndex(a, KCString(u"g")), nullptr);
    EXPECT_NE(session_->FindIndex(a, KCString(u"h")), nullptr);
    // Unlike an undefined link in the local list, the row that was passed over does not fail the
    // download, so the list counts as read and is not asked for again.
    EXPECT_TRUE(a->globalIndexesDownloaded);
}

// A global index that names its own class as the one it extends would
// start its class's download again inside itself, for ever.
TEST_F(CatalogueUnitTest, AGlobalIndexExtendingItsOwnClassIsReadPast) {
    connection_->Answer(kListClasses, Classes({{Long(1), Text(u"A"), Text(u""), Text(u"")}}));
    connection_->Answer(kListLocalIndexes, Links({}));
    connection_->Answer(kListGlobalIndexes, Indexes({{Text(u"g"), Text(u"A"), Text(u"x")}}));
    NXClass* a = Find(u"A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(session_->FindIndex(a, KCString(u"g")), nullptr);
    // One question in all: the row was dropped without starting a second download of A from within
    // the first.
    EXPECT_EQ(Count(connection_->Texts(), kListGlobalIndexes), 1u);
}

TEST_F(CatalogueUnitTest, ParentsInACycleEndEveryWalkUpTheHierarchy) {
    // A and B are each other's parent and C hangs below A, so a walk from C goes A, B, A and so on
    // unless something stops it. The classes are kept all the same.
    connection_->Answer(kListClasses, Classes({{Long(1), Text(u"A"), Text(u"B"), Text(u"")},
                                               {Long(2), Text(u"B"), Text(u"A"), Text(u"")},
                                               {Long(3), Text(u"C"), Text(u"A"), Text(u"")}}));
    connection_->Answer(kListFields, Fields({}));
    NXClass* c = Find(u"C");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(session_->FindField(c, KCString(u"x")), nullptr);
    // Z is met nowhere, so the walk has to end by itself to give 0. B is reached in two steps,
    // from C over A.
    EXPECT_EQ(session_->NXIsDescendentOf(KCString(u"C"), KCString(u"Z")), 0);
    EXPECT_EQ(session_->NXIsDescendentOf(KCString(u"C"), KCString(u"B")), 1);
    // The exact depths depend on where the circle is broken, so only the range is checked: three
    // classes allow at most two steps without a repeat.
    for (const char16_t* name : {u"A", u"B", u"C"}) {
        EXPECT_GE(Find(name)->depth, 0);
        EXPECT_LE(Find(name)->depth, 2);
    }
}

// Category's primary index holds its parent, a Category: written out in
// full it would never end.
TEST_F(CatalogueUnitTest, LongIndexFieldsStopAtAReferenceBackToTheirClass) {
    connection_->Answer(kListClasses,
                        Classes({{Long(1), Text(u"Category"), Text(u""), Text(u"Key")}}));
    connection_->Answer(kListFields,
                        Fields({{Text(u"parent"), Text(u"Category")}, {Text(u"code"), Text(u"")}}));
    connection_->Answer(kListLocalIndexes, Links({}));
    connection_->Answer(kListGlobalIndexes, Indexes({{Text(u"Key"), Text(u""), Text(u"parent")},
                                                     {Text(u"Key"), Text(u""), Text(u"code")}}));
    NXClass* category = Find(u"Category");
    ASSERT_NE(category, nullptr);
    NXMemPool pool;
    // The empty index name selects Key, the primary index, and the 1 asks for the long form.
    const NXOutArray<const NXChar*> names =
        session_->NXGetIndexFields(pool, KCString(u"Category"), KCString(), 1);
    // Writing out parent would need Key again while Key is being written, so parent stays in its
    // short form and code follows as usual.
    ASSERT_EQ(names.count, 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(names.array[0])), "parent");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(names.array[1])), "code");
}

// Node's index ByParent holds its parent, a Node, whose primary index holds
// only the code: the reference is written out once and ends there.
TEST_F(CatalogueUnitTest, LongIndexFieldsFollowAReferenceToTheirOwnClassWhenItEnds) {
    connection_->Answer(kListClasses,
                        Classes({{Long(1), Text(u"Node"), Text(u""), Text(u"NodeKey")}}));
    connection_->Answer(kListFields,
                        Fields({{Text(u"parent"), Text(u"Node")}, {Text(u"code"), Text(u"")}}));
    connection_->Answer(kListLocalIndexes, Links({}));
    connection_->Answer(kListGlobalIndexes,
                        Indexes({{Text(u"NodeKey"), Text(u""), Text(u"code")},
                                 {Text(u"ByParent"), Text(u""), Text(u"parent")}}));
    NXMemPool pool;
    // Writing starts at ByParent and passes to NodeKey, which holds no reference. The way back to
    // Node therefore ends after one step, and parent becomes parent.code.
    const NXOutArray<const NXChar*> names =
        session_->NXGetIndexFields(pool, KCString(u"Node"), KCString(u"ByParent"), 1);
    ASSERT_EQ(names.count, 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(names.array[0])), "parent.code");
}

TEST_F(CatalogueUnitTest, HierarchyNamesStopAtTheRowCountAndAnEmptyListIsAskedAgain) {
    const KCString sql(u"CALL ListClassesInHierOrder()");
    // Three rows are there but the reported count is 2, and that count decides how many are read.
    FakeResult names{{u"className"}, {{Text(u"A")}, {Text(u"B")}, {Text(u"C")}}, 2, {}};
    connection_->Answer(sql, names);
    EXPECT_EQ(session_->NXGetHierTableNames().count, 2u);

    // The first session already keeps its two names and would not ask again, so a fresh one is
    // needed. It shares the connection, so the texts of both are counted together, and the server
    // deletes it too.
    NXSESSIONImpl* other = new NXSESSIONImpl(*server_, KCSmartPtr<SQLSessionI>(connection_),
                                             KCString(u"Bob"), KCString(u"Demo"), KCString());
    names.reportedCount = 0;
    connection_->Answer(sql, names);
    const std::size_t before = Count(connection_->Texts(), sql);
    EXPECT_EQ(other->NXGetHierTableNames().count, 0u);
    EXPECT_EQ(other->NXGetHierTableNames().count, 0u);
    // Each of the two calls asked the server: an empty list is not kept as an answer.
    EXPECT_EQ(Count(connection_->Texts(), sql), before + 2);
}

// A list cut short would hide the services after the cut for the session's
// life; it is asked for again instead.
TEST_F(CatalogueUnitTest, AServiceListCutShortIsAskedForAgain) {
    const KCString sql(u"CALL ListServices( IncludePrivate: TRUE )");
    // The 1 is the row at which moving fails; the empty member before it leaves the row count in
    // agreement with the rows.
    FakeResult services{{u"serviceName", u"rootAccess", u"versionAccess"},
                        {{Text(u"First"), Long(1), Long(1)}, {Text(u"Second"), Long(0), Long(1)}},
                        {},
                        1};
    connection_->Answer(sql, services);
    NXServiceAccess root = NXSA_GRANTED;
    NXServiceAccess version = NXSA_GRANTED;
    // Even the first service in the list gives -2, the code of an unknown name, since nothing of
    // the cut list is used.
    EXPECT_EQ(session_->NXGetServiceAccess(KCString(u"First"), root, version), -2);
    services.failingMoveTo.reset();
    connection_->Answer(sql, services);
    EXPECT_EQ(session_->NXGetServiceAccess(KCString(u"Second"), root, version), 0);
    // The second row holds 0 for the root and 1 for the version, which become refused and granted.
    EXPECT_EQ(root, NXSA_REFUSED);
    EXPECT_EQ(version, NXSA_GRANTED);
}

}  // namespace
