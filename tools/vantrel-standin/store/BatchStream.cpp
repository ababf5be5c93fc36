/*
 * Decodes a batch stream into a header and then one entry at a time. The constructor reads the
 * header; after that the caller alternates AtEnd with the Next method that fits the header's kind,
 * and read_ counts the entries begun. Reads go through one buffer whose position only moves on, so
 * fields must be read in exactly the order they were written. Each read is checked before its
 * result is used, and a failure ends in Refuse, which names the byte offset.
 */
#include "BatchStream.h"

#include "KCDateTime.h"
#include "KCDouble.h"
#include "KCDurationEx.h"
#include "StoreFailure.h"

namespace standin::store {

namespace {

// The version the stream's first field names.
constexpr LONG kStreamVersion = 1;

// A field name takes at least its count.
constexpr std::size_t kMinNameBytes = 4;

}  // namespace

BatchStreamReader::BatchStreamReader(const KCBlob& stream)
    : BatchStreamReader(stream.Data(), stream.Size()) {}

// The buffer reserves room for a frame header in front, so the stream's first byte lies at
// kHeaderSize. Writing moves the position on, and it is set back there before the header is read.
BatchStreamReader::BatchStreamReader(const unsigned char* data, std::size_t size)
    : buffer_(KCSocketBuffer::kHeaderSize + size) {
    // The stream came inside one frame, so it fits in one.
    if (!buffer_.Write(data, size)) {
        Refuse("it is longer than a frame");
    }
    buffer_.SetPosition(KCSocketBuffer::kHeaderSize);
    ReadHeader();
}

// The layout up to the class name is common to all kinds: version, kind, entry count, class name.
// After that an object batch lists its fields, while a link batch names the link, the right class
// and a flag.
void BatchStreamReader::ReadHeader() {
    if (ReadInt32("the version") != kStreamVersion) {
        Refuse("its version is not 1");
    }
    const LONG kind = ReadInt32("the batch kind");
    // The range is checked on the number, before the cast, so header_.kind always holds one of the
    // declared kinds.
    if (kind < 0 || kind > static_cast<LONG>(BatchKind::kLinksByCondition)) {
        Refuse("the batch kind " + std::to_string(kind) + " is none of 0, 1 and 2");
    }
    header_.kind = static_cast<BatchKind>(kind);
    header_.count = ReadInt32("the entry count");
    // A negative count would make AtEnd take the batch for finished before its first entry.
    if (header_.count < 0) {
        Refuse("the entry count " + std::to_string(header_.count) + " is negative");
    }
    header_.table = ReadString("the class name");
    if (header_.kind == BatchKind::kObjects) {
        const LONG fields = ReadInt32("the field count");
        // Bounds the count by the bytes left before memory is reserved for it: with 20 bytes left,
        // at most 5 names of at least 4 bytes can follow, and a count of 6 is refused.
        if (fields < 0 || static_cast<std::size_t>(fields) > buffer_.Remaining() / kMinNameBytes) {
            Refuse("the field count " + std::to_string(fields) + " does not fit what follows");
        }
        header_.fields.reserve(static_cast<std::size_t>(fields));
        for (LONG i = 0; i < fields; ++i) {
            header_.fields.push_back(ReadString("a field name"));
        }
    } else {
        header_.link = ReadString("the link name");
        header_.rightTable = ReadString("the right class name");
        header_.searchIfExists = ReadFlag("the search-if-exists flag");
    }
}

// True only when the entries counted and the bytes present run out together. Either one without
// the other is refused: an entry takes at least one byte, so an empty remainder with entries due
// means a cut stream.
bool BatchStreamReader::AtEnd() {
    if (read_ < header_.count) {
        if (buffer_.Remaining() == 0) {
            Refuse("it ends after " + std::to_string(read_) + " of the " +
                   std::to_string(header_.count) + " entries its header counts");
        }
        return false;
    }
    if (buffer_.Remaining() != 0) {
        Refuse(std::to_string(buffer_.Remaining()) + " bytes follow the " +
               std::to_string(header_.count) + " entries its header counts");
    }
    return true;
}

// Counts the entry before its content is read, so read_ includes an entry that later turns out to
// be unreadable.
void BatchStreamReader::BeginEntry() {
    if (read_ >= header_.count) {
        Refuse("it holds more entries than its header counts");
    }
    ++read_;
}

// The caller's vector is reused from entry to entry. It is sized to the header's fields, so
// values[i] belongs to fields[i].
void BatchStreamReader::NextObject(bool& updateIfExists, std::vector<BatchValue>& values) {
    if (header_.kind != BatchKind::kObjects) {
        Refuse("a link batch holds no objects");
    }
    BeginEntry();
    updateIfExists = ReadFlag("an object's update-if-exists flag");
    values.resize(header_.fields.size());
    for (BatchValue& value : values) {
        ReadValue(value);
    }
}

// The ids are passed on as read; whether such objects exist is for the writer to find out.
void BatchStreamReader::NextIdLink(LONG& left, LONG& right) {
    if (header_.kind != BatchKind::kLinksById) {
        Refuse("it holds no links between record ids");
    }
    BeginEntry();
    left = ReadInt32("a link's left record id");
    right = ReadInt32("a link's right record id");
}

void BatchStreamReader::NextConditionLink(KCString& left, KCString& right) {
    if (header_.kind != BatchKind::kLinksByCondition) {
        Refuse("it holds no links between conditions");
    }
    BeginEntry();
    left = ReadString("a link's left condition");
    right = ReadString("a link's right condition");
}

// The first byte is either the condition marker or a value kind. Only the member that `form`
// selects is meaningful afterwards, since a reused value may keep an old condition.
void BatchStreamReader::ReadValue(BatchValue& value) {
    unsigned char code = 0;
    buffer_ >> code;
    Check("a value's kind");
    if (code == kConditionMarker) {
        value.form = BatchValue::kCondition;
        value.condition = ReadString("a value's condition");
        return;
    }
    if (!SQLValueI::IsValidKind(code)) {
        Refuse("the value kind " + std::to_string(code) + " is no kind");
    }
    const auto kind = static_cast<SQLValueI::Kind>(code);
    // UNDEFINED means that the field was given without a value, which is different from a value
    // that is null.
    value.form = kind == SQLValueI::UNDEFINED ? BatchValue::kAbsent : BatchValue::kValue;
    value.value = SQLValue(kind);
    // Cases that read straight from the buffer break to the common check at the end. Those that
    // return either read nothing or used a helper that has checked already.
    switch (kind) {
        case SQLValueI::UNDEFINED:
        case SQLValueI::OBJECTP:
            return;
        case SQLValueI::BOOL:
            // Read as a flag, so a byte other than 0 or 1 is refused and not taken for true.
            value.value = SQLValue(ReadFlag("a Boolean value"));
            return;
        case SQLValueI::INT:
            buffer_ >> value.value.As<SQLValueI::INT>();
            break;
        case SQLValueI::UINT:
            buffer_ >> value.value.As<SQLValueI::UINT>();
            break;
        case SQLValueI::LONG:
            buffer_ >> value.value.As<SQLValueI::LONG>();
            break;
        case SQLValueI::ULONG:
            buffer_ >> value.value.As<SQLValueI::ULONG>();
            break;
        case SQLValueI::KCDURATION:
            buffer_ >> value.value.As<SQLValueI::KCDURATION>();
            break;
        case SQLValueI::KCDATEEX:
            value.value = SQLValue(KCDateEx::FromRaw(ReadInt32("a date")));
            return;
        case SQLValueI::KCTIMEEX:
            value.value = SQLValue(KCTimeEx::FromRaw(ReadInt32("a time")));
            return;
        case SQLValueI::KCDATETIME:
            value.value = SQLValue(KCDateTime::FromRaw(ReadInt32("a date-time")));
            return;
        case SQLValueI::INT64:
            buffer_ >> value.value.As<SQLValueI::INT64>();
            break;
        case SQLValueI::UINT64:
            buffer_ >> value.value.As<SQLValueI::UINT64>();
            break;
        case SQLValueI::DOUBLE:
            buffer_ >> value.value.As<SQLValueI::DOUBLE>();
            break;
        case SQLValueI::KCDOUBLE:
            buffer_ >> value.value.As<SQLValueI::KCDOUBLE>();
            break;
        case SQLValueI::KCDATETIMEEX: {
            // As the value keeps it: the time half first, then the date half.
            const LONG time = ReadInt32("the time of a date-time");
            const LONG date = ReadInt32("the date of a date-time");
            // Both halves were read into variables first, because the order in which call
            // arguments are evaluated is not fixed and could swap them.
            value.value =
                SQLValue(KCDateTimeEx::FromUtc(KCDateEx::FromRaw(date), KCTimeEx::FromRaw(time)));
            return;
        }
        case SQLValueI::KCDURATIONEX:
            buffer_ >> value.value.As<SQLValueI::KCDURATIONEX>();
            break;
        case SQLValueI::KCSTRING:
            value.value = SQLValue(ReadString("a text value"));
            return;
        case SQLValueI::BLOB:
            buffer_ >> value.value.As<SQLValueI::BLOB>();
            break;
    }
    Check("a value");
}

LONG BatchStreamReader::ReadInt32(const char* what) {
    LONG number = 0;
    buffer_ >> number;
    Check(what);
    return number;
}

bool BatchStreamReader::ReadFlag(const char* what) {
    unsigned char flag = 0;
    buffer_ >> flag;
    Check(what);
    if (flag > 1) {
        Refuse(std::string(what) + " is " + std::to_string(flag) + ", neither 0 nor 1");
    }
    return flag == 1;
}

KCString BatchStreamReader::ReadString(const char* what) {
    KCString text;
    buffer_ >> text;
    Check(what);
    return text;
}

// The buffer records a failed read in its state instead of reporting it at the read, so this has
// to follow each one before the result is used.
void BatchStreamReader::Check(const char* what) {
    if (!buffer_.ok()) {
        Refuse(std::string(what) + " runs past its end");
    }
}

// The offset is counted from the stream's first byte, without the reserved frame header. A
// position still inside that header gives 0, as the unsigned subtraction would wrap round to a
// huge number.
void BatchStreamReader::Refuse(const std::string& why) const {
    const std::size_t offset = buffer_.Position() >= KCSocketBuffer::kHeaderSize
                                   ? buffer_.Position() - KCSocketBuffer::kHeaderSize
                                   : 0;
    Fail(kErrorBadBatchStream,
         "The batch stream cannot be read at byte " + std::to_string(offset) + ": " + why);
}

}  // namespace standin::store
