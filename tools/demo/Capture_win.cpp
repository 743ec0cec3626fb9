// Screen capture of one window into a bottom-up 24-bit BMP: what the screen
// shows inside the window's rectangle, so other windows in front would show
// too (the demo keeps the window in front).
#include "Capture.h"

#include <windows.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "WindowProbe.h"

namespace {

struct ScreenCopy {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;  // rows bottom-up, BGR, each padded to 4 bytes
};

int RowBytes(int width) { return (width * 3 + 3) & ~3; }

BITMAPINFOHEADER PictureHeader(int width, int height) {
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;  // positive: bottom-up
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    header.biSizeImage = static_cast<DWORD>(RowBytes(width) * height);
    return header;
}

// BitBlt from the screen's device context into a DIB section of our own.
ScreenCopy CopyFromScreen(const RECT& rect) {
    ScreenCopy copy{rect.right - rect.left, rect.bottom - rect.top, {}};
    if (copy.width <= 0 || copy.height <= 0) Fail(L"the window has no area to capture");
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader = PictureHeader(copy.width, copy.height);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool copied = false;
    if (bitmap && bits) {
        HGDIOBJ previous = SelectObject(memory, bitmap);
        copied = BitBlt(memory, 0, 0, copy.width, copy.height, screen, rect.left, rect.top,
                        SRCCOPY | CAPTUREBLT) != 0;
        GdiFlush();
        if (copied) {
            const auto* first = static_cast<const unsigned char*>(bits);
            copy.pixels.assign(first, first + info.bmiHeader.biSizeImage);
        }
        SelectObject(memory, previous);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    if (!copied) Fail(L"the screen could not be copied");
    return copy;
}

void WriteBmp(const ScreenCopy& copy, const std::wstring& path) {
    const BITMAPINFOHEADER info = PictureHeader(copy.width, copy.height);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + info.biSizeImage;
    std::unique_ptr<FILE, int (*)(FILE*)> out(_wfopen(path.c_str(), L"wb"), fclose);
    if (!out) Fail(L"the picture file cannot be created");
    const bool written = fwrite(&file, sizeof file, 1, out.get()) == 1 &&
                         fwrite(&info, sizeof info, 1, out.get()) == 1 &&
                         fwrite(copy.pixels.data(), 1, copy.pixels.size(), out.get()) ==
                             copy.pixels.size();
    if (!written || fclose(out.release()) != 0) Fail(L"the picture file cannot be written");
}

}  // namespace

void SaveWindowPicture(HWND window, const std::wstring& path) {
    RECT rect{};
    if (!GetWindowRect(window, &rect)) Fail(L"the window is gone");
    WriteBmp(CopyFromScreen(rect), path);
}
