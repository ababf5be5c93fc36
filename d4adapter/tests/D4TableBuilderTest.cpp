/*
 * Builds managers, classes and operations from small metadata documents and compares the outcome,
 * mostly as one text dump, with what is expected. The usual way is the fixture's Build, which runs
 * a D4TableBuilder over the documents, leaves the managers, the answer and the reported errors in
 * the fixture's fields, and returns the dump. Tests that need an exception or a list of coclasses
 * run the builder themselves and look after the shared manager list on their own. Errors go to a
 * global list, so what an earlier run left there has to be taken away before a new run is judged
 * by it.
 */
#include "D4TableBuilder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "D4Adapter.h"
#include "D4ModelDump.h"
#include "KCString.h"
#include "MetadataModel.h"
#include "XMLParser.h"
#include "ZTXAdapter.h"
#include "ZTXStatus.h"
#include "ZTXTestDoubles.h"

namespace {

using d4test::DumpManagers;

class D4TableBuilderTest : public ::testing::Test {
  protected:
    // The dump of what the documents build.
    std::string Build(const std::vector<std::string>& documents) {
        // The views only borrow the characters of the strings, so the documents must outlive the
        // builder; here both last until Build returns.
        std::vector<std::string_view> views(documents.begin(), documents.end());
        // The builder adds to the list it is given and keeps the managers already in it, so
        // without this a second Build in one test would also dump the first one's managers.
        managers_.clear();
        D4TableBuilder builder(connection_, u"lib.dll", managers_, views);
        // The call is made for its side effect, which empties the global list. The same call after
        // the build then takes exactly the conditions of this run, and the counts checked by the
        // tests depend on that.
        ZTXAdapter::gGetError(true);
        whole_ = builder.BuildManagerData();
        refusals_ = ZTXAdapter::gGetError(true);
        return DumpManagers(managers_);
    }

