// The conversions between framework values (ZTXData) and the client API's
// records (RecordField).
#include <cfloat>
#include <cstdint>
#include <string_view>

#include "KCDateTime.h"
#include "KCDurationEx.h"
#include "KCString.h"
#include "NXApi.h"
#include "VantAdapter.h"
#include "VantAttribute.h"
#include "VantClass.h"
#include "VantObject.h"

namespace {

constexpr char16_t kObjectConversionSource[] = u"VantObjectConversion";

ULONGLONG DateTimeExBits(const KCDateTimeEx& value) {
    return static_cast<ULONG>(value.UtcTime().Raw()) |
           static_cast<ULONGLONG>(static_cast<ULONG>(value.UtcDate().Raw())) << 32;
}

KCDateTimeEx DateTimeExOfBits(ULONGLONG bits) {
    return KCDateTimeEx::FromUtc(KCDateEx::FromRaw(static_cast<LONG>(bits >> 32)),
                                 KCTimeEx::FromRaw(static_cast<LONG>(bits & 0xFFFFFFFFu)));
}

ZTXString DateTimeText(KCDateTime value) {
    KCString text;
    value.AsString(text, KCDateTime::localTimeZone);
    return text.str();
}

// The value refused for a field of `type`: message 7036, with as much of
// the value as a message shows.
ZTXStatus NotHeld(unsigned line, const ZTXData& value, NXFieldType type) {
    return VantAdapter::MessageStatus(ZTX::kError, kObjectConversionSource, line, 7036,
                                      value.AsString({}, 0, 80), static_cast<int>(type));
}

// A value read as a date-time, or false when it cannot be read as one: a
// reading that gives either of two defaults was not made.
bool ReadDateTime(const ZTXData& value, KCDateTime& dateTime) {
    dateTime = value.AsDateTime(KCDateTime::minimum);
    return dateTime != KCDateTime::minimum ||
           value.AsDateTime(KCDateTime::maximum) != KCDateTime::maximum;
}

// A 32-bit date-time field.  The server's fields take the first date-time
// for no value, and hold none after the last: such a value is refused
// rather than written as another.
ZTXStatus DateTimeField(const ZTXData& value, RecordField& field) {
    KCDateTime dateTime;
    if (!ReadDateTime(value, dateTime)) {
        return NotHeld(__LINE__, value, field.type);
    }
    // A date outside the date-times' years reads as their first or last.
    if (value.GetType() == ZTX::kDate &&
        ZTXData(dateTime).AsDate(KCDateEx::null) != value.AsDate(KCDateEx::null)) {
        return NotHeld(__LINE__, value, field.type);
    }
    if (dateTime > KCDateTime::maximum) {
        return VantAdapter::MessageStatus(ZTX::kError, kObjectConversionSource, __LINE__, 7034,
                                          DateTimeText(dateTime),
                                          DateTimeText(KCDateTime::maximum));
    }
    if (dateTime == KCDateTime::minimum) {
        return VantAdapter::MessageStatus(ZTX::kError, kObjectConversionSource, __LINE__, 7035,
                                          DateTimeText(dateTime));
    }
    field.value.dateTime = static_cast<ULONG>(dateTime.Raw());
    return ZTXStatus();
}

// A reference field given by the condition made of `text`, which selects
// the object; a text that makes none is quoted in the refusal.
ZTXStatus ConditionField(NXCONDITION_HDLS* condition, const ZTXString& text, RecordField& field) {
    if (condition == nullptr) {
        return ZTXErrorCondition(ZTX::kError, 3028, nullptr, 0,
                                 VantAdapter::GetMessage(7001, text));
    }
    field.type = NXFT_CONDITION;
    field.value.condition = condition;
    return ZTXStatus();
}

void RecordIdField(LONG recordId, RecordField& field) {
    field.type = NXFT_OBJECT_REF;
    field.value.intValue = recordId < 0 ? 0 : recordId;
}

// A reference field to `object` (of another adapter, or none: no object).
ZTXStatus ObjectField(const VantObject* object, RecordField& field, const VantClass* target) {
    field.value.uint64Value = 0;
    field.length = 0;
    if (object == nullptr) {
        RecordIdField(0, field);
        return ZTXStatus();
    }
    if (object->GetRecordID() != -1) {
        RecordIdField(object->GetRecordID(), field);
        return ZTXStatus();
    }
    // The server finds the object by its key when it writes the value: a
    // batch can refer to objects it has not made yet.
    NXCONDITION_HDLS* condition = object->NewCondition(target);
    return ConditionField(condition,
                          condition != nullptr ? ZTXString() : object->AsCondition(target), field);
}

ZTXStatus ReferenceField(const ZTXData& value, RecordField& field, const VantClass* target) {
    switch (value.GetType()) {
        case ZTX::kInteger:
            RecordIdField(value.AsInteger(-1), field);
            return ZTXStatus();
        case ZTX::kObject: {
            const ZTXObject held = value.AsObject();
            return ObjectField(dynamic_cast<const VantObject*>(held.GetInternalP()), field, target);
        }
        case ZTX::kString:
        case ZTX::kWideString: {
            const ZTXString text = VantObject::ReferenceText(value);
            return ConditionField(NXMakeNewConditionFromString(text.c_str()), text, field);
        }
        default:
            RecordIdField(0, field);
            return ZTXStatus();
    }
}

bool IsNullOrEmpty(const ZTXData& value) {
    return value.IsNull() || value.IsEmpty();
}

// Field types that a null value is written to as a null.
bool TakesNull(NXFieldType type) {
    return (type >= NXFT_RECORD_ID && type <= NXFT_ENUM) || type == NXFT_MONEY ||
           type == NXFT_BLOB || (type >= NXFT_DATETIME_EX && type <= NXFT_UINT64);
}

// A whole number of the store as the framework shows it: an integer where
// one holds it, else the floating-point value that holds it exactly, else its
// decimal text.  Cut to the framework's 32 signed bits it would read as
// another number.
ZTXData WholeNumberData(std::int64_t number) {
    constexpr std::int64_t kExactLimit = std::int64_t{1} << 53;
    if (number >= INT32_MIN && number <= INT32_MAX) {
        return ZTXData(static_cast<int>(number));
    }
    if (number >= -kExactLimit && number <= kExactLimit) {
        return ZTXData(static_cast<double>(number));
    }
    return ZTXData(std::u16string_view(KCString::FromInt(number).str()));
}

ZTXData WholeNumberData(std::uint64_t number) {
    if (number <= static_cast<std::uint64_t>(INT64_MAX)) {
        return WholeNumberData(static_cast<std::int64_t>(number));
    }
    return ZTXData(std::u16string_view(KCString::FromUInt(number).str()));
}

}  // namespace

