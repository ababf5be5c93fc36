/*
 * Runs the host with one command line after another and checks what its user meets: the exit
 * status, the output and the error stream. A test hands options, the adapter library and steps to
 * RunWith, then compares the returned text with a golden file or looks for a fragment of a
 * message. Tests on HostRunTest get by without a server, while those on HostSampleTest connect to
 * the sample server, mostly through the step that Connect builds. Many tests walk a table of
 * cases, each case a run of its own, so no connection or object passes from one to the next. What
 * does outlast a run is the environment variable ZTXHOST_PASSWORD, which the password tests set
 * and clear around their runs.
 */
#include <filesystem>

#include "HostTestSupport.h"
#include "SilentPort.h"
#include "ZTXTempFolder.h"

namespace {

using hosttest::Golden;
using hosttest::HostOutput;
using hosttest::HostSampleTest;
using hosttest::kDeliverable;
using hosttest::RunWith;
using hosttest::WithoutLines;
using hosttest::WithoutPath;

// For runs that need no server: their connect steps are all meant to fail. gtest makes a new
// fixture object for each test, so step files of one test do not meet those of another.
class HostRunTest : public ::testing::Test {
  protected:
    // A fatal failure here keeps gtest from running the test body. Without it an empty path would
    // turn folder_.Path() + "/none" into "/none", a name at the root of the file system.
    void SetUp() override { ASSERT_FALSE(folder_.Path().empty()); }

    // Returns what the tests pass on as the file's path, so a call can stand right inside an
    // argument list, as after --steps.
    std::string Write(const std::string& name, const std::string& text) {
        return folder_.Write(name, text);
    }

