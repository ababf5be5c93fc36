// nx-catalogue's command line: what it takes, what it refuses, and the host
// argument it makes for the client API.
#include "CatalogueSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZTXTempFolder.h"

namespace catalogue_example {
namespace {

// Each value differs from its field's default, so an option that is dropped or stored in the wrong
// field shows. 65535 is the highest port allowed and also proves that the cast to WORD keeps it
// whole.
TEST(CatalogueSettings, TakesEveryOption) {
    CatalogueSettings settings;
    std::string mistake;
    ASSERT_EQ(
        ParseCommandLine({"--host", "db1", "--port", "65535", "--server", "Main", "--database",
                          "Demo", "--user", "Ann", "--password", "pw", "--timeout", "250"},
                         settings, mistake),
        CommandLineVerdict::kRun)
        << mistake;
    EXPECT_EQ(settings.host, "db1");
    EXPECT_EQ(settings.port, 65535);
    EXPECT_EQ(settings.server, "Main");
    EXPECT_EQ(settings.database, "Demo");
    EXPECT_EQ(settings.user, "Ann");
    EXPECT_EQ(settings.password, "pw");
    EXPECT_EQ(settings.timeoutMs, 250);
    EXPECT_EQ(settings.HostArgument(), "db1;Port=65535;Timeout=250");
}

// The user is the one thing that has no usable default, so it is given in both parses.
TEST(CatalogueSettings, WithoutOptionsATimeLimitIsSet) {
    CatalogueSettings settings;
    std::string mistake;
    ASSERT_EQ(ParseCommandLine({"--user", "Ann"}, settings, mistake), CommandLineVerdict::kRun);
    EXPECT_EQ(settings.HostArgument(), "127.0.0.1;Port=4521;Timeout=30000");

    // Parses into the same settings again: the 0 replaces the 30000 left from before, and the
    // option disappears from the host argument.
    ASSERT_EQ(ParseCommandLine({"--timeout", "0", "--user", "Ann"}, settings, mistake),
              CommandLineVerdict::kRun);
    EXPECT_EQ(settings.HostArgument(), "127.0.0.1;Port=4521");
}

TEST(CatalogueSettings, HelpWinsWhereverItStands) {
    // None of these names a user, which help does not need. In the last one "abc" would be refused
    // as a port, but the parse has already returned by then.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"-h"}, {"--port", "1", "--help"}, {"--help", "--port", "abc"}}) {
        CatalogueSettings settings;
        std::string mistake;
        EXPECT_EQ(ParseCommandLine(args, settings, mistake), CommandLineVerdict::kHelp)
            << args.size();
    }
}

// Most of these lack a --user as well, yet each gets the message for its own mistake, because the
// user is checked only after the loop has taken every argument.
TEST(CatalogueSettings, RefusesWhatItCannotUse) {
    struct Case {
        std::vector<std::string> args;
        const char* mistake;
    };
    // The numbers fail in different ways: "abc" and "" hold no number, "45 21" and "1s" stop
    // before the end, and 0, -1 and 70000 are read but lie outside the range. 99999999999 fits a
    // long long, so it is the range that refuses it, before the cast to LONG.
    const Case cases[] = {
        {{"--port", "abc"}, "--port wants a port number from 1 to 65535, not \"abc\""},
        {{"--port", "70000"}, "--port wants a port number from 1 to 65535, not \"70000\""},
        {{"--port", "0"}, "--port wants a port number from 1 to 65535, not \"0\""},
        {{"--port", "-1"}, "--port wants a port number from 1 to 65535, not \"-1\""},
        {{"--port", "45 21"}, "--port wants a port number from 1 to 65535, not \"45 21\""},
        {{"--port", ""}, "--port wants a port number from 1 to 65535, not \"\""},
        {{"--timeout", "-5"}, "--timeout wants milliseconds from 0 to 2147483647, not \"-5\""},
        {{"--timeout", "99999999999"},
         "--timeout wants milliseconds from 0 to 2147483647, not \"99999999999\""},
        {{"--timeout", "1s"}, "--timeout wants milliseconds from 0 to 2147483647, not \"1s\""},
        {{"--user"}, "option --user wants a value"},
        {{"--colour", "red"}, "unknown option --colour"},
        {{"Admin"}, "unknown option Admin"},
        {{"--server", "Main"}, "no user is given: --user NAME names the user to log on as"},
        {{"--user", ""}, "no user is given: --user NAME names the user to log on as"},
    };
    for (const Case& c : cases) {
        CatalogueSettings settings;
        std::string mistake;
        EXPECT_EQ(ParseCommandLine(c.args, settings, mistake), CommandLineVerdict::kMistake)
            << c.mistake;
        EXPECT_EQ(mistake, c.mistake);
        // A refused port is not stored, so the default is still there, as it is after the cases
        // about other options.
        EXPECT_EQ(settings.port, 4521) << c.mistake;
    }
}

// The password need not stand on the command line, where every local user
// reads it; a user at a terminal is asked for it when nothing else gives it.
TEST(CatalogueSettings, TakesThePasswordFromTheCommandLineAFileTheEnvironmentOrTheTerminal) {
    ztxtest::TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    // The first line ends in CR LF and a second one follows, so getting exactly "from file" shows
    // that neither the line end nor the rest of the file enters the password.
    const std::string file = folder.Write("password", "from file\r\nsecond line\n");
    // Counts the prompts, so that the cases can tell a password that was typed from one that was
    // found elsewhere.
    int asked = 0;
    const toolsecrets::SecretPrompt terminal = [&asked](std::string* secret, std::string*) {
        ++asked;
        *secret = "typed";
        return true;
    };
    // Left empty, which TakePassword takes to mean that nobody can be asked.
    const toolsecrets::SecretPrompt noTerminal;
    struct Case {
        std::vector<std::string> args;
        const char* environment;
        const toolsecrets::SecretPrompt* prompt;
        const char* password;
    };
    // Going down the rows, the stronger sources fall away one by one while the weaker ones stay on
    // offer. The fourth row has a variable that is set but empty: it still wins, with an empty
    // password and no prompt. Only null in the fifth row lets the terminal have its turn.
    const Case cases[] = {
        {{"--password", "given", "--password-file", file}, "from environment", &terminal, "given"},
        {{"--password-file", file}, "from environment", &terminal, "from file"},
        {{}, "from environment", &terminal, "from environment"},
        {{}, "", &terminal, ""},
        {{}, nullptr, &terminal, "typed"},
    };
    for (const Case& c : cases) {
        CatalogueSettings settings;
        std::string mistake;
        asked = 0;
        std::vector<std::string> args = c.args;
        // Without a user the parse would answer kMistake and the password would never be looked
        // at.
        args.insert(args.end(), {"--user", "Ann"});
        ASSERT_EQ(ParseCommandLine(args, settings, mistake), CommandLineVerdict::kRun);
        EXPECT_TRUE(TakePassword(settings, c.environment, *c.prompt, mistake)) << mistake;
        EXPECT_EQ(settings.password, c.password);
        // The prompt must run once when its answer is used and not at all otherwise. Making one
        // side a std::string compares the characters and not the pointers.
        EXPECT_EQ(asked, c.password == std::string("typed") ? 1 : 0) << c.password;
    }

    // A prompt that fails brings its own reason, which has to reach the caller unchanged.
    const toolsecrets::SecretPrompt nothingTyped = [](std::string*, std::string* error) {
        *error = "the input ended before a password was typed";
        return false;
    };
    // These settings skip the parser, so they hold neither a given password nor a file; with a
    // null environment, TakePassword goes straight to the prompt. The failed call changes only
    // `mistake`, so the same settings serve the next check.
    CatalogueSettings settings;
    std::string mistake;
    EXPECT_FALSE(TakePassword(settings, nullptr, nothingTyped, mistake));
    EXPECT_EQ(mistake, "the input ended before a password was typed");

    // Nothing to give one: the server's refusal would read as a wrong
    // password, so the program says what is missing before it connects.
    EXPECT_FALSE(TakePassword(settings, nullptr, noTerminal, mistake));
    EXPECT_EQ(mistake,
              "no password is given: give it as the first line of the file --password-file FILE "
              "names, in the environment variable NX_PASSWORD, or type it when asked at a "
              "terminal");

    // A path that does not exist, a folder and an empty file each have their own reason. Only a
    // part of the message is compared, so the test does not depend on where the folder lies.
    const std::pair<std::string, std::string> unreadable[] = {
        {folder.Path() + "/none", "none: cannot be read"},
        {folder.Path(), "is a folder, not a file holding a password"},
        {folder.Write("empty", ""), "empty: holds no password"},
    };
    for (const auto& [path, reason] : unreadable) {
        CatalogueSettings settings;
        std::string mistake;
        ASSERT_EQ(ParseCommandLine({"--password-file", path, "--user", "Ann"}, settings, mistake),
                  CommandLineVerdict::kRun);
        // The environment and the terminal both stand ready here, so the false answer shows that a
        // bad file is not passed over in favour of them.
        EXPECT_FALSE(TakePassword(settings, "from environment", terminal, mistake));
        EXPECT_NE(mistake.find(reason), std::string::npos) << mistake;
    }
}

}  // namespace
}  // namespace catalogue_example
