/*
 * Builds a server and a session on two fake connections that answer from canned tables. The
 * server's connection holds the type list; the session's connection holds the classes, fields,
 * links and indexes. Answers are found by statement text alone, in which the class name is only a
 * placeholder, so one table of fields serves whichever class is asked for. The tables refer to
 * each other by type number and class name, and must be changed together.
 */
#include "testing/ConditionCatalogue.h"

#include <vector>

#include "testing/FakeConnection.h"

namespace sqlmwtest {

namespace {

// (number, name, kind, isID, isEnum, isMoney, isFK, enumeration value, text)
std::vector<SQLValue> Type(LONG number, const char16_t* name, SQLValueI::Kind kind, bool isID,
                           bool isEnum, bool isMoney, bool isFK, LONG value = 0,
                           const char16_t* text = u"") {
    // The order of the values must match the column names in Types(), because the fake cursor
    // pairs them by position.
    return {LongValue(number), TextValue(name),   LongValue(kind),
            BoolValue(isID),   BoolValue(isEnum), BoolValue(isMoney),
            BoolValue(isFK),   LongValue(value),  TextValue(text)};
}

FakeResult Types() {
    // An enumeration takes one row for each of its values, with the number and name repeated: type
    // 9 has two rows, for 1 "Open" and 2 "Done". Types without values carry the defaults 0 and an
    // empty text.
    return {{u"uniqueNo", u"typeName", u"type", u"isID", u"isEnum", u"isMoney", u"isFK",
             u"enum_Value", u"enum_Text"},
            {Type(1, u"RecordID", SQLValueI::LONG, true, false, false, false),
             Type(2, u"Text", SQLValueI::KCSTRING, false, false, false, false),
             Type(3, u"Integer", SQLValueI::INT, false, false, false, false),
             Type(4, u"Money", SQLValueI::DOUBLE, false, false, true, false),
             Type(5, u"DateTime", SQLValueI::KCDATETIME, false, false, false, false),
             Type(6, u"Reference", SQLValueI::LONG, false, false, false, true),
             Type(7, u"Boolean", SQLValueI::BOOL, false, false, false, false),
             Type(8, u"Duration", SQLValueI::KCDURATION, false, false, false, false),
             Type(9, u"State", SQLValueI::INT, false, true, false, false, 1, u"Open"),
             Type(9, u"State", SQLValueI::INT, false, true, false, false, 2, u"Done")},
            {},
            {}};
}

FakeResult Classes() {
    // The parent and primary index names are empty for each class, so none of the three derives
    // from another.
    return {{u"classID", u"className", u"parentName", u"primaryIndexName"},
            {{LongValue(10), TextValue(u"Task"), TextValue(u""), TextValue(u"")},
             {LongValue(20), TextValue(u"Person"), TextValue(u""), TextValue(u"")},
             {LongValue(30), TextValue(u"Note"), TextValue(u""), TextValue(u"")}},
            {},
            {}};
}

// (name, type, referenced class)
FakeResult Fields() {
    // typeUniqueNo points at uniqueNo in Types(): effort has 8, which is Duration, and owner has
    // 6, the one type with isFK set. Number 99 must stay out of Types(), or mystery would gain a
    // type.
    return {{u"fieldName", u"typeUniqueNo", u"fk_RefClassName", u"fk_RefFieldName"},
            {{TextValue(u"title"), LongValue(2), TextValue(u""), TextValue(u"")},
             {TextValue(u"done"), LongValue(7), TextValue(u""), TextValue(u"")},
             {TextValue(u"effort"), LongValue(8), TextValue(u""), TextValue(u"")},
             {TextValue(u"due"), LongValue(5), TextValue(u""), TextValue(u"")},
             {TextValue(u"owner"), LongValue(6), TextValue(u"Person"), TextValue(u"id")},
             {TextValue(u"priority"), LongValue(3), TextValue(u""), TextValue(u"")},
             {TextValue(u"cost"), LongValue(4), TextValue(u""), TextValue(u"")},
             {TextValue(u"state"), LongValue(9), TextValue(u""), TextValue(u"")},
             {TextValue(u"parentId"), LongValue(1), TextValue(u""), TextValue(u"")},
             {TextValue(u"mystery"), LongValue(99), TextValue(u""), TextValue(u"")}},
            {},
            {}};
}

FakeResult Links() {
    // Both links lead to Note as the destination class. They differ in refClassName, where ghosts
    // names a class that Classes() does not list.
    return {{u"indexName", u"dstClassName", u"parentIndexDstClass", u"refClassName",
             u"refFieldName", u"fieldName"},
            {{TextValue(u"notes"), TextValue(u"Note"), TextValue(u""), TextValue(u"Note"),
              TextValue(u"task"), TextValue(u"title")},
             {TextValue(u"ghosts"), TextValue(u"Note"), TextValue(u""), TextValue(u"Ghost"),
              TextValue(u"task"), TextValue(u"title")}},
            {},
            {}};
}

FakeResult Indexes() {
    return {{u"indexName", u"parentIndexClass", u"fieldName"},
            {{TextValue(u"ByTitle"), TextValue(u""), TextValue(u"title")}},
            {},
            {}};
}

}  // namespace

ConditionCatalogue::ConditionCatalogue() {
    // The answers are set through the raw pointer before the connection is handed over as a plain
    // SQLSessionI, so they are in place from the server's first statement on.
    auto* serverConnection = new FakeConnection;
    serverConnection->Answer(KCString(u"CALL ListTypes()"), Types());
    server_ = std::make_unique<NXSERVERImpl>(KCSmartPtr<SQLSessionI>(serverConnection),
                                             KCString(u"pc1"), KCString(u"Vantrel"), KCString());
    auto* connection = new FakeConnection;
    // The key is the whole statement text, spaces included. A text that is not found gives error
    // 9003 instead of a cursor, so these strings must follow what the session sends.
    connection->Answer(KCString(u"CALL ListClasses( RootTrnName: \"\" )"), Classes());
    connection->Answer(
        KCString(u"CALL ListFields( ClassName: :ClassName, RootTrnName: :RootTrnName )"), Fields());
    connection->Answer(KCString(u"CALL ListLocalIndexes( SrcClassName: :SrcClassName )"), Links());
    connection->Answer(KCString(u"CALL ListGlobalIndexes( ClassName: :ClassName )"), Indexes());
    session_ = new NXSESSIONImpl(*server_, KCSmartPtr<SQLSessionI>(connection), KCString(u"Ann"),
                                 KCString(u"Demo"), KCString());
}

ConditionCatalogue::~ConditionCatalogue() = default;

}  // namespace sqlmwtest
