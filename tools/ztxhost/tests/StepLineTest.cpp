#include "StepLine.h"

#include <gtest/gtest.h>

namespace {

using ztxhost::ParseStepLine;
using ztxhost::StepLine;

TEST(StepLine, NameArgumentsAndTheRestOfTheLine) {
    struct Case {
        std::string line;
        std::string name;
        std::vector<std::string> arguments;
        std::string rest;
    };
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
        EXPECT_EQ(step.origin, "here");
    }
}

TEST(StepLine, MalformedLinesSayWhere) {
    for (const std::string line : {"connect \"Host=db1", "\"\" info", "info \""}) {
        StepLine step;
        std::string error;
        EXPECT_FALSE(ParseStepLine(line, "line 4", &step, &error)) << line;
        EXPECT_TRUE(error.starts_with("line 4: ")) << error;
    }
}

// Bytes that are no UTF-8 text would reach the adapter as U+FFFD: the
// step is refused, naming the value or the argument and the first byte.
TEST(StepLine, WordsThatAreNotUtf8AreRefused) {
    struct Case {
        std::string line;
        std::string said;
    };
    const Case cases[] = {
        {"set Status=a\xFF\xFE"
         "b",
         "line 4: the value of Status is not UTF-8 text: its byte 2 (0xFF) begins no character"},
        {"set Amount=1 \"Status=two \xC3\"",
         "line 4: the value of Status is not UTF-8 text: its byte 5 (0xC3) begins no character"},
        {"get sales.Order showOrder \xE9",
         "line 4: argument 3 is not UTF-8 text: its byte 1 (0xE9) begins no character"},
        {"set St\x80tus=a",
         "line 4: argument 1 is not UTF-8 text: its byte 3 (0x80) begins no character"},
        {"s\xC0\xAF",
         "line 4: the step's name is not UTF-8 text: its byte 2 (0xC0) begins no "
         "character"},
    };
    for (const Case& c : cases) {
        StepLine step;
        std::string error;
        EXPECT_FALSE(ParseStepLine(c.line, "line 4", &step, &error)) << c.said;
        EXPECT_EQ(error, c.said);
    }
}

}  // namespace
