// Helpers of the in-process UI tests: the test form, bounded message
// pumping, and a watcher thread that finds, reads and dismisses the modal
// box that the test's own thread opens.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Controls.h"
#include "Forms.h"

class TTestForm : public TForm {
public:
    TLabel* Label1 = nullptr;
    TEdit* Edit1 = nullptr;
    TButton* Button1 = nullptr;
    TButton* Button2 = nullptr;
    TEdit* Edit2 = nullptr;

    explicit TTestForm(TComponent* owner);
    ~TTestForm() override;

    // What the handlers do besides counting.
    static inline std::function<void()> createAction;
    static inline std::function<void()> clickAction;
    static inline int clicks1 = 0, clicks2 = 0, closes = 0, destroyed = 0;
    static inline TCloseAction closeActionIn = TCloseAction::caNone;
    static void Reset();
};

// Handles messages until done() holds or timeoutMs pass; the result of done().
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 3000);
void Pump(int ms);

// Makes the test form, shows it and waits until it has the focus.
TTestForm* ShowTestForm();

std::wstring ClassOf(HWND window);
std::wstring TextOf(HWND window);
RECT RectInClient(HWND control, HWND parent);

// What a modal box showed.
struct BoxContent {
    HWND box = nullptr;
    HWND owner = nullptr;
    bool ownerEnabled = true;
    std::wstring title;
    std::vector<std::wstring> texts;    // static texts, in child order
    std::vector<std::wstring> buttons;  // visible buttons
    bool hasIcon = false;               // a static showing an icon
    HWND ok = nullptr;                  // the button with the id IDOK
    RECT rect{};      // the box on the screen
    RECT client{};    // its client area
    RECT textRect{};  // the first text, in the client area
    RECT okRect{};    // "OK", in the client area
    HWND focus = nullptr;
    bool dismissed = false;  // gone in time after the watcher's action
};

enum class Dismiss { ClickOk, Enter, Escape, CloseButton };

// Waits (bounded) on its own thread for a visible dialog of this process,
// reads it and dismisses it.
class BoxWatcher {
public:
    explicit BoxWatcher(Dismiss how = Dismiss::ClickOk, int timeoutMs = 5000);
    ~BoxWatcher();
    // Ends the watch; true if a box was seen.
    bool Finish();
    const BoxContent& Content() const { return content_; }

private:
    void Watch(Dismiss how, int timeoutMs);
    DWORD uiThread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> seen_{false};
    BoxContent content_;
    std::thread thread_;
};

// The icon handle an icon static shows, or nullptr.
HICON IconOf(HWND staticControl);
