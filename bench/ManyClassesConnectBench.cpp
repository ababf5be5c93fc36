// The framework's host connecting through the Tivano adapter to a manager
// library of many small classes, as a schema of many tables gives them (the
// stand-in's generator: one class a table, of one text value each): the
// most the host's process holds resident at once, and the time the host
// takes.  The host runs as a user runs it, a process of its own with the
// deliverable, the COM stand-in and the integration layer's stand-in, so
// that the figure is the whole process's, not one part's.
//
// Each count of classes is set beside the same host connecting to a library
// of one such class, its base: what the connection holds for the classes is
// the peak over the base, which the adapter keeps within ten times the
// bytes of the library's metadata documents.  Figures are the medians of
// the runs; nothing here judges them.
//
//     d4adapter_connect_memory_bench [--classes N] [--runs N]
//
// --classes N measures that many classes instead of 40,000 and 135,000.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "BenchOptions.h"
#include "ComText.h"
#include "ManagerFixture.h"
#include "MetadataModel.h"
#include "ZTXTempFolder.h"

namespace {

constexpr double kBytesPerMB = 1e6;

struct HostRun {
    double peakBytes;  // the process's most resident
    double seconds;
};

// A library of `classes` classes, in a folder of its own.
struct Library {
    std::string folder;
    std::size_t metadataBytes;  // of its documents
};

// Writes the library of `classes` classes under `root`; nothing when it
// could not be written.
std::optional<Library> WriteLibrary(const std::string& root, std::size_t classes) {
    Library written{root + "/classes-" + std::to_string(classes), 0};
    std::filesystem::create_directories(written.folder);
    tivano::LibraryDescription library = tivano::ManyClassesLibrary(classes);
    for (const std::string& document : tivano::WriteMetadataDocuments(library)) {
        written.metadataBytes += document.size();
    }
    library.path = com::FromUtf8(written.folder + "/tables.dll").value_or(u"");
    if (!tivano::WriteManagerLibrary(library)) {
        return std::nullopt;
    }
    return written;
}

// Runs the host: a connection with DQXPath `folder`, then the classes step
// for the last class, which shows that the connection made it.  Nothing
// when the host failed or did not show the class.
std::optional<HostRun> RunHost(const std::string& folder, std::size_t classes) {
    const std::string lastClass = "unknown.Table" + std::to_string(classes - 1);
    const std::string connect = "connect \"DQXPath=" + folder + "\"";
    const std::string show = "classes " + lastClass;
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        dup2(output[1], STDOUT_FILENO);
        dup2(output[1], STDERR_FILENO);
        setenv("ZTX_REGISTRY_FILE", TIVANO_STANDIN_REGISTRY, 1);
        const char* arguments[] = {ZTXHOST_PATH, TIVANO_DELIVERABLE_PATH, connect.c_str(),
                                   show.c_str(), nullptr};
        execv(ZTXHOST_PATH, const_cast<char* const*>(arguments));
        _exit(127);
    }
    close(output[1]);
    if (child < 0) {
        close(output[0]);
        return std::nullopt;
    }
    std::string said;
    char block[4096];
    for (ssize_t got; (got = read(output[0], block, sizeof block)) != 0;) {
        if (got > 0) {
            said.append(block, static_cast<std::size_t>(got));
        } else if (errno != EINTR) {
            break;
        }
    }
    close(output[0]);
    int status = 0;
    struct rusage usage {};
    if (wait4(child, &status, 0, &usage) != child) {
        return std::nullopt;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        said.find(lastClass + "  (level") == std::string::npos) {
        std::cerr << "the host did not connect to " << folder << ":\n" << said;
        return std::nullopt;
    }
    // ru_maxrss counts kibibytes.
    return HostRun{static_cast<double>(usage.ru_maxrss) * 1024.0, elapsed.count()};
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The medians of `runs` runs of the host on the library in `folder`.
std::optional<HostRun> MedianRun(const std::string& folder, std::size_t classes, int runs) {
    std::vector<double> peaks;
    std::vector<double> seconds;
    for (int run = 0; run < runs; ++run) {
        const std::optional<HostRun> measured = RunHost(folder, classes);
        if (!measured) {
            return std::nullopt;
        }
        peaks.push_back(measured->peakBytes);
        seconds.push_back(measured->seconds);
    }
    return HostRun{Median(peaks), Median(seconds)};
}

}  // namespace

int main(int argc, char** argv) {
    int classes = 0;
    int runs = 3;
    if (!bench::ParseWholeNumberOptions(
            argc, argv, {{"--classes", &classes, 1000000}, {"--runs", &runs, 100}},
            "d4adapter_connect_memory_bench [--classes N] [--runs N]")) {
        return 2;
    }
    const std::vector<std::size_t> counts =
        classes != 0 ? std::vector<std::size_t>{static_cast<std::size_t>(classes)}
                     : std::vector<std::size_t>{40000, 135000};
    ztxtest::TempFolder root;
    const std::optional<Library> single =
        root.Path().empty() ? std::nullopt : WriteLibrary(root.Path(), 1);
    if (!single) {
        std::cerr << "no library could be written\n";
        return 1;
    }
    const std::optional<HostRun> base = MedianRun(single->folder, 1, runs);
    if (!base) {
        return 1;
    }
    std::printf("the host connecting to a library of 1 class (the base): peak %.1f MB, %.2f s\n\n",
                base->peakBytes / kBytesPerMB, base->seconds);
    std::printf("%10s %14s %14s %14s %16s %10s\n", "classes", "metadata MB", "peak MB",
                "over base MB", "over / metadata", "seconds");
    for (std::size_t count : counts) {
        const std::optional<Library> library = WriteLibrary(root.Path(), count);
        if (!library) {
            std::cerr << "the library of " << count << " classes could not be written\n";
            return 1;
        }
        const std::optional<HostRun> measured = MedianRun(library->folder, count, runs);
        if (!measured) {
            return 1;
        }
        const double metadata = static_cast<double>(library->metadataBytes);
        const double over = measured->peakBytes - base->peakBytes;
        std::printf("%10zu %14.2f %14.1f %14.1f %16.1f %10.2f\n", count, metadata / kBytesPerMB,
                    measured->peakBytes / kBytesPerMB, over / kBytesPerMB, over / metadata,
                    measured->seconds);
        std::filesystem::remove_all(library->folder);
    }
    return 0;
}
