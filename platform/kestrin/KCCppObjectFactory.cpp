#include "KCCppObjectFactory.h"

#include "KCMakerTable.h"

namespace {

using Table = KCMakerTable<KCString, KCCppObjectFactory::Maker, KCStringCompare<KCString::kExact>>;

Table& Makers() {
    static Table makers;
    return makers;
}

}  // namespace

void KCCppObjectFactory::UseFactory() {
    Makers().Use();
}

void KCCppObjectFactory::FreeFactory() {
    Makers().Free();
}

void KCCppObjectFactory::RegisterMaker(const KCString& className, Maker maker) {
    Makers().Register(className, std::move(maker));
}

void KCCppObjectFactory::UnregisterMaker(const KCString& className) {
    Makers().Unregister(className);
}

KCCountedObject* KCCppObjectFactory::CreateObject(const KCString& className) {
    const Maker maker = Makers().Find(className);
    return maker ? maker() : nullptr;
}
