// VantClass's operations on its objects: lookup by condition, count,
// deletion, and the iterators.
#include <utility>

#include "KCCondition.h"
#include "NXApi.h"
#include "VantAdapter.h"
#include "VantClass.h"
#include "VantConnection.h"
#include "VantIterator.h"
#include "VantObject.h"
#include "VantOutOfMemory.h"
#include "VantTransaction.h"
#include "ZTXAdapter.h"
#include "ZTXNoCase.h"
#include "ZTXStatusHelpers.h"

namespace {

constexpr char16_t kClassOperationsSource[] = u"VantClass";

// A condition handle released at the end of the scope unless handed on to
// a call that takes it over.
class HeldCondition {
  public:
    explicit HeldCondition(NXCONDITION_HDLS* condition) : condition_(condition) {}
    ~HeldCondition() {
        if (condition_ != nullptr) {
            NXReleaseCondition(condition_);
        }
    }
    HeldCondition(const HeldCondition&) = delete;
    HeldCondition& operator=(const HeldCondition&) = delete;

    NXCONDITION_HDLS* Get() const { return condition_; }
    // For a call that releases the condition itself.
    NXCONDITION_HDLS* Release() { return std::exchange(condition_, nullptr); }

  private:
    NXCONDITION_HDLS* condition_;
};

// Whether a side of a comparison names a field: its first segment is a
// plain name (a chain's first segment), not a number, a text, a date-time,
// a truth value or a class in brackets (whose chains are the server's to
// resolve).
bool NamesField(const KCString& side, KCString& first) {
    const std::size_t dot = side.Find(u".");
    first = dot == KCString::npos ? side : side.Left(dot);
    if (first.empty() || (first[0] >= u'0' && first[0] <= u'9')) {
        return false;
    }
    for (char16_t c : first.str()) {
        if (!(c == u'_' || (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') ||
              (c >= u'A' && c <= u'Z'))) {
            return false;
        }
    }
    return !ZTXNoCase::IsEqual(first.str(), u"TRUE") && !ZTXNoCase::IsEqual(first.str(), u"FALSE");
}

// The first name compared in `condition` that names a field and is no
// attribute of `cls`; empty when there is none.  The field of a comparison
// is its left side, or its right side when the left is a value
// ("5000 <= creditLimit"); a name on the right of a field may be a value of
// the language and is left to the client API.
KCString UnknownName(const KCCondition& condition, const ZTXClass& cls) {
    if (condition.GetOperator() != KCCondition::kNoOperator) {
        KCString first;
        if (NamesField(condition.GetFieldName(), first) ||
            (condition.GetValueKind() == KCCondition::kExpression &&
             NamesField(condition.GetValue(), first))) {
            if (cls.GetAttributeOrder(first.str()) < 0) {
                return first;
            }
        }
    }
    for (std::size_t i = 0; i < condition.GetNbSubCondition(); ++i) {
        const KCString unknown = UnknownName(condition.GetSubCondition(i), cls);
        if (!unknown.empty()) {
            return unknown;
        }
    }
    return KCString();
}

}  // namespace

NXCONDITION_HDLS* VantClass::MakeCondition(const ZTXString& text, ZTXStatus& refused) const {
    refused = ZTXStatus();
    if (text.empty()) {
        return nullptr;
    }
    // Only what the core library reads is looked through; the rest of the
    // condition language is left to the client API.
    KCCondition parsed;
    if (parsed.FromString(KCString(text))) {
        const KCString unknown = UnknownName(parsed, *this);
        if (!unknown.empty()) {
            refused = VantAdapter::MessageStatus(ZTX::kError, kClassOperationsSource, __LINE__,
                                                 7060, text, unknown.str(), GetName());
            return nullptr;
        }
    }
    NXCONDITION_HDLS* condition = NXMakeNewConditionFromString(text.c_str());
    if (condition == nullptr) {
        refused =
            VantAdapter::MessageStatus(ZTX::kError, kClassOperationsSource, __LINE__, 7001, text);
    }
    return condition;
}

VantTransaction* VantClass::CurrentTransaction() const {
    const auto* connection = static_cast<const VantConnection*>(GetConnection());
    return connection != nullptr ? connection->CurrentVantTransactionP() : nullptr;
}

ZTXObject VantClass::vGetObject(const ZTXString& condition) {
    return VantResultOr<ZTXObject>(
        ZTXObject(), kClassOperationsSource, __LINE__, [&]() -> ZTXObject {
            if (type_ == ZTX::kLinkClass) {
                ZTXAdapter::gAddError(ZTXError(kClassOperationsSource, __LINE__, 3054));
                return ZTXObject();
            }
            const auto* connection = static_cast<const VantConnection*>(GetConnection());
            if (connection == nullptr) {
                return ZTXObject();
            }
            ZTXStatus refused;
            HeldCondition held(MakeCondition(condition, refused));
            if (held.Get() == nullptr) {
                ZTXAdapter::gAddError(refused.IsSuccess() ? VantAdapter::MessageStatus(
                                                                ZTX::kError, kClassOperationsSource,
                                                                __LINE__, 7001, condition)
                                                          : refused);
                return ZTXObject();
            }
            const VantConnection::FailureWatch watch;
            NXOBJHDL_HDLS* handle =
                NXFindObject(connection->GetReadTrnHandle(), tableName_.c_str(), held.Release());
            VantObject* found = handle != nullptr ? ObjectOf(handle) : nullptr;
            if (found == nullptr) {
                // A broken connection finds nothing either; the framework learns
                // which of the two it was.
                if (const ZTXStatus lost = watch.Failure(); lost.IsError()) {
                    ZTXAdapter::gAddError(lost);
                }
                return ZTXObject();
            }
            return found->NewObject();
        });
}

int VantClass::vGetCount(const ZTXString& condition) const {
    return VantResultOr<int>(-1, kClassOperationsSource, __LINE__, [&]() -> int {
        const auto* connection = static_cast<const VantConnection*>(GetConnection());
        if (type_ == ZTX::kLinkClass || connection == nullptr) {
            return -1;
        }
        NXSORTHDL_HDLS* sort = nullptr;
        if (!condition.empty()) {
            ZTXStatus refused;
            HeldCondition filter(MakeCondition(condition, refused));
            // Counted without its filter, the count would be of other objects.
            if (filter.Get() == nullptr) {
                ZTXAdapter::gAddError(refused);
                return -1;
            }
            // Only memory fails the client here.
            sort = NXGetNewSortHandle();
            if (sort == nullptr) {
                VantReportOutOfMemory(kClassOperationsSource, __LINE__);
                return -1;
            }
            NXSetFilterCondition(sort, filter.Release());
        }
        if (VantTransaction* transaction = CurrentTransaction()) {
            transaction->FlushBatch(this);
        }
        const VantConnection::FailureWatch watch;
        NXCURHDL_HDLS* cursor = NXCreateCursor(connection->GetReadTrnHandle(), tableName_.c_str(),
                                               nullptr, 0, u"", sort);
        int count = -1;
        if (cursor != nullptr) {
            count = NXGetCount(cursor);
            NXReleaseCursor(cursor);
            if (const ZTXStatus lost = watch.Failure(); count < 0 && lost.IsError()) {
                ZTXAdapter::gAddError(lost);
            }
        } else {
            ZTXAdapter::gAddError(VantIterator::CursorFailure(
                *connection, watch, kClassOperationsSource, __LINE__, ZTX::kError));
        }
        NXReleaseSortHandle(sort);
        return count;
    });
}

ZTXStatus VantClass::vDeleteObject(unsigned keyNo, const std::vector<ZTXData>& keyValues) {
    return VantStatusOf(kClassOperationsSource, __LINE__, [&]() -> ZTXStatus {
        if (type_ == ZTX::kLinkClass) {
            return ZTXError(kClassOperationsSource, __LINE__, 3055, tableName_);
        }
        const VantConnection::FailureWatch watch;
        VantObject* found = FindObjectP(keyNo, keyValues);
        if (found == nullptr) {
            // A broken connection finds nothing either: nothing found is no
            // answer then.
            if (const ZTXStatus lost = watch.Failure(); lost.IsError()) {
                return lost;
            }
            return ZTXError(kClassOperationsSource, __LINE__, 3037);
        }
        // The handle owns the object from here on.
        ZTXObject held = found->NewObject();
        return held.Delete();
    });
}

ZTXStatus VantClass::vDeleteObjects(const ZTXString& condition) {
    return VantStatusOf(kClassOperationsSource, __LINE__, [&]() -> ZTXStatus {
        VantTransaction* transaction = CurrentTransaction();
        if (transaction == nullptr) {
            return ZTXError(kClassOperationsSource, __LINE__, 3042);
        }
        if (type_ == ZTX::kLinkClass) {
            return ZTXError(kClassOperationsSource, __LINE__, 3055, tableName_);
        }
        transaction->FlushBatch(this);
        ZTXStatus refused;
        HeldCondition held(MakeCondition(condition, refused));
        // Without its condition the deletion would take every object of the
        // class.
        if (!refused.IsSuccess()) {
            return refused;
        }
        const int code =
            NXDestroyAll(transaction->GetTrnHandle(), tableName_.c_str(), held.Release(), nullptr);
        transaction->GetVantConnection().GetChanges().WroteAny();
        return VantAdapter::AnalyseError(transaction->GetVantConnection(), kClassOperationsSource,
                                         __LINE__, code, 3037);
    });
}

ZTXIterator VantClass::vGetIterator(const ZTXString& condition, const ZTXString& orderBy,
                                    unsigned fetchSize) {
    return VantResultOr<ZTXIterator>(
        ZTXIterator(), kClassOperationsSource, __LINE__, [&]() -> ZTXIterator {
            if (type_ == ZTX::kLinkClass) {
                ZTXAdapter::gAddError(ZTXError(kClassOperationsSource, __LINE__, 3054));
                return ZTXIterator();
            }
            return (new VantIterator(*this, condition, orderBy, fetchSize))->NewIterator();
        });
}

ZTXIterator VantClass::vGetIterator(unsigned keyNo,
                                    const std::vector<std::vector<ZTXData>>& keyValueSets,
                                    unsigned fetchSize) {
    return VantResultOr<ZTXIterator>(
        ZTXIterator(), kClassOperationsSource, __LINE__, [&]() -> ZTXIterator {
            if (type_ == ZTX::kLinkClass) {
                ZTXAdapter::gAddError(ZTXError(kClassOperationsSource, __LINE__, 3054));
                return ZTXIterator();
            }
            const ZTXKey* key = GetKeyP(keyNo);
            if (key == nullptr) {
                ZTXAdapter::gAddError(ZTXError(kClassOperationsSource, __LINE__, 3071, keyNo));
                return ZTXIterator();
            }
            // No sets select no object; an empty condition would select them all.
            if (keyValueSets.empty()) {
                return ZTXIterator();
            }
            KCCondition condition;
            for (const std::vector<ZTXData>& values : keyValueSets) {
                ZTXString text;
                KCCondition term;
                const ZTXStatus made = ConditionFromKey(*key, values, text);
                // A set that gives no term would widen the iteration to every
                // object.
                if (!made.IsSuccess() || !term.FromString(KCString(text))) {
                    ZTXAdapter::gAddError(made.IsSuccess()
                                              ? VantAdapter::MessageStatus(ZTX::kError,
                                                                           kClassOperationsSource,
                                                                           __LINE__, 7001, text)
                                              : made);
                    return ZTXIterator();
                }
                condition |= term;
            }
            return (new VantIterator(*this, condition.ToString(true).str(), ZTXString(), fetchSize))
                ->NewIterator();
        });
}
