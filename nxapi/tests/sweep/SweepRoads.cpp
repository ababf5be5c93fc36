#include "SweepRoads.h"

#include <cstring>

namespace nxsweep {

namespace {

// Which of a case's inputs a difference is about.
enum class Given { AnyInput, BadHandle, NullHandle, Text };

bool Matches(Given given, Input input) {
    switch (given) {
        case Given::AnyInput:
            return true;
        case Given::BadHandle:
            return input == Input::NullHandle || input == Input::ReleasedHandle ||
                   input == Input::WrongKindHandle || input == Input::GarbageHandle;
        case Given::NullHandle:
            return input == Input::NullHandle;
        case Given::Text:
            return input == Input::EmptyText || input == Input::NullText;
    }
    return false;
}

// A difference that the roads keep on purpose: the row (and argument, or
// any when null), the inputs, and what each road answers.
struct Difference {
    const char* row;
    const char* param;
    Given given;
    const char* sql;
    const char* com;
};

// Each group below says why its roads part.
const Difference kOnPurpose[] = {
    // A failed text: the SQL road answers its one static empty text, which
    // callers may read without a check; the COM road answers null.
    {"NXGetMetaName", nullptr, Given::BadHandle, "\"\"", "null"},
    {"NXGetMetaVersion", nullptr, Given::BadHandle, "\"\"", "null"},
    {"NXGetSessionScenarioName", nullptr, Given::BadHandle, "\"\"", "null"},
    {"NXGetSessionDatabaseName", nullptr, Given::BadHandle, "\"\"", "null"},
    {"NXGetSessionLanguage", nullptr, Given::BadHandle, "\"\"", "null"},
    {"NXGetSessionTimeZone", nullptr, Given::BadHandle, "\"\"", "null"},
    {"NXFormatError", nullptr, Given::BadHandle, "\"\"", "null"},
    {"NXGetValueListText", nullptr, Given::BadHandle, "\"\"", "null"},
    {"NXGetClassName", nullptr, Given::BadHandle, "\"\"", "null"},
    {"NXGetTransactionName", nullptr, Given::BadHandle, "\"\"", "null"},
    {"NXGetCursorTableName", nullptr, Given::BadHandle, "\"\"", "null"},
    {"NXGetConditionAsString", nullptr, Given::BadHandle, "\"\"", "null"},
    {"NXGetConditionAsNativeString", nullptr, Given::BadHandle, "\"\"", "null"},
    {"NXMakeContainsFieldFromCondition", nullptr, Given::AnyInput, "\"\"", "null"},
    {"NXGetSignalName", nullptr, Given::BadHandle, "\"\"", "null"},

    // Values that are not codes, where each road has its own answer for a
    // handle it does not know (or, for the class rows, a class it does not
    // know).  Callers of either road test for that road's value.
    {"NXGetClassVisibility", nullptr, Given::BadHandle, "3", "2"},
    {"NXGetClassRootAccess", nullptr, Given::AnyInput, "3", "1"},
    {"NXGetClassVersionAccess", nullptr, Given::AnyInput, "3", "1"},
    {"NXServerGetUserData", nullptr, Given::BadHandle, "0", "4294967295"},
    {"NXSessionGetUserData", nullptr, Given::BadHandle, "0", "4294967295"},
    {"NXServiceGetUserData", nullptr, Given::BadHandle, "0", "4294967295"},
    {"NXTransactionGetUserData", nullptr, Given::BadHandle, "0", "4294967295"},
    {"NXCursorGetUserData", nullptr, Given::BadHandle, "0", "4294967295"},
    {"NXObjectGetUserData", nullptr, Given::BadHandle, "0", "4294967295"},
    {"NXBatchGetUserData", nullptr, Given::BadHandle, "0", "4294967295"},
    {"NXSignalGetUserData", nullptr, Given::BadHandle, "0", "4294967295"},
    {"NXMetaGetUserData", nullptr, Given::BadHandle, "0", "4294967295"},
    // The SQL road never asks the server for the language: it answers its
    // fixed one.
    {"NXGetDBLanguage", nullptr, Given::AnyInput, "\"ENU\"", "\"\""},
    // The SQL road keeps one start error for the whole process and reads no
    // handle; the COM road keeps it in the parent transaction.
    {"NXGetStartTransactionError", nullptr, Given::BadHandle, "0", "-3"},

    // What the SQL road does not do at all: it answers -1 (or null for a
    // script) without looking at any argument; the COM road hands the call
    // to the server, which the stand-in's store refuses.
    {"NXCreateDBFromRDBMS", "prmServerH", Given::BadHandle, "-1", "-3"},
    {"NXCreateDBFromRDBMS", nullptr, Given::AnyInput, "-1", "9017"},
    {"NXEnableJournal", "prmServerH", Given::BadHandle, "-1", "-3"},
    {"NXEnableJournal", nullptr, Given::Text, "-1", "9017"},
    {"NXDisableJournal", "prmServerH", Given::BadHandle, "-1", "-3"},
    {"NXDisableJournal", nullptr, Given::Text, "-1", "9017"},
    {"NXExecuteScript", "prmScriptP", Given::Text, "null", "\"\""},

    // A meta: the SQL road looks it up and refuses one it does not hold;
    // the COM road hands any meta to the server as the model it names (which
    // the store does not judge), or does not use it at all (a session).
    {"NXGetAvailableDatabases", "prmMetaH", Given::BadHandle, "null", "not null"},
    {"NXGetAvailableServices", "prmMetaH", Given::BadHandle, "null", "not null"},
    {"NXCreateSession", "prmMetaH", Given::BadHandle, "null", "not null"},
    {"NXCreateEmptyDB", "prmMetaH", Given::BadHandle, "-3", "9017"},
    {"NXCreateEmptyDB2", "prmMetaH", Given::BadHandle, "-3", "9017"},
    {"NXRestoreDBFromArchive", "prmMetaH", Given::BadHandle, "-3", "9017"},
    {"NXCreateDBFromAsciiFile", "prmMetaH", Given::BadHandle, "-3", "9017"},

    // A database the server does not have: the COM road names it with its
    // own code, the SQL road passes on the server's answer.
    {"NXShutdownDB", "prmDBNameP", Given::Text, "9017", "-9"},
    {"NXShutdownDBEx", "prmDBNameP", Given::Text, "9017", "-9"},
    {"NXDestroyDB", "prmDBNameP", Given::Text, "9017", "-9"},

    // A null condition: the SQL road takes it for none (the first row, any
    // object, no filter); the COM road requires one.
    {"NXGotoFirstMatch", "prmCondH", Given::NullHandle, "0", "-6"},
    {"NXFindObject", "prmCondH", Given::NullHandle, "not null", "null"},
    {"NXSetFilterCondition", "prmCondH", Given::NullHandle, "0", "-3"},
};

bool OnPurpose(const Case& c, const std::string& sql, const std::string& com) {
    for (const Difference& difference : kOnPurpose) {
        if (std::strcmp(difference.row, RowName(c.row)) == 0 &&
            (difference.param == nullptr || std::strcmp(difference.param, c.param) == 0) &&
            Matches(difference.given, c.input) && sql == difference.sql && com == difference.com) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string RoadsDisagreement(const Case& c, const std::string& sql, const std::string& com) {
    if (sql == com || OnPurpose(c, sql, com)) {
        return "";
    }
    return std::string(RowName(c.row)) + "(" + c.param + ": " + InputName(c.input) + ") answers " +
           sql + " over SQL and " + com + " over COM";
}

}  // namespace nxsweep
