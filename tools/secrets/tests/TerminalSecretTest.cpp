// The password prompt on a pseudo-terminal: what the user types is read but
// never shown, and the terminal keeps its settings afterwards.
#include "TerminalSecret.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <string>

#include <gtest/gtest.h>

namespace {

// A pseudo-terminal: the program's side (`Terminal`) and the side of the
// user at the keyboard and screen (`Type`, `Screen`).
class PseudoTerminal {
  public:
    PseudoTerminal() {
        user_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (user_ >= 0 && grantpt(user_) == 0 && unlockpt(user_) == 0) {
            terminal_ = open(ptsname(user_), O_RDWR | O_NOCTTY | O_CLOEXEC);
        }
    }
    ~PseudoTerminal() {
        if (terminal_ >= 0) {
            close(terminal_);
        }
        if (user_ >= 0) {
            close(user_);
        }
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool IsOpen() const { return terminal_ >= 0; }
    int Terminal() const { return terminal_; }

    void Type(const std::string& keys) const {
        ASSERT_EQ(write(user_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // What the screen shows until it shows `until`, or until nothing more
    // comes for a while.
    std::string Screen(const std::string& until) const {
        std::string shown;
        while (shown.find(until) == std::string::npos) {
            pollfd ready{user_, POLLIN, 0};
            if (poll(&ready, 1, 2000) <= 0) {
                break;
            }
            char bytes[256];
            const ssize_t count = read(user_, bytes, sizeof bytes);
            if (count <= 0) {
                break;
            }
            shown.append(bytes, static_cast<std::size_t>(count));
        }
        return shown;
    }

    bool Echoes() const {
        termios settings{};
        return tcgetattr(terminal_, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
    }

  private:
    int user_ = -1;
    int terminal_ = -1;
};

struct Answer {
    bool read = false;
    std::string secret;
    std::string error;
};

std::future<Answer> Ask(int fd) {
    return std::async(std::launch::async, [fd] {
        Answer answer;
        answer.read = toolsecrets::PromptSecret(fd, "Password: ", &answer.secret, &answer.error);
        return answer;
    });
}

TEST(TerminalSecret, TypedPasswordIsReadButNotShown) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.IsOpen());
    ASSERT_TRUE(pty.Echoes());
    std::future<Answer> asked = Ask(pty.Terminal());
    ASSERT_NE(pty.Screen("Password: ").find("Password: "), std::string::npos);
    pty.Type("s3cret word\n");
    const Answer answer = asked.get();
    ASSERT_TRUE(answer.read) << answer.error;
    EXPECT_EQ(answer.secret, "s3cret word");
    // Only the line end is shown.
    const std::string after = pty.Screen("\n");
    EXPECT_EQ(after.find("s3cret"), std::string::npos) << after;
    EXPECT_NE(after.find('\n'), std::string::npos);
    EXPECT_TRUE(pty.Echoes());
}

TEST(TerminalSecret, InputThatEndsBeforeALineIsNoPassword) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.IsOpen());
    std::future<Answer> asked = Ask(pty.Terminal());
    pty.Screen("Password: ");
    pty.Type("\x04");  // end of input, as Ctrl-D types it
    const Answer answer = asked.get();
    EXPECT_FALSE(answer.read);
    EXPECT_EQ(answer.error, "the input ended before a password was typed");
    EXPECT_TRUE(pty.Echoes());
}

TEST(TerminalSecret, NoTerminalIsRefusedWithoutWaiting) {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    std::string secret = "unchanged";
    std::string error;
    EXPECT_FALSE(toolsecrets::PromptSecret(pipeEnds[0], "Password: ", &secret, &error));
    EXPECT_EQ(secret, "unchanged");
    EXPECT_EQ(error, "no terminal to ask for the password on");
    close(pipeEnds[0]);
    close(pipeEnds[1]);
}

}  // namespace
