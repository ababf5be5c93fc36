/*
 * Plays an audit library for COM clients, as objects whose methods are declared by name and answer
 * wrong arguments with Java exceptions. A client fills a Period and Parameters, hands them to an
 * AuditCriteria and passes that to an AuditReader's initialize, which must come before reading,
 * since it fetches and filters the records. Each record leads through its tuple to the objects
 * before and after the change. The records come from an AuditSource, such as the one
 * StoreAuditSource builds over a store's changes.
 */
#include "AuditTrail.h"

#include <optional>
#include <utility>

#include "BusinessObjects.h"
#include "ComClasses.h"
#include "JavaObjects.h"
#include "Layer.h"
#include "ManagerFixture.h"

namespace tivano {

// NewAuditObject picks the class by its position in this table, so a new order here must be
// followed there. The entries are static text, which lets the factories below keep bare pointers
// to them.
const char16_t* const kAuditProgIds[5] = {u"audit.Period", u"audit.Parameter",
                                          u"audit.AuditCriteria", u"audit.AuditReader",
                                          u"audit.RecordStatus"};

namespace {

JavaException IllegalArgument(const std::u16string& what) {
    return JavaException{u"java.lang.IllegalArgumentException: " + what};
}

std::u16string VariantText(const VARIANT& value) {
    com::Variant text;
    // A null BSTR is a valid empty string in COM, but a string built from a null pointer is
    // undefined behaviour, so it is caught together with the failed conversion.
    if (!ConvertVariant(value, VT_BSTR, text) || text.Get().bstrVal == nullptr) {
        return std::u16string();
    }
    return text.Get().bstrVal;
}

// The object that a call was given, of the stand-in's class `T`.
template <class T>
T* Given(const VARIANT& argument, const char16_t* what) {
    // Another variant type, a null pointer and an object of another class all end in the
    // exception. The result is borrowed from the argument: a method that keeps it wraps it in a
    // com::Ptr.
    T* given = argument.vt == VT_DISPATCH ? dynamic_cast<T*>(argument.pdispVal) : nullptr;
    if (given == nullptr) {
        throw IllegalArgument(std::u16string(what) + u" expected");
    }
    return given;
}

std::optional<double> NumberIn(const std::u16string& text) {
    com::Variant number;
    if (!ConvertVariant(com::Variant(text).Get(), VT_R8, number)) {
        return std::nullopt;
    }
    return number.Get().dblVal;
}

// Whether `value` lies from `low` to `high`; an empty bound is open.
bool Within(const std::u16string& value, const std::u16string& low, const std::u16string& high) {
    // Two numbers are compared by value, anything else as text. With the high bound "10", "9" is
    // inside because 10 < 9 is false; as text, "10" would sort before "9" and shut it out. A value
    // equal to a bound is inside.
    auto before = [](const std::u16string& a, const std::u16string& b) {
        const std::optional<double> x = NumberIn(a);
        const std::optional<double> y = NumberIn(b);
        return x && y ? *x < *y : a < b;
    };
    return (low.empty() || !before(value, low)) && (high.empty() || !before(high, value));
}

class Period final : public JavaObject {
  public:
    Period() : JavaObject(u"audit.Period") {
        Declare(u"setFrom", VT_EMPTY, {VT_DISPATCH}, [this](std::span<const VARIANT> arguments) {
            from_ = Given<JavaDate>(arguments[0], u"a date")->Seconds();
            return com::Variant();
        });
        Declare(u"setTo", VT_EMPTY, {VT_DISPATCH}, [this](std::span<const VARIANT> arguments) {
            to_ = Given<JavaDate>(arguments[0], u"a date")->Seconds();
            return com::Variant();
        });
    }

    // Without a start the period holds nothing; without an end it stays open. From 100 with no
    // end, 100 is held and 99 is not.
    bool Holds(std::int64_t seconds) const {
        return from_ && seconds >= *from_ && (!to_ || seconds <= *to_);
    }

  private:
    std::optional<std::int64_t> from_;
    std::optional<std::int64_t> to_;
};

class Parameter final : public JavaObject {
  public:
    Parameter() : JavaObject(u"audit.Parameter") {
        for (const auto& setter : {std::pair{u"setFieldName", &field_},
                                   std::pair{u"setFrom", &from_}, std::pair{u"setTo", &to_}}) {
            // The setters differ only in the string they fill. Each callback copies the pointer to
            // it, as the loop's pairs are gone when a client calls.
            Declare(setter.first, VT_EMPTY, {VT_BSTR},
                    [text = setter.second](std::span<const VARIANT> arguments) {
                        *text = VariantText(arguments[0]);
                        return com::Variant();
                    });
        }
    }

