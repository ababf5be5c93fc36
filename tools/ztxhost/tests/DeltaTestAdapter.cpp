// An adapter library for the host's tests of an adapter that lives on COM
// and follows a class through a delta iterator.
//
// The adapter "DeltaTest" expects COM on its host's thread: a connection is
// refused when the host has not initialised it.  Its one class, Item (key,
// name), changes as the change log says that the registry value
// HKLM\SOFTWARE\ZTX\DeltaTest "Changes" holds: entries separated by ";",
// each "made KEY NAME", "changed KEY NAME" or "deleted KEY".  Its delta
// properties are Position, the number of log entries the client has seen,
// and Batch, the most entries one listing gives (a negative one makes the
// delta fail with an empty status); a flush hands back the position
// reached.  A Position past the log's end is refused when the changes are
// asked for, with a context that names the property.  With the environment
// variable DELTA_TEST_PAUSE naming a pipe, a listing waits before its first
// change until the pipe's writer has written and closed it, so that a test
// finds a run in the midst of one.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ComClasses.h"
#include "ComRegistry.h"
#include "KCString.h"
#include "ZTXAdapter.h"
#include "ZTXAttribute.h"
#include "ZTXClass.h"
#include "ZTXConnection.h"
#include "ZTXDelta.h"
#include "ZTXInternalIterator.h"
#include "ZTXStatusHelpers.h"
#include "ZTXVersionNote.h"

ZTX_ADAPTER_VERSION_INFO(
    "ZTXAdapterName=DeltaTest\0"
    "DllDependencies=libztxcom.so\0");

namespace {

constexpr char16_t kPosition[] = u"Position";
constexpr char16_t kBatch[] = u"Batch";

struct Change {
    ZTXDeltaObject::ZTXDeltaType type;
    LONG key;
    ZTXString name;
};

std::vector<Change> ReadChangeLog() {
    const std::optional<std::u16string> text =
        com::ReadRegistryValue(u"", u"SOFTWARE\\ZTX\\DeltaTest", u"Changes");
    std::vector<Change> log;
    std::istringstream entries(text ? KCString(*text).AsUTF8() : std::string());
    for (std::string entry; std::getline(entries, entry, ';');) {
        std::istringstream words(entry);
        std::string kind;
        Change change{ZTXDeltaObject::kNoChange, 0, u""};
        std::string name;
        words >> kind >> change.key >> name;
        change.type = kind == "made"      ? ZTXDeltaObject::kInserted
                      : kind == "changed" ? ZTXDeltaObject::kUpdated
                                          : ZTXDeltaObject::kDeleted;
        change.name = KCString::FromUTF8(name).str();
        log.push_back(change);
    }
    return log;
}

// Waits until the pipe that DELTA_TEST_PAUSE names, if any, is written and
// closed.
void PauseIfAsked() {
    const char* pipe = std::getenv("DELTA_TEST_PAUSE");
    if (pipe == nullptr || *pipe == '\0') {
        return;
    }
    const int fd = ::open(pipe, O_RDONLY | O_CLOEXEC);
    char byte;
    while (fd >= 0 && ::read(fd, &byte, 1) > 0) {
    }
    if (fd >= 0) {
        ::close(fd);
    }
}

class ItemObject : public ZTXInternalObject {
  public:
    ItemObject(ZTXClass& cls, LONG key, const ZTXString& name)
        : ZTXInternalObject(cls), key_(key), name_(name) {}

    using ZTXInternalObject::vGetData;
    ZTXData vGetData(unsigned attribute, unsigned, unsigned) const override {
        switch (attribute) {
            case 0:
                return ZTXData(static_cast<int>(key_));
            case 1:
                return ZTXData(std::u16string_view(name_));
            default:
                return ZTXData();
        }
    }

  private:
    LONG key_;
    ZTXString name_;
};

class LogDelta : public ZTXDelta {
  public:
    LogDelta(ZTXConnection& connection, const ZTXCollection<ZTXProperty>& properties)
        : ZTXDelta(connection, properties), reached_(Read(kPosition, 0)), batch_(Read(kBatch, 2)) {
        // A delta that cannot be made says so as an empty status, as an
        // adapter's constructor may.
        if (batch_ < 0) {
            ZTXStatus().Throw();
        }
    }

    ZTXStatus vFlush(ZTXCollection<ZTXProperty>& properties) override {
        return properties.Set(kPosition, ZTXData(static_cast<int>(reached_)));
    }

    LONG Reached() const { return reached_; }
    LONG Batch() const { return batch_; }
    void Advance() { ++reached_; }

  private:
    LONG Read(const char16_t* name, LONG fallback) const {
        const ZTXProperty* property = GetProperties().GetP(name);
        return property != nullptr ? property->Value().AsInteger(fallback) : fallback;
    }

    LONG reached_;
    LONG batch_;
};

// The changes after the delta's position, at most a batch of them, read as
// objects of the class of delta objects.
class LogIterator : public ZTXInternalIterator {
  public:
    LogIterator(LogDelta& delta, ZTXClass& itemClass)
        : ZTXInternalIterator(delta.GetDeltaClassP()),
          delta_(delta),
          itemClass_(itemClass),
          log_(ReadChangeLog()),
          end_(std::min<LONG>(delta.Reached() + delta.Batch(), static_cast<LONG>(log_.size()))) {}

