// What the three readers of the fetch benchmark share: the statements they
// run, the digest that shows they read the same rows, and the measuring of
// wall-clock and processor time.
#ifndef BENCH_FETCHBENCHSHARED_H_
#define BENCH_FETCHBENCHSHARED_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace fetchbench {

// The rows: Id (32-bit int), Amount (double), Label (32 characters) and
// Stamp (date-time), row i holding i, i / 4, "row-" i in ten digits
// "-abcdefghijklmnopq" and 2024-01-01 00:00:00 UTC plus i seconds: the
// stand-in's generated rows, and the table the benchmark loads into
// PostgreSQL.
inline constexpr char16_t kScanText[] = u"SELECT Id, Amount, Label, Stamp FROM BenchRows";
inline constexpr char16_t kLookupText[] =
    u"SELECT Id, Amount, Label, Stamp FROM BenchRows WHERE Id = :Id";
inline constexpr std::int64_t kFirstStamp = 1704067200;

// Order-free sums over the rows a reader fetched; two readers that fetched
// the same rows have equal digests.
struct Digest {
    std::uint64_t rows = 0;
    std::int64_t idSum = 0;
    double amountSum = 0;
    std::uint64_t labelCharacters = 0;
    // Seconds since 1970.
    std::int64_t stampSum = 0;

    void Add(std::int32_t id, double amount, std::size_t labelLength, std::int64_t stamp) {
        ++rows;
        idSum += id;
        amountSum += amount;
        labelCharacters += labelLength;
        stampSum += stamp;
    }
    friend bool operator==(const Digest&, const Digest&) = default;
};

// One measured run.
struct Sample {
    double seconds = 0;
    // User plus system time of this process.
    double cpuSeconds = 0;
    std::uint64_t rows = 0;
    // Reply bytes taken in, where the reader counts them.
    std::uint64_t bytes = 0;
};

double ProcessCpuSeconds();

// Measures from its making until Stop.
class Meter {
  public:
    Meter() : cpuStart_(ProcessCpuSeconds()), start_(Clock::now()) {}

    Sample Stop(std::uint64_t rows) const {
        Sample sample;
        sample.seconds = std::chrono::duration<double>(Clock::now() - start_).count();
        sample.cpuSeconds = ProcessCpuSeconds() - cpuStart_;
        sample.rows = rows;
        return sample;
    }

  private:
    using Clock = std::chrono::steady_clock;
    double cpuStart_;
    Clock::time_point start_;
};

// Round trips: the latency of each, in seconds, and the processor time of
// them all.
struct Latencies {
    std::vector<double> seconds;
    double cpuSeconds = 0;
};

// Times `count` calls of `once` (which returns false on failure, ending
// the series early).
template <class Once>
bool TimeRoundTrips(int count, Latencies& latencies, Once once) {
    latencies.seconds.clear();
    latencies.seconds.reserve(static_cast<std::size_t>(count));
    const double cpuStart = ProcessCpuSeconds();
    for (int i = 0; i < count; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!once(i)) {
            return false;
        }
        latencies.seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    latencies.cpuSeconds = ProcessCpuSeconds() - cpuStart;
    return true;
}

}  // namespace fetchbench

#endif  // BENCH_FETCHBENCHSHARED_H_
