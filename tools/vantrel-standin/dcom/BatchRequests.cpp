/*
 * Turns requests to create many objects or links into one byte stream and hands it to the store in
 * a single CALL statement. The three public functions check their arguments, zero the caller's
 * counter, write a header and then the entries through StreamWriter, and end in Insert. Insert
 * binds the stream, runs the statement, reads back the count and sends progress reports when they
 * are asked for. The stream is positional, so the order of the writes is the format itself.
 */
#include "BatchRequests.h"

#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "BatchStream.h"
#include "FaceReports.h"
#include "FaceRequests.h"
#include "FaceValues.h"
#include "KCSocketBuffer.h"
#include "ObjectRequests.h"

namespace standin::dcom {

namespace {

using store::BatchKind;

constexpr char16_t kQuiet[] =
    u"PRAGMA BatchProgression FALSE;  CALL DeprecatedBatchInsert( TrnName: :TrnName, Stream: "
    u":Stream )";
// Takes the same two parameters as kQuiet, so Insert can bind one list to either statement.
constexpr char16_t kReported[] =
    u"PRAGMA BatchProgression TRUE;  CALL DeprecatedBatchInsert( TrnName: :TrnName, Stream: "
    u":Stream )";
constexpr LONG kStreamVersion = 1;

// The bytes of one batch stream, laid out as the store's reader reads them.
class StreamWriter {
  public:
    StreamWriter& Int(LONG value) {
        buffer_ << value;
        return *this;
    }
    StreamWriter& Byte(BYTE value) {
        buffer_ << value;
        return *this;
    }
    StreamWriter& Text(const KCString& text) {
        buffer_ << text;
        return *this;
    }
    // Begins every stream: version, kind, entry count and class name, in that order. The count
    // goes out as a signed LONG, which is why callers test it with Countable first.
    StreamWriter& Header(BatchKind kind, ULONG count, const KCString& table) {
        return Int(kStreamVersion)
            .Int(static_cast<LONG>(kind))
            .Int(static_cast<LONG>(count))
            .Text(table);
    }
    // A value given for `field` (null when the class has no such field):
    // a text for a reference finds the object referred to.
    void Value(const _VS_FieldValue& value, const store::Field* field) {
        // This test comes before the conversion, since a text would otherwise go out as an
        // ordinary string. A reference given as anything but a text takes the path below.
        if (value.type == VS_FT_STRING && field != nullptr && field->IsReference()) {
            Byte(store::BatchStreamReader::kConditionMarker).Text(KCString(value.value.strVal));
            return;
        }
        // A null is the null text, which the store takes as null whatever
        // the field's kind.
        const std::optional<SQLValue> held = value.type == VS_FT_NULL
                                                 ? std::optional<SQLValue>(KCString::Null())
                                                 : FromServerValue(value);
        if (!held) {
            // A value that cannot be converted leaves a lone kind byte, with no payload after it.
            Byte(SQLValueI::UNDEFINED);
            return;
        }
        Scalar(*held);
    }

    bool ok() const { return buffer_.ok(); }
    // Leaves out the socket buffer's own header, so the blob starts with the version number
    // written by Header.
    KCBlob Blob() const {
        return KCBlob(buffer_.Data() + KCSocketBuffer::kHeaderSize,
                      buffer_.Length() - KCSocketBuffer::kHeaderSize);
    }

