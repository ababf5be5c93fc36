/*
 * Keeps the process-wide list of living adapters and the global error list, and gives the default
 * behaviour of an adapter. Constructors and destructors keep the adapter list current, while
 * operations that can only return null leave their reason on the error list. Both lists share one
 * mutex, which is not recursive, so code that holds it must not call another function here that
 * locks it. The property operations of all three kinds go through the same helpers, which take the
 * collection as a pointer that may be null.
 */
#include "ZTXAdapter.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "ZTXCollection.h"
#include "ZTXConnection.h"
#include "ZTXMessage.h"
#include "ZTXNoCase.h"
#include "ZTXProperty.h"
#include "ZTXStatusHelpers.h"

namespace {

// The process-wide state of the framework, under one lock.
struct Globals {
    std::mutex mutex;
    std::vector<ZTXAdapter*> adapters;  // in order of registration
    std::vector<ZTXStatus> errors;      // the global error list
};

// Made on the first call, so an adapter that is itself a static object can register before main.
// As its constructor calls this, the state is complete before the adapter is and is destroyed
// after it, which the adapter's destructor relies on.
Globals& TheGlobals() {
    static Globals globals;
    return globals;
}

ZTXMessage frameworkMessages(u"", u"ZTXMsgFile", ZTXMessage::kBaseLanguage);

using Properties = ZTXCollection<ZTXProperty>;

// The seven operations of a property collection, which the adapter gives
// (null when it has none: 3011).
ZTXStatus AddProperty(Properties* properties, const ZTXProperty& property) {
    return properties != nullptr ? properties->Add(property) : ZTXError(3011);
}

// Refuses in a fixed order: no collection (3011), a collection that is not modifiable (3057), then
// an unknown name (3071). Nothing is changed in these cases.
ZTXStatus DeleteProperty(Properties* properties, const ZTXString& name) {
    if (properties == nullptr) {
        return ZTXError(3011);
    }
    if (!properties->IsModifiable()) {
        return ZTXError(u"ZTXAdapter", __LINE__, 3057, name);
    }
    if (properties->GetP(name) == nullptr) {
        return ZTXError(u"ZTXAdapter", __LINE__, 3071, name);
    }
    // Gathers the properties that stay. Names are compared without letter case, so deleting "user"
    // also drops "User".
    Properties rest;
    for (const ZTXProperty& property : *properties) {
        if (!ZTXNoCase::IsEqual(property.Name(), name)) {
            rest.Add(property);
        }
    }
    *properties = rest;
    return ZTXStatus();
}

ZTXStatus SetProperties(Properties* properties, const Properties& given) {
    return properties != nullptr ? properties->Set(given) : ZTXError(3011);
}

ZTXStatus SetProperty(Properties* properties, const ZTXString& name, const ZTXData& value) {
    return properties != nullptr ? properties->Set(name, value) : ZTXError(3011);
}

// Gives a copy, so a caller that changes the result does not change the adapter's collection. A
// missing collection reads as an empty one.
Properties GetProperties(const Properties* properties) {
    return properties != nullptr ? *properties : Properties();
}

// A missing collection and an unknown name give the same invalid element, and neither puts a
// status on the error list.
ZTXProperty GetProperty(const Properties* properties, const ZTXString& name) {
    const ZTXProperty* property = properties != nullptr ? properties->GetP(name) : nullptr;
    return property != nullptr ? *property : ZTXProperty::gInvalidElement();
}

}  // namespace

ZTXMessage* ZTXAdapter::gMessageFileP = &frameworkMessages;

ZTXAdapter::ZTXAdapter(const ZTXString& name)
    : name_(name),
      language_(ZTXMessage::kBaseLanguage),
      adapterProperties_(std::make_unique<Properties>()),
      connectProperties_(std::make_unique<Properties>()),
      deltaProperties_(std::make_unique<Properties>()) {
    // The name is not checked for duplicates. A second adapter of the same name is added behind
    // the first, and gGetInstance then finds the second.
    Globals& globals = TheGlobals();
    std::lock_guard<std::mutex> lock(globals.mutex);
    globals.adapters.push_back(this);
}

ZTXAdapter::~ZTXAdapter() {
    Globals& globals = TheGlobals();
    std::lock_guard<std::mutex> lock(globals.mutex);
    // Removes by address and not by name, so an older adapter of the same name stays registered
    // and can be found again.
    std::erase(globals.adapters, this);
}

// Successes are dropped, so the length of the list is the number of failures and an operation can
// be judged by whether the count grew.
void ZTXAdapter::gAddError(const ZTXStatus& status) {
    if (status.IsSuccess()) {
        return;
    }
    Globals& globals = TheGlobals();
    std::lock_guard<std::mutex> lock(globals.mutex);
    globals.errors.push_back(status);
}

ZTXStatus ZTXAdapter::gGetError(bool clear) {
    Globals& globals = TheGlobals();
    // Combining and clearing happen under one lock; otherwise a status added between the two steps
    // would be cleared without being returned.
    std::lock_guard<std::mutex> lock(globals.mutex);
    ZTXStatus combined;
    for (const ZTXStatus& error : globals.errors) {
        combined.Add(error);
    }
    if (clear) {
        globals.errors.clear();
    }
    return combined;
}

