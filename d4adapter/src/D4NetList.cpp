/*
 * Lists what happened to a class's business objects in a period, read from the audit trail as
 * deleted, updated and inserted delta objects. D4Class::NetList turns its conditions into a period
 * and key ranges, refuses what it cannot read, and gives the rest to a D4NetListIterator. The
 * iterator's first vGetNext builds the criteria and the audit reader; that step and the later ones
 * read records until TakeRecord accepts one. The steps share the reader, the record-status helper
 * and a state that is exhausted unless a step succeeded, so a failed walk starts again only after
 * vReset.
 */
#include "D4NetList.h"

#include <utility>

#include "D4Adapter.h"
#include "D4Class.h"
#include "D4Manager.h"
#include "D4Object.h"
#include "ZTXAdapter.h"
#include "ZTXCommFailureException.h"
#include "ZTXKey.h"
#include "ZTXNoCase.h"
#include "ZTXStatusHelpers.h"

namespace {

constexpr char16_t kNetListSource[] = u"D4NetList";
constexpr LONG kNetListEndOfData = 3051;
constexpr LONG kNetListConditionRefused = 3028;
// Each word has two uses in a request: alone it is a limit of the period, and in front of a key
// attribute's name it is a bound of that attribute.
constexpr char16_t kFrom[] = u"from";
constexpr char16_t kTo[] = u"to";
constexpr char16_t kMethodNameKey[] = u"methodName";
constexpr char16_t kNetListMethod[] = u"NetList";
// Every server context: in-process server and handler, local and remote
// server.
constexpr DWORD kAnyServerContext = 0x17;

// The order must match the method numbers of D4AuditReader, which index this table and ids_. The
// names from "getCurrentObject" on are optional, and the reader has another way to the object when
// they are missing.
constexpr const char* kReaderMethods[] = {"hintNextBufferSize", "hasMoreElements", "nextElement",
                                          "getCurrentObject", "getOriginalObject"};

DISPID Lookup(IDispatch* object, const char* name) {
    return GetIDsOfNames(object, name, false);
}

// A Java date of a date-time value.
IDispatchPtr JavaDate(const ZTXData& value) {
    com::Variant date;
    ZTXDataAsVariant(date, value, ZTX::kDateTime, false);
    // The result takes its own reference, since `date` releases the object at the end of the
    // function. A value that does not become an object gives null.
    return IDispatchPtr(date.Type() == VT_DISPATCH ? date.Get().pdispVal : nullptr);
}

// The start is required and a null one raises E_INVALIDARG. A null end is simply not set, which
// leaves the period open. Each Java date is a temporary that lives until its call has returned, so
// passing its bare pointer is enough.
IDispatchPtr NewPeriod(const ZTXData& start, const ZTXData& end) {
    if (start.IsNull()) {
        throw com::Error(E_INVALIDARG);
    }
    IDispatchPtr period = ZTXCreateInstance(u"audit.Period");
    DispatchCall(period.Get(), Lookup(period.Get(), "setFrom"), void_tag, JavaDate(start).Get());
    if (!end.IsNull()) {
        DispatchCall(period.Get(), Lookup(period.Get(), "setTo"), void_tag, JavaDate(end).Get());
    }
    return period;
}

// Both bounds travel as text and both are set each time, so an open side must already have been
// replaced by Bound.
IDispatchPtr NewParameter(const ZTXString& field, const ZTXData& lower, const ZTXData& upper) {
    IDispatchPtr parameter = ZTXCreateInstance(u"audit.Parameter");
    IDispatch* object = parameter.Get();
    DispatchCall(object, Lookup(object, "setFieldName"), void_tag, field);
    DispatchCall(object, Lookup(object, "setFrom"), void_tag, lower.AsString());
    DispatchCall(object, Lookup(object, "setTo"), void_tag, upper.AsString());
    return parameter;
}

// A bound of `attribute`'s range: the given one, or the end of its type's
// values when it is open.
ZTXData Bound(const D4Attribute& attribute, const ZTXData& given, bool upper) {
    return given.IsNull() ? attribute.GetD4Type().DefaultValue(upper) : given;
}

}  // namespace

