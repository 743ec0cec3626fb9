// The program: starts the application with its one window and runs it until
// the window is closed.
#include "Forms.h"
#include "Unit1.h"

int main() {
    Application->Initialize();
    Application->MainFormOnTaskBar = true;
    Application->CreateForm(Form1);
    Application->Run();
    return 0;
}
