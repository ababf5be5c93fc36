// The session's download of a class's global indexes (over its objects)
// and local indexes (its links to other classes).
//
// An index's fields are kept per class: a derived class that extends an
// ancestor's index, or a link whose field list differs for a target class,
// gets a list of its own that starts with the inherited fields.  Like the
// class and field downloads, each reads its whole answer aside and enters it
// into the catalogue only when the answer was read to its end.
#include <utility>
#include <vector>

#include "core/NXResultColumn.h"
#include "server/NXServerRequest.h"
#include "session/NXSESSIONImpl.h"

namespace {

bool SameName(const KCString& a, const KCString& b) {
    return a.Compare(b, KCString::kNoCase) == 0;
}

// Sets `flag` for the life of the object.
class FlagScope {
  public:
    explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagScope() { flag_ = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

  private:
    bool& flag_;
};

struct GlobalIndexColumns {
    explicit GlobalIndexColumns(const SQLCursorI& cursor)
        : indexName(cursor, KCString(u"indexName")),
          parentIndexClass(cursor, KCString(u"parentIndexClass")),
          isPrimary(cursor, KCString(u"isPrimary")),
          isUnique(cursor, KCString(u"isUnique")),
          isComputed(cursor, KCString(u"isComputed")),
          fieldName(cursor, KCString(u"fieldName")),
          isFieldAsc(cursor, KCString(u"isFieldAsc")) {}

    NXResultColumn indexName;
    NXResultColumn parentIndexClass;
    NXResultColumn isPrimary;
    NXResultColumn isUnique;
    NXResultColumn isComputed;
    NXResultColumn fieldName;
    NXResultColumn isFieldAsc;
};

// One row of the local-index answer.
struct LIExtKey {
    KCString indexName;
    KCString dstClassName;
    KCString parentIndexDstClass;
    bool isPrimary = false;
    bool isUnique = false;
    bool isNN = false;
    bool isComputed = false;
    bool isRequired = false;
    KCString refClassName;
    KCString refFieldName;
    KCString nnLinkName;
    KCString fieldName;
    bool isFieldAsc = false;
    bool isSkipField = false;

    NXIndex::Field AsField() const { return {fieldName, isFieldAsc, isSkipField}; }
    // Rows of one group give one index's fields for one target class.
    bool SameGroup(const LIExtKey& other) const {
        return SameName(indexName, other.indexName) && SameName(dstClassName, other.dstClassName) &&
               SameName(parentIndexDstClass, other.parentIndexDstClass);
    }
    // Deferred rows that extend the same list.
    bool SameList(const LIExtKey& other) const {
        return SameName(indexName, other.indexName) && SameName(dstClassName, other.dstClassName);
    }
};

struct LocalIndexColumns {
    explicit LocalIndexColumns(const SQLCursorI& cursor)
        : indexName(cursor, KCString(u"indexName")),
          dstClassName(cursor, KCString(u"dstClassName")),
          parentIndexDstClass(cursor, KCString(u"parentIndexDstClass")),
          isPrimary(cursor, KCString(u"isPrimary")),
          isUnique(cursor, KCString(u"isUnique")),
          isNN(cursor, KCString(u"isNN")),
          isComputed(cursor, KCString(u"isComputed")),
          isRequired(cursor, KCString(u"isRequired")),
          refClassName(cursor, KCString(u"refClassName")),
          refFieldName(cursor, KCString(u"refFieldName")),
          nnLinkName(cursor, KCString(u"nnLinkName")),
          fieldName(cursor, KCString(u"fieldName")),
          isFieldAsc(cursor, KCString(u"isFieldAsc")),
          isSkipField(cursor, KCString(u"isSkipField")) {}

    LIExtKey Read() const {
        return {indexName.Text(),    dstClassName.Text(), parentIndexDstClass.Text(),
                isPrimary.Bool(),    isUnique.Bool(),     isNN.Bool(),
                isComputed.Bool(),   isRequired.Bool(),   refClassName.Text(),
                refFieldName.Text(), nnLinkName.Text(),   fieldName.Text(),
                isFieldAsc.Bool(),   isSkipField.Bool()};
    }

