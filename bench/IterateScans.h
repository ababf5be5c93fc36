// What the iteration benchmarks share: a class of ten fields of every kind
// a scan reads, generated as many times as asked, and two ways of scanning
// it that fold what they read into order-free sums: the framework's class
// iterator and the client API's cursor.
#ifndef BENCH_ITERATESCANS_H_
#define BENCH_ITERATESCANS_H_

#include <string>

#include "NXApi.h"
#include "ScanSupport.h"
#include "ZTXClass.h"
#include "ZTXIterator.h"

namespace benchsupport {

// Ten fields of the kinds generated objects can have; object i holds i in
// its integers, i / 4 in its reals, a 32-unit text, i odd in its flag and a
// date-time i seconds after 2024-01-01.
inline std::string Schema(int objects) {
    return R"(
server Vantrel
version 13
user Admin secret
type 1 RecordID LONG ID
type 2 Integer  INT
type 3 Real     DOUBLE
type 4 Text     KCSTRING
type 5 Flag     BOOL
type 6 Moment   KCDATETIME
class 1 Item
    field count    Integer
    field rank     Integer
    field weight   Integer
    field price    Real
    field cost     Real
    field label    Text
    field note     Text
    field place    Text
    field ready    Flag
    field made     Moment
end
generate Item )" +
           std::to_string(objects) + " from 1\n";
}

inline const char16_t* const kFields[] = {u"count", u"rank", u"weight", u"price", u"cost",
                                          u"label", u"note", u"place",  u"ready", u"made"};
constexpr int kFieldCount = 10;

// The framework's way: the class iterator, each field read through it.
inline bool ScanIterator(ZTXClass& items, unsigned window, Digest& digest) {
    unsigned order[kFieldCount];
    for (int f = 0; f < kFieldCount; ++f) {
        const int found = items.GetAttributeOrder(kFields[f]);
        if (found < 0) {
            return false;
        }
        order[f] = static_cast<unsigned>(found);
    }
    ZTXIterator iterator = items.GetIterator(u"", u"", window);
    ZTXStatus next = iterator.GetNext();
    for (; next.IsSuccess(); next = iterator.GetNext()) {
        ++digest.objects;
        for (int f = 0; f < 3; ++f) {
            digest.integers += iterator.GetData(order[f]).AsInteger(0);
        }
        for (int f = 3; f < 5; ++f) {
            digest.reals += iterator.GetData(order[f]).AsFloat(0);
        }
        for (int f = 5; f < 8; ++f) {
            digest.units += iterator.GetData(order[f]).AsString().size();
        }
        digest.flags += iterator.GetData(order[8]).AsInteger(0) != 0 ? 1 : 0;
        digest.moments += iterator.GetData(order[9]).AsDateTime(KCDateTime()).Raw();
    }
    return next.Is(3051);
}

// The client API's cursor over the same fields.
inline bool ScanRecords(NXTRNHDL_HDLS* trn, UINT window, Digest& digest) {
    return ScanCursor(trn, u"Item", kFields, kFieldCount, window, [&](const RecordInfo& record) {
        const RecordField* fields = record.fields;
        ++digest.objects;
        digest.integers +=
            fields[0].value.intValue + fields[1].value.intValue + fields[2].value.intValue;
        digest.reals += fields[3].value.doubleValue + fields[4].value.doubleValue;
        for (int f = 5; f < 8; ++f) {
            digest.units += std::char_traits<char16_t>::length(fields[f].value.text);
        }
        digest.flags += fields[8].value.boolValue ? 1 : 0;
        digest.moments += static_cast<LONG>(fields[9].value.dateTime);
    });
}

}  // namespace benchsupport

#endif  // BENCH_ITERATESCANS_H_
