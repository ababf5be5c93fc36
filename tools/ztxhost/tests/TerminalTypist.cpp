// terminal-typist: runs a command on a pseudo-terminal of its own, as a user
// at a terminal starts it, copies what the terminal shows to standard output,
// and at the moment a test chooses types Ctrl-C or hangs the terminal up.
//
//     terminal-typist (--after TEXT | --after-ms N) (--interrupt | --hang-up)
//                     -- COMMAND [ARGUMENT]...
//
// The moment is the first time the terminal shows TEXT, or N milliseconds
// after the command, a shell script, began to read its script: on a loaded
// machine the shell can take longer than N to get there, and a Ctrl-C before
// that ends a shell that has run nothing of its own yet.  The command leads a
// session of its own whose controlling terminal is the pseudo-terminal, so its
// process group is the terminal's foreground group: the kernel sends the
// keyboard's signals and the hang-up wherever a real terminal would.  The
// typist's own notes go to standard error.  It ends with the command's status
// as a shell gives it (128 plus the signal that ended it), 125 when the
// command ended before the moment, or 124 when it did not end within a minute
// of it (it is then killed).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kNeverTyped = 125;
constexpr int kDidNotEnd = 124;
constexpr int kUsage = 2;
constexpr auto kEndLimit = std::chrono::seconds(60);
// Output that processes left behind may keep writing; once the command has
// ended, this much quiet ends the copy.
constexpr auto kQuietAfterEnd = std::chrono::milliseconds(200);

struct TypistOptions {
    std::optional<std::string> after_text;
    std::optional<int> after_ms;
    bool hang_up = false;
    bool interrupt = false;
    std::vector<char*> command;  // null-terminated for execvp
};

std::optional<TypistOptions> ParseTypistOptions(int argc, char** argv) {
    TypistOptions options;
    int index = 1;
    for (; index < argc; ++index) {
        const std::string word = argv[index];
        if (word == "--") {
            ++index;
            break;
        }
        if (word == "--after" && index + 1 < argc) {
            options.after_text = argv[++index];
        } else if (word == "--after-ms" && index + 1 < argc) {
            char* end = nullptr;
            const long ms = std::strtol(argv[++index], &end, 10);
            if (*end != '\0' || ms < 0 || ms > 60000) {
                return std::nullopt;
            }
            options.after_ms = static_cast<int>(ms);
        } else if (word == "--interrupt") {
            options.interrupt = true;
        } else if (word == "--hang-up") {
            options.hang_up = true;
        } else {
            return std::nullopt;
        }
    }
    for (; index < argc; ++index) {
        options.command.push_back(argv[index]);
    }
    options.command.push_back(nullptr);
    const bool one_moment = options.after_text.has_value() != options.after_ms.has_value();
    const bool one_action = options.interrupt != options.hang_up;
    if (!one_moment || !one_action || options.command.size() < 2) {
        return std::nullopt;
    }
    return options;
}

// A terminal as a login leaves it (signals from the keyboard, Ctrl-C for an
// interrupt, echo), except that a line ends in "\n" alone, so that the copy
// reads as the program's output does in a file.
void SetUpTerminal(int terminal) {
    termios settings{};
    if (tcgetattr(terminal, &settings) != 0) {
        return;
    }
    settings.c_lflag |= ISIG | ICANON | ECHO;
    settings.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
    settings.c_cc[VINTR] = 0x03;
    tcsetattr(terminal, TCSANOW, &settings);
}

int ShellStatus(int wait_status) {
    if (WIFSIGNALED(wait_status)) {
        return 128 + WTERMSIG(wait_status);
    }
    return WEXITSTATUS(wait_status);
}

void WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
}

// Kills every process of the session, whatever process group it is in.
void KillSession(pid_t session) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // After the name in parentheses: state, parent, group, session.
        const size_t name_end = line.rfind(") ");
        if (name_end == std::string::npos) {
            continue;
        }
        std::istringstream fields(line.substr(name_end + 2));
        std::string state;
        long parent = 0, group = 0, session_of = 0;
        if (fields >> state >> parent >> group >> session_of && session_of == session) {
            kill(static_cast<pid_t>(std::stol(name)), SIGKILL);
        }
    }
}

class Typist {
  public:
    Typist(const TypistOptions& options, int master, pid_t child)
        : options_(options),
          master_(master),
          child_(child),
          script_fd_("/proc/" + std::to_string(child) + "/fd/" + std::to_string(kScriptFd)) {}

