// The form rules, kept free of platform calls so that both builds test them.
#include "FormRules.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

// Arithmetic and decisions behind a form's size, frame, opening state, tab order and message box,
// worked out from the arguments alone. No state is kept between calls, so they may come in any
// order. The two scaling functions share MulDivRound and hand back the design value untouched when
// nothing changed. A folder version read by SideBySideMajorVersion can feed the facts from which
// ChooseMessageBoxPath picks a box.
int MulDivRound(int a, int b, int c) {
    if (c == 0) return 0;
    // Two ints can multiply to more than 32 bits hold, so the product is formed in 64.
    const std::int64_t product = static_cast<std::int64_t>(a) * b;
    const bool negative = (product < 0) != (c < 0);
    const std::int64_t magnitude = (product < 0 ? -product : product);
    const std::int64_t divisor = c < 0 ? -static_cast<std::int64_t>(c) : c;
    // Half the divisor is added to the magnitude before the truncating division, and the sign
    // returns afterwards: 5 * 1 / 2 gives (5 + 1) / 2 = 3, and -5 gives -3.
    const std::int64_t rounded = (magnitude + divisor / 2) / divisor;
    return static_cast<int>(negative ? -rounded : rounded);
}

int ScaledFontHeight(int designHeight, int designDpi, int dpi) {
    if (dpi == designDpi) return designHeight;
    // The sign survives, so a negative height stays a character height: -11 from 96 to 144 dpi is
    // -16.5, rounded to -17.
    return MulDivRound(designHeight, dpi, designDpi);
}

int ScaledToTextHeight(int value, int designTextHeight, int textHeight) {
    if (textHeight == designTextHeight) return value;
    return MulDivRound(value, textHeight, designTextHeight);
}

int MainFormShowCommand(bool useShowWindow, int showWindow) {
    if (useShowWindow && (showWindow == kShowMaximized || showWindow == kShowMinNoActive))
        return showWindow;
    return kShowNormal;
}

TFrameStyle FrameStyleOf(const TBorderSettings& border, bool mainFormOnTaskBar, bool isMainForm,
                         bool mainFormExists) {
    TFrameStyle style;
    style.systemMenu = border.systemMenu;
    style.minimizeBox = border.systemMenu && border.minimizeBox;
    style.maximizeBox = border.systemMenu && border.maximizeBox;
    style.thickFrame = border.sizeable;
    // Reads the two buttons as just decided, not as the layout asked for them, so it must follow
    // those lines.
    style.contextHelp = border.systemMenu && border.helpButton && !style.minimizeBox &&
                        !style.maximizeBox;
    style.appWindow = mainFormOnTaskBar && isMainForm;
    style.ownedByMainForm = mainFormOnTaskBar && !isMainForm && mainFormExists;
    return style;
}

int NextInTabOrder(std::span<const TTabStop> controls, int current, bool forward) {
    std::vector<int> order;  // indexes of the focusable controls
    for (std::size_t i = 0; i < controls.size(); ++i)
        if (controls[i].focusable) order.push_back(static_cast<int>(i));
    if (order.empty()) return -1;
    // Sorts indexes, not controls, so the result still refers to the caller's list: focusable
    // controls with tab orders 2, 0, 0 give 1, 2, 0.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return controls[static_cast<std::size_t>(a)].tabOrder <
               controls[static_cast<std::size_t>(b)].tabOrder;
    });
    const auto at = std::find(order.begin(), order.end(), current);
    if (at == order.end()) return forward ? order.front() : order.back();
    const std::size_t n = order.size();
    const std::size_t i = static_cast<std::size_t>(at - order.begin());
    // Going back adds n - 1 because the index is unsigned: from 0 of 3, (0 + 3 - 1) % 3 is 2, the
    // last.
    return order[forward ? (i + 1) % n : (i + n - 1) % n];
}

HWND__* ModalBoxOwner(HWND__* activeWindow, HWND__* mainFormWindow) {
    return activeWindow ? activeWindow : mainFormWindow;
}

TMessageBoxPath ChooseMessageBoxPath(const TMessageBoxFacts& facts) {
    const int commonControls =
        std::max(facts.commonControlsFileMajor, facts.commonControlsFolderMajor);
    const bool task = facts.windowsMajor >= 6 && commonControls >= 6 && facts.themeActive;
    return task ? TMessageBoxPath::TaskDialog : TMessageBoxPath::FixedDialog;
}

int SideBySideMajorVersion(std::u16string_view modulePath) {
    std::u16string path(modulePath);
    for (char16_t& c : path)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 0x20);
    const std::u16string_view marker = u"microsoft.windows.common-controls_";
    std::size_t at = path.find(marker);
    if (at == std::u16string::npos) return 0;
    // Skips the key after the marker, which may itself hold digits; the version starts behind the
    // next underscore and is read up to its first dot.
    at = path.find(u'_', at + marker.size());
    if (at == std::u16string::npos) return 0;
    int major = 0;
    for (++at; at < path.size() && path[at] >= u'0' && path[at] <= u'9'; ++at)
        major = major * 10 + (path[at] - u'0');
    return major;
}
