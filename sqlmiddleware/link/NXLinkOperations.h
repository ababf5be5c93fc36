// NXLinkOperations: what a transaction changes without an object handle:
// the NN links between two objects, every link of an NN link class, and the
// objects of a class en masse.
//
// An NN link is an object of a link class, a class with exactly two fields
// that refer to a class, holding the record ids of the two objects it joins.
// A class names its NN links by indexes: an index whose NN link name is not
// empty leads, through the link class of that name, to the linked objects.
//
// A transaction that another party began (a managed one) is refused all of
// these: -2, and nothing asked.
#ifndef SQLMIDDLEWARE_NXLINKOPERATIONS_H_
#define SQLMIDDLEWARE_NXLINKOPERATIONS_H_

#include "KCSmartPtr.h"
#include "KCString.h"
#include "NXApiTypes.h"
#include "SQLClient.h"
#include "WinTypes.h"
#include "condition/NXCExpr.h"

class NXClass;
class NXSESSIONImpl;
class NXTRNHDLImpl;

class NXLinkOperations {
  public:
    explicit NXLinkOperations(NXTRNHDLImpl& transaction);

    // The link, through the NN link index `indexName` of the first object's
    // class, between the objects `firstId` and `secondId`.  The first
    // object fills the link class's second field when that field's
    // parameter name (<class>_<field>) ends with "_" and the index name,
    // letter case aside, and its first field in every other case.
    //
    // 0 when exactly one link was made (or deleted); -2 for an index that
    // is no NN link index of the first object's class (or its ancestors'),
    // a link class that is none, and another number of links; a server
    // error's code, dispatched.
    LONG NXCreateNewLink(LONG firstId, const KCString& indexName, LONG secondId);
    LONG NXDestroyLink(LONG firstId, const KCString& indexName, LONG secondId);
    // Deletes every link of the link class behind the index, whatever
    // objects they join.  -2 for an unknown class or an index that is no NN
    // link index.
    LONG NXDestroyAllLinks(const KCString& className, const KCString& indexName);
    // Deletes the objects of the class (its subclasses' too) for which the
    // condition behind `condition` holds, every one when the handle is null;
    // their number goes to `deleted` when it is given.  The condition handle
    // is consumed, except when the transaction is managed.  -3, deleting
    // nothing, for a condition handle no one holds; -2 for a class the
    // catalogue does not know: its name never reaches the statement.
    LONG NXDestroyAll(const KCString& className, NXCONDITION_HDLS* condition, UINT* deleted);

  private:
    // Runs the create (or delete) statement of the link class behind
    // `indexName` for the two objects.
    LONG WriteLink(LONG firstId, const KCString& indexName, LONG secondId, bool create);
    // The link class of the NN link index `indexName` of `cls`; null when
    // there is none.
    NXClass* LinkClassOf(NXClass* cls, const KCString& indexName);
    // Runs `text`, prepared afresh, with the transaction's name and the
    // constants bound; 0 or the code of the failure, dispatched.
    LONG RunText(const KCString& text, const NXCExpr::ConstValues* constants, ULONG* rows);
    // The code of `error` after dispatching it; 0 for none or a warning.
    LONG Fail(const SQLErrorPtr& error);

    NXTRNHDLImpl& transaction_;
    NXSESSIONImpl& session_;
};

#endif  // SQLMIDDLEWARE_NXLINKOPERATIONS_H_
