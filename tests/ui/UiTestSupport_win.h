// Helpers of the in-process UI tests: the application object for the whole
// run, the test form, bounded message pumping, and a watcher thread that
// finds, reads and dismisses the modal box that the test's own thread opens.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <thread>

#include "Controls.h"
#include "Forms.h"
#include "WindowProbe.h"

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
    // Seen by the destructor: fields still set, whether the form's window
    // was still there, and the child windows it still had.
    static inline int fieldsSetAtDestruction = 0;
    static inline bool windowAtDestruction = false;
    static inline std::size_t childWindowsAtDestruction = 0;
    static void Reset();
};

// Handles messages until done() holds or timeoutMs pass; the result of done().
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 3000);

// Makes the test form, shows it and waits until it has the focus.
TTestForm* ShowTestForm();

// A box as the watcher saw it.
struct WatchedBox : BoxContent {
    HWND focus = nullptr;    // the focus of the test's thread while the box was open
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
    const WatchedBox& Content() const { return content_; }

private:
    void Watch(Dismiss how, int timeoutMs);
    DWORD uiThread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> seen_{false};
    WatchedBox content_;
    std::thread thread_;
};
