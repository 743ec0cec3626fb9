// The program: makes the application object, then starts the application
// with its one window and runs it until the window is closed.
#include "Forms.h"
#include "Unit1.h"

int main() {
    TApplication application;  // first: every form and control needs it
    Application->Initialize();
    Application->MainFormOnTaskBar = true;
    Application->CreateForm(Form1);
    Application->Run();
    return 0;
}
