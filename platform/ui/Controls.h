// Controls: components with a place in a window. Each owns its Win32 window
// once its parent form has created it; until then it keeps its settings.
#pragma once

#include <functional>
#include <string_view>

#include "Classes.h"

struct HWND__;
using THandle = HWND__*;  // a Win32 window handle

using TNotifyEvent = std::function<void(TObject* sender)>;

class TForm;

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

    // Makes the Win32 window inside the form's window.
    virtual void CreateHandle(TForm& parent) = 0;
    virtual bool CanFocus() const { return tabOrder_ >= 0; }

protected:
    void AttachHandle(THandle handle);

    int left_ = 0;
    int top_ = 0;
    int width_ = 0;
    int height_ = 0;
    int tabOrder_ = -1;
    THandle handle_ = nullptr;
};

class TLabel : public TControl {
public:
    static constexpr std::u16string_view ClassName = u"TLabel";
    using TControl::TControl;

    const String& Caption() const { return caption_; }
    void SetCaption(String caption);
    void SetProperty(const String& name, const TPropertyValue& value) override;
    void CreateHandle(TForm& parent) override;

private:
    String caption_;
};

class TEdit : public TControl {
public:
    static constexpr std::u16string_view ClassName = u"TEdit";
    using TControl::TControl;

    String Text() const;
    void SetText(const String& text);
    void SetProperty(const String& name, const TPropertyValue& value) override;
    void CreateHandle(TForm& parent) override;

private:
    String text_;  // the text until the window exists
};

class TButton : public TControl {
public:
    static constexpr std::u16string_view ClassName = u"TButton";
    using TControl::TControl;

    const String& Caption() const { return caption_; }
    void SetCaption(String caption);
    TNotifyEvent OnClick;
    void Click();
    void SetProperty(const String& name, const TPropertyValue& value) override;
    void CreateHandle(TForm& parent) override;

private:
    String caption_;
};
