// Argument values of services and signals as the server takes them.  In
// narrow mode their texts are decoded from UTF-8; texts and blob bytes are
// copied into the pool given, which must outlive the server call.
#ifndef COMMIDDLEWARE_SERVICE_COMSERVICEARGUMENTS_H_
#define COMMIDDLEWARE_SERVICE_COMSERVICEARGUMENTS_H_

#include "NXApiTypes.h"
#include "core/TempMemoryPool.h"
#include "interfaces/VSCallRecords.h"
#include "object/ComValueConversion.h"
#include "records/VSRecords.h"

// The scalar part of the record.  A blob carries no byte count here, so it is
// sent empty rather than read past whatever the caller gave.  Conditions go
// into the call's list.  False for a value that cannot be sent (see
// ConvertValueIntoCOM).
[[nodiscard]] bool ConvertScalarArgIntoCOM(_VS_FieldValue& out, const SvcArgVal& in,
                                           ComConditionList& conditions, TempMemoryPool& pool);

// The record as a scalar or an array: 0; NXRC_UNDEFINED_ERROR, with nothing
// converted, for an array whose count is negative or whose values are
// missing; NXRC_INVALID_ARGUMENT for a value that cannot be sent.
[[nodiscard]] int ConvertArgIntoCOM(VS_SvcArgValue& out, const SvcArgVal& in,
                                    ComConditionList& conditions, TempMemoryPool& pool);

#endif  // COMMIDDLEWARE_SERVICE_COMSERVICEARGUMENTS_H_
