// The server's catalogue of types and services, its delta list and the user
// data of server and meta: end to end against the stand-in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/ServerFixture.h"
#include "testing/TestDoubles.h"

namespace {

using sqlmwtest::Answering;
using sqlmwtest::Api;
using sqlmwtest::BoolValue;
using sqlmwtest::Failing;
using sqlmwtest::kBool;
using sqlmwtest::kLong;
using sqlmwtest::kString;
using sqlmwtest::LongValue;
using sqlmwtest::ServerTest;
using sqlmwtest::Text;
using sqlmwtest::TextValue;
using sqlmwtest::TypeList;
using sqlmwtest::TypeRow;
using Strings = std::vector<std::string>;

// The cells follow the column order that Services() declares. isBlocking is fixed to false, and a
// returnType of 0 stands for a service that returns nothing.
standin::Row ServiceRow(const char16_t* name, bool isPrivate, LONG returnType) {
    return {TextValue(name), BoolValue(isPrivate), BoolValue(false), LongValue(returnType)};
}

standin::Statement Services(std::vector<standin::Row> rows) {
    return Answering({{u"serviceName", kString},
                      {u"isPrivate", kBool},
                      {u"isBlocking", kBool},
                      {u"returnTypeUniqueNo", kLong}},
                     std::move(rows));
}

// The answers are registered under these texts, and the tests compare the log with the same
// spelling, so a change to the statement the server builds must be repeated here, down to the
// blanks.
constexpr char16_t kListTypes[] = u"CALL ListTypes()";
constexpr char16_t kListServices[] = u"CALL ListServices( IncludePrivate: TRUE )";
constexpr char16_t kListServiceArgs[] = u"CALL ListServiceArgs( ServiceName: :ServiceName )";

class CatalogueTest : public ServerTest {
  protected:
    // The rows are awkward on purpose: the values of type 7 come as 3, 1, 1, 2 with two texts for
    // 1, and the service names are neither sorted nor in one case.
    void RegisterCatalogue() {
        Engine().Register(kListTypes,
                          TypeList({TypeRow(7, u"Colour", SQLValueI::INT, true, false, 3, u"Blue"),
                                    TypeRow(7, u"Colour", SQLValueI::INT, true, false, 1, u"Red"),
                                    TypeRow(7, u"Colour", SQLValueI::INT, true, false, 1, u"Rouge"),
                                    TypeRow(7, u"Colour", SQLValueI::INT, true, false, 2, u"Green"),
                                    TypeRow(8, u"Amount", SQLValueI::DOUBLE, false, true)}));
        // The last number of each row is the return type: 8 and 7 exist in the type list, 0 means
        // none, and 99 is a number the type list lacks.
        Engine().Register(
            kListServices,
            Services({ServiceRow(u"zeta", true, 8), ServiceRow(u"Beta", false, 7),
                      ServiceRow(u"alpha", false, 0), ServiceRow(u"Gamma", false, 99)}));
    }
};

TEST_F(CatalogueTest, TypesKeepTheirEnumerationValuesInOrderAndTheFirstText) {
    RegisterCatalogue();
    ASSERT_TRUE(Server().DownloadTypes());
    const NXType* colour = Server().FindType(7);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->name, u"Colour");
    EXPECT_EQ(colour->kind, SQLValueI::INT);
    EXPECT_EQ(colour->fieldType, NXFT_ENUM);
    std::vector<std::pair<LONG, std::string>> values;
    for (const NXEnum& value : colour->enums) {
        values.emplace_back(value.value, value.text.AsUTF8());
    }
    // Sorted by value, 3, 1, 1, 2 becomes 1, 2, 3. The second row for value 1, "Rouge", is dropped
    // because "Red" came first.
    EXPECT_EQ(values,
              (std::vector<std::pair<LONG, std::string>>{{1, "Red"}, {2, "Green"}, {3, "Blue"}}));
    const NXType* amount = Server().FindType(8);
    ASSERT_NE(amount, nullptr);
    EXPECT_EQ(amount->fieldType, NXFT_MONEY);
    EXPECT_TRUE(amount->enums.empty());
    EXPECT_EQ(Server().FindType(9), nullptr);

    // A second download succeeds from what was kept, so the log still holds a single statement.
    ASSERT_TRUE(Server().DownloadTypes());
    EXPECT_EQ(Texts(), Strings{"CALL ListTypes()"});
}

