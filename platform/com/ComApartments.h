// Interfaces across threads: the global interface table, marshalling into a
// stream, and the proxies through which other threads reach an object of a
// single-threaded apartment.
//
// An interface handed to another thread (by cookie or by stream) is taken
// from the thread that registers or marshals it, which is its apartment.
// The receiving thread gets the interface itself when that apartment is
// multithreaded (a free-threaded object), when it is the receiving thread,
// or when no proxy is registered for the interface; otherwise a proxy that
// the interface's registered factory makes, whose calls run on the
// apartment's thread while the caller waits (com::Stub::Call).  The
// apartment's thread runs them whenever it looks at its message queue
// (GetMessageW, PeekMessageW) or waits for a call of its own.
#ifndef PLATFORM_COM_COMAPARTMENTS_H_
#define PLATFORM_COM_COMAPARTMENTS_H_

#include <functional>
#include <memory>

#include "ComClasses.h"
#include "ComObjects.h"

// A marshalled interface; nothing of it can be read but the interface.
struct COM_API IStream : IUnknown {
    static constexpr IID Iid{0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

  protected:
    ~IStream() = default;
};

// Cookies are never 0 and never 0xFFFFFFFF.  A cookie that was never
// given, or was revoked, gives E_INVALIDARG.
struct COM_API IGlobalInterfaceTable : IUnknown {
    static constexpr IID Iid{0x00000146, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    virtual HRESULT RegisterInterfaceInGlobal(IUnknown* object, REFIID iid, DWORD* cookie) = 0;
    virtual HRESULT RevokeInterfaceFromGlobal(DWORD cookie) = 0;
    virtual HRESULT GetInterfaceFromGlobal(DWORD cookie, REFIID iid, void** object) = 0;

  protected:
    ~IGlobalInterfaceTable() = default;
};

constexpr IID IID_IStream = IStream::Iid;
constexpr IID IID_IGlobalInterfaceTable = IGlobalInterfaceTable::Iid;
// CoCreateInstance of this class gives the process's one table.
constexpr CLSID CLSID_StdGlobalInterfaceTable{
    0x00000323, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

constexpr HRESULT CO_E_OBJNOTCONNECTED = Hr(0x800401FD);

// Marshals the interface `iid` of `object` into a stream that one other
// thread reads with CoGetInterfaceAndReleaseStream.
COM_API HRESULT CoMarshalInterThreadInterfaceInStream(REFIID iid, IUnknown* object,
                                                      IStream** stream);
// Gives the interface of a stream and releases the stream, also when it
// fails.  E_INVALIDARG for a stream that is not one of these (a freed one
// included); CO_E_OBJNOTCONNECTED for one that was read already.
COM_API HRESULT CoGetInterfaceAndReleaseStream(IStream* stream, REFIID iid, void** object);

namespace com {

// One interface of an object as its apartment keeps it for other threads.
// The stub holds one reference, taken on the apartment's thread and given
// back there (at once when that thread has ended).
class COM_API Stub {
  public:
    Stub(IUnknown* object, REFIID iid);  // adds a reference to `object`
    ~Stub();
    Stub(const Stub&) = delete;
    Stub& operator=(const Stub&) = delete;

    // The interface `Iid()`; called only inside Call.
    IUnknown* Object() const { return object_; }
    const IID& Iid() const { return iid_; }
    bool FreeThreaded() const { return freeThreaded_; }
    DWORD ThreadId() const;

    // Runs `call` on the apartment's thread and waits for its result.
    // RPC_E_DISCONNECTED when that thread has ended; RPC_E_SERVERFAULT when
    // `call` throws.
    HRESULT Call(std::function<HRESULT()> call) const;

    struct Home;

  private:
    IUnknown* object_;
    IID iid_;
    bool freeThreaded_;
    std::shared_ptr<Home> home_;
};

// Makes a proxy for a stub's interface, answering the interface with one
// reference in *proxy.  The proxy keeps `stub` and runs every call of the
// interface through stub->Call.
using ProxyFactory = std::function<HRESULT(std::shared_ptr<Stub> stub, void** proxy)>;

COM_API void RegisterProxy(REFIID iid, ProxyFactory factory);
COM_API void UnregisterProxy(REFIID iid);

// The cookie that the table gives next (or the first free one after it).
COM_API void SetNextCookieForTesting(DWORD cookie);

}  // namespace com

#endif  // PLATFORM_COM_COMAPARTMENTS_H_
