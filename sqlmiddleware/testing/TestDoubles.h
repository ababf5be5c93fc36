// Stand-ins for the handle classes that other parts of the middleware
// build: plain nodes of any kind and a session, and a switch of the API's
// string form for the life of a scope.
#ifndef SQLMIDDLEWARE_TESTS_TESTDOUBLES_H_
#define SQLMIDDLEWARE_TESTS_TESTDOUBLES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "NXApi.h"
#include "NXDispatch.h"
#include "core/NXAbstractImpl.h"
#include "session/NXSessionBase.h"

namespace sqlmwtest {

// A handle object of kind K that notes its number in `deleted` when it
// goes, after its children.
template <NXHandleKind K>
class TestNode : public NXAbstractImpl {
  public:
    static constexpr NXHandleKind kKind = K;

    explicit TestNode(NXAbstractImpl* parent, std::vector<LONG>* deleted = nullptr)
        : NXAbstractImpl(K, parent), deleted_(deleted) {}
    ~TestNode() override {
        DeleteChildren();
        if (deleted_ != nullptr) {
            deleted_->push_back(GetHandle());
        }
    }

  private:
    std::vector<LONG>* deleted_;
};

using TestServer = TestNode<NXHandleKind::Server>;
using TestTransaction = TestNode<NXHandleKind::Transaction>;
using TestCursor = TestNode<NXHandleKind::Cursor>;
using TestObject = TestNode<NXHandleKind::Object>;

class TestSession : public NXSessionBase {
  public:
    explicit TestSession(NXAbstractImpl* server) : NXSessionBase(server) {}
    ~TestSession() override { DeleteChildren(); }
};

// An API handle of type Handle that carries `number`, whatever it names.
template <class Handle>
Handle* HandleNumbered(std::uintptr_t number) {
    return reinterpret_cast<Handle*>(number);
}

// `object`'s number passed as a handle of another kind.
template <class Handle>
Handle* AsOtherKind(const NXAbstractImpl& object) {
    return HandleNumbered<Handle>(static_cast<std::uintptr_t>(object.GetHandle()));
}

// A handle number that no test issues.
template <class Handle>
Handle* Unknown() {
    return HandleNumbered<Handle>(0x7FFFFF00);
}

// Sets the API's string form for a scope; narrow again afterwards.
class StringForm {
  public:
    explicit StringForm(bool wide) { NXUseWideStrings(wide ? 1 : 0); }
    ~StringForm() { NXUseWideStrings(0); }
    StringForm(const StringForm&) = delete;
    StringForm& operator=(const StringForm&) = delete;
};

// An API string in the form strings have now, as UTF-8.
inline std::string Text(const NXChar* text) {
    if (text == nullptr) {
        return "(null)";
    }
    if (glbIsWide.load()) {
        return KCString(text).AsUTF8();
    }
    return reinterpret_cast<const char*>(text);
}

// UTF-8 text as a KCString, and back.
inline KCString K(const std::string& text) {
    return KCString::FromUTF8(text);
}
inline std::string U(const KCString& text) {
    return text.AsUTF8();
}

// Argument values of services and signals.
inline FieldValue IntField(INT value) {
    FieldValue field{};
    field.intValue = value;
    return field;
}
inline SvcArgVal ScalarArg(NXFieldType type, FieldValue value) {
    SvcArgVal arg{};
    arg.scalar.type = type;
    arg.scalar.value = value;
    return arg;
}
inline SvcArgVal ArrayArg(NXFieldType type, const FieldValue* values, INT count) {
    SvcArgVal arg{};
    arg.isArray = 1;
    arg.arrayType = type;
    arg.arrayValues = values;
    arg.arrayCount = count;
    return arg;
}

}  // namespace sqlmwtest

#endif  // SQLMIDDLEWARE_TESTS_TESTDOUBLES_H_
