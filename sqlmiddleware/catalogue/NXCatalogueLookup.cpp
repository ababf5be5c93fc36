// The session's lookups in its catalogue of classes: classes by name, id and
// NN link name, fields by name and by path, indexes, the long names of an
// index's fields, and the class of an object through the server's
// object-class cache.
#include <algorithm>
#include <utility>
#include <vector>

#include "SQLCLIError.h"
#include "core/NXResultColumn.h"
#include "errors/NXErrors.h"
#include "server/NXSERVERImpl.h"
#include "session/NXSESSIONImpl.h"
#include "transaction/NXTRNHDLImpl.h"

namespace {

// Classes whose objects the cache may not answer for: the server decides
// their objects' class anew each time.
constexpr LONG kUncachedClassFlags = kNXClassVirtual | kNXClassComputed | kNXClassTransient;

// Whether a path element names a class ("[Order]"), and which.
bool IsClassElement(const KCString& element, KCString& className) {
    const std::size_t length = element.length();
    if (length < 2 || element[0] != u'[' || element[length - 1] != u']') {
        return false;
    }
    className = element.Mid(1, length - 2);
    return true;
}

// What the lookups answer when the server names a class the catalogue does
// not have.
SQLErrorPtr UnknownClassError() {
    return SQLErrorPtr(new SQLCLIError(NXRC_UNDEFINED_ERROR, KCString(), SQLErrorI::SEV_ERROR));
}

// A field list being written out for a class.  The names it gives depend on
// nothing else, so meeting the same pair again inside its own expansion
// would repeat it for ever.
using Expansion = std::pair<const NXClass*, const NXIndex::FieldList*>;

// Appends the long names of `fields` of `cls`.  `expanding` holds the lists
// being written out around this one: a reference that leads back to one of
// them stays a name of its own.
void AppendLongNames(NXSESSIONImpl& session, NXClass* cls, const NXIndex::FieldList& fields,
                     const KCString& prefix, std::vector<KCString>& out,
                     std::vector<Expansion>& expanding) {
    for (const NXIndex::Field& entry : fields) {
        const NXField* field = cls != nullptr ? session.FindField(cls, entry.name) : nullptr;
        NXClass* referenced = field != nullptr && !field->refClassName.empty()
                                  ? session.FindClass(field->refClassName)
                                  : nullptr;
        const NXIndex* primary =
            referenced != nullptr ? session.FindPrimaryIndex(referenced, false) : nullptr;
        const Expansion next(referenced,
                             primary != nullptr ? &primary->GetFieldVR(referenced) : nullptr);
        if (primary == nullptr ||
            std::find(expanding.begin(), expanding.end(), next) != expanding.end()) {
            out.push_back(prefix + entry.name);
            continue;
        }
        expanding.push_back(next);
        AppendLongNames(session, referenced, *next.second, prefix + entry.name + KCString(u"."),
                        out, expanding);
        expanding.pop_back();
    }
}

}  // namespace

NXClass* NXSESSIONImpl::FindClass(const KCString& name) {
    if (!DownloadClasses()) {
        return nullptr;
    }
    auto found = classesByName_.find(name);
    return found != classesByName_.end() ? found->second.get() : nullptr;
}

NXClass* NXSESSIONImpl::FindClass(LONG id) {
    if (!DownloadClasses()) {
        return nullptr;
    }
    auto found = classesById_.find(id);
    return found != classesById_.end() ? found->second.get() : nullptr;
}

NXClass* NXSESSIONImpl::FindClassFromNNLinkName(const KCString& linkName) {
    auto found = classesByNNLinkName_.find(linkName);
    if (found == classesByNNLinkName_.end()) {
        return nullptr;
    }
    NXClass* cls = found->second.get();
    return DownloadFields(*cls) ? cls : nullptr;
}

NXField* NXSESSIONImpl::FindField(NXClass* cls, const KCString& name, NXClass** definer) {
    for (; cls != nullptr; cls = cls->parent) {
        if (!DownloadFields(*cls)) {
            return nullptr;
        }
        if (NXField* field = cls->FindOwnField(name)) {
            if (definer != nullptr) {
                *definer = cls;
            }
            return field;
        }
    }
    return nullptr;
}

NXClass* NXSESSIONImpl::FindTargetClass(NXClass* start, const std::vector<KCString>& path) {
    NXClass* current = start;
    for (const KCString& element : path) {
        KCString className;
        if (IsClassElement(element, className)) {
            current = FindClass(className);
        } else {
            const NXField* field = FindField(current, element);
            if (field == nullptr || field->refClassName.empty()) {
                return nullptr;
            }
            current = FindClass(field->refClassName);
        }
        if (current == nullptr) {
            return nullptr;
        }
    }
    return current;
}

