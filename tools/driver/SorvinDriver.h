// Drives the real program from outside, as a user would: starts Sorvin.exe,
// finds its window and controls, types, presses buttons, and reads what the
// window and its message boxes show. Every wait is bounded.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "ChildProcess.h"
#include "WindowProbe.h"

class SorvinDriver {
public:
    struct Options {
        std::wstring exe;        // default: the program of this build
        int showCommand = -1;    // STARTUPINFO wShowWindow, -1: none
    };

    SorvinDriver();
    explicit SorvinDriver(Options options);
    ~SorvinDriver();
    SorvinDriver(const SorvinDriver&) = delete;
    SorvinDriver& operator=(const SorvinDriver&) = delete;

    HWND Window() const { return window_; }
    HWND Address() const { return address_; }
    HWND Values() const { return values_; }
    HWND Label() const { return label_; }
    HWND ConnectButton() const { return connect_; }
    HWND MeasureButton() const { return measure_; }
    HWND ZeroingButton() const { return zeroing_; }

    // Clicks a button and returns once the program has handled the click or
    // a modal box has opened.
    void Click(HWND button);
    void SetAddress(const std::wstring& text);
    void Connect(const std::wstring& address);
    // A message round trip through the program's thread: true once the
    // thread has handled what was sent to it before and is back in a message
    // loop (its own, or that of a box a handler opened), within 10 s.
    bool Sync() const;

    // A modal box that the program shows, or nullptr when none opens in time.
    HWND WaitForBox(int timeoutMs = 5000) const;
    // True when the program has handled what was sent to it (Sync) and no box
    // opens within timeoutMs after that; a program too slow to get there
    // fails the check instead of passing it.
    bool NoBoxWithin(int timeoutMs) const { return Sync() && WaitForBox(timeoutMs) == nullptr; }
    void DismissBox(HWND box);

    HWND Focus() const;
    void PressKey(WORD key, bool shift = false);

    // Closes the window as the close button does and waits for the program
    // to end; returns its exit code.
    DWORD Close();
    bool Running() const;

private:
    void FindControls(const std::wstring& exe);

    std::unique_ptr<ChildProcess> program_;
    int clicksHandled_ = 0;
    HWND window_ = nullptr;
    HWND address_ = nullptr;
    HWND values_ = nullptr;
    HWND label_ = nullptr;
    HWND connect_ = nullptr;
    HWND measure_ = nullptr;
    HWND zeroing_ = nullptr;
};

std::wstring ProgramPath();  // Sorvin.exe of this build
