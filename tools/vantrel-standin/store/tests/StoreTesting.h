// What the object store's tests share: a store made from a schema text,
// requests run in it as a session would send them, and their rows as texts.
#ifndef TOOLS_VANTREL_STANDIN_STORE_TESTS_STORETESTING_H_
#define TOOLS_VANTREL_STANDIN_STORE_TESTS_STORETESTING_H_

#include <memory>
#include <string>
#include <vector>

#include "ObjectStore.h"
#include "StandinTypes.h"

namespace storetest {

// The session that a test's requests come from.
constexpr DWORD kSession = 1;

// A small schema: people (managers among them) with bosses, projects with
// tasks and members (an NN link), and a few objects of each.
extern const char kSmallSchema[];

std::shared_ptr<const standin::store::Schema> SchemaOf(const std::string& text);
// A store in memory (or in `file`) of the schema; the test fails when it
// cannot be had.
std::shared_ptr<standin::store::ObjectStore> StoreOf(const std::string& schemaText,
                                                     const std::string& file = "");

// A parameter of a request.
standin::BoundParam Param(const char16_t* name, SQLValue value);
standin::BoundParam Text(const char16_t* name, const char16_t* text);
standin::BoundParam Long(const char16_t* name, LONG value);
standin::BoundParam Flag(const char16_t* name, bool value);

// Prepares and runs a text as session `session`; a text the store cannot
// prepare gives a reply with the preparation's error.
standin::Reply Send(standin::store::ObjectStore& store, DWORD session, const std::u16string& text,
                    std::vector<standin::BoundParam> params = {});
// The rows of a reply, each value as its text (null as "NULL") and the
// values of a row joined by "|".
std::vector<std::string> RowsOf(const standin::Reply& reply,
                                const std::vector<standin::Column>& columns);
// Runs a query and gives its rows; the test fails when it gives an error.
std::vector<std::string> Query(standin::store::ObjectStore& store, DWORD session,
                               const std::u16string& text,
                               std::vector<standin::BoundParam> params = {});

}  // namespace storetest

#endif  // TOOLS_VANTREL_STANDIN_STORE_TESTS_STORETESTING_H_
