/*
 * Sets up a named server delta that records changes to the objects of a class, and lets several
 * iterators read it. Initialize takes the delta's name, filter, class and fields from the
 * properties, looks the delta up in the root transaction, creates and starts it when it is not
 * there, then begins a merger on the handle. The iterators share that one handle, on which a
 * single object iteration is open at a time; reader_ tells whose it is, and NextChanged switches
 * it between them. Closing must end the iteration, then the merger, then release the handle.
 */
#include "VantDelta.h"

#include "NXApi.h"
#include "VantAdapter.h"
#include "VantClass.h"
#include "VantConnection.h"
#include "VantDeltaIterator.h"
#include "VantOutOfMemory.h"
#include "ZTXStatusHelpers.h"

namespace {

constexpr char16_t kDeltaSource[] = u"VantDelta";

// A condition handle released when it goes.
class OwnedCondition {
  public:
    explicit OwnedCondition(NXCONDITION_HDLS* condition) : condition_(condition) {}
    ~OwnedCondition() {
        if (condition_ != nullptr) {
            NXReleaseCondition(condition_);
        }
    }
    // A copy would release the same handle a second time.
    OwnedCondition(const OwnedCondition&) = delete;
    OwnedCondition& operator=(const OwnedCondition&) = delete;

    NXCONDITION_HDLS* Get() const { return condition_; }

  private:
    NXCONDITION_HDLS* condition_;
};

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

template <class... Arguments>
ZTXStatus Refused(unsigned line, LONG message, const Arguments&... arguments) {
    // The line is the caller's __LINE__, so the status points at the check that refused and not at
    // this helper.
    return VantAdapter::MessageStatus(ZTX::kError, kDeltaSource, line, message, arguments...);
}

ZTXStatus NotFollowed(unsigned line, const ZTXString& className, const ZTXString& fieldsText,
                      const ZTXString& filterText) {
    return Refused(line, 7008, className, fieldsText, filterText);
}

}  // namespace

const char16_t* VantDelta::GetPropertyName(Property property) {
    // The enumerator is the index here, so the order must match the values of Property.
    static constexpr const char16_t* kNames[kPropertyCount] = {
        u"DeltaName",
        u"DeltaFilter",
        u"DeltaClass",
        u"DeltaFields",
    };
    return property >= 0 && property < kPropertyCount ? kNames[property] : u"";
}

// Cuts at semicolons and commas, trims blanks and tabs from each piece and drops the empty ones.
// "Name; Code," gives "Name" and "Code": the piece after the last comma is empty. Blanks inside a
// name stay, and an empty text gives an empty list.
std::vector<ZTXString> SplitDeltaFields(const ZTXString& text) {
    std::vector<ZTXString> names;
    std::size_t begin = 0;
    while (begin <= text.size()) {
        std::size_t end = text.find_first_of(u";,", begin);
        if (end == ZTXString::npos) {
            end = text.size();
        }
        std::size_t first = begin;
        std::size_t last = end;
        while (first < last && IsBlank(text[first])) {
            ++first;
        }
        while (last > first && IsBlank(text[last - 1])) {
            --last;
        }
        if (last > first) {
            names.push_back(text.substr(first, last - first));
        }
        begin = end + 1;
    }
    return names;
}