    NXResultColumn indexName;
    NXResultColumn dstClassName;
    NXResultColumn parentIndexDstClass;
    NXResultColumn isPrimary;
    NXResultColumn isUnique;
    NXResultColumn isNN;
    NXResultColumn isComputed;
    NXResultColumn isRequired;
    NXResultColumn refClassName;
    NXResultColumn refFieldName;
    NXResultColumn nnLinkName;
    NXResultColumn fieldName;
    NXResultColumn isFieldAsc;
    NXResultColumn isSkipField;
};

// The link that the first row of a group describes, owned by `cls`.
KCSmartPtr<NXIndex> MakeLink(NXClass& cls, const LIExtKey& row) {
    KCSmartPtr<NXIndex> link(new NXIndex(row.indexName, &cls, false));
    link->isPrimary = row.isPrimary ? 1 : 0;
    link->isUnique = row.isUnique ? 1 : 0;
    link->isNN = row.isNN ? 1 : 0;
    link->isComputed = row.isComputed ? 1 : 0;
    link->isRequired = row.isRequired ? 1 : 0;
    link->refClassName = row.refClassName;
    link->nnLinkName = row.nnLinkName;
    // Links to transactions and their operations name no field.
    if (!SameName(row.refClassName, KCString(u"_DBTransaction")) &&
        !SameName(row.refClassName, KCString(u"_DBTrnOperation"))) {
        link->refFieldName = row.refFieldName;
    }
    return link;
}

// Resolves the deferred rows of a local-index answer in passes: each pass
// takes the keys whose extended list is complete, gives their target class a
// list that starts with the extended one and goes on with their fields, and
// drops them.  False when keys remain that can never be resolved, or when a
// key names a link that the answer did not define.
bool ResolveDeferredLinks(NXSESSIONImpl& session, const std::vector<KCSmartPtr<NXIndex>>& links,
                          std::vector<LIExtKey>& deferred) {
    // A key waits while the list it extends may still grow: while its
    // extended class is the target class of a key still waiting, or
    // descends from one.
    auto waits = [&](const LIExtKey& key) {
        for (const LIExtKey& other : deferred) {
            if (session.NXIsDescendentOf(key.parentIndexDstClass, other.dstClassName) != 0) {
                return true;
            }
        }
        return false;
    };
    while (!deferred.empty()) {
        bool progress = false;
        std::size_t position = 0;
        while (position < deferred.size()) {
            const LIExtKey key = deferred[position];
            std::size_t end = position + 1;
            while (end < deferred.size() && deferred[end].SameList(key)) {
                ++end;
            }
            if (waits(key)) {
                position = end;
                continue;
            }
            NXIndex* link = nullptr;
            for (auto made = links.rbegin(); made != links.rend() && link == nullptr; ++made) {
                if (SameName((*made)->name, key.indexName)) {
                    link = made->get();
                }
            }
            if (link == nullptr) {
                return false;
            }
            if (NXClass* target = session.FindClass(key.dstClassName)) {
                const NXIndex::FieldList inherited =
                    link->GetFieldVR(session.FindClass(key.parentIndexDstClass));
                NXIndex::FieldList& list = link->fieldsByClass[target];
                list.insert(list.begin(), inherited.begin(), inherited.end());
                for (std::size_t i = position; i < end; ++i) {
                    list.push_back(deferred[i].AsField());
                }
            }
            deferred.erase(deferred.begin() + static_cast<std::ptrdiff_t>(position),
                           deferred.begin() + static_cast<std::ptrdiff_t>(end));
            progress = true;
        }
        // Keys that wait for each other can never be resolved.
        if (!progress) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool NXSESSIONImpl::DownloadGlobalIndexes(NXClass& cls) {
    if (cls.globalIndexesDownloaded) {
        return true;
    }
    if (cls.parent != nullptr && !DownloadGlobalIndexes(*cls.parent)) {
        return false;
    }
    // An answer that names this class's own index as the one it extends
    // would otherwise start this download again inside itself, for ever.
    if (cls.indexDownloadRunning) {
        return false;
    }
    FlagScope running(cls.indexDownloadRunning);
    return ReadGlobalIndexes(cls);
}

bool NXSESSIONImpl::ReadGlobalIndexes(NXClass& cls) {
    NXServerRequest request(*connection_, *this);
    if (!request.Query(globalIndexStatement_,
                       KCString(u"CALL ListGlobalIndexes( ClassName: :ClassName )"),
                       {{u"ClassName", SQLValue(cls.name)}})) {
        return false;
    }
    const GlobalIndexColumns columns(request.Cursor());
    if (!columns.indexName.Found()) {
        return false;
    }
    std::vector<KCSmartPtr<NXIndex>> created;
    // Indexes of other classes that this class extends, with its own list.
    std::vector<std::pair<NXIndex*, NXIndex::FieldList>> extended;
    while (!request.End()) {
        const KCString indexName = columns.indexName.Text();
        const KCString extendedClass = columns.parentIndexClass.Text();
        KCSmartPtr<NXIndex> index;
        NXIndex* base = nullptr;
        NXIndex::FieldList fields;
        if (extendedClass.empty()) {
            index = new NXIndex(indexName, &cls, true);
            index->isPrimary = columns.isPrimary.Bool() ? 1 : 0;
            index->isUnique = columns.isUnique.Bool() ? 1 : 0;
            index->isComputed = columns.isComputed.Bool() ? 1 : 0;
        } else {
            // The list starts with the fields that the nearest ancestor has.
            // A group that extends what the catalogue does not know is read
            // past.
            NXClass* baseClass = FindClass(extendedClass);
            base = baseClass != nullptr ? FindIndex(baseClass, indexName) : nullptr;
            if (base != nullptr) {
                fields = base->GetFieldVR(&cls);
            }
        }
        do {
            const KCString fieldName = columns.fieldName.Text();
            if (!fieldName.empty()) {
                fields.push_back({fieldName, columns.isFieldAsc.Bool(), false});
            }
            if (!request.Next()) {
                return false;
            }
        } while (!request.End() && SameName(columns.indexName.Text(), indexName));
        if (index) {
            index->fieldsByClass[&cls] = std::move(fields);
            created.push_back(index);
        } else if (base != nullptr) {
            extended.emplace_back(base, std::move(fields));
        }
    }
    for (const KCSmartPtr<NXIndex>& index : created) {
        cls.AddIndex(index);
    }
    for (auto& [base, fields] : extended) {
        base->fieldsByClass[&cls] = std::move(fields);
    }
    cls.globalIndexesDownloaded = true;
    return true;
}

bool NXSESSIONImpl::DownloadLocalIndexes(NXClass& cls) {
    if (cls.localIndexesDownloaded) {
        return true;
    }
    if (cls.parent != nullptr && !DownloadLocalIndexes(*cls.parent)) {
        return false;
    }
    return ReadLocalIndexes(cls);
}

bool NXSESSIONImpl::ReadLocalIndexes(NXClass& cls) {
    NXServerRequest request(*connection_, *this);
    if (!request.Query(localIndexStatement_,
                       KCString(u"CALL ListLocalIndexes( SrcClassName: :SrcClassName )"),
                       {{u"SrcClassName", SQLValue(cls.name)}})) {
        return false;
    }
    const LocalIndexColumns columns(request.Cursor());
    if (!columns.indexName.Found()) {
        return false;
    }
    // In the order made; of equal names the newest is the class's first.
    std::vector<KCSmartPtr<NXIndex>> created;
    // Rows that extend the field list of another target class, resolved
    // once every list they build on is complete.
    std::vector<LIExtKey> deferred;
    while (!request.End()) {
        const LIExtKey first = columns.Read();
        KCSmartPtr<NXIndex> link;
        NXIndex::FieldList fields;
        if (first.parentIndexDstClass.empty()) {
            link = MakeLink(cls, first);
        }
        LIExtKey row = first;
        while (true) {
            if (!link) {
                deferred.push_back(row);
            } else if (!row.fieldName.empty()) {
                fields.push_back(row.AsField());
            }
            if (!request.Next()) {
                return false;
            }
            if (request.End()) {
                break;
            }
            row = columns.Read();
            if (!row.SameGroup(first)) {
                break;
            }
        }
        if (link) {
            if (NXClass* target = FindClass(first.dstClassName)) {
                link->fieldsByClass[target] = std::move(fields);
            }
            created.push_back(link);
        }
    }
    if (!ResolveDeferredLinks(*this, created, deferred)) {
        return false;
    }
    for (const KCSmartPtr<NXIndex>& link : created) {
        cls.AddIndex(link);
    }
    cls.localIndexesDownloaded = true;
    return true;
}
