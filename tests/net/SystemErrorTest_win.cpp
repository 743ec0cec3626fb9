// The client socket where Windows is stricter than Wine, with stand-ins for
// Winsock calls where Wine cannot produce what Windows may:
// - a receive that the system completes with an error of its own, 10060 (a
//   connection dropped after its retransmissions timed out) or 10035 (too
//   many overlapped requests), is a socket error in that reading, never a
//   reading that got no reply in time or found nothing yet;
// - the receive's event is manual-reset, stays signalled after a wait on
//   it, and is reset before the next receive is posted, so that a signal
//   left from an earlier completion never reads as this one's;
// - completion is decided by the event alone: under a layered provider that
//   keeps the OVERLAPPED's Internal field as it pleases (saying "pending"
//   after the completion, or "done" before it), a reading, TakeArrived and
//   Close follow the event;
// - Close returns within its limits when the system never completes a
//   posted receive, and leaves that receive's memory to the system; when
//   the system does complete it (closesocket cancels it), nothing is left;
// - a system that refuses WSA_FLAG_NO_HANDLE_INHERIT (Windows 7 before SP1)
//   still gives a socket, one that child processes do not inherit.
#include <gtest/gtest.h>

#include <winsock2.h>

#include <map>
#include <memory>
#include <vector>

#include "ClientSocket.h"
#include "DeviceLink.h"
#include "FakeDevice.h"
#include "LinkProbe.h"
#include "IdException.h"
#include "IdTCPClient.h"
#include "SysUtils.h"
#include "SystemCalls_win.h"

