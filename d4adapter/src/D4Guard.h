// D4Guard: how the classes, objects and iterators turn a failure of the
// integration layer into the status the framework is told.
//
// A lost connection (ZTXCommFailureException) passes on unchanged; a COM
// error is mapped onto a framework status with the connection's help and
// given its COM contexts; a ZTXStatus raised on the way is taken as it is.
#ifndef D4ADAPTER_SRC_D4GUARD_H_
#define D4ADAPTER_SRC_D4GUARD_H_

#include "D4Util.h"
#include "ZTXCommFailureException.h"
#include "ZTXStatus.h"

class ZTXConnection;

// Runs `work`; success, or the status its failure makes.
template <class Work>
ZTXStatus D4Guard(const char16_t* source, ZTXConnection* connection, Work&& work) {
    try {
        work();
        return ZTXStatus();
    } catch (const ZTXCommFailureException&) {
        throw;
    } catch (const com::Error& error) {
        const ZTXCOMExceptionWithStack wrapped = ZTXComException(error, source);
        return ZTXSetComContext(wrapped, ZTXD4MapComStatus(source, __LINE__, wrapped, connection),
                                connection);
    } catch (const ZTXCOMExceptionWithStack& error) {
        return ZTXSetComContext(error, ZTXD4MapComStatus(source, __LINE__, error, connection),
                                connection);
    } catch (const ZTXStatus& status) {
        return status;
    }
}

#endif  // D4ADAPTER_SRC_D4GUARD_H_
