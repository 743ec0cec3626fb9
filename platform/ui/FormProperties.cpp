// One setter per property name.
#include "FormProperties.h"

#include <algorithm>
#include <initializer_list>
#include <map>
#include <string_view>

namespace {

using TSetter = void (*)(TFormSettings&, const String& name, const TPropertyValue& value);

bool Contains(const std::vector<String>& items, std::u16string_view item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

// The set's items, each of which must be one of allowed.
const std::vector<String>& SetOf(const String& name, const TPropertyValue& value,
                                 std::initializer_list<std::u16string_view> allowed) {
    const auto& items = value.AsSet(name);
    // The whole set is checked before the caller stores anything, so one unknown item leaves the
    // settings as they were. An empty set passes.
    for (const String& item : items)
        if (std::find(allowed.begin(), allowed.end(), item) == allowed.end())
            RaiseInvalidPropertyValue(name);
    return items;
}

// The one identifier the form can take for the property.
void Require(const String& name, const TPropertyValue& value, std::u16string_view only) {
    if (value.AsIdentifier(name) != only) RaiseInvalidPropertyValue(name);
}

int IntegerOf(const String& name, const TPropertyValue& value) {
    return static_cast<int>(value.AsInteger(name));
}

// A position the form does not keep: the window system places it.
void CheckInteger(TFormSettings&, const String& name, const TPropertyValue& value) {
    // The number is read and dropped, yet the name counts as known: ApplyFormProperty returns true
    // for Left and Top with the settings unchanged.
    IntegerOf(name, value);
}

void SetBorderIcons(TFormSettings& s, const String& name, const TPropertyValue& value) {
    const auto& items = SetOf(name, value, {u"biSystemMenu", u"biMinimize", u"biMaximize",
                                            u"biHelp"});
    // Each flag is assigned outright, so an icon missing from the set is switched off whatever it
    // was before: [biSystemMenu, biMinimize] gives true, true, false, false.
    s.border.systemMenu = Contains(items, u"biSystemMenu");
    s.border.minimizeBox = Contains(items, u"biMinimize");
    s.border.maximizeBox = Contains(items, u"biMaximize");
    s.border.helpButton = Contains(items, u"biHelp");
}

void SetBorderStyle(TFormSettings& s, const String& name, const TPropertyValue& value) {
    const String& style = value.AsIdentifier(name);
    // Once other styles are refused, one flag tells the remaining two apart: bsSizeable stores
    // true, bsSingle false.
    if (style != u"bsSingle" && style != u"bsSizeable") RaiseInvalidPropertyValue(name);
    s.border.sizeable = style == u"bsSizeable";
}

void SetFontCharset(TFormSettings& s, const String& name, const TPropertyValue& value) {
    const String& charset = value.AsIdentifier(name);
    if (charset == u"DEFAULT_CHARSET") s.font.charset = TFontCharset::Default;
    else if (charset == u"ANSI_CHARSET") s.font.charset = TFontCharset::Ansi;
    else RaiseInvalidPropertyValue(name);
}

void SetFontStyle(TFormSettings& s, const String& name, const TPropertyValue& value) {
    const auto& items =
        SetOf(name, value, {u"fsBold", u"fsItalic", u"fsUnderline", u"fsStrikeOut"});
    // The set replaces the earlier style and does not add to it: [fsItalic] after [fsBold] leaves
    // italic only, and an empty set leaves all four off.
    s.font.bold = Contains(items, u"fsBold");
    s.font.italic = Contains(items, u"fsItalic");
    s.font.underline = Contains(items, u"fsUnderline");
    s.font.strikeOut = Contains(items, u"fsStrikeOut");
}

// Maps a property's full name to its setter. A dotted name such as "Font.Height" is a single key,
// not a path that is taken apart. The lambdas must stay without captures to convert to the plain
// function pointer TSetter, and the keys must view text that outlives the static map, as string
// literals do.
const std::map<std::u16string_view, TSetter>& Setters() {
    static const std::map<std::u16string_view, TSetter> setters{
        {u"Left", CheckInteger},
        {u"Top", CheckInteger},
        {u"ClientWidth",
         [](TFormSettings& s, const String& n, const TPropertyValue& v) {
             s.clientWidth = IntegerOf(n, v);
         }},
        {u"ClientHeight",
         [](TFormSettings& s, const String& n, const TPropertyValue& v) {
             s.clientHeight = IntegerOf(n, v);
         }},
        {u"BorderIcons", SetBorderIcons},
        {u"BorderStyle", SetBorderStyle},
        {u"Color",
         [](TFormSettings&, const String& n, const TPropertyValue& v) {
             // Accepted only as this one colour and not stored, so the settings hold no colour to
             // apply later.
             Require(n, v, u"clBtnFace");
         }},
        {u"Font.Charset", SetFontCharset},
        {u"Font.Color",
         [](TFormSettings&, const String& n, const TPropertyValue& v) {
             Require(n, v, u"clWindowText");
         }},
        {u"Font.Height",
         [](TFormSettings& s, const String& n, const TPropertyValue& v) {
             // The sign is kept: -11 is stored as -11.
             s.font.height = IntegerOf(n, v);
         }},
        {u"Font.Name",
         [](TFormSettings& s, const String& n, const TPropertyValue& v) {
             s.font.name = v.AsText(n);
         }},
        {u"Font.Style", SetFontStyle},
        {u"PixelsPerInch",
         [](TFormSettings& s, const String& n, const TPropertyValue& v) {
             s.pixelsPerInch = IntegerOf(n, v);
         }},
        {u"TextHeight",
         [](TFormSettings& s, const String& n, const TPropertyValue& v) {
             s.textHeight = IntegerOf(n, v);
         }},
    };
    return setters;
}

}  // namespace

// Tells an unknown name from a bad value: an unknown name returns false and touches nothing, while
// a value that the setter refuses raises an error, which passes to the caller. Names match
// exactly, case included, so "color" is not found. Setting a property again overwrites the earlier
// value.
bool ApplyFormProperty(TFormSettings& settings, const String& name, const TPropertyValue& value) {
    const auto found = Setters().find(name);
    if (found == Setters().end()) return false;
    found->second(settings, name, value);
    return true;
}
