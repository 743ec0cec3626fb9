// The TCP client component: its settings, the connection attempt, and the
// I/O handler that the attempt makes and the client owns.
#pragma once

#include <cstdint>
#include <string_view>

#include "Classes.h"
#include "IdIOHandlerStack.h"

class TIdTCPClient : public TComponent {
public:
    static constexpr std::u16string_view kClassName = u"TIdTCPClient";

    explicit TIdTCPClient(TComponent* owner);
    ~TIdTCPClient() override;

    void Reinitialize();

    const String& Host() const { return host_; }
    void SetHost(String host) { host_ = std::move(host); }
    std::uint16_t Port() const { return port_; }
    void SetPort(std::uint16_t port) { port_ = port; }
    const String& BoundIP() const { return boundIP_; }
    void SetBoundIP(String ip) { boundIP_ = std::move(ip); }
    std::uint16_t BoundPort() const { return boundPort_; }
    void SetBoundPort(std::uint16_t port) { boundPort_ = port; }
    bool UseNagle() const { return useNagle_; }
    void SetUseNagle(bool on) { useNagle_ = on; }
    // Milliseconds the connection attempt may take; 0: no limit of its own.
    int ConnectTimeout() const { return connectTimeout_; }
    void SetConnectTimeout(int ms) { connectTimeout_ = ms; }

    void Connect();
    bool Connected() const;
    // Both give the client's I/O handler, the one object that owns the
    // connection, or null before a connection or after a failed one: two
    // names for one handler, as the component has always offered both. The
    // window uses neither; the device link takes the handler by Socket().
    TIdIOHandlerStack* IOHandler() const { return ioHandler_; }
    TIdIOHandlerStack* Socket() const { return ioHandler_; }

    void SetProperty(const String& name, const TPropertyValue& value) override;

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    String host_;
    std::uint16_t port_ = 0;
    String boundIP_;
    std::uint16_t boundPort_ = 0;
    bool useNagle_ = true;
    int connectTimeout_ = 0;
    TIdIOHandlerStack* ioHandler_ = nullptr;
};
