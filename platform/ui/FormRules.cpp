// Scaling and the start-up state, kept free of platform calls so that both
// builds test them.
#include "FormRules.h"

#include <cstdint>

int MulDivRound(int a, int b, int c) {
    if (c == 0) return 0;
    const std::int64_t product = static_cast<std::int64_t>(a) * b;
    const bool negative = (product < 0) != (c < 0);
    const std::int64_t magnitude = (product < 0 ? -product : product);
    const std::int64_t divisor = c < 0 ? -static_cast<std::int64_t>(c) : c;
    const std::int64_t rounded = (magnitude + divisor / 2) / divisor;
    return static_cast<int>(negative ? -rounded : rounded);
}

int ScaledFontHeight(int designHeight, int designDpi, int dpi) {
    if (dpi == designDpi) return designHeight;
    return MulDivRound(designHeight, dpi, designDpi);
}

int ScaledToTextHeight(int value, int designTextHeight, int textHeight) {
    if (textHeight == designTextHeight) return value;
    return MulDivRound(value, textHeight, designTextHeight);
}

int MainFormShowCommand(bool useShowWindow, int showWindow) {
    if (useShowWindow && (showWindow == ShowMaximized || showWindow == ShowMinNoActive))
        return showWindow;
    return ShowNormal;
}
