// Title and error-box text. Both work on UTF-16 code units as they are: no
// normalisation, no surrogate pairing.
#include "AppText.h"

namespace {

char16_t LowerLatin1(char16_t c) {
    if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 0x20);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 0x20);
    return c;
}

}  // namespace

// C:\Tools\MEASURE.V2.EXE gives "Measure": the directory goes, every
// extension goes, and only the first character keeps its case.
String TitleFromModulePath(std::u16string_view path, const TCharLower& lower) {
    path = path.substr(0, kTitlePathLimit);
    const std::size_t slash = path.rfind(u'\\');
    std::u16string_view name = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
    name = name.substr(0, name.find(u'.'));
    String title(name);
    for (std::size_t i = 1; i < title.size(); ++i)
        title[i] = lower ? lower(title[i]) : LowerLatin1(title[i]);
    return title;
}

String ErrorBoxText(std::u16string_view message) {
    String text(message);
    if (!text.empty() && text.back() > u'.') text.push_back(u'.');
    return text;
}
