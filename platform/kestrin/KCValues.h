// The core library's value types in one include: numbers, blobs, dates,
// times, durations, zones and the format and execution contexts.
#ifndef PLATFORM_KESTRIN_KCVALUES_H_
#define PLATFORM_KESTRIN_KCVALUES_H_

#include "KCBlob.h"
#include "KCDateTime.h"
#include "KCDouble.h"
#include "KCDurationEx.h"
#include "KCErrorID.h"
#include "KCFormatContext.h"
#include "KCTimeZone.h"

#endif  // PLATFORM_KESTRIN_KCVALUES_H_
