// The network layer's errors. Each carries its fixed message; the socket
// error builds its message from the Winsock error number.
#pragma once

#include "SysUtils.h"

class EIdException : public Exception {
public:
    using Exception::Exception;
};

// Errors that mark an expected end rather than a fault. The application still
// shows them like any other error.
class EIdSilentException : public EIdException {
public:
    using EIdException::EIdException;
};

class EIdConnClosedGracefully : public EIdSilentException {
public:
    EIdConnClosedGracefully();
};

class EIdSocketError : public EIdException {
public:
    explicit EIdSocketError(int lastError);
    int LastError() const { return lastError_; }

private:
    int lastError_;
};

class EIdHostRequired : public EIdException {
public:
    EIdHostRequired();
};

class EIdReadLnMaxLineLengthExceeded : public EIdException {
public:
    EIdReadLnMaxLineLengthExceeded();
};

// The text for a Winsock error number, or empty text for a number without one.
String WinsockErrorText(int error);

// The one place where each of the layer's errors is raised.
[[noreturn]] void RaiseConnClosedGracefully();
[[noreturn]] void RaiseSocketError(int lastError);
[[noreturn]] void RaiseHostRequired();
[[noreturn]] void RaiseMaxLineLengthExceeded();
