// The main window: the address box, "Connect", "Measure", "Zeroing" and the
// value box, and the one connection to the device that they work through.
#pragma once

#include "Controls.h"
#include "Forms.h"
#include "IdTCPClient.h"

class TForm1 : public TForm {
public:  // made from the window's layout
    TEdit* EIPAdress = nullptr;
    TLabel* Label1 = nullptr;
    TButton* Button1 = nullptr;
    TButton* Button2 = nullptr;
    TButton* Button3 = nullptr;
    TEdit* EValues = nullptr;
    TIdTCPClient* IdTCPClient1 = nullptr;

    void Button1Click(TObject* Sender);
    void Button2Click(TObject* Sender);
    void Button3Click(TObject* Sender);
    void FormCreate(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);

private:
    // The connection: IdTCPClient1 from the press of "Connect" on, empty before
    // it and again after an attempt that failed.
    TIdTCPClient* Sorvin1 = nullptr;

public:
    explicit TForm1(TComponent* Owner);
    String Receive(const String& msg);
};

extern TForm1* Form1;
