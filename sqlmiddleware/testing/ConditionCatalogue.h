// A session without a server whose catalogue serves the condition tests:
// its connections answer from a script, so every class has the same fields
// and links, which covers every kind of field the SQL form of a condition
// treats apart.
//
//   classes  Task, Person, Note, each with the fields
//     title (text), done (bool), effort (duration), due (date-time),
//     owner (reference to Person), priority (int), cost (money),
//     state (enumeration), parentId (record id), mystery (of a type the
//     type list lacks)
//   and the links notes (to Note) and ghosts (to a class that does not
//   exist), and the global index ByTitle.
#ifndef SQLMIDDLEWARE_TESTS_CONDITIONCATALOGUE_H_
#define SQLMIDDLEWARE_TESTS_CONDITIONCATALOGUE_H_

#include <memory>

#include "server/NXSERVERImpl.h"
#include "session/NXSESSIONImpl.h"

namespace sqlmwtest {

class FakeConnection;

class ConditionCatalogue {
  public:
    ConditionCatalogue();
    ConditionCatalogue(const ConditionCatalogue&) = delete;
    ConditionCatalogue& operator=(const ConditionCatalogue&) = delete;
    ~ConditionCatalogue();

    NXSESSIONImpl& Session() { return *session_; }
    // Null for a class the catalogue does not have.
    NXClass* Class(const char16_t* name) { return session_->FindClass(KCString(name)); }

  private:
    std::unique_ptr<NXSERVERImpl> server_;
    // Deleted by the server.
    NXSESSIONImpl* session_;
};

}  // namespace sqlmwtest

#endif  // SQLMIDDLEWARE_TESTS_CONDITIONCATALOGUE_H_
