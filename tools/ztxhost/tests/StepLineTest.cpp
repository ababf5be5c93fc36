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

}  // namespace
