// D4Iterator: the iterators the adapter hands the framework for the
// operations of the integration layer, and the wrapper of the layer's Java
// enumerations that most of them walk.
//
//   D4ListIterator       the objects of a list operation: one call, then
//                        the enumeration it returns;
//   D4ShowIterator       the one object of a show operation;
//   D4ArrayIterator      the objects of several keys: one "add" call per
//                        key and one enumeration;
//   D4DllListIterator    the objects of a library list, fetched in batches
//                        that the library numbers with a call identifier;
//   D4NetChangeIterator  the changes of a subscription, request after
//                        request, as delta objects.
//
// Every iterator except the show iterator calls the layer at its first step
// and again after a reset.  A failed step leaves the iterator exhausted: the
// next step ends with 3051 until a reset.
#ifndef D4ADAPTER_SRC_D4ITERATOR_H_
#define D4ADAPTER_SRC_D4ITERATOR_H_

#include <array>
#include <vector>

#include "D4Util.h"
#include "ZTXDelta.h"
#include "ZTXInternalIterator.h"

class D4Attribute;
class D4Class;
class D4Operand;
class D4Operation;

// A Java enumeration.  A null enumeration has no elements.
class D4Enumeration {
  public:
    D4Enumeration() = default;
    // Looks up "hasMoreElements" and "nextElement", which the enumeration
    // must have, and "setFetchSize", which it may lack.
    explicit D4Enumeration(IDispatchPtr enumeration);

    bool hasMoreElements();
    IDispatchPtr nextElement();
    // The next element as an object of `owner`.
    ZTXObject nextElement(D4Class& owner);
    // Tells the enumeration how many elements to fetch at once, when
    // `count` is positive and it can be told.
    void hintNextBufferSize(LONG count);

  private:
    enum Method { kHasMoreElements, kNextElement, kSetFetchSize, kMethodCount };

    IDispatchPtr enumeration_;
    std::array<DISPID, kMethodCount> ids_{-1, -1, -1};
};

// The base of the iterators below: the current object and the values it
// gives the framework.
class D4IteratorBase : public ZTXInternalIterator {
  public:
    using ZTXInternalIterator::vGetData;
    ZTXData vGetData(unsigned attribute) const override;
    ZTXObject vGetObject() const override { return current_; }

  protected:
    explicit D4IteratorBase(ZTXClass* iteratedClass) : ZTXInternalIterator(iteratedClass) {}

    ZTXObject current_;
};

// The objects of the enumeration that one call of an operation gives; the
// call is made at the first step and again after each reset.
class D4EnumerationIterator : public D4IteratorBase {
  public:
    ZTXStatus vGetNext() override;
    ZTXStatus vReset() override;

  protected:
    D4EnumerationIterator(D4Class& target, D4Operation& operation, LONG fetchSize);
    // The call that gives the enumeration; raises what the call raises.
    virtual IDispatchPtr CallOperation() = 0;

    D4Operation& operation_;

  private:
    enum State { kNotCalled, kOnObject, kExhausted };

    D4Class& target_;
    LONG fetchSize_;
    D4Enumeration enumeration_;
    State state_ = kNotCalled;
};

class D4ListIterator : public D4EnumerationIterator {
  public:
    D4ListIterator(D4Class& target, D4Operation& operation, std::vector<ZTXData> values,
                   LONG fetchSize);

  private:
    IDispatchPtr CallOperation() override;

    std::vector<ZTXData> values_;
};

class D4ShowIterator : public D4IteratorBase {
  public:
    // Calls the operation; a failure goes to the global error list and
    // leaves the iterator empty.
    D4ShowIterator(D4Class& target, D4Operation& operation, const std::vector<ZTXData>& values);

    ZTXStatus vGetNext() override;
    // The same object is delivered again, without a new call.
    ZTXStatus vReset() override;

  private:
    ZTXObject object_;
    bool done_ = true;
};

class D4ArrayIterator : public D4EnumerationIterator {
  public:
    // The tuples are copied: the caller's vector need not outlive the
    // iterator, which reads them at its first step and after every reset.
    D4ArrayIterator(D4Class& target, D4Operation& operation,
                    std::vector<std::vector<ZTXData>> tuples, LONG fetchSize);

  private:
    IDispatchPtr CallOperation() override;

    std::vector<std::vector<ZTXData>> tuples_;
};

class D4DllListIterator : public D4IteratorBase {
  public:
    // A set size of 0 takes the connection's batch size, or 50.  A failure
    // to find what the result class offers goes to the global error list;
    // the first step then reports the result as unexpected.
    D4DllListIterator(D4Class& target, D4Operation& operation, std::vector<ZTXData> values,
                      LONG setSize);
    // Releases a set that the library still holds.
    ~D4DllListIterator() override;

    ZTXStatus vGetNext() override;
    ZTXStatus vReset() override;

  private:
    enum State { kNotCalled, kInBatch, kCallDue };

    ZTXStatus Call();
    // Fetches the next batch; raises what the call raises.
    void Fetch(bool& returned);
    ZTXStatus NextElement();
    // Tells the library that a set it holds is no longer wanted.
    void Release();
    void Store(const D4Operand* operand, ZTXData value);

    D4Class& target_;
    D4Operation& operation_;
    std::vector<ZTXData> values_;
    LONG setSize_;
    const D4Operand* setSizeOperand_ = nullptr;
    const D4Operand* callIdOperand_ = nullptr;
    const D4Operand* setCompleteOperand_ = nullptr;
    D4Class* resultClass_ = nullptr;
    D4Attribute* callIdAttribute_ = nullptr;
    D4Attribute* setCompleteAttribute_ = nullptr;
    D4Attribute* setAttribute_ = nullptr;
    D4Attribute* elementAttribute_ = nullptr;
    LONG callId_ = 0;
    ZTXString setComplete_;
    IDispatchPtr set_;
    State state_ = kNotCalled;
    LONG index_ = 0;
    LONG count_ = 0;
};

// What the NetChange iterator asks of the delta it walks: the request
// numbers of the subscription and the start of the period it covers.
class D4RequestWalk {
  public:
    virtual ~D4RequestWalk() = default;
    virtual ZTXDelta& GetDelta() = 0;
    // The client's request number; -1 when the delta has none.
    virtual LONG GetRequestNumber() const = 0;
    // The last request number the server has given; -1 when unknown.
    virtual LONG GetServerRequestNumber() = 0;
    virtual void IncRequestNumber() = 0;
    // Copies the start of the gap the walk covered into the period's start.
    virtual void UpdateFromField() = 0;
};

class D4NetChangeIterator : public D4IteratorBase {
  public:
    // The walk is not owned.  The delta objects belong to the delta's class.
    D4NetChangeIterator(D4Class& target, D4Operation& operation, D4RequestWalk& walk,
                        std::vector<ZTXData> values, LONG fetchSize);

    ZTXStatus vGetNext() override;
    ZTXStatus vReset() override;

  private:
    enum State { kNeverCalled, kCallAgain, kOnObject, kExhausted };

    ZTXStatus Step();
    void TakeChange(IDispatch* element);

    D4Class& target_;
    D4Operation& operation_;
    D4RequestWalk& walk_;
    std::vector<ZTXData> values_;
    LONG fetchSize_;
    D4Enumeration enumeration_;
    State state_ = kNeverCalled;
};

#endif  // D4ADAPTER_SRC_D4ITERATOR_H_
