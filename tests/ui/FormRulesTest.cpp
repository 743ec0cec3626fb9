// The form rules that need no window, and the table of a form's own layout
// properties: the frame a border gives, the way Tab goes round, the owner of
// a box, the box ShowMessage takes on a system, and what each form property
// sets.
#include <gtest/gtest.h>

#include "FormProperties.h"
#include "FormRules.h"
#include "Layout.h"

namespace {

TEST(FrameStyle, FollowsTheBorderAndTheTaskbarRole) {
    const struct {
        const char* what;
        TBorderSettings border;
        bool onTaskBar, isMain, mainExists;
        TFrameStyle frame;
    } cases[] = {
        // {sizeable, systemMenu, minimize, maximize, help}
        {"the main window's layout", {false, true, false, false, true}, true, true, true,
         {true, false, false, false, true, true, false}},
        {"every icon: no help button", {false, true, true, true, true}, true, true, true,
         {true, true, true, false, false, true, false}},
        {"a maximise button hides help", {false, true, false, true, true}, false, true, true,
         {true, false, true, false, false, false, false}},
        {"no system menu: no buttons at all", {true, false, true, true, true}, true, true, true,
         {false, false, false, true, false, true, false}},
        {"second form on the taskbar's main form", {}, true, false, true,
         {true, true, true, false, false, false, true}},
        {"second form before any main form", {}, true, false, false,
         {true, true, true, false, false, false, false}},
        {"without MainFormOnTaskBar", {}, false, false, true,
         {true, true, true, false, false, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TFrameStyle got = FrameStyleOf(c.border, c.onTaskBar, c.isMain, c.mainExists);
        EXPECT_EQ(got.systemMenu, c.frame.systemMenu);
        EXPECT_EQ(got.minimizeBox, c.frame.minimizeBox);
        EXPECT_EQ(got.maximizeBox, c.frame.maximizeBox);
        EXPECT_EQ(got.thickFrame, c.frame.thickFrame);
        EXPECT_EQ(got.contextHelp, c.frame.contextHelp);
        EXPECT_EQ(got.appWindow, c.frame.appWindow);
        EXPECT_EQ(got.ownedByMainForm, c.frame.ownedByMainForm);
    }
}

TEST(TabOrder, GoesRoundTheFocusableControlsByTabOrderAndWraps) {
    // As the main window: a label first, then five controls in tab order.
    const TTabStop window[] = {{-1, false}, {0, true}, {1, true}, {2, true}, {3, true}, {4, true}};
    // Made in another order than Tab takes them, with a tie and a disabled one.
    const TTabStop mixed[] = {{2, true}, {0, true}, {1, false}, {1, true}, {1, true}};
    const TTabStop none[] = {{-1, false}, {0, false}};
    const struct {
        std::span<const TTabStop> controls;
        int current;
        bool forward;
        int next;
    } cases[] = {
        {window, 1, true, 2},  {window, 5, true, 1},  {window, 1, false, 5},
        {window, 3, false, 2}, {window, -1, true, 1}, {window, -1, false, 5},
        {window, 0, true, 1},  // from the label, which Tab never visits
        {mixed, 1, true, 3},   {mixed, 3, true, 4},   {mixed, 4, true, 0},
        {mixed, 0, true, 1},   {mixed, 1, false, 0},  {mixed, 3, false, 1},
        {mixed, 2, true, 1},   // from the disabled one: the first
        {none, -1, true, -1},  {none, 1, false, -1},  {{}, -1, true, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NextInTabOrder(c.controls, c.current, c.forward), c.next)
            << "from " << c.current << (c.forward ? " forward" : " backward") << " among "
            << c.controls.size();
}

// Windows gives the thread no active window while another program is in
// front; Wine keeps the thread's active window then, so that case cannot be
// brought about under Wine and is tested here as a rule (DialogTest_win.cpp
// shows the boxes take the main form when the thread gives up its
// activation itself).
TEST(ModalBoxOwner, TheActiveWindowElseTheMainForm) {
    HWND__* const mainForm = reinterpret_cast<HWND__*>(0x1010);
    HWND__* const secondForm = reinterpret_cast<HWND__*>(0x2020);
    const struct {
        const char* what;
        HWND__* active;
        HWND__* main;
        HWND__* owner;
    } cases[] = {
        {"the main form is active", mainForm, mainForm, mainForm},
        {"a second form is active", secondForm, mainForm, secondForm},
        {"another program is in front", nullptr, mainForm, mainForm},
        {"no main form window yet, another program in front", nullptr, nullptr, nullptr},
        {"no main form window yet, a form active", secondForm, nullptr, secondForm},
    };
    for (const auto& c : cases) EXPECT_EQ(ModalBoxOwner(c.active, c.main), c.owner) << c.what;
}

TEST(MessageBoxPath, TaskDialogOnlyWithWindows6CommonControls6AndATheme) {
    using enum TMessageBoxPath;
    const struct {
        TMessageBoxFacts facts;  // Windows, comctl32 file, side-by-side folder, theme
        TMessageBoxPath path;
    } cases[] = {
        {{6, 6, 6, true}, TaskDialog},
        {{10, 6, 6, true}, TaskDialog},
        {{6, 5, 6, true}, TaskDialog},  // the file reads 5.81, the folder says 6
        {{6, 6, 0, true}, TaskDialog},  // version 6 outside a side-by-side folder
        {{6, 5, 0, true}, FixedDialog},
        {{6, 6, 6, false}, FixedDialog},
        {{5, 6, 6, true}, FixedDialog},
        {{0, 0, 0, false}, FixedDialog},
    };
    for (const auto& c : cases) {
        const TMessageBoxFacts& f = c.facts;
        EXPECT_EQ(ChooseMessageBoxPath(f), c.path)
            << f.windowsMajor << " " << f.commonControlsFileMajor << " "
            << f.commonControlsFolderMajor << " " << f.themeActive;
    }
}

TEST(MessageBoxPath, SideBySideVersionIsReadFromTheFolderName) {
    const struct {
        std::u16string_view path;
        int major;
    } cases[] = {
        {u"C:\\Windows\\WinSxS\\amd64_microsoft.windows.common-controls_6595b64144ccf1df_"
         u"6.0.19041.1110_none_60b5254171f9507e\\comctl32.dll", 6},
        {u"C:\\WINDOWS\\WINSXS\\X86_MICROSOFT.WINDOWS.COMMON-CONTROLS_6595B64144CCF1DF_"
         u"12.1.0.0_NONE_DEADBEEF\\COMCTL32.DLL", 12},
        {u"C:\\Windows\\system32\\comctl32.dll", 0},
        {u"C:\\x\\microsoft.windows.common-controls_key", 0},  // cut short
        {u"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SideBySideMajorVersion(c.path), c.major) << StringToUtf8(String(c.path));
}

// One property of a form's own, as a layout line gives it.
TPropertyValue ValueOf(std::string_view text) {
    const TLayoutObject form = ParseLayout("TForm1 Form1\n  P = " + std::string(text) + "\nend\n");
    return form.properties.at(0).second;
}

TEST(FormProperties, EachNameSetsItsSetting) {
    TFormSettings s;
    const auto apply = [&s](const char16_t* name, std::string_view value) {
        EXPECT_TRUE(ApplyFormProperty(s, name, ValueOf(value))) << StringToUtf8(name);
    };
    apply(u"Left", "0");
    apply(u"Top", "-20");
    apply(u"ClientWidth", "409");
    apply(u"ClientHeight", "265");
    apply(u"BorderIcons", "[biSystemMenu, biHelp]");
    apply(u"BorderStyle", "bsSizeable");
    apply(u"Color", "clBtnFace");
    apply(u"Font.Charset", "ANSI_CHARSET");
    apply(u"Font.Color", "clWindowText");
    apply(u"Font.Height", "-13");
    apply(u"Font.Name", "\"Segoe UI\"");
    apply(u"Font.Style", "[fsBold, fsStrikeOut]");
    apply(u"PixelsPerInch", "120");
    apply(u"TextHeight", "16");
    EXPECT_EQ(s.clientWidth, 409);
    EXPECT_EQ(s.clientHeight, 265);
    EXPECT_TRUE(s.border.sizeable);
    EXPECT_TRUE(s.border.systemMenu);
    EXPECT_FALSE(s.border.minimizeBox);
    EXPECT_FALSE(s.border.maximizeBox);
    EXPECT_TRUE(s.border.helpButton);
    EXPECT_EQ(s.font.charset, TFontCharset::Ansi);
    EXPECT_EQ(s.font.height, -13);
    EXPECT_EQ(s.font.name, u"Segoe UI");
    EXPECT_TRUE(s.font.bold);
    EXPECT_FALSE(s.font.italic);
    EXPECT_FALSE(s.font.underline);
    EXPECT_TRUE(s.font.strikeOut);
    EXPECT_EQ(s.pixelsPerInch, 120);
    EXPECT_EQ(s.textHeight, 16);

    apply(u"BorderStyle", "bsSingle");
    apply(u"Font.Charset", "DEFAULT_CHARSET");
    apply(u"Font.Style", "[]");
    EXPECT_FALSE(s.border.sizeable);
    EXPECT_EQ(s.font.charset, TFontCharset::Default);
    EXPECT_FALSE(s.font.bold || s.font.strikeOut);
}

TEST(FormProperties, ValuesAFormCannotTakeRaiseTheOneError) {
    const struct {
        const char16_t* name;
        std::string_view value;
    } cases[] = {
        {u"Left", "\"0\""},
        {u"ClientWidth", "wide"},
        {u"BorderIcons", "[biSystemMenu, biClose]"},
        {u"BorderIcons", "biSystemMenu"},
        {u"BorderStyle", "bsNone"},
        {u"Color", "clRed"},
        {u"Font.Charset", "SYMBOL_CHARSET"},
        {u"Font.Color", "clRed"},
        {u"Font.Name", "Tahoma"},
        {u"Font.Style", "[fsBlink]"},
        {u"TextHeight", "[]"},
    };
    for (const auto& c : cases) {
        TFormSettings s;
        try {
            ApplyFormProperty(s, c.name, ValueOf(c.value));
            ADD_FAILURE() << StringToUtf8(c.name) << " took " << c.value;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), u"Invalid value for property " + String(c.name));
        }
    }
}

TEST(FormProperties, OtherNamesAreNotAFormsSettings) {
    TFormSettings s;
    for (const char16_t* name : {u"Caption", u"OnCreate", u"Width", u"Font", u"left", u""})
        EXPECT_FALSE(ApplyFormProperty(s, name, ValueOf("0"))) << StringToUtf8(name);
}

}  // namespace
