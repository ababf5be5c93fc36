#include "KCComFlyweightFactory.h"

#include "KCMakerTable.h"

namespace {

KCMakerTable<LONG, KCComFlyweightFactory::Maker>& Makers() {
    static KCMakerTable<LONG, KCComFlyweightFactory::Maker> makers;
    return makers;
}

}  // namespace

void KCComFlyweightFactory::UseFactory() {
    Makers().Use();
}

void KCComFlyweightFactory::FreeFactory() {
    Makers().Free();
}

void KCComFlyweightFactory::RegisterMaker(LONG classNumber, Maker maker) {
    Makers().Register(classNumber, std::move(maker));
}

void KCComFlyweightFactory::UnregisterMaker(LONG classNumber) {
    Makers().Unregister(classNumber);
}

IUnknown* KCComFlyweightFactory::CreateFlyweight(LONG classNumber, IUnknown* outer) {
    const Maker maker = Makers().Find(classNumber);
    if (!maker) {
        return nullptr;
    }
    IUnknown* object = nullptr;
    if (FAILED(maker(outer, &object))) {
        if (object != nullptr) {
            object->Release();
        }
        return nullptr;
    }
    return object;
}
