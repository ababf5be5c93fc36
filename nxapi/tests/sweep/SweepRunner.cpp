#include "SweepRunner.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include "SweepCalls.h"
#include "SweepWorld.h"

namespace nxsweep {

namespace {

// A case that takes longer hangs: the slowest calls, under the sanitizers,
// take well under a second.
constexpr unsigned kCaseSeconds = 20;
// Making a world is some hundred calls.
constexpr unsigned kWorldSeconds = 120;

// The worker's side of the pipe: whole lines, each written at once.
class Reporter {
  public:
    explicit Reporter(int fd) : fd_(fd) {}

    void Line(const std::string& text) const {
        const std::string line = text + "\n";
        std::size_t written = 0;
        while (written < line.size()) {
            const ssize_t n = ::write(fd_, line.data() + written, line.size() - written);
            if (n <= 0) {
                ::_exit(3);
            }
            written += static_cast<std::size_t>(n);
        }
    }

  private:
    int fd_;
};

// Worker messages: "world failed <why>", "begin <i>", and
// "answer <i>\t<given>\t<expected>\t<1 when any failure code is right>
// \t<outs given>\t<outs expected>".
[[noreturn]] void RunWorker(const std::vector<Case>& cases, std::size_t first, std::size_t end,
                            Road road, Strings strings, const std::string& logFile,
                            const std::shared_ptr<standin::store::ObjectStore>& store, int fd) {
    const Reporter report(fd);
    ::alarm(kWorldSeconds);
    std::string error;
    std::unique_ptr<World> world = World::Open(road, strings, logFile, store, &error);
    if (world == nullptr) {
        report.Line("world failed " + error);
        ::_exit(0);
    }
    for (std::size_t i = first; i < end; ++i) {
        report.Line("begin " + std::to_string(i));
        ::alarm(kCaseSeconds);
        const Answers answers = Call(*world, cases[i]);
        ::alarm(0);
        report.Line("answer " + std::to_string(i) + "\t" + answers.given + "\t" + answers.expected +
                    "\t" + (answers.anyFailureCode ? "1" : "0") + "\t" + answers.givenOuts + "\t" +
                    answers.expectedOuts);
        if (!answers.Right()) {
            break;
        }
    }
    // The world is left as it is: the process ends here, and nothing it
    // holds is the sweep's to check.
    ::_exit(0);
}

// The parent's side of the pipe: lines as they come, until the worker
// closes it or stays silent too long.
class LineReader {
  public:
    explicit LineReader(int fd) : fd_(fd) {}

    // False at the end, or after `seconds` without a whole line, which
    // TimedOut() then tells.
    bool Next(std::string* line, unsigned seconds) {
        for (;;) {
            if (const std::size_t end = buffer_.find('\n'); end != std::string::npos) {
                *line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return true;
            }
            pollfd readable{fd_, POLLIN, 0};
            if (::poll(&readable, 1, static_cast<int>(seconds * 1000)) <= 0) {
                timedOut_ = true;
                return false;
            }
            char chunk[4096];
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n <= 0) {
                return false;
            }
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    bool TimedOut() const { return timedOut_; }

  private:
    int fd_;
    std::string buffer_;
    bool timedOut_ = false;
};

// The tab-separated fields of a line.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab = line.find('\t'); tab != std::string::npos;
         tab = line.find('\t', start)) {
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    fields.push_back(line.substr(start));
    return fields;
}

std::string HowItEnded(int status, bool silent) {
    if (silent) {
        return "hangs (the worker fell silent)";
    }
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        if (signal == SIGALRM) {
            return "hangs (no answer within " + std::to_string(kCaseSeconds) + " s)";
        }
        return std::string("crashes (") + ::strsignal(signal) + ")";
    }
    return "ends the worker with status " + std::to_string(WEXITSTATUS(status));
}

// Runs cases [first, end) in one worker; gives the index of the first case
// that a new worker is to run.
std::size_t RunOneWorker(const std::vector<Case>& cases, std::size_t first, std::size_t end,
                         Road road, Strings strings, const std::string& logFile,
                         const std::shared_ptr<standin::store::ObjectStore>& store,
                         SweepReport* report) {
    int fds[2];
    if (::pipe(fds) != 0) {
        report->failures.push_back("cannot make a pipe");
        return end;
    }
    const pid_t worker = ::fork();
    if (worker < 0) {
        report->failures.push_back("cannot fork a worker");
        ::close(fds[0]);
        ::close(fds[1]);
        return end;
    }
    if (worker == 0) {
        ::close(fds[0]);
        RunWorker(cases, first, end, road, strings, logFile, store, fds[1]);
    }
    ++report->workers;
    ::close(fds[1]);
    LineReader reader(fds[0]);
    std::size_t next = end;
    long begun = -1;
    std::string line;
    while (reader.Next(&line, kWorldSeconds + kCaseSeconds)) {
        if (line.rfind("world failed ", 0) == 0) {
            report->failures.push_back(std::string(RowName(cases[first].row)) + " over " +
                                       RoadName(road) + ": " + line.substr(13));
        } else if (line.rfind("begin ", 0) == 0) {
            begun = std::stol(line.substr(6));
            ++report->casesRun;
        } else if (line.rfind("answer ", 0) == 0) {
            const std::vector<std::string> fields = Fields(line.substr(7));
            const std::size_t i = std::stoul(fields.at(0));
            Answers answers;
            answers.given = fields.at(1);
            answers.expected = fields.at(2);
            answers.anyFailureCode = fields.at(3) == "1";
            answers.givenOuts = fields.at(4);
            answers.expectedOuts = fields.at(5);
            begun = -1;
            report->given[i] = answers.given;
            if (!answers.ResultRight()) {
                report->failures.push_back(
                    Describe(cases[i], road) + " answers " + answers.given +
                    " where the row answers " +
                    (answers.anyFailureCode ? "a failure code" : answers.expected));
                next = i + 1;
            } else if (!answers.Right()) {
                report->failures.push_back(Describe(cases[i], road) + " leaves " +
                                           answers.givenOuts + " where the row leaves " +
                                           answers.expectedOuts);
                next = i + 1;
            }
        }
    }
    ::close(fds[0]);
    const bool silent = reader.TimedOut();
    if (silent) {
        // Silent for longer than any case may take, its alarm too.
        ::kill(worker, SIGKILL);
    }
    int status = 0;
    ::waitpid(worker, &status, 0);
    const bool died = silent || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    if (begun >= 0 && died) {
        report->failures.push_back(Describe(cases[static_cast<std::size_t>(begun)], road) + " " +
                                   HowItEnded(status, silent));
        next = static_cast<std::size_t>(begun) + 1;
    } else if (died) {
        report->failures.push_back(std::string("a worker for ") + RowName(cases[first].row) +
                                   " over " + RoadName(road) + " " + HowItEnded(status, silent));
    }
    return next;
}

}  // namespace

SweepReport Sweep(const std::vector<Case>& cases, Road road, Strings strings,
                  const std::string& logFile,
                  const std::shared_ptr<standin::store::ObjectStore>& store) {
    SweepReport report;
    report.given.resize(cases.size());
    std::size_t first = 0;
    while (first < cases.size()) {
        std::size_t end = first;
        while (end < cases.size() && cases[end].row == cases[first].row) {
            ++end;
        }
        std::size_t next = first;
        while (next < end) {
            next = RunOneWorker(cases, next, end, road, strings, logFile, store, &report);
        }
        first = end;
    }
    return report;
}

}  // namespace nxsweep
