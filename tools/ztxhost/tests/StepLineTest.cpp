/*
 * Pins down how one line of a step script is taken apart into a step name, unquoted arguments and
 * the raw rest of the line, and which lines are refused. Each test runs a table of lines through
 * ParseStepLine, with a fresh StepLine and error string for each case so that no result carries
 * over to the next. The origin label passed in must come back in the step on success and at the
 * front of the error on failure. Accepted lines, broken quoting and bytes that are not text have a
 * test each.
 */
#include "StepLine.h"

#include <gtest/gtest.h>

namespace {

using ztxhost::ParseStepLine;
using ztxhost::StepLine;

// The arguments come without their quotes, while the rest keeps the line as typed after the name,
// less the blanks around it: "Password=two words" in quotes loses them in the argument but not in
// the rest.
TEST(StepLine, NameArgumentsAndTheRestOfTheLine) {
    struct Case {
        std::string line;
        std::string name;
        std::vector<std::string> arguments;
        std::string rest;
    };
    // Within quotes a doubled quote stands for one, so "a ""b""" reads as a "b", and an empty pair
    // of quotes still counts as an argument. Blank and comment lines parse successfully with an
    // empty name, which is how a caller can tell that there is nothing to run.
    const Case cases[] = {
        {"info", "info", {}, ""},
        {"  connect  Host=db1\tUser=Admin  ",
         "connect",
         {"Host=db1", "User=Admin"},
         "Host=db1\tUser=Admin"},
        {"connect \"Password=two words\"",
         "connect",
         {"Password=two words"},
         "\"Password=two words\""},
        {"connect-text /Password:\"a \"\"b\"\"\" /Host:x",
         "connect-text",
         {"/Password:a \"b\"", "/Host:x"},
         "/Password:\"a \"\"b\"\"\" /Host:x"},
        {"connect \"\"", "connect", {""}, "\"\""},
        {"", "", {}, ""},
        {"   ", "", {}, ""},
        {"# info", "", {}, ""},
        {"#info properties", "", {}, ""},
        // A comment is passed over whatever its bytes.
        {"# caf\xE9", "", {}, ""},
        {"set Status=caf\xC3\xA9", "set", {"Status=caf\xC3\xA9"}, "Status=caf\xC3\xA9"},
    };
    for (const Case& c : cases) {
        StepLine step;
        std::string error;
        ASSERT_TRUE(ParseStepLine(c.line, "here", &step, &error)) << c.line << ": " << error;
        EXPECT_EQ(step.name, c.name) << c.line;
        EXPECT_EQ(step.arguments, c.arguments) << c.line;
        EXPECT_EQ(step.rest, c.rest) << c.line;
        // The origin is filled in even for blank and comment lines.
        EXPECT_EQ(step.origin, "here");
    }
}

TEST(StepLine, MalformedLinesSayWhere) {
    // An empty name in quotes is an error, unlike an empty line.
    for (const std::string line : {"connect \"Host=db1", "\"\" info", "info \""}) {
        StepLine step;
        std::string error;
        EXPECT_FALSE(ParseStepLine(line, "line 4", &step, &error)) << line;
        EXPECT_TRUE(error.starts_with("line 4: ")) << error;
    }
}

// Bytes that are no UTF-8 text would reach the adapter as U+FFFD, and a
// NUL byte would cut a value short: the step is refused, naming the value
// or the argument, the first such byte and what is wrong with it.
TEST(StepLine, WordsThatAreNoTextAreRefused) {
    struct Case {
        // A std::string can hold a NUL byte, but a plain literal would be cut there, so those
        // cases pass their length: "set Status=ab", the NUL and "cd" make 16.
        std::string line;
        std::string said;
    };
    // Byte positions count from 1 within the unquoted value, or within the whole argument or name
    // where no attribute can be named: in "two \xC3" the bad byte is the fifth. A broken sequence
    // is reported at its first byte, not where it breaks off.
    const Case cases[] = {
        {"set Status=a\xFF\xFE"
         "b",
         "line 4: the value of Status is not UTF-8 text: its byte 2 (0xFF) begins no character"},
        {"set Amount=1 \"Status=two \xC3\"",
         "line 4: the value of Status is not UTF-8 text: its byte 5 (0xC3) begins a character "
         "of 2 bytes, but the text ends after 1 of them"},
        {"get sales.Order showOrder \xE9",
         "line 4: argument 3 is not UTF-8 text: its byte 1 (0xE9) begins a character of 3 "
         "bytes, but the text ends after 1 of them"},
        {"set St\x80tus=a",
         "line 4: argument 1 is not UTF-8 text: its byte 3 (0x80) begins no character"},
        {"s\xC0\xAF",
         "line 4: the step's name is not UTF-8 text: its byte 2 (0xC0) begins no "
         "character"},
        {"set Status=\xE2\x82",
         "line 4: the value of Status is not UTF-8 text: its byte 1 (0xE2) begins a character "
         "of 3 bytes, but the text ends after 2 of them"},
        {"set Status=\xE2\x82z",
         "line 4: the value of Status is not UTF-8 text: its byte 1 (0xE2) begins a character "
         "of 3 bytes, but its byte 3 (0x7A) does not go on with it"},
        {"set Status=a\xED\xA0\x80",
         "line 4: the value of Status is not UTF-8 text: its byte 2 (0xED) begins the form of "
         "a surrogate (U+D800 to U+DFFF), which is no character"},
        {"set Status=\xE0\x80\xAF",
         "line 4: the value of Status is not UTF-8 text: its byte 1 (0xE0) begins a character "
         "written in more bytes than it takes (an overlong form)"},
        {"set Status=\xF4\x90\x80\x80",
         "line 4: the value of Status is not UTF-8 text: its byte 1 (0xF4) begins a number "
         "beyond U+10FFFF, the last character"},
        {std::string("set Status=ab\0cd", 16),
         "line 4: the value of Status holds a NUL byte (its byte 3), which no text holds"},
        {std::string("get sales.Order showOrder 2\0", 28),
         "line 4: argument 3 holds a NUL byte (its byte 2), which no text holds"},
        {std::string("se\0t Status=a", 13),
         "line 4: the step's name holds a NUL byte (its byte 3), which no text holds"},
        // The first of the two is told.
        {std::string("set Status=\xFF\0", 13),
         "line 4: the value of Status is not UTF-8 text: its byte 1 (0xFF) begins no character"},
    };
    for (const Case& c : cases) {
        StepLine step;
        std::string error;
        EXPECT_FALSE(ParseStepLine(c.line, "line 4", &step, &error)) << c.said;
        // The whole message is compared, so rewording an error in the parser means changing this
        // table too.
        EXPECT_EQ(error, c.said);
    }
}

}  // namespace
