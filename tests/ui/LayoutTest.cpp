// The layout reader: the statements it accepts, the errors it reports with
// their line, and the real main window's layout read into its tree.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Layout.h"

namespace {

using Kind = TPropertyValue::Kind;

// Searches the properties in stored order and returns the first whose name matches exactly. The
// result refers into the object, so the tree must outlive it.
const TPropertyValue& Property(const TLayoutObject& object, std::u16string_view name) {
    for (const auto& [n, v] : object.properties)
        if (n == name) return v;
    // Throwing makes a missing property fail the test instead of passing for a zero or an empty
    // text. The main window test also relies on it to prove that a property is absent.
    throw std::runtime_error("no property " + StringToUtf8(name));
}

// Turns the outcome of a parse into text that the error table can compare. An exception of another
// type is not caught here and fails the calling test.
std::string ErrorOf(std::string_view text) {
    try {
        ParseLayout(text);
    } catch (const Exception& e) {
        return e.what();
    }
    // None of the expected errors contains this text, so bad input that the reader accepts fails
    // its case.
    return "no error";
}

}  // namespace

TEST(Layout, ReadsEveryKindOfValueInOrder) {
    // The sample mixes line endings (CR LF after the root's header, LF elsewhere) and leaves out
    // the spaces around one equals sign. The bytes C3 A4 are UTF-8 for U+00E4, which the Title
    // check expects as one character.
    const TLayoutObject root = ParseLayout(
        "# comment\n"
        "\n"
        "TForm1 Form1\r\n"
        "  Count = 42\n"
        "  Offset = -11\n"
        "  Title = \"say \\\"hi\\\" \\\\ \xC3\xA4\"\n"
        "  Style=bsSingle\n"
        "  Icons = [biSystemMenu, biHelp]\n"
        "  None = []\n"
        "  Font.Name = \"Tahoma\"\n"
        "  Big = -9223372036854775808\n"
        "  TLabel L1\n"
        "  end\n"
        "  TButton B1\n"
        "    Caption = \"\"\n"
        "  end\n"
        "end\n");
    EXPECT_EQ(root.className, u"TForm1");
    EXPECT_EQ(root.name, u"Form1");
    EXPECT_EQ(root.line, 3);
    // Caption belongs to B1 and is not counted here. The assertion stops the test before index 7
    // could be out of range.
    ASSERT_EQ(root.properties.size(), 8u);
    EXPECT_EQ(root.properties[0].first, u"Count");
    EXPECT_EQ(root.properties[7].first, u"Big");
    EXPECT_EQ(Property(root, u"Count").integer, 42);
    EXPECT_EQ(Property(root, u"Offset").integer, -11);
    // The digits without the sign are one above the largest 64-bit value, so they fit only as a
    // negative number. The error table has the same digits without the minus and expects "number
    // out of range".
    EXPECT_EQ(Property(root, u"Big").integer, INT64_MIN);
    EXPECT_EQ(Property(root, u"Title").kind, Kind::Text);
    EXPECT_EQ(Property(root, u"Title").text, u"say \"hi\" \\ \u00E4");
    // Quoted text and a bare word both arrive in the text member; the kind alone tells them apart.
    EXPECT_EQ(Property(root, u"Style").kind, Kind::Identifier);
    EXPECT_EQ(Property(root, u"Style").text, u"bsSingle");
    EXPECT_EQ(Property(root, u"Icons").items, (std::vector<String>{u"biSystemMenu", u"biHelp"}));
    EXPECT_EQ(Property(root, u"None").kind, Kind::Set);
    EXPECT_TRUE(Property(root, u"None").items.empty());
    EXPECT_EQ(Property(root, u"Font.Name").text, u"Tahoma");
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(root.children[0].className, u"TLabel");
    EXPECT_EQ(root.children[1].name, u"B1");
    // Counted from the top of the whole text: the root is on 3, its eight properties on 4 to 11,
    // L1 on 12 and 13, so B1 starts on 14.
    EXPECT_EQ(root.children[1].line, 14);
    EXPECT_EQ(Property(root.children[1], u"Caption").kind, Kind::Text);
    EXPECT_TRUE(Property(root.children[1], u"Caption").text.empty());
}

TEST(Layout, NestsObjectsAtAnyDepth) {
    // Each "end" closes the innermost open object, and the last one has no line break after it.
    const TLayoutObject root = ParseLayout("A a\n B b\n  C c\n   X = 1\n  end\n end\nend");
    ASSERT_EQ(root.children.size(), 1u);
    ASSERT_EQ(root.children[0].children.size(), 1u);
    EXPECT_EQ(root.children[0].children[0].name, u"c");
    EXPECT_EQ(Property(root.children[0].children[0], u"X").integer, 1);
}

