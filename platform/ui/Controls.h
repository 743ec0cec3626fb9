// Controls: components with a place in a form. Each keeps its settings until
// its form creates its Win32 window, and works through that window after.
// Positions and sizes are pixels of the form's client area. Controls know
// nothing of forms: a form hands each the site its window goes into.
#pragma once

#include <functional>
#include <string_view>

#include "Classes.h"

struct HWND__;
struct HFONT__;
using THandle = HWND__*;  // a Win32 window handle

using TNotifyEvent = std::function<void(TObject* sender)>;

// Where a control's window goes: into the parent window, in its font, with
// the id the parent gives it.
struct TControlSite {
    THandle parent = nullptr;
    HFONT__* font = nullptr;
    int id = 0;
};

class TControl : public TComponent {
public:
    explicit TControl(TComponent* owner);
    ~TControl() override;

    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetBounds(int left, int top, int width, int height);
    int TabOrder() const { return tabOrder_; }  // -1: never takes the focus
    THandle Handle() const { return handle_; }

    void SetProperty(const String& name, const TPropertyValue& value) override;
    // Binds the event of that name (e.g. OnClick); false: no such event.
    virtual bool SetEvent(const String& name, TNotifyEvent handler);

    // Makes the Win32 window at the site.
    virtual void CreateHandle(const TControlSite& site) = 0;
    virtual bool CanFocus() const { return tabOrder_ >= 0; }

protected:
    void MakeWindow(const TControlSite& site, std::u16string_view windowClass, const String& text,
                    unsigned long style, unsigned long exStyle);

    int left_ = 0;
    int top_ = 0;
    int width_ = 0;
    int height_ = 0;
    int tabOrder_ = -1;
    THandle handle_ = nullptr;
};

// A caption that sizes itself to its text and never takes the focus.
class TLabel : public TControl {
public:
    static constexpr std::u16string_view kClassName = u"TLabel";
    using TControl::TControl;

    const String& Caption() const { return caption_; }
    void SetCaption(String caption);
    void SetProperty(const String& name, const TPropertyValue& value) override;
    void CreateHandle(const TControlSite& site) override;
    bool CanFocus() const override { return false; }

private:
    void AutoSize();
    String caption_;
};

// A single-line, editable text box.
class TEdit : public TControl {
public:
    static constexpr std::u16string_view kClassName = u"TEdit";
    using TControl::TControl;

    String Text() const;
    void SetText(const String& text);  // replaces the whole text
    void SelectAll();
    void SetProperty(const String& name, const TPropertyValue& value) override;
    void CreateHandle(const TControlSite& site) override;

private:
    String text_;  // the text until the window exists
};

// A push button, never a default or cancel button.
class TButton : public TControl {
public:
    static constexpr std::u16string_view kClassName = u"TButton";
    using TControl::TControl;

    const String& Caption() const { return caption_; }
    void SetCaption(String caption);
    TNotifyEvent OnClick;
    void Click();  // runs OnClick; its errors pass to the caller
    void SetProperty(const String& name, const TPropertyValue& value) override;
    bool SetEvent(const String& name, TNotifyEvent handler) override;
    void CreateHandle(const TControlSite& site) override;

private:
    String caption_;
};

// Makes TLabel, TEdit and TButton known to layouts.
void RegisterStandardControls();
