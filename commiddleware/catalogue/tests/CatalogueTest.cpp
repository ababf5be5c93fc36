// A session's schema catalogue against the face: class questions without
// regard to case, link indexes, inherited fields first, value lists and
// their texts, loading on demand, and each question asked of the server once.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "FaceTesting.h"
#include "FaceValues.h"
#include "NXApi.h"
#include "NXDispatch.h"
#include "NXMiddlewareRows.h"
#include "registry/Shared.h"
#include "session/APISession_COM.h"
#include "session/tests/SessionTesting.h"

namespace servertest {
namespace {

using standin::dcom::TaskArray;
using standin::dcom::TaskText;

// Copies the texts, so a result outlives the catalogue's array, which the next call of the same
// operation may replace. A null array gives an empty vector whatever the count says, and a null
// entry becomes "<null>" so that a comparison can tell it from an empty text.
std::vector<std::u16string> Texts(const NXChar* const* texts, UINT count) {
    std::vector<std::u16string> out;
    for (UINT i = 0; texts != nullptr && i < count; ++i) {
        out.emplace_back(texts[i] != nullptr ? texts[i] : u"<null>");
    }
    return out;
}

// The texts an entry point answers, read after it wrote its count.
template <class Get>
std::vector<std::u16string> Listed(Get get) {
    // The count starts at 0, so an entry point that leaves it unwritten reads as an empty list.
    // The call stands in a statement of its own because C++ does not fix the order in which
    // arguments are evaluated: inside the call of Texts, the count could be read before it was
    // written.
    UINT count = 0;
    const NXChar* const* texts = get(&count);
    return Texts(texts, count);
}

// Follows the conventions of Texts for field arrays: null array to empty vector, null name to
// "<null>". Just the names are copied, so a test that needs a type or flag has to read the array
// itself before asking again.
std::vector<std::u16string> FieldNames(const FieldInfo* fields, UINT count) {
    std::vector<std::u16string> out;
    for (UINT i = 0; fields != nullptr && i < count; ++i) {
        out.emplace_back(fields[i].name != nullptr ? fields[i].name : u"<null>");
    }
    return out;
}

template <class Get>
std::vector<std::u16string> ListedFields(Get get) {
    UINT count = 0;
    const FieldInfo* fields = get(&count);
    return FieldNames(fields, count);
}

// Fixture for the tests below. Scripts that replace what the server sends at login must be set
// before Login, those for later questions after it; Login then empties the journal, so Asked
// counts calls from that point on.
class CatalogueTest : public SessionTest {
  protected:
    explicit CatalogueTest(const std::string& schema = "") : SessionTest(schema) {}

    // The on-demand switch takes no session, so it would carry over into later tests. Resetting it
    // here also covers a test that a failed ASSERT ends before its own reset.
    void TearDown() override {
        NXLoadSchemaOnDemandOnly(0);
        SessionTest::TearDown();
    }

    // Hides the base fixture's Login and drops the calls of the login itself from the journal. A
    // test that wants to count those calls uses SessionTest::Login directly. The check is an
    // EXPECT because gtest's ASSERT macros need a function returning void; callers assert the
    // handle again before using it.
    NXSESSION_HDLS* Login() {
        NXSESSION_HDLS* session = SessionTest::Login();
        EXPECT_NE(session, nullptr);
        face_.Hooks().ClearJournal();
        return session;
    }

    // A login whose server sends these class records and no table
    // interfaces.
    NXSESSION_HDLS* LoginWith(HRESULT (*records)(VS_TableInfoVector*)) {
        // Both scripts have to be in place before Login, since an ordinary login already loads the
        // class records. With no table interfaces sent, the answers the tests then get must come
        // from the records alone.
        face_.Hooks().Script<&IKvsSession::GetTableInfos>(records);
        face_.Hooks().Script<&IKvsSession::GetTables>([](ULONG* count, IKvsTable*** tables) {
            *count = 0;
            *tables = nullptr;
            return S_OK;
        });
        return Login();
    }

