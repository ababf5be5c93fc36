// How the host shows the changes that a delta or a net list gives: the
// kind of change and the class, then the values before and after it.
#ifndef TOOLS_ZTXHOST_CHANGEPRINTER_H_
#define TOOLS_ZTXHOST_CHANGEPRINTER_H_

#include <ostream>

#include "ZTXClass.h"
#include "ZTXDelta.h"
#include "ZTXObject.h"

namespace ztxhost {

// The values shown are those of the fields `fieldsText` names (separated by
// ";" or ","), else the key's and every value the image before holds.
// `iterated`, the class whose changes are listed, stands for the class of
// a change that shows neither side.
void PrintChange(std::ostream& out, const ZTXDeltaObject& change, const ZTXString& fieldsText,
                 const ZTXClass& iterated);
// An object of the iterated class that is no delta object: its values.
void PrintValues(std::ostream& out, const ZTXObject& object);

}  // namespace ztxhost

#endif  // TOOLS_ZTXHOST_CHANGEPRINTER_H_
