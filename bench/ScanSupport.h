// What the scanning benchmarks share: the digest of a scan, order-free sums
// over what it read, which are equal for two scans of equal rows, so that a
// benchmark can tell that the ways it measures read the same; and the walk
// through the client API's cursor, as the framework adapter iterates a
// class.
#ifndef BENCH_SCANSUPPORT_H_
#define BENCH_SCANSUPPORT_H_

#include <cstdint>

#include "NXApi.h"

namespace benchsupport {

struct Digest {
    std::uint64_t objects = 0;
    std::int64_t integers = 0;
    double reals = 0;
    // Units of the texts.
    std::uint64_t units = 0;
    std::int64_t flags = 0;
    // Raw values of the dates and times.
    std::int64_t moments = 0;
    friend bool operator==(const Digest&, const Digest&) = default;
};

// A cursor over the fields of a class with a fetch buffer of `window`: the
// first row, then the next ones, each given to `row`.  False when the
// cursor cannot be had or the walk does not end at the last row.
template <class Row>
bool ScanCursor(NXTRNHDL_HDLS* trn, const NXChar* cls, const NXChar* const* fields, UINT count,
                UINT window, Row&& row) {
    NXCURHDL_HDLS* cursor = NXCreateCursor(trn, cls, fields, count, u"", nullptr);
    if (cursor == nullptr || NXSetFetchBuffer(cursor, window) != 0) {
        return false;
    }
    RecordInfo record{};
    int code = NXGotoFirst(cursor);
    if (code == 0) {
        code = NXGetCurrentValues(cursor, &record);
    }
    for (; code == 0; code = NXGetNextRecord(cursor, &record)) {
        row(record);
    }
    NXReleaseCursor(cursor);
    return code == NXRC_CURSOR_EOF;
}

}  // namespace benchsupport

#endif  // BENCH_SCANSUPPORT_H_
