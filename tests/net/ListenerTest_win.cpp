// A listener of the tools (the simulator's, the fake device's) on Windows:
// the port is its own while it listens, with SO_EXCLUSIVEADDRUSE, where
// SO_REUSEADDR would let a second socket with that option bind it too (Wine
// refuses that second bind either way); and a listener made after one whose
// accepted connection the client ended first, as the program's link does,
// gets the port again. (Microsoft documents that an exclusive listener's
// port stays taken while an accepted connection is still about, as one in
// TIME_WAIT after the listener's side closed first is.)
#include <gtest/gtest.h>

#include <winsock2.h>

#include "Socket.h"
#include "SocketTools.h"

namespace {

constexpr std::uint32_t kLoopback = 0x7F000001;

struct Listener {
    sock::Handle socket = sock::kInvalidHandle;
    int error = 0;
    explicit Listener(std::uint16_t port) {
        const sock::Result made = sock::OpenTcp();
        if (!made.ok()) {
            error = made.error;
            return;
        }
        socket = made.value;
        sock::SetReuseAddress(socket, true);
        error = sock::Bind(socket, {kLoopback, port});
        if (error == 0) error = sock::Listen(socket, 4);
    }
    ~Listener() {
        if (socket != sock::kInvalidHandle) sock::Close(socket);
    }
    std::uint16_t Port() const {
        sock::Endpoint local;
        return sock::LocalEndpoint(socket, local) == 0 ? local.port : 0;
    }
};

int Option(sock::Handle socket, int name) {
    int value = 0;
    int size = sizeof value;
    getsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, name, reinterpret_cast<char*>(&value), &size);
    return value;
}

TEST(Listener, HoldsItsPortAlone) {
    const Listener first(0);
    ASSERT_EQ(first.error, 0);
    EXPECT_EQ(Option(first.socket, SO_EXCLUSIVEADDRUSE), 1);
    EXPECT_EQ(Option(first.socket, SO_REUSEADDR), 0);

    const sock::Result second = sock::OpenTcp();
    ASSERT_TRUE(second.ok());
    const int on = 1;
    setsockopt(static_cast<SOCKET>(second.value), SOL_SOCKET, SO_REUSEADDR,
               reinterpret_cast<const char*>(&on), sizeof on);
    EXPECT_NE(sock::Bind(second.value, {kLoopback, first.Port()}), 0);
    sock::Close(second.value);
}

TEST(Listener, TakesThePortAgainAfterAClosedConnection) {
    std::uint16_t port = 0;
    {
        const Listener first(0);
        ASSERT_EQ(first.error, 0);
        port = first.Port();
        const sock::Result client = sock::OpenTcp();
        ASSERT_TRUE(client.ok());
        ASSERT_EQ(sock::Connect(client.value, {kLoopback, port}), 0);
        const sock::Result accepted = sock::AcceptWithin(first.socket, 5000);
        ASSERT_TRUE(accepted.ok());
        sock::ShutdownSend(client.value);  // the client ends first
        char byte = 0;
        EXPECT_EQ(sock::ReceiveWithin(accepted.value, &byte, 1, 5000).value, 0);
        sock::Close(accepted.value);
        EXPECT_EQ(sock::ReceiveWithin(client.value, &byte, 1, 5000).value, 0);
        sock::Close(client.value);
    }
    const Listener again(port);
    EXPECT_EQ(again.error, 0);
}

}  // namespace
