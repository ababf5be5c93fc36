// The format context of a logon reply.  What reads well must read the same
// after it is written again.
#include "FuzzFrame.h"
#include "KCValues.h"
#include "SQLWire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SQLSocketBuffer frame(1016, 0);
    if (!fuzzframe::Load(data, size, frame)) {
        return 0;
    }
    KCFormatContext context;
    frame >> context;
    if (!frame.ok()) {
        return 0;
    }
    KCString text;
    KCDateTime(0).AsString(text, context.GetTimeZone());
    SQLSocketBuffer again(1016, frame.GetPeerVersion());
    again << context;
    again.SetPosition(KCSocketBuffer::kHeaderSize);
    KCFormatContext reread;
    again >> reread;
    fuzzframe::Check(again.ok() && again.Remaining() == 0);
    fuzzframe::Check(reread == context);
    return 0;
}
