// The integration layer's audit trail: the classes "audit.Period",
// "audit.Parameter", "audit.AuditCriteria", "audit.AuditReader" and
// "audit.RecordStatus", made by ProgID, over the records that a source
// gives.
//
// A reader is initialised with a manager, a business object of the class
// whose records it reads, and criteria: a period (from a Java date, to an
// optional one, both inclusive) and parameters, each a field with a range
// of texts (numbers compared as numbers).  It hands out the records of
// that class within the period whose object (after the change, else
// before) has a value within every parameter's range; a field is a
// member's related column, or else its name.  "getTuple" of a record
// gives its tuple, of which the reader tells the objects after and before
// the change; the record status tells the record's status.
#ifndef TOOLS_TIVANO_STANDIN_AUDITTRAIL_H_
#define TOOLS_TIVANO_STANDIN_AUDITTRAIL_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BusinessStore.h"
#include "ComSupport.h"
#include "MetadataModel.h"

namespace tivano {

// One record of the audit trail: the change of one business object.
struct AuditRecord {
    std::int64_t seconds = 0;      // when, since 1970 (UTC)
    LONG status = -1;              // 2 added, 1 changed, 3 removed, ... as the layer numbers them
    com::Ptr<IDispatch> current;   // after the change; null for a removal
    com::Ptr<IDispatch> original;  // before the change; null for an addition
};

// The records of the objects of a class, in the order of the trail.
using AuditSource = std::function<std::vector<AuditRecord>(const ClassDescription& described)>;

// The records of the change log of `store`: an added object status 2, a
// changed one 1, a removed one 3, at the time of its commit.
AuditSource StoreAuditSource(std::shared_ptr<BusinessStore> store);

// The ProgIDs of the audit classes.
extern const char16_t* const kAuditProgIds[5];

// Enters the audit classes in this process's class table, their readers
// reading `source`; UnregisterAuditClasses takes them out.
void RegisterAuditClasses(AuditSource source);
void UnregisterAuditClasses();
// The class object of an audit class, as a server library serves it;
// CLASS_E_CLASSNOTAVAILABLE for any other class.
HRESULT GetAuditClassObject(const AuditSource& source, REFCLSID clsid, REFIID iid, void** object);

}  // namespace tivano

#endif  // TOOLS_TIVANO_STANDIN_AUDITTRAIL_H_
