// The lists of parameter definitions, column definitions, parameters and
// columns that a prepare or execute reply carries.
#include "FuzzFrame.h"
#include "SQLWire.h"

namespace {

template <class T>
void ReadList(SQLSocketBuffer& frame) {
    KCPointerVector<T*> items;
    sqlwire::UnstreamList(frame, items, sqlwire::kMinDefinitionBytes);
    for (T* item : items) {
        fuzzframe::Check(SQLValueI::IsValidKind(item->GetType()));
    }
    KCDeleteAll(items, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SQLSocketBuffer frame(1016, 0);
    if (!fuzzframe::Load(data, size, frame)) {
        return 0;
    }
    ReadList<SQLParamDefI>(frame);
    ReadList<SQLColumnDefI>(frame);
    ReadList<SQLParamI>(frame);
    ReadList<SQLColumnI>(frame);
    return 0;
}