    // How often the journal holds the call.
    int Asked(const std::string& call) {
        // Compares the whole journal text, such as "IKvsTable.GetRecordCount", so a part of a name
        // counts nothing. The sum runs from the last ClearJournal.
        int times = 0;
        for (const std::string& text : face_.Hooks().JournalTexts()) {
            times += text == call ? 1 : 0;
        }
        return times;
    }
};

// A field record of the server; the caller frees it with the class record.
VS_FieldInfo Field(const char16_t* name, VS_FieldType type) {
    // Starts from a zeroed record and then states "no value list" as -1 and "no default" as
    // VS_FT_NONE, so a caller sets just what differs. A null name stays null and allocates
    // nothing, which is not the same record as one with an empty name.
    VS_FieldInfo field{};
    field.name = name != nullptr ? TaskText(KCString(name)) : nullptr;
    field.type = type;
    field.valueListId = -1;
    field.defaultValue.type = VS_FT_NONE;
    return field;
}

// Allocates the array and each text separately, in the order given. The cast is needed because
// brace initialisation does not allow narrowing size_t to ULONG implicitly.
VS_StringVector Names(std::initializer_list<const char16_t*> names) {
    VS_StringVector out{static_cast<ULONG>(names.size()), TaskArray<OLECHAR*>(names.size())};
    ULONG i = 0;
    for (const char16_t* name : names) {
        out.data[i++] = TaskText(KCString(name));
    }
    return out;
}

// Class records with the edge cases the face's schema lacks: link fields,
// one named like an index; a default text; a record and a field without
// names.
HRESULT EdgeRecords(VS_TableInfoVector* tables) {
    tables->count = 3;
    tables->data = TaskArray<VS_TableInfo>(3);
    VS_TableInfo& base = tables->data[0];
    // Assigning an empty record first gives every member not set below a null or zero value, so
    // the lists left out have count 0 and no data.
    base = VS_TableInfo{};
    base.classId = 11;
    base.name = TaskText(KCString(u"Base"));
    base.flags = 5;
    base.indexes = {1, TaskArray<VS_IndexInfo>(1)};
    base.indexes.data[0] = VS_IndexInfo{};
    base.indexes.data[0].name = TaskText(KCString(u"Key"));
    base.indexes.data[0].unique = 1;
    base.indexes.data[0].fields = Names({u"code"});
    base.fields = {3, TaskArray<VS_FieldInfo>(3)};
    base.fields.data[0] = Field(u"code", VS_FT_STRING);
    base.fields.data[0].defaultValue.type = VS_FT_STRING;
    base.fields.data[0].defaultValue.value.strVal = TaskText(KCString(u"X"));
    // A unique link over two fields: it must answer as an index of the class, with "a" and "b" as
    // its fields, yet stay out of the global indexes.
    base.fields.data[1] = Field(u"items", VS_FT_LINK);
    base.fields.data[1].link.unique = 1;
    base.fields.data[1].link.fields = Names({u"a", u"b"});
    // Differs from the index "Key" in case alone and names another field, "other". If the link
    // replaced the index or was found first, the question for KEY would answer "other" instead of
    // "code".
    base.fields.data[2] = Field(u"KEY", VS_FT_LINK);
    base.fields.data[2].link.fields = Names({u"other"});

    VS_TableInfo& derived = tables->data[1];
    derived = VS_TableInfo{};
    derived.classId = 12;
    derived.name = TaskText(KCString(u"Derived"));
    derived.baseClassName = TaskText(KCString(u"Base"));
    derived.fields = {1, TaskArray<VS_FieldInfo>(1)};
    derived.fields.data[0] = Field(u"extra", VS_FT_NULL);

    // Name, base class and the name of its single field all stay null, so loading has to cope with
    // a null text in each of these places.
    VS_TableInfo& nameless = tables->data[2];
    nameless = VS_TableInfo{};
    nameless.classId = 13;
    nameless.fields = {1, TaskArray<VS_FieldInfo>(1)};
    nameless.fields.data[0] = Field(nullptr, VS_FT_INT);
    return S_OK;
}

TEST_F(CatalogueTest, ClassQuestionsIgnoreCaseAndLinkFieldsBecomeLocalIndexes) {
    NXSESSION_HDLS* session = LoginWith(&EdgeRecords);
    ASSERT_NE(session, nullptr);

    struct Case {
        const char* what;
        std::function<long()> ask;
        long expected;
    };
    // Each row asks one question and gives a long, which is why enumeration results are cast. The
    // unknown-class rows pin the stated fallback values; the row without a session expects 2, not
    // the 3 of an unknown class, so the two cases stay distinguishable.
    const Case cases[] = {
        {"flags in other letters", [&] { return NXGetClassFlags_COM(session, u"bASE"); }, 5},
        {"flags of an unknown class", [&] { return NXGetClassFlags_COM(session, u"None"); }, 0},
        {"visibility of an unknown class",
         [&] { return static_cast<long>(NXGetClassVisibility_COM(session, u"None")); }, 3},
        {"visibility without a session",
         [&] { return static_cast<long>(NXGetClassVisibility_COM(nullptr, u"Base")); }, 2},
        {"root access of an unknown class",
         [&] { return static_cast<long>(NXGetClassRootAccess_COM(session, u"None")); }, 1},
        {"class id in other letters", [&] { return NXGetClassID_COM(session, u"derived"); }, 12},
        {"class id of an unknown class", [&] { return NXGetClassID_COM(session, u"None"); }, -1},
        {"cached index unique", [&] { return NXIsIndexUnique_COM(session, u"base", u"key"); }, 1},
        {"link index unique", [&] { return NXIsIndexUnique_COM(session, u"Base", u"ITEMS"); }, 1},
        {"a class descends from itself",
         [&] { return NXIsDescendentOf_COM(session, u"Base", u"BASE"); }, 1},
        {"from its base in other letters",
         [&] { return NXIsDescendentOf_COM(session, u"derived", u"BASE"); }, 1},
        {"not from its subclass",
         [&] { return NXIsDescendentOf_COM(session, u"Base", u"Derived"); }, 0},
        {"a null server type is the null type",
         [&] {
             // The field is read just when exactly one came back. Any other count gives -99, which
             // differs from the expected type and so fails the row without touching the array.
             UINT count = 0;
             const FieldInfo* fields = NXGetFields_COM(session, u"Derived", 0, &count);
             return count == 1 ? static_cast<long>(fields[0].type) : -99;
         },
         NXFT_NULL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.ask(), c.expected);
    }

    // The class has three indexes by now, "Key" and those the links brought, but the global list
    // holds the one from the class record.
    EXPECT_EQ(Listed([&](UINT* n) { return NXGetGlobalIndexes_COM(session, u"BASE", n); }),
              std::vector<std::u16string>{u"Key"});
    EXPECT_EQ(
        Listed([&](UINT* n) { return NXGetIndexFields_COM(session, u"Base", u"items", 0, n); }),
        (std::vector<std::u16string>{u"a", u"b"}));
    // The link field named like the index adds none: the index keeps its fields.
    EXPECT_EQ(Listed([&](UINT* n) { return NXGetIndexFields_COM(session, u"Base", u"KEY", 0, n); }),
              std::vector<std::u16string>{u"code"});
    // A record without a name is listed as the empty name and answers as none.
    EXPECT_EQ(Listed([&](UINT* n) { return NXGetTableNames_COM(session, n); }),
              (std::vector<std::u16string>{u"", u"Base", u"Derived"}));
    EXPECT_EQ(Listed([&](UINT* n) { return NXGetDescendents_COM(session, u"BASE", n); }),
              std::vector<std::u16string>{u"Derived"});
    EXPECT_EQ(std::u16string(NXGetBaseClass_COM(session, u"derived")), u"Base");
    EXPECT_EQ(std::u16string(NXGetClassName_COM(session, 11)), u"Base");
    EXPECT_EQ(NXGetClassName_COM(session, 99), nullptr);

    // The result is checked before the next question for a default value, because what the
    // catalogue hands out is valid until the next call of the same operation.
    const RecordField* value = NXGetFieldDefaultValue_COM(session, u"base", u"code");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->type, NXFT_STRING);
    EXPECT_EQ(std::u16string(value->value.text), u"X");
    EXPECT_EQ(NXGetFieldDefaultValue_COM(session, u"Base", u"items"), nullptr);
    // The base class's fields first.
    EXPECT_EQ(ListedFields([&](UINT* n) { return NXGetFields_COM(session, u"Derived", 1, n); }),
              (std::vector<std::u16string>{u"code", u"items", u"KEY", u"extra"}));
}

// Classes whose bases a server sent in a ring: A on B, B on A, C on A, and D
// on itself; each with one field of its own.
HRESULT RingRecords(VS_TableInfoVector* tables) {
    // Each row is class, base class, own field. The bases lead from A to B and back to A, C enters
    // that ring from outside, and D is a ring of one.
    const char16_t* const rows[][3] = {
        {u"A", u"B", u"a1"}, {u"B", u"A", u"b1"}, {u"C", u"A", u"c1"}, {u"D", u"D", u"d1"}};
    tables->count = 4;
    tables->data = TaskArray<VS_TableInfo>(4);
    for (ULONG i = 0; i < 4; ++i) {
        VS_TableInfo& table = tables->data[i];
        table = VS_TableInfo{};
        table.classId = static_cast<LONG>(20 + i);
        table.name = TaskText(KCString(rows[i][0]));
        table.baseClassName = TaskText(KCString(rows[i][1]));
        table.fields = {1, TaskArray<VS_FieldInfo>(1)};
        table.fields.data[0] = Field(rows[i][2], VS_FT_INT);
    }
    return S_OK;
}

// Following the bases from C gives A, then B, then A again, where the walk has to end. Listed from
// the far end that is b1, a1, c1. From A it is A, B, so b1, a1; from B the same ring gives a1, b1;
// D meets itself at once and gives d1.
TEST_F(CatalogueTest, ARingOfBaseClassesGivesEachClassOfItsFieldsOnce) {
    NXSESSION_HDLS* session = LoginWith(&RingRecords);
    ASSERT_NE(session, nullptr);
    using FieldNameList = std::vector<std::u16string>;
    const auto inherited = [&](const char16_t* table) {
        return ListedFields([&](UINT* n) { return NXGetFields_COM(session, table, 1, n); });
    };
    EXPECT_EQ(inherited(u"A"), (FieldNameList{u"b1", u"a1"}));
    EXPECT_EQ(inherited(u"B"), (FieldNameList{u"a1", u"b1"}));
    EXPECT_EQ(inherited(u"C"), (FieldNameList{u"b1", u"a1", u"c1"}));
    EXPECT_EQ(inherited(u"D"), FieldNameList{u"d1"});
    // B is reached from C by way of A. "Nowhere" is the harder question: no class on the way
    // matches, so the walk must notice the ring itself to end and answer 0.
    EXPECT_EQ(NXIsDescendentOf_COM(session, u"C", u"B"), 1);
    EXPECT_EQ(NXIsDescendentOf_COM(session, u"C", u"Nowhere"), 0);
}

TEST_F(CatalogueTest, InheritedFieldsComeFirstAndEachQuestionIsAskedOnce) {
    NXSESSION_HDLS* session = Login();
    ASSERT_NE(session, nullptr);
    // As the server lists a class: by name, with its links after its fields.
    const std::vector<std::u16string> person{u"active", u"age",   u"born",   u"cls",   u"id",
                                             u"name",   u"photo", u"salary", u"state", u"tasks"};
    // Manager inherits from Person, so its full list is Person's ten fields followed by its own
    // "budget", eleven in all.
    std::vector<std::u16string> manager = person;
    manager.push_back(u"budget");
    EXPECT_EQ(ListedFields([&](UINT* n) { return NXGetFields_COM(session, u"Manager", 1, n); }),
              manager);
    EXPECT_EQ(ListedFields([&](UINT* n) { return NXGetFields_COM(session, u"Manager", 0, n); }),
              std::vector<std::u16string>{u"budget"});
    // The fields loaded at login, not those in the order they were made.
    EXPECT_EQ(ListedFields([&](UINT* n) { return NXGetFieldsChrono_COM(session, u"Person", n); }),
              person);
    // Fields of every listed class came with the class records.
    EXPECT_EQ(Asked("IKvsTable.GetFieldInfos"), 0);

    // The second round shows what is kept: the hierarchy names are asked of the server in the
    // first round and answered from the catalogue in the second, while the record count goes to
    // the server in both.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(Listed([&](UINT* n) { return NXGetHierTableNames_COM(session, n); }).size(), 5u);
        EXPECT_EQ(Listed([&](UINT* n) { return NXGetDescendents_COM(session, u"person", n); }),
                  std::vector<std::u16string>{u"Manager"});
        EXPECT_EQ(NXGetRecordCount_COM(session, u"Person"), 2);
    }
    EXPECT_EQ(Asked("IKvsSession.GetClassNamesInHierarchyOrder"), 1);
    // The class records were loaded during login, and Login cleared that call from the journal, so
    // 0 here means that no later question loaded them again.
    EXPECT_EQ(Asked("IKvsSession.GetTableInfos"), 0);
    // A record count is the server's each time.
    EXPECT_EQ(Asked("IKvsTable.GetRecordCount"), 2);
}

