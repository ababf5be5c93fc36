/*
 * Converts the machine name from UTF-8 into a KCString.
 */
#include "KCHostName.h"

#include "WinServices.h"

KCString KCGetHostName() {
    return KCString::FromUTF8(win::HostName());
}
