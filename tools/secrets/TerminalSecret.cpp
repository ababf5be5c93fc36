/*
 * Asks for a password with the terminal's echo off and hands back the typed line. PromptSecret
 * saves the settings, then an EchoOff covers both the prompt and the reading, so that every return
 * after it restores them. What the restoring needs lies in file-wide variables, because a signal
 * handler is given no object to work on; a second prompt at the same time would overwrite them.
 */
#include "TerminalSecret.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace toolsecrets {

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr std::size_t kSignalCount = sizeof kEndingSignals / sizeof kEndingSignals[0];

// What a signal that ends the program during a prompt needs to give the
// terminal back: only one prompt runs at a time.
int gPromptFd = -1;
termios gSavedSettings{};
struct sigaction gPreviousActions[kSignalCount];

// The signal stays blocked while its handler runs, so the raised one arrives after the return and
// meets the previous action, put back just before. By default that ends the program, with the
// terminal already restored.
void RestoreAndPassOn(int signal) {
    tcsetattr(gPromptFd, TCSAFLUSH, &gSavedSettings);
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        if (kEndingSignals[i] == signal) {
            sigaction(signal, &gPreviousActions[i], nullptr);
        }
    }
    raise(signal);
}

// Echo off while it lives; the settings before, and the signals' previous
// actions, come back when it goes.
class EchoOff {
  public:
    EchoOff(int fd, const termios& saved) {
        // The handler reads these two, so they are set before it is installed, and it is installed
        // before the echo goes off.
        gPromptFd = fd;
        gSavedSettings = saved;
        struct sigaction restore {};
        restore.sa_handler = RestoreAndPassOn;
        sigemptyset(&restore.sa_mask);
        for (std::size_t i = 0; i < kSignalCount; ++i) {
            sigaction(kEndingSignals[i], &restore, &gPreviousActions[i]);
        }
        termios quiet = saved;
        // The Enter that ends the line is still shown, so that what the
        // program writes next starts on a line of its own.
        quiet.c_lflag = (quiet.c_lflag & ~static_cast<tcflag_t>(ECHO)) | ECHONL | ICANON;
        // TCSAFLUSH drops unread input, so keys typed before the prompt do not become part of the
        // password.
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    ~EchoOff() {
        // The terminal comes first: a signal that arrives before its action is put back still
        // finds the handler and a valid descriptor.
        tcsetattr(gPromptFd, TCSAFLUSH, &gSavedSettings);
        for (std::size_t i = 0; i < kSignalCount; ++i) {
            sigaction(kEndingSignals[i], &gPreviousActions[i], nullptr);
        }
        gPromptFd = -1;
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
};

bool WriteAll(int fd, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        // A write may take less than it was given, so each round sends the rest from where the
        // last one stopped.
        const ssize_t count = write(fd, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        written += static_cast<std::size_t>(count);
    }
    return true;
}

}  // namespace

bool PromptSecret(int fd, const std::string& prompt, std::string* secret, std::string* error) {
    termios saved{};
    if (!isatty(fd) || tcgetattr(fd, &saved) != 0) {
        *error = "no terminal to ask for the password on";
        return false;
    }
    const EchoOff quiet(fd, saved);
    if (!WriteAll(fd, prompt)) {
        *error = std::string("cannot ask for the password: ") + std::strerror(errno);
        return false;
    }
    std::string line;
    for (;;) {
        char c = 0;
        const ssize_t count = read(fd, &c, 1);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            *error = std::string("cannot read the password: ") + std::strerror(errno);
            return false;
        }
        // In canonical mode a read of zero bytes is the end-of-input key; characters typed before
        // it on the same line are dropped.
        if (count == 0) {
            *error = "the input ended before a password was typed";
            return false;
        }
        if (c == '\n') {
            break;
        }
        line += c;
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    *secret = std::move(line);
    return true;
}

SecretPrompt TerminalPrompt(const std::string& prompt) {
    if (!isatty(STDIN_FILENO)) {
        return {};
    }
    // The prompt is copied, since the returned function outlives this call. The terminal is opened
    // at each call and closed only after PromptSecret has restored it.
    return [prompt](std::string* secret, std::string* error) {
        const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            *error = std::string("no terminal to ask for the password on: ") + std::strerror(errno);
            return false;
        }
        const bool read = PromptSecret(fd, prompt, secret, error);
        close(fd);
        return read;
    };
}

}  // namespace toolsecrets