// The server's text of a value: "L<list>V<value>".
HRESULT ListText(LONG listId, LONG value, OLECHAR** text) {
    *text =
        TaskText(KCString::FromUTF8("L" + std::to_string(listId) + "V" + std::to_string(value)));
    return S_OK;
}

TEST_F(CatalogueTest, ValueListsAndTheirTextsKeyedByThePair) {
    NXSESSION_HDLS* session = Login();
    ASSERT_NE(session, nullptr);
    // The count starts at 9 so that the 0 expected below proves that the call wrote it, even
    // though no list was found.
    UINT count = 9;
    EXPECT_EQ(NXGetValueList_COM(session, 12345, &count), nullptr);
    EXPECT_EQ(count, 0u);
    const int* values = NXGetValueList_COM(session, 7, &count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[1], 2);

    // The text is made from both numbers, so an answer for the wrong pair shows. A cache keyed by
    // the sum would file (1, 2) and (2, 1) both under 3 and give the second pair L1V2.
    face_.Hooks().Script<&IKvsSession::GetValueListText>(&ListText);
    // The two pairs add up alike; each keeps its own text.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(std::u16string(NXGetValueListText_COM(session, 1, 2)), u"L1V2");
        EXPECT_EQ(std::u16string(NXGetValueListText_COM(session, 2, 1)), u"L2V1");
    }
    // Four questions, two server calls: each pair is fetched in the first round and comes from the
    // cache in the second.
    EXPECT_EQ(Asked("IKvsSession.GetValueListText"), 2);
}

