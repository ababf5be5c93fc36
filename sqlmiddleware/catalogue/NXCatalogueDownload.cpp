// The session's download of the class hierarchy and of each class's own
// fields.
//
// An answer is read to its end before anything of it enters the catalogue:
// a download that fails midway keeps nothing, so the next lookup asks again
// and never finds half a hierarchy, or a class's fields twice.
#include <map>
#include <unordered_map>
#include <vector>

#include "core/NXResultColumn.h"
#include "core/NXSqlText.h"
#include "server/NXSERVERImpl.h"
#include "server/NXServerRequest.h"
#include "session/NXSESSIONImpl.h"

namespace {

// Fills the session's class catalogue from the server's ListClasses and ListFields calls. For each
// answer a column struct looks its columns up by name once, and its Read then builds one object
// from the row the cursor stands on. DownloadClasses gathers the classes in local maps, links them
// into a hierarchy and swaps the maps into the session; DownloadFields later fills in one class at
// a time. The types are fetched along with the classes, because reading a field looks its type up
// by number.
struct ClassColumns {
    explicit ClassColumns(const SQLCursorI& cursor)
        : classID(cursor, KCString(u"classID")),
          className(cursor, KCString(u"className")),
          parentName(cursor, KCString(u"parentName")),
          isNoImport(cursor, KCString(u"isNoImport")),
          isNoExport(cursor, KCString(u"isNoExport")),
          rootAccess(cursor, KCString(u"rootAccess")),
          versionAccess(cursor, KCString(u"versionAccess")),
          isPrivate(cursor, KCString(u"isPrivate")),
          isComputed(cursor, KCString(u"isComputed")),
          isVirtual(cursor, KCString(u"isVirtual")),
          isNN(cursor, KCString(u"isNN")),
          nnLinkName(cursor, KCString(u"nnLinkName")),
          isTransient(cursor, KCString(u"isTransient")),
          isBuiltIn(cursor, KCString(u"isBuiltIn")),
          primaryIndexName(cursor, KCString(u"primaryIndexName")),
          primarySrcClass(cursor, KCString(u"primarySrcClass")) {}

    // The parent is known here only by name; LinkHierarchy sets the pointer and the depth once
    // every row has been read, so rows may come in any order.
    KCSmartPtr<NXClass> Read() const {
        KCSmartPtr<NXClass> cls(new NXClass);
        cls->id = classID.Long();
        cls->name = className.Text();
        cls->parentName = parentName.Text();
        cls->visibility = NXVisibilityOf(isNoImport.Bool(), isNoExport.Bool());
        cls->rootAccess = NXClassAccessOf(rootAccess.Long());
        cls->versionAccess = NXClassAccessOf(versionAccess.Long());
        cls->flags =
            (isVirtual.Bool() ? kNXClassVirtual : 0) | (isComputed.Bool() ? kNXClassComputed : 0) |
            (isPrivate.Bool() ? kNXClassPrivate : 0) | (isNN.Bool() ? kNXClassNN : 0) |
            (isTransient.Bool() ? kNXClassTransient : 0) | (isBuiltIn.Bool() ? kNXClassBuiltIn : 0);
        cls->primaryIndexName = primaryIndexName.Text();
        cls->primarySrcClass = primarySrcClass.Text();
        return cls;
    }

