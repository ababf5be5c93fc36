// The face's cursors and SQL statements over the object store: what they
// read is what the store holds; what they write is read back through the
// store's own session once committed.
#include <climits>
#include <string>
#include <vector>

#include "FaceTesting.h"
#include "KCCondition.h"
#include "StandinErrors.h"
#include "records/VSRecords.h"

namespace facetest {
namespace {

using Texts = std::vector<std::string>;
using facetest::TextOf;

// What a move or read returns when there is no row to go to. The tests compare with it exactly, so
// that reaching an end is not confused with another failure.
constexpr HRESULT kNoMoreRows = ServerCode(1011);

// "id:value|value" of a record.
std::string TextOf(const VS_Record& row) {
    // A record 2 with the values Bob and 41 becomes "2:Bob|41". The id comes first so that a test
    // can tell apart rows with equal values.
    std::string text = std::to_string(row.recordId) + ":";
    for (ULONG i = 0; i < row.values.count; ++i) {
        // Calls the overload for a single value. The using declaration above is needed for that:
        // without it, the function defined here would hide the one of the enclosing namespace.
        text += (i == 0 ? "" : "|") + TextOf(row.values.data[i]);
    }
    return text;
}

// A cursor request that owns its texts, built as a chain of settings.
struct Request {
    // Replaces the default list, which asks for name alone.
    Request& Fields(std::vector<std::u16string> names) {
        fields = std::move(names);
        return *this;
    }
    Request& Filter(std::u16string text) {
        filter = std::move(text);
        return *this;
    }
    Request& Distinct(std::vector<std::u16string> names) {
        distinct = std::move(names);
        return *this;
    }
    // Adds to the list where the other settings replace, so the order of the calls is the order of
    // the sort fields.
    Request& Sort(std::u16string name, bool descend) {
        sort.emplace_back(std::move(name), descend);
        return *this;
    }
    Request& Index(std::u16string name, bool descend = false) {
        index = std::move(name);
        descending = descend;
        return *this;
    }

    std::vector<std::u16string> fields{u"name"};
    std::u16string filter;
    std::vector<std::u16string> distinct;
    std::vector<std::pair<std::u16string, bool>> sort;
    std::u16string index;
    bool descending = false;

    // Backing arrays for the description that Build returns. They are members and not locals of
    // Build, because the description only points to them.
    std::vector<OLECHAR*> fieldPointers;
    std::vector<OLECHAR*> distinctPointers;
    std::vector<VS_SortField> sortFields;

    // Turns the settings into the plain structure that the interface takes. The result owns
    // nothing: its pointers lead into this request's strings and arrays, so the request must
    // outlive its use, and a later change or a second Build makes an earlier description stale.
    // The arrays are cleared first, so that building twice does not double the fields.
    VS_CursorSpec Build() {
        fieldPointers.clear();
        distinctPointers.clear();
        sortFields.clear();
        // Taken by reference, because the pointer stored must be that of the request's own string;
        // a copy would be gone after its turn of the loop.
        for (std::u16string& f : fields) {
            fieldPointers.push_back(f.data());
        }
        for (std::u16string& d : distinct) {
            distinctPointers.push_back(d.data());
        }
        for (auto& [name, desc] : sort) {
            sortFields.push_back(VS_SortField{name.data(), desc ? 1 : 0});
        }
        VS_CursorSpec description{};
        description.fieldNames = {static_cast<ULONG>(fieldPointers.size()), fieldPointers.data()};
        // A filter that was not set is sent as null, not as an empty text; the index name below is
        // treated alike.
        description.filter = filter.empty() ? nullptr : filter.data();
        description.distinctFields = {static_cast<ULONG>(distinctPointers.size()),
                                      distinctPointers.data()};
        // The order kind is 1 as soon as there is a sort field. The index name is sent regardless
        // of it, which is how a test can ask for both and see which one wins.
        description.orderKind = sort.empty() ? 0 : 1;
        description.sortFieldCount = static_cast<ULONG>(sortFields.size());
        description.sortFields = sortFields.data();
        description.indexName = index.empty() ? nullptr : index.data();
        description.indexDescending = descending ? 1 : 0;
        return description;
    }
};

// Gives each test the same six people: record ids 1, 2 and 11 to 14, which an unsorted cursor has
// at positions 0 to 5. Many expected rows and positions rest on these ids, so a new person belongs
// after Max, and adding one still changes the counts.
class FaceCursorTest : public FaceTest {
  protected:
    FaceCursorTest() {
        // People 11 to 14 (after the project) beside Ada (1, 36) and Bob (2, 41), and a manager.
        Committed(u"INSERT INTO Person (name, age) VALUES ('Cy', 25)");
        Committed(u"INSERT INTO Person (name, age) VALUES ('Dee', 41)");
        Committed(u"INSERT INTO Person (name, age) VALUES ('Eve', 30)");
        Committed(u"INSERT INTO Manager (name, age) VALUES ('Max', 50)");
        // The login follows the inserts, so the session starts with all six people committed.
        session_ = LogIn(&root_);
        const auto tables = Tables(session_.Get());
        // The tables come in the order of the schema's classes: Person first, Task second.
        person_ = tables[0];
        task_ = tables[1];
    }

