// What the benchmarks share: timing a run by the wall clock and by the
// running thread's processor time, medians, and the "--name N" arguments.
#ifndef BENCH_BENCHTIMING_H_
#define BENCH_BENCHTIMING_H_

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace benchsupport {

struct Sample {
    double seconds = 0;
    double cpuSeconds = 0;
};

inline double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Runs `work` and measures it.
inline Sample Measure(const std::function<void()>& work) {
    const double cpu = ThreadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    work();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            ThreadCpuSeconds() - cpu};
}

inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Reads "--name N" pairs into the numbers named; false for another name, a
// missing value, or a value outside 1 to 10,000,000.
inline bool ReadNumbers(int argc, char** argv, const std::map<std::string, int*>& numbers) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const auto found = numbers.find(argv[i]);
        const long value = std::strtol(argv[i + 1], nullptr, 10);
        if (found == numbers.end() || value <= 0 || value > 10000000) {
            return false;
        }
        *found->second = static_cast<int>(value);
    }
    return argc % 2 == 1;
}

}  // namespace benchsupport

#endif  // BENCH_BENCHTIMING_H_
