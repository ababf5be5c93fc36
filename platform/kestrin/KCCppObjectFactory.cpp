/*
 * Keeps one process-wide table from class name to maker, built on first use, and forwards the
 * factory's calls to it.
 */
#include "KCCppObjectFactory.h"

#include "KCMakerTable.h"

namespace {

using Table = KCMakerTable<KCString, KCCppObjectFactory::Maker, KCStringCompare<KCString::kExact>>;

Table& CppObjectMakers() {
    static Table makers;
    return makers;
}

}  // namespace

void KCCppObjectFactory::UseFactory() {
    CppObjectMakers().Use();
}

void KCCppObjectFactory::FreeFactory() {
    CppObjectMakers().Free();
}

void KCCppObjectFactory::RegisterMaker(const KCString& className, Maker maker) {
    CppObjectMakers().Register(className, std::move(maker));
}

void KCCppObjectFactory::UnregisterMaker(const KCString& className) {
    CppObjectMakers().Unregister(className);
}

KCCountedObject* KCCppObjectFactory::CreateObject(const KCString& className) {
    // Held by value, so the maker stays alive while it runs even if its class is unregistered
    // meanwhile.
    const Maker maker = CppObjectMakers().Find(className);
    return maker ? maker() : nullptr;
}