namespace {

// A layered provider's receive: the system's receive runs on an OVERLAPPED
// of the provider's own, and its completion signals the caller's event
// from a thread-pool wait, while the caller's Internal says what the
// provider likes.
struct LayeredReceive {
    WSAOVERLAPPED own{};
    HANDLE callerEvent = nullptr;  // a duplicate of the caller's
    HANDLE wait = nullptr;
    ~LayeredReceive() {
        if (wait) UnregisterWaitEx(wait, INVALID_HANDLE_VALUE);  // the callback has run or never will
        if (own.hEvent) CloseHandle(own.hEvent);
        if (callerEvent) CloseHandle(callerEvent);
    }
};

void CALLBACK ForwardCompletion(void* receive, BOOLEAN) {
    SetEvent(static_cast<LayeredReceive*>(receive)->callerEvent);
}

enum class Internal { AsTheSystemWrites, SaysPending, SaysDone };

// What the stand-ins saw and what they are to do; reset by each test.
struct Script {
    LPWSAOVERLAPPED receive = nullptr;  // the last receive posted
    std::vector<bool> signalledAtPost;  // for each receive posted: its event was signalled
    Internal internal = Internal::AsTheSystemWrites;  // else a layered provider's receive
    bool layeredNeverCompletes = false;               // the layered receive posts nothing
    std::vector<std::unique_ptr<LayeredReceive>> layered;
    std::map<LPWSAOVERLAPPED, LayeredReceive*> layeredOf;  // the caller's, to the latest
    int failReceiveWith = 0;            // the posted receive completes with it
    bool neverComplete = false;         // posted receives never complete
    bool refuseNoInherit = false;
    std::vector<DWORD> socketFlags;
};
Script script;

int WSAAPI Receive(SOCKET s, LPWSABUF buffers, DWORD count, LPDWORD received, LPDWORD flags,
                   LPWSAOVERLAPPED op, LPWSAOVERLAPPED_COMPLETION_ROUTINE routine) {
    script.receive = op;
    script.signalledAtPost.push_back(WaitForSingleObject(op->hEvent, 0) == WAIT_OBJECT_0);
    if (script.neverComplete) {
        WSASetLastError(WSA_IO_PENDING);
        return SOCKET_ERROR;
    }
    if (script.internal == Internal::AsTheSystemWrites)
        return ::WSARecv(s, buffers, count, received, flags, op, routine);
    auto layered = std::make_unique<LayeredReceive>();
    layered->own.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DuplicateHandle(GetCurrentProcess(), op->hEvent, GetCurrentProcess(), &layered->callerEvent,
                    0, FALSE, DUPLICATE_SAME_ACCESS);
    op->Internal = script.internal == Internal::SaysPending ? STATUS_PENDING : 0;
    if (!script.layeredNeverCompletes) {
        if (::WSARecv(s, buffers, count, received, flags, &layered->own, nullptr) != 0 &&
            WSAGetLastError() != WSA_IO_PENDING)
            return SOCKET_ERROR;
        RegisterWaitForSingleObject(&layered->wait, layered->own.hEvent, ForwardCompletion,
                                    layered.get(), INFINITE, WT_EXECUTEONLYONCE);
    }
    script.layeredOf[op] = layered.get();
    script.layered.push_back(std::move(layered));
    WSASetLastError(WSA_IO_PENDING);
    return SOCKET_ERROR;
}

BOOL WSAAPI OverlappedResult(SOCKET s, LPWSAOVERLAPPED op, LPDWORD count, BOOL wait,
                             LPDWORD flags) {
    const auto layered = script.layeredOf.find(op);
    const BOOL ok = ::WSAGetOverlappedResult(
        s, layered != script.layeredOf.end() ? &layered->second->own : op, count, wait, flags);
    if (op != script.receive || script.failReceiveWith == 0) return ok;
    *count = 0;
    WSASetLastError(script.failReceiveWith);
    return FALSE;
}

SOCKET WSAAPI MakeSocket(int family, int type, int protocol, LPWSAPROTOCOL_INFOW info, GROUP g,
                         DWORD flags) {
    script.socketFlags.push_back(flags);
    if (script.refuseNoInherit && (flags & WSA_FLAG_NO_HANDLE_INHERIT)) {
        WSASetLastError(WSAEINVAL);
        return INVALID_SOCKET;
    }
    return ::WSASocketW(family, type, protocol, info, g, flags);
}

class SystemError : public ::testing::Test {
protected:
    SystemError() : saved_(sock::TheSystemCalls()) {
        script = Script{};
        sock::TheSystemCalls().receive = Receive;
        sock::TheSystemCalls().overlappedResult = OverlappedResult;
        sock::TheSystemCalls().socket = MakeSocket;
    }
    ~SystemError() override {
        sock::TheSystemCalls() = saved_;
        script = Script{};
    }

private:
    sock::SystemCalls saved_;
};

TEST_F(SystemError, ReceiveCompletedWithASystemErrorIsASocketError) {
    for (const int error : {10060, 10035}) {
        SCOPED_TRACE(error);
        FakeDevice dev("127.0.0.1", 0);
        dev.ReadUntil("\r\n").Send("0\r\n");
        const auto client = ConnectClient(dev);
        script.failReceiveWith = error;
        try {
            const String reply = Reply(*client->Socket(), u"M");
            ADD_FAILURE() << "read \"" << StringToUtf8(reply) << "\"";
        } catch (const EIdSocketError& e) {
            EXPECT_EQ(e.LastError(), error);
        }
        script.failReceiveWith = 0;
    }
}

TEST_F(SystemError, ReceiveEventIsResetBeforeEachPostAndStaysSignalledAfterItsCompletion) {
    FakeDevice dev("127.0.0.1", 0);
    dev.ReadUntil("\r\n").Send("1\r\n").ReadUntil("\r\n").Send("2\r\n").ReadUntil("\r\n").Send(
        "3\r\n");
    const auto client = ConnectClient(dev);
    for (const String reply : {u"1", u"2", u"3"}) {
        EXPECT_EQ(Reply(*client->Socket(), u"M"), reply);
        ASSERT_NE(script.receive, nullptr);
        EXPECT_EQ(WaitForSingleObject(script.receive->hEvent, 0), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(script.receive->hEvent, 0), WAIT_OBJECT_0);
    }
    EXPECT_EQ(script.signalledAtPost, std::vector<bool>(script.signalledAtPost.size(), false));
    EXPECT_GE(script.signalledAtPost.size(), 3u);
}

// The client socket on its own, connected to dev.
std::unique_ptr<sock::ClientSocket> Connected(FakeDevice& dev) {
    auto socket = std::make_unique<sock::ClientSocket>();
    EXPECT_EQ(socket->Open(), 0);
    dev.Start();
    EXPECT_EQ(socket->Connect({0x7F000001, dev.Port()}), 0);
    return socket;
}

MonotonicClock::time_point InMs(int ms) { return MonotonicClock::now() + std::chrono::milliseconds(ms); }

// A reply that comes at once, and one that comes 50 ms after the request,
// under a provider whose Internal says "pending" after the completion or
// "done" before it: the reading takes the reply when the event says so.
TEST_F(SystemError, ReadingFollowsTheEventNotTheInternalField) {
    for (const Internal internal : {Internal::SaysPending, Internal::SaysDone}) {
        for (const int delayMs : {0, 50}) {
            SCOPED_TRACE(internal == Internal::SaysPending ? "says pending" : "says done");
            SCOPED_TRACE(delayMs);
            script.internal = internal;
            FakeDevice dev("127.0.0.1", 0);
            dev.ReadUntil("\r\n").SendAfter(delayMs, "0\r\n");
            const auto socket = Connected(dev);
            ASSERT_EQ(socket->SendAll("M\r\n", 3, InMs(1000)), 0);
            const sock::Received r = socket->ReceiveUntil(InMs(2000));
            EXPECT_EQ(r.state, sock::ReceiveState::Bytes) << r.error;
            EXPECT_EQ(r.bytes, "0\r\n");
            socket->Close();
        }
    }
}

// A reply after the reading's deadline is there for TakeArrived once the
// event is signalled, though Internal still says "pending". The device
// answers only after a second line, so the reading cannot have it.
TEST_F(SystemError, TakeArrivedFollowsTheEvent) {
    script.internal = Internal::SaysPending;
    FakeDevice dev("127.0.0.1", 0);
    dev.ReadUntil("\r\n").ReadUntil("\r\n").Send("late\r\n");
    const auto socket = Connected(dev);
    ASSERT_EQ(socket->SendAll("M\r\n", 3, InMs(1000)), 0);
    EXPECT_EQ(socket->ReceiveUntil(InMs(10)).state, sock::ReceiveState::DeadlinePassed);
    EXPECT_EQ(socket->TakeArrived().state, sock::ReceiveState::NothingYet);
    ASSERT_EQ(socket->SendAll("N\r\n", 3, InMs(1000)), 0);  // the receive stays the one posted
    ASSERT_EQ(WaitForSingleObject(script.receive->hEvent, FakeDevice::kStepLimitMs), WAIT_OBJECT_0);
    const sock::Received r = socket->TakeArrived();
    EXPECT_EQ(r.state, sock::ReceiveState::Bytes);
    EXPECT_EQ(r.bytes, "late\r\n");
    socket->Close();
}

// Close frees the receive's memory only after its event: a receive that
// closesocket completes while Internal says "pending" is done with; one
// that never completes while Internal says "done" is left to the system.
TEST_F(SystemError, CloseFollowsTheEvent) {
    const struct {
        Internal internal;
        bool completes;
        int abandoned;
    } cases[] = {{Internal::SaysPending, true, 0}, {Internal::SaysDone, false, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.completes ? "completed by closesocket" : "never completed");
        script.internal = c.internal;
        script.layeredNeverCompletes = !c.completes;
        FakeDevice dev("127.0.0.1", 0);
        dev.ReadUntil("\r\n").Pause(3000);
        const auto socket = Connected(dev);
        ASSERT_EQ(socket->SendAll("M\r\n", 3, InMs(1000)), 0);
        EXPECT_EQ(socket->ReceiveUntil(InMs(10)).state, sock::ReceiveState::DeadlinePassed);
        const int before = sock::ClientSocket::AbandonedOnClose();
        socket->Close();
        EXPECT_EQ(sock::ClientSocket::AbandonedOnClose(), before + c.abandoned);
    }
}

// The receive stays posted at the reading's deadline and through the
// close's drain (the device neither sends nor ends its side).
TEST_F(SystemError, CloseLeavesAReceiveThatNeverCompletesToTheSystem) {
    for (const bool completes : {true, false}) {
        SCOPED_TRACE(completes ? "completed by closesocket" : "never completed");
        FakeDevice dev("127.0.0.1", 0);
        dev.ReadUntil("\r\n").Pause(3000);
        const auto client = ConnectClient(dev);
        TIdIOHandlerStack& link = *client->Socket();
        script.neverComplete = !completes;
        const int before = sock::ClientSocket::AbandonedOnClose();
        EXPECT_EQ(Reply(link, u"M"), u"");
        link.Close();
        EXPECT_EQ(sock::ClientSocket::AbandonedOnClose(), before + (completes ? 0 : 1));
        script.neverComplete = false;
    }
}

bool Inheritable(sock::Handle socket) {
    DWORD flags = 0;
    EXPECT_TRUE(GetHandleInformation(reinterpret_cast<HANDLE>(socket), &flags));
    return (flags & HANDLE_FLAG_INHERIT) != 0;
}

TEST_F(SystemError, SocketIsNotInheritedAlsoWhereTheFlagIsRefused) {
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "flag refused" : "flag taken");
        script = Script{};
        script.refuseNoInherit = refused;
        const sock::Result made = sock::OpenTcp();
        ASSERT_TRUE(made.ok()) << made.error;
        EXPECT_FALSE(Inheritable(made.value));
        sock::Close(made.value);
        EXPECT_EQ(script.socketFlags.size(), refused ? 2u : 1u);
        EXPECT_FALSE(script.socketFlags.back() & WSA_FLAG_NO_HANDLE_INHERIT && refused);

        FakeDevice dev("127.0.0.1", 0);
        dev.ReadUntil("\r\n").Send("0\r\n");
        const auto client = ConnectClient(dev);
        EXPECT_EQ(Reply(*client->Socket(), u"M"), u"0");
    }
}

}  // namespace
