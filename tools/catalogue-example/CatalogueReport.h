// CatalogueReport: writes what a session's catalogue holds, asked through
// the client API alone, as any client program would: the classes in their
// hierarchy with their fields, links, keys and indexes, then the services
// and the signals.
#ifndef TOOLS_CATALOGUE_EXAMPLE_CATALOGUEREPORT_H_
#define TOOLS_CATALOGUE_EXAMPLE_CATALOGUEREPORT_H_

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "NXApiTypes.h"

namespace catalogue_example {

class CatalogueReport {
  public:
    CatalogueReport(NXSERVER_HDLS* server, NXSESSION_HDLS* session, std::ostream& out)
        : server_(server), session_(session), out_(out) {}

    void WriteClasses();
    void WriteServices();
    void WriteSignals();

  private:
    void WriteClass(const std::string& name);
    void WriteFields(const std::string& className, const std::string& indent);
    void WriteKeyAndIndexes(const std::string& className, const std::string& base,
                            const std::string& indent);
    // "string, up to 80", "reference to Region", "OrderStatus: Open, ...".
    std::string Describe(const FieldInfo& field);
    std::string DefaultOf(const std::string& className, const FieldInfo& field);
    std::vector<std::string> IndexFields(const std::string& className, const std::string& index,
                                         int longFormat);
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
    std::ostream& out_;
    std::map<std::string, int> depths_;
};

}  // namespace catalogue_example

#endif  // TOOLS_CATALOGUE_EXAMPLE_CATALOGUEREPORT_H_
