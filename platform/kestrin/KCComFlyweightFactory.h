// KCComFlyweightFactory: the objects of a server that runs in this process,
// made by class number without the COM runtime's class tables.  The server
// registers a maker per class number; a client of the same process asks the
// factory instead of creating the object remotely.
#ifndef PLATFORM_KESTRIN_KCCOMFLYWEIGHTFACTORY_H_
#define PLATFORM_KESTRIN_KCCOMFLYWEIGHTFACTORY_H_

#include <functional>

#include "ComObjects.h"

class KCComFlyweightFactory {
  public:
    // Makes an object with one reference, the caller's, aggregated by
    // `outer` when it is not null.
    using Maker = std::function<HRESULT(IUnknown* outer, IUnknown** object)>;

    // Every library that makes or registers flyweights uses the factory
    // while it is loaded; when the last one frees it, the makers are
    // forgotten.
    static void UseFactory();
    static void FreeFactory();

    // Replaces the maker of `classNumber`.
    static void RegisterMaker(LONG classNumber, Maker maker);
    static void UnregisterMaker(LONG classNumber);

    // A new object of the class, with one reference for the caller; null
    // when no maker is registered or the maker fails.
    static IUnknown* CreateFlyweight(LONG classNumber, IUnknown* outer);
};

#endif  // PLATFORM_KESTRIN_KCCOMFLYWEIGHTFACTORY_H_
