/*
 * Keeps one table of makers for the whole process, built on first use, and creates objects through
 * it; users of the factory stand between UseFactory and FreeFactory.
 */
#include "KCComFlyweightFactory.h"

#include "KCMakerTable.h"

namespace {

KCMakerTable<LONG, KCComFlyweightFactory::Maker>& FlyweightMakers() {
    static KCMakerTable<LONG, KCComFlyweightFactory::Maker> makers;
    return makers;
}

}  // namespace

void KCComFlyweightFactory::UseFactory() {
    FlyweightMakers().Use();
}

void KCComFlyweightFactory::FreeFactory() {
    FlyweightMakers().Free();
}

void KCComFlyweightFactory::RegisterMaker(LONG classNumber, Maker maker) {
    FlyweightMakers().Register(classNumber, std::move(maker));
}

void KCComFlyweightFactory::UnregisterMaker(LONG classNumber) {
    FlyweightMakers().Unregister(classNumber);
}

IUnknown* KCComFlyweightFactory::CreateFlyweight(LONG classNumber, IUnknown* outer) {
    const Maker maker = FlyweightMakers().Find(classNumber);
    if (!maker) {
        return nullptr;
    }
    IUnknown* object = nullptr;
    if (FAILED(maker(outer, &object))) {
        // A failed maker may still have set the object; its reference is given up here so that it
        // does not leak.
        if (object != nullptr) {
            object->Release();
        }
        return nullptr;
    }
    return object;
}
