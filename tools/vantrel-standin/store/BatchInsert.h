// The store's batch insertion: "CALL DeprecatedBatchInsert( TrnName: name,
// Stream: bytes )" writes the objects or the links of one batch stream
// (BatchStream.h) in the transaction, all of them or, when the stream
// cannot be read or one entry cannot be written, none.
//
// Objects: each entry makes an object of the stream's class with the
// values given; a field given without a value keeps its default.  With its
// update-if-exists flag an entry that gives every field of the class's
// primary key updates the object of the class (or a descendant) whose key
// holds those values, when there is one, instead of making another.  An
// entry that gives the record id ("id") writes that object of the class
// instead, whatever the flag.  A
// reference given as a condition refers to the object of the field's class
// that the condition finds (of several, the first by record id of the
// least derived class among them, as a reference written alone); earlier
// entries of the same stream are found too.  One that finds none refuses
// the batch, as does a reference by record id to an object of another
// class, a value that does not fit its field or a unique index violated.
//
// Links: each entry makes an object of the NN link class behind the left
// class's link, referring to the left object and the right one, given by
// record id or found by a condition over the left class and the right
// class.  With the search-if-exists flag a pair linked already is not
// linked again.
//
// The answer is one row: "Count", the entries processed.  While the session
// has "PRAGMA BatchProgression TRUE", notification 108 with an empty
// transaction name reports the progress before the answer: at every tenth
// of the entries and at the end (100).
#ifndef TOOLS_VANTREL_STANDIN_STORE_BATCHINSERT_H_
#define TOOLS_VANTREL_STANDIN_STORE_BATCHINSERT_H_

#include "Procedures.h"

namespace standin::store {

void AddBatchProcedures(ProcedureTable& table);

}  // namespace standin::store

#endif  // TOOLS_VANTREL_STANDIN_STORE_BATCHINSERT_H_
