// The local machine's network name.
#ifndef PLATFORM_KESTRIN_KCHOSTNAME_H_
#define PLATFORM_KESTRIN_KCHOSTNAME_H_

#include "KCString.h"

KCString KCGetHostName();

#endif  // PLATFORM_KESTRIN_KCHOSTNAME_H_