    NXResultColumn classID;
    NXResultColumn className;
    NXResultColumn parentName;
    NXResultColumn isNoImport;
    NXResultColumn isNoExport;
    NXResultColumn rootAccess;
    NXResultColumn versionAccess;
    NXResultColumn isPrivate;
    NXResultColumn isComputed;
    NXResultColumn isVirtual;
    NXResultColumn isNN;
    // Read does not store this in the class. DownloadClasses reads it from the same row, as the
    // key under which an NN class is filed by link name.
    NXResultColumn nnLinkName;
    NXResultColumn isTransient;
    NXResultColumn isBuiltIn;
    NXResultColumn primaryIndexName;
    NXResultColumn primarySrcClass;
};

struct FieldColumns {
    explicit FieldColumns(const SQLCursorI& cursor)
        : fieldName(cursor, KCString(u"fieldName")),
          typeUniqueNo(cursor, KCString(u"typeUniqueNo")),
          isRequired(cursor, KCString(u"isRequired")),
          isPrivate(cursor, KCString(u"isPrivate")),
          isComputed(cursor, KCString(u"isComputed")),
          isBuiltIn(cursor, KCString(u"isBuiltIn")),
          isNoImport(cursor, KCString(u"isNoImport")),
          isNoExport(cursor, KCString(u"isNoExport")),
          maxLength(cursor, KCString(u"maxLength")),
          rootAccess(cursor, KCString(u"rootAccess")),
          versionAccess(cursor, KCString(u"versionAccess")),
          defaultValue(cursor, KCString(u"defaultValue")),
          refClassName(cursor, KCString(u"fk_RefClassName")),
          refFieldName(cursor, KCString(u"fk_RefFieldName")) {}

    // Builds a field from the current row, with its type looked up in the server's types by
    // number. The order of the assignments matters: the flags are put together from isRequired and
    // isComputed, which must be set by then.
    KCSmartPtr<NXField> Read(const NXSERVERImpl& server) const {
        KCSmartPtr<NXField> field(new NXField);
        field->name = fieldName.Text();
        field->type = server.FindType(typeUniqueNo.Long());
        field->isRequired = isRequired.Bool() ? 1 : 0;
        field->isComputed = isComputed.Bool() ? 1 : 0;
        field->visibility = NXVisibilityOf(isNoImport.Bool(), isNoExport.Bool());
        field->rootAccess = NXFieldAccessOf(rootAccess.Long());
        field->versionAccess = NXFieldAccessOf(versionAccess.Long());
        field->refClassName = refClassName.Text();
        // A reference to a transaction names no field of it.
        if (field->refClassName.Compare(u"_DBTransaction", KCString::kNoCase) != 0) {
            field->refFieldName = refFieldName.Text();
        }
        field->maxLength = maxLength.Long();
        field->defaultValue = defaultValue.Text();
        // A required, built-in field that is neither private nor computed gets NXFI_REQUIRED |
        // NXFI_BUILT_IN.
        field->flags =
            (field->isRequired ? NXFI_REQUIRED : 0) | (field->isComputed ? NXFI_COMPUTED : 0) |
            (isPrivate.Bool() ? NXFI_PRIVATE : 0) | (isBuiltIn.Bool() ? NXFI_BUILT_IN : 0);
        return field;
    }

    NXResultColumn fieldName;
    NXResultColumn typeUniqueNo;
    NXResultColumn isRequired;
    NXResultColumn isPrivate;
    NXResultColumn isComputed;
    NXResultColumn isBuiltIn;
    NXResultColumn isNoImport;
    NXResultColumn isNoExport;
    NXResultColumn maxLength;
    NXResultColumn rootAccess;
    NXResultColumn versionAccess;
    NXResultColumn defaultValue;
    NXResultColumn refClassName;
    NXResultColumn refFieldName;
};

// Links each class to its parent and counts its ancestors.  A parent link
// that would close a cycle is left out, so that every walk up the hierarchy
// ends.
template <class ClassMap>
void LinkHierarchy(const ClassMap& classes) {
    // A parent name that the map does not hold gives a null parent, so such a class becomes a root
    // instead of failing the download.
    for (const auto& [name, cls] : classes) {
        if (!cls->parentName.empty()) {
            auto parent = classes.find(cls->parentName);
            cls->parent = parent != classes.end() ? parent->second.get() : nullptr;
        }
    }
    // kOnPath marks a class met on the walk now under way, kDone one whose way up is known to end.
    // A walk stops at either, so each class joins a path only once.
    enum class Walk { kOnPath, kDone };
    std::unordered_map<const NXClass*, Walk> seen;
    for (const auto& [name, cls] : classes) {
        std::vector<NXClass*> path;
        NXClass* up = cls.get();
        while (up != nullptr && seen.find(up) == seen.end()) {
            seen[up] = Walk::kOnPath;
            path.push_back(up);
            up = up->parent;
        }
        // The walk came back to its own path, so the last class on it holds the link that closes
        // the cycle. With A under B, B under C and C under B, the path is A, B, C and the walk
        // stops at B; C loses its parent, which leaves depths of 2, 1 and 0.
        if (up != nullptr && seen[up] == Walk::kOnPath) {
            path.back()->parent = nullptr;
        }
        // Without this, a later walk that joins this path would take it for a cycle and cut a good
        // link.
        for (NXClass* walked : path) {
            seen[walked] = Walk::kDone;
        }
    }
    for (const auto& [name, cls] : classes) {
        // Starts at -1 because the loop counts the class itself: a root gets 0, its child 1. The
        // loop relies on the cycles having been cut above.
        cls->depth = -1;
        for (const NXClass* up = cls.get(); up != nullptr; up = up->parent) {
            ++cls->depth;
        }
    }
}

}  // namespace

