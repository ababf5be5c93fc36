/*
 * Runs statements in an object store by direct calls: a schema text is parsed, a store is opened
 * on it, and each request is prepared and executed under a session number. Query goes through Send
 * and then RowsOf, which writes the reply's rows into a frame and reads them back, so tests
 * compare what the wire form carries. A schema, store or query that fails is recorded with EXPECT,
 * which does not stop the test: the caller gets a null pointer or no rows and has to allow for
 * that.
 */
#include "StoreTesting.h"

#include <gtest/gtest.h>

#include <sstream>

#include "SQLWire.h"
#include "SchemaFile.h"
#include "ServerFrames.h"
#include "StoreFailure.h"

namespace storetest {

using standin::BoundParam;
using standin::Column;
using standin::Reply;
using standin::store::ObjectStore;

// Managers are people too, so a query on Person gives five names, Bob and Dee among them. Cy and
// Eve name bosses 2 and 4, who are listed only in the later Manager block.
const char kSmallSchema[] = R"(
database Main
type 1 Id    LONG ID
type 2 Text  KCSTRING
type 3 Int   INT
type 4 Money DOUBLE MONEY
type 5 When  KCDATETIME
type 6 Ref   LONG FK
type 7 State INT ENUM
value 1 Open
value 2 Done
type 8 Flag  BOOL
type 9 Span  KCDURATION

class 1 Person primary ByName from Person
    field name Text required
    field age  Int
    field boss Ref ref Person
    index ByName primary unique name
    index ByAge age:desc name
    link staff Person by Person.boss name
    link tasks Task by Task.owner title
end
class 2 Manager : Person
    field budget Money
end
class 3 Project
    field title Text
    link tasks Task by Task.project title:desc
    link members Person nn ProjectMembers name
end
class 4 Task
    field title   Text
    field owner   Ref ref Person
    field project Ref ref Project
    field state   State default 1
    field due     When
    field done    Flag
    field effort  Span
end
class 5 Membership nn ProjectMembers
    field project Ref required ref Project
    field person  Ref required ref Person
end

objects Person name age boss
1 Ada 36 NULL
3 Cy  29 2
5 Eve 33 4
end
objects Manager name age boss budget
2 Bob 41 1 1000
4 Dee 52 2 2500.5
end
objects Project title
10 Apollo
11 Borealis
end
objects Task title owner project state due done effort
20 write 3 10 1 "2024-03-01 00:00:00" 0 3600
21 test  5 10 2 "2024-02-01 00:00:00" 1 90061
22 ship  3 11 1 NULL 0 0
23 plan  2 11 2 "2024-01-15 12:00:00" 1 NULL
24 fix   5 10 1 NULL 0 60
end
objects Membership project person
30 10 3
31 10 5
32 11 3
33 11 2
end
)";

std::shared_ptr<const standin::store::Schema> SchemaOf(const std::string& text) {
    std::istringstream in(text);
    std::string error;
    auto schema = standin::store::ParseSchema(in, &error);
    EXPECT_NE(schema, nullptr) << error;
    return schema;
}

std::shared_ptr<ObjectStore> StoreOf(const std::string& schemaText, const std::string& file) {
    std::string error;
    auto store = ObjectStore::Open(SchemaOf(schemaText), file, &error);
    EXPECT_NE(store, nullptr) << error;
    return store;
}

BoundParam Param(const char16_t* name, SQLValue value) {
    return BoundParam{name, std::move(value)};
}

BoundParam Text(const char16_t* name, const char16_t* text) {
    return Param(name, SQLValue(KCString(text)));
}

BoundParam Long(const char16_t* name, LONG value) {
    return Param(name, SQLValue::Of<SQLValueI::LONG>(value));
}

BoundParam Flag(const char16_t* name, bool value) {
    return Param(name, SQLValue(value));
}

Reply Send(ObjectStore& store, DWORD session, const std::u16string& text,
           std::vector<BoundParam> params) {
    // A StoreFailure from preparing or from executing becomes the error of an otherwise empty
    // reply, so tests can compare its code. Other exceptions pass through.
    try {
        const auto program = store.Prepare(KCString(text));
        return store.Execute(*program, standin::Call{session, KCString(text), std::move(params)});
    } catch (const standin::store::StoreFailure& failure) {
        Reply refused;
        refused.error = failure.error();
        return refused;
    }
}

std::vector<std::string> RowsOf(const Reply& reply, const std::vector<Column>& columns) {
    std::vector<std::string> rows;
    if (!reply.block) {
        return rows;
    }
    SQLSocketBuffer frame(standin::kFrameSize, 13);
    reply.block->WriteRows(frame, 0, reply.block->Count());
    // Goes back to just behind the header, where reading the rows has to begin.
    frame.SetPosition(KCSocketBuffer::kHeaderSize);
    for (DWORD i = 0; i < reply.block->Count(); ++i) {
        std::string row;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            // The frame carries values without their kinds, so each one takes its kind from its
            // column first. The columns must be those of the statement that gave the reply, in the
            // same order.
            SQLValue value(columns[c].kind);
            UnstreamSQLValueWoKind(frame, value);
            // The bar goes before each value but the first: Ada's name, age and boss give
            // "Ada|36|NULL".
            row += (c == 0 ? "" : "|") +
                   (value.IsNull() ? std::string("NULL") : value.AsString(nullptr).AsUTF8());
        }
        rows.push_back(row);
    }
    EXPECT_TRUE(frame.ok());
    // Bytes left over mean that the columns do not match the rows, as with one column too few.
    EXPECT_EQ(frame.Remaining(), 0u);
    return rows;
}

std::vector<std::string> Query(ObjectStore& store, DWORD session, const std::u16string& text,
                               std::vector<BoundParam> params) {
    const Reply reply = Send(store, session, text, std::move(params));
    EXPECT_FALSE(reply.error.IsSet())
        << KCString(text).AsUTF8() << ": " << reply.error.text.AsUTF8();
    if (reply.error.IsSet()) {
        return {};
    }
    // Send returns only the reply, so the text is prepared again to learn its columns.
    return RowsOf(reply, store.Prepare(KCString(text))->columns);
}

}  // namespace storetest
