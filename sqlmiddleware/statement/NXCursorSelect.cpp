/*
 * Builds the SELECT text for a cursor over a class, or over the records reached from a parent
 * object along a path of indexes and fields. Build settles the FROM part first, because that step
 * sets target_ and orderIndex_, against which columns, filter, grouping and order are then
 * written. The pieces are appended to text_ in SQL clause order. Printing the filter also fills
 * constants_ and unknownLink_, so the check for an unknown link has to come after it.
 */
#include "statement/NXCursorSelect.h"

#include "NXOptions.h"
#include "core/NXSqlText.h"
#include "errors/NXErrors.h"
#include "session/NXSESSIONImpl.h"
#include "sort/NXSortOrder.h"

namespace {

// Where an index or path leads nowhere: an identifier that names no class,
// so that the server's refusal names it.
KCString NotValid(const KCString& indexOrPath) {
    return NXCExpr::PrintIdentifier(KCString(u"Index '") + indexOrPath + KCString(u"' not valid"));
}

// For a class named Task this gives .[<Task>], which PathFrom and FollowSegment append to narrow a
// path to that class.
KCString ClassSegmentSql(const NXClass& cls) {
    return KCString(u".[<") + cls.name + KCString(u">]");
}

KCString Aliased(const KCString& from) {
    return from + KCString(u" AS ") + KCString(glbCursorAlias);
}

}  // namespace

NXCursorSelect::NXCursorSelect(NXSESSIONImpl& session, const NXSortOrder* sort,
                               bool withClassColumn, bool withOrder)
    : session_(session), sort_(sort), withClassColumn_(withClassColumn), withOrder_(withOrder) {}

// False comes with no usable text: the parent's class was not found, an order or distinct field is
// no chain, or the filter met an unknown link. A bad index or path still gives true, with a text
// the server refuses. With a parent and an empty tableName, a valid path writes the class it ends
// in back to tableName.
bool NXCursorSelect::Build(LONG parentId, const NXTRNHDLImpl& transaction, KCString& tableName,
                           const KCString& indexName, const std::vector<KCString>& fields,
                           SQLErrorPtr& error) {
    KCString from;
    if (parentId == 0) {
        from = ClassFrom(tableName, indexName);
    } else {
        NXClass* parentClass = session_.FindObjectClass(transaction, parentId, error);
        if (parentClass == nullptr) {
            return false;
        }
        from = PathFrom(*parentClass, tableName, indexName);
    }
    // An order or a grouping by what cannot name a field is refused before
    // any statement holds it; a chain of names that the class does not
    // have is the server's to refuse, after the filter, as it reads them.
    if (const KCString* unreadable = UnreadableOrderField()) {
        // target_ is not null here, since UnreadableOrderField reports nothing without a target
        // class.
        error = NXUnknownNameError(KCString(u"Class ") + target_->name +
                                   KCString(u" has no field ") + *unreadable);
        return false;
    }
    text_ = KCString(u"SELECT ");
    AppendColumns(fields);
    // WHERE TRUE lets each condition that follows start with AND, and keeps the clause complete
    // when there is none.
    text_ += KCString(u" FROM {:TrnName}.") + from + KCString(u" WHERE TRUE");
    AppendWhere(parentId != 0);
    AppendGroupAndOrder();
    // Sent, the text would be refused for a field "Invalid expression".
    if (unknownLink_ != nullptr) {
        error = unknownLink_;
        return false;
    }
    return true;
}

// An unknown class alone is no failure here: its name is printed as given and target_ stays null.
// With an index name, an unknown class or index gives the NotValid identifier instead.
KCString NXCursorSelect::ClassFrom(const KCString& tableName, const KCString& indexName) {
    target_ = session_.FindClass(tableName);
    if (!indexName.empty()) {
        orderIndex_ = target_ != nullptr ? session_.FindIndex(target_, indexName) : nullptr;
        if (orderIndex_ == nullptr) {
            return NotValid(indexName);
        }
    }
    return Aliased(NXCExpr::PrintName(tableName));
}

