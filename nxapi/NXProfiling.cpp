/*
 * Builds the whole report in one string and hands it to the file in a single write. The visit over
 * the columns collects addresses and the header line; the counters are read after it with relaxed
 * loads, while calls may still be running. Each table picks its rows anew, so a row first called
 * between the two can show up in the second alone.
 */
#include "NXProfiling.h"

#include <cstdio>
#include <string>
#include <vector>

#include "NXAppendFile.h"

namespace {

using Column = NXProfilingColumns::Column;

// printf's "%f": six decimals.
std::string Seconds(LONGLONG ticks, LONGLONG ticksPerSecond) {
    char text[64];
    // Dividing as doubles keeps the fraction: 25 ticks at 10 per second give "2.500000".
    std::snprintf(text, sizeof text, "%f",
                  static_cast<double>(ticks) / static_cast<double>(ticksPerSecond));
    return text;
}

// A count in one column is enough, so a listed row can show zeros under the others.
bool WasCalled(const std::vector<const Column*>& columns, std::size_t row) {
    for (const Column* column : columns) {
        if (column->nbCalls[row].load(std::memory_order_relaxed) != 0) {
            return true;
        }
    }
    return false;
}

// One line per entry point called at least once: its name, then a tab and
// `cell(column, row)` for each column.
template <typename Cell>
void AppendTable(std::string& report, const std::vector<const Column*>& columns, Cell cell) {
    for (std::size_t row = 0; row < kNXDispatchRowCount; ++row) {
        if (!WasCalled(columns, row)) {
            continue;
        }
        report.append(glbFnNamePV[row]);
        for (const Column* column : columns) {
            report.append("\t").append(cell(*column, row));
        }
        report.append("\n");
    }
}

}  // namespace

void NXAppendProfilingReport(const KCString& fileName, const NXProfilingColumns& columns,
                             NXMiddleware middleware) {
    NXAppendFile file(fileName);
    // Nothing resets the counters, so calls missing from a lost report still count in a later one.
    if (!file.IsOpen()) {
        NXWarnUnwritable("profiling file", fileName, file.OpenError());
        return;
    }
    std::string report =
        NXBanner(middleware == NXMW_COM ? "Profiling via COM" : "Profiling via SQL");

    // Columns stay where they are once made, so they can be read after the
    // visit; their names cannot.
    std::vector<const Column*> visited;
    std::string header;
    // ForEach holds the columns' mutex during the visit, so the visitor must not call
    // NameOrAddColumn, which locks it too.
    columns.ForEach([&](const Column& column) {
        visited.push_back(&column);
        header.append("\t").append(column.name.AsUTF8());
    });
    header.append("\n");

    const LONGLONG ticksPerSecond = NXCurrentClock().ticksPerSecond();
    report.append(header);
    AppendTable(report, visited, [&](const Column& column, std::size_t row) {
        return Seconds(column.ticks[row].load(std::memory_order_relaxed), ticksPerSecond);
    });
    report.append("\n\n").append(header);
    AppendTable(report, visited, [](const Column& column, std::size_t row) {
        // printf's "%d" of the 32-bit count.
        return std::to_string(
            static_cast<INT>(column.nbCalls[row].load(std::memory_order_relaxed)));
    });
    file.Write(report);
}

void TermProfiling() {
    // The low bit tells the middleware whether or not the logging columns are in use: index 3
    // gives 1, as index 1 does.
    NXAppendProfilingReport(glbProfilingFileName, glbProfilingColumns,
                            static_cast<NXMiddleware>(glbImplIndex.load() & 1));
}
