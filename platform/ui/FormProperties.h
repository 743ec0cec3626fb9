// A form's own settings as its layout gives them, and the table of the
// layout properties that set them. Values a form cannot take raise the
// one error for an invalid property value.
#pragma once

#include "Classes.h"
#include "FormRules.h"

enum class TFontCharset { Default, Ansi };  // DEFAULT_CHARSET, ANSI_CHARSET

struct TFontSettings {
    String name = u"Tahoma";
    int height = -11;  // negative: the character height in pixels
    TFontCharset charset = TFontCharset::Default;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
};

struct TFormSettings {
    int clientWidth = 0;
    int clientHeight = 0;
    int pixelsPerInch = 96;  // the density the geometry is given for
    int textHeight = 13;     // the height of "0" in the font at that density
    TFontSettings font;
    TBorderSettings border;
};

// Sets what the property of that name says; false: the name is not one of
// a form's settings (Caption, for one, is the form's own business).
bool ApplyFormProperty(TFormSettings& settings, const String& name, const TPropertyValue& value);
