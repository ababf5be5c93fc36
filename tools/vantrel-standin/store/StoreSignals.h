// The signal instances of the object store, kept in Root in the store's own
// classes SIGInstance and SIGInstanceParam, which a session's signal
// statements read and change:
//
//   CALL [Signal](values) [OPTIONS SignalID: n, SignalCheckInterval: s]
//       without SignalID: a new instance of the session's user, suspended,
//       sending an event when raised, checked every s seconds (0 when not
//       given); answers its id in the column "SignalID".  With SignalID:
//       the instance's arguments are replaced (and its interval, when given).
//   CALL DeleteSignalInstance( SignalName: "S", SignalID: n )
//       ends the instance and its arguments.
//   CALL EvaluateSignalInstanceNow( SignalName: "S", SignalID: n )
//       evaluates the instance: one that is not suspended is raised and,
//       when it sends an event, sends its session notification 110 (the
//       instance's id, the signal's name).
//
// An argument is kept as text in the text form of its declared kind (a
// date-time as its number of seconds); a reference is kept as the object's
// id, an array as its elements' texts in parentheses.  An instance that does
// not exist, or is another signal's, is refused with 9014.
#ifndef TOOLS_VANTREL_STANDIN_STORE_STORESIGNALS_H_
#define TOOLS_VANTREL_STANDIN_STORE_STORESIGNALS_H_

#include "Procedures.h"
#include "Schema.h"

namespace standin::store {

// Adds the procedures above for the schema's signals; without any, CALLs of
// bracketed names stay refused.
void AddSignalProcedures(ProcedureTable& table, const Schema& schema);

}  // namespace standin::store

#endif  // TOOLS_VANTREL_STANDIN_STORE_STORESIGNALS_H_
