// BatchStream: the reading of the byte stream that a client's batch sends
// in one call of "CALL DeprecatedBatchInsert( TrnName: ..., Stream: ... )":
// a header naming the class (or the link) and the fields, then the entries
// back to back.  docs/wire-format.md gives the layout.
//
// Nothing in the stream is trusted: every count and length is checked
// against what is left of it before anything is made for it, every kind
// code is checked before it is used, a flag byte is 0 or 1, and the
// entries must end exactly where the stream does, as many as the header
// says.  What cannot be read is refused with kErrorBadBatchStream, saying
// what and where; nothing is read past the end.
#ifndef TOOLS_VANTREL_STANDIN_STORE_BATCHSTREAM_H_
#define TOOLS_VANTREL_STANDIN_STORE_BATCHSTREAM_H_

#include <cstddef>
#include <string>
#include <vector>

#include "KCBlob.h"
#include "KCSocketBuffer.h"
#include "KCString.h"
#include "SQLValue.h"
#include "WinTypes.h"

namespace standin::store {

enum class BatchKind : LONG {
    kObjects = 0,
    // Links between record ids.
    kLinksById = 1,
    // Links between the objects that conditions find (or none yet).
    kLinksByCondition = 2,
};

struct BatchHeader {
    BatchKind kind = BatchKind::kObjects;
    LONG count = 0;
    // The class of the objects; the left class of the links.
    KCString table;
    // Objects: the fields each entry gives a value of, in order.
    std::vector<KCString> fields;
    // Links: the left class's link and the right class.
    KCString link;
    KCString rightTable;
    bool searchIfExists = false;
};

// One value of an object entry.
struct BatchValue {
    enum Form {
        // The field was given without a value.
        kAbsent,
        kValue,
        // A reference to the object that a condition in the core library's
        // native form finds.
        kCondition,
    };
    Form form = kAbsent;
    SQLValue value;
    KCString condition;
};

class BatchStreamReader {
  public:
    // The marker of a value given as a condition.
    static constexpr unsigned char kConditionMarker = 0xFF;

    // Reads the header.
    explicit BatchStreamReader(const KCBlob& stream);
    BatchStreamReader(const unsigned char* data, std::size_t size);

    const BatchHeader& Header() const { return header_; }
    // Entries read so far.
    LONG Read() const { return read_; }
    // Whether every entry the header counts has been read; refused when
    // the stream holds more or fewer of them.
    bool AtEnd();

    // The next object entry: its update-if-exists flag and one value per
    // field, into `values` (resized to the field count).
    void NextObject(bool& updateIfExists, std::vector<BatchValue>& values);
    void NextIdLink(LONG& left, LONG& right);
    // Each end is a condition in native form.
    void NextConditionLink(KCString& left, KCString& right);

  private:
    void ReadHeader();
    void ReadValue(BatchValue& value);
    LONG ReadInt32(const char* what);
    bool ReadFlag(const char* what);
    KCString ReadString(const char* what);
    // Refuses the stream when the last read failed.
    void Check(const char* what);
    [[noreturn]] void Refuse(const std::string& why) const;
    void BeginEntry();

    KCSocketBuffer buffer_;
    BatchHeader header_;
    LONG read_ = 0;
};

}  // namespace standin::store

#endif  // TOOLS_VANTREL_STANDIN_STORE_BATCHSTREAM_H_
