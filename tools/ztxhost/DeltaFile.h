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

#include <sys/types.h>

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

// The writing back of a delta file by changes, made ready before the run
// closes any request on the server, so that what would keep the file from
// being written back is told while nothing has moved: a new file of the
// writer's own is made beside the file written, with its text, its
// permissions and room to grow, and tried in its place; it takes that
// place for good only in Replace.  Nothing else beside the file is opened
// or removed.
class DeltaFileWriter {
  public:
    DeltaFileWriter() = default;
    // Removes the new file unless it took the delta file's place.
    ~DeltaFileWriter();
    DeltaFileWriter(const DeltaFileWriter&) = delete;
    DeltaFileWriter& operator=(const DeltaFileWriter&) = delete;

    // Makes ready the writing back of the file at `path`, or of the file a
    // link there names, which stays a link.  False with a message, nothing
    // left made, when a link there leads nowhere or round in a loop; the
    // file has more than one name (a hard link: a run through another name
    // would start from where the file written no longer stands); its
    // permissions let nobody write it (it is meant to be kept as it is) or
    // it lies on a read-only file system; or the new file cannot be made,
    // written or put in its place.
    bool Prepare(const std::string& path, std::string* error);

    // The new file; empty before Prepare, and once it took the delta
    // file's place.
    const std::string& NewFile() const { return newFile_; }

    // Writes into the new file the delta file's text with `properties`: a
    // property's line takes its new value, a property the file lacks is
    // added (one that `declared` lacks after kKeptMarker), and a property
    // that `properties` lacks is dropped; comments and blank lines stay
    // where they were.  False with a message when it cannot be written, or
    // a value holds a line break.
    bool Write(const ZTXCollection<ZTXProperty>& properties,
               const ZTXCollection<ZTXProperty>& declared, std::string* error);

    // Puts the new file in the delta file's place in one step; false with a
    // message, the delta file left as it was, when it cannot.
    bool Replace(std::string* error);

  private:
    // Makes the new file beside file_, with former_, the permissions of
    // `mode` and room to grow; false with errno set when it cannot.
    bool MakeNewFile(mode_t mode);
    // Whether the new file can take file_'s place: they change places and
    // change back.  False with errno set when they cannot.
    bool TryInPlace();

    std::string path_;     // as given
    std::string file_;     // the file written: path_, or the one its links name
    std::string former_;   // its text when made ready
    std::string newFile_;  // beside file_
    std::optional<win::FileDescriptor> made_;
};

}  // namespace ztxhost

#endif  // TOOLS_ZTXHOST_DELTAFILE_H_