TEST_F(CatalogueTest, AValueListTextStaysWholeWhileAnotherThreadAsksItsOwn) {
    NXSESSION_HDLS* session = Login();
    ASSERT_NE(session, nullptr);
    face_.Hooks().Script<&IKvsSession::GetValueListText>(&ListText);
    // The proxy gives direct access to the catalogue, so both threads below ask the same object
    // without going through the entry points.
    const KCSmartPtr<APISession_COM> proxy = GetAPIObject<APISession_COM>(session);
    ASSERT_NE(proxy, nullptr);
    // Once asked of the server and once from the cache.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Keeps the bare pointer, not a copy: the test is whether its text survives a call made by
        // another thread. A buffer shared by the threads would read L3V4 afterwards.
        const NXChar* kept = proxy->Catalogue().GetValueListText(1, 2);
        std::thread other([&] {
            // COM is initialised per thread, so the new thread has to do this before a call that
            // may reach the server, and undo it before it ends.
            CoInitialize(nullptr);
            EXPECT_EQ(std::u16string(proxy->Catalogue().GetValueListText(3, 4)), u"L3V4");
            CoUninitialize();
        });
        // Joining first makes sure that the other call has happened before the kept text is read.
        // It also keeps to the catalogue's rule that calls come from one thread at a time.
        other.join();
        EXPECT_EQ(std::u16string(kept), u"L1V2");
    }
}

