// The application title, the error box's text, scaling and the start-up
// state: the rules the Win32 layer applies, checked without a window.
#include <gtest/gtest.h>

#include "AppText.h"
#include "FormRules.h"

// The name starts after the last backslash and ends at its first dot, so "MEASURE.V2.EXE" loses
// "V2" as well as the extension. A name that begins with its dot leaves nothing, hence the empty
// title for ".hidden".
TEST(TitleFromModulePath, KeepsFileNameUpToFirstDotWithOnlyFirstCharacterAsIs) {
    const struct {
        std::u16string_view path, title;
    } cases[] = {
        {u"C:\\Tools\\MEASURE.V2.EXE", u"Measure"},
        {u"C:\\Program Files\\Sorvin\\Sorvin.exe", u"Sorvin"},
        {u"C:\\a.b\\TOOL", u"Tool"},            // a dot in a directory does not cut
        {u"C:\\x\\sORVIN.exe", u"sorvin"},      // the first character keeps its case
        {u"C:\\x\\\u00C4RGER.EXE", u"\u00C4rger"},
        {u"C:\\x\\M\u00DCLLER.EXE", u"M\u00FCller"},
        {u"NOSLASH.EXE", u"Noslash"},
        {u"C:\\x\\.hidden", u""},
        {u"C:\\x\\", u""},
        {u"", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TitleFromModulePath(c.path), c.title) << StringToUtf8(c.path);
}

TEST(TitleFromModulePath, UsesOnlyTheFirst255Characters) {
    // The cut falls inside the name, so the title loses what lies beyond.
    const String dir = u"C:\\" + String(240, u'd') + u"\\";  // 244 characters
    // The directory takes 244 of the 255 characters, so 11 are left for the name: "ABCDEFGHIJK",
    // before any dot is reached.
    EXPECT_EQ(TitleFromModulePath(dir + u"ABCDEFGHIJKLMNOP.EXE"), u"Abcdefghijk");
    // A "\" beyond the cut is not seen.
    EXPECT_EQ(TitleFromModulePath(String(u"C:\\") + String(252, u'x') + u"\\AB.EXE"),
              String(252, u'x'));
}

// The first X comes back unchanged though the function maps X to "+", so the first character never
// takes the function's result; the second X does.
TEST(TitleFromModulePath, LowersWithTheGivenFunction) {
    auto lower = [](char16_t c) { return c == u'X' ? u'+' : c; };
    EXPECT_EQ(TitleFromModulePath(u"C:\\XAXB.exe", lower), u"XA+B");
}

// Only the last character counts, compared by its code with U+002E. A full stop itself, a space, a
// line feed and marks such as "!" or ")" are not above it and add nothing; an empty message stays
// empty.
TEST(ErrorBoxText, AppendsFullStopOnlyAfterCharactersAboveFullStop) {
    const struct {
        std::u16string_view message, text;
    } cases[] = {
        {u">connection failed<", u">connection failed<."},
        {u"abc", u"abc."},
        {u"code 7", u"code 7."},
        {u"x/", u"x/."},  // U+002F, just above "."
        {u"Die Verbindung wurde geschlossen.", u"Die Verbindung wurde geschlossen."},
        {u"Socket-Fehler # 10054\r\n", u"Socket-Fehler # 10054\r\n"},
        {u"why!", u"why!"},
        {u"(x)", u"(x)"},
        {u"a,", u"a,"},
        {u"a-", u"a-"},
        {u"trailing ", u"trailing "},
        {u"\u00E4", u"\u00E4."},
        {u"", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorBoxText(c.message), c.text) << StringToUtf8(c.message);
}

// The height is multiplied by the new density and divided by the old: 12 * 120 / 96 = 15. The sign
// must survive, because Win32 reads a negative font height as character height and a positive one
// as cell height.
TEST(FormScaling, FontHeightFollowsDensityRounded) {
    EXPECT_EQ(ScaledFontHeight(-11, 96, 96), -11);
    EXPECT_EQ(ScaledFontHeight(-11, 96, 120), -14);   // -13.75
    EXPECT_EQ(ScaledFontHeight(-11, 96, 144), -17);   // -16.5, away from zero
    EXPECT_EQ(ScaledFontHeight(-11, 96, 192), -22);
    EXPECT_EQ(ScaledFontHeight(-11, 96, 72), -8);     // -8.25
    EXPECT_EQ(ScaledFontHeight(12, 96, 120), 15);
}

TEST(FormScaling, GeometryFollowsTextHeightOnlyWhenItChanged) {
    EXPECT_EQ(ScaledToTextHeight(409, 13, 13), 409);
    EXPECT_EQ(ScaledToTextHeight(409, 13, 16), 503);  // 503.38
    EXPECT_EQ(ScaledToTextHeight(265, 13, 16), 326);  // 326.15
    EXPECT_EQ(ScaledToTextHeight(13, 13, 26), 26);
    EXPECT_EQ(ScaledToTextHeight(25, 13, 10), 19);    // 19.23
    EXPECT_EQ(ScaledToTextHeight(0, 13, 16), 0);
    // Halves go away from zero whichever operand is negative: -3.5 becomes -4, where plain integer
    // division would give -3.
    EXPECT_EQ(MulDivRound(-7, 1, 2), -4);
    EXPECT_EQ(MulDivRound(7, 1, -2), -4);
    // A zero divisor gives 0, unlike Win32's MulDiv, which returns -1.
    EXPECT_EQ(MulDivRound(5, 3, 0), 0);
}

TEST(MainFormShowCommand, MaximisedOrMinimisedOnlyWhenStartUpAsks) {
    EXPECT_EQ(MainFormShowCommand(true, 3), kShowMaximized);
    EXPECT_EQ(MainFormShowCommand(true, 7), kShowMinNoActive);
    EXPECT_EQ(MainFormShowCommand(false, 3), kShowNormal);
    // 2 and 6 are minimising commands in Win32 too, yet they open the form normally; only 7 is
    // taken as minimised.
    for (int other : {0, 1, 2, 4, 5, 6, 8, 9, 10, 11})
        EXPECT_EQ(MainFormShowCommand(true, other), kShowNormal) << other;
}