// Statuses from -1 to 7 are accepted. Anything else, such as 8, raises E_INVALIDARG, which ends
// the walk instead of being taken for a record without a change.
LONG retrieveStatus(IDispatch* recordStatus, IDispatch* record) {
    const LONG status =
        DispatchCall(recordStatus, Lookup(recordStatus, "RetrieveStatus"), long_tag, record);
    if (status < -1 || status > 7) {
        throw com::Error(E_INVALIDARG);
    }
    return status;
}

// Two statuses each stand for a deletion and an insertion, one for an update. The remaining ones,
// -1 and 5 to 7, count as no change.
ZTXDeltaObject::ZTXDeltaType mapToDeltaType(LONG status) {
    switch (status) {
        case 0:
        case 3:
            return ZTXDeltaObject::kDeleted;
        case 1:
            return ZTXDeltaObject::kUpdated;
        case 2:
        case 4:
            return ZTXDeltaObject::kInserted;
        default:
            return ZTXDeltaObject::kNoChange;
    }
}

// Cuts at the first dot only: "TABL.NAME" gives "NAME" and "A.B.C" gives "B.C". A name without a
// dot is returned whole.
ZTXString getFieldName(const ZTXString& nativeName) {
    const std::size_t dot = nativeName.find(u'.');
    return dot == ZTXString::npos ? nativeName : nativeName.substr(dot + 1);
}

// ---- D4AuditReader

D4AuditReader::D4AuditReader(IDispatchPtr reader) : reader_(std::move(reader)) {
    for (int method = 0; method < kMethodCount; ++method) {
        ids_[method] =
            GetIDsOfNames(reader_.Get(), kReaderMethods[method], method >= kGetCurrentObject);
    }
}

bool D4AuditReader::hasMoreElements() {
    return DispatchCall(reader_.Get(), ids_[kHasMoreElements], bool_tag);
}

IDispatchPtr D4AuditReader::nextElement() {
    return DispatchCall(reader_.Get(), ids_[kNextElement], IDispatchPtr_tag);
}

// Without the optional method the record itself stands for the current object. Otherwise the
// reader makes the object from the record's tuple.
IDispatchPtr D4AuditReader::getCurrentObject(IDispatch* record) {
    if (ids_[kGetCurrentObject] == -1) {
        return IDispatchPtr(record);
    }
    const IDispatchPtr tuple = DispatchCall(record, Lookup(record, "getTuple"), IDispatchPtr_tag);
    return DispatchCall(reader_.Get(), ids_[kGetCurrentObject], IDispatchPtr_tag, tuple.Get());
}

// The tuple is needed either way: it is what the reader's method takes, and without that method it
// gives the original object itself.
IDispatchPtr D4AuditReader::getOriginalObject(IDispatch* record) {
    const IDispatchPtr tuple = DispatchCall(record, Lookup(record, "getTuple"), IDispatchPtr_tag);
    if (ids_[kGetOriginalObject] == -1) {
        return DispatchCall(tuple.Get(), Lookup(tuple.Get(), "getOriginal"), IDispatchPtr_tag);
    }
    return DispatchCall(reader_.Get(), ids_[kGetOriginalObject], IDispatchPtr_tag, tuple.Get());
}

// ---- D4NetListIterator

D4NetListIterator::D4NetListIterator(D4Class& owner, ZTXData start, ZTXData end, int keyNo,
                                     std::vector<ZTXData> keyRanges)
    : D4IteratorBase(ZTXDelta::GetDeltaClassP(*owner.GetConnection())),
      owner_(owner),
      delta_(std::make_unique<ZTXDelta>(*owner.GetConnection(), ZTXCollection<ZTXProperty>())),
      start_(std::move(start)),
      end_(std::move(end)),
      keyNo_(keyNo),
      keyRanges_(std::move(keyRanges)) {}

