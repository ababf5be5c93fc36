// A loopback port that is taken but where nothing answers, for tests of a
// connect that the peer refuses or of a peer that never speaks.  A port
// merely found free could be taken by a listener of another test meanwhile;
// this one stays reserved until the object goes.
#ifndef TOOLS_VANTREL_STANDIN_SILENTPORT_H_
#define TOOLS_VANTREL_STANDIN_SILENTPORT_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace standin {

class SilentPort {
  public:
    enum class Kind {
        // A connect is refused at once.
        kRefusing,
        // A connect succeeds (the system completes it in the backlog), but
        // nothing is ever read or answered: sends pass and receives wait.
        kMute,
    };

    explicit SilentPort(Kind kind = Kind::kRefusing)
        : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
            (kind == Kind::kRefusing || listen(fd_, kBacklog) == 0)) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~SilentPort() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;

    // 0 when no port could be reserved.
    std::uint16_t Port() const { return port_; }

  private:
    // Room for every attempt a client makes at a mute port.
    static constexpr int kBacklog = 16;

    int fd_;
    std::uint16_t port_ = 0;
};

}  // namespace standin

#endif  // TOOLS_VANTREL_STANDIN_SILENTPORT_H_