  private:
    // Writes the kind byte, then the payload in the form that kind calls for. The kind tells the
    // payload's type, so the two must stay in step: a BOOL that is true is its kind followed by
    // the byte 1.
    void Scalar(const SQLValue& value) {
        const SQLValueI::Kind kind = value.GetKind();
        Byte(static_cast<BYTE>(kind));
        switch (kind) {
            case SQLValueI::BOOL:
                Byte(value.As<SQLValueI::BOOL>() ? 1 : 0);
                return;
            case SQLValueI::LONG:
                buffer_ << value.As<SQLValueI::LONG>();
                return;
            case SQLValueI::ULONG:
                buffer_ << value.As<SQLValueI::ULONG>();
                return;
            case SQLValueI::KCDURATION:
                buffer_ << value.As<SQLValueI::KCDURATION>();
                return;
            case SQLValueI::KCDATEEX:
                buffer_ << value.As<SQLValueI::KCDATEEX>();
                return;
            case SQLValueI::KCTIMEEX:
                buffer_ << value.As<SQLValueI::KCTIMEEX>();
                return;
            case SQLValueI::KCDATETIME:
                buffer_ << value.As<SQLValueI::KCDATETIME>();
                return;
            case SQLValueI::INT64:
                buffer_ << value.As<SQLValueI::INT64>();
                return;
            case SQLValueI::UINT64:
                buffer_ << value.As<SQLValueI::UINT64>();
                return;
            case SQLValueI::DOUBLE:
                buffer_ << value.As<SQLValueI::DOUBLE>();
                return;
            case SQLValueI::KCDATETIMEEX: {
                // The stream keeps the time half first.
                const KCDateTimeEx& moment = value.As<SQLValueI::KCDATETIMEEX>();
                Int(moment.UtcTime().Raw()).Int(moment.UtcDate().Raw());
                return;
            }
            case SQLValueI::KCDURATIONEX:
                buffer_ << value.As<SQLValueI::KCDURATIONEX>();
                return;
            case SQLValueI::KCSTRING:
                Text(value.As<SQLValueI::KCSTRING>());
                return;
            case SQLValueI::BLOB:
                buffer_ << value.As<SQLValueI::BLOB>();
                return;
            default:
                // FromServerValue makes no other kind.
                buffer_.Fail();
                return;
        }
    }