    // Whether the object's member of the field has a value in the range.
    bool Holds(const BusinessObject& object) const {
        // The first member whose related column or name matches decides, and an object without one
        // fails. A value with no text form counts as empty: it passes a lone high bound of "z" but
        // lies before a low bound of "a".
        for (const MemberDescription& member : object.Description().members) {
            if (SameName(member.value.relatedColumn, field_) || SameName(member.name, field_)) {
                return Within(VariantText(object.Value(member.name).Get()), from_, to_);
            }
        }
        return false;
    }

  private:
    std::u16string field_;
    std::u16string from_;
    std::u16string to_;
};

class AuditCriteria final : public JavaObject {
  public:
    AuditCriteria() : JavaObject(u"audit.AuditCriteria") {
        // A second setPeriod replaces the first, while parameters add up. Both are kept as the
        // client's own objects, not as copies, so a setter called on them later still counts at
        // the next initialize.
        Declare(u"setPeriod", VT_EMPTY, {VT_DISPATCH}, [this](std::span<const VARIANT> arguments) {
            period_ = com::Ptr<Period>(Given<Period>(arguments[0], u"a period"));
            return com::Variant();
        });
        Declare(u"addParameter", VT_EMPTY, {VT_DISPATCH},
                [this](std::span<const VARIANT> arguments) {
                    parameters_.emplace_back(Given<Parameter>(arguments[0], u"a parameter"));
                    return com::Variant();
                });
        // Every record carries its whole objects: the fields named here
        // change nothing.
        Declare(u"addOutputFieldWithOldValue", VT_EMPTY, {VT_BSTR},
                [](std::span<const VARIANT>) { return com::Variant(); });
    }

    bool Holds(const AuditRecord& record) const {
        if (!period_ || !period_->Holds(record.seconds)) {
            return false;
        }
        // Parameters are tested on the state after the change or, for a removal, on the state
        // before it. A label changed from A to B is thus found by B and not by A.
        const BusinessObject* object =
            AsBusinessObject(record.current ? record.current.Get() : record.original.Get());
        for (const com::Ptr<Parameter>& parameter : parameters_) {
            if (object == nullptr || !parameter->Holds(*object)) {
                return false;
            }
        }
        return true;
    }

  private:
    com::Ptr<Period> period_;
    std::vector<com::Ptr<Parameter>> parameters_;
};

// A record's tuple: the objects of the change.
class Tuple final : public JavaObject {
  public:
    explicit Tuple(AuditRecord record) : JavaObject(u"audit.Tuple"), record_(std::move(record)) {
        Declare(u"getOriginal", VT_DISPATCH, {},
                [this](std::span<const VARIANT>) { return com::Variant(record_.original.Get()); });
    }
    const AuditRecord& Record() const { return record_; }

  private:
    AuditRecord record_;
};

class Record final : public JavaObject {
  public:
    explicit Record(AuditRecord record)
        : JavaObject(u"audit.AuditRecord"),
          tuple_(com::Ptr<Tuple>::Attach(new Tuple(std::move(record)))) {
        Declare(u"getTuple", VT_DISPATCH, {}, [this](std::span<const VARIANT>) {
            return com::Variant(static_cast<IDispatch*>(tuple_.Get()));
        });
    }
    LONG Status() const { return tuple_->Record().status; }

  private:
    com::Ptr<Tuple> tuple_;
};

// Walks once through the records that the last initialize selected. Before that there are none:
// hasMoreElements gives false and nextElement throws.
class AuditReader final : public JavaObject {
  public:
    explicit AuditReader(AuditSource source)
        : JavaObject(u"audit.AuditReader"), source_(std::move(source)) {
        Declare(u"initialize", VT_EMPTY, {VT_DISPATCH, VT_DISPATCH, VT_DISPATCH},
                [this](std::span<const VARIANT> arguments) {
                    Initialize(arguments);
                    return com::Variant();
                });
        Declare(u"hintNextBufferSize", VT_EMPTY, {VT_I4},
                [](std::span<const VARIANT>) { return com::Variant(); });
        Declare(u"hasMoreElements", VT_BOOL, {},
                [this](std::span<const VARIANT>) { return com::Variant(next_ < records_.size()); });
        Declare(u"nextElement", VT_DISPATCH, {}, [this](std::span<const VARIANT>) {
            if (next_ >= records_.size()) {
                throw JavaException{u"java.util.NoSuchElementException: no more records"};
            }
            // The record is copied into the new object, so it stays usable after the reader is
            // initialized again.
            auto made = com::Ptr<Record>::Attach(new Record(records_[next_++]));
            return com::Variant(static_cast<IDispatch*>(made.Get()));
        });
        // This getter and the next read only the tuple they are given, nothing of the reader. The
        // current object is null for a removal, the original for an addition.
        Declare(
            u"getCurrentObject", VT_DISPATCH, {VT_DISPATCH},
            [](std::span<const VARIANT> arguments) {
                return com::Variant(Given<Tuple>(arguments[0], u"a tuple")->Record().current.Get());
            });
        Declare(u"getOriginalObject", VT_DISPATCH, {VT_DISPATCH},
                [](std::span<const VARIANT> arguments) {
                    return com::Variant(
                        Given<Tuple>(arguments[0], u"a tuple")->Record().original.Get());
                });
    }