TEST_F(CatalogueTest, OnDemandSessionsLoadTheClassesAtTheFirstQuestion) {
    // Must come before the login, which otherwise loads the classes. The base fixture's Login is
    // used so that the login's own calls stay in the journal and the 0 below really covers them.
    NXLoadSchemaOnDemandOnly(1);
    face_.Hooks().ClearJournal();
    NXSESSION_HDLS* session = SessionTest::Login();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(Asked("IKvsSession.GetTableInfos"), 0);
    // The first of these questions finds the table list empty and loads it; the second spelling
    // and the class id after it use the same list, hence a single GetTableInfos in the journal.
    EXPECT_EQ(NXGetClassFlags_COM(session, u"person"), NXGetClassFlags_COM(session, u"Person"));
    EXPECT_EQ(NXGetClassID_COM(session, u"Manager"), 3);
    EXPECT_EQ(Asked("IKvsSession.GetTableInfos"), 1);

    // The counterpart: with the switch off and the journal emptied, the login alone accounts for
    // one load.
    NXLoadSchemaOnDemandOnly(0);
    face_.Hooks().ClearJournal();
    ASSERT_NE(SessionTest::Login(), nullptr);
    EXPECT_EQ(Asked("IKvsSession.GetTableInfos"), 1);
}

TEST_F(CatalogueTest, TheLongFormatOfAnIndexIsAlwaysTheServers) {
    NXSESSION_HDLS* session = Login();
    ASSERT_NE(session, nullptr);
    // Records the format byte of each server call, so it shows both how often the server was asked
    // and with what value.
    std::vector<int> formats;
    face_.Hooks().Script<&IKvsTable::GetIndexFieldNames>(
        [&](LPCOLESTR, BYTE longFormat, VS_StringVector* names) {
            formats.push_back(longFormat);
            *names = Names({u"Person.name"});
            return S_OK;
        });
    // The caller's 7 stands for any non-zero format and must arrive at the server as 1. The short
    // format afterwards is answered from the class record as "name", so the list of formats still
    // has one entry.
    EXPECT_EQ(
        Listed([&](UINT* n) { return NXGetIndexFields_COM(session, u"person", u"byname", 7, n); }),
        std::vector<std::u16string>{u"Person.name"});
    EXPECT_EQ(
        Listed([&](UINT* n) { return NXGetIndexFields_COM(session, u"Person", u"ByName", 0, n); }),
        std::vector<std::u16string>{u"name"});
    EXPECT_EQ(formats, std::vector<int>{1});
}