// From parent class Project, the path Tasks gives Project.Tasks, and an empty tableName becomes
// the class that Tasks refers to. If tableName names another class, say Bug, the result is
// Project.Tasks.[<Bug>].
KCString NXCursorSelect::PathFrom(NXClass& parentClass, KCString& tableName, const KCString& path) {
    const KCSmartPtr<NXCExpr> chain = session_.ParseCondition(path);
    bool valid = chain && chain->kind == NXCExpr::EXPR_CHAIN;
    NXClass* current = &parentClass;
    KCString from = parentClass.name;
    for (std::size_t i = 0; valid && i < chain->chain.size(); ++i) {
        valid = FollowSegment(chain->chain[i], current, from);
    }
    if (valid && tableName.empty()) {
        target_ = current;
        tableName = current->name;
    } else if (valid) {
        target_ = session_.FindClass(tableName);
        valid = target_ != nullptr;
        if (valid && target_ != current) {
            from += ClassSegmentSql(*target_);
        }
    }
    // Segments before the bad one may have set orderIndex_, so it is cleared. target_ is looked up
    // from the caller's tableName again, so that the remaining clauses do not use a class from
    // halfway along the path.
    if (!valid) {
        target_ = tableName.empty() ? nullptr : session_.FindClass(tableName);
        orderIndex_ = nullptr;
        return NotValid(path);
    }
    return Aliased(from);
}

bool NXCursorSelect::FollowSegment(const KCString& segment, NXClass*& current, KCString& from) {
    KCString className;
    // A class segment leaves orderIndex_ alone, so an index followed by a class still orders the
    // rows.
    if (NXCExpr::IsClassSegment(segment, className)) {
        current = session_.FindClass(className);
        if (current != nullptr) {
            from += ClassSegmentSql(*current);
        }
        return current != nullptr;
    }
    // The last name that is no class decides the order: an index orders
    // the rows, a field does not.
    orderIndex_ = session_.FindIndex(current, segment);
    if (orderIndex_ != nullptr) {
        from += KCString(u".") + segment;
        current = session_.FindClass(orderIndex_->refClassName);
        return current != nullptr;
    }
    // Reached when no index has the name, so an index wins over a field of the same name. A field
    // whose refClassName finds no class ends the path as not valid.
    const NXField* field = session_.FindField(current, segment);
    if (field == nullptr) {
        return false;
    }
    from += KCString(u".") + segment;
    current = session_.FindClass(field->refClassName);
    return current != nullptr;
}

// The pointer returned leads into the lists of sort_, so it must not outlive them.
const KCString* NXCursorSelect::UnreadableOrderField() {
    if (sort_ == nullptr || target_ == nullptr) {
        return nullptr;
    }
    for (const NXSortOrder::SortField& field : sort_->sortFields) {
        if (!IsChain(field.name)) {
            return &field.name;
        }
    }
    for (const KCString& field : sort_->distinctFields) {
        if (!IsChain(field)) {
            return &field;
        }
    }
    return nullptr;
}

// Tests the form alone: a chain of names the class does not have passes.
bool NXCursorSelect::IsChain(const KCString& field) {
    const KCSmartPtr<NXCExpr> tree = session_.ParseCondition(field);
    return tree && tree->kind == NXCExpr::EXPR_CHAIN;
}

bool NXCursorSelect::IsDistinct() const {
    return sort_ != nullptr && !sort_->distinctFields.empty();
}

KCString NXCursorSelect::Translate(const KCString& field) {
    return session_.TranslateInSQL(field, target_, nullptr);
}

void NXCursorSelect::AppendColumns(const std::vector<KCString>& fields) {
    const bool distinct = IsDistinct();
    // Read once, so that all columns of one statement follow the same setting even if it changes
    // meanwhile.
    const bool simpleFields = glbSimpleCursorFields.load();
    for (const KCString& field : fields) {
        if (distinct) {
            bool isDistinctField = false;
            for (const KCString& distinctField : sort_->distinctFields) {
                isDistinctField =
                    isDistinctField || field.Compare(distinctField, KCString::kNoCase) == 0;
            }
            // In a grouped statement a column must be grouped by or aggregated. The match ignores
            // case, so Name counts as the distinct field name.
            text_ += isDistinctField ? Translate(field) : Aggregate(field);
            text_ += KCString(u" AS ") + NXCExpr::PrintString(field);
        } else if (simpleFields && IsChain(field)) {
            text_ += field;
        } else {
            text_ += Translate(field) + KCString(u" AS ") + NXCExpr::PrintString(field);
        }
        text_ += u", ";
    }
    if (withClassColumn_) {
        text_ += distinct ? KCString(u"CAST(MIN(cls) AS 2) AS ") : KCString(u"cls AS ");
        text_ += KCString(glbClsAlias) + KCString(u", ");
    }
    // The id closes the list without a comma, so the columns before it can each end in one, even
    // when fields is empty. Each MIN works alone: a group of id 7 with effort 3 and id 9 with
    // effort 1 shows id 7 with effort 1.
    text_ += distinct ? KCString(u"CAST(MIN(id) AS 4) AS ") : KCString(u"id AS ");
    text_ += glbIdAlias;
}