ZTXStatus VantObject::ConvertDataToRecordField(const ZTXData& value, RecordField& field,
                                               const VantClass* target) {
    const NXFieldType type = field.type;
    field.value.uint64Value = 0;
    field.length = 0;
    if (type == NXFT_OBJECT_REF || type == NXFT_CONDITION) {
        return ReferenceField(value, field, target);
    }
    // A null is written as a null, not as the default of the field's type
    // (-1, the empty text, the first day of the calendar), which would read
    // back as a value.
    if (IsNullOrEmpty(value) && TakesNull(type)) {
        field.type = NXFT_NULL;
        return ZTXStatus();
    }
    switch (type) {
        case NXFT_RECORD_ID:
        case NXFT_BOOL:
        case NXFT_INT:
        case NXFT_UNSIGNED:
        case NXFT_ULONG:
        case NXFT_ENUM:
            field.value.intValue = value.AsInteger(-1);
            return ZTXStatus();
        case NXFT_DURATION:
            field.value.duration = value.AsInteger(0);
            return ZTXStatus();
        case NXFT_DOUBLE:
        case NXFT_MONEY: {
            // The client API takes the largest doubles for no value.
            const double real = value.AsFloat(-1.0);
            if (real == DBL_MAX || real == -DBL_MAX) {
                return NotHeld(__LINE__, value, type);
            }
            field.value.doubleValue = real;
            return ZTXStatus();
        }
        case NXFT_DATETIME:
            return DateTimeField(value, field);
        case NXFT_STRING:
            field.value.text = value.AsCharP(u"");
            return ZTXStatus();
        case NXFT_BLOB: {
            const KCBlob* blob = value.AsBlobP();
            if (blob == nullptr) {
                return NotHeld(__LINE__, value, type);
            }
            field.value.blob = blob->Data();
            field.length = static_cast<ULONG>(blob->Size());
            return ZTXStatus();
        }
        case NXFT_DATETIME_EX: {
            KCDateTime dateTime;
            if (!ReadDateTime(value, dateTime)) {
                return NotHeld(__LINE__, value, type);
            }
            KCDateTimeEx moment;
            moment.FromKCDateTime(dateTime, false);
            field.value.dateTimeEx = DateTimeExBits(moment);
            return ZTXStatus();
        }
        case NXFT_DURATION_EX:
            field.value.durationEx =
                static_cast<LONGLONG>(KCDurationEx(value.AsInteger(0), KCDurationEx::SECOND).Raw());
            return ZTXStatus();
        case NXFT_DATE: {
            // The null date of a date value is a null; any other value that
            // gives none cannot be read as a date.
            const KCDateEx date = value.AsDate(KCDateEx::null);
            if (date.IsNull()) {
                if (value.GetType() != ZTX::kDate) {
                    return NotHeld(__LINE__, value, type);
                }
                field.type = NXFT_NULL;
                return ZTXStatus();
            }
            field.value.date = static_cast<ULONG>(date.Raw());
            return ZTXStatus();
        }
        case NXFT_TIME: {
            const KCTimeEx time = value.AsTime(KCTimeEx::null);
            if (time.IsNull()) {
                if (value.GetType() != ZTX::kTime) {
                    return NotHeld(__LINE__, value, type);
                }
                field.type = NXFT_NULL;
                return ZTXStatus();
            }
            field.value.time = static_cast<ULONG>(time.Raw());
            return ZTXStatus();
        }
        case NXFT_INT64:
        case NXFT_UINT64:
            field.value.int64Value = value.AsInteger(-1);
            return ZTXStatus();
        default:
            return ZTXStatus();
    }
}

