#include "DeviceLink.h"

namespace device {

namespace {

constexpr char16_t kReplyEnd = u'\n';

[[noreturn]] void RaiseConnectionFailed() { throw Exception(String(kConnectionFailed)); }

}  // namespace

// The client is reset in place before each attempt, so a retry starts from
// the same settings as the first one. The cause of a failure is dropped: the
// user is told only that the connection failed.
void Connect(TIdTCPClient*& connection, TIdTCPClient& client, const String& address) {
    Connect(connection, client, address, kDevicePort, 0);
}

void Connect(TIdTCPClient*& connection, TIdTCPClient& client, const String& address,
             std::uint16_t port, int connectTimeoutMs) {
    if (connection) return;
    try {
        client.Reinitialize();
        connection = &client;
        client.SetHost(Trim(address));
        client.SetPort(port);
        client.SetConnectTimeout(connectTimeoutMs);
        client.Connect();
    } catch (...) {
        connection = nullptr;
        RaiseConnectionFailed();
    }
}

// A connection recorded in the field always has its I/O handler: a failed
// attempt empties the field.
String Exchange(const TIdTCPClient* connection, const String& command, std::int64_t* sentUs) {
    TIdIOHandlerStack* handler = connection ? connection->Socket() : nullptr;
    if (!handler) return String();
    return Exchange(*handler, command, sentUs);
}

// Before the request goes out, any line that comes can only be an old one:
// that is where the replies owed are settled, so that none is taken for this
// request's reply and none is owed while the reading runs.
String Exchange(TIdIOHandlerStack& handler, const String& command, std::int64_t* sentUs) {
    handler.DiscardInput();
    handler.SettleOwedReplies();
    if (sentUs) *sentUs = MonotonicMicroseconds();
    handler.WriteLn(command);
    return Trim(handler.ReadLn(kReplyEnd, kReplyTimeoutMs));
}

// Text against text, character by character: "00", "0.0" or "+0" are not
// success.
bool IsZeroed(const String& reply) { return reply == u"0"; }

void Release(TIdTCPClient*& connection) {
    delete connection;
    connection = nullptr;
}

}  // namespace device
