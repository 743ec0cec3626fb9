// Turning a host text into the IPv4 address to connect to: dotted addresses
// are used as they stand, "localhost" means 127.0.0.1, anything else asks
// the resolver, with the text neither checked nor altered. The resolver is
// a seam: tests install their own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Socket.h"
#include "SysUtils.h"

std::optional<std::uint32_t> ParseDottedIPv4(std::u16string_view host);

inline constexpr std::uint32_t kLoopbackIPv4 = 0x7F000001;  // 127.0.0.1, what "localhost" means
// True for 127.0.0.0/8, the loopback network; the address in host byte order.
bool IsLoopbackIPv4(std::uint32_t address);

using Resolver = std::function<sock::Addresses(const String& name)>;
// Installs a resolver and returns the one it replaces; an empty one restores
// the system's.
Resolver SetResolver(Resolver resolver);

// Raises EIdSocketError when the name does not resolve.
std::uint32_t DestinationAddress(const String& host);
