// SQLSocketBuffer: a frame of the SQL client, the core library's message
// buffer plus the protocol version of the peer that the frame is exchanged
// with, so that each field encoder decides by itself which form to write or
// read.  Counted, for the custom-message buffers that callers hold through a
// KCSmartPtr; buffers made on the stack for one request never use the count.
#ifndef SQLCLIENT_SQLSOCKETBUFFER_H_
#define SQLCLIENT_SQLSOCKETBUFFER_H_

#include <atomic>
#include <concepts>
#include <cstddef>
#include <type_traits>

#include "KCSocketBuffer.h"
#include "WinTypes.h"

class SQLSocketBuffer : public KCSocketBuffer {
  public:
    // 1016 bytes for a request and its reply, 4088 for a cursor's or a
    // batch's frame.  `peerVersion` is 0 until the greeting was answered.
    SQLSocketBuffer(std::size_t initialCapacity, ULONG peerVersion,
                    GiveReallocStats* stats = nullptr)
        : KCSocketBuffer(initialCapacity, stats), peerVersion_(peerVersion) {}
    ~SQLSocketBuffer() override = default;

    ULONG GetPeerVersion() const { return peerVersion_; }
    // Only the greeting's own frame learns the version after it was made.
    void SetPeerVersion(ULONG version) { peerVersion_ = version; }

    LONG AddRef() const { return refs_.fetch_add(1) + 1; }
    LONG Release() const {
        LONG count = refs_.fetch_sub(1) - 1;
        if (count == 0) {
            delete this;
        }
        return count;
    }

  private:
    ULONG peerVersion_;
    mutable std::atomic<LONG> refs_{0};
};

namespace sqlsocketbuffer_detail {

// The primitive and core-library fields that the core buffer's own
// operators write and read.  Pointers and arrays are left out, since they
// would silently convert to bool.
template <class T>
concept CoreWritable =
    !std::is_pointer_v<std::remove_cvref_t<T>> && !std::is_array_v<std::remove_cvref_t<T>> &&
    requires(KCSocketBuffer & buffer, const T& value) {
    buffer.operator<<(value);
};
template <class T>
concept CoreReadable = !std::is_pointer_v<T> && requires(KCSocketBuffer & buffer, T& value) {
    buffer.operator>>(value);
};

}  // namespace sqlsocketbuffer_detail

// Every primitive field forwards to the core buffer's operator of the same
// type and gives the SQL buffer back, for chaining with the SQL client's own
// fields.
template <sqlsocketbuffer_detail::CoreWritable T>
SQLSocketBuffer& operator<<(SQLSocketBuffer& buffer, const T& value) {
    buffer.KCSocketBuffer::operator<<(value);
    return buffer;
}

template <sqlsocketbuffer_detail::CoreReadable T>
SQLSocketBuffer& operator>>(SQLSocketBuffer& buffer, T& value) {
    buffer.KCSocketBuffer::operator>>(value);
    return buffer;
}

#endif  // SQLCLIENT_SQLSOCKETBUFFER_H_