ZTXStatus D4NetListIterator::vGetNext() {
    current_ = ZTXObject();
    if (state_ == kExhausted) {
        // The end of the data is returned as an error status but, unlike real failures, not added
        // to the adapter's errors. Each further call gives it again until vReset.
        return ZTXError(kNetListSource, __LINE__, kNetListEndOfData);
    }
    const bool start = state_ == kNotStarted;
    // Exhausted until the step has an object, so that a failed step ends
    // the walk.
    state_ = kExhausted;
    D4Manager& manager = owner_.GetManager();
    ZTXConnection* connection = owner_.GetConnection();
    // The status is built first, while the layer's last exception is still the one that belongs to
    // this error, and it is recorded before the mapping below, which may raise and leave the
    // function.
    auto failed = [&](const ZTXCOMExceptionWithStack& error) {
        const ZTXStatus status = manager.GetStatus(error, ZTXStatus());
        ZTXAdapter::gAddError(status);
        // Only for what it raises: a lost connection.
        ZTXD4MapComStatus(u"", 0, error, connection);
        return status;
    };
    try {
        if (start) {
            Call();
            recordStatus_ = ZTXCreateInstance(u"audit.RecordStatus");
        }
        // Records that give no delta object are passed over within the same step, so one call may
        // read many records. Only an accepted record takes the state out of exhausted.
        while (reader_.hasMoreElements()) {
            const IDispatchPtr record = reader_.nextElement();
            if (TakeRecord(record.Get())) {
                state_ = kOnObject;
                return ZTXStatus();
            }
        }
        return ZTXError(kNetListSource, __LINE__, kNetListEndOfData);
    } catch (const ZTXCommFailureException&) {
        throw;
    } catch (const com::Error& error) {
        return failed(ZTXComException(error, kNetListSource));
    } catch (const ZTXCOMExceptionWithStack& error) {
        return failed(error);
    } catch (const ZTXStatus& status) {
        ZTXAdapter::gAddError(status);
        return status;
    }
}

// Puts the delta object of `record` into current_ and tells whether the step may stop at it. False
// makes vGetNext go on to the next record.
bool D4NetListIterator::TakeRecord(IDispatch* record) {
    const LONG status = retrieveStatus(recordStatus_.Get(), record);
    // Statuses 5 to 7 are valid but of no interest to the list. They are dropped before any
    // business object is fetched for them.
    if (status >= 5) {
        return false;
    }
    switch (mapToDeltaType(status)) {
        // A deletion has only an earlier state and an insertion only a later one; the other side
        // is an empty object. An update needs both, since the changed attributes come from
        // comparing them.
        case ZTXDeltaObject::kDeleted: {
            const ZTXObject before = owner_.NewObject(reader_.getOriginalObject(record).Get(),
                                                      false, D4Object::kNoDelta);
            current_ = delta_->NewObject(ZTXDeltaObject::kDeleted, before, ZTXObject());
            return true;
        }
        case ZTXDeltaObject::kInserted: {
            const ZTXObject after =
                owner_.NewObject(reader_.getCurrentObject(record).Get(), false, D4Object::kNoDelta);
            current_ = delta_->NewObject(ZTXDeltaObject::kInserted, ZTXObject(), after);
            return true;
        }
        case ZTXDeltaObject::kUpdated: {
            const ZTXObject after =
                owner_.NewObject(reader_.getCurrentObject(record).Get(), false, D4Object::kNoDelta);
            const ZTXObject before = owner_.NewObject(reader_.getOriginalObject(record).Get(),
                                                      false, D4Object::kNoDelta);
            current_ = delta_->NewObject(ZTXDeltaObject::kUpdated, before, after);
            // An update that changed none of the class's attributes is no
            // change of the class.
            const auto* change = static_cast<const ZTXDeltaObject*>(current_.GetInternalP());
            // `change` points into the object that current_ holds, so it must be read before
            // current_ is replaced.
            if (change->GetDeltaData(ZTXDeltaObject::kChangedAttribute).AsString().empty()) {
                current_ = ZTXObject();
                return false;
            }
            return true;
        }
        default:
            return true;
    }
}

// Drops the reader and the status helper but keeps the period and the ranges. The next vGetNext
// sends the same request again and reads the trail as it is by then.
ZTXStatus D4NetListIterator::vReset() {
    current_ = ZTXObject();
    reader_ = D4AuditReader();
    recordStatus_ = IDispatchPtr();
    state_ = kNotStarted;
    return ZTXStatus();
}

