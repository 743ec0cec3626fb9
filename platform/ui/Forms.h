// Forms and the application object. A form is a window built from a layout
// stored in the executable (an RCDATA resource named by the form's class
// name); the application runs the message loop and shows every error that
// escapes an event handler in its error box.
#pragma once

#include <functional>
#include <map>
#include <string_view>
#include <vector>

#include "Controls.h"
#include "FormProperties.h"

struct HICON__;
struct TLayoutObject;

enum class TCloseAction { caNone, caHide, caFree, caMinimize };
using TCloseEvent = std::function<void(TObject* sender, TCloseAction& action)>;

// The components a layout lists get their numbers, and a control's window
// its id, in the order the layout lists them (see kFirstChildId).
//
// Forms exist only on the heap and end only by delete, which destroys their
// components while the whole form stands (TComponent's operator delete). A
// form that ended with its scope would lose its derived part first, and the
// removal of its components would then reach that part's fields. So every
// form class is abstract, and the one class that can be made is the final
// TMadeForm<T> of TApplication::CreateForm, whose destructor only delete can
// reach.
class TForm : public TComponent {
public:
    // className names the layout resource that the form is built from.
    TForm(TComponent* owner, std::u16string_view className);
    ~TForm() override;

    const String& Caption() const { return caption_; }
    void SetCaption(const String& caption);
    THandle Handle() const { return handle_; }
    HFONT__* Font() const { return font_; }
    int ClientWidth() const { return settings_.clientWidth; }
    int ClientHeight() const { return settings_.clientHeight; }

    // Builds the form from its layout resource, runs OnCreate, and creates
    // the window, still hidden.
    void Load();
    void Load(const TLayoutObject& layout);
    void Show(int showCommand);
    // Closes as the close button does: OnClose runs, then the action.
    void Close();

    // Gives control the focus; an edit box then selects its whole text.
    void FocusControl(TControl* control);
    // The control after (or before) current in tab order, wrapping.
    TControl* FindNextControl(TControl* current, bool forward) const;
    TControl* ControlOf(THandle window) const;

    void SetProperty(const String& name, const TPropertyValue& value) override;

    // What the form's window procedure tells the form.
    void WindowCreated(THandle window) { handle_ = window; }
    void WindowDestroyed() { handle_ = nullptr; }
    // The window was activated: the first time, the first control in tab
    // order takes the focus with its text selected; later the focus goes
    // back where it was.
    void Activated();
    // The window lost the activation while focus had the focus.
    void Deactivated(THandle focus);
    // The window itself received the focus: it passes it on.
    void FocusReceived();

protected:
    // The names a layout may use: fields that receive the component of that
    // name, and the handlers that events may be bound to.
    template <class T>
    void PublishField(std::u16string_view name, T*& field) {
        fields_[String(name)] = Field{
            [&field](TComponent* c) { return (field = dynamic_cast<T*>(c)) != nullptr; },
            [&field](TComponent* c) {
                if (field && static_cast<TComponent*>(field) == c) field = nullptr;
            }};
    }
    void PublishHandler(std::u16string_view name, TNotifyEvent handler);
    void PublishHandler(std::u16string_view name, TCloseEvent handler);

    void Notification(TComponent* component, TOperation operation) override;

private:
    virtual void MadeOnTheHeap() = 0;  // TMadeForm's alone

    struct Field {
        std::function<bool(TComponent*)> bind;    // false: the class does not fit
        std::function<void(TComponent*)> forget;  // empties the field if it holds it
    };
    struct ChildControl {
        TControl* control;
        int id;  // its number in the layout
    };

    void ApplyProperty(TComponent& target, const String& name, const TPropertyValue& value);
    void LoadChild(const TLayoutObject& object);
    void RunOnCreate();
    void CreateHandle();
    void ScaleToScreen();

    String className_;
    String caption_;
    THandle handle_ = nullptr;
    HFONT__* font_ = nullptr;
    TFormSettings settings_;
    std::map<String, Field> fields_;
    std::map<String, TNotifyEvent> notifyHandlers_;
    std::map<String, TCloseEvent> closeHandlers_;
    TNotifyEvent onCreate_;
    TCloseEvent onClose_;
    std::vector<ChildControl> controls_;  // in layout order
    int nextChildId_ = kFirstChildId;
    TControl* activeControl_ = nullptr;
    bool activated_ = false;
};

// The form class T as CreateForm makes it.
template <class T>
class TMadeForm final : public T {
public:
    explicit TMadeForm(TComponent* owner) : T(owner) {}

private:
    ~TMadeForm() override = default;
    void MadeOnTheHeap() override {}
};

// The one application object. The program makes it when it starts, before
// any form, and it lives until the program ends; Application refers to it
// meanwhile. Making it does, in this order: the title from the executable's
// name, the application icon, the common controls, the forms' window class
// (which shows that icon), and the control classes that layouts may name.
class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;

    void Initialize();
    bool MainFormOnTaskBar = false;
    const String& Title() const { return title_; }

    // Makes a T owned by the application and builds it (TForm::Load); the
    // first form made becomes the main form. reference is emptied when the
    // form is destroyed.
    template <class T>
    void CreateForm(T*& reference) {
        reference = new TMadeForm<T>(this);
        BuildForm(reference, [&reference] { reference = nullptr; });
    }
    // Shows the main form and handles messages until Terminate or WM_QUIT;
    // then destroys the application's components. Whenever no message is
    // left, OnIdle runs, and then the loop waits for the next one.
    void Run();
    TNotifyEvent OnIdle;
    // Ends Run once the message being handled is done, also when it was
    // handled inside the loop's wait (a message sent from another thread):
    // a message is posted to the loop's thread to end the wait.
    void Terminate();
    bool Terminated() const { return terminated_; }
    // Handles every message waiting, then returns.
    void ProcessMessages();

    // Shows the error that is being handled (call inside a catch block).
    void HandleException(TObject* sender);
    void ShowException(const Exception& error);
    // The system's message box, owned by BoxOwner().
    int MessageDialog(const String& text, const String& caption, unsigned flags);
    // The window that owns the application's modal boxes: the active one,
    // else the main form's (ModalBoxOwner).
    THandle BoxOwner() const;

    TForm* MainForm() const { return mainForm_; }

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    void BuildForm(TForm* form, std::function<void()> forget);
    bool ProcessMessage();
    void ShowErrorText(const String& message);

    String title_;
    HICON__* largeIcon_ = nullptr;  // the application icon, for the forms' window class
    HICON__* smallIcon_ = nullptr;
    TForm* mainForm_ = nullptr;
    bool terminated_ = false;
    unsigned long loopThread_ = 0;  // the thread that made the application and runs its loop
    std::map<TComponent*, std::function<void()>> formReferences_;
};

extern TApplication* Application;
