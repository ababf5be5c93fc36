// How the host writes framework values and statuses for people.
#ifndef TOOLS_ZTXHOST_PRINTER_H_
#define TOOLS_ZTXHOST_PRINTER_H_

#include <ostream>
#include <string>

#include "ZTXData.h"
#include "ZTXObject.h"
#include "ZTXProperty.h"
#include "ZTXStatus.h"

namespace ztxhost {

// UTF-8 of a framework text.
std::string Utf8(const ZTXString& text);
// A framework text from UTF-8.
ZTXString Wide(const std::string& text);

// `text` with blanks after it up to `width` characters, and at least one.
std::string Padded(std::string text, std::size_t width);

// The word for a framework data type ("integer", "vector", ...).
const char* TypeWord(ZTX::DataType type);

// A value as a user reads it: texts, dates and times quoted, date-times in
// UTC ("2024-01-01 00:00:00 UTC", whatever the zone of the process), "NULL"
// for the null value, "(empty)" for the empty value, an object as
// ObjectText writes it.
std::string ValueText(const ZTXData& value);
// The object's record id: its value of "id", or the empty value for a
// class without one (the Tivano adapter's), which asking would report.
ZTXData RecordId(const ZTXObject& object);
// Whether the object's class has a record id.
bool HasRecordId(const ZTXObject& object);
// What tells the object from the others of its class: its class and
// record id ("Customer 5"); for a class without record ids, the class and
// the values of its first key ("sales.Order OrderId=2"), or the class
// alone when it has no key.
std::string ObjectName(const ZTXObject& object);
// An object as a user reads it: its class, its record id where the class
// has one ("Customer 5"), then each value that is set as NAME=VALUE, two
// blanks apart; the vectors are left out, and an object it refers to is
// named by its ObjectName.
std::string ObjectText(const ZTXObject& object);

// One line per condition:
//     error 3057 [ZTXCollection:41]: the text
// then its contexts, indented:
//         ErrorCode = 9001
// A condition without a text is headed by its context ErrorMessage, which
// is then not repeated below.  The adapter's own fatal conditions (code -1)
// come first.
void PrintStatus(std::ostream& out, const ZTXStatus& status, const std::string& indent);

// A property: name, value (hidden ones are not shown), the flags that
// matter to a user, its choices, then its description on a line of its own.
void PrintProperty(std::ostream& out, const ZTXProperty& property);

}  // namespace ztxhost

#endif  // TOOLS_ZTXHOST_PRINTER_H_
