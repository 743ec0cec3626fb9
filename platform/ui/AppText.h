// The application's texts that follow fixed rules: its title, made from the
// executable's path, and the text of its error box, made from a message.
#pragma once

#include <functional>
#include <string_view>

#include "SysUtils.h"

// The longest path the title is made from; a longer one is cut to this.
constexpr std::size_t kTitlePathLimit = 255;

using TCharLower = std::function<char16_t(char16_t)>;

// The file name after the last "\", cut at its first ".", with every
// character after the first lowered by lower (by default: A-Z and the
// Latin-1 capitals).
String TitleFromModulePath(std::u16string_view path, const TCharLower& lower = {});

// The message, with a full stop appended when its last character lies
// above ".".
String ErrorBoxText(std::u16string_view message);