NXField* NXSESSIONImpl::FindField(NXClass* start, const std::vector<KCString>& path) {
    NXClass* current = start;
    NXField* result = nullptr;
    for (const KCString& element : path) {
        KCString className;
        if (IsClassElement(element, className)) {
            result = nullptr;
            current = FindClass(className);
            continue;
        }
        result = FindField(current, element);
        if (result != nullptr) {
            current = result->refClassName.empty() ? nullptr : FindClass(result->refClassName);
        }
    }
    return result;
}

NXIndex* NXSESSIONImpl::FindIndex(NXClass* cls, const KCString& name) {
    for (; cls != nullptr; cls = cls->parent) {
        if (!DownloadLocalIndexes(*cls) || !DownloadGlobalIndexes(*cls)) {
            return nullptr;
        }
        if (NXIndex* index = cls->FindOwnIndex(name)) {
            return index;
        }
    }
    return nullptr;
}

NXIndex* NXSESSIONImpl::FindPrimaryIndex(NXClass* cls, bool inAncestors) {
    for (NXClass* examined = cls; examined != nullptr;
         examined = inAncestors ? examined->parent : nullptr) {
        if (!examined->primaryIndex && !examined->primaryIndexName.empty()) {
            // Without a defining class the index is looked for from the class
            // asked about, not from the ancestor examined.
            NXClass* definer =
                examined->primarySrcClass.empty() ? cls : FindClass(examined->primarySrcClass);
            if (definer != nullptr) {
                examined->primaryIndex = FindIndex(definer, examined->primaryIndexName);
            }
        }
        if (examined->primaryIndex) {
            return examined->primaryIndex.get();
        }
    }
    return nullptr;
}

void NXSESSIONImpl::BuildLongIndexFields(NXClass* cls, const NXIndex::FieldList& fields,
                                         const KCString& prefix, std::vector<KCString>& out) {
    std::vector<Expansion> expanding{{cls, &fields}};
    AppendLongNames(*this, cls, fields, prefix, out, expanding);
}

NXClass* NXSESSIONImpl::FindObjectClass(const NXTRNHDLImpl& transaction, LONG objectId,
                                        SQLErrorPtr& error) {
    error = nullptr;
    KCSemLock<KCCriticalSection> cacheLock(server_.ObjectClassLock());
    NXObjectClassMru& cache = server_.ObjectClasses();
    if (const NXMruObjectClass* entry = cache.FindByName(static_cast<ULONG>(objectId))) {
        NXClass* cls = FindClass(entry->classId);
        if (cls == nullptr) {
            error = UnknownClassError();
            return nullptr;
        }
        if ((cls->flags & kUncachedClassFlags) == 0) {
            cache.Get(entry->slot);
            return cls;
        }
    }

    KCString className;
    if (!AskObjectClassName(transaction, objectId, className, error)) {
        return nullptr;
    }
    NXClass* cls = className.empty() ? nullptr : FindClass(className);
    if (cls == nullptr) {
        error = UnknownClassError();
        return nullptr;
    }
    AddObjectClass(cls->id, objectId);
    return cls;
}

bool NXSESSIONImpl::AskObjectClassName(const NXTRNHDLImpl& transaction, LONG objectId,
                                       KCString& className, SQLErrorPtr& error) {
    KCSemLock<KCCriticalSection> statementLock(statementLock_);
    SQLStatementI& statement = Statement(kGetClassNameFromObjID);
    SQLParamI* objId = statement.FindParam(KCString(u"ObjID"));
    SQLParamI* trnName = statement.FindParam(KCString(u"TrnName"));
    const bool ran = objId != nullptr && trnName != nullptr &&
                     objId->SetValue(SQLValue::Of<SQLValueI::LONG>(objectId), error) &&
                     !IsFailure(error) && trnName->SetValue(SQLValue(transaction.Name()), error) &&
                     !IsFailure(error) && statement.Execute(nullptr, error) && !IsFailure(error);
    if (!ran) {
        if (!IsFailure(error)) {
            error = UnknownClassError();
        }
        DispatchEvent(error);
        return false;
    }
    // An answer without a row names no class.
    KCSmartPtr<SQLCursorI> cursor = statement.GetCursor();
    className = cursor != nullptr && !cursor->End()
                    ? NXResultColumn(*cursor, KCString(u"ClassName")).Text()
                    : KCString();
    return true;
}

void NXSESSIONImpl::AddObjectClass(LONG classId, LONG objectId) {
    KCSemLock<KCCriticalSection> lock(server_.ObjectClassLock());
    ULONG slot = kSQLMruNone;
    server_.ObjectClasses().Add(slot, NXMruObjectClass{objectId, classId, kSQLMruNone});
}