TEST_F(CatalogueTest, AServicesAccessIsKeptOnceTheServerAnsweredWithoutError) {
    NXSESSION_HDLS* session = Login();
    ASSERT_NE(session, nullptr);
    face_.Hooks().Script<&IKvsSession::GetServicePrivileges>(
        [](LPCOLESTR, BYTE* rootAccess, BYTE* versionAccess) {
            *rootAccess = 1;
            *versionAccess = 0;
            return S_OK;
        });
    // Makes one call fail, so the first question gets E_FAIL and the following ones reach the
    // script above.
    face_.Hooks().Inject<&IKvsSession::GetServicePrivileges>(E_FAIL, 1);
    // Starting from granted shows that a failed question overwrites the answer with refused
    // instead of leaving the caller's old value standing.
    NXServiceAccess root = NXSA_GRANTED;
    NXServiceAccess version = NXSA_GRANTED;
    EXPECT_NE(NXGetServiceAccess_COM(session, u"Count", &root, &version), 0);
    EXPECT_EQ(root, NXSA_REFUSED);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // 7 is neither granted nor refused, so both results must have been written in this round,
        // including the one answered from the cache.
        root = version = static_cast<NXServiceAccess>(7);
        EXPECT_EQ(NXGetServiceAccess_COM(session, u"Count", &root, &version), 0);
        EXPECT_EQ(root, NXSA_GRANTED);
        EXPECT_EQ(version, NXSA_REFUSED);
    }
    // The failed answer was not kept; the good one was.
    EXPECT_EQ(Asked("IKvsSession.GetServicePrivileges"), 2);
    EXPECT_EQ(NXGetServiceAccess_COM(session, u"Count", nullptr, nullptr), 0);

    // Without a session the answer is -3 and the outputs keep their 7, unlike a failure of the
    // server, which sets the root access to refused.
    root = version = static_cast<NXServiceAccess>(7);
    EXPECT_EQ(NXGetServiceAccess_COM(nullptr, u"Count", &root, &version), -3);
    EXPECT_EQ(root, static_cast<NXServiceAccess>(7));
    EXPECT_EQ(version, static_cast<NXServiceAccess>(7));
}

