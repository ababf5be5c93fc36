// Schema files: the object store's classes, types, services, signals and
// starting objects written as data.  docs/standins.md describes the format;
// in short, one directive a line, blocks closed by "end":
//
//     database Demo
//     type 2 Text KCSTRING
//     class 10 Party primary PartyCode from Party
//         field code Text required length 16
//         index PartyCode primary unique code
//     end
//     objects Party code
//     1001 P001
//     end
#ifndef TOOLS_VANTREL_STANDIN_STORE_SCHEMAFILE_H_
#define TOOLS_VANTREL_STANDIN_STORE_SCHEMAFILE_H_

#include <istream>
#include <memory>
#include <string>

#include "Schema.h"

namespace standin::store {

// Null for a schema with a mistake, described as "line N: ..." in *error.
std::shared_ptr<const Schema> ParseSchema(std::istream& in, std::string* error);
std::shared_ptr<const Schema> LoadSchema(const std::string& path, std::string* error);

}  // namespace standin::store

#endif  // TOOLS_VANTREL_STANDIN_STORE_SCHEMAFILE_H_
