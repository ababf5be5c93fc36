// What the cases of one worker of the sweep call with: a connection over one
// road to a server of the sample order book, a session and a handle of every
// kind made under it, and for every kind a handle that was released, one of
// another kind and one that no one made.
#ifndef NXAPI_TESTS_SWEEP_SWEEPWORLD_H_
#define NXAPI_TESTS_SWEEP_SWEEPWORLD_H_

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "KCString.h"
#include "NXApi.h"
#include "RowArgs.h"
#include "SweepCases.h"
#include "registry/Shared.h"

namespace standin::store {
class ObjectStore;
}

namespace nxsweep {

// One handle of each kind, as an untyped value.
struct Handles {
    void* server = nullptr;
    void* meta = nullptr;
    void* session = nullptr;
    void* transaction = nullptr;
    void* cursor = nullptr;
    void* object = nullptr;
    void* batch = nullptr;
    void* condition = nullptr;
    void* sort = nullptr;
    void* service = nullptr;
    void* signal = nullptr;
    void* delta = nullptr;
    void* statement = nullptr;

    // The slot of the handle type T.
    template <typename T>
    void*& Of() {
        using K = std::remove_pointer_t<T>;
        if constexpr (std::is_same_v<K, NXSERVER_HDLS>) {
            return server;
        } else if constexpr (std::is_same_v<K, NXMETA_HDLS>) {
            return meta;
        } else if constexpr (std::is_same_v<K, NXSESSION_HDLS>) {
            return session;
        } else if constexpr (std::is_same_v<K, NXTRNHDL_HDLS>) {
            return transaction;
        } else if constexpr (std::is_same_v<K, NXCURHDL_HDLS>) {
            return cursor;
        } else if constexpr (std::is_same_v<K, NXOBJHDL_HDLS>) {
            return object;
        } else if constexpr (std::is_same_v<K, NXBATCH_HDLS>) {
            return batch;
        } else if constexpr (std::is_same_v<K, NXCONDITION_HDLS>) {
            return condition;
        } else if constexpr (std::is_same_v<K, NXSORTHDL_HDLS>) {
            return sort;
        } else if constexpr (std::is_same_v<K, NXSERVICE_HDLS>) {
            return service;
        } else if constexpr (std::is_same_v<K, NXSIGNAL_HDLS>) {
            return signal;
        } else if constexpr (std::is_same_v<K, NXDELTA_HDLS>) {
            return delta;
        } else {
            static_assert(std::is_same_v<K, NXSQLSTMTHDL_HDLS>);
            return statement;
        }
    }
};

class Steps;

class World {
  public:
    // Connects over `road` to a server of `store` and makes every handle
    // with wide strings, then turns the API's strings to `strings` for the
    // cases; null, with the step that failed in *error, when one cannot be
    // made.  With `logFile` not empty the calls are written to that call log.
    static std::unique_ptr<World> Open(Road road, Strings strings, const std::string& logFile,
                                       const std::shared_ptr<standin::store::ObjectStore>& store,
                                       std::string* error);

    Road road() const { return road_; }
    Strings strings() const { return strings_; }
    // The password of the user the world logged in, in its road's form.
    const KCString& Password() const { return password_; }

    // A handle of type T that a call of `row` takes as valid in `param`.
    // A parent, a delta's base or a version is the session's root, any other
    // transaction one under it; the rows of link batches take a link batch;
    // every condition is made for the call, since calls take them over, of a
    // text in the form of the cases' strings.
    template <typename T>
    T Valid(std::string_view row, std::string_view param);
    // A handle of type T released before the cases ran.
    template <typename T>
    T Released() {
        return static_cast<T>(released_.Of<T>());
    }
    // A live handle of another kind than T.
    template <typename T>
    T OfAnotherKind();
    // A handle value that no one made.
    template <typename T>
    static T Garbage() {
        return reinterpret_cast<T>(nxtest::kUnknownHandle);
    }

  private:
    World(Road road, Strings strings) : road_(road), strings_(strings) {}

