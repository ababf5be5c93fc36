// CatalogueReport: writes what a session's catalogue holds, asked through
// the client API alone, as any client program would: the classes in their
// hierarchy with their fields, links, keys and indexes, then the services
// and the signals.
//
// Every answer is checked before it is written: a failure value, or a
// communication error that the watch heard, stops the report, and Failure
// says what went wrong.  An empty list is only taken for empty while the
// connection stands, and only when the same request asked again is empty
// too: a catalogue request that the server refused answers as an empty list
// with no code to tell it by, while the session keeps what it read, so that
// a true empty answer comes back the same and a refused one does not.
#ifndef TOOLS_CATALOGUE_EXAMPLE_CATALOGUEREPORT_H_
#define TOOLS_CATALOGUE_EXAMPLE_CATALOGUEREPORT_H_

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "CommFailureWatch.h"
#include "NXApiTypes.h"

namespace catalogue_example {

class CatalogueReport {
  public:
    CatalogueReport(NXSERVER_HDLS* server, NXSESSION_HDLS* session, const CommFailureWatch& watch,
                    std::ostream& out)
        : server_(server), session_(session), watch_(watch), out_(out) {}

    // Each is false once the report has failed.
    bool WriteClasses();
    bool WriteServices();
    bool WriteSignals();

    // What made the report fail; empty while it has not.
    const std::string& Failure() const { return failure_; }

  private:
    bool WriteClass(const std::string& name);
    // False, with the failure noted, when the watch heard of a broken
    // connection while `what` was being read.
    bool Sound(const std::string& what);
    bool Fail(const std::string& failure);
    // ask()'s list, asked a second time when it is empty; nullopt, with the
    // failure noted, when the second answer is not empty.  `what` names the
    // list in the message.
    template <class Ask>
    auto Confirmed(const std::string& what, Ask&& ask) -> std::optional<decltype(ask())>;
    std::optional<std::vector<std::string>> IndexFields(const std::string& className,
                                                        const std::string& index, int longFormat);
    bool WriteFields(const std::string& className, const std::string& indent);
    bool WriteKeyAndIndexes(const std::string& className, const std::string& base,
                            const std::string& indent);
    // "string, up to 80", "reference to Region", "OrderStatus: Open, ...";
    // nullopt when the report failed.
    std::optional<std::string> Describe(const FieldInfo& field);
    std::string DefaultOf(const std::string& className, const FieldInfo& field);
    // The number of ancestors, through the base classes.
    int Depth(const std::string& className);
    void Heading(const std::string& title);
    // One row: its group ("fields", "links"...; empty below the group's
    // first row, null for a list without groups), `name` and `description`
    // in their columns, then the notes.
    void Row(const std::string& indent, const char* group, const std::string& name,
             const std::string& description, const std::vector<std::string>& notes);

    NXSERVER_HDLS* server_;
    NXSESSION_HDLS* session_;
    const CommFailureWatch& watch_;
    std::ostream& out_;
    std::string failure_;
    std::map<std::string, int> depths_;
};

}  // namespace catalogue_example

#endif  // TOOLS_CATALOGUE_EXAMPLE_CATALOGUEREPORT_H_