    // The order of these fields matters. The connection is made from the adapter, and the managers
    // refer to the connection, so members must be built in this order and destroyed in reverse.
    ztxtest::TestAdapter adapter_;
    ztxtest::TestConnection connection_{adapter_};
    D4TableBuilder::Managers managers_;
    // What the last Build answered, and put on the global error list.
    bool whole_ = false;
    ZTXStatus refusals_;
};

// A manager "M" with one operation "q" returning class `returned`.
std::string OneManager(const std::string& returned, const std::string& definitions) {
    // The dump calls this manager "M" because the ending "Manager" is cut from its Type. Being the
    // only manager, it owns every class defined. Both arguments go into the XML unescaped, so
    // `definitions` can bring whole elements, and a class it does not define leaves the operation
    // without a type.
    return "<Doc><ManagerDef Type='MManager'><Query>q</Query></ManagerDef>"
           "<QueryDef Type='q'><Return><Element>" +
           returned + "</Element></Return></QueryDef>" + definitions + "</Doc>";
}

struct DocumentCase {
    const char* what;
    // Definitions from all documents share one set of keys, and the last one wins: V given as i2,
    // then i4, then r8 in a second document ends as double.
    std::vector<std::string> documents;
    // The text is compared in full, spaces included. An empty native name leaves two spaces in
    // "native  package", and an empty package leaves one at the end of the line.
    std::string dump;
    // False is for a case whose document cannot be parsed, such as the one with an unclosed Bad
    // element. The class Broken is still made there, but without its member V, and the operation
    // that returns it stays untyped.
    bool whole = true;  // every document was read
};

class D4DocumentTest : public D4TableBuilderTest,
                       public ::testing::WithParamInterface<DocumentCase> {};

TEST_P(D4DocumentTest, BuildsWhatTheDocumentsDefine) {
    const DocumentCase& c = GetParam();
    // Build has to come first, because it sets the two fields checked next.
    EXPECT_EQ(Build(c.documents), c.dump) << c.what;
    EXPECT_EQ(whole_, c.whole) << c.what;
    // Only errors count here. Several cases cause warnings, for example for a Length of "12abc",
    // and still count as read whole.
    EXPECT_EQ(refusals_.IsError(), !c.whole) << c.what;
}

// A member's card follows the Occurs of the group directly around it: none or a misspelled one
// gives 1, Optional 0, OneOrMore 2 and ZeroOrMore 3, the last two as vectors. An Occurs on the
// element itself has no effect, so C, marked ZeroOrMore inside an Optional group, is a single
// object with card 0. Reference and ReadOnly count only when written "True". Tests are named by
// their index, since a test name may not contain the spaces of `what`; a case put in the middle
// therefore renames those after it.
INSTANTIATE_TEST_SUITE_P(
    Documents, D4DocumentTest,
    ::testing::Values(
        DocumentCase{"with one manager every class is its, used or not",
                     {OneManager("A",
                                 "<ElementDef Id='A' Model='Elements'/>"
                                 "<ElementDef Id='Unused' Type='T' Model='Elements'/>")},
                     "manager M\n"
                     "  class A native  package \n"
                     "  class Unused native T package \n"
                     "  operation object(A) q(\n)\n"},
        DocumentCase{"data types compare without case, a date only as \"date\"",
                     {OneManager("A",
                                 "<ElementDef Id='A' Type='TA' Model='Elements'>"
                                 "<Group><Element>I</Element><Element>D1</Element>"
                                 "<Element>D2</Element><Element>S</Element>"
                                 "<Element>N</Element></Group></ElementDef>"
                                 "<ElementDef Id='I' Datatype='INT'/>"
                                 "<ElementDef Id='D1' Datatype='Date'/>"
                                 "<ElementDef Id='D2' Datatype='date'/>"
                                 "<ElementDef Id='S'/>"
                                 "<ElementDef Id='N' Datatype='NUMBER'/>")},
                     "manager M\n"
                     "  class A native TA package \n"
                     "    TA.           I (type 0) : i4\n"
                     "    TA.           D1 (type 0) : string unstripped\n"
                     "    TA.           D2 (type 0) : date(10)\n"
                     "    TA.           S (type 0) : string unstripped\n"
                     "    TA.           N (type 0) : ????\n"
                     "  operation object(A) q(\n)\n"},
        DocumentCase{"lengths come from leading digits and are capped at 16 bits",
                     {OneManager("A",
                                 "<ElementDef Id='A' Type='TA' Model='Elements'><Group>"
                                 "<Element>L12</Element><Element>Lx</Element>"
                                 "<Element>Lbig</Element><Element>Lhuge</Element>"
                                 "<Element>Lmax</Element><Element>Lint</Element>"
                                 "</Group></ElementDef>"
                                 "<ElementDef Id='L12' Length='12abc'/>"
                                 "<ElementDef Id='Lx' Length='abc'/>"
                                 "<ElementDef Id='Lbig' Length='70000'/>"
                                 "<ElementDef Id='Lhuge' Length='99999999999999999999999'/>"
                                 "<ElementDef Id='Lmax' Length='65535'/>"
                                 "<ElementDef Id='Lint' Datatype='i4' Length='7'/>")},
                     "manager M\n"
                     "  class A native TA package \n"
                     "    TA.           L12 (type 0) : string(12) length 12 unstripped\n"
                     "    TA.           Lx (type 0) : string unstripped\n"
                     "    TA.           Lbig (type 0) : string(65535) length 65535 unstripped\n"
                     "    TA.           Lhuge (type 0) : string(65535) length 65535 unstripped\n"
                     "    TA.           Lmax (type 0) : string(65535) length 65535 unstripped\n"
                     "    TA.           Lint (type 0) : i4\n"
                     "  operation object(A) q(\n)\n"},
        DocumentCase{"an element takes its group's Occurs, exactly spelled",
                     {OneManager("A",
                                 "<ElementDef Id='A' Model='Elements'>"
                                 "<Group Occurs='optional'><Element>B</Element></Group>"
                                 "<Group Occurs='Optional'><Element Occurs='ZeroOrMore'>C"
                                 "</Element><Group Occurs='OneOrMore'><Element>D</Element>"
                                 "</Group><Element Reference='True'>E</Element></Group>"
                                 "<Group Occurs='ZeroOrMore'><Element Reference='true'>F"
                                 "</Element></Group></ElementDef>"
                                 "<ElementDef Id='B' Model='Elements'/>"
                                 "<ElementDef Id='C' Model='Elements'/>"
                                 "<ElementDef Id='D' Model='Elements'/>"
                                 "<ElementDef Id='E' Model='Elements'/>"
                                 "<ElementDef Id='F' Model='Elements'/>")},
                     "manager M\n"
                     "  class A native  package \n"
                     "    .             B (type 0) : object(B) card 1\n"
                     "    .             C (type 0) : object(C) card 0\n"
                     "    .             D (type 0) : vector(D) card 2\n"
                     "    .             E (type 0) : object(E) card 0 reference\n"
                     "    .             F (type 0) : vector(F) card 3\n"
                     "  class B native  package \n"
                     "  class C native  package \n"
                     "  class D native  package \n"
                     "  class E native  package \n"
                     "  class F native  package \n"
                     "  operation object(A) q(\n)\n"},
        DocumentCase{"attribute definitions, native names and read-only flags",
                     {OneManager("A",
                                 "<ElementDef Id='A' Type='TA' Model='Elements' "
                                 "JavaPackage='com.x'><Attribute>Note</Attribute>"
                                 "<Group><Element>K</Element><Element>R</Element></Group>"
                                 "<Attribute>Missing</Attribute><Attribute>Date</Attribute>"
                                 "</ElementDef>"
                                 "<AttributeDef Name='Note' Length='20' ReadOnly='True' "
                                 "RelatedColumn='N_TXT'/>"
                                 "<AttributeDef Name='Date' Datatype='dateTime' "
                                 "RelatedTable='OTHER' ReadOnly='true'/>"
                                 "<ElementDef Id='K' Type='KCOL' RelatedTable='KT'/>"
                                 "<ElementDef Id='R' Datatype='boolean' ReadOnly='True'/>")},
                     "manager M\n"
                     "  class A native TA package com.x\n"
                     "    TA.N_TXT      Note (type 0) : string(20) length 20 read-only "
                     "unstripped\n"
                     "    KT.KCOL       K (type 0) : string unstripped\n"
                     "    TA.           R (type 0) : bool read-only\n"
                     "    OTHER.Date    Date (type 0) : date\n"
                     "  operation object(A) q(\n)\n"},
        DocumentCase{"operands keep In before Out, and unknown names are passed over",
                     {"<D><ManagerDef Type='Manager'><Query>q</Query><Query>none</Query>"
                      "</ManagerDef><QueryDef Type='q'><Parameters><Element Scope='Out'>O"
                      "</Element><Element>Unknown</Element><Element>fromI</Element>"
                      "<Element Scope='InOut'>IO</Element><Element Scope='out'>toI"
                      "</Element></Parameters><Return><Element Occurs='ZeroOrMore'>A"
                      "</Element></Return></QueryDef>"
                      "<ElementDef Id='A' Model='Elements'/>"
                      "<ElementDef Id='O' Datatype='i2' RelatedTable='T'/>"
                      "<ElementDef Id='fromI' Datatype='i4' RelatedTable='T' "
                      "RelatedColumn='C'/>"
                      "<ElementDef Id='IO' Length='5' RelatedColumn='C'/>"
                      "<ElementDef Id='toI' Datatype='i4'/></D>"},
                     "manager Manager\n"
                     "  class A native  package \n"
                     "  operation vector(A) q(\n"
                     "      i4 fromI // In T.C\n"
                     "    , string(5) IO // InOut\n"
                     "    , i4 toI // In\n"
                     "    , i2 O // Out T.\n"
                     ")\n"},
        DocumentCase{"operations need their children: a Return, or one DLL and one Method",
                     {"<D><ManagerDef Type='OrderMgr'><Query>noReturn</Query><Query>twoMethods"
                      "</Query><Query>lib</Query><Query>twoReturns</Query><Query>plain</Query>"
                      "<Query>unknownReturn</Query></ManagerDef>"
                      "<QueryDef Type='noReturn'/>"
                      "<QueryDef Type='twoMethods' Language='Lib'><DLL/><Method/><Method/>"
                      "</QueryDef>"
                      "<QueryDef Type='lib' Language='Lib'><DLL/><Method/></QueryDef>"
                      "<QueryDef Type='twoReturns'><Return/><Return/></QueryDef>"
                      "<QueryDef Type='plain' Language='VorlanSQL'><Return><Element>A"
                      "</Element><Element>A</Element></Return></QueryDef>"
                      "<QueryDef Type='unknownReturn'><Return><Element>Nowhere</Element>"
                      "</Return></QueryDef></D>"},
                     "manager OrderMgr\n"
                     "  operation (library) ???? lib(\n)\n"
                     "  operation ???? plain(\n)\n"
                     "  operation ???? unknownReturn(\n)\n"},
        DocumentCase{"the later of two definitions of one key wins, also across documents",
                     {OneManager("A",
                                 "<ElementDef Id='A' Type='First' Model='Elements'>"
                                 "<Group><Element>V</Element></Group></ElementDef>"
                                 "<ElementDef Id='V' Datatype='i2'/>"
                                 "<ElementDef Id='V' Datatype='i4'/>"),
                      "<D><ElementDef Id='A' Type='Second' Model='Elements'>"
                      "<Group><Element>V</Element></Group></ElementDef>"
                      "<ElementDef Id='V' Datatype='r8'/></D>"},
                     "manager M\n"
                     "  class A native Second package \n"
                     "    Second.       V (type 0) : double\n"
                     "  operation object(A) q(\n)\n"},
        DocumentCase{"a query definition belongs to the first manager beside it",
                     {"<D><G><ManagerDef Type='AManager'><Query>q</Query></ManagerDef>"
                      "<ManagerDef Type='BManager'><Query>q</Query></ManagerDef>"
                      "<QueryDef Type='q'><Return><Element>X</Element></Return></QueryDef>"
                      "</G><ElementDef Id='X' Model='Elements'/></D>"},
                     "manager A\n"
                     "  class X native  package \n"
                     "  operation object(X) q(\n)\n"
                     "manager B\n"},
        DocumentCase{"a failed document defines nothing, but its classes are still made",
                     {OneManager("Broken", ""),
                      "<D><ElementDef Id='Broken' Model='Elements'><Group><Element>V"
                      "</Element></Group></ElementDef><ElementDef Id='V'/><Bad></D>"},
                     "manager M\n"
                     "  class Broken native  package \n"
                     "  operation ???? q(\n)\n",
                     false},
        DocumentCase{
            "no manager at all: no class", {"<D><ElementDef Id='A' Model='Elements'/></D>"}, ""}),
    [](const ::testing::TestParamInfo<DocumentCase>& info) { return std::to_string(info.index); });

// Two managers: each class goes to the first manager whose operations
// reach it, through operands, return values and the classes' own
// references, also where classes refer to each other in a cycle.
TEST_F(D4TableBuilderTest, ClassesGoToTheManagerThatReachesThem) {
    // Root and Child refer to each other and Child also to itself, so the search must not follow a
    // class twice. Child2 is named only as an Attribute, which does not reach a class definition,
    // and nothing names Nobody.
    const std::string documents =
        "<D>"
        "<Part><ManagerDef Type='AManager'><Query>qa</Query></ManagerDef>"
        "<QueryDef Type='qa'><Parameters><Element>In</Element></Parameters>"
        "<Return><Element>Root</Element></Return></QueryDef></Part>"
        "<Part><ManagerDef Type='BManager'><Query>qb</Query></ManagerDef>"
        "<QueryDef Type='qb'><Return><Element Occurs='ZeroOrMore'>Other</Element></Return>"
        "</QueryDef></Part>"
        "<ElementDef Id='Root' Model='Elements'><Group><Element>Child</Element></Group>"
        "<Attribute>Child2</Attribute></ElementDef>"
        "<ElementDef Id='Child' Model='Elements'><Group><Group><Element>Root</Element>"
        "</Group><Element>Child</Element></Group></ElementDef>"
        "<ElementDef Id='In' Model='Elements'/>"
        "<ElementDef Id='Child2' Model='Elements'/>"
        "<ElementDef Id='Other' Model='Elements'><Group><Element>Root</Element></Group>"
        "</ElementDef>"
        "<ElementDef Id='Nobody' Model='Elements'/>"
        "</D>";
    // Other, in the second manager, also refers to Root, but A reached Root first and keeps it;
    // B's member still has the type object(Root). Child2 and Nobody belong to neither manager.
    // With a single manager they would have been listed, since it owns every class.
    EXPECT_EQ(Build({documents}),
              "manager A\n"
              "  class Child native  package \n"
              "    .             Root (type 0) : object(Root) card 1\n"
              "    .             Child (type 0) : object(Child) card 1\n"
              "  class In native  package \n"
              "  class Root native  package \n"
              "    .             Child (type 0) : object(Child) card 1\n"
              "  operation object(Root) qa(\n"
              "      object(In) In // In\n"
              ")\n"
              "manager B\n"
              "  class Other native  package \n"
              "    .             Root (type 0) : object(Root) card 1\n"
              "  operation vector(Other) qb(\n)\n");
}

// An unknown data type leaves an empty type and a warning, once for its
// definition however often the definition is used.
TEST_F(D4TableBuilderTest, UnknownDataTypesLeaveAnEmptyTypeAndAWarning) {
    // V is used twice, yet a single warning is expected. W follows with a known type, which shows
    // that the unknown one does not stop the reading.
    std::string dump = Build({OneManager("A",
                                         "<ElementDef Id='A' Model='Elements'><Group><Element>V"
                                         "</Element><Element>V</Element></Group>"
                                         "<Attribute>W</Attribute>"
                                         "</ElementDef><ElementDef Id='V' Datatype='money'/>"
                                         "<AttributeDef Name='W' Datatype='i4'/>")});
    EXPECT_NE(dump.find("V (type 0) : ????\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("W (type 0) : i4\n"), std::string::npos) << dump;
    // Asserted and not merely expected, since the lines below read the first condition.
    ASSERT_EQ(refusals_.GetNbStatus(), 1u);
    EXPECT_EQ(refusals_.GetVal(0).type, ZTX::kWarning);
    // The message locates the definition by document, library and path of elements, and ends with
    // the data type as it was written.
    EXPECT_EQ(
        refusals_.GetVal(0).text,
        D4Adapter::GetMessage(12130, u"#1", u"lib.dll", u"<Doc><ElementDef Id=\"V\">", u"money"));
}

// A Length that is not read as written is said: a warning names the
// text, the definition, the library and the length taken instead.
TEST_F(D4TableBuilderTest, LengthsReadOtherwiseThanWrittenAreSaid) {
    struct Row {
        const char* length;
        const char* type;        // as the dump shows it
        const char16_t* warned;  // the length the warning says is taken; none: no warning
    };
    // Leading digits are read and the rest is dropped, so "12abc" gives 12, while "-5" and "abc"
    // have no leading digit and give 0. Results above 65535, the largest 16-bit number, are cut to
    // it. "0" is taken as written and causes no warning, although the dump shows no length for it,
    // just as for "abc".
    const Row rows[] = {
        {"12", "string(12) length 12", nullptr},
        {"65535", "string(65535) length 65535", nullptr},
        {"0", "string unstripped", nullptr},
        {"70000", "string(65535) length 65535", u"65535"},
        {"99999999999999999999", "string(65535) length 65535", u"65535"},
        {"-5", "string unstripped", u"0"},
        {"12abc", "string(12) length 12", u"12"},
        {"abc", "string unstripped", u"0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.length);
        // Each Build empties the error list first, so the count checked below belongs to this row
        // alone.
        const std::string dump = Build(
            {OneManager("A",
                        "<ElementDef Id='A' Type='TA' Model='Elements'><Group><Element>L</Element>"
                        "</Group></ElementDef><ElementDef Id='L' Length='" +
                            std::string(row.length) + "'/>")});
        // The row's type is matched as the beginning of what follows the colon, so the
        // "unstripped" after a length need not be spelled out.
        EXPECT_NE(dump.find(std::string("L (type 0) : ") + row.type), std::string::npos) << dump;
        ASSERT_EQ(refusals_.GetNbStatus(), row.warned != nullptr ? 1u : 0u);
        if (row.warned != nullptr) {
            EXPECT_EQ(refusals_.GetVal(0).type, ZTX::kWarning);
            // The warning quotes the length as written and the length taken, for instance "70000"
            // and 65535.
            EXPECT_EQ(refusals_.GetVal(0).text,
                      D4Adapter::GetMessage(12100, KCString::FromUTF8(row.length).str(), u"L",
                                            u"lib.dll", ZTXString(row.warned)));
        }
    }
}

TEST_F(D4TableBuilderTest, SampleLibraryBuildsItsGoldenModel) {
    std::string dump = Build(tivano::WriteMetadataDocuments(tivano::SampleLibrary()));
    // D4_GOLDEN_DIR is a string literal supplied from outside the code, joined here with the
    // file's name by the compiler.
    std::ifstream golden(D4_GOLDEN_DIR "/sample-model.txt");
    // Without this a missing golden text would read as empty and show up only as a difference over
    // the whole dump.
    ASSERT_TRUE(golden.good());
    std::stringstream expected;
    expected << golden.rdbuf();
    // The comparison is exact, so a change to the sample library or to the layout of the dump
    // needs a new golden text as well.
    EXPECT_EQ(dump, expected.str());
    // Each manager remembers the library it came from and refers to the very connection given to
    // the builder; comparing addresses rules out a copy.
    for (const auto& manager : managers_) {
        EXPECT_EQ(manager->GetDllName(), u"lib.dll");
        EXPECT_EQ(&manager->GetConnection(), &connection_);
    }
}

// The walk of a subscription's requests writes SubscriptionID, StoreID and
// RequestNumber among the call's arguments: a document whose net-change
// operation has one of them Out is refused with the library's managers,
// and the managers of libraries read before stay.
TEST_F(D4TableBuilderTest, ANetChangeOperationWithoutItsRequestArgumentsIsRefused) {
    for (const char16_t* name : {u"SubscriptionID", u"StoreID", u"RequestNumber"}) {
        // The description is made anew for each name, so just one of the three arguments is Out in
        // any round.
        tivano::LibraryDescription library = tivano::SampleLibrary();
        // The operation is picked by position; the assertion after the loop makes sure that
        // position 2 is still the net-change operation, as a reordered sample would otherwise test
        // something else.
        for (tivano::OperandDescription& operand : library.managers[0].operations[2].operands) {
            if (operand.name == name) {
                operand.scope = u"Out";
            }
        }
        ASSERT_EQ(library.managers[0].operations[2].name, u"getOrderChanges");
        // This leaves one manager from "lib.dll" in the list, standing for a library read earlier.
        // Build also clears the list, so each round starts from the same state.
        Build({tivano::WriteMetadataDocument(tivano::SampleLibrary(), 1)});
        ASSERT_EQ(managers_.size(), 1u);

        const std::vector<std::string> documents = tivano::WriteMetadataDocuments(library);
        const std::vector<std::string_view> views(documents.begin(), documents.end());
        // The builder is run directly because Build would clear the list and lose the earlier
        // manager, whose survival is what the end of the loop checks.
        D4TableBuilder builder(connection_, u"refused.dll", managers_, views);
        try {
            builder.BuildManagerData();
            // Reached only when nothing was thrown. An exception of another type is not caught
            // here and fails the test through the framework.
            ADD_FAILURE() << "not refused with " << KCString(name).AsUTF8();
        } catch (const ZTXStatus& status) {
            ASSERT_EQ(status.GetNbStatus(), 1u);
            EXPECT_EQ(status.GetVal(0).type, ZTX::kError);
            EXPECT_EQ(status.GetVal(0).code, 3059);
            EXPECT_EQ(status.GetVal(0).text,
                      D4Adapter::GetMessage(12087, u"refused.dll", u"getOrderChanges", name));
        }
        // One bad operation removes all of the refused library's managers, including the one that
        // had nothing wrong, so the count is back at one.
        ASSERT_EQ(managers_.size(), 1u);
        EXPECT_EQ(managers_[0]->GetDllName(), u"lib.dll");
    }
}

// The type library's coclasses are read once the managers are known and
// before any class is made: a manager that lacks its coclass, or one of its
// classes', is refused with its classes unmade, however many it has, and
// the others get their CLSIDs.
TEST_F(D4TableBuilderTest, AManagerWithoutItsCoclassesIsRefusedBeforeItsClassesAreMade) {
    // The loop below describes two managers, Order with the classes Order and Line, and Price with
    // the class Price. Two are needed to see one refused while the other is kept.
    tivano::LibraryDescription library{u"", {}};
    for (const auto& [type, ids] :
         std::vector<std::pair<std::u16string, std::vector<std::u16string>>>{
             {u"OrderManager", {u"Order", u"Line"}}, {u"PriceManager", {u"Price"}}}) {
        tivano::ManagerDescription manager{type, {}, {}};
        for (const std::u16string& id : ids) {
            manager.classes.push_back({id, id + u"_TABLE", u"com.vorlan.dqx.test", {}});
        }
        // The first class holds the others, so that the manager's operation
        // reaches them.
        for (std::size_t i = 1; i < ids.size(); ++i) {
            // Starting at 1 leaves out the holder itself: Order gets a member Line, and Price, the
            // only class of its manager, gets none.
            manager.classes.front().members.push_back({ids[i],
                                                       tivano::MemberDescription::kGroupElement,
                                                       u"ZeroOrMore",
                                                       false,
                                                       ids[i],
                                                       {}});
        }
        manager.operations.push_back({u"list" + ids.front(), u"", {}, ids.front(), u"ZeroOrMore"});
        library.managers.push_back(manager);
    }
    // The strings and the views into them stay alive over all the cases below, each of which
    // builds from them again.
    const std::vector<std::string> documents = tivano::WriteMetadataDocuments(library);
    const std::vector<std::string_view> views(documents.begin(), documents.end());
    // Only the first field differs, which is enough to tell the identifiers apart in the checks.
    const auto guid = [](int n) { return GUID{static_cast<DWORD>(n), 0, 0, {}}; };
    // The last field says whether the entry is for a manager or for a class, so Order appears
    // twice, as manager 1 and as class 3. The entry "line" is in lower case and must still be
    // found for the class Line.
    const D4Coclasses all = {{u"Order", guid(1), true},
                             {u"Price", guid(2), true},
                             {u"Order", guid(3), false},
                             {u"line", guid(4), false},
                             {u"Price", guid(5), false}};
    // Name and kind must both match for an entry to be dropped, so removing the manager Price
    // leaves the class Price in. The name is compared exactly and has to be written as in the
    // list, "line" and not "Line".
    const auto without = [&](const std::u16string& name, bool manager) {
        D4Coclasses some;
        for (const D4Coclass& coclass : all) {
            if (coclass.name != name || coclass.manager != manager) {
                some.push_back(coclass);
            }
        }
        return some;
    };
    struct Case {
        const char* what;
        D4Coclasses coclasses;
        // Names of the managers that remain, in the order of the list; their CLSIDs and those of
        // their classes are checked separately in the loop.
        std::vector<std::u16string> kept;  // the managers, with their classes' CLSIDs
        std::vector<std::u16string> refusals;
    };
    // One missing class coclass costs the whole manager: without "line" Order goes and Price
    // stays. The message names the class with the last part of its package, "test.Line". With no
    // coclasses at all there is no message for each name but two in total, one counting the 2
    // managers and one the 3 classes, both with the names listed.
    const Case cases[] = {
        {"every coclass", all, {u"Order", u"Price"}, {}},
        {"a class without its coclass",
         without(u"line", false),
         {u"Price"},
         {D4Adapter::GetMessage(12084, u"lib.dll", u"test.Line", u"Line")}},
        {"a manager without its coclass",
         without(u"Price", true),
         {u"Order"},
         {D4Adapter::GetMessage(12083, u"lib.dll", u"Price")}},
        {"no type library",
         {},
         {},
         {D4Adapter::GetMessage(12117, u"lib.dll", u"2", u"Order, Price"),
          D4Adapter::GetMessage(12119, u"lib.dll", u"3",
                                u"test.Line (Line), test.Order (Order), test.Price (Price)")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // This test does not go through Build, so it empties the manager list and the error list
        // itself; otherwise the results of one case would add to the next.
        managers_.clear();
        ZTXAdapter::gGetError(true);
        std::size_t classesWhenRead = 0;
        bool read = false;
        // The last argument is called back in the middle of the build. At that moment managers_
        // already holds the managers, so the callback can add up their classes, and the sum must
        // still be 0.
        D4TableBuilder(connection_, u"lib.dll", managers_, views, {}, nullptr, [&] {
            read = true;
            for (const auto& manager : managers_) {
                classesWhenRead += manager->GetOwnedClasses().size();
            }
            return c.coclasses;
        }).BuildManagerData();
        // Had the callback never run, the count of 0 below would prove nothing.
        EXPECT_TRUE(read);
        EXPECT_EQ(classesWhenRead, 0u);
        std::vector<std::u16string> kept;
        for (const auto& manager : managers_) {
            kept.push_back(manager->GetName());
            // By the list above the manager Order must have 1 and Price 2. The classes have 3, 4
            // and 5, so a manager that took the entry of the class with the same name would show.
            EXPECT_EQ(manager->GetCLSID(), guid(manager->GetName() == u"Order" ? 1 : 2));
            for (const auto& [id, owned] : manager->GetOwnedClasses()) {
                EXPECT_EQ(owned->GetCLSID(), guid(id == u"Order"  ? 3
                                                  : id == u"Line" ? 4
                                                                  : 5))
                    << KCString(id).AsUTF8();
            }
        }
        EXPECT_EQ(kept, c.kept);
        const ZTXStatus errors = ZTXAdapter::gGetError(true);
        std::vector<std::u16string> refusals;
        for (unsigned i = 0; i < errors.GetNbStatus(); ++i) {
            EXPECT_EQ(errors.GetVal(i).type, ZTX::kError);
            refusals.push_back(errors.GetVal(i).text);
        }
        // The order of the messages is compared too, with managers before classes in the last
        // case. For the full list of coclasses there must be none.
        EXPECT_EQ(refusals, c.refusals);
    }
}

TEST_F(D4TableBuilderTest, FindManagerAndFindClass) {
    Build(tivano::WriteMetadataDocuments(tivano::SampleLibrary()));
    // The lines below read both entries, Order at 0 and Product at 1.
    ASSERT_EQ(managers_.size(), 2u);
    // A manager is found only under its exact spelling, whereas FindClass finds Product also as
    // "product" and looks through all the managers.
    EXPECT_EQ(D4TableBuilder::FindManager(managers_, u"Product"), managers_[1].get());
    EXPECT_EQ(D4TableBuilder::FindManager(managers_, u"product"), nullptr);
    EXPECT_EQ(D4TableBuilder::FindManager(managers_, u"Unknown"), nullptr);
    EXPECT_EQ(D4TableBuilder::FindClass(managers_, u"product"),
              managers_[1]->GetOwnedClass(u"Product"));
    EXPECT_EQ(D4TableBuilder::FindClass(managers_, u"OrderLine"),
              managers_[0]->GetOwnedClass(u"OrderLine"));
    EXPECT_EQ(D4TableBuilder::FindClass(managers_, u"Nothing"), nullptr);

    // One manager answers every name.
    D4TableBuilder::Managers one;
    // The pointer is moved out, so managers_[1] must not be used after this line.
    one.push_back(std::move(managers_[1]));
    // The only manager left is Product's, and it is still the answer for "Order". An empty list
    // has nothing to answer with and gives null.
    EXPECT_EQ(D4TableBuilder::FindManager(one, u"Order"), one[0].get());
    EXPECT_EQ(D4TableBuilder::FindManager(D4TableBuilder::Managers(), u"Order"), nullptr);
}

TEST_F(D4TableBuilderTest, DataTypeTableIsMadeOnceWithItsRows) {
    const D4TableBuilder::TypeMap& table = D4TableBuilder::type2com();
    // A build runs between the two lookups, so the equal address shows that the builder uses the
    // one table and makes no new one.
    Build({OneManager("A", "")});
    EXPECT_EQ(&D4TableBuilder::type2com(), &table);
    // Of the names for dates and times only "dateTime" maps to VT_DATE; the others, "dateTime.tz"
    // among them, are carried as strings. Three names share VT_I4.
    const std::vector<std::pair<VARENUM, std::vector<ZTXString>>> names = {
        {VT_BSTR, {u"string", u"dateTime.tz", u"date", u"time", u"time.tz", u"bin.base64"}},
        {VT_BOOL, {u"boolean"}},
        {VT_I1, {u"i1"}},
        {VT_UI1, {u"ui1"}},
        {VT_I2, {u"i2"}},
        {VT_UI2, {u"ui2"}},
        {VT_I4, {u"enumeration", u"int", u"i4"}},
        {VT_UI4, {u"ui4"}},
        {VT_I8, {u"i8"}},
        {VT_UI8, {u"ui8"}},
        {VT_R4, {u"r4"}},
        {VT_R8, {u"r8"}},
        {VT_DATE, {u"dateTime"}},
        {VT_DECIMAL, {u"number"}},
    };
    std::size_t rows = 0;
    for (const auto& [type, typeNames] : names) {
        for (const ZTXString& name : typeNames) {
            auto found = table.find(name);
            ASSERT_NE(found, table.end()) << d4test::Narrow(name);
            EXPECT_EQ(found->second, type) << d4test::Narrow(name);
            ++rows;
        }
    }
    // Every name above was found, so equal counts mean that the table holds nothing else. A row
    // added to the table must therefore be added here as well; there are 21 now.
    EXPECT_EQ(table.size(), rows);
    // The lookup ignores case and takes the whole name, so this finds "dateTime.tz" and not
    // "dateTime".
    EXPECT_EQ(table.find(u"DATETIME.TZ")->second, VT_BSTR);
}

// Groups nested as deep as a document may go are read without recursion:
// the document, the class's definition, the groups and the element.
TEST_F(D4TableBuilderTest, DeeplyNestedGroupsAreRead) {
    // The 3 levels set aside are D, ElementDef and the innermost Element, so the document reaches
    // kMaxDepth exactly; one more group would go beyond it.
    constexpr int kDepth = XMLParser::kMaxDepth - 3;
    std::string groups;
    // An opening and a closing tag take 7 and 8 characters, so 16 for each level covers the groups
    // with a little to spare.
    groups.reserve(kDepth * 16);
    for (int i = 0; i < kDepth; ++i) {
        groups += "<Group>";
    }
    groups += "<Element>V</Element>";
    for (int i = 0; i < kDepth; ++i) {
        groups += "</Group>";
    }
    // The second manager matters although it has no operation. A single manager would own every
    // class, reached or not; with two, V is listed only if the search got to it through all the
    // groups.
    std::string document =
        "<D><ManagerDef Type='AManager'><Query>qa</Query></ManagerDef>"
        "<QueryDef Type='qa'><Return><Element>A</Element></Return></QueryDef>"
        "<ManagerDef Type='BManager'/>"
        "<ElementDef Id='A' Model='Elements'>" +
        groups + "</ElementDef><ElementDef Id='V' Model='Elements'/></D>";
    std::string dump = Build({document});
    // A's member V must be there, with card 1 as for a group without Occurs. On failure just the
    // beginning of the dump is shown.
    EXPECT_NE(dump.find("class A native  package \n"
                        "    .             V (type 0) : object(V) card 1\n"),
              std::string::npos)
        << dump.substr(0, 400);
    EXPECT_NE(dump.find("class V"), std::string::npos);
}

// A document as large as a document may be, mostly a comment, is read as
// any other.
TEST_F(D4TableBuilderTest, ADocumentOfTheLargestSizeIsRead) {
    const std::string sample = tivano::WriteMetadataDocument(tivano::SampleLibrary(), 1);
    // The 10 is the length of "<Metadata>", so `body` is the position just after that tag, and the
    // comment goes in before the first real content. The search relies on the tag being written
    // without attributes.
    const std::size_t body = sample.find("<Metadata>") + 10;
    std::string document;
    document.reserve(XMLParser::kMaxDocumentBytes);
    document.append(sample, 0, body).append("<!--");
    // What fills the comment is the limit less the part already written, the 3 characters of "-->"
    // and the rest of the sample. In all that is the limit less the sample's size less 7, so the
    // sample must be smaller than the limit by at least that much. The letter is harmless inside a
    // comment, where "--" would not be allowed.
    document.append(XMLParser::kMaxDocumentBytes - document.size() - 3 - (sample.size() - body),
                    'x');
    document.append("-->").append(sample, body);
    // Confirms the sum above: one byte less would not test the limit, and one more would exceed
    // it.
    ASSERT_EQ(document.size(), XMLParser::kMaxDocumentBytes);
    std::string dump = Build({document});
    // The class stands behind the long comment, so finding it shows that the document was read to
    // its end.
    EXPECT_NE(dump.find("class Product native PRODUCTS"), std::string::npos) << dump;
}

}  // namespace