TEST_F(CatalogueTest, WithoutSignalDefinitionsTheServerIsAskedAgain) {
    NXSESSION_HDLS* session = Login();
    ASSERT_NE(session, nullptr);
    // An empty answer is not kept as a result: each round asks the server again, which makes two
    // calls. Null and 0 come back both times, with 9 again showing that the count is written.
    for (int round = 0; round < 2; ++round) {
        UINT count = 9;
        EXPECT_EQ(NXGetAvailableSignals_COM(session, &count), nullptr);
        EXPECT_EQ(count, 0u);
    }
    EXPECT_EQ(Asked("IKvsSession.GetSignalInfos"), 2);
}

// Same fixture with signal definitions added to the schema, since the default schema has none, as
// the test before this one relies on.
class SignalCatalogueTest : public CatalogueTest {
  protected:
    SignalCatalogueTest() : CatalogueTest(std::string(facetest::kSchema) + facetest::kSignals) {}
};

TEST_F(SignalCatalogueTest, SignalDefinitionsAreLoadedOnceAndFoundWithoutRegardToCase) {
    NXSESSION_HDLS* session = Login();
    ASSERT_NE(session, nullptr);
    // The arguments first: the definitions they load are listed once.
    UINT count = 0;
    const SvcArgInfo* args = NXGetSignalArgsInfo_COM(session, u"lowSTOCK", &count);
    // An ASSERT, because the loop below indexes the three expected rows by this count.
    ASSERT_EQ(count, 3u);
    struct Expected {
        const char16_t* name;
        NXFieldType type;
    };
    const Expected expected[] = {
        {u"minimum", NXFT_INT}, {u"who", NXFT_OBJECT_REF}, {u"since", NXFT_DATETIME}};
    for (UINT i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(args[i].name, nullptr);
        EXPECT_EQ(std::u16string(args[i].name), expected[i].name);
        EXPECT_EQ(args[i].type, expected[i].type);
        EXPECT_EQ(args[i].mandatory, 0);
        EXPECT_EQ(args[i].isArray, 0);
    }
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(Listed([&](UINT* n) { return NXGetAvailableSignals_COM(session, n); }),
                  std::vector<std::u16string>{u"LowStock"});
    }
    // By now the definitions are loaded, so an unknown name is answered from them and adds no
    // server call: the journal shows one for the whole test.
    count = 9;
    EXPECT_EQ(NXGetSignalArgsInfo_COM(session, u"None", &count), nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(Asked("IKvsSession.GetSignalInfos"), 1);
}

