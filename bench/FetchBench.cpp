// sqlclient_fetch_bench: fetch throughput, client processor time per row and
// round-trip latency of the SQL client against the server stand-in, side by
// side with libpq against a local PostgreSQL and with a bare socket reader
// of the stand-in's own replies.  bench/run-fetch-bench.sh starts both
// servers and runs it; docs/benchmarks.md tells how to read the table.
//
//     sqlclient_fetch_bench --standin-port N [--pg CONNINFO] [--rows N] [--runs N]
//                           [--windows 100,512] [--round-trips N] [--in-flight N]
//                           [--readers ours,libpq,raw]
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/resource.h>

#include "FetchBenchShared.h"
#include "OurClientBench.h"
#include "RawSocketBench.h"
#ifdef ZTX_BENCH_HAVE_LIBPQ
#include "PgClientBench.h"
#endif

namespace fetchbench {

// User plus system time of the whole process, all its threads included. Meter and TimeRoundTrips
// subtract two readings, so work on other threads in between is counted as well.
double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& time) {
        // A timeval of 1 second and 500000 microseconds becomes 1.5.
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

namespace {

struct Settings {
    struct ReaderChoice {
        bool ours = true;
        bool libpq = true;
        bool raw = true;
    };

    // Zero stands for "not given"; Parse refuses to go on with it.
    WORD standinPort = 0;
    // Without a value the libpq reader does not run, even though its choice below is on by
    // default.
    std::optional<std::string> pgConninfo;
    ULONG rows = 1000000;
    int runs = 5;
    // Must not be empty: Run takes the first window for its warming pass.
    std::vector<ULONG> windows = {100, 512};
    int roundTrips = 10000;
    int inFlight = 8;
    // Which readers run; fewer, for profiling one of them.
    ReaderChoice readers;
};

// Returns the exit status for a bad command line, 2, where a failed run gives 1.
int Usage(const std::string& mistake) {
    std::cerr << "sqlclient_fetch_bench: " << mistake << "\n"
              << "usage: sqlclient_fetch_bench --standin-port N [--pg CONNINFO] [--rows N]\n"
                 "           [--runs N] [--windows 100,512] [--round-trips N] [--in-flight N]\n"
                 "           [--readers ours,libpq,raw]\n";
    return 2;
}

// Calls `item` with each comma-separated part of `list` while it returns
// true; false when one did not.
template <class Item>
bool EachItem(std::string_view list, Item item) {
    // With "100,512" the first pass hands over "100" and drops four characters. The second finds
    // no comma, so the minimum with the size takes the rest, "512", and keeps remove_prefix within
    // bounds. An empty list calls nothing and gives true, a trailing comma adds no part, and two
    // commas in a row give an empty part.
    while (!list.empty()) {
        const std::size_t comma = std::min(list.find(','), list.size());
        if (!item(list.substr(0, comma))) {
            return false;
        }
        list.remove_prefix(std::min(comma + 1, list.size()));
    }
    return true;
}

// The whole text must be the number: "12x", " 12" and an empty text fail, as does a value too
// large for the type. A number outside low to high has already been stored when false comes back,
// so callers must not use it then.
template <class Number>
bool ParseNumber(std::string_view text, Number low, Number high, Number& number) {
    const auto [stop, failure] = std::from_chars(text.data(), text.data() + text.size(), number);
    return failure == std::errc() && stop == text.data() + text.size() && number >= low &&
           number <= high;
}

bool Parse(int argc, char** argv, Settings& settings, std::string& mistake) {
    // Options come in pairs of name and value, hence the step of two and the error for a name at
    // the end without a value.
    for (int i = 1; i < argc; i += 2) {
        const std::string_view option = argv[i];
        if (i + 1 >= argc) {
            mistake = "option " + std::string(option) + " wants a value";
            return false;
        }
        const std::string_view value = argv[i + 1];
        bool ok = true;
        if (option == "--standin-port") {
            // The lower bound of 1 keeps 0 free to mean that no port was given.
            ok = ParseNumber<WORD>(value, 1, 65535, settings.standinPort);
        } else if (option == "--pg") {
            settings.pgConninfo = std::string(value);
        } else if (option == "--rows") {
            // The upper bound also keeps row numbers within the 32-bit ids that ExpectedDigest
            // casts them to.
            ok = ParseNumber<ULONG>(value, 1, 100000000, settings.rows);
        } else if (option == "--runs") {
            ok = ParseNumber(value, 1, 1000, settings.runs);
        } else if (option == "--round-trips") {
            ok = ParseNumber(value, 1, 10000000, settings.roundTrips);
        } else if (option == "--in-flight") {
            ok = ParseNumber(value, 1, 64, settings.inFlight);
        } else if (option == "--readers") {
            Settings::ReaderChoice& chosen = settings.readers;
            // Naming readers replaces the default of all three: "ours,raw" leaves libpq off.
            chosen = {false, false, false};
            ok = EachItem(value, [&chosen](std::string_view name) {
                bool* reader = name == "ours"    ? &chosen.ours
                               : name == "libpq" ? &chosen.libpq
                               : name == "raw"   ? &chosen.raw
                                                 : nullptr;
                // An unknown name or an empty part ends the walk and is reported as a bad value
                // for the option.
                if (reader == nullptr) {
                    return false;
                }
                *reader = true;
                return true;
            });
        } else if (option == "--windows") {
            // The given list replaces the default windows instead of adding to them.
            settings.windows.clear();
            ok = EachItem(value, [&settings](std::string_view text) {
                ULONG window = 0;
                if (!ParseNumber<ULONG>(text, 1, 100000, window)) {
                    return false;
                }
                settings.windows.push_back(window);
                return true;
            });
        } else {
            mistake = "unknown option " + std::string(option);
            return false;
        }
        // EachItem returns true for an empty value, so an empty list of windows needs a test of
        // its own.
        if (!ok || (option == "--windows" && settings.windows.empty())) {
            mistake = "bad value for " + std::string(option) + ": " + std::string(value);
            return false;
        }
    }
    if (settings.standinPort == 0) {
        mistake = "--standin-port is required";
        return false;
    }
    return true;
}

// The digest of rows 0 to rows - 1 as the benchmark defines them.
Digest ExpectedDigest(ULONG rows) {
    Digest digest;
    for (ULONG i = 0; i < rows; ++i) {
        // Quarters are exact in binary, and up to the 100000000 rows Parse allows their sum stays
        // exact too, so the digests can be compared with == whatever order the rows came in. Four
        // rows give an id sum of 6, an amount sum of 1.5 and 128 label characters.
        digest.Add(static_cast<std::int32_t>(i), i / 4.0, 32, kFirstStamp + i);
    }
    return digest;
}

// Takes a copy because it sorts. An even count averages the two middle values, so 1, 2, 4, 8 gives
// 3; no values give 0, which callers that must tell the two apart test for first.
double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The q-quantile of the latencies by the nearest-rank rule.
double Quantile(std::vector<double> values, double q) {
    // Needs at least one value; Parse asks for at least one round trip.
    std::sort(values.begin(), values.end());
    // With 10000 latencies and q = 0.99 the rank is 9900, which is index 9899. The clamp keeps a
    // rank of 0 from reaching index -1.
    const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

// What the runs of one reader gave for one figure.
struct Series {
    std::vector<double> values;
    // The qualified name is needed, since the member hides the free function of the same name.
    double Median() const { return fetchbench::Median(values); }
};

// The shared helpers choose a column through a pointer to one of these members, so one function
// serves all three readers.
struct Readers {
    Series ours;
    Series libpq;
    Series raw;
};

// Takes the first "model name" line, so a machine with mixed processors is named after the first
// one listed.
std::string MachineModel() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("model name", 0) == 0) {
            const std::size_t colon = line.find(':');
            // Skips the colon and the space that follows it.
            return colon == std::string::npos ? line : line.substr(colon + 2);
        }
    }
    return "unknown processor";
}

