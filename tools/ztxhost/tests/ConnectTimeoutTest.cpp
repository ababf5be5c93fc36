/*
 * Checks, with tables of inputs and the exact texts expected, how a time limit in milliseconds is
 * added as a Timeout setting, first to a bare host name, then to the host option within a whole
 * option text.
 */
#include "ConnectTimeout.h"

#include <gtest/gtest.h>

namespace {

using ztxhost::HostWithTimeout;
using ztxhost::OptionTextWithTimeout;

TEST(ConnectTimeout, AHostNameGetsTheTimeLimitUnlessItGivesOne) {
    struct Case {
        std::string host;
        long timeoutMs;
        std::string passed;
    };
    // A limit already given is recognised by its whole name, whatever its case or the blanks
    // around it: "db1; timeout = 10" stays unchanged. A limit of 0 adds nothing.
    const Case cases[] = {
        {"db1", 30000, "db1;Timeout=30000"},
        {"", 500, ";Timeout=500"},
        {"db1;Port=4521", 30000, "db1;Port=4521;Timeout=30000"},
        {"db1;Port=4521;Timeout=10", 30000, "db1;Port=4521;Timeout=10"},
        {"db1; timeout = 10", 30000, "db1; timeout = 10"},
        // A name that merely contains the word gives none.
        {"timeout;Port=1", 30000, "timeout;Port=1;Timeout=30000"},
        {"db1;ReconnectTimeout=5", 30000, "db1;ReconnectTimeout=5;Timeout=30000"},
        {"db1", 0, "db1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HostWithTimeout(c.host, c.timeoutMs), c.passed) << c.host;
    }
}

TEST(ConnectTimeout, AnOptionTextGetsItInItsHostOption) {
    struct Case {
        std::string text;
        std::string passed;
    };
    // A quoted host gets the limit after its closing quote, and a /Host: inside the quoted
    // password is passed over. Where no host option stands, one with an empty name is added at the
    // end.
    const Case cases[] = {
        {"/Host:db1 /User:Admin", "/Host:db1;Timeout=30000 /User:Admin"},
        {"-host:db1;Port=1", "-host:db1;Port=1;Timeout=30000"},
        {"/User:Admin", "/User:Admin /Host:;Timeout=30000"},
        {"", "/Host:;Timeout=30000"},
        {"/Host", "/Host:;Timeout=30000"},
        {"/Host:\"db1;Port=1\" /User:A", "/Host:\"db1;Port=1\";Timeout=30000 /User:A"},
        {"/Password:\"a /Host:b\" /Host:c", "/Password:\"a /Host:b\" /Host:c;Timeout=30000"},
        {"/Host:db1;Timeout=5 /User:A", "/Host:db1;Timeout=5 /User:A"},
        // Only the first counts for the adapter, which refuses a second.
        {"/Host:a /Host:b", "/Host:a;Timeout=30000 /Host:b"},
        {"/Hostname:x", "/Hostname:x /Host:;Timeout=30000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OptionTextWithTimeout(c.text, 30000), c.passed) << c.text;
    }
    EXPECT_EQ(OptionTextWithTimeout("/Host:a", 0), "/Host:a");
}

}  // namespace