unsigned ZTXAdapter::gGetErrorCount() {
    Globals& globals = TheGlobals();
    std::lock_guard<std::mutex> lock(globals.mutex);
    return static_cast<unsigned>(globals.errors.size());
}

// Pairs with gGetErrorCount: read the count, run an operation, then take what it added. With count
// 2 and five statuses on the list, those at index 2, 3 and 4 are combined and the list shrinks
// back to 2. The list belongs to the whole process, so statuses that other threads added in the
// meantime are taken too.
ZTXStatus ZTXAdapter::gTakeErrorsAfter(unsigned count) {
    Globals& globals = TheGlobals();
    std::lock_guard<std::mutex> lock(globals.mutex);
    ZTXStatus taken;
    for (std::size_t i = count; i < globals.errors.size(); ++i) {
        taken.Add(globals.errors[i]);
    }
    // Without this test, resize would lengthen a list that was cleared since the count was read,
    // filling it with default statuses.
    if (count < globals.errors.size()) {
        globals.errors.resize(count);
    }
    return taken;
}

// Searches from the back, so the latest registration wins. The lock ends on return and does not
// keep the adapter alive; the caller must make sure that it is not deleted while in use.
ZTXAdapter* ZTXAdapter::gGetInstance(const ZTXString& name) {
    Globals& globals = TheGlobals();
    std::lock_guard<std::mutex> lock(globals.mutex);
    auto found = std::find_if(globals.adapters.rbegin(), globals.adapters.rend(),
                              [&name](const ZTXAdapter* adapter) {
                                  return ZTXNoCase::IsEqual(adapter->GetName(), name);
                              });
    return found == globals.adapters.rend() ? nullptr : *found;
}

// This and the five capability queries below answer false, so a derived adapter has to override
// each one it supports.
bool ZTXAdapter::vIsWritable() const {
    return false;
}

bool ZTXAdapter::vIsReadable() const {
    return false;
}

bool ZTXAdapter::vHasBatchSupport() const {
    return false;
}

bool ZTXAdapter::vHasViewSupport() const {
    return false;
}

bool ZTXAdapter::vCommitOnErrors() const {
    return false;
}

bool ZTXAdapter::vHasDeltaSupport() const {
    return false;
}

ZTXStatus ZTXAdapter::vSetLanguage(const ZTXString& language) {
    language_ = language;
    // The language above belongs to this adapter, but the message file is shared: the adapter that
    // set its language last decides for all.
    gMessageFileP->SetLanguage(language);
    return ZTXStatus();
}

// A null pointer cannot carry a reason, so 3011 goes to the global error list, as in the overload
// below.
ZTXConnection* ZTXAdapter::vNewConnection(const ZTXString&, const ZTXCollection<ZTXProperty>&) {
    gAddError(ZTXError(3011));
    return nullptr;
}

ZTXConnection* ZTXAdapter::vNewConnection(const ZTXString&, const char16_t*) {
    gAddError(ZTXError(3011));
    return nullptr;
}

// The nine operations of one kind of property collection: the two that
// give the collection, and seven over what they give.
#define ZTX_PROPERTY_OPERATIONS(Kind, collection)                                             \
    const Properties* ZTXAdapter::vInternalGet##Kind##Properties() const {                    \
        return collection.get();                                                              \
    }                                                                                         \
    Properties* ZTXAdapter::vInternalGet##Kind##Properties() {                                \
        return collection.get();                                                              \
    }                                                                                         \
    ZTXStatus ZTXAdapter::vAdd##Kind##Property(const ZTXProperty& property) {                 \
        return AddProperty(vInternalGet##Kind##Properties(), property);                       \
    }                                                                                         \
    ZTXStatus ZTXAdapter::vDelete##Kind##Property(const ZTXString& name) {                    \
        return DeleteProperty(vInternalGet##Kind##Properties(), name);                        \
    }                                                                                         \
    ZTXStatus ZTXAdapter::vSet##Kind##Properties(const Properties& properties) {              \
        return SetProperties(vInternalGet##Kind##Properties(), properties);                   \
    }                                                                                         \
    ZTXStatus ZTXAdapter::vSet##Kind##Property(const ZTXString& name, const ZTXData& value) { \
        return SetProperty(vInternalGet##Kind##Properties(), name, value);                    \
    }                                                                                         \
    Properties ZTXAdapter::vGet##Kind##Properties() const {                                   \
        return GetProperties(vInternalGet##Kind##Properties());                               \
    }                                                                                         \
    ZTXProperty ZTXAdapter::vGet##Kind##Property(const ZTXString& name) const {               \
        return GetProperty(vInternalGet##Kind##Properties(), name);                           \
    }                                                                                         \
    ZTXStatus ZTXAdapter::vEval##Kind##Properties(Properties&) {                              \
        return ZTXStatus();                                                                   \
    }

// Adding, deleting, setting and getting call the virtual vInternalGet functions, so an adapter
// that overrides these redirects them to its own collection. The const getters use the const
// overload and the changing operations the other, so both have to be overridden together or reads
// and writes would see different collections. An override may return null. The vEval functions
// leave their argument as it is and report success.
ZTX_PROPERTY_OPERATIONS(Adapter, adapterProperties_)
ZTX_PROPERTY_OPERATIONS(Connect, connectProperties_)
ZTX_PROPERTY_OPERATIONS(Delta, deltaProperties_)

#undef ZTX_PROPERTY_OPERATIONS