bool NXSESSIONImpl::DownloadClasses() {
    // Emptiness is the only mark, so a server without classes is asked
    // again at every lookup.
    if (!classesByName_.empty()) {
        return true;
    }
    if (!server_.DownloadTypes()) {
        return false;
    }
    NXServerRequest request(*connection_, *this);
    if (!request.Query(
            NXFormatSql(u"CALL ListClasses( RootTrnName: %s )", {NXQuoteString(scenarioName_)}))) {
        return false;
    }
    const ClassColumns columns(request.Cursor());
    // These two columns are the keys of the maps below, so an answer without either is refused
    // before a row is read.
    if (!NXAllFound({&columns.classID, &columns.className})) {
        return false;
    }
    // The maps share the class objects. Should a name or an id come twice, the later row takes the
    // earlier one's place in that map.
    ClassesByName byName;
    ClassesById byId;
    ClassesByLinkName byLinkName;
    const bool complete = request.ForEachRow([&] {
        KCSmartPtr<NXClass> cls = columns.Read();
        byName[cls->name] = cls;
        byId[cls->id] = cls;
        if ((cls->flags & kNXClassNN) != 0) {
            byLinkName[columns.nnLinkName.Text()] = cls;
        }
    });
    if (!complete) {
        return false;
    }
    // The hierarchy is linked before the session sees it. The swaps exchange the maps but move no
    // class object, so the parent pointers stay valid.
    LinkHierarchy(byName);
    classesByName_.swap(byName);
    classesById_.swap(byId);
    classesByNNLinkName_.swap(byLinkName);
    return true;
}

bool NXSESSIONImpl::DownloadFields(NXClass& cls) {
    // Unlike the class list, this has a mark of its own, so a class without fields is asked about
    // only once. It is set last, after SetFields, and each failure returns before it.
    if (cls.fieldsDownloaded) {
        return true;
    }
    NXServerRequest request(*connection_, *this);
    // The class and scenario names are passed as parameters, so the statement's text is the same
    // for every class.
    if (!request.Query(
            fieldListStatement_,
            KCString(u"CALL ListFields( ClassName: :ClassName, RootTrnName: :RootTrnName )"),
            {{u"ClassName", SQLValue(cls.name)}, {u"RootTrnName", SQLValue(scenarioName_)}})) {
        return false;
    }
    const FieldColumns columns(request.Cursor());
    if (!columns.fieldName.Found()) {
        return false;
    }
    NXClass::FieldVector fields;
    if (!request.ForEachRow([&] { fields.push_back(columns.Read(server_)); })) {
        return false;
    }
    cls.SetFields(fields);
    cls.fieldsDownloaded = true;
    return true;
}