void D4NetListIterator::Call() {
    D4Manager& manager = owner_.GetManager();
    // The manager's object must exist before the reader is initialised, because the reader works
    // through it.
    manager.Init();
    const IDispatchPtr criteria = NewCriteria();

    IDispatchPtr reader = ZTXCreateInstance(u"audit.AuditReader");
    IDispatch* created = nullptr;
    // The reader also needs an instance of the class whose changes it reads. A class without
    // IDispatch is let through, and the reader then gets a null object; any other failure is
    // raised and ends the walk.
    const HRESULT hr = CoCreateInstance(owner_.GetCLSID(), nullptr, kAnyServerContext,
                                        IDispatch::Iid, reinterpret_cast<void**>(&created));
    if (FAILED(hr) && hr != E_NOINTERFACE) {
        throw ZTXComError(hr);
    }
    const IDispatchPtr businessObject = IDispatchPtr::Attach(created);
    DispatchCall(reader.Get(), Lookup(reader.Get(), "initialize"), void_tag, manager.GetInterface(),
                 businessObject.Get(), criteria.Get());
    // The reader is kept only once it is initialised, so a failure above leaves no half-ready one
    // behind.
    reader_ = D4AuditReader(std::move(reader));
}

IDispatchPtr D4NetListIterator::NewCriteria() {
    const IDispatchPtr period = NewPeriod(start_, end_);
    IDispatchPtr criteria = ZTXCreateInstance(u"audit.AuditCriteria");
    IDispatch* object = criteria.Get();
    DispatchCall(object, Lookup(object, "setPeriod"), void_tag, period.Get());

    const DISPID addParameter = Lookup(object, "addParameter");
    const ZTXKey* key = keyNo_ < 0 ? nullptr : owner_.GetKeyP(static_cast<unsigned>(keyNo_));
    // Without a key the criteria still name one field: the class's first attribute, over the whole
    // range of its type, so that the parameter excludes nothing. A class without attributes gets
    // no parameter at all.
    if (key == nullptr && owner_.GetNbAttribute() > 0) {
        const D4Attribute& first = *owner_.GetAttribute(0u);
        const IDispatchPtr parameter =
            NewParameter(getFieldName(first.GetNativeName()), Bound(first, ZTXData(), false),
                         Bound(first, ZTXData(), true));
        DispatchCall(object, addParameter, void_tag, parameter.Get());
    } else if (key != nullptr) {
        const unsigned count = key->GetNbAttribute();
        for (unsigned i = 0; i < count; ++i) {
            const D4Attribute& attribute = *owner_.GetAttribute(key->GetAttributeP(i)->GetName());
            // With a key of two attributes, keyRanges_ has four entries: the first attribute is
            // bounded by entries 0 and 2, the second by 1 and 3. A null entry becomes the lowest
            // or highest value of the type.
            const IDispatchPtr parameter = NewParameter(
                getFieldName(attribute.GetNativeName()), Bound(attribute, keyRanges_[i], false),
                Bound(attribute, keyRanges_[count + i], true));
            DispatchCall(object, addParameter, void_tag, parameter.Get());
        }
    }

    // The fields whose earlier values the records are to carry: those of
    // the class's own table whose names have four characters.
    const DISPID addOutputField = Lookup(object, "addOutputFieldWithOldValue");
    const ZTXString prefix = owner_.GetNativeName() + u".";
    for (unsigned i = 0; i < owner_.GetNbAttribute(); ++i) {
        const D4Attribute& attribute = *owner_.GetAttribute(i);
        const ZTX::DataType type = attribute.GetD4Type().GetType();
        const ZTXString& native = attribute.GetNativeName();
        // A native class name "TABL" makes the prefix "TABL." of five characters. "TABL.NAME" has
        // nine and is sent as "NAME"; "TABL.NAMES" has ten and is left out, as is a field of
        // another table.
        if (type != ZTX::kObject && type != ZTX::kVector && native.size() == prefix.size() + 4 &&
            native.compare(0, prefix.size(), prefix) == 0) {
            DispatchCall(object, addOutputField, void_tag, native.substr(prefix.size()));
        }
    }
    return criteria;
}

// ---- The class's net-list request

