// Values with and without their kind, alone and as a notification's list.
#include "FuzzFrame.h"
#include "SQLWire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SQLSocketBuffer frame(1016, 0);
    if (!fuzzframe::Load(data, size, frame)) {
        return 0;
    }
    KCPointerVector<SQLValueI*> values;
    sqlwire::UnstreamValueList(frame, values);
    // Each value with kind is followed by a row value of the same kind, read
    // through a binding into a variable, as a cursor reads a bound column.
    SQLValue value;
    while (frame.ok() && frame.Remaining() > 0) {
        UnstreamSQLValueWiKind(frame, value);
        fuzzframe::Check(SQLValueI::IsValidKind(value.GetKind()));
        value.AsString(nullptr);
        SQLBindableValue column(value.GetKind());
        KCString text;
        bool isNull = false;
        bool bound = column.GetKind() == SQLValueI::KCSTRING && column.Bind(text, &isNull);
        UnstreamSQLValueWoKind(frame, column);
        column.AsString(nullptr);
        if (bound) {
            fuzzframe::Check(isNull == column.IsNull());
            column.Unbind();
        }
    }
    KCDeleteAll(values, true);
    return 0;
}
