// The tool's own logic. "Connect" opens one TCP connection to the device on
// port 55000; "Measure" and "Zeroing" each exchange one command line for one
// reply line on it.
//
// The device protocol, for those who integrate the device: a request is the
// command text in 7-bit ASCII followed by CR LF; the device answers with one
// line ended by LF (a CR before it is dropped) within 100 ms.
//   SDO? <index>,<sub-index>LF          read an object; the reply is its value
//   SDO <index>,<sub-index>,<value>LF   write an object; the reply "0" is success
// The closing "LF" is two letters of the command text, not a line end.
#include "Unit1.h"

#include "Dialogs.h"

TForm1* Form1 = nullptr;

namespace {

constexpr std::uint16_t DevicePort = 55000;
constexpr int ReplyTimeoutMs = 100;
constexpr char16_t LF = u'\n';

constexpr std::u16string_view MeasureCommand = u"SDO? 0x44f0,4LF";
constexpr std::u16string_view ZeroingCommand = u"SDO 0x4410,4,0LF";
constexpr std::u16string_view ZeroingSuccess = u"0";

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
void TForm1::FormClose(TObject*, TCloseAction&) {
    if (Sorvin1) {
        delete Sorvin1;
        Sorvin1 = nullptr;
    }
}

// Connects once per run. Whatever goes wrong, the user is told only that the
// connection failed, and may correct the address and press "Connect" again:
// a failed attempt leaves the window as if "Connect" had not been pressed.
void TForm1::Button1Click(TObject*) {
    if (Sorvin1) return;
    try {
        IdTCPClient1->Reinitialize();
        Sorvin1 = IdTCPClient1;
        Sorvin1->SetHost(Trim(EIPAdress->Text()));
        Sorvin1->SetPort(DevicePort);
        Sorvin1->Connect();
    } catch (...) {
        Sorvin1 = nullptr;
        throw Exception(u">connection failed<");
    }
}

// One command exchange: sends msg as a request line and returns the reply
// line, trimmed; the empty text before "Connect" or when no reply comes in
// time. Input left over from earlier exchanges (a reply that came too late,
// extra lines) is dropped first, so a reply always belongs to its own
// command. Failures of the link pass on to the caller as exceptions.
String TForm1::Receive(const String& msg) {
    if (!Sorvin1) return String();
    TIdIOHandlerStack* link = Sorvin1->Socket();
    link->DiscardInput();
    link->WriteLn(msg);
    return Trim(link->ReadLn(LF, ReplyTimeoutMs));
}

// "Measure": shows the device's reply as it is, or empties the box when none
// came in time.
void TForm1::Button2Click(TObject*) {
    EValues->SetText(Receive(String(MeasureCommand)));
}

// "Zeroing": any reply but "0" is a failure, including none at all.
void TForm1::Button3Click(TObject*) {
    if (Receive(String(ZeroingCommand)) != ZeroingSuccess) {
        ShowMessage(u"Error : Send-commend -> result <> 0");
    }
}
