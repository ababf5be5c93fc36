// ZTXAdapter: the base of every adapter, and the framework's process-wide
// state.
//
// An adapter library's DllNewAdapter makes one adapter; its constructor
// registers it under its name (gGetInstance finds it) and its destructor
// removes it again.  The framework owns the adapter and deletes it through
// the virtual destructor.
//
// The global error list collects the statuses of failures that an
// operation cannot return (constructors, operations that return an object
// or null).  It is one list for the process, locked, in order of arrival.
//
// Three property collections describe what an adapter offers: adapter,
// connect and delta properties.  Each has the same seven operations over
// the collection that vInternalGet...Properties gives; the base keeps an
// empty collection of each kind for adapters that keep none of their own.
#ifndef PLATFORM_ZTX_MODEL_ZTXADAPTER_H_
#define PLATFORM_ZTX_MODEL_ZTXADAPTER_H_

#include <memory>

#include "ZTXData.h"
#include "ZTXStatus.h"
#include "ZTXTypes.h"

template <class T>
class ZTXCollection;
class ZTXConnection;
class ZTXMessage;
class ZTXProperty;

class ZTX_API ZTXAdapter {
  public:
    explicit ZTXAdapter(const ZTXString& name);
    virtual ~ZTXAdapter();
    ZTXAdapter(const ZTXAdapter&) = delete;
    ZTXAdapter& operator=(const ZTXAdapter&) = delete;

    const ZTXString& GetName() const { return name_; }
    const ZTXString& GetLanguage() const { return language_; }

    // Appends a status that is not success to the global error list.
    static void gAddError(const ZTXStatus& status);
    // The statuses of the global error list combined into one (success when
    // it is empty); `clear` empties the list.
    static ZTXStatus gGetError(bool clear);
    // The number of statuses on the global error list.
    static unsigned gGetErrorCount();
    // Takes the statuses after the first `count` off the global error list
    // and gives them combined.
    static ZTXStatus gTakeErrorsAfter(unsigned count);
    // The adapter registered last under `name` (letter case aside) that
    // still lives, or null.
    static ZTXAdapter* gGetInstance(const ZTXString& name);
    // The framework's own message file ("ZTXMsgFile"): the texts of the
    // framework codes.
    static ZTXMessage* gMessageFileP;

    virtual bool vIsWritable() const;
    virtual bool vIsReadable() const;
    virtual bool vHasBatchSupport() const;
    virtual bool vHasViewSupport() const;
    virtual bool vCommitOnErrors() const;
    virtual bool vHasDeltaSupport() const;
    // Keeps the language; the framework's message file speaks it from now
    // on.
    virtual ZTXStatus vSetLanguage(const ZTXString& language);

    // A new connection (see ZTXConnection for its reference), or null with
    // the reason on the global error list.  The base offers none: 3011.
    virtual ZTXConnection* vNewConnection(const ZTXString& name,
                                          const ZTXCollection<ZTXProperty>& properties);
    virtual ZTXConnection* vNewConnection(const ZTXString& name, const char16_t* optionText);

    virtual const ZTXCollection<ZTXProperty>* vInternalGetAdapterProperties() const;
    virtual ZTXCollection<ZTXProperty>* vInternalGetAdapterProperties();
    virtual ZTXStatus vAddAdapterProperty(const ZTXProperty& property);
    virtual ZTXStatus vDeleteAdapterProperty(const ZTXString& name);
    virtual ZTXStatus vSetAdapterProperties(const ZTXCollection<ZTXProperty>& properties);
    virtual ZTXStatus vSetAdapterProperty(const ZTXString& name, const ZTXData& value);
    virtual ZTXCollection<ZTXProperty> vGetAdapterProperties() const;
    virtual ZTXProperty vGetAdapterProperty(const ZTXString& name) const;
    virtual ZTXStatus vEvalAdapterProperties(ZTXCollection<ZTXProperty>& properties);

    virtual const ZTXCollection<ZTXProperty>* vInternalGetConnectProperties() const;
    virtual ZTXCollection<ZTXProperty>* vInternalGetConnectProperties();
    virtual ZTXStatus vAddConnectProperty(const ZTXProperty& property);
    virtual ZTXStatus vDeleteConnectProperty(const ZTXString& name);
    virtual ZTXStatus vSetConnectProperties(const ZTXCollection<ZTXProperty>& properties);
    virtual ZTXStatus vSetConnectProperty(const ZTXString& name, const ZTXData& value);
    virtual ZTXCollection<ZTXProperty> vGetConnectProperties() const;
    virtual ZTXProperty vGetConnectProperty(const ZTXString& name) const;
    virtual ZTXStatus vEvalConnectProperties(ZTXCollection<ZTXProperty>& properties);

    virtual const ZTXCollection<ZTXProperty>* vInternalGetDeltaProperties() const;
    virtual ZTXCollection<ZTXProperty>* vInternalGetDeltaProperties();
    virtual ZTXStatus vAddDeltaProperty(const ZTXProperty& property);
    virtual ZTXStatus vDeleteDeltaProperty(const ZTXString& name);
    virtual ZTXStatus vSetDeltaProperties(const ZTXCollection<ZTXProperty>& properties);
    virtual ZTXStatus vSetDeltaProperty(const ZTXString& name, const ZTXData& value);
    virtual ZTXCollection<ZTXProperty> vGetDeltaProperties() const;
    virtual ZTXProperty vGetDeltaProperty(const ZTXString& name) const;
    virtual ZTXStatus vEvalDeltaProperties(ZTXCollection<ZTXProperty>& properties);

  private:
    ZTXString name_;
    ZTXString language_;
    std::unique_ptr<ZTXCollection<ZTXProperty>> adapterProperties_;
    std::unique_ptr<ZTXCollection<ZTXProperty>> connectProperties_;
    std::unique_ptr<ZTXCollection<ZTXProperty>> deltaProperties_;
};

#endif  // PLATFORM_ZTX_MODEL_ZTXADAPTER_H_
