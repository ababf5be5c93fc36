// Arrays of names and of named values given to a COM entry point, taken in
// as the row's call uses them: narrow texts decoded, wide texts kept.
#ifndef COMMIDDLEWARE_CORE_COMINARRAYS_H_
#define COMMIDDLEWARE_CORE_COMINARRAYS_H_

#include <deque>
#include <vector>

#include "ComTypes.h"
#include "KCString.h"
#include "NXApiTypes.h"

// The names that are neither null nor empty, in order; none for a null
// array.
std::vector<KCString> ComInNames(const NXChar* const* names, UINT count);

// Whether the array holds the names its count promises: an array, unless
// the count is 0, with no null or empty name.  A row that works on the
// fields it is given refuses any other: taken for fewer names, such an
// array would open a cursor of fewer fields, or read fewer values, than
// the caller asked for.
bool ComHoldsNames(const NXChar* const* names, UINT count);

// Whether a name taken in (wide) names nothing: null or empty.
inline bool ComNamesNothing(const NXChar* name) {
    return name == nullptr || name[0] == 0;
}

// Pointers to the texts, for a string vector that lives no longer than they.
std::vector<OLECHAR*> PointersTo(const std::vector<KCString>& texts);

// Named values whose names, and string values (type 9), are wide texts.
class ComInFields {
  public:
    // A null array gives no values.
    ComInFields(const RecordFieldEx* values, UINT count);
    ComInFields(const ComInFields&) = delete;
    ComInFields& operator=(const ComInFields&) = delete;

    const RecordFieldEx* data() const { return fields_.data(); }
    ULONG size() const { return static_cast<ULONG>(fields_.size()); }

  private:
    std::vector<RecordFieldEx> fields_;
    // Stable addresses for the decoded texts.
    std::deque<KCString> texts_;
};

#endif  // COMMIDDLEWARE_CORE_COMINARRAYS_H_
