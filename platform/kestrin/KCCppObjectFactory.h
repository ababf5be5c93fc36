// KCCppObjectFactory: objects of the core library's counted classes made by
// class name, so that a library can make objects of classes that another
// library of the process registered.  A library uses the factory while it
// is loaded; when the last one frees it, the makers are forgotten.
#ifndef PLATFORM_KESTRIN_KCCPPOBJECTFACTORY_H_
#define PLATFORM_KESTRIN_KCCPPOBJECTFACTORY_H_

#include <functional>

#include "KCCountedObject.h"
#include "KCString.h"

class KCCppObjectFactory {
  public:
    // Makes a new object that nobody holds yet (its count 0).
    using Maker = std::function<KCCountedObject*()>;

    static void UseFactory();
    static void FreeFactory();

    // Replaces the maker of `className` (the name compared exactly).
    static void RegisterMaker(const KCString& className, Maker maker);
    static void UnregisterMaker(const KCString& className);

    // A new object of the class, not yet held; null when no maker is
    // registered for it.
    static KCCountedObject* CreateObject(const KCString& className);
};

#endif  // PLATFORM_KESTRIN_KCCPPOBJECTFACTORY_H_