    ZTXStatus vGetNext() override {
        if (!started_) {
            started_ = true;
            PauseIfAsked();
        }
        current_ = ZTXObject();
        if (delta_.Reached() >= end_) {
            return ZTXError(3051);
        }
        const Change& change = log_[static_cast<std::size_t>(delta_.Reached())];
        const ZTXObject before = change.type == ZTXDeltaObject::kInserted
                                     ? ZTXObject()
                                     : Item(change.key, NameBefore(change.key));
        const ZTXObject after =
            change.type == ZTXDeltaObject::kDeleted ? ZTXObject() : Item(change.key, change.name);
        current_ = delta_.NewObject(change.type, before, after);
        delta_.Advance();
        return ZTXStatus();
    }
    ZTXData vGetData(unsigned attribute) const override {
        const auto* change = dynamic_cast<const ZTXDeltaObject*>(current_.GetInternalP());
        return change != nullptr ? change->GetDeltaData(attribute) : ZTXData();
    }
    ZTXObject vGetObject() const override { return current_; }
    ZTXStatus vReset() override { return ZTXError(3011); }

  private:
    ZTXObject Item(LONG key, const ZTXString& name) const {
        return (new ItemObject(itemClass_, key, name))->NewObject();
    }
    // The name the key had before the current entry.
    ZTXString NameBefore(LONG key) const {
        ZTXString name;
        for (LONG i = 0; i < delta_.Reached(); ++i) {
            const Change& earlier = log_[static_cast<std::size_t>(i)];
            if (earlier.key == key && earlier.type != ZTXDeltaObject::kDeleted) {
                name = earlier.name;
            }
        }
        return name;
    }

    LogDelta& delta_;
    ZTXClass& itemClass_;
    std::vector<Change> log_;
    LONG end_;
    bool started_ = false;
    ZTXObject current_;
};

class ItemClass : public ZTXClass {
  public:
    explicit ItemClass(ZTXConnection& connection) : ZTXClass(connection, u"Item") {
        attributes_.push_back(
            std::make_unique<ZTXAttribute>(*this, u"key", ZTXDatatype(ZTX::kInteger), 0, 0));
        attributes_.push_back(
            std::make_unique<ZTXAttribute>(*this, u"name", ZTXDatatype(ZTX::kString), 0, 0));
        for (const auto& attribute : attributes_) {
            AddAttribute(attribute.get());
        }
    }

    bool vHasDeltaSupport() const override { return true; }
    using ZTXClass::vGetIterator;
    ZTXIterator vGetIterator(ZTXDelta& delta, const ZTXString&, const ZTXString&,
                             unsigned) override {
        auto* logDelta = dynamic_cast<LogDelta*>(&delta);
        if (logDelta == nullptr) {
            ZTXAdapter::gAddError(ZTXError(3011));
            return ZTXIterator();
        }
        if (logDelta->Reached() > static_cast<LONG>(ReadChangeLog().size())) {
            ZTXStatus refused =
                ZTXErrorStr(u"DeltaTest", __LINE__, u"The Position lies past the change log.");
            refused.SetContext(u"Property", ZTXData(kPosition));
            ZTXAdapter::gAddError(refused);
            return ZTXIterator();
        }
        return (new LogIterator(*logDelta, *this))->NewIterator();
    }

  private:
    std::vector<std::unique_ptr<ZTXAttribute>> attributes_;
};

class LogConnection : public ZTXConnection {
  public:
    LogConnection(ZTXAdapter& adapter, const ZTXString& name,
                  const ZTXCollection<ZTXProperty>& properties)
        : ZTXConnection(adapter, name, properties) {
        AddClass(new ItemClass(*this));
    }

    bool vHasDeltaSupport() const override { return true; }
    ZTXDelta* vGetDelta(const ZTXCollection<ZTXProperty>& properties, DeltaContext) override {
        try {
            return new LogDelta(*this, properties);
        } catch (const ZTXStatus& status) {
            ZTXAdapter::gAddError(status);
            return nullptr;
        }
    }
};

class DeltaTestAdapter : public ZTXAdapter {
  public:
    DeltaTestAdapter() : ZTXAdapter(u"DeltaTest") {
        vAddDeltaProperty(ZTXProperty(kPosition, ZTXData(0), 3, u"Log entries seen."));
        vAddDeltaProperty(ZTXProperty(kBatch, ZTXData(2), 3, u"Most entries one listing gives."));
    }

    using ZTXAdapter::vNewConnection;
    ZTXConnection* vNewConnection(const ZTXString& name,
                                  const ZTXCollection<ZTXProperty>& properties) override {
        // A first initialisation here means that the host made none.
        const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (SUCCEEDED(result)) {
            CoUninitialize();
        }
        if (result != S_FALSE) {
            ZTXAdapter::gAddError(ZTXErrorStr(u"DeltaTest", __LINE__,
                                              u"COM is not initialised on the host's thread."));
            return nullptr;
        }
        return new LogConnection(*this, name, properties);
    }
};

}  // namespace

extern "C" ZTX_API ZTXAdapter* DllNewAdapter() {
    return new DeltaTestAdapter();
}
