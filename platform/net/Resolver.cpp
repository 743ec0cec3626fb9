// The destination address of a connection. Only the first address that the
// resolver gives is ever used. The resolver gets every text as typed (a
// hosts file or a local name service may know names that no rule for host
// names allows), except one holding a NUL: the system's resolver would read
// only the part before it and answer for another name, so that text fails
// as a name that does not resolve, without a lookup.
#include "Resolver.h"

#include "IdException.h"

namespace {

Resolver& InstalledResolver() {
    static Resolver resolver;
    return resolver;
}

sock::Addresses Resolve(const String& name) {
    const Resolver& installed = InstalledResolver();
    return installed ? installed(name) : sock::ResolveIPv4(name);
}

bool IsLocalhost(std::u16string_view host) {
    constexpr std::u16string_view name = u"localhost";
    if (host.size() != name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char16_t c = host[i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != name[i]) return false;
    }
    return true;
}

// One part of a dotted address: decimal digits only, value at most 255. The
// value stops growing past 255, so long runs of digits cannot overflow.
std::optional<std::uint32_t> ParseOctet(std::u16string_view part) {
    if (part.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (const char16_t c : part) {
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - u'0');
        if (value > 255) return std::nullopt;
    }
    return value;
}

}  // namespace

// Exactly four parts separated by dots, nothing before or after.
std::optional<std::uint32_t> ParseDottedIPv4(std::u16string_view host) {
    std::uint32_t address = 0;
    for (int i = 0; i < 4; ++i) {
        const std::size_t dot = host.find(u'.');
        const bool last = i == 3;
        if (last != (dot == std::u16string_view::npos)) return std::nullopt;
        const auto octet = ParseOctet(host.substr(0, dot));
        if (!octet) return std::nullopt;
        address = (address << 8) | *octet;
        host = last ? std::u16string_view() : host.substr(dot + 1);
    }
    return address;
}

bool IsLoopbackIPv4(std::uint32_t address) { return (address >> 24) == 127; }

Resolver SetResolver(Resolver resolver) {
    Resolver previous = std::move(InstalledResolver());
    InstalledResolver() = std::move(resolver);
    return previous;
}

std::uint32_t DestinationAddress(const String& host) {
    if (const auto dotted = ParseDottedIPv4(host)) return *dotted;
    if (IsLocalhost(host)) return kLoopbackIPv4;
    const bool holdsNul = host.find(u'\0') != String::npos;
    const sock::Addresses found = holdsNul ? sock::Addresses{} : Resolve(host);
    if (found.error != 0) RaiseSocketError(found.error);
    if (found.list.empty()) RaiseSocketError(sock::error::kHostNotFound);
    return found.list.front();
}
