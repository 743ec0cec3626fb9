// The TCP client. Connect makes the client's own I/O handler when it has
// none, hands it the settings and opens it; when the opening fails the
// handler is closed and destroyed before the error passes on, so a failed
// attempt leaves no handler and no socket behind.
#include "IdTCPClient.h"

#include "IdException.h"

TIdTCPClient::TIdTCPClient(TComponent* owner) : TComponent(owner) {}

// The handler is closed first, which gives the peer an orderly end of stream;
// the component base then destroys it with the client's other components.
TIdTCPClient::~TIdTCPClient() {
    if (ioHandler_) ioHandler_->Close();
}

void TIdTCPClient::Reinitialize() {
    boundPort_ = 0;
    useNagle_ = true;
    connectTimeout_ = 0;
}

void TIdTCPClient::Connect() {
    if (host_.empty()) RaiseHostRequired();
    if (!ioHandler_) ioHandler_ = new TIdIOHandlerStack(this);
    ioHandler_->Host = host_;
    ioHandler_->Port = port_;
    ioHandler_->BoundIP = boundIP_;
    ioHandler_->BoundPort = boundPort_;
    ioHandler_->UseNagle = useNagle_;
    ioHandler_->ConnectTimeout = connectTimeout_;
    try {
        ioHandler_->Open();
    } catch (...) {
        ioHandler_->Close();
        delete ioHandler_;  // Notification empties ioHandler_
        throw;
    }
}

bool TIdTCPClient::Connected() const { return ioHandler_ && ioHandler_->Connected(); }

// The settings a layout may give. A layout gives no time limits of the
// client's own: the window's connection attempt has none (SetConnectTimeout
// is for callers that want one), and every reading gives its own.
void TIdTCPClient::SetProperty(const String& name, const TPropertyValue& value) {
    if (name == u"ConnectTimeout") {
        if (value.AsInteger(name) != 0) RaiseInvalidPropertyValue(name);
    } else if (name == u"IPVersion") {
        if (value.AsIdentifier(name) != u"Id_IPv4") RaiseInvalidPropertyValue(name);
    } else if (name == u"Port") {
        const std::int64_t port = value.AsInteger(name);
        if (port < 0 || port > 65535) RaiseInvalidPropertyValue(name);
        port_ = static_cast<std::uint16_t>(port);
    } else if (name == u"ReadTimeout") {
        if (value.AsInteger(name) != -1) RaiseInvalidPropertyValue(name);
    } else {
        TComponent::SetProperty(name, value);
    }
}

void TIdTCPClient::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation == TOperation::opRemove && component == ioHandler_) ioHandler_ = nullptr;
}
