/*
 * Checks how a D4Connection finds the libraries that hold its managers, what it takes from their
 * type libraries and metadata documents, and what it tells of those it cannot use. A test lays out
 * library, list and stray files under the fixture's folder, opens a connection, then compares its
 * managers, its validity and the errors left behind. Errors collect outside the connection, so
 * they are taken after Open and belong to that case alone. Expected texts come from the adapter's
 * own GetMessage, so message numbers and arguments are checked rather than wording. Where cases
 * need different files, the fixture is started anew between them.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "D4ConnectionFixture.h"
#include "D4Discovery.h"
#include "KCPath.h"
#include "XMLParser.h"
#include "ZTXAdapter.h"

namespace {

using tivano::LibraryDescription;
using tivano::SampleLibrary;

// The vector is taken by value and moved into the description, so a braced list of SmallManager
// results is not copied a second time here. The leading text field stays empty for these
// libraries.
LibraryDescription Library(std::vector<tivano::ManagerDescription> managers) {
    return LibraryDescription{u"", std::move(managers)};
}

// The names come in the order in which GetManagers iterates, not in the order in which the
// libraries were read: a.dll holding Stock and b.dll holding Price give Price, Stock. Expected
// lists are compared element by element, so they must be written in that order.
std::vector<std::u16string> ManagerNames(const D4Connection& connection) {
    std::vector<std::u16string> names;
    for (const auto& [name, manager] : connection.GetManagers()) {
        names.push_back(name);
    }
    return names;
}

// Paths are built as bytes, while messages and manager names are UTF-16, so expected paths go
// through the same conversion class as the adapter's. A byte that is not valid UTF-8 becomes
// U+FFFD, which a test with such a path has to expect.
std::u16string Text(const std::string& utf8) {
    return KCString::FromUTF8(utf8).str();
}

// Hands bytes straight to the list reader, without a file or a connection, so that the rules for
// lines can be checked apart from what becomes of the paths they name.
TEST(D4LibraryList, LinesNameLibraries) {
    // 4 + 300 + 4 = 308 bytes, long enough that a reader with a fixed buffer of 256 bytes would
    // split it and give the rest as a library of its own.
    const std::string longPath = "opt/" + std::string(300, 'x') + ".dll";
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::pair<unsigned, std::u16string>> lines;  // number, path
        // The numbers of the lines whose entry has holdsNul set. They are kept apart from the
        // paths because such a line still yields an entry with its whole text, and refusing it is
        // left to the caller.
        std::vector<unsigned> withNul;
    };
    const Case cases[] = {
        {"empty", "", {}, {}},
        // Absolute paths begin with "/": only "//" begins a comment.
        {"comments and blanks",
         "# hash\n  ; semicolon\n\t// slashes\n   \n\r\n/abs.dll\nrel.dll\n",
         {{6, u"/abs.dll"}, {7, u"rel.dll"}},
         {}},
        {"trimmed", "  a.dll \r\n\tb dir/c.dll\t\n", {{1, u"a.dll"}, {2, u"b dir/c.dll"}}, {}},
        {"last line without end", "a.dll\nb.dll", {{1, u"a.dll"}, {2, u"b.dll"}}, {}},
        // A long line is read whole, and the lines after it too.
        {"long line", longPath + "\nafter.dll\n", {{1, Text(longPath)}, {2, u"after.dll"}}, {}},
        {"UTF-8", "caf\xc3\xa9.dll\n", {{1, u"caf\u00e9.dll"}}, {}},
        {"invalid UTF-8", "bad\xff.dll\n", {{1, u"bad\ufffd.dll"}}, {}},
        {"a NUL byte is kept and told",
         std::string("a.dll\norders.dll\0junk\n", 22),
         {{1, u"a.dll"}, {2, std::u16string(u"orders.dll\0junk", 15)}},
         {2}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<unsigned, std::u16string>> lines;
        std::vector<unsigned> withNul;
        // The entries are split into two plain lists so that a failure prints line numbers and
        // paths, and so that a flag set on a wrong line shows up by its number.
        for (const D4LibraryListEntry& entry : D4ReadLibraryList(c.bytes)) {
            lines.emplace_back(entry.line, entry.path.str());
            if (entry.holdsNul) {
                withNul.push_back(entry.line);
            }
        }
        EXPECT_EQ(lines, c.lines) << c.name;
        EXPECT_EQ(withNul, c.withNul) << c.name;
    }
}

// Goes through the ways a folder to search can be given: the option DQXPath, the variable ZTXDQXS
// and the folder DQX beside the deliverable. A case states the managers, the error codes and the
// validity together, since a warning may leave the connection usable while a search that finds no
// manager does not.
TEST_F(D4ConnectionTest, DiscoveryFindsTheLibrariesItIsPointedAt) {
    struct Case {
        const char* name;
        // The fixture is passed in as an argument rather than captured, so that the lambdas in
        // this table need no this.
        std::function<void(D4ConnectionTest&)> arrange;
        // A null pointer asks for the search path made of absolute folders, which cannot stand in
        // the table because it depends on the fixture's folder and is put together in the loop.
        const char16_t* options;
        std::vector<std::u16string> managers;
        std::vector<LONG> codes;
        bool valid;
    };
    // In these cases 3059 comes when no manager was found at all and makes the connection invalid,
    // while -1 is the warning for a folder that does not exist. A missing folder beside one with a
    // library therefore gives -1 alone and a valid connection; a missing folder alone gives -1 and
    // then 3059.
    const Case cases[] = {
        {"the DQX folder beside the deliverable",
         [](D4ConnectionTest& t) { t.AddLibrary(t.At("DQX/sample.dll"), SampleLibrary()); },
         u"",
         {u"Order", u"Product"},
         {},
         true},
        {"files without the extension dll are passed over",
         [](D4ConnectionTest& t) {
             // The extension is compared without regard to letter case, so sample.DLL must be
             // found. On a file system that tells case apart, a plain comparison with "dll" would
             // miss it.
             t.AddLibrary(t.At("DQX/sample.DLL"), SampleLibrary());
             t.WriteFile(t.At("DQX/readme.txt"), "not a library");
             // A whole, loadable library under another extension: were it opened, the manager
             // Stock would appear in the result. It shows that the extension decides, not a
             // failure to read the file.
             t.AddLibrary(t.At("DQX/other.so"),
                          Library({SmallManager(u"StockManager", {u"Stock"})}));
         },
         u"",
         {u"Order", u"Product"},
         {},
         true},
        {"no DQX folder", [](D4ConnectionTest&) {}, u"", {}, {3059}, false},
        {"DQXPath: a missing folder warns, an existing one is searched",
         [](D4ConnectionTest& t) { t.AddLibrary(t.At("there/sample.dll"), SampleLibrary()); },
         u"/DQXPath:\"missing;there\"",
         {u"Order", u"Product"},
         {-1},
         true},
        {"DQXPath: absolute folders, separated by commas",
         [](D4ConnectionTest& t) {
             // Two folders with one library apiece, so that a separator taken wrongly, or a search
             // that stopped after the first folder, would lose one of the two managers.
             t.AddLibrary(t.At("one/a.dll"), Library({SmallManager(u"StockManager", {u"Stock"})}));
             t.AddLibrary(t.At("two/b.dll"), Library({SmallManager(u"PriceManager", {u"Price"})}));
         },
         nullptr,
         {u"Price", u"Stock"},
         {},
         true},
        {"DQXPath naming no existing folder searches none",
         [](D4ConnectionTest& t) { t.AddLibrary(t.At("DQX/sample.dll"), SampleLibrary()); },
         u"/DQXPath:nowhere",
         {},
         {-1, 3059},
         false},
        {"ZTXDQXS when DQXPath is empty",
         [](D4ConnectionTest& t) {
             t.AddLibrary(t.At("env/sample.dll"), SampleLibrary());
             // The value is a relative path, and the library stands in At("env"): the variable's
             // folders, like those of DQXPath, are read from the fixture's folder and not from the
             // current one.
             setenv("ZTXDQXS", "env", 1);
         },
         u"",
         {u"Order", u"Product"},
         {},
         true},
        {"a library without documents yields no manager",
         [](D4ConnectionTest& t) {
             com::ManagerLibrary bare =
                 tivano::BuildManagerLibrary(Library({SmallManager(u"StockManager", {u"Stock"})}));
             // The metadata documents are resources of the library, so clearing them leaves a file
             // that still loads and has its type library but describes no manager. That is no
             // fault of its own: the sole error is that no manager was found.
             bare.resources.clear();
             t.WriteLibrary(t.At("DQX/bare.dll"), bare);
         },
         u"",
         {},
         {3059},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has called SetUp before the body and calls TearDown after it, so a case
        // tears down first and sets up second to keep the calls in pairs. Without the pair, a
        // library written by one case would be found by the next.
        TearDown();
        SetUp();
        c.arrange(*this);
        // Put together after SetUp, so that At answers for the fixture as this case has it. The
        // string must outlive the call to Open, which is given a pointer into it.
        const std::u16string absolute =
            u"/DQXPath:\"" + Text(At("one")) + u"," + Text(At("two")) + u"\"";
        auto connection = Open(c.options != nullptr ? c.options : absolute.c_str());
        EXPECT_EQ(ManagerNames(*connection), c.managers);
        EXPECT_EQ(connection->vIsValid(), c.valid);
        // The errors are taken even where none are expected: an empty list of codes is a check
        // too, and what is left over would otherwise be counted against the next case.
        const ZTXStatus errors = TakeErrors();
        EXPECT_EQ(Codes(errors), c.codes);
    }
}

// A searched folder's pipe, device or link that leads nowhere, named like a
// library, is not read: it would hold the connection, waiting for a writer
// or reading without end.  Nobody named it as a library: it is told in a
// warning and the connection opens with the libraries that are files.
TEST_F(D4ConnectionTest, APipeOrADeviceNamedLikeALibraryIsToldAndLeftAlone) {
    AddLibrary(At("DQX/sample.dll"), SampleLibrary());
    // The pipe has no writer, so a plain open for reading would block and the test would hang
    // rather than fail. The same goes for reading the link to /dev/zero to its end.
    ASSERT_EQ(::mkfifo(At("DQX/pipe.dll").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", At("DQX/zero.dll"));
    std::filesystem::create_symlink(At("gone"), At("DQX/gone.dll"));
    auto connection = Open();
    EXPECT_EQ(ManagerNames(*connection), (std::vector<std::u16string>{u"Order", u"Product"}));
    const ZTXStatus errors = TakeErrors();
    // Three faults, one message: they are gathered over the whole search and told together once it
    // ends.
    ASSERT_EQ(Codes(errors), (std::vector<LONG>{3059}));
    EXPECT_EQ(errors.GetVal(0).type, ZTX::kWarning);
    // The message holds the first fault in full, then the number of further ones, then their
    // names. The files are met in the order of their names, gone, pipe, zero, so gone.dll gives
    // the opening words and "2" counts the pipe and the device, both followed by their kind in
    // brackets.
    EXPECT_EQ(
        errors.GetVal(0).text,
        D4Adapter::GetMessage(
            12123,
            D4Adapter::GetMessage(12109, Text(At("DQX/gone.dll")), D4Adapter::GetMessage(12114)),
            u"2",
            Text(At("DQX/pipe.dll")) + u" (" + D4Adapter::GetMessage(12111) + u"), " +
                Text(At("DQX/zero.dll")) + u" (" + D4Adapter::GetMessage(12112) + u")"));
    // A warning does not count against the connection, which is the difference between a stray
    // file in a searched folder and one that a list names: the same pipe named in dqx.lst is told
    // as a fatal error.
    EXPECT_TRUE(connection->vIsValid());
}

// A folder of the search path that is none, or that does not exist, is told
// for what it is; when none of those named is a folder, no folder the user
// did not name is searched in their stead, and the failure says so.
TEST_F(D4ConnectionTest, MessagesNameTheFolders) {
    // A good library stands in the default folder throughout the table. If a search path without a
    // usable folder fell back to DQX, its managers would show up and the checks for an empty
    // connection would fail.
    AddLibrary(At("DQX/sample.dll"), SampleLibrary());
    WriteFile(At("afile"), "not a folder");
    // The options, the full path expected in the error's context, and the text of the warning. The
    // path is checked apart from the text because the message for a missing folder does not carry
    // it.
    struct Case {
        const char16_t* options;
        std::u16string path;
        std::u16string warning;
    };
    const Case cases[] = {
        {u"/DQXPath:gone", Text(At("gone")), D4Adapter::GetMessage(12014)},
        {u"/DQXPath:afile", Text(At("afile")),
         D4Adapter::GetMessage(12135, Text(At("afile")), D4Adapter::GetMessage(12134))},
        {u"/DQXPath:DQX/sample.dll", Text(At("DQX/sample.dll")),
         D4Adapter::GetMessage(12135, Text(At("DQX/sample.dll")), D4Adapter::GetMessage(12134))},
    };
    // The files are the same for the three cases, so the fixture is not set up again; taking the
    // errors at the end of a round is what keeps the cases apart.
    for (const Case& c : cases) {
        SCOPED_TRACE(KCString(c.path).AsUTF8());
        auto connection = Open(c.options);
        EXPECT_TRUE(connection->GetManagers().empty());
        EXPECT_FALSE(connection->vIsValid());
        const ZTXStatus errors = TakeErrors();
        // The order matters: first the warning about the folder, then the failure that no manager
        // was found, so that the reader meets the cause before the consequence.
        ASSERT_EQ(Codes(errors), (std::vector<LONG>{-1, 3059}));
        EXPECT_EQ(errors.GetVal(0).type, ZTX::kWarning);
        EXPECT_EQ(errors.GetVal(0).text, c.warning);
        EXPECT_EQ(ContextText(errors, 0, D4Adapter::GetMessage(12051)), c.path);
        EXPECT_EQ(errors.GetVal(1).type, ZTX::kFatal);
        // The first nine characters of the option are "/DQXPath:", so adding 9 leaves the search
        // path as the user wrote it: "/DQXPath:gone" gives "gone". This message quotes the path as
        // written, while the warning's context holds the full one.
        EXPECT_EQ(errors.GetVal(1).text,
                  D4Adapter::GetMessage(12136, std::u16string(c.options + 9)));
    }
    // Without a search path, the folder DQX beside the deliverable is
    // searched, and the failure names it when it finds nothing.
    std::filesystem::remove_all(At("DQX"));
    auto none = Open(u"");
    const ZTXStatus errors = TakeErrors();
    ASSERT_EQ(Codes(errors), (std::vector<LONG>{3059}));
    EXPECT_EQ(errors.GetVal(0).text, D4Adapter::GetMessage(12019, Text(At("DQX"))));
}

TEST_F(D4ConnectionTest, AListFileDecidesAlone) {
    // Were the folder searched beside the list, the manager Stock would join the result, and the
    // comparison of names below would fail.
    AddLibrary(At("DQX/ignored.dll"), Library({SmallManager(u"StockManager", {u"Stock"})}));
    AddLibrary(At("listed/sample.dll"), SampleLibrary());
    const std::string missing = At("listed/missing.dll");
    // The lines cover a comment, a blank line, blanks around a path with a carriage return, 400
    // blanks before a path, and a path that is not valid UTF-8. The long run of blanks makes sure
    // that trimming works on the whole line and not on a first piece of it.
    WriteFile(At("dqx.lst"), "# managers\n\n  " + At("listed/sample.dll") + "  \r\n" +
                                 std::string(400, ' ') + missing + "\n" + At("bad\xff.dll") + "\n");
    auto connection = Open();
    EXPECT_EQ(ManagerNames(*connection), (std::vector<std::u16string>{u"Order", u"Product"}));
    const ZTXStatus errors = TakeErrors();
    // Both missing libraries in one line.
    ASSERT_EQ(Codes(errors), (std::vector<LONG>{3059}));
    EXPECT_EQ(errors.GetVal(0).type, ZTX::kFatal);
    // With exactly two faults of a kind the message has a form of its own, 12127, which takes the
    // first fault's text and the one other name but no count. The second path is expected with the
    // bytes EF BF BD, the UTF-8 form of U+FFFD, because the byte FF was replaced when the list was
    // decoded.
    EXPECT_EQ(errors.GetVal(0).text,
              D4Adapter::GetMessage(12127, D4Adapter::GetMessage(12071, Text(missing)),
                                    Text(At("bad\xef\xbf\xbd.dll"))));
    // The library list found errors of its own: the connection stays shut.
    EXPECT_FALSE(connection->vIsValid());
}

TEST_F(D4ConnectionTest, AListFileNamingNothingLoadableSearchesNoFolder) {
    AddLibrary(At("DQX/sample.dll"), SampleLibrary());
    // The file can be read but its one line is a comment. That a list exists is enough to switch
    // off the search of folders; it does not have to name a library.
    WriteFile(At("dqx.lst"), "; nothing\n");
    auto connection = Open();
    EXPECT_TRUE(connection->GetManagers().empty());
    const ZTXStatus errors = TakeErrors();
    ASSERT_EQ(Codes(errors), (std::vector<LONG>{3059}));
    // The list decided: no folder was searched, and the message says so.
    EXPECT_EQ(errors.GetVal(0).text, D4Adapter::GetMessage(12091, Text(At("dqx.lst"))));
}

// Whatever stands at the list's place is the list: one that is no file, or
// too large to be one, is told and loads nothing, and no folder is searched
// in its stead.  None of them holds the connection.
TEST_F(D4ConnectionTest, AListFileThatCannotBeReadLoadsNothingAndSaysWhy) {
    // Unlike an empty list, a list that cannot be read gives two errors: first why, then that the
    // list gave no manager. The reason is a function of the path because the path is known only
    // once the fixture has been set up.
    struct Case {
        const char* name;
        std::function<void(D4ConnectionTest&)> arrange;
        // The first message, given the list file's path.
        std::function<std::u16string(const std::u16string&)> reason;
    };
    // Builds the function that gives the expected reason from the number of the message for the
    // kind: 12110 a folder, 12111 a pipe, 12112 a device, 12114 a link that leads nowhere. The
    // number is captured by value, as the inner lambda outlives the call that made it.
    const auto isA = [](LONG kind) {
        return [kind](const std::u16string& list) {
            return D4Adapter::GetMessage(12105, list, D4Adapter::GetMessage(kind));
        };
    };
    // An ASSERT inside one of these lambdas leaves the lambda and not the test, so a pipe that
    // could not be made is recorded as a failure while the case still runs on.
    const Case cases[] = {
        {"a folder",
         [](D4ConnectionTest& t) { std::filesystem::create_directories(t.At("dqx.lst")); },
         isA(12110)},
        {"a named pipe",
         [](D4ConnectionTest& t) { ASSERT_EQ(::mkfifo(t.At("dqx.lst").c_str(), 0600), 0); },
         isA(12111)},
        {"a link to /dev/zero",
         [](D4ConnectionTest& t) { std::filesystem::create_symlink("/dev/zero", t.At("dqx.lst")); },
         isA(12112)},
        {"a link that leads nowhere",
         [](D4ConnectionTest& t) {
             std::filesystem::create_symlink(t.At("gone.lst"), t.At("dqx.lst"));
         },
         isA(12114)},
        {"a file larger than a list",
         [](D4ConnectionTest& t) {
             // The first line names a library that loads and the filling is one long comment, so
             // size is the one thing wrong with this list. If the limit were not kept, the
             // managers of sample.dll would appear.
             std::string list = t.At("DQX/sample.dll") + "\n";
             // The limit is 2 to the power of 20, or 1048576 bytes, and is itself allowed by the
             // message; the list is made one byte longer, 1048577, to stand just past it.
             list.resize((std::size_t{1} << 20) + 1, '#');
             t.WriteFile(t.At("dqx.lst"), list);
         },
         [](const std::u16string& list) { return D4Adapter::GetMessage(12106, list, u"1048576"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // Placed in the default folder before each case, to show that a list which cannot be read
        // does not lead back to the search of DQX.
        AddLibrary(At("DQX/sample.dll"), SampleLibrary());
        c.arrange(*this);
        auto connection = Open();
        EXPECT_TRUE(connection->GetManagers().empty());
        EXPECT_FALSE(connection->vIsValid());
        const ZTXStatus errors = TakeErrors();
        ASSERT_EQ(Codes(errors), (std::vector<LONG>{3059, 3059}));
        const std::u16string list = Text(At("dqx.lst"));
        EXPECT_EQ(errors.GetVal(0).type, ZTX::kFatal);
        EXPECT_EQ(errors.GetVal(0).text, c.reason(list));
        EXPECT_EQ(errors.GetVal(1).text, D4Adapter::GetMessage(12091, list));
    }
}

// A list's relative path is read from the deliverable's folder, as the
// folders of DQXPath are, whatever the process's current folder; a line
// the system would read short, or that names a folder, is refused saying
// so.
TEST_F(D4ConnectionTest, AListFilesLinesAreReadFromTheDeliverablesFolderOrRefused) {
    // The managers and the exact messages expected for one list. The messages are a function of
    // two paths, the list's and that of the folder "listed", since both depend on the fixture;
    // cases without errors use the function none.
    struct Case {
        const char* name;
        std::string list;
        std::vector<std::u16string> managers;
        // The messages, given the list file's path and the folder's.
        std::function<std::vector<std::u16string>(const std::u16string&, const std::u16string&)>
            errors;
    };
    const auto none = [](const std::u16string&, const std::u16string&) {
        return std::vector<std::u16string>{};
    };
    // A line naming `file` of the folder, which is of the kind that message
    // `kind` tells.
    const auto namesNoLibrary = [](const char16_t* file, LONG kind) {
        return [file, kind](const std::u16string& list, const std::u16string& folder) {
            return std::vector<std::u16string>{
                D4Adapter::GetMessage(12108, list, folder + u"/" + file,
                                      D4Adapter::GetMessage(kind)),
                D4Adapter::GetMessage(12091, list)};
        };
    };
    // The list with the NUL byte is 7 + 10 + 1 + 4 + 1 = 23 bytes, given as a length so that the
    // text after the NUL is not cut off. The part before the NUL names a library that exists: were
    // the line passed to the system as it stands, sample.dll would be loaded without a word about
    // the rest.
    const Case cases[] = {
        {"a relative path", "listed/sample.dll\n", {u"Order", u"Product"}, none},
        {"a relative path with parts to resolve",
         "./listed/../listed/sample.dll\n",
         {u"Order", u"Product"},
         none},
        {"text after a NUL byte",
         std::string("listed/sample.dll\0junk\n", 23),
         {},
         [](const std::u16string& list, const std::u16string&) {
             return std::vector<std::u16string>{D4Adapter::GetMessage(12090, u"1", list),
                                                D4Adapter::GetMessage(12091, list)};
         }},
        {"a folder",
         "# the folder, not the library in it\nlisted\n",
         {},
         [](const std::u16string& list, const std::u16string& folder) {
             return std::vector<std::u16string>{D4Adapter::GetMessage(12092, list, folder),
                                                D4Adapter::GetMessage(12091, list)};
         }},
        // Neither may hold the connection: a pipe waits for a writer, and
        // /dev/zero never ends.
        {"a named pipe", "listed/pipe.dll\n", {}, namesNoLibrary(u"pipe.dll", 12111)},
        {"a link to /dev/zero", "listed/zero.dll\n", {}, namesNoLibrary(u"zero.dll", 12112)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // The library, the pipe and the link are there in all the cases; the list decides which of
        // them is touched. The folder case relies on this too: "listed" does hold a library, yet
        // naming the folder must not load it.
        AddLibrary(At("listed/sample.dll"), SampleLibrary());
        ASSERT_EQ(::mkfifo(At("listed/pipe.dll").c_str(), 0600), 0);
        std::filesystem::create_symlink("/dev/zero", At("listed/zero.dll"));
        WriteFile(At("dqx.lst"), c.list);
        auto connection = Open();
        EXPECT_EQ(ManagerNames(*connection), c.managers);
        const ZTXStatus errors = TakeErrors();
        std::vector<std::u16string> texts;
        // Code and type are checked for each message and the texts gathered, so that one
        // comparison covers their number, order and wording. For the cases without errors the loop
        // does not run and two empty lists are compared.
        for (unsigned i = 0; i < errors.GetNbStatus(); ++i) {
            EXPECT_EQ(errors.GetVal(i).code, 3059);
            EXPECT_EQ(errors.GetVal(i).type, ZTX::kFatal);
            texts.push_back(errors.GetVal(i).text);
        }
        EXPECT_EQ(texts, c.errors(Text(At("dqx.lst")), Text(At("listed"))));
    }
}

TEST_F(D4ConnectionTest, OnlyErrorsOfItsOwnDiscoveryKeepAConnectionShut) {
    AddLibrary(At("DQX/sample.dll"), SampleLibrary());
    // An error that was already in the shared list before the connection opened. Were validity
    // judged by whether the list is empty, this alone would keep the connection shut.
    ZTXAdapter::gAddError(ZTXError(u"earlier", 1, 3016));
    auto connection = Open();
    EXPECT_TRUE(connection->vIsValid());
    // The earlier error is still there and nothing was added: opening a connection must not clear
    // what others have reported.
    EXPECT_EQ(Codes(TakeErrors()), (std::vector<LONG>{3016}));
}

TEST_F(D4ConnectionTest, CoclassesGiveTheirClsids) {
    AddLibrary(At("DQX/sample.dll"), SampleLibrary());
    auto connection = Open();
    ASSERT_TRUE(connection->vIsValid());
    // The manager is called Order, and asking for "order" must find it, since names of managers
    // are matched without regard to letter case. The same rule makes two managers whose names
    // differ in case collide.
    const D4Manager* orders = connection->GetManager(u"order");
    ASSERT_NE(orders, nullptr);
    EXPECT_EQ(orders->GetCLSID(), tivano::ManagerClsid(u"OrderManager"));
    EXPECT_EQ(connection->GetManager(u"Product")->GetCLSID(),
              tivano::ManagerClsid(u"ProductManager"));
    // The classes reach the framework under their formal names; the
    // selection class stays with its manager.
    const ZTXClass* order = connection->GetClassP(u"sales.Order", false);
    ASSERT_NE(order, nullptr);
    // The cast relies on the classes under a D4Connection being D4Class objects, and the check for
    // null above comes first because GetCLSID needs an object.
    EXPECT_EQ(static_cast<const D4Class*>(order)->GetCLSID(), tivano::ClassClsid(u"Order"));
    EXPECT_EQ(connection->GetClassP(u"sales.SelectionCriteria", true), nullptr);
    // The manager knows three classes but owns one, SelectionCriteria. An owned class is reached
    // through GetOwnedClass and is not found by its formal name at the connection, while Order is
    // found there and is not among the owned.
    EXPECT_EQ(orders->GetAllClasses().size(), 3u);
    EXPECT_EQ(orders->GetOwnedClasses().size(), 1u);
    ASSERT_NE(orders->GetOwnedClass(u"SelectionCriteria"), nullptr);
    EXPECT_EQ(orders->GetOwnedClass(u"Order"), nullptr);
}

TEST_F(D4ConnectionTest, ASingleManagerTakesItsCoclassWhateverTheNames) {
    com::ManagerLibrary library =
        tivano::BuildManagerLibrary(Library({SmallManager(u"StockManager", {u"Stock"})}));
    // The type at index 1 is picked by its position, so this depends on the order in which
    // BuildManagerLibrary lists the types. With one manager in the library there is no choice to
    // make, and Stock must still get the CLSID made for StockManager.
    library.typeLibrary->types[1].name = u"SomethingElse";
    WriteLibrary(At("DQX/renamed.dll"), library);
    auto connection = Open();
    ASSERT_NE(connection->GetManager(u"Stock"), nullptr);
    EXPECT_EQ(connection->GetManager(u"Stock")->GetCLSID(), tivano::ManagerClsid(u"StockManager"));
    EXPECT_TRUE(connection->vIsValid());
}

TEST_F(D4ConnectionTest, UnusableManagersAreLeftOutNamingWhatTheyLack) {
    struct Case {
        const char* name;
        // Changes a library that is whole before it is written, so that what the manager lacks is
        // the one difference from a library that loads.
        std::function<void(com::ManagerLibrary&)> spoil;
        // The messages of the errors that say why, before the one that no
        // manager was found.
        std::vector<std::u16string (*)(const std::u16string&)> reasons;
    };
    // Renames the types that bear the name, whatever their kind. Both names are captured as
    // pointers, which stay good because the callers pass literals.
    const auto rename = [](const char16_t* from, const char16_t* to) {
        return [from, to](com::ManagerLibrary& library) {
            for (com::TypeDescription& type : library.typeLibrary->types) {
                if (type.name == from) {
                    type.name = to;
                }
            }
        };
    };
    // The reasons, as the messages of a library at a path.
    const auto noManager = [](const std::u16string& library) {
        return D4Adapter::GetMessage(12083, library, u"Price");
    };
    // The class is named twice, by its formal name test.Price and by its bare name Price, the one
    // under which a coclass is looked for.
    const auto noPrice = [](const std::u16string& library) {
        return D4Adapter::GetMessage(12084, library, u"test.Price", u"Price");
    };
    // Several classes without coclass are told in one line.
    const auto noClasses = [](const std::u16string& library) {
        return D4Adapter::GetMessage(12119, library, u"2",
                                     u"test.Discount (Discount), test.Price (Price)");
    };
    const auto noTypeLibrary = [](const std::u16string& library) {
        return D4Adapter::GetMessage(12017, library);
    };
    // A single class without a CLSID is enough to leave out the manager, although Discount still
    // has its own. Where both the manager and its classes fail, the manager is told first, then
    // the two classes in one line, and a missing type library comes before both because it is the
    // cause.
    const Case cases[] = {
        {"a class without CLSID", rename(u"Price", u"Unrelated"), {noPrice}},
        {"a manager coclass without initialize",
         [](com::ManagerLibrary& library) {
             // The interface keeps its function, but under a spelling that differs by one letter,
             // so a manager is known by the exact name "initialize" and not by the position of the
             // function.
             library.typeLibrary->types[0].functions[2].name = u"initialise";
         },
         {noManager}},
        {"coclasses matching nothing",
         [](com::ManagerLibrary& library) {
             // With its first interface listed twice, a coclass no longer fits either a manager or
             // a class. As this is done to all coclasses, both messages are expected.
             for (com::TypeDescription& type : library.typeLibrary->types) {
                 if (type.kind == TKIND_COCLASS) {
                     type.implemented.push_back(type.implemented.front());
                 }
             }
         },
         {noManager, noClasses}},
        {"no type library",
         [](com::ManagerLibrary& library) { library.typeLibrary.reset(); },
         {noTypeLibrary, noManager, noClasses}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        com::ManagerLibrary written = tivano::BuildManagerLibrary(
            Library({SmallManager(u"PriceManager", {u"Price", u"Discount"})}));
        c.spoil(written);
        WriteLibrary(At("DQX/spoilt.dll"), written);
        auto connection = Open();
        EXPECT_TRUE(connection->GetManagers().empty());
        const ZTXStatus errors = TakeErrors();
        // Parentheses, not braces: this makes a list of that many elements, all 3059, where braces
        // would make a list of two numbers. For two reasons it gives three codes; the last is the
        // error that no manager was found, which the loop below leaves out.
        ASSERT_EQ(Codes(errors), std::vector<LONG>(c.reasons.size() + 1, 3059));
        const std::u16string library = Text(At("DQX/spoilt.dll"));
        for (unsigned i = 0; i < c.reasons.size(); ++i) {
            EXPECT_EQ(errors.GetVal(i).type, ZTX::kError);
            EXPECT_EQ(errors.GetVal(i).text, c.reasons[i](library));
        }
    }
}

// A fault met many times in a library is told in one line, with the count
// and the first names, rather than once a class or a manager: a library of
// a hundred thousand classes would bury the error list.
TEST_F(D4ConnectionTest, FaultsOfAKindAreToldInOneLineWithTheCountAndTheFirstNames) {
    // The names are numbered from 1, so ids(u"C", 7) gives C1 to C7. The cases depend on it: the
    // message is expected to name C1 to C5 and to end in an ellipsis for the other two.
    const auto ids = [](const char16_t* prefix, int count) {
        std::vector<std::u16string> made;
        for (int i = 1; i <= count; ++i) {
            made.push_back(prefix + KCString::FromInt(i).str());
        }
        return made;
    };
    // A library whose coclasses of the given names are renamed, so that no
    // manager or class finds its own.
    const auto withoutCoclasses = [](LibraryDescription description,
                                     const std::vector<std::u16string>& names) {
        com::ManagerLibrary library = tivano::BuildManagerLibrary(description);
        int renamed = 0;
        // Coclasses alone are renamed and the interfaces keep their names. The running number
        // gives them distinct names, so that the library does not hold several types of one name,
        // which would be a second fault.
        for (com::TypeDescription& type : library.typeLibrary->types) {
            if (type.kind == TKIND_COCLASS &&
                std::find(names.begin(), names.end(), type.name) != names.end()) {
                type.name = u"Unrelated" + KCString::FromInt(++renamed).str();
            }
        }
        return library;
    };
    struct Case {
        const char* name;
        std::function<void(D4ConnectionTest&)> arrange;
        // The lines, given the path of the library told.
        std::function<std::vector<std::u16string>(const std::u16string&)> lines;
    };
    // A message names at most five: seven classes give the count 7, five names and an ellipsis,
    // and six give 6 with five names, one past the limit. Two are named in full without an
    // ellipsis. The count here is the total, not the number left over.
    const Case cases[] = {
        {"seven classes without coclass",
         [&](D4ConnectionTest& t) {
             t.WriteLibrary(t.At("DQX/b.dll"),
                            withoutCoclasses(Library({SmallManager(u"PriceManager", ids(u"C", 7))}),
                                             ids(u"C", 7)));
         },
         [](const std::u16string& library) {
             return std::vector<std::u16string>{D4Adapter::GetMessage(
                 12119, library, u"7",
                 u"test.C1 (C1), test.C2 (C2), test.C3 (C3), test.C4 (C4), test.C5 (C5), \u2026")};
         }},
        {"two managers and their classes without coclass",
         [&](D4ConnectionTest& t) {
             t.WriteLibrary(t.At("DQX/b.dll"),
                            withoutCoclasses(Library({SmallManager(u"P1Manager", {u"C1"}),
                                                      SmallManager(u"P2Manager", {u"C2"})}),
                                             {u"P1Manager", u"P2Manager", u"C1", u"C2"}));
         },
         [](const std::u16string& library) {
             return std::vector<std::u16string>{
                 D4Adapter::GetMessage(12117, library, u"2", u"P1, P2"),
                 D4Adapter::GetMessage(12119, library, u"2", u"test.C1 (C1), test.C2 (C2)")};
         }},
        {"six classes known from another library",
         [&](D4ConnectionTest& t) {
             // The managers have different names, Stock and Store, so the clash lies in the
             // classes alone. The libraries are read in the order of their names, which makes
             // a.dll the one that keeps the classes and b.dll the one that is told.
             t.AddLibrary(t.At("DQX/a.dll"),
                          Library({SmallManager(u"StockManager", ids(u"C", 6))}));
             t.AddLibrary(t.At("DQX/b.dll"),
                          Library({SmallManager(u"StoreManager", ids(u"C", 6))}));
         },
         [&](const std::u16string& library) {
             const std::u16string a = u" (" + Text(At("DQX/a.dll")) + u")";
             return std::vector<std::u16string>{
                 D4Adapter::GetMessage(12118, library, u"6",
                                       u"test.C1" + a + u", test.C2" + a + u", test.C3" + a +
                                           u", test.C4" + a + u", test.C5" + a + u", \u2026")};
         }},
        {"two managers of names kept already",
         [&](D4ConnectionTest& t) {
             t.AddLibrary(t.At("DQX/a.dll"), Library({SmallManager(u"M1Manager", {u"A1"}),
                                                      SmallManager(u"M2Manager", {u"A2"})}));
             // The names differ from the first library's in letter case alone, and the classes are
             // new ones, so the sole fault is the names of the managers. The message shows both
             // spellings and the library that holds the one kept.
             t.AddLibrary(t.At("DQX/b.dll"), Library({SmallManager(u"m1Manager", {u"B1"}),
                                                      SmallManager(u"m2Manager", {u"B2"})}));
         },
         [&](const std::u16string& library) {
             const std::u16string a = Text(At("DQX/a.dll"));
             return std::vector<std::u16string>{D4Adapter::GetMessage(
                 12116, library, u"2", u"m1 (" + a + u": M1), m2 (" + a + u": M2)")};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto connection = OpenAfresh(c.arrange);
        EXPECT_FALSE(connection->vIsValid());
        const ZTXStatus errors = TakeErrors();
        std::vector<std::u16string> lines;
        for (unsigned i = 0; i < errors.GetNbStatus(); ++i) {
            // Messages of other types are passed over, so a case need not list the failure that
            // follows when the library told was the only one. The lines themselves are compared in
            // full and in order.
            if (errors.GetVal(i).type == ZTX::kError) {
                EXPECT_EQ(errors.GetVal(i).code, 3059);
                lines.push_back(errors.GetVal(i).text);
            }
        }
        EXPECT_EQ(lines, c.lines(Text(At("DQX/b.dll"))));
    }
}

// Every kind of fault that the discovery meets is told in one line, however
// often it is met and in however many libraries: the first fault's own
// words, then how many more there are, with the first names.  A list that
// names a hundred thousand libraries that do not exist, or a library of a
// hundred thousand lengths that are no number, must not bury the error
// list.
TEST_F(D4ConnectionTest, EveryKindOfFaultIsToldInOneLineWithTheCountAndTheFirstNames) {
    using Line = std::pair<int, std::u16string>;  // severity, text
    // `count` paths of libraries that do not exist in the folder "listed".
    const auto missing = [](D4ConnectionTest& t, int count) {
        std::vector<std::string> paths;
        for (int i = 1; i <= count; ++i) {
            paths.push_back(t.At("listed/m" + std::to_string(i) + ".dll"));
        }
        return paths;
    };
    const auto lines = [](const std::vector<std::string>& paths) {
        std::string list;
        for (const std::string& path : paths) {
            list += path + "\n";
        }
        return list;
    };
    // A library whose documents, one a resource, are all malformed.
    const auto unreadable = [](int documents) {
        com::ManagerLibrary library =
            tivano::BuildManagerLibrary(Library({SmallManager(u"PriceManager", {u"Price"})}));
        library.resources.clear();
        for (int i = 0; i < documents; ++i) {
            library.resources.push_back({com::ResourceId::Number(RT_RCDATA_NUMBER),
                                         com::ResourceId::Number(static_cast<WORD>(100 + i)), 0,
                                         "<D>\n<ManagerDef Type='PriceManager'>\n</D>"});
        }
        return library;
    };
    const auto unreadableText = [](const std::u16string& resource) {
        return resource + u" (mismatched tag, line 3, column 2)";
    };
    // Here the type of a message is compared along with its text, and all messages are, not errors
    // alone. The expected lines are a function of the fixture because they hold paths in its
    // folder.
    struct Case {
        const char* name;
        std::function<void(D4ConnectionTest&)> arrange;
        const char16_t* options;
        std::function<std::vector<Line>(D4ConnectionTest&)> lines;
        bool valid;
    };
    // Two kinds of count occur. Message 12123 tells the first fault in its own words and counts
    // the further ones, so seven faults give 6; messages about the contents of one library, such
    // as 12126 or 12131, give the total, 7. In both the list of names stops after five.
    const Case cases[] = {
        {"seven libraries of the list that do not exist",
         [&](D4ConnectionTest& t) {
             t.AddLibrary(t.At("listed/sample.dll"), SampleLibrary());
             std::vector<std::string> listed = missing(t, 7);
             listed.push_back(t.At("listed/sample.dll"));
             t.WriteFile(t.At("dqx.lst"), lines(listed));
         },
         u"",
         [&](D4ConnectionTest& t) {
             std::u16string names;
             // Of the paths m1 to m6 the first is skipped, since the opening words name it
             // already. That leaves m2 to m6, five names, and the ellipsis stands for m7.
             for (const std::string& path : missing(t, 6)) {
                 if (path != missing(t, 1)[0]) {
                     names += (names.empty() ? u"" : u", ") + Text(path);
                 }
             }
             return std::vector<Line>{
                 {ZTX::kFatal,
                  D4Adapter::GetMessage(12123, D4Adapter::GetMessage(12071, Text(missing(t, 1)[0])),
                                        u"6", names + u", \u2026")}};
         },
         false},
        {"a library the list names four times",
         [&](D4ConnectionTest& t) {
             // The path with "listed/.." in it is resolved before it is compared and told. Of the
             // four lines the first loads the library, the second gives the opening words and two
             // more follow; their count is 2 but the name is given once, because the same name is
             // not repeated. Loading it once is enough, so this is a warning and the connection
             // opens.
             t.AddLibrary(t.At("listed/sample.dll"), SampleLibrary());
             t.WriteFile(t.At("dqx.lst"),
                         lines(std::vector<std::string>(4, t.At("listed/../listed/sample.dll"))));
         },
         u"",
         [](D4ConnectionTest& t) {
             const std::u16string sample = Text(t.At("listed/sample.dll"));
             return std::vector<Line>{
                 {ZTX::kWarning, D4Adapter::GetMessage(12123, D4Adapter::GetMessage(12124, sample),
                                                       u"2", sample)}};
         },
         true},
        {"seven lines of the list that hold a NUL byte",
         [&](D4ConnectionTest& t) {
             t.AddLibrary(t.At("listed/sample.dll"), SampleLibrary());
             std::string list = t.At("listed/sample.dll") + "\n";
             for (int i = 0; i < 7; ++i) {
                 list += t.At("listed/sample.dll") + std::string(1, '\0') + "junk\n";
             }
             t.WriteFile(t.At("dqx.lst"), list);
         },
         u"",
         [](D4ConnectionTest& t) {
             return std::vector<Line>{
                 {ZTX::kFatal, D4Adapter::GetMessage(
                                   12123, D4Adapter::GetMessage(12090, u"2", Text(t.At("dqx.lst"))),
                                   u"6", u"line 3, line 4, line 5, line 6, line 7, \u2026")}};
         },
         false},
        {"seven lengths of a library that are no number",
         [](D4ConnectionTest& t) {
             LibraryDescription library = Library({SmallManager(u"PriceManager", {u"Price"})});
             for (int i = 1; i <= 7; ++i) {
                 tivano::MemberDescription member;
                 member.name = u"V" + KCString::FromInt(i).str();
                 // The second field is the length, and "1x" begins with a digit but is not a
                 // number. It costs a warning for the library and not the manager, so the
                 // connection still opens.
                 member.value = {u"string", u"1x", false, u"", u""};
                 library.managers[0].classes[0].members.push_back(member);
             }
             t.AddLibrary(t.At("DQX/prices.dll"), library);
         },
         u"",
         [](D4ConnectionTest& t) {
             return std::vector<Line>{
                 {ZTX::kWarning,
                  D4Adapter::GetMessage(12126, Text(t.At("DQX/prices.dll")), u"7",
                                        u"V1 \"1x\" (1), V2 \"1x\" (1), V3 \"1x\" (1), "
                                        u"V4 \"1x\" (1), V5 \"1x\" (1), \u2026")}};
         },
         true},
        {"seven data types not known",
         [](D4ConnectionTest& t) {
             LibraryDescription library = Library({SmallManager(u"PriceManager", {u"Price"})});
             for (int i = 1; i <= 7; ++i) {
                 tivano::MemberDescription member;
                 member.name = u"V" + KCString::FromInt(i).str();
                 member.value.datatype = u"money";
                 library.managers[0].classes[0].members.push_back(member);
             }
             t.AddLibrary(t.At("DQX/prices.dll"), library);
         },
         u"",
         [](D4ConnectionTest& t) {
             return std::vector<Line>{
                 {ZTX::kWarning, D4Adapter::GetMessage(12131, Text(t.At("DQX/prices.dll")), u"7",
                                                       u"V1 \"money\", V2 \"money\", V3 \"money\", "
                                                       u"V4 \"money\", V5 \"money\", \u2026")}};
         },
         true},
        {"seven names that no definition defines",
         [](D4ConnectionTest& t) {
             com::ManagerLibrary library =
                 tivano::BuildManagerLibrary(Library({SmallManager(u"PriceManager", {u"Price"})}));
             std::string& document = library.resources[0].data;
             std::string undefined;
             for (int i = 1; i <= 7; ++i) {
                 undefined += "<Element>X" + std::to_string(i) + "</Element>";
             }
             const std::string group = "<Group>";
             // The elements go right behind the first "<Group>" of the document, so the expected
             // place of each name is the group of Price. They are well-formed, which keeps the
             // document readable: what is wrong is that no definition bears their names.
             document.insert(document.find(group) + group.size(), undefined);
             t.WriteLibrary(t.At("DQX/prices.dll"), library);
         },
         u"",
         [](D4ConnectionTest& t) {
             std::u16string names;
             // Each of the five names is followed by a comma and a blank, so the ellipsis can be
             // added directly after the loop.
             for (int i = 1; i <= 5; ++i) {
                 names += u"\"X" + KCString::FromInt(i).str() +
                          u"\" in \u2026<ElementDef Id=\"Price\"><Group><Element>, ";
             }
             return std::vector<Line>{
                 {ZTX::kWarning, D4Adapter::GetMessage(12133, Text(t.At("DQX/prices.dll")), u"7",
                                                       names + u"\u2026")}};
         },
         true},
        {"three documents of a library that cannot be read",
         [&](D4ConnectionTest& t) {
             // The good library provides managers, so the failure that none was found is not added
             // and the documents' message stands alone. The connection is shut all the same,
             // because that message is fatal.
             t.AddLibrary(t.At("DQX/good.dll"), SampleLibrary());
             t.WriteLibrary(t.At("DQX/prices.dll"), unreadable(3));
         },
         u"",
         [&](D4ConnectionTest& t) {
             return std::vector<Line>{
                 {ZTX::kFatal,
                  D4Adapter::GetMessage(12125, Text(t.At("DQX/prices.dll")), u"3",
                                        unreadableText(u"100, language 0") + u", " +
                                            unreadableText(u"101, language 0") + u", " +
                                            unreadableText(u"102, language 0"))}};
         },
         false},
        {"documents of three libraries that cannot be read",
         [&](D4ConnectionTest& t) {
             t.AddLibrary(t.At("DQX/good.dll"), SampleLibrary());
             // One bad document in each of three libraries, against three in one library before:
             // faults in one library are gathered by document, while across libraries the first is
             // told in full, with the place where reading stopped, and the other two are named by
             // their paths.
             for (const char* name : {"DQX/a.dll", "DQX/b.dll", "DQX/c.dll"}) {
                 t.WriteLibrary(t.At(name), unreadable(1));
             }
         },
         u"",
         [](D4ConnectionTest& t) {
             return std::vector<Line>{
                 {ZTX::kFatal,
                  D4Adapter::GetMessage(
                      12123,
                      D4Adapter::GetMessage(12099, u"100, language 0", Text(t.At("DQX/a.dll")),
                                            u"mismatched tag", u"3", u"2"),
                      u"2", Text(t.At("DQX/b.dll")) + u", " + Text(t.At("DQX/c.dll")))}};
         },
         false},
        {"a manager of four libraries",
         [](D4ConnectionTest& t) {
             for (const char* name : {"a", "b", "c", "d"}) {
                 // The class gets a name of its own in each library, Stocka to Stockd, so the
                 // classes do not clash and the name of the manager is the only quarrel. a.dll
                 // keeps the manager, b.dll is told in full, and c.dll and d.dll are the two that
                 // follow.
                 const std::u16string id = u"Stock" + Text(name);
                 t.AddLibrary(t.At("DQX/" + std::string(name) + ".dll"),
                              Library({SmallManager(u"StockManager", {id})}));
             }
         },
         u"",
         [](D4ConnectionTest& t) {
             return std::vector<Line>{
                 {ZTX::kError,
                  D4Adapter::GetMessage(
                      12123,
                      D4Adapter::GetMessage(12086, u"Stock", Text(t.At("DQX/b.dll")),
                                            Text(t.At("DQX/a.dll")), u"Stock"),
                      u"2", Text(t.At("DQX/c.dll")) + u", " + Text(t.At("DQX/d.dll")))}};
         },
         false},
        {"three folders of the search path that do not exist", [](D4ConnectionTest&) {},
         u"/DQXPath:gone1;gone2;gone3",
         [](D4ConnectionTest& t) {
             return std::vector<Line>{
                 {ZTX::kWarning,
                  D4Adapter::GetMessage(12123, D4Adapter::GetMessage(12014), u"2",
                                        Text(t.At("gone2")) + u", " + Text(t.At("gone3")))},
                 {ZTX::kFatal, D4Adapter::GetMessage(12136, u"gone1;gone2;gone3")}};
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto connection = OpenAfresh(c.arrange, c.options);
        EXPECT_EQ(connection->vIsValid(), c.valid);
        const ZTXStatus errors = TakeErrors();
        std::vector<Line> told;
        // Warnings and fatal errors are collected alike, so a message too many fails the case as
        // much as one missing.
        for (unsigned i = 0; i < errors.GetNbStatus(); ++i) {
            told.emplace_back(errors.GetVal(i).type, errors.GetVal(i).text);
        }
        EXPECT_EQ(told, c.lines(*this));
    }
}

TEST_F(D4ConnectionTest, AClassKnownFromAnotherLibraryMakesItsManagerUnusable) {
    AddLibrary(At("DQX/a.dll"), Library({SmallManager(u"StockManager", {u"Stock"})}));
    // The managers have different names but both describe test.Stock. The first library read keeps
    // the class, and the second manager is left out as a whole, not merely without that class.
    AddLibrary(At("DQX/b.dll"), Library({SmallManager(u"StoreManager", {u"Stock"})}));
    auto connection = Open();
    EXPECT_EQ(ManagerNames(*connection), (std::vector<std::u16string>{u"Stock"}));
    const ZTXStatus errors = TakeErrors();
    ASSERT_EQ(Codes(errors), (std::vector<LONG>{3059}));
    EXPECT_EQ(
        errors.GetVal(0).text,
        D4Adapter::GetMessage(12085, u"test.Stock", Text(At("DQX/b.dll")), Text(At("DQX/a.dll"))));
}

// A second manager of a name, from another library or from the same one
// in another letter case, is refused: had it replaced the first, the
// classes that the framework holds would point at a manager destroyed.
TEST_F(D4ConnectionTest, ASecondManagerOfANameIsRefusedAndTheFirstKeepsServing) {
    // Apart from the spelling of the second name and the library it comes from, both cases expect
    // the same: one manager kept, one error, and the refused manager's class out of reach.
    struct Case {
        const char* name;
        std::function<void(D4ConnectionTest&)> arrange;
        const char* secondLibrary;
        const char16_t* secondName;
        const char16_t* refusedClass;
    };
    const Case cases[] = {
        {"two libraries",
         [](D4ConnectionTest& t) {
             t.AddLibrary(t.At("DQX/a.dll"), Library({SmallManager(u"StockManager", {u"Stock"})}));
             t.AddLibrary(t.At("DQX/b.dll"), Library({SmallManager(u"StockManager", {u"Shelf"})}));
         },
         "DQX/b.dll", u"Stock", u"test.Shelf"},
        {"one library, names apart in letter case",
         [](D4ConnectionTest& t) {
             t.AddLibrary(t.At("DQX/a.dll"), Library({SmallManager(u"StockManager", {u"Stock"}),
                                                      SmallManager(u"stockManager", {u"Shelf"})}));
         },
         "DQX/a.dll", u"stock", u"test.Shelf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.arrange(*this);
        auto connection = Open();
        EXPECT_EQ(ManagerNames(*connection), (std::vector<std::u16string>{u"Stock"}));
        const ZTXStatus errors = TakeErrors();
        ASSERT_EQ(Codes(errors), (std::vector<LONG>{3059}));
        // The arguments are the refused name with its library, then the library and the name of
        // the manager kept. In the second case both paths are a.dll, and "stock" beside "Stock"
        // shows the clash.
        EXPECT_EQ(errors.GetVal(0).text,
                  D4Adapter::GetMessage(12086, c.secondName, Text(At(c.secondLibrary)),
                                        Text(At("DQX/a.dll")), u"Stock"));
        // The class of the refused manager must not reach the framework, as there would be no
        // manager behind it to serve a call.
        EXPECT_EQ(connection->GetClassP(c.refusedClass, false), nullptr);
        // The class of the manager kept still reaches it.
        auto* stock = static_cast<D4Class*>(connection->GetClassP(u"test.Stock", false));
        ASSERT_NE(stock, nullptr);
        EXPECT_EQ(&stock->GetManager(), connection->GetManager(u"Stock"));
        EXPECT_EQ(stock->GetManager().GetDllName(), Text(At("DQX/a.dll")));
        // Fetching from the class makes it call its manager, and one "initialize" in the journal
        // shows that the call arrived. Comparing the pointers above would not by itself show that
        // the manager still works.
        stock->GetIterator(u"", u"", 1).GetNext();
        EXPECT_EQ(journal_->CallCount(u"initialize"), 1);
    }
}

TEST_F(D4ConnectionTest, MalformedLibrariesAreReportedAndPassedOver) {
    AddLibrary(At("DQX/good.dll"), SampleLibrary());
    std::string bytes = com::WriteManagerLibrary(
        tivano::BuildManagerLibrary(Library({SmallManager(u"StockManager", {u"Stock"})})));
    // The section count claims one more section than the bytes hold.
    bytes[10] = static_cast<char>(bytes[10] + 1);
    WriteFile(At("DQX/counts.dll"), bytes);
    // Cut after 30 bytes, taken from the bytes already changed. The two files are met in the order
    // of their names, so counts.dll gives the opening words and short.dll is the other name.
    WriteFile(At("DQX/short.dll"), bytes.substr(0, 30));
    auto connection = Open();
    EXPECT_EQ(ManagerNames(*connection), (std::vector<std::u16string>{u"Order", u"Product"}));
    const ZTXStatus errors = TakeErrors();
    // One error names the libraries it could not read, and the system's
    // reason for the first beside.
    ASSERT_EQ(Codes(errors), (std::vector<LONG>{3059}));
    EXPECT_EQ(errors.GetVal(0).type, ZTX::kError);
    EXPECT_EQ(errors.GetVal(0).text,
              D4Adapter::GetMessage(12127, D4Adapter::GetMessage(12015, Text(At("DQX/counts.dll"))),
                                    Text(At("DQX/short.dll"))));
    EXPECT_EQ(ContextText(errors, 0, D4Adapter::GetMessage(12041)),
              u"An attempt was made to load a program with an incorrect format.");
    // Reported as errors of the discovery, they keep the connection shut.
    EXPECT_FALSE(connection->vIsValid());
}

TEST_F(D4ConnectionTest, MetadataDocumentsAreTheNumberedAndNamedRcdata) {
    com::ManagerLibrary library;
    // Adds one resource of the type RCDATA under the name or number and language given; the one
    // resource of another type is added by hand below.
    const auto rcdata = [&](com::ResourceId name, WORD language, std::string data) {
        library.resources.push_back({com::ResourceId::Number(RT_RCDATA_NUMBER), std::move(name),
                                     language, std::move(data)});
    };
    // Numbers from 100 to 199 count as documents, so 99 and 200 stand just outside and 100 and 199
    // just inside. The bytes behind the last ">" are dropped, which turns "<first/>trailing" into
    // "<first/>"; a resource without ">" is kept whole, and an empty one stays in the list.
    rcdata(com::ResourceId::Number(99), 0, "<too-low/>");
    rcdata(com::ResourceId::Number(100), 0, "<first/>trailing");
    rcdata(com::ResourceId::Number(100), 7, "<first-in-another-language/>");
    rcdata(com::ResourceId::Number(150), 0, "no closing bracket");
    rcdata(com::ResourceId::Number(160), 0, "");
    rcdata(com::ResourceId::Number(199), 0, "<last/>");
    rcdata(com::ResourceId::Number(200), 0, "<too-high/>");
    // Added after the numbered ones but expected first: in a library's resource directory the
    // named entries come before the numbered ones.
    rcdata(com::ResourceId::Text(u"META"), 0, "<named/>");
    library.resources.push_back(
        {com::ResourceId::Number(23), com::ResourceId::Number(100), 0, "<another-type/>"});
    // The library stands outside the folder DQX and is opened directly, without a connection, so
    // nothing but the choice and order of the documents is checked.
    WriteLibrary(At("docs.dll"), library);
    // A resource without ">" is a document all the same, for the reader to
    // refuse.
    EXPECT_EQ(D4MetadataLibrary(KCString::FromUTF8(At("docs.dll"))).GetDocuments(),
              (std::vector<D4MetadataDocument>{{"<named/>", u"META, language 0"},
                                               {"<first/>", u"100, language 0"},
                                               {"<first-in-another-language/>", u"100, language 7"},
                                               {"no closing bracket", u"150, language 0"},
                                               {"", u"160, language 0"},
                                               {"<last/>", u"199, language 0"}}));
    // The failure comes from the constructor, so an object of this class always stands for a
    // library that could be opened.
    EXPECT_EQ(FailureOf([&] { D4MetadataLibrary library(KCString::FromUTF8(At("none.dll"))); }),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

// What a document takes from an entity it does not read is not left out
// without a word: the connection stays shut with an error naming the
// library, the document and where the entity stands, such as the
// operation of a manager or the value type of a class's attribute.
TEST_F(D4ConnectionTest, AnEntityNotReadKeepsTheConnectionShutNamingWhereItStands) {
    // The last three fields are the arguments expected in the message: the reason with the place
    // in the document, and the line and column. The line counts the declaration put in below,
    // which ends in a line feed and so moves the rest down by one.
    struct Case {
        const char* what;
        std::string declaration;  // the document's type declaration
        std::string written;      // a part of the document
        std::string spoilt;       // and what it becomes
        std::u16string reason;
        const char16_t* line;
        const char16_t* column;
    };
    // The first entity is declared in the document but its text lies in a file. The second is not
    // declared in it at all; because the document refers to declarations outside that are not
    // read, the entity is told as declared there.
    const Case cases[] = {
        {"an operation's name from a file",
         "<!DOCTYPE Metadata [<!ENTITY op SYSTEM 'file:/tmp/op'>]>\n", "<Query>listPrice</Query>",
         "<Query>&op;</Query>",
         u"the entity \"op\" in \u2026<Manager><ManagerDef Type=\"PriceManager\"><Query> stands "
         u"for file:/tmp/op, outside the document, which is not read",
         u"6", u"13"},
        {"a data type from declarations outside the document",
         "<!DOCTYPE Metadata SYSTEM 'file:/tmp/metadata.dtd'>\n", "Datatype=\"i4\"",
         "Datatype=\"&type;i4\"",
         u"the entity \"type\" in the value of Datatype in <Metadata><ElementDef "
         u"Id=\"PriceId\"> is declared outside the document, which is not read",
         u"16", u"37"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        com::ManagerLibrary library =
            tivano::BuildManagerLibrary(Library({SmallManager(u"PriceManager", {u"Price"})}));
        ASSERT_EQ(library.resources.size(), 1u);
        std::string& document = library.resources[0].data;
        const std::size_t at = document.find(c.written);
        const std::size_t declaration = document.find("?>\n");
        ASSERT_NE(at, std::string::npos);
        ASSERT_NE(declaration, std::string::npos);
        // The part is replaced first and the declaration put in second. Both positions were found
        // in the unchanged document and the XML declaration comes before the part, so the other
        // order would leave the position of the part out of date.
        document.replace(at, c.written.size(), c.spoilt);
        // Adding 3 steps over "?>" and the line feed: a document type declaration has to come
        // after the XML declaration and before the root element.
        document.insert(declaration + 3, c.declaration);
        WriteLibrary(At("DQX/prices.dll"), library);
        auto connection = Open();
        EXPECT_FALSE(connection->vIsValid());
        const ZTXStatus errors = TakeErrors();
        // The document's error, then that no manager was found.
        ASSERT_EQ(Codes(errors), (std::vector<LONG>{3059, 3059}));
        EXPECT_EQ(errors.GetVal(0).type, ZTX::kFatal);
        EXPECT_EQ(errors.GetVal(0).text,
                  D4Adapter::GetMessage(12099, u"100, language 0", Text(At("DQX/prices.dll")),
                                        c.reason, c.line, c.column))
            << KCString(errors.GetVal(0).text).AsUTF8();
    }
}

// What a document names that none of the library's definitions defines,
// and a data type that the adapter does not know, are told where the
// document is read, with the part of the document, the document and the
// library: a misspelt name would take an attribute, an operand or an
// operation away without a word, and an unknown type would fail only when
// a value is set.
TEST_F(D4ConnectionTest, NamesNotDefinedAndDataTypesNotKnownAreToldWithTheirPlace) {
    struct Case {
        const char* what;
        std::string written;  // a part of the document
        std::string spoilt;   // and what it becomes
        // The warning's message, given the document and the library.
        std::function<std::u16string(const std::u16string&, const std::u16string&)> warning;
        // The attributes that the class has left. They show what a misspelt name costs: one in the
        // group or in an attribute takes that attribute away, while a wrong data type, operation,
        // operand or return value leaves both.
        std::vector<std::u16string> attributes;  // of the class
    };
    // The arguments here are in another order than in the message: the place comes first here but
    // after the name there. The last one is the kind of definition that was looked for and not
    // found.
    const auto undefined = [](const char16_t* path, const char16_t* name, const char16_t* tag) {
        return [=](const std::u16string& document, const std::u16string& library) {
            return D4Adapter::GetMessage(12132, document, library, name, path, tag);
        };
    };
    const Case cases[] = {
        {"a data type not known",
         "Datatype=\"i4\"/>",
         "Datatype=\"strnig\"/>",
         [](const std::u16string& document, const std::u16string& library) {
             return D4Adapter::GetMessage(12130, document, library,
                                          u"<Metadata><ElementDef Id=\"PriceId\">", u"strnig");
         },
         {u"PriceId", u"Note"}},
        {"a misspelt element of a group",
         "<Group><Element>PriceId</Element>",
         "<Group><Element>PriecId</Element>",
         undefined(u"\u2026<ElementDef Id=\"Price\"><Group><Element>", u"PriecId", u"ElementDef"),
         {u"Note"}},
        {"a misspelt attribute",
         "<Attribute>Note</Attribute>",
         "<Attribute>Noet</Attribute>",
         undefined(u"<Metadata><ElementDef Id=\"Price\"><Attribute>", u"Noet", u"AttributeDef"),
         {u"PriceId"}},
        {"a misspelt operation",
         "<Query>showPrice</Query>",
         "<Query>showPrcie</Query>",
         undefined(u"\u2026<Manager><ManagerDef Type=\"PriceManager\"><Query>", u"showPrcie",
                   u"QueryDef"),
         {u"PriceId", u"Note"}},
        {"a misspelt operand",
         "<Parameters><Element>PriceId</Element>",
         "<Parameters><Element>PriecId</Element>",
         undefined(u"\u2026<QueryDef Type=\"showPrice\"><Parameters><Element>", u"PriecId",
                   u"ElementDef"),
         {u"PriceId", u"Note"}},
        {"a misspelt return value",
         "<Return><Element>Price</Element>",
         "<Return><Element>Prcie</Element>",
         undefined(u"\u2026<QueryDef Type=\"showPrice\"><Return><Element>", u"Prcie",
                   u"ElementDef"),
         {u"PriceId", u"Note"}},
    };
    // One class with an identifier in a group, PriceId, and a plain attribute, Note, and one
    // operation that takes PriceId and returns Price. That gives the document one place for every
    // kind of name the cases misspell.
    LibraryDescription description = Library({SmallManager(u"PriceManager", {u"Price"})});
    tivano::MemberDescription note;
    note.name = u"Note";
    note.form = tivano::MemberDescription::kAttributeMember;
    note.value = {u"string", u"40", false, u"", u""};
    description.managers[0].classes[0].members.push_back(note);
    description.managers[0].operations.push_back(
        {u"showPrice",
         u"",
         {{u"PriceId", u"", u"", {u"i4", u"", false, u"", u""}}},
         u"Price",
         u""});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        com::ManagerLibrary library = tivano::BuildManagerLibrary(description);
        ASSERT_EQ(library.resources.size(), 1u);
        std::string& document = library.resources[0].data;
        const std::size_t at = document.find(c.written);
        ASSERT_NE(at, std::string::npos);
        // Only the first match is changed, so the text to replace carries enough of its
        // surroundings to tell places apart: PriceId occurs in the group and among the parameters.
        document.replace(at, c.written.size(), c.spoilt);
        WriteLibrary(At("DQX/prices.dll"), library);
        auto connection = Open();
        EXPECT_TRUE(connection->vIsValid());
        const ZTXStatus errors = TakeErrors();
        // Exactly one message: a misspelt name is told where it is used, and the connection still
        // opens because it is a warning.
        ASSERT_EQ(errors.GetNbStatus(), 1u);
        EXPECT_EQ(errors.GetVal(0).type, ZTX::kWarning);
        EXPECT_EQ(errors.GetVal(0).text, c.warning(u"100, language 0", Text(At("DQX/prices.dll"))))
            << KCString(errors.GetVal(0).text).AsUTF8();
        const auto* price = dynamic_cast<D4Class*>(connection->GetClassP(u"test.Price", false));
        ASSERT_NE(price, nullptr);
        std::vector<std::u16string> attributes;
        for (unsigned i = 0; i < price->GetNbAttribute(); ++i) {
            attributes.push_back(price->GetAttribute(i)->GetName());
        }
        EXPECT_EQ(attributes, c.attributes);
    }
}

// A metadata document that cannot be read whole is an error of the
// discovery that names the library, the resource and where the reading
// stopped, so the connection does not open with the other managers alone.
TEST_F(D4ConnectionTest, MetadataDocumentsThatCannotBeReadKeepTheConnectionShut) {
    std::string entities = "<!DOCTYPE D [";
    // The loop runs from 0 to 256 and so declares 257 entities, one more than are allowed.
    for (int i = 0; i <= 256; ++i) {
        entities += "<!ENTITY e" + std::to_string(i) + " 'x'>";
    }
    entities += "]><D/>";
    std::string deep;
    // Opens one element more than the greatest depth. The end tags are left out, as the reading
    // has to stop at the limit before it could miss them.
    for (unsigned i = 0; i <= XMLParser::kMaxDepth; ++i) {
        deep += "<D>";
    }
    std::string large = "<D><!--";
    // The filling alone has the size of the limit, 16777216 bytes, and the 14 bytes around it push
    // the document past it. It is a comment, so neither the depth nor the number of elements can
    // be what stops the reading.
    large.append(XMLParser::kMaxDocumentBytes, 'x').append("--></D>");
    // Each reference stands for a thousand elements.
    std::string amplified = "<!DOCTYPE D [<!ENTITY e '";
    for (int i = 0; i < 1000; ++i) {
        amplified += "<E/>";
    }
    amplified += "'>]><D>";
    // 100 references of 1000 elements make 100000 elements from a document of about 4300 bytes. It
    // declares one entity, is two levels deep and is small, so it keeps the other limits and must
    // be stopped by what it grows into.
    for (int i = 0; i < 100; ++i) {
        amplified += "&e;";
    }
    amplified += "</D>";
    std::string wide;
    // A zero byte after each ASCII character gives UTF-16 in little-endian order; the case puts
    // the byte order mark FF FE before it. The same text in UTF-8 would be well-formed, so the
    // encoding is what is refused.
    for (char c : std::string("<D><ManagerDef Type='PriceManager'/></D>")) {
        wide += c;
        wide += '\0';
    }
    struct Case {
        const char* name;
        std::string document;
        LONG line;
        std::u16string reason;  // of the parser, or empty for any
    };
    const Case cases[] = {
        {"malformed", "<D>\n<ManagerDef Type='PriceManager'>\n</D>", 3, u"mismatched tag"},
        {"not XML", "price list, version 2", 1, u""},
        {"empty", "", 1, u"no element found"},
        {"UTF-16", "\xff\xfe" + wide, 1, u""},
        {"too many entities", entities, 1, u"the document declares more than 256 entities"},
        {"too deep", deep, 1, u"the document nests elements more than 256 deep"},
        {"too large", large, 1, u"the document holds more than 16777216 bytes"},
        {"a tree too large for the document", amplified, 1,
         u"reading the document would take more than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // With this library's managers found there is no second error to expect, and the
        // connection could open if the faulty document were passed over; that it stays shut is the
        // point of the test.
        AddLibrary(At("DQX/good.dll"), SampleLibrary());
        com::ManagerLibrary library = tivano::BuildManagerLibrary(
            Library({SmallManager(u"PriceManager", {u"Price", u"Discount"})}));
        ASSERT_EQ(library.resources.size(), 1u);
        library.resources[0].data = c.document;
        WriteLibrary(At("DQX/prices.dll"), library);
        auto connection = Open();
        EXPECT_FALSE(connection->vIsValid());
        const ZTXStatus errors = TakeErrors();
        // One error for the document, although the library describes two classes: what hangs on a
        // document that was not read is not told again as missing.
        ASSERT_EQ(Codes(errors), std::vector<LONG>{3059});
        EXPECT_EQ(errors.GetVal(0).type, ZTX::kFatal);
        const std::u16string& text = errors.GetVal(0).text;
        EXPECT_NE(text.find(u"100, language 0"), std::u16string::npos) << KCString(text).AsUTF8();
        EXPECT_NE(text.find(Text(At("DQX/prices.dll"))), std::u16string::npos);
        EXPECT_NE(text.find(u"line " + KCString::FromInt(c.line).str() + u","),
                  std::u16string::npos)
            << KCString(text).AsUTF8();
        // Parts of the text are looked for rather than the whole message, so a case may give just
        // the beginning of a reason, as the last one does by leaving out the amount.
        EXPECT_NE(text.find(c.reason), std::u16string::npos) << KCString(text).AsUTF8();
    }
}

}  // namespace
