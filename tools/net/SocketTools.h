// The socket calls that only the simulator, the tests and the benchmarks
// make: listening, accepting, the endpoints of a connection, the options of
// a device's end, and sending and receiving on a plain socket. They keep the rules of
// Socket.h (results instead of exceptions, Winsock error numbers on every
// platform) and work on the handles that sock::OpenTcp gives. The program
// itself never calls them.
#pragma once

#include "Socket.h"

namespace sock {

int ShutdownSend(Handle socket);

int Listen(Handle socket, int backlog);
Result Accept(Handle socket);
// Accepts one connection if one arrives within timeoutMs (> 0); error
// TimedOut otherwise.
Result AcceptWithin(Handle socket, int timeoutMs);
int LocalEndpoint(Handle socket, Endpoint& local);
int PeerEndpoint(Handle socket, Endpoint& remote);

// For listeners: lets a new listener take a port that closed connections
// still hold (SO_REUSEADDR on POSIX). On Windows the port is the listener's
// alone instead (SO_EXCLUSIVEADDRUSE): there SO_REUSEADDR would let a
// second socket bind a port already bound. A closed connection that the
// client ended first does not keep the next listener from the port; one
// that the listener's side ended first may, while it is in TIME_WAIT.
int SetReuseAddress(Handle socket, bool on);
// Makes the next Close send a reset instead of an orderly end of stream.
int SetResetOnClose(Handle socket);

// A plain send: sends what the socket takes now, at least one byte unless it
// fails; value is the count sent.
Result Send(Handle socket, const void* data, std::size_t size);

// Waits at most timeoutMs (> 0) for data, then receives up to size bytes.
// value 0: the peer ended the stream; error TimedOut: nothing came in time.
Result ReceiveWithin(Handle socket, void* data, std::size_t size, int timeoutMs);
// A plain receive: waits as long as the socket's own settings let it.
Result Receive(Handle socket, void* data, std::size_t size);

}  // namespace sock
