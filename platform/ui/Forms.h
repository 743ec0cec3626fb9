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

struct HFONT__;
struct TLayoutObject;

enum class TCloseAction { caNone, caHide, caFree, caMinimize };
using TCloseEvent = std::function<void(TObject* sender, TCloseAction& action)>;

class TForm : public TComponent {
public:
    // className names the layout resource that the form is built from.
    TForm(TComponent* owner, std::u16string_view className);
    ~TForm() override;

    const String& Caption() const { return caption_; }
    void SetCaption(const String& caption);
    THandle Handle() const { return handle_; }
    HFONT__* Font() const { return font_; }
    int ClientWidth() const { return clientWidth_; }
    int ClientHeight() const { return clientHeight_; }

    // Builds the form from its layout resource, runs OnCreate, and creates
    // the window, still hidden.
    void Load();
    void Load(const TLayoutObject& layout);
    void Show(int showCommand);
    // Closes as the close button does: OnClose runs, then the action.
    void Close();

    TControl* ActiveControl() const { return activeControl_; }
    // Gives control the focus; an edit box then selects its whole text.
    void FocusControl(TControl* control);
    // The control after (or before) current in tab order, wrapping.
    TControl* FindNextControl(TControl* current, bool forward) const;
    TControl* ControlOf(THandle window) const;

    void SetProperty(const String& name, const TPropertyValue& value) override;
    int NextControlId() { return nextControlId_++; }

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
    struct Field {
        std::function<bool(TComponent*)> bind;    // false: the class does not fit
        std::function<void(TComponent*)> forget;  // empties the field if it holds it
    };
    friend struct FormWindow;  // the window procedure, in Forms_win.cpp

    void ApplyProperty(TComponent& target, const String& name, const TPropertyValue& value);
    void LoadChild(const TLayoutObject& object);
    void RunOnCreate();
    void CreateHandle();
    void ScaleToScreen();

    String className_;
    String caption_;
    THandle handle_ = nullptr;
    HFONT__* font_ = nullptr;
    std::map<String, Field> fields_;
    std::map<String, TNotifyEvent> notifyHandlers_;
    std::map<String, TCloseEvent> closeHandlers_;
    TNotifyEvent onCreate_;
    TCloseEvent onClose_;
    std::vector<TControl*> controls_;  // in creation order
    TControl* activeControl_ = nullptr;
    bool activated_ = false;
    int nextControlId_ = 100;

    // Settings from the layout.
    int clientWidth_ = 0;
    int clientHeight_ = 0;
    int fontHeight_ = -11;
    String fontName_ = u"Tahoma";
    int fontCharset_ = 1;
    int fontWeight_ = 400;
    bool fontItalic_ = false;
    bool fontUnderline_ = false;
    bool fontStrikeOut_ = false;
    bool sizeable_ = false;
    bool systemMenu_ = true, minimizeBox_ = true, maximizeBox_ = true, helpButton_ = false;
    int pixelsPerInch_ = 96;
    int textHeight_ = 13;
};

// The one application object. It exists from the start of the program: it
// is a global object of Forms_win.cpp, made during that file's static
// initialisation (no other file's static initialisers may use it).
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
        reference = new T(this);
        BuildForm(reference, [&reference] { reference = nullptr; });
    }
    // Shows the main form and handles messages until Terminate or WM_QUIT;
    // then destroys the application's components.
    void Run();
    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }
    // Handles every message waiting, then returns.
    void ProcessMessages();
    void DestroyComponents();

    // Shows the error that is being handled (call inside a catch block).
    void HandleException(TObject* sender);
    void ShowException(const Exception& error);
    int MessageBox(const String& text, const String& caption, unsigned flags);

    TForm* MainForm() const { return mainForm_; }

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    void BuildForm(TForm* form, std::function<void()> forget);
    bool ProcessMessage();
    void ShowErrorText(const String& message);

    String title_;
    TForm* mainForm_ = nullptr;
    bool terminated_ = false;
    std::map<TComponent*, std::function<void()>> formReferences_;
};

extern TApplication* Application;