    // Lives as long as the fixture, so the paths handed to a run stay good until the test body is
    // done.
    ztxtest::TempFolder folder_;
};

// Pins what the host does when it is given a library and no step: the same as the steps info and
// properties. The second run spells these out in a file, with a comment line, an empty line and an
// indented step, none of which may change the output.
TEST_F(HostRunTest, ShowsTheAdapterAndItsProperties) {
    const HostOutput run = RunWith({kDeliverable});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(WithoutPath(run.out), Golden("info-properties.txt"));

    // The same steps from a file.
    const HostOutput fromFile = RunWith(
        {"--steps", Write("steps", "# what the adapter is\n\ninfo\n  properties\n"), kDeliverable});
    EXPECT_EQ(fromFile.status, 0) << fromFile.err;
    // Compared as it came, without WithoutPath: both runs name the same library, so even the path
    // in the output has to agree.
    EXPECT_EQ(fromFile.out, run.out);
}

TEST_F(HostRunTest, HelpListsTheSteps) {
    const HostOutput run = RunWith({"--help"});
    EXPECT_EQ(run.status, 0);
    // A step that is added, renamed or given other arguments has to be changed here as well as in
    // the help. The two spaces put before each entry in the search tie it to an indented line of
    // the list, so that a word such as "close" in running text does not count.
    for (const char* step :
         {"info", "properties", "connect [NAME=VALUE]...", "connect-text", "close", "classes",
          "get CLASS KEY VALUE...", "new CLASS [NAME=VALUE]...", "set NAME=VALUE...", "show",
          "begin [NAME]", "keep NAME", "use NAME", "refer REFERENCE NAME", "save", "commit",
          "rollback", "property NAME=VALUE..."}) {
        EXPECT_NE(run.out.find(std::string("  ") + step), std::string::npos) << step;
    }
    // How to keep the password off the command line, and how to write a text
    // constant in a filter inside a step's quotes.
    for (const char* told : {"--password-file FILE", "ZTXHOST_PASSWORD",
                             "iterate Customer \"name = \"\"Ann Adler\"\"\"\n"}) {
        // The last text shows the quoting at work: inside a quoted argument a doubled quote stands
        // for one quote, so the three quotes at the end are a doubled one and the closing one, and
        // the filter reads name = "Ann Adler". The line break after it makes sure that nothing
        // follows on that line.
        EXPECT_NE(run.out.find(told), std::string::npos) << told;
    }
}

// The exit status tells two kinds of failure apart. It is 2 where the options, their files or the
// wording of a step are wrong, and 1 where the library, the adapter or the state of the connection
// turns down something that was written properly.
TEST_F(HostRunTest, BadInputGivesAMessageAndAnExitStatus) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    };
    // A file that exists but is no library, so that its case gets past the check that missing.so
    // fails at and reaches the one for the file's format.
    const std::string text = Write("text.so", "no library\n");
    // Pairs of cases mark the borders. The timeout 2147483648 is one past the largest allowed
    // value, and "1s" starts with a digit but is no number. "get Customer ID 1" fails with 1 for
    // want of a connection, while "get Customer ID" fails with 2 although there is no connection
    // either, so the wording is checked first. "Host=a host=b" counts as one name given twice,
    // whatever the case of its letters. Steps are numbered from 1 after the library: in "info",
    // "conect" the bad one is argument 2.
    const Case cases[] = {
        {{}, 2, "no adapter library given"},
        {{"--steps"}, 2, "--steps wants a file"},
        {{"--verbose", kDeliverable}, 2, "unknown option --verbose"},
        {{"--steps", folder_.Path() + "/none", kDeliverable}, 2, "none: cannot be read"},
        {{"--steps", folder_.Path(), kDeliverable}, 2, "is a folder, not a file of steps"},
        {{"--timeout"}, 2, "--timeout wants milliseconds"},
        {{"--timeout", "-1", kDeliverable}, 2, "from 0 to 2147483647, not \"-1\""},
        {{"--timeout", "2147483648", kDeliverable}, 2, "not \"2147483648\""},
        {{"--timeout", "1s", kDeliverable}, 2, "not \"1s\""},
        {{folder_.Path() + "/missing.so"}, 1, "missing.so: no such file"},
        {{text}, 1, "text.so: no ELF file"},
        {{ZTX_LIBRARY_PATH}, 1, "exports no DllNewAdapter"},
        // Step names are checked before anything is loaded.
        {{folder_.Path() + "/missing.so", "info", "conect"},
         2,
         "argument 2: no step is named \"conect\""},
        {{kDeliverable, "info \"unclosed"}, 2, "argument 1: a quote is not closed"},
        {{kDeliverable, "connect Foo=1"}, 1, "the adapter has no connect property \"Foo\""},
        {{kDeliverable, "connect Host"}, 2, "\"Host\" is not written NAME=VALUE"},
        {{kDeliverable, "connect Host=a host=b"}, 2, "Host is given twice"},
        {{kDeliverable, "connect-text /Host:a stray"}, 1, "\"stray\", which is no option"},
        {{kDeliverable, "connect-text /Host:a -host:b"}, 1, "gives host more than once"},
        {{kDeliverable, "connect-text /Hots:a"}, 1, "names \"Hots\", which is no connection"},
        {{kDeliverable, "connect Host=com:127.0.0.1 Server=Vantrel"}, 1, "ErrorCode = -8"},
        {{kDeliverable, "close"}, 1, "argument 1: there is no connection to close"},
        {{kDeliverable, "classes"}, 1, "argument 1: there is no connection; connect first"},
        {{kDeliverable, "get Customer ID 1"}, 1, "argument 1: there is no connection"},
        {{kDeliverable, "get Customer ID"}, 2, "get wants a class, a key and its values"},
        {{kDeliverable, "new"}, 2, "argument 1: new wants a class"},
        {{kDeliverable, "set name=x"}, 1, "there is no object; get or make one first"},
        {{kDeliverable, "show"}, 1, "there is no object; get or make one first"},
    };
    for (const Case& c : cases) {
        const HostOutput run = RunWith(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.message << "\n" << run.err;
        // Only a fragment is looked for, since many messages also hold a path in the temporary
        // folder, which a table cannot spell out in full.
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.message << "\n" << run.err;
    }
}