ZTXStatus AddClassToDelta(const VantConnection& connection, NXDELTA_HDLS* delta,
                          const ZTXString& className, NXCONDITION_HDLS* filter,
                          const std::vector<ZTXString>& fieldNames, const ZTXString& fieldsText,
                          const ZTXString& filterText) {
    // Null for a class the connection does not list; its name then goes to the server as it is,
    // and the server decides.
    const auto* cls = dynamic_cast<const VantClass*>(connection.GetClassP(className, false));
    if (cls != nullptr && cls->vIsAbstract()) {
        // An abstract class has no objects of its own: its descendents are
        // followed.  Without any the delta would follow nothing and say
        // nothing of it.
        if (cls->GetDescendents().empty()) {
            return NotFollowed(__LINE__, className, fieldsText, filterText);
        }
        ZTXStatus status;
        // The loop goes on after a failure, so the status gathers what each descendent reported. A
        // descendent that is itself abstract is resolved by the same recursion.
        for (const VantClass* descendent : cls->GetDescendents()) {
            status.Add(AddClassToDelta(connection, delta, descendent->GetName(), filter, fieldNames,
                                       fieldsText, filterText));
        }
        return status;
    }
    // The call takes the condition it is given; the caller's stays whole
    // for the next class.
    NXCONDITION_HDLS* copy = filter != nullptr ? NXCloneCondition(filter) : nullptr;
    // Without this check a failed clone would pass as no filter, and the delta would follow every
    // object of the class.
    if (filter != nullptr && copy == nullptr) {
        return NotFollowed(__LINE__, className, fieldsText, filterText);
    }
    // These pointers borrow the text of fieldNames, which must stay unchanged until the call below
    // returns.
    std::vector<const NXChar*> names;
    for (const ZTXString& name : fieldNames) {
        names.push_back(name.c_str());
    }
    const int code = NXDeltaAddClass(delta, className.c_str(), copy, static_cast<int>(names.size()),
                                     names.data());
    if (code == 0) {
        return ZTXStatus();
    }
    // The server's reason goes with the message; a broken connection is no
    // refusal of the server, and is said as what it is.
    const ZTXStatus lost = connection.CommunicationFailure();
    if (lost.IsError()) {
        return VantAdapter::AnalyseError(connection, kDeltaSource, __LINE__, code, 3105,
                                         ZTX::kError);
    }
    ZTXStatus status = NotFollowed(__LINE__, className, fieldsText, filterText);
    const ZTXStatus reason =
        VantAdapter::AnalyseError(connection, kDeltaSource, __LINE__, code, 3105, ZTX::kError);
    // The caller sees one 7008 message that names the class, fields and filter, with the contexts
    // of the server's reason attached, instead of two separate errors.
    for (const ZTXStatus::Context& context : reason.GetVal(0).contexts) {
        status.SetContext(context.name, context.value);
    }
    return status;
}

VantDelta::VantDelta(VantConnection& connection, const ZTXCollection<ZTXProperty>& properties)
    : ZTXDelta(connection, properties) {}

VantDelta::~VantDelta() {
    // The iterators are not owned and may outlive the delta, so they are told before the handle
    // goes.
    for (VantDeltaIterator* iterator : iterators_) {
        iterator->DeltaGone();
    }
    Close();
}

void VantDelta::Close() {
    if (handle_ == nullptr) {
        return;
    }
    // The merger cannot end while an iteration is open.
    EndReading(reader_);
    NXDeltaMergerEnd(handle_);
    NXReleaseDelta(handle_);
    handle_ = nullptr;
    // The next Initialize may find an existing delta, and NextChanged must not then read it as one
    // created here.
    created_ = false;
}

// The cast holds because the constructor accepts nothing but a VantConnection.
VantConnection& VantDelta::GetVantConnection() const {
    return static_cast<VantConnection&>(GetConnection());
}

ZTXString VantDelta::PropertyText(Property property) const {
    const ZTXProperty* found = GetProperties().GetP(GetPropertyName(property));
    return found != nullptr ? found->Value().AsString() : ZTXString();
}

// Can be called again: the earlier handle is closed first, and the outcome is both kept in status_
// and returned.
ZTXStatus VantDelta::Initialize() {
    Close();
    status_ = SetUp();
    return status_;
}

// The properties are checked before the connection, so a missing name or class or an unreadable
// filter is reported even when the connection is closed.
ZTXStatus VantDelta::SetUp() {
    const ZTXString name = PropertyText(kDeltaName);
    if (name.empty()) {
        return Refused(__LINE__, 7006, GetPropertyName(kDeltaName));
    }
    const ZTXString filterText = PropertyText(kDeltaFilter);
    // Owns the parsed filter until SetUp returns; each class added to the delta gets a clone, so
    // this one is released exactly once on every path.
    const OwnedCondition filter(
        filterText.empty() ? nullptr : NXMakeNewConditionFromString(filterText.c_str()));
    if (!filterText.empty() && filter.Get() == nullptr) {
        return Refused(__LINE__, 7007, GetPropertyName(kDeltaFilter), filterText);
    }
    const ZTXString className = PropertyText(kDeltaClass);
    if (className.empty()) {
        return Refused(__LINE__, 7006, GetPropertyName(kDeltaClass));
    }
    const ZTXString fieldsText = PropertyText(kDeltaFields);
    if (!GetVantConnection().vIsValid()) {
        return ZTXError(kDeltaSource, __LINE__, 3018);
    }

    ZTXStatus status;
    int code = NXDeltaFind(GetVantConnection().GetRootTrn(), name.c_str(), &handle_);
    // Code 0 with no handle means that no delta has this name. Class, filter and fields are
    // applied only on this path; a delta that was found keeps its own definition.
    if (code == 0 && handle_ == nullptr) {
        status = Create(name, className, filter.Get(), filterText, fieldsText);
        if (status.IsError()) {
            return status;
        }
    }
    if (code == 0) {
        code = NXDeltaMergerBegin(handle_, nullptr);
    }
    return status.Add(
        VantAdapter::AnalyseError(GetVantConnection(), kDeltaSource, __LINE__, code, 3105));
}

