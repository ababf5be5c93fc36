// The host program as a process of its own over the Tivano adapter, whose
// output goes into a pipe that the test reads when it chooses: started
// with the pipe full, the host is held at its first write of its output
// until the test reads.  Its error stream goes to a file.  The test looks
// at what the host waits in through /proc, and waits for an event, never
// for a time; a wait that no event ends gives up only where a hang would
// be the cause, however loaded the machine.
#ifndef TOOLS_ZTXHOST_TESTS_HOSTPROCESS_H_
#define TOOLS_ZTXHOST_TESTS_HOSTPROCESS_H_

#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "HostTestSupport.h"

namespace hosttest {

// Whether the process `pid` waits in one of the system calls `numbers`,
// and, where `firstArgument` is given, with it as its first argument.
inline bool WaitsIn(pid_t pid, const std::vector<long>& numbers,
                    const std::string& firstArgument = "") {
    const std::string call = ReadFile("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    const auto [end, failed] = std::from_chars(call.data(), call.data() + call.size(), number);
    if (failed != std::errc()) {
        return false;
    }
    for (const long wanted : numbers) {
        if (number == wanted && (firstArgument.empty() ||
                                 std::string_view(end).starts_with(" " + firstArgument + " "))) {
            return true;
        }
    }
    return false;
}

// Whether the process `pid` waits in a write to its standard output.
inline bool WritesItsOutput(pid_t pid) {
    return WaitsIn(pid, {SYS_write}, "0x1");
}

class HostProcess {
  public:
    struct Start {
        std::string registry;
        std::string deltaFile;  // empty: none
        std::string steps;      // a step file
        bool fullPipe = false;
        // The program that starts the host, with its arguments; empty: none.
        std::vector<std::string> launcher = {};
    };

    // A wait that no event ends gives up after this: only a hang lasts so
    // long.
    static constexpr std::chrono::seconds kHang{120};

    HostProcess(const std::string& folder, const Start& start) : err_(folder + "/err") {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            return;
        }
        reader_ = ends[0];
        if (start.fullPipe) {
            Fill(ends[1]);
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> words = start.launcher;
        words.push_back(ZTXHOST_PROGRAM_PATH);
        if (!start.deltaFile.empty()) {
            words.insert(words.end(), {"--delta-file", start.deltaFile});
        }
        words.insert(words.end(), {"--steps", start.steps, TIVANO_DELIVERABLE_PATH});
        std::vector<std::string> settings = {"ZTX_REGISTRY_FILE=" + start.registry};
        for (char** setting = environ; *setting != nullptr; ++setting) {
            if (!std::string_view(*setting).starts_with("ZTX_REGISTRY_FILE=")) {
                settings.emplace_back(*setting);
            }
        }
        std::vector<char*> argv;
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& setting : settings) {
            envp.push_back(setting.data());
        }
        envp.push_back(nullptr);
        if (::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
    }

    // A host still running is ended, so that a test that failed leaves
    // none behind.
    ~HostProcess() {
        if (!ended_ && pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        CloseReader();
    }

    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    pid_t Pid() const { return pid_; }
    bool Started() const { return pid_ > 0; }

    // Waits until `holds` holds, or the host has ended; whether it holds.
    bool WaitFor(const std::function<bool()>& holds) {
        const auto until = std::chrono::steady_clock::now() + kHang;
        while (!holds()) {
            if (Ended() || std::chrono::steady_clock::now() > until) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // The bytes in the pipe that nobody has read.
    int Unread() const {
        int unread = 0;
        return reader_ >= 0 && ::ioctl(reader_, FIONREAD, &unread) == 0 ? unread : 0;
    }

    // Reads what the pipe holds now, without waiting for more.
    void ReadWhatIsThere() {
        for (int unread = Unread(); unread > 0; unread = Unread()) {
            Read(static_cast<std::size_t>(unread));
        }
    }

    // Reads the output until its end.
    void ReadToTheEnd() {
        while (reader_ >= 0 && Read(4096) != 0) {
        }
    }

    // The reader goes: the test reads no more.
    void CloseReader() {
        if (reader_ >= 0) {
            ::close(reader_);
            reader_ = -1;
        }
    }

    // Waits for the host's end; its exit status, -1 when it did not exit,
    // -2 when it has not ended by the time only a hang takes (it is ended
    // then).
    int Wait() {
        if (pid_ <= 0) {
            return -1;
        }
        if (!WaitFor([] { return false; }) && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            ended_ = true;
            return -2;
        }
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }

    // What the test read of the output, past the bytes that filled the pipe.
    std::string Out() const { return read_.size() > filled_ ? read_.substr(filled_) : ""; }
    std::string Err() const { return ReadFile(err_); }

  private:
    void Fill(int writer) {
        ::fcntl(writer, F_SETFL, O_NONBLOCK);
        const std::string block(4096, '.');
        for (ssize_t wrote; (wrote = ::write(writer, block.data(), block.size())) > 0;) {
            filled_ += static_cast<std::size_t>(wrote);
        }
        for (; ::write(writer, ".", 1) == 1; ++filled_) {
        }
        ::fcntl(writer, F_SETFL, 0);
    }

    // Reads at most `most` bytes; 0 at the end of the output.
    std::size_t Read(std::size_t most) {
        std::string bytes(most, '\0');
        ssize_t got;
        while ((got = ::read(reader_, bytes.data(), most)) < 0 && errno == EINTR) {
        }
        if (got <= 0) {
            return 0;
        }
        read_.append(bytes, 0, static_cast<std::size_t>(got));
        return static_cast<std::size_t>(got);
    }

    bool Ended() {
        if (!ended_ && pid_ > 0 && ::waitpid(pid_, &status_, WNOHANG) == pid_) {
            ended_ = true;
        }
        return ended_ || pid_ <= 0;
    }

    std::string err_;
    pid_t pid_ = -1;
    int reader_ = -1;
    std::size_t filled_ = 0;
    std::string read_;
    bool ended_ = false;
    int status_ = 0;
};

}  // namespace hosttest

#endif  // TOOLS_ZTXHOST_TESTS_HOSTPROCESS_H_