    KCSocketBuffer buffer_;
};

// Reads a null as 0, so that WordOf is called only for a value that is there.
LONG NumberOf(const SQLValue& value) {
    return value.IsNull() ? 0 : WordOf(value);
}

// Runs the stream through the store's batch insertion; the entries it
// processed in *created.
HRESULT Insert(const FaceSession& session, const KCString& transaction, const StreamWriter& stream,
               LONG reportTo, ULONG* created) {
    // Write errors are not checked along the way; they are caught here, before anything is sent to
    // the store.
    if (!stream.ok()) {
        return E_INVALIDARG;
    }
    std::vector<Notification> progressions;
    const StoreResult inserted =
        session.Run(reportTo != 0 ? kReported : kQuiet,
                    {Text(u"TrnName", transaction), BoundParam{u"Stream", SQLValue(stream.Blob())}},
                    &progressions);
    // The count is taken only from a successful answer of exactly one row with a column in it.
    // Otherwise *created keeps what it held, so callers set it to 0 beforehand.
    if (!inserted.Failed() && inserted.rows.size() == 1 && !inserted.rows[0].empty()) {
        *created = static_cast<ULONG>(NumberOf(inserted.rows[0][0]));
    }
    // Reports go out after the run has ended, all together, and also when it failed, since they
    // carry its error. A reportTo of 0 means that no reports are wanted.
    if (reportTo != 0 && session.Events() != nullptr) {
        session.Events()->Send(ReportsOf(reportTo, progressions, inserted.error));
    }
    return ResultOf(inserted.error);
}

// Guards the cast to LONG in Header: 2147483647 passes, while 2147483648 would no longer fit.
bool Countable(ULONG count) {
    return count <= static_cast<ULONG>(std::numeric_limits<LONG>::max());
}

// The most general class that has the link, above the class of the object.
const store::Class* LinkOwner(const store::Class* cls, const KCString& index) {
    // Null stands both for no class and for a class without the link; callers that must tell them
    // apart check the class first.
    if (cls == nullptr || cls->FindLink(index) == nullptr) {
        return nullptr;
    }
    // Climbs while the parent still knows the link. With C under B under A, and the link known to
    // C and B but not to A, a start at C ends at B.
    while (cls->parent != nullptr && cls->parent->FindLink(index) != nullptr) {
        cls = cls->parent;
    }
    return cls;
}

}  // namespace

HRESULT CreateObjects(const FaceSession& session, const store::Schema& schema,
                      const KCString& transaction, LPCOLESTR className,
                      const VS_StringVector* names, const VS_RowValuesVector* rows,
                      const VS_OctetVector* flags, LONG reportTo, ULONG* created) {
    if (created == nullptr || className == nullptr) {
        return E_POINTER;
    }
    *created = 0;
    // Equal counts of flags and rows let the row loop index flags->data by row.
    if (!Readable(names) || !Readable(rows) || !Readable(flags) || flags->count != rows->count ||
        !Countable(rows->count)) {
        return E_INVALIDARG;
    }
    const store::Class* cls = ServedClass(schema, className);
    if (cls == nullptr) {
        return session.Answer(store::UnknownClass(KCString(className)));
    }
    std::vector<const store::Field*> fields;
    StreamWriter stream;
    // After the header come the number of names, the names, and then the rows, each a flag byte
    // and its values. Two rows of the names A and B give 2, A, B, flag, value, value, flag, value,
    // value.
    stream.Header(BatchKind::kObjects, rows->count, cls->name).Int(static_cast<LONG>(names->count));
    for (ULONG i = 0; i < names->count; ++i) {
        if (names->data[i] == nullptr) {
            return E_INVALIDARG;
        }
        const KCString name(names->data[i]);
        // Kept in step with the names, so fields[v] belongs to column v. A name unknown to the
        // class leaves a null here and is not refused; its values are written as plain ones.
        fields.push_back(cls->FindField(name));
        stream.Text(name);
    }
    for (ULONG r = 0; r < rows->count; ++r) {
        const VS_FieldValueVector& row = rows->data[r];
        // A row must have one value per name: the stream holds no count per row, and fields is
        // indexed by the value's position.
        if (!Readable(&row) || row.count != names->count) {
            return E_INVALIDARG;
        }
        stream.Byte(flags->data[r] != 0 ? 1 : 0);
        for (ULONG v = 0; v < row.count; ++v) {
            stream.Value(row.data[v], fields[v]);
        }
    }
    return Insert(session, transaction, stream, reportTo, created);
}

HRESULT CreateLinksById(const FaceSession& session, const store::Schema& schema,
                        const KCString& transaction, const VS_LongVector* left, LPCOLESTR index,
                        const VS_LongVector* right, BYTE searchIfExists, LONG reportTo,
                        ULONG* created) {
    if (created == nullptr || index == nullptr) {
        return E_POINTER;
    }
    *created = 0;
    if (!Readable(left) || !Readable(right) || left->count != right->count ||
        !Countable(left->count)) {
        return E_INVALIDARG;
    }
    // Must come before the class lookup, which reads left->data[0]. Nothing is run or reported for
    // an empty list, and *created stays 0.
    if (left->count == 0) {
        return S_OK;
    }
    // The call names no class: the link's own class is found from the first
    // left object.
    const KCString link(index);
    HRESULT result = S_OK;
    // Only the first left object is looked up; the class found through it is named in the header
    // for all the pairs. On failure the reason comes back in result.
    const store::Class* first = StoredClassOf(session, schema, transaction, left->data[0], &result);
    if (first == nullptr) {
        return result;
    }
    const store::Class* leftClass = LinkOwner(first, link);
    if (leftClass == nullptr) {
        return session.Answer(store::UnknownNNLink(first->name, link));
    }
    StreamWriter stream;
    // The target's name is read through leftClass, which LinkOwner returns only when it has the
    // link, so FindLink is not null here.
    stream.Header(BatchKind::kLinksById, left->count, leftClass->name)
        .Text(link)
        .Text(leftClass->FindLink(link)->target)
        .Byte(searchIfExists != 0 ? 1 : 0);
    for (ULONG i = 0; i < left->count; ++i) {
        // Ids are interleaved pair by pair: left 5, 6 and right 8, 9 are written as 5, 8, 6, 9.
        stream.Int(left->data[i]).Int(right->data[i]);
    }
    return Insert(session, transaction, stream, reportTo, created);
}

// Here the caller names both classes and each side is a text, so no schema is consulted and the
// names go out as given. An empty list is still sent, with a count of 0, unlike in
// CreateLinksById.
HRESULT CreateLinksByCondition(const FaceSession& session, const KCString& transaction,
                               const VS_StringVector* left, LPCOLESTR leftClass, LPCOLESTR index,
                               LPCOLESTR rightClass, const VS_StringVector* right,
                               BYTE searchIfExists, LONG reportTo, ULONG* created) {
    if (created == nullptr || leftClass == nullptr || index == nullptr || rightClass == nullptr) {
        return E_POINTER;
    }
    *created = 0;
    if (!Readable(left) || !Readable(right) || left->count != right->count ||
        !Countable(left->count)) {
        return E_INVALIDARG;
    }
    StreamWriter stream;
    stream.Header(BatchKind::kLinksByCondition, left->count, KCString(leftClass))
        .Text(KCString(index))
        .Text(KCString(rightClass))
        .Byte(searchIfExists != 0 ? 1 : 0);
    for (ULONG i = 0; i < left->count; ++i) {
        // One left text and its right text make one entry, matched by position, which the equal
        // counts checked above allow.
        stream.Text(KCString(left->data[i])).Text(KCString(right->data[i]));
    }
    return Insert(session, transaction, stream, reportTo, created);
}

}  // namespace standin::dcom