// The step info would write to the output if it ran, so the empty output shows that the host
// stopped at the misspelt option before it. The expected error text breaks off after
// "VantAdapter:" because a source line number follows there, which moves with each edit of the
// adapter.
TEST_F(HostRunTest, AFailedStepStopsTheRun) {
    const HostOutput run = RunWith({kDeliverable, "connect-text /Hots:a", "info"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("The connection was not opened:\n  error -1 [VantAdapter:"),
              std::string::npos)
        << run.err;
}

// Warnings leave the exit status at 0 and go to the error stream, apart from the list of classes.
// That stream is compared as a whole, so one warning more or less fails the test. WithoutLines
// puts <line> where the messages name a line of the adapter's source.
TEST_F(HostSampleTest, ListsTheSampleClassesWithTheirKeysAndLevels) {
    const HostOutput run = RunWith({kDeliverable, Connect("Password=secret"), "classes", "close"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(WithoutPort(run.out), Golden("sample-classes.txt"));
    // What the sample's catalogue does not let the adapter model is said,
    // as warnings.
    EXPECT_EQ(WithoutLines(run.err, "VantClass"),
              "The framework reports after connect:\n"
              "  warning -1 [VantClass:<line>]: Attribute approvedIn of class Order refers to "
              "class _DBTransaction, which the connection has not loaded: the class has no "
              "foreign key for it.\n"
              "  warning -1 [VantClass:<line>]: The link class OrderTags is not made: its link "
              "in class Tag names no field to lead through.\n");
}

TEST_F(HostSampleTest, AnOptionTextConnectsAsThePropertiesDo) {
    // The text mixes "/" and "-" as the mark of an option, and both have to work. Naming Party
    // after classes keeps the list to that one class, which the output confirms with "1 asked
    // for".
    const HostOutput run = RunWith({kDeliverable,
                                    "connect-text /Host:127.0.0.1;Port=" + Port() +
                                        " /Server:Vantrel -User:Admin "
                                        "/Password:secret /Logging:All",
                                    "classes Party"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The text gives no Timeout, yet the property shows Timeout=30000: the host adds its own limit
    // in milliseconds to the Host value.
    EXPECT_NE(run.out.find("  Host           \"127.0.0.1;Port=" + Port() + ";Timeout=30000\"\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("  Logging        \"All\"\n"), std::string::npos);
    EXPECT_NE(run.out.find("Classes (1 asked for)\n\nParty  (level 0, regular)\n"),
              std::string::npos)
        << run.out;

    // The host's time limit, or none.
    const HostOutput limited =
        RunWith({"--timeout", "0", kDeliverable, Connect("Password=secret")});
    EXPECT_EQ(limited.status, 0) << limited.err;
    // With --timeout 0 nothing is added. The closing quote right after the port is what proves it,
    // as a Timeout would stand between the two.
    EXPECT_NE(limited.out.find("\"127.0.0.1;Port=" + Port() + "\"\n"), std::string::npos)
        << limited.out;
}

TEST_F(HostSampleTest, AConnectionTheServerRefusesEndsTheRunWithItsReason) {
    // The two ports stand for two ways to get no answer: at the first nobody listens, at the
    // second the connection is taken and then met with silence. Both objects stay in scope until
    // the last case has run, and a port of 0 ends the test, since the numbers go into the steps
    // and the expected texts.
    const standin::SilentPort silent;
    ASSERT_NE(silent.Port(), 0);
    const std::string freePort = std::to_string(silent.Port());
    const standin::SilentPort mute(standin::SilentPort::Kind::kMute);
    ASSERT_NE(mute.Port(), 0);
    // Each entry of reasons has to turn up, in whatever order. Where the order of lines matters,
    // they are written as one long entry, which matches only if the lines follow each other
    // directly.
    struct Case {
        std::string step;
        std::vector<std::string> reasons;
        // The host's options before the deliverable.
        std::vector<std::string> options = {};
    };
    // The entry for the mute port sets a limit of 150 milliseconds, because its lookup ends only
    // when the limit runs out. With the host's usual 30000 that case alone would take half a
    // minute.
    const Case cases[] = {
        {Connect("Password=guessed"),
         {"error 3034 [VantConnection:<line>]: Logon refused: wrong user name or password.\n",
          "ErrorCode = 9001"}},
        {Connect("Password=secret Database=Nowhere"),
         {"error 3034 [VantConnection:<line>]: ", "ErrorCode = 9002", "Nowhere"}},
        // Nothing listens: the reason heads the status with where the
        // connect looked, and the fallback to the COM road, which knows no
        // such machine either, is told in one line after it.
        {"connect Host=127.0.0.1;Port=" + freePort + " Server=Vantrel",
         {"  error 3034 [VantConnection:<line>]: Unable to connect to VOVazozo on host "
          "'127.0.0.1'.  Make sure that the service is running.\n"
          "      ErrorCode = 6205\n"
          "      Severity = 1\n"
          "      Host = \"127.0.0.1\"\n"
          "      Port = " +
          freePort +
          "\n"
          "  error -1 [VantConnection:<line>]: The connect then fell back to the COM road, "
          "since no server was open, and that failed too: no machine named \"127.0.0.1\" "
          "serves the server's COM interfaces (RPC error: 800106BA).\n"}},
        // A host name that resolves to no address (an empty label, which no
        // resolver looks up) is said first, not a service to start.
        {"connect Host=db..example Server=Vantrel",
         {"The connection was not opened:\n"
          "  error 3034 [VantConnection:<line>]: The host name 'db..example' cannot be resolved "
          "to an address.  Make sure that it is typed correctly.\n"}},
        // The COM road finds no server: its client code leads, then what the
        // COM call met, not a connection that failed.
        {"connect Host=com: Server=Vantrel",
         {"The connection was not opened:\n"
          "  error 3034 [VantConnection:<line>]: Invalid Host or COM server name.\n"
          "      ErrorCode = -8\n"
          "      Severity = 1\n"
          "  error -1 [VantConnection:<line>]: The connect over the COM road found no server: no "
          "COM class serves the server \"Vantrel\" (Class not registered, Win32 error: "
          "80040154)"}},
        // A port that takes the connection and never answers: the lookup
        // keeps the host's time limit and says that nothing answered.
        {"connect Host=127.0.0.1;Port=" + std::to_string(mute.Port()) + " Server=Vantrel",
         {"error 3034 [VantConnection:<line>]: ", "ErrorCode = 6214",
          "Nothing answered the lookup of server 'Vantrel' at port " + std::to_string(mute.Port())},
         {"--timeout", "150"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.options;
        // The options have to come before the library and the steps after it. The step classes
        // stands behind the failing connect so that a host that went on regardless would give
        // itself away in the output or the errors.
        args.insert(args.end(), {kDeliverable, c.step, "classes"});
        const HostOutput run = RunWith(args);
        EXPECT_EQ(run.status, 1) << c.step;
        EXPECT_EQ(run.out, "");
        // rfind with position 0 can match only at the very start, so this asks whether the error
        // stream begins with the heading and has nothing ahead of it.
        EXPECT_EQ(run.err.rfind("The connection was not opened:\n", 0), 0u) << run.err;
        const std::string err = WithoutLines(run.err, "VantConnection");
        for (const std::string& reason : c.reasons) {
            EXPECT_NE(err.find(reason), std::string::npos) << reason << "\n" << run.err;
        }
    }
}

// The client API opens every connection without reconnection of its own, so
// only the presence of ReconnectTimeout counts; the numbers it reads are
// checked.
TEST_F(HostSampleTest, OnlyTheOptionsTheClientReadsAreCheckedAsNumbers) {
    // Client options travel inside the Host value, parted by semicolons. Both runs use the same
    // bad number abc and differ only in the option that carries it, so the difference in outcome
    // comes from the option. The second run also shows that a Timeout written in the step reaches
    // the client's check and is not replaced by the host's own.
    const std::string host = "connect Host=127.0.0.1;Port=" + Port();
    const HostOutput taken =
        RunWith({kDeliverable, host + ";ReconnectTimeout=abc Server=Vantrel User=Admin "
                                      "Password=secret"});
    EXPECT_EQ(taken.status, 0) << taken.err;
    const HostOutput refused =
        RunWith({kDeliverable, host + ";Timeout=abc Server=Vantrel User=Admin Password=secret"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("The option Timeout cannot have the value 'abc'"), std::string::npos)
        << refused.err;
}

// The password need not stand on the command line: a connect step that
// leaves it out takes the host's password file, else its environment
// variable; one the step gives wins.
TEST_F(HostSampleTest, ConnectStepsTakeThePasswordFromAFileOrTheEnvironment) {
    ztxtest::TempFolder folder;
    // The line break at the end of the file is not part of the password: "secret\n" has to log on
    // as "secret".
    const std::string right = folder.Write("right", "secret\n");
    const std::string wrong = folder.Write("wrong", "guessed\n");
    const std::string text =
        "connect-text /Host:127.0.0.1;Port=" + Port() + " /Server:Vantrel /User:Admin";
    // A null environment means that the variable is not set at all, which is the state in which
    // the host may report that no password was given.
    struct Case {
        std::vector<std::string> arguments;
        const char* environment;
        int status;
    };
    // Each source is set against a lower one that disagrees, so the outcome shows which was used.
    // The right file beats "guessed" in the environment, and a password in the step beats both the
    // environment and the wrong file. The wrong file with "secret" in the environment has to fail:
    // the host does not try the next source after a refusal.
    const Case cases[] = {
        {{"--password-file", right, kDeliverable, Connect("")}, nullptr, 0},
        {{"--password-file", right, kDeliverable, text}, "guessed", 0},
        {{kDeliverable, Connect("")}, "secret", 0},
        {{kDeliverable, text}, "secret", 0},
        {{kDeliverable, text + " /Password:secret"}, "guessed", 0},
        {{"--password-file", wrong, kDeliverable, Connect("Password=secret")}, nullptr, 0},
        {{"--password-file", wrong, kDeliverable, Connect("")}, "secret", 1},
        {{kDeliverable, text}, "guessed", 1},
        {{kDeliverable, Connect("")}, nullptr, 1},
        {{kDeliverable, text}, nullptr, 1},
    };
    // The server's refusal of an empty password reads as a wrong one; the
    // host says that none was given, and the ways to give one.
    const std::string noneGiven =
        "\nztxhost: no Password was given, so the connect went without one; give it as the "
        "first line of the file --password-file FILE names, in the environment variable "
        "ZTXHOST_PASSWORD, or type it when the host asks at a terminal\n";
    for (const Case& c : cases) {
        // Set or cleared anew for each case, since a value would otherwise carry over from the
        // case before, or from the shell that started the tests.
        if (c.environment != nullptr) {
            setenv("ZTXHOST_PASSWORD", c.environment, 1);
        } else {
            unsetenv("ZTXHOST_PASSWORD");
        }
        const HostOutput run = RunWith(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments.back() << "\n" << run.err;
        if (c.status == 1) {
            EXPECT_NE(run.err.find("wrong user name or password"), std::string::npos) << run.err;
        }
        // Looks only at the file option and the environment, not at a password in the step; the
        // status settles that, as a step with the right password ends with 0. The comparison works
        // both ways: the last two cases must end with the hint, and the others must not, even
        // where the server refused a wrong password.
        const bool nothingGives = c.environment == nullptr && c.arguments[0] != "--password-file";
        EXPECT_EQ(run.err.ends_with(noneGiven), nothingGives && c.status == 1) << run.err;
    }
    // The variable belongs to the whole test process, so it must not be left behind for the tests
    // that run later.
    unsetenv("ZTXHOST_PASSWORD");

    // The run has no connect step that would need a password, yet a password file that cannot be
    // read ends it with 2, like any other bad option.
    const HostOutput missing = RunWith({"--password-file", folder.Path() + "/none", kDeliverable});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("none: cannot be read"), std::string::npos) << missing.err;
    // Here the password comes from the environment and the step is a connect-text. The host turns
    // the quote down with a message of its own and status 1.
    setenv("ZTXHOST_PASSWORD", "a \"quoted\" word", 1);
    const HostOutput quoted = RunWith({kDeliverable, text});
    unsetenv("ZTXHOST_PASSWORD");
    EXPECT_EQ(quoted.status, 1);
    EXPECT_NE(quoted.err.find("holds a double quote"), std::string::npos) << quoted.err;
}

// A user at a terminal is asked for the password once, and only when a
// connect step needs it and nothing else gives it.
TEST_F(HostSampleTest, AUserAtATerminalIsAskedForThePasswordWhenNothingGivesIt) {
    const std::string text =
        "connect-text /Host:127.0.0.1;Port=" + Port() + " /Server:Vantrel /User:Admin";
    // The field asked is how often the prompt has to be called during the run, and typed is what
    // the prompt then gives as the user's answer.
    struct Case {
        std::vector<std::string> arguments;
        const char* environment;
        const char* typed;  // null: the input ends before a line
        int asked;
        int status;
        const char* message;
    };
    // The first case connects twice with a close between and expects one question, so the answer
    // is kept for the rest of the run. A refused answer is not asked for again either. Where no
    // question is due, typed is "guessed", which the server refuses: a host that used it would
    // also fail on the status. The case with info has no connect step and so needs no password.
    const Case cases[] = {
        {{kDeliverable, Connect(""), "close", Connect("")}, nullptr, "secret", 1, 0, ""},
        {{kDeliverable, text}, nullptr, "secret", 1, 0, ""},
        {{kDeliverable, Connect(""), "classes Tag"},
         nullptr,
         "guessed",
         1,
         1,
         "wrong user name or password"},
        {{kDeliverable, Connect("")},
         nullptr,
         nullptr,
         1,
         1,
         "no password: the input ended before a password was typed"},
        {{kDeliverable, Connect("Password=secret")}, nullptr, "guessed", 0, 0, ""},
        {{kDeliverable, text + " /Password:secret"}, nullptr, "guessed", 0, 0, ""},
        {{kDeliverable, Connect("")}, "secret", "guessed", 0, 0, ""},
        {{kDeliverable, "info"}, nullptr, "guessed", 0, 0, ""},
    };
    for (const Case& c : cases) {
        if (c.environment != nullptr) {
            setenv("ZTXHOST_PASSWORD", c.environment, 1);
        } else {
            unsetenv("ZTXHOST_PASSWORD");
        }
        int asked = 0;
        // Takes the place of the terminal. It returns true with the secret filled in, or false
        // with the reason in error, which the host repeats after "no password: ". It counts in a
        // local variable, so it relies on the host's code running within the test's own process.
        const toolsecrets::SecretPrompt prompt = [&](std::string* secret, std::string* error) {
            ++asked;
            if (c.typed == nullptr) {
                *error = "the input ended before a password was typed";
                return false;
            }
            *secret = c.typed;
            return true;
        };
        const HostOutput run = RunWith(c.arguments, prompt);
        EXPECT_EQ(run.status, c.status) << c.arguments.back() << "\n" << run.err;
        EXPECT_EQ(asked, c.asked) << c.arguments.back();
        // An empty message is found in any text, so for the cases that succeed this line asks
        // nothing and the status and the count do the checking.
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    unsetenv("ZTXHOST_PASSWORD");
}

// An object found by key and one made anew, their values shown and set.
// Nothing is saved: the connection buffers in a batch that no transaction
// sends.
TEST_F(HostSampleTest, FindsMakesAndChangesObjects) {
    // The steps build on each other: set and show work on the object that the last get or new
    // left, so their order matters. The key Primary of Order takes two values, 1104 and 1. A pair
    // whose value holds a space is quoted as a whole, as in "name=Ann Adler-Berg".
    const HostOutput run =
        RunWith({kDeliverable, Connect("Password=secret"), "get Customer Primary C1001",
                 "set \"name=Ann Adler-Berg\" creditLimit=750.5 region=NULL",
                 "get Order Primary 1104 1", "get OrderLine ID 6002", "get Region 1 NORTH",
                 "new Customer code=C2000 \"name=New customer\" region=2001", "show", "close"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(WithoutPort(run.out), Golden("sample-objects.txt"));
}

TEST_F(HostSampleTest, ObjectStepsSayWhatTheyCannotDo) {
    struct Case {
        std::vector<std::string> steps;
        int status;  // a warning lets the run go on
        std::string message;
    };
    // A case holds a list of steps because a set needs an object from a get in the same run.
    // Setting id is the one case that ends with 0: the value is turned down with a warning, not an
    // error.
    const Case cases[] = {
        {{"get Customer Primary C9999"}, 1, "class Customer has no object of key Primary C9999"},
        {{"get Customer Secondary x"}, 1, "class Customer has no key \"Secondary\""},
        {{"get Nothing ID 1"}, 1, "the connection has no class \"Nothing\""},
        {{"get Customer ID 1001", "set creditLimit=much"},
         1,
         "Setting creditLimit:\n  error -1 [VantObject:<line>]: The value given for attribute "
         "creditLimit of class Customer has the wrong type."},
        {{"get Customer ID 1001", "set id=5"},
         0,
         "Setting id:\n  warning 3036: The value cannot be changed."},
        {{"get Customer ID 1001", "set colour=red"},
         1,
         "class Customer has no attribute \"colour\""},
        {{"new Customer code"}, 2, "\"code\" is not written NAME=VALUE"},
    };
    for (const Case& c : cases) {
        // Every case connects afresh, so an object that one case got or tried to change is not
        // there for the next.
        std::vector<std::string> arguments = {kDeliverable, Connect("Password=secret")};
        arguments.insert(arguments.end(), c.steps.begin(), c.steps.end());
        const HostOutput run = RunWith(arguments);
        EXPECT_EQ(run.status, c.status) << c.message;
        EXPECT_NE(WithoutLines(run.err, "VantObject").find(c.message), std::string::npos)
            << c.message << "\n"
            << run.err;
    }
}

// A step that went through with warnings is not headed as its failure:
// with Logging=All and a trace file that cannot be opened, a get finds its
// object and says why there is no trace.
TEST_F(HostSampleTest, WarningsOfAStepThatWentThroughAreNotHeadedAsItsFailure) {
    ztxtest::TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    // A copy of the deliverable whose trace file is a folder.
    const std::string copy = folder.Path() + "/libZTXA10-Vant211.so";
    std::filesystem::copy_file(kDeliverable, copy);
    // A folder under the name of the trace file makes opening it for writing fail for every user,
    // which taking away permissions would not do for root.
    std::filesystem::create_directory(folder.Path() + "/ZTXVantAdapterDebugObject.txt");
    const HostOutput run =
        RunWith({copy, Connect("Password=secret Logging=All"), "get Customer Primary C1001"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Customer  (found, not modified)\n"), std::string::npos) << run.out;
    // The object was found, so the heading of a failed get must not appear; the warning has to
    // stand under a heading that speaks of warnings.
    EXPECT_EQ(run.err.find("was not found"), std::string::npos) << run.err;
    EXPECT_NE(WithoutLines(run.err, "VantTraceFile")
                  .find("The framework warns during get:\n  warning -1 [VantTraceFile:<line>]: "
                        "The trace file " +
                        folder.Path() + "/ZTXVantAdapterDebugObject.txt cannot be opened"),
              std::string::npos)
        << run.err;
}

// The sample's services with their parameters, and a blocking run with its
// progress and return value.
TEST_F(HostSampleTest, ListsServicesAndRunsOne) {
    const HostOutput run =
        RunWith({kDeliverable, Connect("Password=secret"), "services",
                 "run CloseOrder orderNumber=1104 \"reason=paid in full\"", "close"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(WithoutPort(run.out), Golden("sample-services.txt"));
}

// A run the server keeps in the background: the host watches it to its
// end.  How much progress shows on the way depends on when the adapter
// asks; the last report always shows.
TEST_F(HostSampleTest, RunsAServiceInTheBackgroundToItsEnd) {
    // The argument names a class and then record ids, so Order:3000,3001 hands over two orders.
    // The output is not held against a golden file, because the number of progress lines differs
    // from run to run.
    const HostOutput run = RunWith(
        {kDeliverable, Connect("Password=secret"), "run RecalcTotals orders=Order:3000,3001"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string out = WithoutPort(run.out);
    const std::size_t started = out.find("Running RecalcTotals, which runs in the background\n");
    const std::size_t ended = out.find("  100%  totals written\nFinished.\n");
    // Both have to be found before they are compared: npos is the largest value of its type, so a
    // missing end would still count as coming after the start.
    ASSERT_NE(started, std::string::npos) << out;
    ASSERT_NE(ended, std::string::npos) << out;
    EXPECT_LT(started, ended);
    // The run has no close step, so the report of the service's end has to be the last thing
    // written.
    EXPECT_TRUE(out.ends_with("Finished.\n")) << out;
}

TEST_F(HostSampleTest, ServiceStepsSayWhatTheyCannotDo) {
    struct Case {
        std::vector<std::string> steps;
        int status;
        std::string message;
    };
    // Arguments are checked at several stages. A word without "=" is wrong as written and gives 2.
    // An unknown name, a value of the wrong type or a missing mandatory argument needs the
    // service's description and gives 1. ReturnValue is refused like an unknown name, so the
    // result cannot be set as an argument.
    const Case cases[] = {
        {{"run"}, 2, "run wants a service"},
        {{"run Nothing"},
         1,
         "The service was not described:\n  error -1 [VantConnection:<line>]: The server has no "
         "service named \"Nothing\"."},
        {{"run CloseOrder colour=red"}, 1, "service CloseOrder has no argument \"colour\""},
        {{"run CloseOrder ReturnValue=1"}, 1, "service CloseOrder has no argument \"ReturnValue\""},
        {{"run CloseOrder orderNumber"}, 2, "\"orderNumber\" is not written NAME=VALUE"},
        {{"run CloseOrder reason=late"},
         1,
         "The run failed:\n  error -1 [VantService:<line>]: Argument orderNumber of service "
         "CloseOrder is mandatory and has no value."},
        {{"run CloseOrder orderNumber=many"},
         1,
         "The value given for argument orderNumber of service CloseOrder has the wrong type."},
        {{"run RecalcTotals orders=Order:1"}, 1, "class Order has no object of record id \"1\""},
        {{"run RecalcTotals orders=3000"}, 1, "\"3000\" names no class of the connection"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {kDeliverable, Connect("Password=secret")};
        arguments.insert(arguments.end(), c.steps.begin(), c.steps.end());
        const HostOutput run = RunWith(arguments);
        EXPECT_EQ(run.status, c.status) << c.message;
        // A call replaces the line numbers of one source name only, and the expected messages come
        // from two, so the text goes through twice.
        EXPECT_NE(
            WithoutLines(WithoutLines(run.err, "VantConnection"), "VantService").find(c.message),
            std::string::npos)
            << c.message << "\n"
            << run.err;
    }
    // Stands outside the table because the loop puts a connect step in front of every case, and
    // this run has to go without one.
    const HostOutput unconnected = RunWith({kDeliverable, "services"});
    EXPECT_EQ(unconnected.status, 1);
    EXPECT_NE(unconnected.err.find("there is no connection; connect first"), std::string::npos);
}

}  // namespace
