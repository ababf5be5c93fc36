// What a long search condition costs the stand-in's object store, and what
// it costs the other sessions meanwhile: a SELECT whose WHERE is a run of
// N comparisons joined by AND, translated (Prepare) and run (Execute) in one
// session, while a second session asks for one object by record id again
// and again.  The table gives the long request's two steps and the longest
// that one of the other session's requests waited while they ran.
//
// Two forms of the condition: each AND in parentheses of its own with its
// constant as a parameter ("((a > :A AND a > :B) AND a > :C)"), as the SQL
// middleware once wrote it and a client may, which the store reads up to
// its limit of nesting, and a flat run with the constants in the text.
//
//     store_condition_bench [objects]     (1000 when not given)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "GeneratedStore.h"
#include "ObjectStore.h"
#include "StoreFailure.h"

namespace {

using Clock = std::chrono::steady_clock;

const char kSchema[] = R"(
type 1 RecordID LONG ID
type 2 Text     KCSTRING
type 3 Integer  INT
class 10 Item
    field name   Text
    field number Integer
end
)";

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Request {
    KCString text;
    std::vector<standin::BoundParam> params;
};

// Every term holds for every object, so that the whole run is evaluated
// for each of them.
Request Nested(int terms) {
    Request request;
    std::u16string where(static_cast<std::size_t>(terms - 1), u'(');
    for (int i = 0; i < terms; ++i) {
        const std::u16string name = u"P" + KCString::FromInt(i).str();
        where += (i == 0 ? u"" : u" AND ") + std::u16string(u"[number] >= :") + name +
                 (i == 0 ? u"" : u")");
        request.params.push_back({KCString(name), SQLValue(0.0)});
    }
    request.text = KCString(u"SELECT id FROM Item AS NXCursorClass WHERE " + where);
    return request;
}

Request Flat(int terms) {
    std::u16string where;
    for (int i = 0; i < terms; ++i) {
        where += (i == 0 ? u"" : u" AND ") + std::u16string(u"[number] >= 0");
    }
    return Request{KCString(u"SELECT id FROM Item WHERE " + where), {}};
}

struct Figures {
    double prepare = 0;
    double execute = 0;
    std::size_t rows = 0;
    // The longest that one of the other session's requests took while the
    // long one ran.
    double longestOther = 0;
    long others = 0;
    std::string error;
};

Figures Measure(standin::store::ObjectStore& store, const Request& request) {
    Figures figures;
    std::atomic<bool> done{false};
    double longest = 0;
    long others = 0;
    const auto other = store.Prepare(KCString(u"SELECT name FROM Item WHERE id = :ObjID"));
    std::thread reader([&] {
        const standin::Call call{2, KCString(), {{KCString(u"ObjID"), SQLValue(1.0)}}};
        while (!done.load()) {
            const Clock::time_point start = Clock::now();
            store.Execute(*other, call);
            longest = std::max(longest, MillisecondsSince(start));
            ++others;
        }
    });
    try {
        Clock::time_point start = Clock::now();
        const auto program = store.Prepare(request.text);
        figures.prepare = MillisecondsSince(start);
        start = Clock::now();
        const standin::Reply reply = store.Execute(*program, {1, request.text, request.params});
        figures.execute = MillisecondsSince(start);
        if (reply.error.IsSet()) {
            figures.error = reply.error.text.AsUTF8().substr(0, 200);
        }
        figures.rows = reply.block != nullptr ? reply.block->Count() : 0;
    } catch (const standin::store::StoreFailure& failure) {
        figures.error = std::string(failure.what()).substr(0, 200);
    }
    done = true;
    reader.join();
    figures.longestOther = longest;
    figures.others = others;
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    const long objects = argc > 1 ? std::atol(argv[1]) : 1000;
    const auto store = benchsupport::GeneratedStore(kSchema, objects);
    if (store == nullptr) {
        return 1;
    }
    std::printf("%ld objects; times in ms\n", objects);
    std::printf("%-8s %7s %10s %10s %6s %14s %8s\n", "form", "terms", "prepare", "execute", "rows",
                "longest other", "others");
    for (const int terms : {1000, 2000, 8000, 20000, 50000}) {
        for (const bool nested : {true, false}) {
            // The store reads no text nested deeper than 1,200 levels.
            if (nested && terms > 1000) {
                continue;
            }
            const Figures figures = Measure(*store, nested ? Nested(terms) : Flat(terms));
            std::printf("%-8s %7d %10.1f %10.1f %6zu %14.1f %8ld %s\n", nested ? "nested" : "flat",
                        terms, figures.prepare, figures.execute, figures.rows, figures.longestOther,
                        figures.others, figures.error.c_str());
        }
    }
    return 0;
}
