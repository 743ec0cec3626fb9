// Forms and the application object: a form is a window built from a layout
// stored in the executable; the application runs the message loop and shows
// every error that escapes an event handler in its error box.
#pragma once

#include <functional>
#include <map>
#include <string_view>
#include <vector>

#include "Controls.h"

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

    // Builds the form from its layout, runs OnCreate, and creates the window,
    // still hidden.
    void Load();
    void Show(int showCommand);
    void Close();

    void SetProperty(const String& name, const TPropertyValue& value) override;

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

    String className_;
    String caption_;
    THandle handle_ = nullptr;
    std::map<String, Field> fields_;
    std::map<String, TNotifyEvent> notifyHandlers_;
    std::map<String, TCloseEvent> closeHandlers_;
    TNotifyEvent onCreate_;
    TCloseEvent onClose_;
    struct Layout;  // what the layout gave the window itself
    Layout* layout_ = nullptr;
};

class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;

    void Initialize();
    bool MainFormOnTaskBar = false;
    const String& Title() const { return title_; }

    template <class T>
    void CreateForm(T*& reference) {
        reference = new T(this);
        AddForm(reference);
    }
    void Run();
    void Terminate();

    void HandleException(TObject* sender);
    void ShowException(const Exception& error);
    int MessageBox(const String& text, const String& caption, unsigned flags);

    TForm* MainForm() const { return mainForm_; }

private:
    void AddForm(TForm* form);

    String title_;
    TForm* mainForm_ = nullptr;
    bool terminated_ = false;
};

extern TApplication* Application;