ZTXIterator D4Class::NetList(const ZTXData& start, const ZTXData& end,
                             const std::vector<std::pair<ZTXString, ZTXString>>& pairs) {
    // Compared again after the loop, so that an error recorded while a value was being converted
    // stops the request just as an unknown condition does.
    const unsigned errorsBefore = ZTXAdapter::gGetErrorCount();
    ZTXData from = start;
    ZTXData to = end;
    const ZTXKey* key = GetNbKey() > 0 ? GetKeyP(0u) : nullptr;
    const unsigned count = key != nullptr ? key->GetNbAttribute() : 0;
    // Lower bounds fill the first half, upper bounds the second. They start as null, meaning open;
    // a class without a key has no ranges.
    std::vector<ZTXData> ranges(2 * count, ZTXData(LONG{0}, ZTX::kNull));
    // The position in the key of the attribute that `name` names, or -1.
    auto positionOf = [&](const ZTXString& name) {
        for (unsigned i = 0; i < count; ++i) {
            if (eq_nocase(key->GetAttributeP(i)->GetName(), name)) {
                return static_cast<int>(i);
            }
        }
        return -1;
    };
    // The name must be longer than the prefix, so "from" alone is not taken for a bound.
    // "fromCode" is looked up as "Code" and gives -1 if the key has no such attribute.
    auto bounded = [&](const ZTXString& name, const ZTXString& prefix) {
        return name.size() > prefix.size() && eq_nocase(name.substr(0, prefix.size()), prefix)
                   ? positionOf(name.substr(prefix.size()))
                   : -1;
    };
    // A bound is read as its attribute's value, as a list operation reads
    // it: a text that is none is refused, once, rather than sent to the
    // trail, which would find nothing and answer an empty list as success.
    auto bound = [&](int at, const ZTXData& value) {
        return value.As(key->GetAttributeP(static_cast<unsigned>(at))->GetType());
    };
    bool refused = false;
    for (const auto& [name, text] : pairs) {
        const ZTXData value(text);
        // The order of the tests decides what a name means: a key attribute's full name wins over
        // a prefixed one, and both over the limits of the period. A plain attribute name asks for
        // one value, so both bounds get it: with two key attributes, the second sets entries 1 and
        // 3. A later pair replaces what an earlier one set.
        if (const int at = positionOf(name); at >= 0) {
            ranges[static_cast<unsigned>(at)] = bound(at, value);
            ranges[count + static_cast<unsigned>(at)] = ranges[static_cast<unsigned>(at)];
        } else if (const int lower = bounded(name, kFrom); lower >= 0) {
            ranges[static_cast<unsigned>(lower)] = bound(lower, value);
        } else if (const int upper = bounded(name, kTo); upper >= 0) {
            ranges[count + static_cast<unsigned>(upper)] = bound(upper, value);
        } else if (eq_nocase(name, kFrom)) {
            // A period limit among the conditions takes the place of the `start` or `end`
            // argument.
            from = value.As(ZTX::kDateTime);
        } else if (eq_nocase(name, kTo)) {
            to = value.As(ZTX::kDateTime);
        } else if (!(eq_nocase(name, kMethodNameKey) && eq_nocase(text, kNetListMethod))) {
            ZTXAdapter::gAddError(ZTXErrorStr(kNetListSource, __LINE__, kNetListConditionRefused,
                                              D4Adapter::GetMessage(12012, name)));
            // The loop goes on after a refusal, so the caller learns of all unknown conditions at
            // once.
            refused = true;
        }
    }
    if (refused || ZTXAdapter::gGetErrorCount() != errorsBefore) {
        return ZTXIterator();
    }
    // The start may come from the argument or from a condition, so it can be checked only now.
    // Refusing it here gives a message of its own, whereas NewPeriod would raise a bare
    // E_INVALIDARG at the first step. An open end is allowed.
    if (from.IsNull()) {
        ZTXAdapter::gAddError(ZTXErrorStr(kNetListSource, __LINE__, kNetListConditionRefused,
                                          D4Adapter::GetMessage(12013, ZTXString(kFrom))));
        return ZTXIterator();
    }
    // Key number 0 is the key from which the ranges were laid out; the iterator looks it up again
    // by that number, so the two must agree.
    return (new D4NetListIterator(*this, from, to, key != nullptr ? 0 : -1, std::move(ranges)))
        ->NewIterator();
}