    // Opens a cursor over Person, in the root transaction unless another is given. The request is
    // not const because Build fills its arrays, and it has to live through the call, as the
    // description points into it.
    HRESULT Open(Request& request, com::Ptr<IKvsCursor>* cursor, LONG* rows,
                 IKvsTransaction* transaction = nullptr) {
        const VS_CursorSpec description = request.Build();
        return (transaction != nullptr ? transaction : root_.Get())
            ->OpenCursor(person_.Get(), &description, rows, cursor->Out());
    }

    // Every row from the first, read one by one.
    static Texts Rows(IKvsCursor* cursor) {
        Texts rows;
        // A cursor without rows cannot move to a first one, and the list is then empty. Any other
        // failure of the move looks the same here, so tests that expect no rows check the count or
        // the result of the opening as well.
        if (cursor->MoveFirst() != S_OK) {
            return rows;
        }
        LONG position = -1;
        LONG count = 0;
        // The first turn reads the row that MoveFirst stands on, and later turns step forward;
        // rows.empty() tells them apart, as a successful read adds a row. The first result other
        // than S_OK ends the loop, and it has to be the end of the rows. The cursor is left on its
        // last row.
        for (HRESULT read = S_OK; read == S_OK;) {
            ComRetVal<VS_Record> row;
            read = rows.empty() ? cursor->ReadCurrent(row.Out(), &position, nullptr)
                                : cursor->ReadNext(row.Out(), &position, &count);
            if (read == S_OK) {
                rows.push_back(TextOf(row.Get()));
            } else {
                EXPECT_EQ(read, kNoMoreRows);
            }
        }
        return rows;
    }

