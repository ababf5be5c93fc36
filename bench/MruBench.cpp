// What the SQL middleware's MRU lists cost: a hit (find by key, then move to
// the front), a miss that adds to a full list (evicting the least recently
// used entry), and the same for the cursor-statement cache, whose keys are
// SELECT texts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "core/NXMruEntries.h"

namespace {

// A list of `size` even object ids spread over the positive range, filled to
// its capacity, and the ids in a shuffled order to look them up in.
struct FullObjectList {
    explicit FullObjectList(ULONG size) : list(size) {
        const ULONG step = (0x7FFFFFFFu / size) & ~1u;
        for (ULONG i = 0; i < size; ++i) {
            ULONG slot = kSQLMruNone;
            const LONG objectId = static_cast<LONG>(i * step);
            list.Add(slot, NXMruObjectClass{objectId, 1, kSQLMruNone});
            ids.push_back(static_cast<ULONG>(objectId));
        }
        std::shuffle(ids.begin(), ids.end(), std::mt19937(42));
    }

    NXObjectClassMru list;
    std::vector<ULONG> ids;
};

void BM_ObjectClassHit(benchmark::State& state) {
    FullObjectList full(static_cast<ULONG>(state.range(0)));
    std::size_t next = 0;
    for (auto _ : state) {
        NXMruObjectClass* entry = full.list.FindByName(full.ids[next]);
        full.list.Get(entry->slot);
        benchmark::DoNotOptimize(entry->classId);
        next = next + 1 == full.ids.size() ? 0 : next + 1;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ObjectClassMissAddsAndEvicts(benchmark::State& state) {
    FullObjectList full(static_cast<ULONG>(state.range(0)));
    // Odd ids, never in the list at first, spread over the whole key range
    // so that each one lands anywhere in the index.
    std::mt19937 random(7);
    std::vector<LONG> fresh(1 << 16);
    for (LONG& id : fresh) {
        id = static_cast<LONG>((random() & 0x7FFFFFFEu) | 1u);
    }
    std::size_t next = 0;
    for (auto _ : state) {
        const LONG id = fresh[next];
        benchmark::DoNotOptimize(full.list.FindByName(static_cast<ULONG>(id)));
        ULONG slot = kSQLMruNone;
        full.list.Add(slot, NXMruObjectClass{id, 1, kSQLMruNone});
        next = next + 1 == fresh.size() ? 0 : next + 1;
    }
    state.SetItemsProcessed(state.iterations());
}

// The cursor cache's pattern: a request finds a kept statement by its text
// and takes it out; its cursor gives it back when released.
void BM_CursorStatementReuse(benchmark::State& state) {
    const ULONG size = static_cast<ULONG>(state.range(0));
    NXCursorMru cache(size);
    std::vector<KCString> texts;
    for (ULONG i = 0; i < size; ++i) {
        texts.push_back(
            KCString(u"SELECT NXCursorClass.id AS NXIdField, NXCursorClass.cls AS NXClsField, "
                     u"NXCursorClass.name, NXCursorClass.code FROM Customer AS NXCursorClass "
                     u"WHERE NXCursorClass.region = ") +
            KCString::FromInt(i));
        ULONG slot = kSQLMruNone;
        cache.Add(slot, NXMruCursor(texts.back(), nullptr));
    }
    std::size_t next = 0;
    for (auto _ : state) {
        NXMruCursor* found = cache.FindByName(texts[next]);
        const NXMruCursor taken = *found;
        cache.Remove(found->slot);
        ULONG slot = kSQLMruNone;
        cache.Add(slot, taken);
        next = (next + 17) % texts.size();
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ObjectClassHit)->Arg(64)->Arg(kNXObjectClassMruSize);
BENCHMARK(BM_ObjectClassMissAddsAndEvicts)->Arg(64)->Arg(kNXObjectClassMruSize);
BENCHMARK(BM_CursorStatementReuse)->Arg(kNXCursorMruSize);

}  // namespace
