// The words of the refusals that only the DCOM face makes, for requests
// that the SQL road never sends its store (the store's own words are in
// store/Refusals.h).  Each is an error with its text, so that a client that
// holds only the code can ask the session for what went wrong.
#ifndef TOOLS_VANTREL_STANDIN_DCOM_FACEREFUSALS_H_
#define TOOLS_VANTREL_STANDIN_DCOM_FACEREFUSALS_H_

#include "KCString.h"
#include "StandinTypes.h"
#include "interfaces/VSInterfaces.h"

namespace standin::dcom {

// 1011: a move, read or walk past the last row, in the client library's
// words for the code.
Error EndOfRows();

// 9011: a table handed back that is none of the face's.
Error ForeignTable();
// 9011: a field that a delta's walk holds no old value of.
Error NoRecordedValue(const KCString& cls, const KCString& field);

// 9012: a transaction handed back that is none of the face's.
Error ForeignTransaction();

// 9013: a value of a type that the store keeps nothing of; a check
// interval below 0.
Error UnfitValue(VS_FieldType type);
Error NegativeInterval(LONG seconds);
// 9013: a number that names none of the older zone types.
Error UnknownZoneType(LONG type);
// 9013: arguments that a service's declaration does not take.
Error ArrayArgument(const KCString& service, const KCString& argument, bool declaredArray);

// 9014: a record id that is none of a cursor's rows, where two are
// compared; a pair of objects that a link does not join.
Error NotInCursor(LONG id);
Error NotLinked(const KCString& cls, const KCString& link, LONG left, LONG right);

// 9015: a statement run or read before it can be; a commit with reports
// asked while another is being reported.
Error NothingPrepared();
Error NoResult();
Error CommitUnderWay(const KCString& transaction);

// 9024: a return value that the service does not give, or not yet.
Error ReturnsNothing(const KCString& service);
Error NoReturnValue(const KCString& service);

// 9027: a delta's walk that stands on no object.
Error NoWalkedObject(const KCString& delta);

}  // namespace standin::dcom

#endif  // TOOLS_VANTREL_STANDIN_DCOM_FACEREFUSALS_H_