    com::Ptr<IKvsTransaction> root_;
    com::Ptr<IKvsSession> session_;
    com::Ptr<IKvsTable> person_;
    com::Ptr<IKvsTable> task_;
};

TEST_F(FaceCursorTest, TheSpecificationChoosesTheRowsAndTheirOrder) {
    struct Case {
        const char* what;
        Request request;
        Texts rows;
    };
    // Built with KCCondition because the store takes filters in native form only; the next test
    // has plain SQL text refused. At 36 or more it keeps Ada (36), Bob and Dee (41) and Max (50),
    // and drops Cy (25) and Eve (30).
    const std::u16string older(
        KCCondition(u"age", KCCondition::kGreaterOrEqual, 36).ToString(true).view());
    // Bob and Dee share the age 41 and decide two cases. Sorted by age descending they still come
    // by rising record id, 2 before 12, so the direction does not apply to ties. With age distinct
    // the first of them stays, which gives 2:41 and leaves five rows of six.
    Case cases[] = {
        {"every person, managers too, by record id",
         Request(),
         {"1:Ada", "2:Bob", "11:Cy", "12:Dee", "13:Eve", "14:Max"}},
        {"a filter in native form",
         Request().Filter(older),
         {"1:Ada", "2:Bob", "12:Dee", "14:Max"}},
        {"sort fields, ties by record id",
         Request().Fields({u"name", u"age"}).Sort(u"age", true),
         {"14:Max|50", "2:Bob|41", "12:Dee|41", "1:Ada|36", "13:Eve|30", "11:Cy|25"}},
        {"sort fields win over an index",
         Request().Sort(u"age", false).Index(u"ByName", true),
         {"11:Cy", "13:Eve", "1:Ada", "2:Bob", "12:Dee", "14:Max"}},
        {"an index",
         Request().Index(u"ByName"),
         {"1:Ada", "2:Bob", "11:Cy", "12:Dee", "13:Eve", "14:Max"}},
        {"an index descending",
         Request().Index(u"byname", true),
         {"14:Max", "13:Eve", "12:Dee", "11:Cy", "2:Bob", "1:Ada"}},
        {"distinct fields keep the first row of each value",
         Request().Fields({u"age"}).Distinct({u"age"}).Sort(u"age", false),
         {"11:25", "13:30", "1:36", "2:41", "14:50"}},
        {"empty field names are skipped",
         Request().Fields({u"", u"name", u""}).Filter(older),
         {"1:Ada", "2:Bob", "12:Dee", "14:Max"}},
    };
    // The cases are not const, since opening a cursor builds the description inside the request.
    for (Case& c : cases) {
        com::Ptr<IKvsCursor> cursor;
        LONG count = -1;
        ASSERT_EQ(Open(c.request, &cursor, &count), S_OK) << c.what;
        // The count given on opening is that of the rows after filter and distinct, not of the
        // whole table.
        EXPECT_EQ(count, static_cast<LONG>(c.rows.size())) << c.what;
        EXPECT_EQ(Rows(cursor.Get()), c.rows) << c.what;
    }
}

TEST_F(FaceCursorTest, ASpecificationTheStoreCannotRunIsRefusedAndMakesNoCursor) {
    struct Case {
        const char* what;
        Request request;
        HRESULT result;
    };
    Case cases[] = {
        {"an unknown field", Request().Fields({u"name", u"shoeSize"}),
         ServerCode(standin::kErrorUnknownName)},
        {"an unknown sort field", Request().Sort(u"shoeSize", false),
         ServerCode(standin::kErrorUnknownName)},
        {"an unknown distinct field", Request().Distinct({u"shoeSize"}),
         ServerCode(standin::kErrorUnknownName)},
        {"an unknown index", Request().Index(u"ByShoeSize"),
         ServerCode(standin::kErrorUnknownName)},
        {"a filter that is no native condition", Request().Filter(u"name = 'Ada'"),
         ServerCode(standin::kErrorUntranslatable)},
    };
    for (Case& c : cases) {
        com::Ptr<IKvsCursor> cursor;
        LONG count = -1;
        // The refusal must come from opening the cursor, not from a first read later on, and no
        // cursor may be handed out with it.
        EXPECT_EQ(Open(c.request, &cursor, &count), c.result) << c.what;
        EXPECT_FALSE(cursor) << c.what;
    }
    // Counts that promise more than their arrays hold are not read.
    VS_CursorSpec description{};
    description.fieldNames = {3, nullptr};
    com::Ptr<IKvsCursor> cursor;
    LONG count = -1;
    EXPECT_EQ(root_->OpenCursor(person_.Get(), &description, &count, cursor.Out()), E_INVALIDARG);
    // No names and no array agree with each other, so the field list is no longer at fault. What
    // is refused now is the sort list: two fields promised, with a null array from the zeroed
    // structure.
    description.fieldNames = {0, nullptr};
    description.orderKind = 1;
    description.sortFieldCount = 2;
    EXPECT_EQ(root_->OpenCursor(person_.Get(), &description, &count, cursor.Out()), E_INVALIDARG);
    // With this count at 0 as well, the counts promise nothing more, and the missing table is what
    // remains to be refused. It is answered as an unknown name and not as an invalid argument.
    description.sortFieldCount = 0;
    EXPECT_EQ(root_->OpenCursor(nullptr, &description, &count, cursor.Out()),
              ServerCode(standin::kErrorUnknownName));
}

TEST_F(FaceCursorTest, MovesAndReadsFollowThePositionAndStopAtTheEnds) {
    Request request;
    com::Ptr<IKvsCursor> cursor;
    LONG count = 0;
    ASSERT_EQ(Open(request, &cursor, &count), S_OK);
    ASSERT_EQ(count, 6);

    enum Op { kFirst, kNext, kPrevious, kLast, kTo, kToRecord, kReadNext, kReadPrevious };
    struct Step {
        Op op;
        // A position for kTo and a record id for kToRecord; the other steps ignore it.
        LONG argument;
        HRESULT result;
        LONG position;  // afterwards, as ReadCurrent gives it
        const char* row;
    };
    // The steps form one walk: each starts where the last one stopped, from row 0 of the new
    // cursor, so none can be moved or removed alone. A move that fails leaves the position as it
    // was: with six rows, going to 6 from position 2 stays at 2. The record ids differ from the
    // positions from Cy on, so kToRecord with 13 must arrive at 4.
    const Step steps[] = {
        {kNext, 0, S_OK, 1, "2:Bob"},
        {kPrevious, 0, S_OK, 0, "1:Ada"},
        {kPrevious, 0, kNoMoreRows, 0, "1:Ada"},
        {kReadPrevious, 0, kNoMoreRows, 0, "1:Ada"},
        {kLast, 0, S_OK, 5, "14:Max"},
        {kNext, 0, kNoMoreRows, 5, "14:Max"},
        {kReadNext, 0, kNoMoreRows, 5, "14:Max"},
        {kTo, 2, S_OK, 2, "11:Cy"},
        {kTo, 6, kNoMoreRows, 2, "11:Cy"},
        {kTo, -1, kNoMoreRows, 2, "11:Cy"},
        {kTo, INT_MAX, kNoMoreRows, 2, "11:Cy"},
        {kReadNext, 0, S_OK, 3, "12:Dee"},
        {kReadPrevious, 0, S_OK, 2, "11:Cy"},
        {kToRecord, 13, S_OK, 4, "13:Eve"},
        {kToRecord, 99, kNoMoreRows, 4, "13:Eve"},
        {kToRecord, -1, kNoMoreRows, 4, "13:Eve"},
        {kFirst, 0, S_OK, 0, "1:Ada"},
    };
    for (const Step& step : steps) {
        const std::string what = "step to " + std::string(step.row);
        LONG position = -1;
        LONG rows = -1;
        ComRetVal<VS_Record> read;
        // No step expects E_FAIL, so an operation that the switch does not handle fails its check.
        HRESULT result = E_FAIL;
        switch (step.op) {
            case kFirst:
                result = cursor->MoveFirst();
                break;
            case kNext:
                result = cursor->MoveNext();
                break;
            case kPrevious:
                result = cursor->MovePrevious();
                break;
            case kLast:
                result = cursor->MoveLast();
                break;
            case kTo:
                result = cursor->MoveTo(step.argument);
                break;
            case kToRecord:
                result = cursor->MoveToRecord(step.argument, &position);
                break;
            case kReadNext:
                result = cursor->ReadNext(read.Out(), &position, &rows);
                break;
            case kReadPrevious:
                result = cursor->ReadPrevious(read.Out(), &position, &rows);
                break;
        }
        EXPECT_EQ(result, step.result) << what;
        // The reading moves report position and row count even when there is nothing to read:
        // ReadNext on the last row gives 5 and 6 with kNoMoreRows. The record itself is compared
        // only after success.
        if (step.op == kReadNext || step.op == kReadPrevious) {
            EXPECT_EQ(position, step.position) << what;
            EXPECT_EQ(rows, 6) << what;
            if (result == S_OK) {
                EXPECT_EQ(TextOf(read.Get()), step.row) << what;
            }
        }
        ComRetVal<VS_Record> current;
        // ReadCurrent does not move the cursor, so it can check the position after every step
        // without disturbing the next one.
        ASSERT_EQ(cursor->ReadCurrent(current.Out(), &position, nullptr), S_OK) << what;
        EXPECT_EQ(position, step.position) << what;
        EXPECT_EQ(TextOf(current.Get()), step.row) << what;
        LONG id = -1;
        ASSERT_EQ(cursor->GetCurrentRecordId(&id), S_OK) << what;
        // Compares the id with the part of the expected text before the colon: "13:Eve" gives
        // "13".
        EXPECT_EQ(std::to_string(id),
                  std::string(step.row).substr(0, std::string(step.row).find(':')))
            << what;
    }

    LONG comparison = 0;
    EXPECT_EQ(cursor->CompareRecords(2, 13, &comparison), S_OK);
    // The answer tells how the first record stands to the second: 1 for before, as 2 and 13, then
    // 3 for after, as 14 and 1, and 2 for the same record. An id the store does not know is an
    // error, not a fourth answer.
    EXPECT_EQ(comparison, 1);
    EXPECT_EQ(cursor->CompareRecords(14, 1, &comparison), S_OK);
    EXPECT_EQ(comparison, 3);
    EXPECT_EQ(cursor->CompareRecords(12, 12, &comparison), S_OK);
    EXPECT_EQ(comparison, 2);
    EXPECT_EQ(cursor->CompareRecords(12, 99, &comparison), ServerCode(standin::kErrorNoSuchObject));

    KCCondition young(u"age", KCCondition::kLess, 31);
    LONG position = -1;
    ASSERT_EQ(cursor->MoveToFirstMatch(young.ToString(true).c_str(), &position), S_OK);
    // Ada (36) and Bob (41) are not below 31, so the first match is Cy (25) at position 2.
    EXPECT_EQ(position, 2);
    KCCondition nobody(u"age", KCCondition::kGreater, 99);
    EXPECT_EQ(cursor->MoveToFirstMatch(nobody.ToString(true).c_str(), &position), kNoMoreRows);
}

TEST_F(FaceCursorTest, ABatchHoldsTheRowsThereAreAndNeverMore) {
    Request request;
    com::Ptr<IKvsCursor> cursor;
    LONG count = 0;
    ASSERT_EQ(Open(request, &cursor, &count), S_OK);
    struct Case {
        LONG first;
        LONG count;
        HRESULT result;
        Texts rows;
    };
    // A batch that reaches past the end gives the rows there are: from 4, ten wanted, two come. A
    // start beyond the last row is still a success with no rows, but a negative start or a count
    // below 1 is refused. The case of 3 and INT_MAX has a sum that does not fit 32 bits, so the
    // end of the batch cannot be found by adding the two as they are.
    const Case cases[] = {
        {0, 2, S_OK, {"1:Ada", "2:Bob"}},
        {4, 10, S_OK, {"13:Eve", "14:Max"}},
        {6, 10, S_OK, {}},
        {INT_MAX, 10, S_OK, {}},
        {3, INT_MAX, S_OK, {"12:Dee", "13:Eve", "14:Max"}},
        // A fetch size of 2^31 arrives as INT_MIN.
        {0, INT_MIN, E_INVALIDARG, {}},
        {0, 0, E_INVALIDARG, {}},
        {-1, 5, E_INVALIDARG, {}},
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.first) + "+" + std::to_string(c.count);
        ComRetVal<VS_RecordVector> batch;
        LONG start = -1;
        LONG returned = -1;
        EXPECT_EQ(cursor->FetchBatch(c.first, c.count, batch.Out(), &start, nullptr, &returned),
                  c.result)
            << what;
        // A refused call has no batch to compare, and the outputs are not looked at.
        if (c.result != S_OK) {
            continue;
        }
        EXPECT_EQ(start, c.first) << what;
        EXPECT_EQ(returned, static_cast<LONG>(c.rows.size())) << what;
        ASSERT_EQ(batch.Get().count, c.rows.size()) << what;
        Texts rows;
        for (ULONG i = 0; i < batch.Get().count; ++i) {
            rows.push_back(TextOf(batch.Get().data[i]));
        }
        EXPECT_EQ(rows, c.rows) << what;
        // The server stands on the batch's first row; after a batch past the
        // end, on none.
        ComRetVal<VS_Record> current;
        LONG position = -1;
        // Shows that fetching moves the cursor. Each batch names its first row itself, so the case
        // after one that left no current row is not affected.
        const HRESULT read = cursor->ReadCurrent(current.Out(), &position, nullptr);
        EXPECT_EQ(read, c.rows.empty() ? kNoMoreRows : S_OK) << what;
        if (read == S_OK) {
            EXPECT_EQ(TextOf(current.Get()), c.rows.front()) << what;
        }
    }
}

TEST_F(FaceCursorTest, ChangesThroughACursorReachTheStoreAndTheCursorSeesThem) {
    // All changes are made in a child transaction, so the store's own session must not see them
    // before the commit at the end.
    com::Ptr<IKvsTransaction> child = Begin(root_.Get(), u"T");
    Request request;
    request.fields = {u"name", u"age"};
    com::Ptr<IKvsCursor> cursor;
    LONG count = 0;
    ASSERT_EQ(Open(request, &cursor, &count, child.Get()), S_OK);

    // Bob's age, changed on his row.
    ASSERT_EQ(cursor->MoveTo(1), S_OK);
    OLECHAR age[] = u"age";
    OLECHAR* names[] = {age};
    _VS_FieldValue values[1]{};
    values[0].type = VS_FT_INT;
    values[0].value.lVal = 42;
    const VS_StringVector nameVector{1, names};
    const VS_FieldValueVector valueVector{1, values};
    // Only the named field is written. The cursor stays on the row, so the read that follows shows
    // the new age beside the old name.
    ASSERT_EQ(cursor->SetCurrentValues(&nameVector, &valueVector), S_OK);
    ComRetVal<VS_Record> current;
    LONG position = -1;
    ASSERT_EQ(cursor->ReadCurrent(current.Out(), &position, nullptr), S_OK);
    EXPECT_EQ(TextOf(current.Get()), "2:Bob|42");

    // A new person, found by the cursor under its new record id.
    OLECHAR name[] = u"name";
    OLECHAR fay[] = u"Fay";
    OLECHAR* newNames[] = {name, age};
    // Values belong to names by their place: the first is the name, the second the age.
    _VS_FieldValue newValues[2]{};
    newValues[0].type = VS_FT_STRING;
    newValues[0].value.strVal = fay;
    newValues[1].type = VS_FT_INT;
    newValues[1].value.lVal = 19;
    const VS_StringVector newNameVector{2, newNames};
    const VS_FieldValueVector newValueVector{2, newValues};
    LONG made = -1;
    LONG extra[2] = {-1, -1};
    ASSERT_EQ(
        cursor->InsertRow(&newNameVector, &newValueVector, nullptr, &made, &extra[0], &extra[1]),
        S_OK);
    // New ids rise, so this one lies beyond Max's 14. The cursor is in the order of record ids,
    // which puts the new row last, at position 6 of seven.
    ASSERT_GT(made, 14);
    ASSERT_EQ(cursor->MoveToRecord(made, &position), S_OK);
    EXPECT_EQ(position, 6);
    LONG rows = 0;
    ASSERT_EQ(cursor->GetRowCount(&rows), S_OK);
    EXPECT_EQ(rows, 7);

    // Cy deleted: the cursor's rows close up.
    ASSERT_EQ(cursor->MoveTo(2), S_OK);
    // Position 2 is Cy. Once he is gone Dee moves up from 3 to 2 and is the current row without a
    // further move, and seven rows become six.
    ASSERT_EQ(cursor->DeleteCurrent(), S_OK);
    ASSERT_EQ(cursor->GetRowCount(&rows), S_OK);
    EXPECT_EQ(rows, 6);
    ComRetVal<VS_Record> afterDelete;
    ASSERT_EQ(cursor->ReadCurrent(afterDelete.Out(), &position, nullptr), S_OK);
    EXPECT_EQ(TextOf(afterDelete.Get()), "12:Dee|41");

    // A write the store refuses changes nothing: an unknown field, a
    // creation whose values cannot all be written.
    OLECHAR shoe[] = u"shoeSize";
    OLECHAR* badNames[] = {shoe};
    const VS_StringVector badNameVector{1, badNames};
    // One name and one value, so the counts agree and the refusal is about the name itself.
    EXPECT_EQ(cursor->SetCurrentValues(&badNameVector, &valueVector),
              ServerCode(standin::kErrorUnknownName));
    OLECHAR* badNewNames[] = {name, shoe};
    const VS_StringVector badNewNameVector{2, badNewNames};
    // The first of the two names is valid. The commit below must show no person made from that
    // half.
    EXPECT_EQ(
        cursor->InsertRow(&badNewNameVector, &newValueVector, nullptr, &made, nullptr, nullptr),
        ServerCode(standin::kErrorUnknownName));
    // Two names are claimed for one value, and the array holds only one pointer, so the counts
    // have to be compared before the names are read.
    const VS_StringVector tooMany{2, names};
    EXPECT_EQ(cursor->SetCurrentValues(&tooMany, &valueVector), E_INVALIDARG);

    // Nothing has left the child yet: Bob is still 41, Cy is still there and Fay is not.
    EXPECT_EQ(Committed(u"SELECT name, age FROM Person ORDER BY id"),
              (Texts{"Ada|36", "Bob|41", "Cy|25", "Dee|41", "Eve|30", "Max|50"}));
    ComRetVal<VS_ErrorInfoVector> errors;
    ASSERT_EQ(child->Commit(0, errors.Out()), S_OK);
    EXPECT_EQ(Committed(u"SELECT name, age FROM Person ORDER BY id"),
              (Texts{"Ada|36", "Bob|42", "Dee|41", "Eve|30", "Max|50", "Fay|19"}));
}

TEST_F(FaceCursorTest, AChildCursorReadsWhatAnIndexLinksToItsParent) {
    LONG task1 = -1;
    LONG task2 = -1;
    com::Ptr<IKvsObject> first = Make(root_.Get(), u"Task", u"title", u"Paint", &task1);
    com::Ptr<IKvsObject> second = Make(root_.Get(), u"Task", u"title", u"Clean", &task2);
    // A reference is written as the record id of its object, in lVal; 1 is Ada, who thereby owns
    // both tasks.
    _VS_FieldValue owner{};
    owner.type = VS_FT_OBJECT_REF;
    owner.value.lVal = 1;
    ASSERT_EQ(first->SetValue(u"owner", &owner), S_OK);
    ASSERT_EQ(second->SetValue(u"owner", &owner), S_OK);
    // Project 10 gets Bob, a plain person, and Max, a manager, so that the case asking for
    // managers has one member to keep and one to leave out.
    ASSERT_EQ(root_->Link(10, u"members", 2), S_OK);
    ASSERT_EQ(root_->Link(10, u"members", 14), S_OK);

    struct Case {
        const char* what;
        LONG parent;
        const char16_t* index;
        const char16_t* table;
        const char16_t* field;
        HRESULT result;
        Texts rows;
    };
    // Without a table name the rows are of whatever class the link leads to. Manager narrows them,
    // since it derives from Person, whereas Task is no kind of Person and is refused. A parent
    // that exists but has no links gives an empty cursor; a parent that does not exist is an
    // error.
    const Case cases[] = {
        {"the tasks an owner's field refers to",
         1,
         u"tasks",
         nullptr,
         u"title",
         S_OK,
         {std::to_string(task1) + ":Paint", std::to_string(task2) + ":Clean"}},
        {"the members an NN link holds",
         10,
         u"members",
         nullptr,
         u"name",
         S_OK,
         {"2:Bob", "14:Max"}},
        {"the members of a derived class", 10, u"members", u"Manager", u"name", S_OK, {"14:Max"}},
        {"a parent without links", 2, u"tasks", nullptr, u"title", S_OK, {}},
        {"an unknown index",
         1,
         u"friends",
         nullptr,
         u"name",
         ServerCode(standin::kErrorUnknownName),
         {}},
        {"a class outside the link",
         10,
         u"members",
         u"Task",
         u"title",
         ServerCode(standin::kErrorUnknownName),
         {}},
        {"an unknown parent",
         99,
         u"tasks",
         nullptr,
         u"title",
         ServerCode(standin::kErrorNoSuchObject),
         {}},
    };
    for (const Case& c : cases) {
        // The description takes pointers to writable text, so the literals of the case are copied
        // into strings that live through the call.
        std::u16string field(c.field);
        std::u16string table = c.table != nullptr ? c.table : u"";
        OLECHAR* names[] = {field.data()};
        VS_ChildCursorSpec description{};
        description.fieldNames = {1, names};
        description.tableName = c.table != nullptr ? table.data() : nullptr;
        com::Ptr<IKvsCursor> cursor;
        LONG count = -1;
        ASSERT_EQ(root_->OpenChildCursor(c.parent, c.index, &description, &count, cursor.Out()),
                  c.result)
            << c.what;
        if (c.result == S_OK) {
            EXPECT_EQ(count, static_cast<LONG>(c.rows.size())) << c.what;
            EXPECT_EQ(Rows(cursor.Get()), c.rows) << c.what;
        }
    }
}

TEST_F(FaceCursorTest, FieldDescriptionsFollowTheFieldList) {
    LONG task = -1;
    com::Ptr<IKvsObject> made = Make(root_.Get(), u"Task", u"title", u"Paint", &task);
    _VS_FieldValue owner{};
    owner.type = VS_FT_OBJECT_REF;
    owner.value.lVal = 2;
    ASSERT_EQ(made->SetValue(u"owner", &owner), S_OK);

    OLECHAR title[] = u"title";
    // The dotted name follows the reference: owner leads to person 2, whose name is Bob. The
    // column is described by the field at the end of the chain, hence a string of length 40 as in
    // Person, under the full dotted name.
    OLECHAR chain[] = u"owner.name";
    OLECHAR* names[] = {title, chain};
    VS_CursorSpec description{};
    description.fieldNames = {2, names};
    com::Ptr<IKvsCursor> cursor;
    LONG count = 0;
    ASSERT_EQ(root_->OpenCursor(task_.Get(), &description, &count, cursor.Out()), S_OK);
    ComRetVal<VS_FieldInfoVector> fields;
    ComStringRetVal table;
    ASSERT_EQ(cursor->GetFieldInfos(fields.Out(), table.Out()), S_OK);
    EXPECT_EQ(KCString(table.Get()), u"Task");
    ASSERT_EQ(fields.Get().count, 2u);
    EXPECT_EQ(KCString(fields.Get().data[0].name), u"title");
    EXPECT_EQ(fields.Get().data[0].type, VS_FT_STRING);
    EXPECT_EQ(KCString(fields.Get().data[1].name), u"owner.name");
    EXPECT_EQ(fields.Get().data[1].type, VS_FT_STRING);
    EXPECT_EQ(fields.Get().data[1].length, 40);
    EXPECT_EQ(Rows(cursor.Get()), (Texts{std::to_string(task) + ":Paint|Bob"}));

    OLECHAR* changed[] = {chain};
    const VS_StringVector changedVector{1, changed};
    // Changes the fields of the open cursor; the rows stay the same, and Rows reads them again
    // from the first.
    ASSERT_EQ(cursor->ChangeFieldList(&changedVector), S_OK);
    EXPECT_EQ(Rows(cursor.Get()), (Texts{std::to_string(task) + ":Bob"}));
    OLECHAR unknown[] = u"owner.shoeSize";
    OLECHAR* refused[] = {unknown};
    const VS_StringVector refusedVector{1, refused};
    // A refused list must leave the earlier one in force, so the rows read after it are unchanged.
    EXPECT_EQ(cursor->ChangeFieldList(&refusedVector), ServerCode(standin::kErrorUnknownName));
    EXPECT_EQ(Rows(cursor.Get()), (Texts{std::to_string(task) + ":Bob"}));
}

TEST_F(FaceCursorTest, AStatementRunsInItsTransactionAndDescribesWhatItGave) {
    com::Ptr<IKvsTransaction> child = Begin(root_.Get(), u"T");
    com::Ptr<IKvsSQLStatement> statement;
    ASSERT_EQ(child->CreateSQLStatement(statement.Out()), S_OK);

    LONG kind = 0;
    com::Ptr<IKvsCursor> cursor;
    ULONG rows = 0;
    // Nothing has been executed yet, so there is no result to describe, and that is an error of
    // state.
    EXPECT_EQ(statement->GetResultInfo(&kind, cursor.Out(), &rows),
              ServerCode(standin::kErrorTransactionState));
    EXPECT_EQ(statement->Prepare(u"SELEKT nothing"), ServerCode(standin::kErrorUntranslatable));
    // Null vectors are refused as arguments. The empty ones in the next call can be read, so there
    // the reason is the state: the Prepare that failed left no statement to execute.
    EXPECT_EQ(statement->ExecutePrepared(nullptr, nullptr), E_INVALIDARG);
    const VS_StringVector none{0, nullptr};
    const VS_FieldValueVector noValues{0, nullptr};
    EXPECT_EQ(statement->ExecutePrepared(&none, &noValues),
              ServerCode(standin::kErrorTransactionState));

    // Only Age and Over are bound by the caller. {:TrnName} looks like a parameter but is filled
    // in without one.
    ASSERT_EQ(statement->Prepare(u"UPDATE {:TrnName}.Person SET age = :Age WHERE age > :Over"),
              S_OK);
    // A parameter may be named with its colon or without it; one of each is given here, and both
    // must bind.
    OLECHAR ageName[] = u":Age";
    OLECHAR overName[] = u"Over";
    OLECHAR* names[] = {ageName, overName};
    _VS_FieldValue values[2]{};
    values[0].type = VS_FT_INT;
    values[0].value.lVal = 40;
    values[1].type = VS_FT_INT;
    values[1].value.lVal = 40;
    const VS_StringVector nameVector{2, names};
    const VS_FieldValueVector valueVector{2, values};
    ASSERT_EQ(statement->ExecutePrepared(&nameVector, &valueVector), S_OK);
    ASSERT_EQ(statement->GetResultInfo(&kind, cursor.Out(), &rows), S_OK);
    EXPECT_EQ(kind, 3);
    EXPECT_FALSE(cursor);
    // Three people are over 40: Bob and Dee at 41 and Max at 50. The comparison is strict, and Ada
    // at 36 is not touched.
    EXPECT_EQ(rows, 3u);

    ASSERT_EQ(statement->Execute(u"SELECT name, age FROM {:TrnName}.Person WHERE age = 40"), S_OK);
    ASSERT_EQ(statement->GetResultInfo(&kind, cursor.Out(), &rows), S_OK);
    // The kind tells the two results apart: 3 came with the update, which gave a count and no
    // cursor, and 1 comes with a query, which gives a cursor.
    EXPECT_EQ(kind, 1);
    // Rows read are no rows changed.
    EXPECT_EQ(rows, 0u);
    ASSERT_TRUE(cursor);
    // The rows of a statement have -1 for a record id, as they are values of a result and not
    // objects to go back to.
    EXPECT_EQ(Rows(cursor.Get()), (Texts{"-1:Bob|40", "-1:Dee|40", "-1:Max|40"}));
    ComRetVal<VS_FieldInfoVector> fields;
    ComStringRetVal table;
    ASSERT_EQ(cursor->GetFieldInfos(fields.Out(), table.Out()), S_OK);
    ASSERT_EQ(fields.Get().count, 2u);
    EXPECT_EQ(KCString(fields.Get().data[1].name), u"age");
    // A cursor opened on a table names that table; the result of a statement has none, and the
    // answer is null.
    EXPECT_EQ(table.Get(), nullptr);
    // The rows of a result are read, not changed.
    EXPECT_EQ(cursor->DeleteCurrent(), ServerCode(standin::kErrorNotSupported));

    EXPECT_EQ(statement->Execute(u"SELECT nothing FROM {:TrnName}.Nowhere"),
              ServerCode(standin::kErrorUnknownName));
    // A statement that fails also ends the result before it: the cursor of the earlier query is
    // not handed out again.
    EXPECT_EQ(statement->GetResultInfo(&kind, cursor.Out(), &rows),
              ServerCode(standin::kErrorTransactionState));

    // The update is in the child only, so the committed ages hold no 40 yet.
    EXPECT_EQ(Committed(u"SELECT age FROM Person WHERE age = 40"), Texts{});
    // The texts the store refused are the transaction's errors, each with
    // the store's words; they wrote nothing, so they neither keep the commit
    // from writing the rest nor are errors of the commit, which ends them.
    ComRetVal<VS_ErrorInfoVector> listed;
    ASSERT_EQ(child->GetLastErrors(listed.Out()), S_OK);
    ComRetVal<VS_ErrorInfoVector> errors;
    ASSERT_EQ(child->Commit(0, errors.Out()), S_OK);
    EXPECT_EQ(Committed(u"SELECT name FROM Person WHERE age = 40 ORDER BY id"),
              (Texts{"Bob", "Dee", "Max"}));
    EXPECT_EQ(ErrorLines(session_.Get(), errors.Get()), std::vector<std::string>{});
    const std::vector<std::string> lines = ErrorLines(session_.Get(), listed.Get());
    // Two texts were refused, the one that could not be parsed and the one naming an unknown
    // table. The early calls that failed for their arguments or for the state are not listed.
    ASSERT_EQ(lines.size(), 2u);
    const std::pair<LONG, const char*> refused[] = {{standin::kErrorUntranslatable, "SELEKT"},
                                                    {standin::kErrorUnknownName, "Nowhere"}};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(
            lines[i].rfind(
                std::to_string(refused[i].first) + " " + std::to_string(i + 1) + " 1  0: ", 0),
            0u)
            << lines[i];
        EXPECT_NE(lines[i].find(refused[i].second), std::string::npos) << lines[i];
    }
}

}  // namespace
}  // namespace facetest
