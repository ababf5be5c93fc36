// Small adapter-side classes for the framework's tests: an adapter, a
// class whose objects are found in a table, and an object with values.
#ifndef PLATFORM_ZTX_TESTS_ZTXTESTDOUBLES_H_
#define PLATFORM_ZTX_TESTS_ZTXTESTDOUBLES_H_

#include <map>
#include <memory>
#include <vector>

#include "ZTXAdapter.h"
#include "ZTXAttribute.h"
#include "ZTXClass.h"
#include "ZTXCollection.h"
#include "ZTXConnection.h"
#include "ZTXObject.h"

namespace ztxtest {

class TestAdapter : public ZTXAdapter {
  public:
    explicit TestAdapter(const ZTXString& name = u"TestAdapter") : ZTXAdapter(name) {}
};

// An object with one value per attribute; counts its destruction.
class TestObject : public ZTXInternalObject {
  public:
    TestObject(ZTXClass& objectClass, int* destroyed = nullptr)
        : ZTXInternalObject(objectClass),
          values_(objectClass.GetNbAttribute()),
          destroyed_(destroyed) {}
    ~TestObject() override {
        if (destroyed_ != nullptr) {
            ++*destroyed_;
        }
    }

    using ZTXInternalObject::vGetData;
    using ZTXInternalObject::vSetData;
    using ZTXInternalObject::vSetForeignKey;
    ZTXData vGetData(unsigned attribute, unsigned, unsigned) const override {
        return attribute < values_.size() ? values_[attribute] : ZTXData();
    }
    ZTXStatus vSetData(unsigned attribute, const ZTXData& value) override {
        if (attribute < values_.size()) {
            values_[attribute] = value;
        }
        return ZTXStatus();
    }
    ZTXStatus vSetForeignKey(unsigned foreignKey, const ZTXObject& target) override {
        targets_[foreignKey] = target;
        return ZTXStatus();
    }
    ZTXObject GetForeignObject(unsigned foreignKey) override { return targets_[foreignKey]; }

  private:
    std::vector<ZTXData> values_;
    std::map<unsigned, ZTXObject> targets_;
    int* destroyed_;
};

// A class with attributes of the given names and types, whose objects are
// found by the integer value of their first attribute (key 0).
class TestClass : public ZTXClass {
  public:
    TestClass(ZTXConnection& connection, const ZTXString& name,
              std::vector<std::pair<ZTXString, ZTX::DataType>> attributes, int* destroyed = nullptr)
        : ZTXClass(connection, name), destroyed_(destroyed) {
        for (const auto& [attributeName, type] : attributes) {
            attributes_.push_back(
                std::make_unique<ZTXAttribute>(*this, attributeName, ZTXDatatype(type), 0, 0));
            AddAttribute(attributes_.back().get());
        }
    }
    ~TestClass() override {
        if (destroyed_ != nullptr) {
            ++*destroyed_;
        }
    }

    // Stores an object under the integer value of its first attribute.  The
    // stored objects hold the class: Forget them before letting it go.
    void Store(const ZTXObject& object) { stored_[object.GetData(0u).AsInteger(-1)] = object; }
    void Forget() { stored_.clear(); }

    ZTXObject vNewObject() override { return (new TestObject(*this))->NewObject(); }
    using ZTXClass::vGetObject;
    ZTXObject vGetObject(unsigned keyNo, const std::vector<ZTXData>& values) override {
        if (keyNo != 0 || values.empty()) {
            return ZTXObject();
        }
        auto found = stored_.find(values[0].AsInteger(-1));
        return found == stored_.end() ? ZTXObject() : found->second;
    }

  private:
    std::vector<std::unique_ptr<ZTXAttribute>> attributes_;
    std::map<LONG, ZTXObject> stored_;
    int* destroyed_;
};

// A connection of a TestAdapter, counted as the framework counts it.
class TestConnection : public ZTXConnection {
  public:
    TestConnection(ZTXAdapter& adapter, int* destroyed = nullptr)
        : ZTXConnection(adapter, u"test", ZTXCollection<ZTXProperty>()), destroyed_(destroyed) {}
    ~TestConnection() override {
        if (destroyed_ != nullptr) {
            ++*destroyed_;
        }
    }

  private:
    int* destroyed_;
};

}  // namespace ztxtest

#endif  // PLATFORM_ZTX_TESTS_ZTXTESTDOUBLES_H_
