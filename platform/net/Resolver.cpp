// The destination address of a connection. Only the first address that the
// resolver gives is ever used. A host name is handed to the resolver in the
// wire encoding (7-bit ASCII), and only when it can be a host name at all:
// anything else (a NUL, blanks, an IPv6 literal, a whole pasted paragraph)
// fails as a name that does not resolve, without a lookup.
#include "Resolver.h"

#include "IdException.h"
#include "LineReader.h"

namespace {

constexpr std::uint32_t kLoopback = 0x7F000001;  // 127.0.0.1

Resolver& InstalledResolver() {
    static Resolver resolver;
    return resolver;
}

sock::Addresses Resolve(const std::string& name) {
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

constexpr std::size_t kMaxNameLength = 253;
constexpr std::size_t kMaxLabelLength = 63;

bool IsNameCharacter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'-';
}

// At most 253 characters in labels of 1 to 63 letters, digits and '-',
// separated by single dots. Text that cannot name a host never goes to the
// resolver: the system's would read only the part before a NUL, and might
// take other text as an address of another family or ask a server off this
// machine for it.
bool CanBeHostName(std::u16string_view host) {
    if (host.empty() || host.size() > kMaxNameLength) return false;
    std::size_t label = 0;
    for (const char16_t c : host) {
        if (c == u'.') {
            if (label == 0) return false;
            label = 0;
        } else if (!IsNameCharacter(c) || ++label > kMaxLabelLength) {
            return false;
        }
    }
    return label > 0;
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

Resolver SetResolver(Resolver resolver) {
    Resolver previous = std::move(InstalledResolver());
    InstalledResolver() = std::move(resolver);
    return previous;
}

std::uint32_t DestinationAddress(const String& host) {
    if (const auto dotted = ParseDottedIPv4(host)) return *dotted;
    if (IsLocalhost(host)) return kLoopback;
    const sock::Addresses found = CanBeHostName(host) ? Resolve(EncodeAscii7(host))
                                                      : sock::Addresses{};
    if (found.error != 0) RaiseSocketError(found.error);
    if (found.list.empty()) RaiseSocketError(sock::error::HostNotFound);
    return found.list.front();
}
