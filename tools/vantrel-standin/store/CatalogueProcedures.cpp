// The catalogue procedures: the schema as the catalogue downloads read it,
// one row per type value, class, field, index field, link field, service,
// argument and signal, in the order of the schema file.
#include "ObjectMessages.h"
#include "ProcedureCall.h"
#include "Refusals.h"
#include "StoreFailure.h"

namespace standin::store {

namespace {

SQLValue TextValue(const KCString& text) {
    return SQLValue(text);
}

SQLValue Flag(bool flag) {
    return SQLValue(flag);
}

// A type pointer may be null, for a service that returns nothing as for a field or argument
// without a type; such a row carries 0 instead of a type's uniqueNo.
LONG TypeNumber(const Type* type) {
    return type != nullptr ? type->uniqueNo : 0;
}

// Looks up the class that the named argument gives. An unknown name ends in Fail, which must not
// return, since the pointer is followed right after. The reference points into the schema, so it
// is good for as long as that schema is.
const Class& ClassArgument(ProcedureCall& call, const char16_t* argument) {
    const KCString name = call.Text(argument);
    const Class* cls = call.GetSchema().FindClass(name);
    if (cls == nullptr) {
        Fail(UnknownClass(name));
    }
    return *cls;
}

// Gives one row per listed value, with the type's own columns repeated in each: a type with three
// values makes three rows, a type with none makes one.
void ListTypes(ProcedureCall& call) {
    for (const auto& type : call.GetSchema().types) {
        // Cells carry no names and are told apart by position, so their order here has to stay
        // that of the ListTypes columns in AddCatalogueProcedures.
        auto row = [&](LONG value, const KCString& text) {
            call.AddRow({LongValue(type->uniqueNo), TextValue(type->name), LongValue(type->kind),
                         Flag(type->Has(kColumnID)), Flag(type->Has(kColumnEnum)),
                         Flag(type->Has(kColumnMoney)), Flag(type->Has(kColumnFK)),
                         LongValue(value), TextValue(text)});
        };
        // Without this row a type that lists no values would be missing from the result
        // altogether, and the type numbers in the other listings would lead nowhere. The value
        // columns are filled with 0 and an empty text.
        if (type->values.empty()) {
            row(0, KCString());
        }
        for (const EnumValue& value : type->values) {
            row(value.value, value.text);
        }
    }
}

// System classes are passed over, as they are in ListFields when it is called without a class. The
// sixteen cells follow the order of the sixteen columns declared for ListClasses.
void ListClasses(ProcedureCall& call) {
    for (const auto& cls : call.GetSchema().classes) {
        if (cls->system) {
            continue;
        }
        call.AddRow({LongValue(cls->id), TextValue(cls->name), TextValue(cls->parentName),
                     Flag(cls->noImport), Flag(cls->noExport), LongValue(cls->rootAccess),
                     LongValue(cls->versionAccess), Flag(cls->isPrivate), Flag(cls->computed),
                     Flag(cls->isVirtual), Flag(cls->nn), TextValue(cls->nnLink),
                     Flag(cls->transient), Flag(cls->builtIn), TextValue(cls->primaryIndex),
                     TextValue(cls->primarySource)});
    }
}

// The order is the one HierarchyOrder returns, and nothing is filtered here: unlike ListClasses,
// this loop does not look at the system flag, so which classes appear is settled by HierarchyOrder
// alone.
void ListClassesInHierOrder(ProcedureCall& call) {
    for (const Class* cls : call.GetSchema().HierarchyOrder()) {
        call.AddRow({TextValue(cls->name)});
    }
}

// Adds the rows of a single class for ListFields. The built-in fields come first, worked out by
// BuiltInFields from the schema and the class, then the fields the class itself declares. Both go
// through the same lambda, so a column added there reaches both kinds; parent classes are not
// walked here.
void FieldRows(ProcedureCall& call, const Class& cls) {
    auto row = [&](const Field& field) {
        call.AddRow({TextValue(cls.name), TextValue(field.name), LongValue(TypeNumber(field.type)),
                     Flag(field.required), Flag(field.isPrivate), Flag(field.computed),
                     Flag(field.builtIn), Flag(field.noImport), Flag(field.noExport),
                     LongValue(field.maxLength), LongValue(field.rootAccess),
                     LongValue(field.versionAccess), TextValue(field.defaultValue),
                     TextValue(field.refClass), TextValue(field.refField)});
    };
    for (const Field& field : BuiltInFields(call.GetSchema(), cls)) {
        row(field);
    }
    for (const Field& field : cls.fields) {
        row(field);
    }
}

// A class's own fields; without a class, every class's.
void ListFields(ProcedureCall& call) {
    // An argument that was not given is told from one that was by Find returning null. The system
    // filter applies just to this full listing: a system class asked for by name still gets its
    // rows from the call below.
    if (call.Find(u"ClassName") == nullptr) {
        for (const auto& cls : call.GetSchema().classes) {
            if (!cls->system) {
                FieldRows(call, *cls);
            }
        }
        return;
    }
    FieldRows(call, ClassArgument(call, u"ClassName"));
}

// Flattens each index into one row per field, repeating the index's columns: an index over two
// fields makes two rows with the same indexName, in the order of its field list. A class without
// indexes gives no rows, while an unknown class is refused by ClassArgument.
void ListGlobalIndexes(ProcedureCall& call) {
    const Class& cls = ClassArgument(call, u"ClassName");
    for (const GlobalIndex& index : cls.globalIndexes) {
        auto row = [&](const IndexField& field) {
            call.AddRow({TextValue(index.name), TextValue(cls.name), TextValue(index.extends),
                         Flag(index.primary), Flag(index.unique), Flag(index.computed),
                         TextValue(field.name), Flag(field.ascending)});
        };
        // An index without fields still gets one row, its field columns filled from a default-made
        // IndexField, so that the index itself does not vanish from the listing.
        if (index.fields.empty()) {
            row(IndexField{});
        }
        for (const IndexField& field : index.fields) {
            row(field);
        }
    }
}

// The same flattening as in ListGlobalIndexes, for the links that leave the given class. The links
// are taken from the source class's own list, so a link that merely points at this class is not
// found here; its class shows in the target column of the other side's listing.
void ListLocalIndexes(ProcedureCall& call) {
    const Class& cls = ClassArgument(call, u"SrcClassName");
    for (const LocalIndex& link : cls.links) {
        auto row = [&](const IndexField& field) {
            call.AddRow({TextValue(link.name), TextValue(cls.name), TextValue(link.target),
                         TextValue(link.extends), Flag(link.primary), Flag(link.unique),
                         Flag(link.nn), Flag(link.computed), Flag(link.required),
                         TextValue(link.refClass), TextValue(link.refField), TextValue(link.nnLink),
                         TextValue(field.name), Flag(field.ascending), Flag(field.skip)});
        };
        // A link need not have index fields to exist, so one without them is listed once with a
        // default-made field.
        if (link.fields.empty()) {
            row(IndexField{});
        }
        for (const IndexField& field : link.fields) {
            row(field);
        }
    }
}

// Private services are listed unless the caller passes IncludePrivate as false. ListSignals words
// its switch the other way round, with PublicOnly false by default, so in both a call without
// arguments gives the full list.
void ListServices(ProcedureCall& call) {
    const bool includePrivate = call.Flag(u"IncludePrivate", true);
    for (const Service& service : call.GetSchema().services) {
        if (service.isPrivate && !includePrivate) {
            continue;
        }
        call.AddRow({TextValue(service.name), Flag(service.isPrivate), Flag(service.blocking),
                     LongValue(TypeNumber(service.returns)), LongValue(service.rootAccess),
                     LongValue(service.versionAccess)});
    }
}

// A service without arguments gives an empty result, and an unknown service name is refused, so a
// caller can tell the two apart.
void ListServiceArgs(ProcedureCall& call) {
    const KCString name = call.Text(u"ServiceName");
    const Service* service = call.GetSchema().FindService(name);
    if (service == nullptr) {
        Fail(UnknownService(name));
    }
    for (const ServiceArg& arg : service->args) {
        call.AddRow({TextValue(arg.name), LongValue(TypeNumber(arg.type)), Flag(arg.mandatory),
                     Flag(arg.isArray), TextValue(arg.className)});
    }
}

// PublicOnly has to be given as true to narrow the list; isPublic is in the row either way, so a
// caller can also filter for itself.
void ListSignals(ProcedureCall& call) {
    const bool publicOnly = call.Flag(u"PublicOnly", false);
    for (const Signal& signal : call.GetSchema().signals) {
        if (publicOnly && !signal.isPublic) {
            continue;
        }
        call.AddRow({TextValue(signal.name), Flag(signal.isPublic)});
    }
}

// Works like ListServiceArgs, but repeats the signal's name in each row. That name is taken from
// the schema's signal, not from the text of the argument.
void ListSignalArgs(ProcedureCall& call) {
    const KCString name = call.Text(u"SignalName");
    const Signal* signal = call.GetSchema().FindSignal(name);
    if (signal == nullptr) {
        Fail(UnknownSignal(name));
    }
    for (const SignalArg& arg : signal->args) {
        call.AddRow({TextValue(signal->name), TextValue(arg.name), LongValue(TypeNumber(arg.type)),
                     Flag(arg.mandatory), Flag(arg.isArray)});
    }
}

// The class of an object as the transaction sees it.
void GetClassNameFromObjID(ProcedureCall& call) {
    const LONG id = call.Number(u"ObjID");
    // TrnName is optional: without it the lookup runs in the transaction of the call itself. The
    // choice matters because an object may be visible in one transaction and not in another.
    Transaction& transaction = call.Find(u"TrnName") != nullptr
                                   ? call.TransactionArgument(u"TrnName")
                                   : call.CallTransaction();
    const Class* found = ClassOfObject(call.Store(), transaction, id);
    // The refusal names the transaction as well as the id, since the answer holds for that
    // transaction alone.
    if (found == nullptr) {
        Fail(NoSuchObject(id, transaction.name));
    }
    call.AddRow({TextValue(found->name)});
}

}  // namespace

// Registers the procedures of this catalogue. An entry holds the name, the arguments, the result
// columns and the handler above that fills them. Columns and AddRow cells are matched by position:
// the ninth column of ListClasses, isComputed, takes the ninth cell, cls->computed. Add, drop or
// move a column in both places together.
void AddCatalogueProcedures(ProcedureTable& table) {
    // The uniqueNo given here is the number that ListFields, ListServices, ListServiceArgs and
    // ListSignalArgs report for their types, so a client can join those rows to this listing.
    table.Add({u"ListTypes",
               {},
               {NumberColumn(u"uniqueNo"), TextColumn(u"typeName"), NumberColumn(u"type"),
                FlagColumn(u"isID"), FlagColumn(u"isEnum"), FlagColumn(u"isMoney"),
                FlagColumn(u"isFK"), NumberColumn(u"enum_Value"), TextColumn(u"enum_Text")},
               ListTypes});
    table.Add({u"ListClasses",
               {u"RootTrnName"},
               {NumberColumn(u"classID"), TextColumn(u"className"), TextColumn(u"parentName"),
                FlagColumn(u"isNoImport"), FlagColumn(u"isNoExport"), NumberColumn(u"rootAccess"),
                NumberColumn(u"versionAccess"), FlagColumn(u"isPrivate"), FlagColumn(u"isComputed"),
                FlagColumn(u"isVirtual"), FlagColumn(u"isNN"), TextColumn(u"nnLinkName"),
                FlagColumn(u"isTransient"), FlagColumn(u"isBuiltIn"),
                TextColumn(u"primaryIndexName"), TextColumn(u"primarySrcClass")},
               ListClasses});
    table.Add({u"ListClassesInHierOrder", {}, {TextColumn(u"className")}, ListClassesInHierOrder});
    // ClassName may be left out here, which gives the fields of the classes that are not system
    // ones.
    table.Add({u"ListFields",
               {u"ClassName", u"RootTrnName"},
               {TextColumn(u"className"), TextColumn(u"fieldName"), NumberColumn(u"typeUniqueNo"),
                FlagColumn(u"isRequired"), FlagColumn(u"isPrivate"), FlagColumn(u"isComputed"),
                FlagColumn(u"isBuiltIn"), FlagColumn(u"isNoImport"), FlagColumn(u"isNoExport"),
                NumberColumn(u"maxLength"), NumberColumn(u"rootAccess"),
                NumberColumn(u"versionAccess"), TextColumn(u"defaultValue"),
                TextColumn(u"fk_RefClassName"), TextColumn(u"fk_RefFieldName")},
               ListFields});
    table.Add({u"ListGlobalIndexes",
               {u"ClassName"},
               {TextColumn(u"indexName"), TextColumn(u"className"), TextColumn(u"parentIndexClass"),
                FlagColumn(u"isPrimary"), FlagColumn(u"isUnique"), FlagColumn(u"isComputed"),
                TextColumn(u"fieldName"), FlagColumn(u"isFieldAsc")},
               ListGlobalIndexes});
    table.Add(
        {u"ListLocalIndexes",
         {u"SrcClassName"},
         {TextColumn(u"indexName"), TextColumn(u"srcClassName"), TextColumn(u"dstClassName"),
          TextColumn(u"parentIndexDstClass"), FlagColumn(u"isPrimary"), FlagColumn(u"isUnique"),
          FlagColumn(u"isNN"), FlagColumn(u"isComputed"), FlagColumn(u"isRequired"),
          TextColumn(u"refClassName"), TextColumn(u"refFieldName"), TextColumn(u"nnLinkName"),
          TextColumn(u"fieldName"), FlagColumn(u"isFieldAsc"), FlagColumn(u"isSkipField")},
         ListLocalIndexes});
    // returnTypeUniqueNo is 0 for a service without a return type, as TypeNumber gives it.
    table.Add({u"ListServices",
               {u"IncludePrivate"},
               {TextColumn(u"serviceName"), FlagColumn(u"isPrivate"), FlagColumn(u"isBlocking"),
                NumberColumn(u"returnTypeUniqueNo"), NumberColumn(u"rootAccess"),
                NumberColumn(u"versionAccess")},
               ListServices});
    table.Add({u"ListServiceArgs",
               {u"ServiceName"},
               {TextColumn(u"argName"), NumberColumn(u"typeUniqueNo"), FlagColumn(u"isMandatory"),
                FlagColumn(u"isArray"), TextColumn(u"className")},
               ListServiceArgs});
    table.Add({u"ListSignals",
               {u"PublicOnly"},
               {TextColumn(u"signalName"), FlagColumn(u"isPublic")},
               ListSignals});
    table.Add({u"ListSignalArgs",
               {u"SignalName"},
               {TextColumn(u"signalName"), TextColumn(u"argName"), NumberColumn(u"typeUniqueNo"),
                FlagColumn(u"isMandatory"), FlagColumn(u"isArray")},
               ListSignalArgs});
    table.Add({u"GetClassNameFromObjID",
               {u"ObjID", u"TrnName"},
               {TextColumn(u"ClassName")},
               GetClassNameFromObjID});
}

}  // namespace standin::store
