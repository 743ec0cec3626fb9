// The client socket where Windows is stricter than Wine, with stand-ins for
// Winsock calls where Wine cannot produce what Windows may:
// - a receive that the system completes with an error of its own, 10060 (a
//   connection dropped after its retransmissions timed out) or 10035 (too
//   many overlapped requests), is a socket error in that reading, never a
//   reading that got no reply in time or found nothing yet;
// - the receive's event is manual-reset and stays signalled after a wait on
//   it; a signal left from an earlier completion (a system that does not
//   reset the event where a receive starts) does not end a wait on a receive
//   still pending, which would turn the wait into a busy loop;
// - Close returns within its limits when the system never completes a
//   posted receive, and leaves that receive's memory to the system; when
//   the system does complete it (closesocket cancels it), nothing is left;
// - a system that refuses WSA_FLAG_NO_HANDLE_INHERIT (Windows 7 before SP1)
//   still gives a socket, one that child processes do not inherit.
#include <gtest/gtest.h>

#include <winsock2.h>

#include <vector>

#include "ClientSocket.h"
#include "DeviceLink.h"
#include "FakeDevice.h"
#include "LinkProbe.h"
#include "IdException.h"
#include "IdTCPClient.h"
#include "SystemCalls_win.h"

namespace {

// What the stand-ins saw and what they are to do; reset by each test.
struct Script {
    LPWSAOVERLAPPED receive = nullptr;  // the last receive posted
    bool staleSignal = false;           // a pending receive's event left signalled
    int failReceiveWith = 0;            // the posted receive completes with it
    bool neverComplete = false;         // posted receives never complete
    bool refuseNoInherit = false;
    std::vector<DWORD> socketFlags;
};
Script script;

int WSAAPI Receive(SOCKET s, LPWSABUF buffers, DWORD count, LPDWORD received, LPDWORD flags,
                   LPWSAOVERLAPPED op, LPWSAOVERLAPPED_COMPLETION_ROUTINE routine) {
    script.receive = op;
    if (script.neverComplete) {
        op->Internal = STATUS_PENDING;
        WSASetLastError(WSA_IO_PENDING);
        return SOCKET_ERROR;
    }
    const int rc = ::WSARecv(s, buffers, count, received, flags, op, routine);
    if (rc == SOCKET_ERROR && WSAGetLastError() == WSA_IO_PENDING && script.staleSignal) {
        SetEvent(op->hEvent);
        WSASetLastError(WSA_IO_PENDING);
    }
    return rc;
}

BOOL WSAAPI OverlappedResult(SOCKET s, LPWSAOVERLAPPED op, LPDWORD count, BOOL wait,
                             LPDWORD flags) {
    const BOOL ok = ::WSAGetOverlappedResult(s, op, count, wait, flags);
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
    ~SystemError() override { sock::TheSystemCalls() = saved_; }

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

TEST_F(SystemError, ReceiveEventIsManualResetAndAStaleSignalEndsNoWait) {
    FakeDevice dev("127.0.0.1", 0);
    dev.ReadUntil("\r\n").Send("1\r\n").ReadUntil("\r\n").Send("2\r\n").ReadUntil("\r\n").Send(
        "3\r\n").ReadUntil("\r\n").Pause(1000);
    const auto client = ConnectClient(dev);
    for (const String reply : {u"1", u"2", u"3"}) {
        EXPECT_EQ(Reply(*client->Socket(), u"M"), reply);
        ASSERT_NE(script.receive, nullptr);
        EXPECT_EQ(WaitForSingleObject(script.receive->hEvent, 0), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(script.receive->hEvent, 0), WAIT_OBJECT_0);
    }
    // No reply: the reading waits for its whole deadline on a receive whose
    // event the stand-in left signalled.
    script.staleSignal = true;
    EXPECT_EQ(Reply(*client->Socket(), u"M"), u"");
    EXPECT_TRUE(client->Socket()->ReadLnTimedout());
    EXPECT_FALSE(HasOverlappedIoCompleted(script.receive));
    EXPECT_EQ(WaitForSingleObject(script.receive->hEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT));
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