TEST_F(CatalogueTest, ServicesAreListedInNameOrderWithOrWithoutThePrivateOnes) {
    RegisterCatalogue();
    UINT count = 0;
    // With 0 as the last argument the private "zeta" is listed too, which gives four names.
    const NXChar** names = NXGetAvailableServices(server_, nullptr, &count, 0);
    std::vector<std::string> listed(count);
    for (UINT i = 0; i < count; ++i) {
        listed[i] = Text(names[i]);
    }
    // The order ignores case. A plain comparison of character codes would put "Beta" and "Gamma"
    // before "alpha".
    EXPECT_EQ(listed, (Strings{"alpha", "Beta", "Gamma", "zeta"}));

    // With 1 the private service is left out, so the count drops from four to three. The count is
    // asserted before names[2] is read.
    names = NXGetAvailableServices(server_, Meta(), &count, 1);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(Text(names[2]), "Gamma");

    // The lookup ignores case as well, and the return type is the very object the type list holds,
    // not an equal copy.
    EXPECT_EQ(Server().FindService(u"BETA")->returnType.get(), Server().FindType(7));
    EXPECT_TRUE(Server().FindService(u"alpha")->returnType.IsNull());
    // A type the type list does not have gives none.
    EXPECT_TRUE(Server().FindService(u"Gamma")->returnType.IsNull());
    EXPECT_EQ(Server().FindService(u"zeta")->isPrivate, 1);
    // Types are asked for before services, because a service row carries just the number of its
    // return type. The second listing and the lookups add no statement.
    EXPECT_EQ(Texts(), (Strings{"CALL ListTypes()", "CALL ListServices( IncludePrivate: TRUE )"}));
}