ZTXStatus VantObject::ConvertDataToRecordField(const VantAttribute& attribute, RecordField& field,
                                               ZTXData& value) const {
    field.type = attribute.GetNXType();
    const VantClass* target = nullptr;
    if (field.type == NXFT_OBJECT_REF || field.type == NXFT_CONDITION) {
        target = dynamic_cast<const VantClass*>(attribute.vGetVectorClassP());
        // An object that the reference holds goes without a framework value.
        const VantObjectCache::Target* entry = CachedTarget(ForeignKeyOf(attribute));
        if (entry != nullptr && entry->Object() != nullptr) {
            return ObjectField(dynamic_cast<const VantObject*>(entry->Object()->GetInternalP()),
                               field, target);
        }
        value = GetFkData(attribute);
    } else {
        // What was set is written as it was set, a null included.
        const unsigned order = static_cast<unsigned>(attribute.GetOrder());
        const ZTXData* cached = IsDirect() ? nullptr : CachedValue(order);
        value = cached != nullptr && IsModified(order) ? *cached : vGetData(order, 0, 0);
    }
    return ConvertDataToRecordField(value, field, target);
}

ZTXStatus VantObject::ConvertRecordFieldToData(const RecordField& field, ZTXData& value) {
    const FieldValue& read = field.value;
    switch (field.type) {
        case NXFT_RECORD_ID:
        case NXFT_INT:
        case NXFT_ENUM:
            value = ZTXData(static_cast<int>(read.intValue));
            break;
        case NXFT_ULONG:
        case NXFT_UNSIGNED:
            value = WholeNumberData(std::uint64_t{static_cast<ULONG>(read.intValue)});
            break;
        case NXFT_BOOL:
            value = ZTXData(read.intValue != 0);
            break;
        case NXFT_DURATION:
            value = ZTXData(read.duration, ZTX::kDuration);
            break;
        case NXFT_DOUBLE:
        case NXFT_MONEY:
            value = ZTXData(read.doubleValue);
            break;
        case NXFT_DATETIME: {
            const KCDateTime dateTime(static_cast<LONG>(read.dateTime));
            value = dateTime == KCDateTime::minimum ? ZTXData(0, ZTX::kNull) : ZTXData(dateTime);
            break;
        }
        case NXFT_STRING:
            value = ZTXData(read.text, ZTX::kCopy);
            break;
        case NXFT_CONDITION:
            // The field holds a condition handle, whose text is asked.
            value = ZTXData(
                read.condition != nullptr ? NXGetConditionAsNativeString(read.condition) : nullptr,
                ZTX::kCopy);
            break;
        case NXFT_OBJECT_REF:
            value = ZTXData(static_cast<int>(read.intValue > 0 ? read.intValue : -1));
            break;
        case NXFT_NULL:
            value = ZTXData(0, ZTX::kNull);
            break;
        case NXFT_BLOB:
            value = ZTXData(read.blob != nullptr ? KCBlob(read.blob, field.length) : KCBlob());
            break;
        case NXFT_DATETIME_EX: {
            const KCDateTimeEx moment = DateTimeExOfBits(read.dateTimeEx);
            value = moment == KCDateTimeEx::null
                        ? ZTXData(0, ZTX::kNull)
                        : ZTXData(moment.AsKCDateTime(KCDateTimeEx::localTimeZone_));
            break;
        }
        case NXFT_DURATION_EX: {
            KCDurationEx duration;
            value = KCDurationEx::FromRaw(static_cast<std::uint64_t>(read.durationEx), &duration)
                        ? ZTXData(duration.ConvertTo(KCDurationEx::SECOND, true).Amount(),
                                  ZTX::kDuration)
                        : ZTXData(0, ZTX::kNull);
            break;
        }
        case NXFT_DATE:
            value = read.date == 0 ? ZTXData(0, ZTX::kNull)
                                   : ZTXData(KCDateEx::FromRaw(static_cast<LONG>(read.date)));
            break;
        case NXFT_TIME: {
            const KCTimeEx time = KCTimeEx::FromRaw(static_cast<LONG>(read.time));
            value = time.IsNull() ? ZTXData(0, ZTX::kNull) : ZTXData(time);
            break;
        }
        case NXFT_INT64:
            value = WholeNumberData(std::int64_t{read.int64Value});
            break;
        case NXFT_UINT64:
            value = WholeNumberData(std::uint64_t{read.uint64Value});
            break;
        default:
            value = ZTXData();
            break;
    }
    return ZTXStatus();
}

ZTXStatus VantObject::InsertFieldNameInCondition(const ZTXString& prefix, KCCondition& condition) {
    if (!condition.GetFieldName().empty()) {
        condition.SetFieldName(KCString(prefix) + condition.GetFieldName());
    }
    for (std::size_t i = 0; i < condition.GetNbSubCondition(); ++i) {
        InsertFieldNameInCondition(prefix, condition.GetSubCondition(i));
    }
    return ZTXStatus();
}