  private:
    // The arguments are checked before anything is reset, so a refused call leaves the earlier
    // records and the position as they were.
    void Initialize(std::span<const VARIANT> arguments) {
        if (arguments[0].vt != VT_DISPATCH || arguments[0].pdispVal == nullptr) {
            throw IllegalArgument(u"a manager expected");
        }
        // The sample only tells which class's changes are wanted; its values play no part.
        const BusinessObject* sample =
            arguments[1].vt == VT_DISPATCH ? AsBusinessObject(arguments[1].pdispVal) : nullptr;
        if (sample == nullptr) {
            throw IllegalArgument(u"a business object expected");
        }
        const AuditCriteria* criteria = Given<AuditCriteria>(arguments[2], u"criteria");
        records_.clear();
        next_ = 0;
        for (AuditRecord& record : source_(sample->Description())) {
            if (criteria->Holds(record)) {
                records_.push_back(std::move(record));
            }
        }
    }

    AuditSource source_;
    std::vector<AuditRecord> records_;
    std::size_t next_ = 0;
};

class RecordStatus final : public JavaObject {
  public:
    RecordStatus() : JavaObject(u"audit.RecordStatus") {
        Declare(u"RetrieveStatus", VT_I4, {VT_DISPATCH}, [](std::span<const VARIANT> arguments) {
            return com::Variant(Given<Record>(arguments[0], u"a record")->Status());
        });
    }
};

// The CLSID is derived from the ProgID, so that registering, unregistering and looking up agree
// without a stored list.
CLSID AuditClsid(std::u16string_view progId) {
    return GuidOfName(u"audit:" + std::u16string(progId));
}

// A new object of the audit class of `progId`, or null for another ProgID.
com::Ptr<IDispatch> NewAuditObject(std::u16string_view progId, const AuditSource& source) {
    IDispatch* made = nullptr;
    if (progId == kAuditProgIds[0]) {
        made = new Period();
    } else if (progId == kAuditProgIds[1]) {
        made = new Parameter();
    } else if (progId == kAuditProgIds[2]) {
        made = new AuditCriteria();
    } else if (progId == kAuditProgIds[3]) {
        made = new AuditReader(source);
    } else if (progId == kAuditProgIds[4]) {
        made = new RecordStatus();
    }
    return com::Ptr<IDispatch>::Attach(made);
}

}  // namespace

// The returned source shares ownership of the store and reads its changes anew at each call, so a
// later initialize also sees what was changed since.
AuditSource StoreAuditSource(std::shared_ptr<BusinessStore> store) {
    return [store](const ClassDescription& described) {
        StoreSession session(store);
        std::vector<AuditRecord> records;
        for (const StoredChange& change : store->Changes()) {
            const bool removed = change.action == StoredChange::kRemoved;
            if ((removed ? change.before : change.after).classId != described.id) {
                continue;
            }
            // The division gives the seconds that Period compares and cuts the fraction: a time of
            // 5999 becomes 5 and still lies in a period that ends at 5.
            AuditRecord record{change.time / 1000, 1, nullptr, nullptr};
            if (change.action != StoredChange::kAdded) {
                record.original = session.Image(change.id, change.before);
            }
            if (!removed) {
                record.current = session.Image(change.id, change.after);
            }
            // Status 3 thus goes with an original only, 2 with a current object only, and 1 with
            // both.
            record.status = removed ? 3 : (change.action == StoredChange::kAdded ? 2 : 1);
            records.push_back(std::move(record));
        }
        return records;
    };
}

void RegisterAuditClasses(AuditSource source) {
    for (const char16_t* progId : kAuditProgIds) {
        com::RegisterClass({AuditClsid(progId), progId, CLSCTX_INPROC_SERVER,
                            [progId, source](IUnknown*, REFIID iid, void** object) {
                                // The result cannot be null here, as progId comes from the table.
                                // QueryInterface adds the client's reference and the temporary
                                // pointer drops its own, which frees the object when the interface
                                // is refused.
                                return NewAuditObject(progId, source)->QueryInterface(iid, object);
                            }});
    }
}

void UnregisterAuditClasses() {
    for (const char16_t* progId : kAuditProgIds) {
        com::UnregisterClass(AuditClsid(progId));
    }
}

// Serves a client that asks for a class object directly, without RegisterAuditClasses. The factory
// keeps its own copy of the source, so the caller's need not outlive the call.
HRESULT GetAuditClassObject(const AuditSource& source, REFCLSID clsid, REFIID iid, void** object) {
    for (const char16_t* progId : kAuditProgIds) {
        if (AuditClsid(progId) == clsid) {
            return NewClassObject([progId, source](REFIID asked, void** made) {
                       return NewAuditObject(progId, source)->QueryInterface(asked, made);
                   })
                ->QueryInterface(iid, object);
        }
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

}  // namespace tivano