    int Run() {
        while (!Finished()) {
            CollectChild();
            CopyOutput();
            if (!acted_at_ && !wait_status_ && MomentCame()) {
                Act();
            }
            if (acted_at_ && !wait_status_ && Clock::now() - *acted_at_ > kEndLimit) {
                std::fprintf(stderr, "terminal-typist: the command did not end; killed\n");
                KillSession(child_);
                waitpid(child_, nullptr, 0);
                return kDidNotEnd;
            }
        }
        if (master_ >= 0) {
            close(master_);
        }
        if (!acted_at_) {
            std::fprintf(stderr, "terminal-typist: the command ended before the moment came\n");
            return kNeverTyped;
        }
        return ShellStatus(*wait_status_);
    }

  private:
    bool Finished() const {
        if (!wait_status_) {
            return false;
        }
        return master_ < 0 || Clock::now() - last_output_ > kQuietAfterEnd;
    }

    void CollectChild() {
        if (wait_status_) {
            return;
        }
        int status = 0;
        if (waitpid(child_, &status, WNOHANG) == child_) {
            wait_status_ = status;
            last_output_ = Clock::now();
        }
    }

    void CopyOutput() {
        if (master_ < 0) {
            usleep(10000);
            return;
        }
        pollfd ready{master_, POLLIN, 0};
        if (poll(&ready, 1, 10) <= 0) {
            return;
        }
        char buffer[4096];
        const ssize_t count = read(master_, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            return;
        }
        if (count <= 0) {
            // Every process has closed the terminal.
            close(master_);
            master_ = -1;
            return;
        }
        WriteAll(STDOUT_FILENO, buffer, static_cast<size_t>(count));
        shown_.append(buffer, static_cast<size_t>(count));
        last_output_ = Clock::now();
    }

    bool MomentCame() {
        if (options_.after_text) {
            return shown_.find(*options_.after_text) != std::string::npos;
        }
        if (!script_read_ && access(script_fd_.c_str(), F_OK) == 0) {
            script_read_ = Clock::now();
        }
        return script_read_ &&
               Clock::now() - *script_read_ >= std::chrono::milliseconds(*options_.after_ms);
    }

    void Act() {
        acted_at_ = Clock::now();
        if (options_.interrupt) {
            const char interrupt = 0x03;
            WriteAll(master_, &interrupt, 1);
            std::fprintf(stderr, "terminal-typist: typed Ctrl-C\n");
        } else {
            close(master_);
            master_ = -1;
            std::fprintf(stderr, "terminal-typist: hung the terminal up\n");
        }
    }

    const TypistOptions& options_;
    int master_;
    const pid_t child_;
    // bash reads its script through this descriptor, from its opening on.
    static constexpr int kScriptFd = 255;
    const std::string script_fd_;
    std::optional<Clock::time_point> script_read_;
    std::string shown_;
    Clock::time_point last_output_;
    std::optional<Clock::time_point> acted_at_;
    std::optional<int> wait_status_;
};

}  // namespace

int main(int argc, char** argv) {
    const std::optional<TypistOptions> options = ParseTypistOptions(argc, argv);
    if (!options) {
        std::fprintf(stderr,
                     "usage: terminal-typist (--after TEXT | --after-ms N) (--interrupt | "
                     "--hang-up) -- COMMAND [ARGUMENT]...\n");
        return kUsage;
    }
    int master = -1;
    int terminal = -1;
    if (openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0) {
        std::perror("terminal-typist: openpty");
        return kUsage;
    }
    SetUpTerminal(terminal);
    // Closed on the command's exec, which starts the clock: a moment counted
    // from the fork would fall while the command is not yet there to hear it.
    int started[2];
    if (pipe2(started, O_CLOEXEC) != 0) {
        std::perror("terminal-typist: pipe");
        return kUsage;
    }
    const pid_t child = fork();
    if (child < 0) {
        std::perror("terminal-typist: fork");
        return kUsage;
    }
    if (child == 0) {
        close(master);
        close(started[0]);
        // A session of its own with the terminal as its controlling one, on
        // standard input, output and error.
        if (login_tty(terminal) != 0) {
            _exit(127);
        }
        // A login starts the command with every signal at its default: one
        // ignored here (a test run in the background ignores SIGINT) could
        // not even be trapped by a shell.
        for (const int signal_number :
             {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGTSTP, SIGTTIN, SIGTTOU}) {
            std::signal(signal_number, SIG_DFL);
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execvp(options->command[0], options->command.data());
        std::fprintf(stderr, "terminal-typist: %s: %s\n", options->command[0],
                     std::strerror(errno));
        _exit(127);
    }
    close(terminal);
    close(started[1]);
    char none = 0;
    while (read(started[0], &none, 1) < 0 && errno == EINTR) {
    }
    close(started[0]);
    return Typist(*options, master, child).Run();
}