// Wraps a column that is not grouped by in MIN and casts the result to the kind found for the
// field. The kind stays UNDEFINED, and the cast is left out, when the field does not parse, its
// column is unknown or the expression is of another sort.
KCString NXCursorSelect::Aggregate(const KCString& field) {
    int kind = SQLValueI::UNDEFINED;
    if (const KCSmartPtr<NXCExpr> tree = session_.ParseCondition(field)) {
        if (tree->kind == NXCExpr::EXPR_CHAIN && target_ != nullptr) {
            const NXField* column = session_.FindField(target_, tree->chain);
            if (column != nullptr && column->type) {
                kind = column->type->kind;
            }
            // An object reference is read as its record id.
            if (kind == SQLValueI::OBJECTP) {
                kind = SQLValueI::LONG;
            }
        } else if (tree->kind == NXCExpr::EXPR_ASTEXT) {
            kind = SQLValueI::KCSTRING;
        } else if (tree->kind == NXCExpr::EXPR_COUNT) {
            kind = SQLValueI::ULONG;
        }
    }
    const KCString smallest = KCString(u"MIN(") + Translate(field) + KCString(u")");
    if (kind == SQLValueI::UNDEFINED) {
        return smallest;
    }
    return KCString(u"CAST(") + smallest + KCString(u" AS ") + KCString::FromInt(kind) +
           KCString(u")");
}

void NXCursorSelect::AppendWhere(bool isChild) {
    if (isChild) {
        text_ += u" AND SQLIndexChain1.id=:ParentObjID";
    }
    if (sort_ != nullptr && sort_->filter) {
        // The brackets keep an OR inside the filter: without them, "AND a OR b" would let rows
        // matching b past the parent condition.
        text_ += KCString(u" AND (") +
                 sort_->filter->PrintSQL(session_, target_, false, KCString(), &constants_,
                                         &unknownLink_) +
                 KCString(u")");
    }
}

void NXCursorSelect::AppendGroupAndOrder() {
    const bool distinct = IsDistinct();
    // Grouping decides which rows exist, so it is written even when the order is switched off
    // below.
    if (distinct) {
        text_ += u" GROUP BY ";
        for (std::size_t i = 0; i < sort_->distinctFields.size(); ++i) {
            text_ += i > 0 ? KCString(u", ") : KCString();
            text_ += Translate(sort_->distinctFields[i]);
        }
    }
    if (!withOrder_ || glbDisableCursorOrderBy.load()) {
        return;
    }
    if (sort_ != nullptr && !sort_->sortFields.empty()) {
        text_ += u" ORDER BY ";
        for (std::size_t i = 0; i < sort_->sortFields.size(); ++i) {
            const NXSortOrder::SortField& field = sort_->sortFields[i];
            text_ += i > 0 ? KCString(u", ") : KCString();
            // A sort field need not be one of the distinct fields, so a grouped statement orders
            // by its smallest value in the group.
            text_ += distinct ? KCString(u"MIN(") + Translate(field.name) + KCString(u")")
                              : Translate(field.name);
            text_ += field.ascending ? KCString() : KCString(u" DESC");
        }
        return;
    }
    // Explicit sort fields have already returned above, so the index order is a fallback, and
    // grouped rows do without it.
    if (orderIndex_ == nullptr || distinct) {
        return;
    }
    static const NXIndex::FieldList kNoFields;
    const NXIndex::FieldList& fields =
        target_ != nullptr ? orderIndex_->GetFieldVR(target_) : kNoFields;
    const bool ascending = sort_ == nullptr || sort_->indexAscending;
    KCString order;
    for (const NXIndex::Field& field : fields) {
        if (field.skip) {
            continue;
        }
        order += order.empty() ? KCString(u" ORDER BY ") : KCString(u", ");
        order += field.name;
        // DESC appears where the field's direction differs from the one asked for. An index of
        // name ascending and effort descending gives "name, effort DESC", and reversed "name DESC,
        // effort".
        order += field.ascending != ascending ? KCString(u" DESC") : KCString();
    }
    // An index of skip fields alone orders nothing: no clause rather than
    // an empty one that the server would refuse.
    text_ += order;
}