    // Make the handles; false when a step failed, which `steps` notes.
    bool Make(Steps& steps);
    bool MakeReleased(Steps& steps);
    // A live handle of another kind than `kind` whose value no handle of
    // `kind` has, nor will have: the COM road counts each kind's handles
    // from 1 or 4 on, so that handles of two kinds often share a value.
    void* ComHandleOfAnotherKind(ComHandleKind kind) const;
    // A condition of its own for each call, over the class that `param` of
    // `row` tests.
    NXCONDITION_HDLS* NewCondition(std::string_view row, std::string_view param) const;

    Road road_;
    Strings strings_;
    // What serves the road's server, kept while the world lives.
    std::shared_ptr<void> server_;
    // What a connection and a session are made with on the road.
    KCString host_;
    KCString password_ = u"secret";
    Handles valid_;
    Handles released_;
    NXTRNHDL_HDLS* root_ = nullptr;
    NXBATCH_HDLS* linkBatch_ = nullptr;
};

template <typename T>
T World::Valid(std::string_view row, std::string_view param) {
    if constexpr (std::is_same_v<T, NXCONDITION_HDLS*>) {
        return NewCondition(row, param);
    } else if constexpr (std::is_same_v<T, NXTRNHDL_HDLS*>) {
        if (param == "prmParentTrnH" || param == "prmBaseTrnH" || param == "prmVersionH" ||
            param == "prmRestrictToVersionH") {
            return root_;
        }
        return static_cast<T>(valid_.transaction);
    } else if constexpr (std::is_same_v<T, NXBATCH_HDLS*>) {
        if (row == "NXBatchNewLink" || row == "NXBatchNewLinkWFind" || row == "NXBatchSaveLinks") {
            return linkBatch_;
        }
        return static_cast<T>(valid_.batch);
    } else {
        return static_cast<T>(valid_.Of<T>());
    }
}

template <typename T>
T World::OfAnotherKind() {
    using K = std::remove_pointer_t<T>;
    if (road_ == Road::Com) {
        return static_cast<T>(ComHandleOfAnotherKind(ComHandleTraits<K>::kind));
    }
    // One table numbers every kind on the SQL road.  A transaction and a
    // session are given for each other: the session's handle once reached
    // its root transaction.
    if constexpr (std::is_same_v<K, NXSESSION_HDLS>) {
        return reinterpret_cast<T>(root_);
    } else if constexpr (std::is_same_v<K, NXTRNHDL_HDLS>) {
        return reinterpret_cast<T>(valid_.session);
    } else if constexpr (std::is_same_v<K, NXSERVER_HDLS> || std::is_same_v<K, NXMETA_HDLS>) {
        return reinterpret_cast<T>(valid_.session);
    } else if constexpr (std::is_same_v<K, NXCURHDL_HDLS>) {
        return reinterpret_cast<T>(valid_.object);
    } else if constexpr (std::is_same_v<K, NXOBJHDL_HDLS>) {
        return reinterpret_cast<T>(valid_.cursor);
    } else if constexpr (std::is_same_v<K, NXBATCH_HDLS>) {
        return reinterpret_cast<T>(valid_.service);
    } else if constexpr (std::is_same_v<K, NXSERVICE_HDLS>) {
        return reinterpret_cast<T>(valid_.batch);
    } else if constexpr (std::is_same_v<K, NXSIGNAL_HDLS>) {
        return reinterpret_cast<T>(valid_.delta);
    } else if constexpr (std::is_same_v<K, NXDELTA_HDLS>) {
        return reinterpret_cast<T>(valid_.signal);
    } else if constexpr (std::is_same_v<K, NXSQLSTMTHDL_HDLS>) {
        return reinterpret_cast<T>(valid_.cursor);
    } else if constexpr (std::is_same_v<K, NXCONDITION_HDLS>) {
        return reinterpret_cast<T>(valid_.sort);
    } else {
        static_assert(std::is_same_v<K, NXSORTHDL_HDLS>);
        return reinterpret_cast<T>(valid_.statement);
    }
}

}  // namespace nxsweep

#endif  // NXAPI_TESTS_SWEEP_SWEEPWORLD_H_