// The classes are added before the start. On any failure the half-made delta is discarded, so that
// a later Initialize does not find it by name and take it for a complete one.
ZTXStatus VantDelta::Create(const ZTXString& name, const ZTXString& className,
                            NXCONDITION_HDLS* filter, const ZTXString& filterText,
                            const ZTXString& fieldsText) {
    const VantConnection& connection = GetVantConnection();
    int code = NXDeltaCreate(connection.GetRootTrn(), name.c_str(), &handle_);
    if (code == 0 && handle_ != nullptr) {
        const ZTXStatus added =
            AddClassToDelta(connection, handle_, className, filter, SplitDeltaFields(fieldsText),
                            fieldsText, filterText);
        if (added.IsError()) {
            Discard();
            return added;
        }
        code = NXDeltaStart(handle_);
        if (code == 0) {
            created_ = true;
            return added;
        }
    }
    // A create that answers 0 but gives no handle is still a failure, so -2 replaces the code that
    // would otherwise read as success.
    ZTXStatus status =
        VantAdapter::AnalyseError(connection, kDeltaSource, __LINE__, code != 0 ? code : -2, 3105);
    Discard();
    return status;
}

void VantDelta::Discard() {
    // The handle is released separately only when the delete fails; a successful delete is taken
    // to have used it up.
    if (handle_ != nullptr && NXDeltaDelete(handle_) != 0) {
        NXReleaseDelta(handle_);
    }
    handle_ = nullptr;
}

ZTXStatus VantDelta::vReset(ZTXCollection<ZTXProperty>&) {
    return VantStatusOf(kDeltaSource, __LINE__, [&]() -> ZTXStatus {
        // Without an open delta there is nothing to truncate, and the reset succeeds.
        if (handle_ != nullptr) {
            NXDeltaMergerTruncate(handle_);
        }
        return ZTXStatus();
    });
}

void VantDelta::Attach(VantDeltaIterator* iterator) {
    iterators_.insert(iterator);
}

void VantDelta::Detach(VantDeltaIterator* iterator) {
    // Must come before the erase: an iteration left open under this pointer could be mistaken for
    // that of a later iterator at the same address.
    EndReading(iterator);
    iterators_.erase(iterator);
}

// Gives the entry after the first `position` ones. While the same reader keeps calling, the open
// iteration simply advances and `position` is not looked at; it matters only when another reader,
// or none, held the iteration. A nonzero code is handed back as it came.
int VantDelta::NextChanged(const VantDeltaIterator* reader, int position, DeltaLObjInfo& info) {
    if (reader_ != reader) {
        EndReading(reader_);
        // A created delta lists every object it recorded, also one whose
        // recorded fields are back where they were.
        const int code = NXDeltaLObjItrBegin(handle_, u"", created_ ? 1 : 0, nullptr);
        if (code != 0) {
            return code;
        }
        // Set before the skipping, so that EndReading can end the iteration even if a skip fails.
        reader_ = reader;
        // Starts over from the first entry: with position 3, three entries are read and
        // overwritten in info, and the call below returns the fourth.
        for (int i = 0; i < position; ++i) {
            if (const int skipped = NXDeltaLObjItrNext(handle_, &info); skipped != 0) {
                return skipped;
            }
        }
    }
    return NXDeltaLObjItrNext(handle_, &info);
}

// Does nothing unless this reader holds the open iteration, so detaching one iterator leaves
// another's reading intact.
void VantDelta::EndReading(const VantDeltaIterator* reader) {
    if (reader != nullptr && reader_ == reader) {
        NXDeltaLObjItrEnd(handle_);
        reader_ = nullptr;
    }
}
