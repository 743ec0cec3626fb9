// The main window's handlers: each passes its click to the device link
// (device/DeviceLink.h), which holds the device's rules, and shows the result.
#include "Unit1.h"

#include <exception>

#include "DeviceLink.h"
#include "Dialogs.h"

TForm1* Form1 = nullptr;

namespace {

[[maybe_unused]] const bool ClientClassRegistered = (RegisterComponentClass<TIdTCPClient>(), true);

}  // namespace

TForm1::TForm1(TComponent* Owner) : TForm(Owner, u"TForm1") {
    PublishField(u"EIPAdress", EIPAdress);
    PublishField(u"Label1", Label1);
    PublishField(u"Button1", Button1);
    PublishField(u"Button2", Button2);
    PublishField(u"Button3", Button3);
    PublishField(u"EValues", EValues);
    PublishField(u"IdTCPClient1", IdTCPClient1);
    PublishHandler(u"Button1Click", [this](TObject* sender) { Button1Click(sender); });
    PublishHandler(u"Button2Click", [this](TObject* sender) { Button2Click(sender); });
    PublishHandler(u"Button3Click", [this](TObject* sender) { Button3Click(sender); });
    PublishHandler(u"FormCreate", [this](TObject* sender) { FormCreate(sender); });
    PublishHandler(u"FormClose",
                   [this](TObject* sender, TCloseAction& action) { FormClose(sender, action); });
}

void TForm1::FormCreate(TObject*) {
    SetCaption(u"Sorvin - Example (Brenmoor)");
    EIPAdress->SetText(u"192.168.0.27");
}

// The connection is closed in an orderly way: the device sees the end of the
// stream and nothing else.
void TForm1::FormClose(TObject*, TCloseAction&) { device::Release(Sorvin1); }

// Connects once per run; a failed attempt (">connection failed<") leaves the
// window as if "Connect" had not been pressed, so the user may correct the
// address and try again.
void TForm1::Button1Click(TObject*) { device::Connect(Sorvin1, *IdTCPClient1, EIPAdress->Text()); }

// One command exchange on the connection's I/O handler: the trimmed reply,
// or the empty text before "Connect" or when no reply came in time. A failure
// of the link raises the network layer's own exception, for the error box.
// The field is set only while its client holds a handler (device::Connect).
String TForm1::Receive(const String& msg) {
    if (!Sorvin1) return String();
    const device::Outcome outcome = device::Exchange(*Sorvin1->Socket(), msg);
    if (outcome.error) std::rethrow_exception(outcome.error);
    return outcome.reply;
}

// "Measure": shows the device's reply as it is, or empties the box when none
// came in time.
void TForm1::Button2Click(TObject*) { EValues->SetText(Receive(String(device::kMeasureCommand))); }

// "Zeroing": any reply but "0" is a failure, including none at all.
void TForm1::Button3Click(TObject*) {
    if (!device::IsZeroed(Receive(String(device::kZeroingCommand)))) {
        ShowMessage(String(device::kZeroingRefused));
    }
}
