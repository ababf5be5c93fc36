#include "testing/ConditionCatalogue.h"

#include <vector>

#include "testing/FakeConnection.h"

namespace sqlmwtest {

namespace {

SQLValue Text(const char16_t* text) {
    return SQLValue(KCString(text));
}
SQLValue Long(LONG value) {
    return SQLValue::Of<SQLValueI::LONG>(value);
}
SQLValue Bool(bool value) {
    return SQLValue(value);
}

// (number, name, kind, isID, isEnum, isMoney, isFK, enumeration value, text)
std::vector<SQLValue> Type(LONG number, const char16_t* name, SQLValueI::Kind kind, bool isID,
                           bool isEnum, bool isMoney, bool isFK, LONG value = 0,
                           const char16_t* text = u"") {
    return {Long(number),  Text(name), Long(kind),  Bool(isID), Bool(isEnum),
            Bool(isMoney), Bool(isFK), Long(value), Text(text)};
}

FakeResult Types() {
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
    return {{u"classID", u"className", u"parentName", u"primaryIndexName"},
            {{Long(10), Text(u"Task"), Text(u""), Text(u"")},
             {Long(20), Text(u"Person"), Text(u""), Text(u"")},
             {Long(30), Text(u"Note"), Text(u""), Text(u"")}},
            {},
            {}};
}

// (name, type, referenced class)
FakeResult Fields() {
    return {{u"fieldName", u"typeUniqueNo", u"fk_RefClassName", u"fk_RefFieldName"},
            {{Text(u"title"), Long(2), Text(u""), Text(u"")},
             {Text(u"done"), Long(7), Text(u""), Text(u"")},
             {Text(u"effort"), Long(8), Text(u""), Text(u"")},
             {Text(u"due"), Long(5), Text(u""), Text(u"")},
             {Text(u"owner"), Long(6), Text(u"Person"), Text(u"id")},
             {Text(u"priority"), Long(3), Text(u""), Text(u"")},
             {Text(u"cost"), Long(4), Text(u""), Text(u"")},
             {Text(u"state"), Long(9), Text(u""), Text(u"")},
             {Text(u"parentId"), Long(1), Text(u""), Text(u"")},
             {Text(u"mystery"), Long(99), Text(u""), Text(u"")}},
            {},
            {}};
}

FakeResult Links() {
    return {
        {u"indexName", u"dstClassName", u"parentIndexDstClass", u"refClassName", u"refFieldName",
         u"fieldName"},
        {{Text(u"notes"), Text(u"Note"), Text(u""), Text(u"Note"), Text(u"task"), Text(u"title")},
         {Text(u"ghosts"), Text(u"Note"), Text(u""), Text(u"Ghost"), Text(u"task"),
          Text(u"title")}},
        {},
        {}};
}

FakeResult Indexes() {
    return {{u"indexName", u"parentIndexClass", u"fieldName"},
            {{Text(u"ByTitle"), Text(u""), Text(u"title")}},
            {},
            {}};
}

}  // namespace

ConditionCatalogue::ConditionCatalogue() {
    auto* serverConnection = new FakeConnection;
    serverConnection->Answer(KCString(u"CALL ListTypes()"), Types());
    server_ = std::make_unique<NXSERVERImpl>(KCSmartPtr<SQLSessionI>(serverConnection),
                                             KCString(u"pc1"), KCString(u"Vantrel"), KCString());
    auto* connection = new FakeConnection;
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
