/*
 * Builds the SQL text for writing one class's objects and links by filling catalogue names into
 * fixed patterns; the values stay parameters, to be bound after the statement is prepared. The two
 * link texts dereference both link fields, so NXFindLinkFields has to have returned true for the
 * same class first.
 */
#include "statement/NXStatementTexts.h"

#include "core/NXSqlText.h"

KCString NXInsertObjText(const NXClass& cls) {
    return NXFormatSql(u"SELECT (INSERT INTO {:TrnName}.%s)", {cls.name});
}

KCString NXUpdateObjText(const NXClass& cls) {
    KCString text = KCString(u"UPDATE {:TrnName}.") + cls.name + KCString(u" SET ");
    bool first = true;
    for (const NXClass* owner = &cls; owner != nullptr; owner = owner->parent) {
        for (const KCSmartPtr<NXField>& field : owner->fields) {
            if (!first) {
                text += u", ";
            }
            first = false;
            text +=
                NXFormatSql(u"[%s] (:Set_%s) = :Val_%s", {field->name, field->name, field->name});
        }
    }
    text += u" WHERE id = :ObjID";
    return text;
}

KCString NXDeleteObjText(const NXClass& cls) {
    return NXFormatSql(u"DELETE FROM {:TrnName}.%s WHERE id = :ObjID", {cls.name});
}

bool NXFindLinkFields(const NXClass& linkClass, NXLinkFields& fields) {
    int found = 0;
    for (const KCSmartPtr<NXField>& field : linkClass.fields) {
        if (field->refClassName.empty()) {
            continue;
        }
        // Counting goes on past two so that a third referring field makes the result false;
        // `fields` is then already filled and must not be used.
        if (++found == 1) {
            fields.first = field.get();
        } else if (found == 2) {
            fields.second = field.get();
        }
    }
    return found == 2;
}

KCString NXLinkParamName(const NXField& field) {
    return field.refClassName + KCString(u"_") + field.refFieldName;
}

KCString NXCreateLinkText(const NXClass& linkClass, const NXLinkFields& fields) {
    // Both names come before both parameters here, while the delete text pairs each name with its
    // parameter, so the two argument lists are ordered differently.
    return NXFormatSql(u"INSERT INTO {:TrnName}.%s (%s, %s) VALUES (:%s, :%s)",
                       {linkClass.name, fields.first->name, fields.second->name,
                        NXLinkParamName(*fields.first), NXLinkParamName(*fields.second)});
}

KCString NXDeleteLinkText(const NXClass& linkClass, const NXLinkFields& fields) {
    return NXFormatSql(u"DELETE FROM {:TrnName}.%s WHERE %s=:%s AND %s=:%s",
                       {linkClass.name, fields.first->name, NXLinkParamName(*fields.first),
                        fields.second->name, NXLinkParamName(*fields.second)});
}