TEST_F(CatalogueTest, AFailedServiceDownloadListsNothing) {
    Engine().Register(kListTypes, TypeList({}));
    Engine().Register(kListServices, Failing(4711));
    // Starting at 7 shows that a failed call writes the zero itself and does not leave the
    // caller's old count standing.
    UINT count = 7;
    EXPECT_EQ(NXGetAvailableServices(server_, nullptr, &count, 0), nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(NXGetAvailableServices(server_, nullptr, &count, 0), nullptr);
    // Nothing was kept: both calls asked.
    EXPECT_EQ(Texts().size(), 4u);
}

TEST_F(CatalogueTest, ServiceArgumentsComeFromOnePreparedStatement) {
    RegisterCatalogue();
    standin::Statement args;
    args.columns = {{u"serviceName", kString}, {u"argName", kString}, {u"typeUniqueNo", kLong},
                    {u"isMandatory", kBool},   {u"isArray", kBool},   {u"className", kString}};
    args.paramKinds = {{u"ServiceName", kString}};
    // One registered statement serves every service, so the reply depends on the bound parameter.
    // A name other than "Beta" gets a successful reply without rows.
    args.handler = [](const standin::Call& call) {
        standin::Reply reply;
        // This comparison is exact. The test asks for "beta", so rows come back because the server
        // binds the spelling from its catalogue and not the caller's.
        if (call.params.at(0).value.AsString(nullptr) == u"Beta") {
            reply.rows = {{TextValue(u"Beta"), TextValue(u"colour"), LongValue(7), BoolValue(true),
                           BoolValue(false), TextValue(u"")},
                          {TextValue(u"Beta"), TextValue(u"owners"), LongValue(8), BoolValue(false),
                           BoolValue(true), TextValue(u"Person")}};
        }
        return reply;
    };
    Engine().Register(kListServiceArgs, args);

    ASSERT_TRUE(Server().DownloadServiceArgs(u"beta"));
    const NXService* beta = Server().FindService(u"Beta");
    ASSERT_EQ(beta->args.size(), 2u);
    EXPECT_EQ(beta->args[0]->name, u"colour");
    EXPECT_EQ(beta->args[0]->type.get(), Server().FindType(7));
    EXPECT_EQ(beta->args[0]->isMandatory, 1);
    EXPECT_EQ(beta->args[1]->isArray, 1);
    EXPECT_EQ(beta->args[1]->className, u"Person");
    // Beta's arguments are already kept, so this call succeeds without a request.
    ASSERT_TRUE(Server().DownloadServiceArgs(u"Beta"));

    // A service without arguments is asked about each time.
    ASSERT_TRUE(Server().DownloadServiceArgs(u"alpha"));
    ASSERT_TRUE(Server().DownloadServiceArgs(u"alpha"));
    // "omega" is not in the service list. The call fails before anything is sent, which is why the
    // name is absent from the requests checked below.
    EXPECT_FALSE(Server().DownloadServiceArgs(u"omega"));

    std::vector<std::string> asked;
    for (const standin::Request& request : Standin().Log().Requests(10)) {
        asked.push_back(request.params.at(0).value.AsString(nullptr).AsUTF8());
    }
    EXPECT_EQ(asked, (Strings{"Beta", "alpha", "alpha"}));
    EXPECT_EQ(Standin().Log().Requests(6).size(), 1u);
}

TEST_F(CatalogueTest, DeltasAreGroupedByDeltaThenByClass) {
    // A row carries either an operation or a class with one field; the cells of the other sort
    // stay empty. The base transaction is "Root" throughout.
    auto row = [](const char16_t* delta, const char16_t* oper, const char16_t* cls,
                  const char16_t* filter, const char16_t* field) {
        return standin::Row{TextValue(delta), TextValue(u"Root"), TextValue(oper),
                            TextValue(cls),   TextValue(filter),  TextValue(field)};
    };
    // The database name Main "A" becomes a quoted literal in the statement, with each inner quote
    // doubled. The five D1 rows fold into two operations and two classes, Person with two fields
    // and Car with none; the D2 row gives one class with one field.
    Engine().Register(
        uR"(CALL ListDeltas( DatabaseName: "Main ""A""" ))",
        Answering({{u"deltaName", kString},
                   {u"baseTrnName", kString},
                   {u"operName", kString},
                   {u"className", kString},
                   {u"filterCondition", kString},
                   {u"fieldName", kString}},
                  {row(u"D1", u"Approve", u"", u"", u""), row(u"D1", u"Reject", u"", u"", u""),
                   row(u"D1", u"", u"Person", u"age > 3", u"name"),
                   row(u"D1", u"", u"Person", u"age > 3", u"age"),
                   row(u"D1", u"", u"Car", u"", u""), row(u"D2", u"", u"Person", u"", u"name")}));
    int count = 0;
    const DeltaInfo* deltas = nullptr;
    ASSERT_EQ(NXGetDeltaInfoV(server_, Api("Main \"A\""), &count, &deltas), 0);
    ASSERT_EQ(count, 2);
    const DeltaInfo& d1 = deltas[0];
    EXPECT_EQ(Text(d1.deltaName), "D1");
    EXPECT_EQ(Text(d1.baseTrnName), "Root");
    ASSERT_EQ(d1.operCount, 2);
    EXPECT_EQ(Text(d1.opers[1].operName), "Reject");
    ASSERT_EQ(d1.classCount, 2);
    EXPECT_EQ(Text(d1.classes[0].className), "Person");
    EXPECT_EQ(Text(d1.classes[0].filterCondition), "age > 3");
    ASSERT_EQ(d1.classes[0].memberCount, 2);
    EXPECT_EQ(Text(d1.classes[0].memberNames[1]), "age");
    // Car's row has an empty field name. That yields no member and a null array, not one member
    // with an empty name.
    EXPECT_EQ(d1.classes[1].memberCount, 0);
    EXPECT_EQ(d1.classes[1].memberNames, nullptr);
    // D2 has no row with an operation, so its array is null too. Callers must go by the count
    // before they index.
    EXPECT_EQ(deltas[1].operCount, 0);
    EXPECT_EQ(deltas[1].opers, nullptr);
    ASSERT_EQ(deltas[1].classCount, 1);
    EXPECT_EQ(deltas[1].classes[0].memberCount, 1);

    // Registering the same text again replaces the answer. The error code comes back unchanged,
    // and both outputs, still set from the first call, are reset.
    Engine().Register(uR"(CALL ListDeltas( DatabaseName: "Main ""A""" ))", Failing(4711));
    EXPECT_EQ(NXGetDeltaInfoV(server_, Api("Main \"A\""), &count, &deltas), 4711);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(deltas, nullptr);
}

TEST_F(CatalogueTest, UserDataOfServerAndMeta) {
    // This value is no handle the server gave out. Setting through it must have no effect and
    // reading through it must give 0, so it has to be looked up and not dereferenced.
    auto* unknown = reinterpret_cast<NXSERVER_HDLS*>(std::uintptr_t{0x7FFFFF00});
    // A value near the top of the range has its high bits set, so a word cut to a narrower type on
    // the way would not compare equal.
    const UserWord word = ~UserWord{0} - 5;
    NXServerSetUserData(server_, word);
    NXMetaSetUserData(Meta(), 17);
    NXServerSetUserData(unknown, 3);
    EXPECT_EQ(NXServerGetUserData(server_), word);
    // The meta handle is the server handle: the meta's word is read either way.
    EXPECT_EQ(NXMetaGetUserData(reinterpret_cast<NXMETA_HDLS*>(server_)), 17u);
    EXPECT_EQ(NXServerGetUserData(unknown), 0u);
    EXPECT_EQ(NXMetaGetUserData(reinterpret_cast<NXMETA_HDLS*>(unknown)), 0u);
}

}  // namespace