// Counts the processors in this process's affinity mask, which can be fewer than the machine has;
// 0 means the mask could not be read.
int AllowedProcessors() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    return sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 0;
}

std::string Format(double value, int decimals) {
    // Longer results are cut to 31 characters by snprintf, not written past the end.
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// The column widths must stay equal to those in PrintRow.
void PrintHead() {
    std::printf("%-38s %12s %12s %12s %11s %9s\n", "figure", "ours", "libpq", "raw", "ours/libpq",
                "ours/raw");
}

// One figure: each reader's median times `scale`, and the ratios of ours to
// the others; "-" for a reader that did not run.
void PrintRow(const std::string& figure, const Readers& readers, double scale, int decimals) {
    auto cell = [&](const Series& series) {
        return series.values.empty() ? std::string("-") : Format(series.Median() * scale, decimals);
    };
    // Uses the unscaled medians, since the scale would cancel out. A zero median gives "-" instead
    // of a division by zero.
    auto ratio = [&](const Series& other) {
        return readers.ours.values.empty() || other.values.empty() || other.Median() == 0
                   ? std::string("-")
                   : Format(readers.ours.Median() / other.Median(), 2);
    };
    std::printf("%-38s %12s %12s %12s %11s %9s\n", figure.c_str(), cell(readers.ours).c_str(),
                cell(readers.libpq).c_str(), cell(readers.raw).c_str(),
                ratio(readers.libpq).c_str(), ratio(readers.raw).c_str());
}

class Benchmark {
  public:
    // Only stores the settings; connections are made in Run, where a failure can be reported.
    explicit Benchmark(Settings settings) : settings_(std::move(settings)) {}

    int Run() {
        std::string why;
        if (!Connect(why)) {
            return Fail(why);
        }
        // Must come before the first scan, because CheckDigest compares against it.
        expected_ = ExpectedDigest(settings_.rows);
        // One unmeasured pass warms every cache on both sides, and the raw
        // reader keeps what the stand-in sends for the loopback stream.
        if (!Scans(settings_.windows.front(), nullptr, why)) {
            return Fail(why);
        }
        // The replies are recorded per window before the measured runs, which stream them back in
        // RawScans. Recording has its own pass, so storing the bytes does not weigh on a measured
        // scan.
        for (const ULONG window : settings_.windows) {
            Sample unused;
            if (raw_ &&
                !raw_->FullScan(window, settings_.rows, 1, unused, why, &replies_[window])) {
                return Fail(why);
            }
        }
        // Each run goes through all windows and readers before the next begins, so a slow spell of
        // the machine is spread over them instead of falling on one reader's whole series.
        for (int run = 0; run < settings_.runs; ++run) {
            for (const ULONG window : settings_.windows) {
                if (!Scans(window, &scans_[window], why)) {
                    return Fail(why);
                }
            }
            if (!RoundTrips(why)) {
                return Fail(why);
            }
        }
        Print();
        return 0;
    }

  private:
    // The figures of one window, with one value added per measured scan. The last four series come
    // from the raw reader alone.
    struct ScanFigures {
        Readers rowsPerSecond;
        Readers cpuPerRow;
        Series pipelinedRowsPerSecond;
        Series streamedRowsPerSecond;
        Series streamedBytesPerSecond;
        Series rawBytesPerRow;
    };

    static int Fail(const std::string& why) {
        std::cerr << "sqlclient_fetch_bench: " << why << "\n";
        return 1;
    }

    // An engaged optional marks a reader as taking part; the later steps test that and not the
    // settings. The first connection that fails ends the run.
    bool Connect(std::string& why) {
        if (settings_.readers.ours && !ours_.emplace().Connect(settings_.standinPort, why)) {
            return false;
        }
        if (settings_.readers.raw && !raw_.emplace().Connect(settings_.standinPort, why)) {
            return false;
        }
        if (settings_.readers.libpq && settings_.pgConninfo) {
#ifdef ZTX_BENCH_HAVE_LIBPQ
            if (!pg_.emplace().Connect(*settings_.pgConninfo, settings_.rows, why)) {
                return false;
            }
#else
            // Only a notice: the run goes on with the other readers, and the table shows "-" for
            // libpq.
            std::cerr << "sqlclient_fetch_bench: built without libpq; --pg is ignored\n";
#endif
        }
        return true;
    }

    // Keeps a reader's speed from counting unless it read the expected rows. The two row counts in
    // the message can be equal, when the contents differ.
    bool CheckDigest(const char* reader, const Digest& digest, std::string& why) const {
        if (digest == expected_) {
            return true;
        }
        why = std::string(reader) + " read " + std::to_string(digest.rows) +
              " rows that are not the benchmark's " + std::to_string(settings_.rows) +
              " (is the stand-in's generated count the same as --rows?)";
        return false;
    }

    // A scan of 1000000 rows in 0.5 s with 0.2 s of processor time adds 2000000 rows per second
    // and 2e-7 s per row; PrintRow's scale turns these into 2.00 million and 200 ns.
    static void Add(Readers& rate, Readers& cpu, Series Readers::*reader, const Sample& sample) {
        (rate.*reader).values.push_back(static_cast<double>(sample.rows) / sample.seconds);
        (cpu.*reader).values.push_back(sample.cpuSeconds / static_cast<double>(sample.rows));
    }

    // One scan by each reader; the figures go to `figures` unless it is null.
    bool Scans(ULONG window, ScanFigures* figures, std::string& why) {
        // Takes the figures of the warming pass and is dropped on return, so the scans run the
        // same code measured or not.
        ScanFigures unused;
        ScanFigures& into = figures != nullptr ? *figures : unused;
        Sample sample;
        Digest digest;
        if (ours_) {
            if (!ours_->FullScan(window, sample, digest, why) ||
                !CheckDigest("our client", digest, why)) {
                return false;
            }
            Add(into.rowsPerSecond, into.cpuPerRow, &Readers::ours, sample);
        }
#ifdef ZTX_BENCH_HAVE_LIBPQ
        if (pg_) {
            if (!pg_->FullScan(window, sample, digest, why) || !CheckDigest("libpq", digest, why)) {
                return false;
            }
            Add(into.rowsPerSecond, into.cpuPerRow, &Readers::libpq, sample);
        }
#endif
        return !raw_ || RawScans(window, figures != nullptr, into, why);
    }

    // Up to three passes: one request in flight, as a like-for-like row of the table, then several
    // in flight, then the recorded bytes streamed. The last two appear only in PrintLimits. No
    // digest is checked here.
    bool RawScans(ULONG window, bool measured, ScanFigures& into, std::string& why) {
        Sample sample;
        if (!raw_->FullScan(window, settings_.rows, 1, sample, why)) {
            return false;
        }
        // The same sample is handed to each pass, so its figures are stored before the next one
        // starts.
        Add(into.rowsPerSecond, into.cpuPerRow, &Readers::raw, sample);
        into.rawBytesPerRow.values.push_back(static_cast<double>(sample.bytes) /
                                             static_cast<double>(sample.rows));
        if (!raw_->FullScan(window, settings_.rows, settings_.inFlight, sample, why)) {
            return false;
        }
        into.pipelinedRowsPerSecond.values.push_back(static_cast<double>(sample.rows) /
                                                     sample.seconds);
        // The warming pass comes before the replies are recorded, so there is nothing to stream
        // yet.
        if (measured) {
            if (!RawSocketBench::Stream(replies_[window], settings_.rows, sample, why)) {
                return false;
            }
            into.streamedRowsPerSecond.values.push_back(static_cast<double>(sample.rows) /
                                                        sample.seconds);
            into.streamedBytesPerSecond.values.push_back(static_cast<double>(sample.bytes) /
                                                         sample.seconds);
        }
        return true;
    }

    // Reduces one run's latencies to a median, a 99th percentile and a mean processor time per
    // round trip, so each run adds one value to each series.
    static void AddLatencies(Readers& median, Readers& p99, Readers& cpu, Series Readers::*reader,
                             const Latencies& latencies) {
        (median.*reader).values.push_back(Quantile(latencies.seconds, 0.5));
        (p99.*reader).values.push_back(Quantile(latencies.seconds, 0.99));
        (cpu.*reader)
            .values.push_back(latencies.cpuSeconds / static_cast<double>(latencies.seconds.size()));
    }

    // Called once per run and not per window, as a round trip here has no window to vary.
    bool RoundTrips(std::string& why) {
        Latencies latencies;
        const int count = settings_.roundTrips;
        if (ours_) {
            if (!ours_->RoundTrips(count, settings_.rows, latencies, why)) {
                return false;
            }
            AddLatencies(latencyMedian_, latency99_, latencyCpu_, &Readers::ours, latencies);
        }
#ifdef ZTX_BENCH_HAVE_LIBPQ
        if (pg_) {
            if (!pg_->RoundTrips(count, settings_.rows, latencies, why)) {
                return false;
            }
            AddLatencies(latencyMedian_, latency99_, latencyCpu_, &Readers::libpq, latencies);
        }
#endif
        if (raw_) {
            if (!raw_->RoundTrips(count, settings_.rows, latencies, why)) {
                return false;
            }
            AddLatencies(latencyMedian_, latency99_, latencyCpu_, &Readers::raw, latencies);
        }
        return true;
    }

    void Print() const {
        std::printf(
            "Fetch and round-trip benchmark: our SQL client and the stand-in, libpq and "
            "PostgreSQL 15, a bare socket reader\n");
        std::printf("machine: %u cores, %s; this program may run on %d of them\n",
                    std::thread::hardware_concurrency(), MachineModel().c_str(),
                    AllowedProcessors());
        std::printf(
            "%lu rows of (32-bit int, double, 32-character text, date-time); "
            "%d runs, medians; %d round trips a run\n",
            static_cast<unsigned long>(settings_.rows), settings_.runs, settings_.roundTrips);
        std::printf(
            "ratios are ours / other: above 1 is better for rows per second, below 1 "
            "for CPU and latency\n\n");
        PrintHead();
        // The map is ordered, so windows print in ascending order whatever order the option gave.
        // A window named twice has one entry, with two values from each run.
        for (const auto& [window, figures] : scans_) {
            const std::string scan = "full scan, window " + std::to_string(window) + ": ";
            PrintRow(scan + "rows/s (millions)", figures.rowsPerSecond, 1e-6, 2);
            PrintRow(scan + "client CPU ns/row", figures.cpuPerRow, 1e9, 0);
        }
        // The series hold one figure per run, so this is the median of the runs' medians; the next
        // row is likewise the median of their 99th percentiles.
        PrintRow("round trip: median latency (us)", latencyMedian_, 1e6, 1);
        PrintRow("round trip: 99th percentile (us)", latency99_, 1e6, 1);
        PrintRow("round trip: client CPU us/execution", latencyCpu_, 1e6, 1);
        if (raw_) {
            PrintLimits();
        }
        // Covers each way of having no libpq figures: not chosen, no --pg given, or not built in.
        if (latencyMedian_.libpq.values.empty()) {
            std::printf("libpq: not measured\n");
        }
    }

    // Sets our client's rate against two faster uses of the raw socket. If our client did not run,
    // its median is 0 and both ratios print as 0.00, not as "-".
    void PrintLimits() const {
        std::printf("\nraw: a bare reader of the stand-in making our client's exchanges\n");
        for (const auto& [window, figures] : scans_) {
            const double ours = figures.rowsPerSecond.ours.Median();
            const double pipelined = figures.pipelinedRowsPerSecond.Median();
            const double streamed = figures.streamedRowsPerSecond.Median();
            std::printf(
                "window %lu: %.1f reply bytes a row; raw with %d requests in flight "
                "%.2f million rows/s (ours/that %.2f); the same bytes streamed over "
                "loopback %.2f million rows/s, %.2f GB/s (ours/that %.2f)\n",
                static_cast<unsigned long>(window), figures.rawBytesPerRow.Median(),
                settings_.inFlight, pipelined * 1e-6, ours / pipelined, streamed * 1e-6,
                figures.streamedBytesPerSecond.Median() * 1e-9, ours / streamed);
        }
    }

    Settings settings_;
    // Empty until Connect, and empty for good when the reader was not chosen.
    std::optional<OurClientBench> ours_;
    std::optional<RawSocketBench> raw_;
#ifdef ZTX_BENCH_HAVE_LIBPQ
    std::optional<PgClientBench> pg_;
#endif
    Digest expected_;
    // By window: the reply frames of one full scan, as the stand-in sent them.
    std::map<ULONG, std::vector<unsigned char>> replies_;
    // Filled by the measured runs only, never by the warming pass.
    std::map<ULONG, ScanFigures> scans_;
    Readers latencyMedian_;
    Readers latency99_;
    Readers latencyCpu_;
};

}  // namespace

}  // namespace fetchbench

// Exit status 0 means the table was printed, 1 that connecting or a reader failed, and 2 that the
// command line was wrong.
int main(int argc, char** argv) {
    fetchbench::Settings settings;
    std::string mistake;
    if (!fetchbench::Parse(argc, argv, settings, mistake)) {
        return fetchbench::Usage(mistake);
    }
    return fetchbench::Benchmark(std::move(settings)).Run();
}
