/*
 * Fills the scripted engine with a small signal catalogue: types, signals and the arguments of
 * each signal. The three replies hang together by value: the argument rows name signals from the
 * list and carry the type numbers that RegisterSignalTypes declares. A test that reads arguments
 * therefore needs both registrations.
 */
#include "SignalCatalogueFixture.h"

#include <map>

#include "ServerFixture.h"

namespace sqlmwtest {

namespace {

constexpr auto kString = SQLValueI::KCSTRING;
constexpr auto kLong = SQLValueI::LONG;
constexpr auto kBool = SQLValueI::BOOL;

// The values must keep the order of listArgs.columns, since a row carries no column names.
standin::Row ArgRow(const char16_t* signal, const char16_t* name, LONG type, bool mandatory,
                    bool isArray) {
    return {TextValue(signal), TextValue(name), LongValue(type), BoolValue(mandatory),
            BoolValue(isArray)};
}

}  // namespace

void RegisterSignalTypes(standin::ScriptedEngine& engine) {
    engine.Register(u"CALL ListTypes()",
                    TypeList({TypeRow(kSignalTextType, u"Text", SQLValueI::KCSTRING),
                              TypeRow(kSignalIntType, u"Integer", SQLValueI::INT)}));
}

void RegisterSignalCatalogue(standin::ScriptedEngine& engine) {
    engine.Register(kListSignals, Answering({{u"signalName", kString}, {u"isPublic", kBool}},
                                            {{TextValue(u"Overdue"), BoolValue(true)},
                                             {TextValue(u"alarm"), BoolValue(true)},
                                             {TextValue(u"Audit"), BoolValue(false)},
                                             {TextValue(u"LowStock"), BoolValue(true)}}));

    // Static because the handler below captures nothing and still reads the map after this
    // function has returned. Overdue has no entry, so asking for its arguments gives an empty
    // reply without an error.
    static const std::map<KCString, std::vector<standin::Row>, KCStringCompare<KCString::kExact>>
        args = {
            {KCString(u"LowStock"),
             {ArgRow(u"LowStock", u"item", kSignalTextType, true, false),
              ArgRow(u"LowStock", u"threshold", kSignalIntType, true, false),
              ArgRow(u"LowStock", u"levels", kSignalIntType, false, true)}},
            {KCString(u"alarm"), {ArgRow(u"alarm", u"level", kSignalIntType, true, false)}},
            {KCString(u"Audit"), {ArgRow(u"Audit", u"who", kSignalTextType, false, false)}},
        };
    standin::Statement listArgs;
    listArgs.columns = {{u"signalName", kString},
                        {u"argName", kString},
                        {u"typeUniqueNo", kLong},
                        {u"isMandatory", kBool},
                        {u"isArray", kBool}};
    listArgs.paramKinds = {{KCString(u"SignalName"), kString}};
    listArgs.handler = [](const standin::Call& call) {
        standin::Reply reply;
        for (const standin::BoundParam& param : call.params) {
            // The parameter's name is compared without case, but the signal's name is then looked
            // up exactly: "lowstock" would find no rows.
            if (param.name.Compare(u"SignalName", KCString::kNoCase) != 0) {
                continue;
            }
            auto found = args.find(param.value.AsString(nullptr));
            if (found != args.end()) {
                reply.rows = found->second;
            }
        }
        return reply;
    };
    engine.Register(kListSignalArgs, listArgs);
}

}  // namespace sqlmwtest
