#include "testing/ServiceFixture.h"

#include <chrono>
#include <thread>
#include <utility>

#include "SQLCLIProtocol.h"

namespace sqlmwtest {

namespace {

// Numbers that link the catalogue's answers: TypeRow defines them, ServiceRow and ArgRow refer to
// them. They are not SQLValueI kinds; a service that returns nothing has 0 instead.
constexpr LONG kIntType = 1;
constexpr LONG kTextType = 2;
constexpr LONG kDoubleType = 3;
constexpr LONG kDateType = 4;

standin::Row ServiceRow(const char16_t* name, bool isPrivate, bool isBlocking, LONG returnType,
                        bool rootAccess, bool versionAccess) {
    // Cells in the column order registered for kListServices. The two access columns are LONG
    // there, so these flags go out as 1 or 0, while the first two stay BOOL.
    return {TextValue(name),       BoolValue(isPrivate),          BoolValue(isBlocking),
            LongValue(returnType), LongValue(rootAccess ? 1 : 0), LongValue(versionAccess ? 1 : 0)};
}

standin::Row ArgRow(const char16_t* name, LONG type, bool isMandatory, bool isArray) {
    return {TextValue(name), LongValue(type), BoolValue(isMandatory), BoolValue(isArray),
            TextValue(u"")};
}

// Matches blocking and non-blocking calls by how they begin. The transaction is a parameter in the
// text, so one prefix fits every transaction, and catalogue calls such as "CALL ListTypes()" do
// not match.
bool IsServiceCall(const KCString& text) {
    return text.view().starts_with(u"CALL {:TrnName}") ||
           text.view().starts_with(u"CALL NONBLOCKING {:TrnName}");
}

}  // namespace

standin::ServiceScript Steps(std::vector<LONG> percents, DWORD pauseMs, SQLValue returned) {
    standin::ServiceScript script;
    for (std::size_t i = 0; i < percents.size(); ++i) {
        // Steps({50, 100}) gives "step 1" at 50 and "step 2" at 100, each with a pause of 1 ms. An
        // empty list leaves a run that has only its return value.
        script.steps.push_back(
            {pauseMs, percents[i], KCString::FromUTF8("step " + std::to_string(i + 1)), {}, {}});
    }
    script.returnValue = returned;
    return script;
}

void ServiceTest::SetUp() {
    TransactionTest::SetUp();
    Engine().Register(u"CALL ListTypes()",
                      TypeList({TypeRow(kIntType, u"Integer", SQLValueI::LONG),
                                TypeRow(kTextType, u"Text", SQLValueI::KCSTRING),
                                TypeRow(kDoubleType, u"Real", SQLValueI::DOUBLE),
                                TypeRow(kDateType, u"Day", SQLValueI::KCDATEEX)}));
    Engine().Register(kListServices,
                      Answering({{u"serviceName", SQLValueI::KCSTRING},
                                 {u"isPrivate", SQLValueI::BOOL},
                                 {u"isBlocking", SQLValueI::BOOL},
                                 {u"returnTypeUniqueNo", SQLValueI::LONG},
                                 {u"rootAccess", SQLValueI::LONG},
                                 {u"versionAccess", SQLValueI::LONG}},
                                {ServiceRow(u"Reprice", false, false, kDoubleType, true, false),
                                 ServiceRow(u"Archive", false, true, 0, true, true),
                                 ServiceRow(u"Count", false, true, kIntType, true, false),
                                 ServiceRow(u"Purge", true, false, 0, false, false)}));
    standin::Statement args;
    args.columns = {{u"argName", SQLValueI::KCSTRING},
                    {u"typeUniqueNo", SQLValueI::LONG},
                    {u"isMandatory", SQLValueI::BOOL},
                    {u"isArray", SQLValueI::BOOL},
                    {u"className", SQLValueI::KCSTRING}};
    args.paramKinds = {{u"ServiceName", SQLValueI::KCSTRING}};
    // All services share this one statement text, so the answer depends on the bound name. Count
    // and Purge match neither branch and get a reply without rows, which means no arguments.
    args.handler = [](const standin::Call& call) {
        standin::Reply reply;
        const KCString name = call.params.at(0).value.AsString(nullptr);
        if (name == u"Reprice") {
            reply.rows = {ArgRow(u"percent", kIntType, true, false),
                          ArgRow(u"classes", kTextType, false, true),
                          ArgRow(u"note", kTextType, false, false)};
        } else if (name == u"Archive") {
            reply.rows = {ArgRow(u"before", kDateType, false, false),
                          ArgRow(u"ids", kIntType, false, true)};
        }
        return reply;
    };
    Engine().Register(kListServiceArgs, args);
    // The probe of a kill whose connection cannot be had.
    Engine().Register(u"1+1", Answering({{u"Expr1", SQLValueI::LONG}}, {{LongValue(2)}}));
    // Default runs without steps, for tests that do not script their own. Each return value has
    // the kind that the catalogue declares: 0.0 for Reprice's double, a LONG 0 for Count.
    Script(u"Reprice", Steps({}, 1, SQLValue(0.0)));
    Script(u"Archive", Steps({}));
    Script(u"Count", Steps({}, 1, SQLValue::Of<SQLValueI::LONG>(0)));
    Script(u"Purge", Steps({}));
    // Last, so that Calls and Requests see nothing from the setup.
    Standin().Log().Clear();
}

NXSERVICE_HDLS* ServiceTest::Make(NXTRNHDL_HDLS* transaction, const char* service) {
    NXSERVICE_HDLS* handle = nullptr;
    // Zero means success. The error code is dropped here, so a test that checks it has to call the
    // API itself.
    return NXCreateServiceInstance(transaction, Api(service), &handle) == 0 ? handle : nullptr;
}

void ServiceTest::Script(const char16_t* service, standin::ServiceScript script) {
    Standin().Services().Declare(KCString(service), std::move(script));
}

std::vector<std::string> ServiceTest::Calls() {
    std::vector<std::string> calls;
    for (const standin::Request& execution : Requests(MsgExecStmt)) {
        if (IsServiceCall(execution.text)) {
            std::string trn;
            // The text holds only the placeholder, so the transaction's name comes from the
            // parameters. With TrnName bound to "Root" the entry ends in " @Root"; without that
            // parameter it ends in " @".
            for (const standin::BoundParam& param : execution.params) {
                if (param.name == u"TrnName") {
                    trn = param.value.AsString(nullptr).AsUTF8();
                }
            }
            calls.push_back(execution.text.AsUTF8() + " @" + trn);
        }
    }
    return calls;
}

NXSvcStatus ServiceTest::WaitForEnd(NXSERVICE_HDLS* service) {
    // A steady clock keeps the limit of five seconds independent of changes to the system time.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < limit) {
        // Asked before the first sleep, so a call that has already ended returns without a pause.
        // A failed call counts as ended too.
        const NXSvcStatus status = NXGetServiceStatus(service);
        if (status == NXSS_FINISHED || status == NXSS_FAILED) {
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The loop never returns this value, so the caller can tell a timeout from an end.
    return NXSS_PREPARED;
}

}  // namespace sqlmwtest
