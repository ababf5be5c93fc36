// The procedures of the store's deltas (DeltaRegistry.h), which it adds with
// the registry as an observer of its changes:
//
//   CreateDelta( TrnName, DeltaName )             a delta of the base
//                                                 transaction TrnName
//   DeltaAddClass( TrnName, DeltaName, ClassName
//                  [, FilterCondition]
//                  [, MemberName: (name, ...)] )   a class to follow
//   DeltaAddOper( TrnName, DeltaName, OperName )
//   DeltaStart( TrnName, DeltaName )              changes count from now
//   DeleteDelta( TrnName, DeltaName )
//   ListDeltas( DatabaseName [, DeltaName] )      one row per operation,
//       then per member of each class (one row for a class without members,
//       and one for a delta without either): deltaName, baseTrnName,
//       operName, className, filterCondition, fieldName
//   DeltaMergerBegin( TrnName, DeltaName )        MergerID, ReadTrnName (the
//                                                 base transaction)
//   DeltaMergerListOpers( MergerID )              operName: the operations
//                                                 the delta follows, in the
//                                                 order they were added
//   DeltaMergerListObjs( MergerID, ClassName, All )
//       the objects the merger took, of the class or a descendant (every
//       class when the name is empty), each on as many rows as it has key
//       fields or members (at least one), one after another: objID,
//       className, status (1 made, 2 changed, 3 deleted), the key field's
//       pk_OldTypeUniqueNo, pk_OldValue, pk_NewTypeUniqueNo, pk_NewValue
//       (-1 for a row past the key, 0 for the side an object made or
//       deleted lacks), the member's mbr_MemberName (empty past the
//       members), mbr_TypeUniqueNo, mbr_OldIsNull, mbr_OldValue,
//       mbr_NewIsNull, mbr_NewValue.  Values are texts in UTC, a null key
//       value "<NULL>".  Without All, a changed object whose recorded
//       fields are back where they were is left out.
//   DeltaMergerTruncate( MergerID ), DeltaMergerEnd( MergerID )
#ifndef TOOLS_VANTREL_STANDIN_STORE_DELTAPROCEDURES_H_
#define TOOLS_VANTREL_STANDIN_STORE_DELTAPROCEDURES_H_

namespace standin::store {

class ObjectStore;

void AddDeltas(ObjectStore& store);

}  // namespace standin::store

#endif  // TOOLS_VANTREL_STANDIN_STORE_DELTAPROCEDURES_H_
