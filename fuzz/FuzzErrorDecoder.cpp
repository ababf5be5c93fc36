// Errors with nested errors.  What reads well must read the same after it
// is written again.
#include "FuzzFrame.h"
#include "SQLWire.h"

namespace {

// Walks both trees in step and compares code, text and nested errors; severity does not enter. A
// null matches only another null, so a null entry in a nested list has to come back as null.
bool SameShape(SQLErrorI* a, SQLErrorI* b) {
    if (a == nullptr || b == nullptr) {
        return a == b;
    }
    // The sizes are compared before the loop because it indexes both lists with the bounds of `a`
    // alone.
    if (a->GetCode() != b->GetCode() || a->AsString() != b->AsString() ||
        a->GetTrnErrors().size() != b->GetTrnErrors().size()) {
        return false;
    }
    for (std::size_t i = 0; i < a->GetTrnErrors().size(); ++i) {
        if (!SameShape(a->GetTrnErrors()[i].get(), b->GetTrnErrors()[i].get())) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SQLSocketBuffer frame(1016, 0);
    if (!fuzzframe::Load(data, size, frame)) {
        return 0;
    }
    while (frame.ok() && frame.Remaining() > 0) {
        SQLErrorPtr error;
        frame >> error;
        if (!frame.ok()) {
            // A failed read must leave the pointer null, not holding a half-read error.
            fuzzframe::Check(error.IsNull());
            break;
        }
        // The copy takes the peer version of the input, so writing and rereading follow the same
        // version's rules as the first read.
        SQLSocketBuffer again(1016, frame.GetPeerVersion());
        again << error;
        again.SetPosition(KCSocketBuffer::kHeaderSize);
        SQLErrorPtr reread;
        again >> reread;
        fuzzframe::Check(again.ok() && again.Remaining() == 0);
        fuzzframe::Check(SameShape(error.get(), reread.get()));
    }
    return 0;
}
