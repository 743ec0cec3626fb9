// The device link as the C interface holds it: one connection per handle,
// opened and used through the link's own calls, each giving its outcome.
#pragma once

#include <cstdint>
#include <memory>

#include "DeviceLink.h"
#include "Outcome.h"

namespace library {

// Destroying it ends the connection in order (the client's own close).
struct Connection {
    std::unique_ptr<TIdTCPClient> client = std::make_unique<TIdTCPClient>(nullptr);
    TIdTCPClient* field = nullptr;  // the link's connection field: empty or the client
};

// status Reply when connected, else LinkFailed with the failure's code and
// message.
device::Outcome Open(Connection& connection, const String& address, std::uint16_t port,
                     int connectLimitMs);
device::Outcome Exchange(Connection& connection, const String& command);

}  // namespace library