// What transactions and cursors take from their session's catalogue: the
// class's table interface, field records converted, class names by id.
TEST_F(CatalogueTest, TransactionsAndCursorsUseTheSessionsTablesAndFieldConversion) {
    NXSESSION_HDLS* session = Login();
    const KCSmartPtr<APISession_COM> proxy = GetAPIObject<APISession_COM>(session);
    ASSERT_NE(proxy, nullptr);

    // The interfaces stand by the classes' positions: each names its own
    // class's id.
    for (const char16_t* name : {u"Person", u"MANAGER", u"person"}) {
        SCOPED_TRACE(KCString(name).AsUTF8());
        const com::Ptr<IKvsTable> table = proxy->FindTable(KCString(name));
        ASSERT_TRUE(table);
        LONG id = -1;
        ASSERT_EQ(table->GetClassId(&id), S_OK);
        EXPECT_EQ(id, NXGetClassID_COM(session, name));
    }
    EXPECT_FALSE(proxy->FindTable(KCString(u"None")));
    EXPECT_EQ(std::u16string(proxy->GetClassNameW(NXGetClassID_COM(session, u"Manager"))),
              u"Manager");
    EXPECT_EQ(proxy->GetClassNameW(99), nullptr);

    // The fields point into the deque, so both are declared outside the block that holds the
    // server's records. A deque does not move its elements when it grows at the end, so the second
    // conversion leaves the name pointers of the first valid; a vector could move them.
    std::vector<FieldInfo> unnamed;
    std::vector<FieldInfo> named;
    std::deque<KCString> texts;
    {
        // The server's records go before the fields are read: the fields
        // hold copies.
        std::u16string partner = u"partner";
        std::u16string empty;
        std::u16string target = u"Manager";
        std::u16string code = u"code";
        std::u16string fallback = u"none";
        OLECHAR* linkFields[] = {code.data()};
        // Built without names so that nothing is allocated: the members set below point into the
        // local strings, which free themselves at the end of the block, and must not be passed to
        // a function that frees records.
        VS_FieldInfo records[3] = {Field(nullptr, VS_FT_LINK), Field(nullptr, VS_FT_ENUM),
                                   Field(nullptr, VS_FT_NULL)};
        records[0].name = partner.data();
        records[0].refTable = target.data();
        // 3 sets bits 0 and 1, so the field must come out both required and computed. The list id
        // 4 on the next line belongs to no enumeration and must turn into -1.
        records[0].flags = 3;
        records[0].valueListId = 4;
        records[0].link.fields = {1, linkFields};
        records[0].defaultValue.type = VS_FT_STRING;
        records[0].defaultValue.value.strVal = fallback.data();
        records[1].name = empty.data();
        records[1].valueListId = 7;
        // 2 sets bit 1 alone, so this field must not be required. Its empty name, set above, has
        // to come out as null.
        records[1].flags = 2;
        const VS_FieldInfoVector vector{3, records};
        // The empty class name converts the records without touching any class; the call after it
        // also adds the link index and the default value to Person. The converted fields must be
        // alike, which is why the loop below checks both vectors against the same cases.
        proxy->DecodeFieldDescription(unnamed, texts, vector, KCString());
        proxy->DecodeFieldDescription(named, texts, vector, KCString(u"person"));
    }
    struct Case {
        const char* what;
        int actual;
        int expected;
    };
    for (const std::vector<FieldInfo>* fields : {&unnamed, &named}) {
        ASSERT_EQ(fields->size(), 3u);
        const FieldInfo& link = (*fields)[0];
        const FieldInfo& list = (*fields)[1];
        ASSERT_NE(link.name, nullptr);
        EXPECT_EQ(std::u16string(link.name), u"partner");
        ASSERT_NE(link.refTable, nullptr);
        EXPECT_EQ(std::u16string(link.refTable), u"Manager");
        EXPECT_EQ(list.name, nullptr);
        const Case cases[] = {
            {"link type", link.type, NXFT_LINK},
            {"required from bit 0", link.required, 1},
            {"computed from bit 1", link.computed, 1},
            {"the whole flag word", link.flags, 3},
            {"a list id only for an enumeration", link.valueListId, -1},
            {"an enumeration's list id", list.valueListId, 7},
            {"not required", list.required, 0},
            {"server type 15 is the null type", (*fields)[2].type, NXFT_NULL},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(c.actual, c.expected);
        }
    }
    // Only the class's own conversion made the link a local index of it
    // with the default value; the unnamed one would have asked the server.
    face_.Hooks().ClearJournal();
    // The index is found under other letters and its field "code" comes from the converted link
    // record. The journal was emptied just before, so the 0 below shows that the table interface
    // was not asked for it.
    EXPECT_EQ(
        Listed([&](UINT* n) { return NXGetIndexFields_COM(session, u"Person", u"PARTNER", 0, n); }),
        std::vector<std::u16string>{u"code"});
    EXPECT_EQ(Asked("IKvsTable.GetIndexFieldNames"), 0);
    for (const std::u16string& name :
         Listed([&](UINT* n) { return NXGetGlobalIndexes_COM(session, u"Person", n); })) {
        EXPECT_NE(name, u"partner");
    }
    const RecordField* value = NXGetFieldDefaultValue_COM(session, u"Person", u"partner");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(std::u16string(value->value.text), u"none");
}

}  // namespace
}  // namespace servertest
