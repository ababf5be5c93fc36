#include "KCComFlyweightFactory.h"

#include <map>
#include <mutex>

namespace {

struct Factory {
    std::mutex lock;
    int users = 0;
    std::map<LONG, KCComFlyweightFactory::Maker> makers;
};

Factory& TheFactory() {
    static Factory factory;
    return factory;
}

}  // namespace

void KCComFlyweightFactory::UseFactory() {
    Factory& factory = TheFactory();
    std::lock_guard lock(factory.lock);
    ++factory.users;
}

void KCComFlyweightFactory::FreeFactory() {
    Factory& factory = TheFactory();
    std::map<LONG, Maker> forgotten;
    {
        std::lock_guard lock(factory.lock);
        if (factory.users > 0 && --factory.users == 0) {
            forgotten.swap(factory.makers);
        }
    }
}

void KCComFlyweightFactory::RegisterMaker(LONG classNumber, Maker maker) {
    Factory& factory = TheFactory();
    std::lock_guard lock(factory.lock);
    factory.makers[classNumber] = std::move(maker);
}

void KCComFlyweightFactory::UnregisterMaker(LONG classNumber) {
    Factory& factory = TheFactory();
    Maker forgotten;
    std::lock_guard lock(factory.lock);
    auto found = factory.makers.find(classNumber);
    if (found != factory.makers.end()) {
        forgotten = std::move(found->second);
        factory.makers.erase(found);
    }
}

IUnknown* KCComFlyweightFactory::CreateFlyweight(LONG classNumber, IUnknown* outer) {
    Maker maker;
    {
        Factory& factory = TheFactory();
        std::lock_guard lock(factory.lock);
        auto found = factory.makers.find(classNumber);
        if (found == factory.makers.end()) {
            return nullptr;
        }
        maker = found->second;
    }
    // The maker runs outside the lock: it may itself ask for flyweights.
    IUnknown* object = nullptr;
    if (FAILED(maker(outer, &object))) {
        if (object != nullptr) {
            object->Release();
        }
        return nullptr;
    }
    return object;
}
