// The delta-properties file: what a delta step reads before it asks the
// adapter for a delta, and writes back afterwards with what the delta keeps
// for its next run, so that a later run of the host goes on where this one
// stopped.
//
// One property a line, NAME=VALUE (the value is a text up to the end of the
// line); blanks around the name are dropped; blank lines and lines whose
// first character is "#" are passed over.  The properties after the line
// kKeptMarker are those a delta kept for its next run beyond the ones its
// adapter declares (a period it read, a number its server gave).
#ifndef TOOLS_ZTXHOST_DELTAFILE_H_
#define TOOLS_ZTXHOST_DELTAFILE_H_

#include <map>
#include <optional>
#include <string>

#include "FileDescriptor.h"
#include "ZTXCollection.h"
#include "ZTXNoCase.h"
#include "ZTXProperty.h"

namespace ztxhost {

extern const char kKeptMarker[];  // "# Kept by the delta:"

// The names of `properties`, separated by ", ", for messages.
std::string PropertyNames(const ZTXCollection<ZTXProperty>& properties);

// The line of the file on which each property was given.
using DeltaFileLines = std::map<ZTXString, int, ZTXNoCase>;

// Sets the properties of the file at `path` on `properties`, which holds the
// adapter's delta properties, adding those after kKeptMarker that it lacks,
// and their lines on `lines` when given.  False with a message,
// `properties` then in an unspecified state, when the file cannot be read,
// holds no property, has a line that is no NAME=VALUE, names a property
// twice, or names before kKeptMarker one that `properties` lacks.
bool ReadDeltaFile(const std::string& path, ZTXCollection<ZTXProperty>& properties,
                   std::string* error, DeltaFileLines* lines = nullptr);

// A delta file held by one run of the host from its reading to its writing
// back, so that two runs never list the same changes from one position:
// a run that finds the file held by another is refused rather than made to
// wait for a run that may not end soon.  The hold ends with the object.
class DeltaFileHold {
  public:
    // Holds the file at `path`; false with a message when another run holds
    // it, or it cannot be held.  What is no regular file is not held: its
    // reading says what it is.
    bool Take(const std::string& path, std::string* error);

  private:
    std::optional<win::FileDescriptor> held_;
};

// Whether the file at `path`, or the file a link there names, may be
// written back: its permissions let this user write it (a file nobody may
// write is meant to be read only), and its folder takes the file that
// replaces it.  False with a message when not.
bool DeltaFileWritable(const std::string& path, std::string* error);

// Writes `properties` to the file at `path`, or to the file a link there
// names, which stays a link.  The file keeps its lines: a property's line
// takes its new value, a property the file lacks is added (one that
// `declared` lacks after kKeptMarker), and a property that `properties`
// lacks is dropped; comments and blank lines stay where they were.  The
// text goes to a new file of the call's own beside the file written, which
// then takes its place in one step, with its permissions: the former file
// stays whole until then, and nothing else beside it is opened or removed.
// False with a message, the file left as it was, when it cannot be read or
// written, or a value holds a line break.
bool WriteDeltaFile(const std::string& path, const ZTXCollection<ZTXProperty>& properties,
                    const ZTXCollection<ZTXProperty>& declared, std::string* error);

}  // namespace ztxhost

#endif  // TOOLS_ZTXHOST_DELTAFILE_H_