TEST(Layout, ReportsErrorsWithTheirLine) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "line 1: no object"},
        {"# only a comment\n", "line 2: no object"},
        {"A a\n  X = 1\n", "line 1: object not closed"},
        {"A a\n B b\nend\n", "line 1: object not closed"},
        {"end\n", "line 1: \"end\" without an object"},
        {"A a\nend\nend\n", "line 3: \"end\" without an object"},
        {"X = 1\n", "line 1: property outside an object"},
        {"A a\nend\nB b\nend\n", "line 3: second root object"},
        {"A a\n X =\nend", "line 2: value expected"},
        {"A a\n X = \"open\nend", "line 2: unterminated string"},
        {"A a\n X = \"a\\n\"\nend", "line 2: invalid escape"},
        {"A a\n X = [a, b\nend", "line 2: \"]\" expected"},
        {"A a\n X = [a,]\nend", "line 2: name expected"},
        {"A a\n X = [1]\nend", "line 2: name expected"},
        {"A a\n X = 12ab\nend", "line 2: invalid number"},
        {"A a\n X = -\nend", "line 2: digit expected"},
        {"A a\n X = 9223372036854775808\nend", "line 2: number out of range"},
        {"A a\n X = 1 2\nend", "line 2: unexpected text"},
        {"A a\n X = 'single'\nend", "line 2: value expected"},
        {"A\nend", "line 1: name expected"},
        {"A a b\nend", "line 1: unexpected text"},
        {"A.B a\nend", "line 1: \"=\" expected"},
        {"A a\n 1X = 2\nend", "line 2: name expected"},
        {"A a\nend extra\n", "line 2: unexpected text"},
    };
    for (const auto& c : cases) {
        const std::string error = ErrorOf(c.text);
        // Looks for the expected words anywhere in the message, so the reader may put more text
        // around them. The check does not stop the loop, and the input is printed to identify the
        // case.
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " -> " << error;
    }
}

TEST(Layout, ReadsTheMainWindowLayout) {
    // Binary mode passes the file's line endings to the reader unconverted.
    std::ifstream file(WINDOW_LAYOUT_PATH, std::ios::binary);
    // Without this stop, a file that cannot be opened would be read as empty text and show up as a
    // "no object" error instead of its path.
    ASSERT_TRUE(file) << WINDOW_LAYOUT_PATH;
    std::stringstream text;
    text << file.rdbuf();
    const TLayoutObject form = ParseLayout(text.str());

    EXPECT_EQ(form.className, u"TForm1");
    EXPECT_EQ(form.name, u"Form1");
    EXPECT_EQ(Property(form, u"ClientWidth").integer, 409);
    EXPECT_EQ(Property(form, u"ClientHeight").integer, 265);
    EXPECT_EQ(Property(form, u"BorderIcons").items,
              (std::vector<String>{u"biSystemMenu", u"biHelp"}));
    EXPECT_EQ(Property(form, u"BorderStyle").text, u"bsSingle");
    EXPECT_EQ(Property(form, u"Font.Height").integer, -11);
    EXPECT_EQ(Property(form, u"Font.Name").text, u"Tahoma");
    EXPECT_EQ(Property(form, u"OnCreate").text, u"FormCreate");
    EXPECT_EQ(Property(form, u"OnClose").text, u"FormClose");

    // Row i is compared with child i, so the order of the controls in the layout is checked as
    // well.
    const struct {
        std::u16string_view cls, name;
        int left, top, width, height, tabOrder;  // -1: none
        std::u16string_view text, event;
    } controls[] = {
        {u"TLabel", u"Label1", 24, 16, 157, 13, -1, u"IP-Adress (e.g. :  192.168.0.27)", u""},
        {u"TEdit", u"EIPAdress", 24, 35, 121, 21, 0, u"EIPAdress", u""},
        {u"TButton", u"Button1", 24, 72, 75, 25, 1, u"Connect", u"Button1Click"},
        {u"TButton", u"Button2", 24, 119, 75, 25, 2, u"Measure", u"Button2Click"},
        {u"TButton", u"Button3", 24, 166, 75, 25, 3, u"Zeroing", u"Button3Click"},
        {u"TEdit", u"EValues", 120, 121, 121, 21, 4, u"EValues", u""},
    };
    // Six controls from the table and one further child, checked after the loop. The loop and the
    // index 6 below depend on this count.
    ASSERT_EQ(form.children.size(), 7u);
    for (std::size_t i = 0; i < std::size(controls); ++i) {
        const auto& want = controls[i];
        const TLayoutObject& got = form.children[i];
        SCOPED_TRACE(StringToUtf8(want.name));
        EXPECT_EQ(got.className, want.cls);
        EXPECT_EQ(got.name, want.name);
        EXPECT_EQ(Property(got, u"Left").integer, want.left);
        EXPECT_EQ(Property(got, u"Top").integer, want.top);
        EXPECT_EQ(Property(got, u"Width").integer, want.width);
        EXPECT_EQ(Property(got, u"Height").integer, want.height);
        // For a row with -1 the property must be absent, which shows as the exception from
        // Property.
        if (want.tabOrder >= 0) EXPECT_EQ(Property(got, u"TabOrder").integer, want.tabOrder);
        else EXPECT_THROW(Property(got, u"TabOrder"), std::runtime_error);
        // Edits keep their text under Text, labels and buttons under Caption.
        const bool isEdit = want.cls == u"TEdit";
        EXPECT_EQ(Property(got, isEdit ? u"Text" : u"Caption").text, want.text);
        // An empty event skips the check; it does not demand that OnClick is absent.
        if (!want.event.empty()) {
            EXPECT_EQ(Property(got, u"OnClick").text, want.event);
        }
    }
    // The last child is no table row because position, size and caption are not checked for it.
    EXPECT_EQ(form.children[6].className, u"TIdTCPClient");
    EXPECT_EQ(Property(form.children[6], u"IPVersion").text, u"Id_IPv4");
    EXPECT_EQ(Property(form.children[6], u"ReadTimeout").integer, -1);
}
