// NXObjectSearch: one object of a class that a condition finds, within one
// transaction.
//
// The server is asked with its custom message "FindObject", which carries
// the condition in the core library's native form and names the object
// found.  A server too old for custom messages is asked with a cursor over
// the matching objects instead, 20 rows a fetch; of several, the first of
// the least derived class among them is taken, so that a class's own
// object comes before those of its subclasses.
#ifndef SQLMIDDLEWARE_NXOBJECTSEARCH_H_
#define SQLMIDDLEWARE_NXOBJECTSEARCH_H_

#include "KCSmartPtr.h"
#include "KCString.h"
#include "NXApiTypes.h"
#include "SQLClient.h"
#include "WinTypes.h"
#include "condition/NXCExpr.h"

class NXClass;
class NXOBJHDLImpl;
class NXSESSIONImpl;
class NXTRNHDLImpl;

class NXObjectSearch {
  public:
    explicit NXObjectSearch(NXTRNHDLImpl& transaction);

    // A handle for an object of `className` for which the condition behind
    // `condition` holds; a null condition handle finds any object of the
    // class, and one no one holds finds nothing and asks nothing.  The
    // condition handle is consumed, unless the transaction is one that
    // another party began, which finds nothing and asks nothing.  Null when
    // nothing matches, for a class the catalogue
    // does not know (nothing asked), and on failure, which is dispatched: a
    // server error, or an answer that names a class the catalogue does not
    // know.
    static NXOBJHDLImpl* NXFindObject(NXTRNHDLImpl& transaction, const KCString& className,
                                      NXCONDITION_HDLS* condition);

    // The same with the condition's tree (null: no condition).
    NXOBJHDLImpl* Find(const KCString& className, const KCSmartPtr<NXCExpr>& condition);

  private:
    // False when the server knows no custom messages; otherwise the answer
    // goes to `found`.
    bool FindByMessage(NXClass& cls, const NXCExpr* condition, NXOBJHDLImpl*& found);
    NXOBJHDLImpl* FindByCursor(NXClass& cls, const KCSmartPtr<NXCExpr>& condition);
    // The handle for the object `recordId` of the class `classId` names; a
    // class the catalogue does not know is a failure, dispatched.
    NXOBJHDLImpl* MakeObject(LONG classId, LONG recordId);
    // Null after dispatching `error`.
    NXOBJHDLImpl* Fail(const SQLErrorPtr& error);
    // Null after dispatching, and recording, a failure that no server error
    // explains.
    NXOBJHDLImpl* FailUndefined();

    NXTRNHDLImpl& transaction_;
    NXSESSIONImpl& session_;
};

#endif  // SQLMIDDLEWARE_NXOBJECTSEARCH_H_
