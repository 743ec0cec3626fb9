// The standard streams on Windows. A stream that is a console (GetConsoleMode
// succeeds on it) is written with WriteConsoleW, the text turned into UTF-16,
// so that it shows right whatever the console's code page; any other handle
// gets the UTF-8 bytes with WriteFile, and a file on a disk is cut back to
// its last whole text when a write fails. Standard input is read by a thread of
// its own (ReadConsoleW from a console, ReadFile otherwise), so that the main
// thread can wait for a line and for a stop request together.
//
// Stop requests come from SetConsoleCtrlHandler, on a thread the system
// starts: the handler notes the first request and sets an event that every
// wait watches. Ctrl-C and Ctrl-Break are an interrupt; the console closing,
// log-off and shut-down are a termination, and for those the system ends the
// process as soon as the handler returns, so the handler does not return: the
// main thread ends its exchange, releases the connection and exits, which
// ends the handler's thread too. A second request is left to the system's
// handler, which ends the process.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Streams.h"
#include "SysUtils.h"

namespace cli {

namespace {

HANDLE gStopEvent = nullptr;
volatile LONG gStop = static_cast<LONG>(Stop::None);

BOOL WINAPI NoteConsoleEvent(DWORD event) {
    const Stop stop =
        event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? Stop::Interrupt : Stop::Terminate;
    if (InterlockedCompareExchange(&gStop, static_cast<LONG>(stop), 0) != 0) return FALSE;
    SetEvent(gStopEvent);
    if (stop == Stop::Terminate) Sleep(INFINITE);
    return TRUE;
}

bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != 0;
}

std::wstring Utf16(std::string_view utf8) {
    const String text = Utf8ToString(utf8);
    return std::wstring(text.begin(), text.end());
}

std::string Utf8(const wchar_t* wide, int count) {
    if (count <= 0) return {};
    return StringToUtf8({reinterpret_cast<const char16_t*>(wide), static_cast<std::size_t>(count)});
}

// All of bytes to a handle: 0, or the system's error. done, when given,
// counts the bytes that went out.
DWORD WriteBytes(HANDLE handle, std::string_view bytes, std::uint64_t* done = nullptr) {
    while (!bytes.empty()) {
        DWORD written = 0;
        const BOOL wrote =
            WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        if (done) *done += written;
        if (!wrote) return GetLastError();
        if (written == 0) return ERROR_WRITE_FAULT;
        bytes.remove_prefix(written);
    }
    return 0;
}

// After a write that failed with written bytes out: a file on a disk is cut
// back to where the write began (SetEndOfFile), so that it ends with the
// last whole text written before. Anything else keeps what went out.
void CutBack(HANDLE handle, std::uint64_t written) {
    LARGE_INTEGER end{};
    if (written == 0 || GetFileType(handle) != FILE_TYPE_DISK ||
        !SetFilePointerEx(handle, LARGE_INTEGER{}, &end, FILE_CURRENT) ||
        static_cast<std::uint64_t>(end.QuadPart) < written)
        return;
    LARGE_INTEGER start{};
    start.QuadPart = end.QuadPart - static_cast<LONGLONG>(written);
    if (SetFilePointerEx(handle, start, nullptr, FILE_BEGIN)) SetEndOfFile(handle);
}

std::string SystemError(DWORD error) { return "system error " + std::to_string(error); }

// One standard stream for writing: all of a text or the system's error.
class Channel {
public:
    explicit Channel(DWORD which) : handle_(GetStdHandle(which)), console_(IsConsole(handle_)) {}

    DWORD Write(std::string_view utf8) const {
        if (console_) return WriteConsole(Utf16(utf8));
        std::uint64_t written = 0;
        const DWORD error = WriteBytes(handle_, utf8, &written);
        if (error != 0) CutBack(handle_, written);
        return error;
    }

    bool Console() const { return console_; }

    // The width of the console's window, not of its buffer, which may be wider.
    int Columns() const {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (!console_ || !GetConsoleScreenBufferInfo(handle_, &info)) return kDefaultTerminalColumns;
        const int columns = info.srWindow.Right - info.srWindow.Left + 1;
        return columns > 0 ? columns : kDefaultTerminalColumns;
    }

private:
    DWORD WriteConsole(const std::wstring& text) const {
        std::size_t done = 0;
        while (done < text.size()) {
            DWORD written = 0;
            if (!WriteConsoleW(handle_, text.data() + done, static_cast<DWORD>(text.size() - done),
                               &written, nullptr))
                return GetLastError();
            if (written == 0) return ERROR_WRITE_FAULT;
            done += written;
        }
        return 0;
    }

    HANDLE handle_;
    bool console_;
};

// What the input thread has read, shared with it: the thread may outlive the
// streams, blocked in a read, until the process ends. It reads only when a
// line is wanted, so that what is held stays bounded (see LineSplitter).
struct Input {
    std::mutex lock;
    LineSplitter lines;
    HANDLE arrived = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE wanted = CreateEventW(nullptr, FALSE, FALSE, nullptr);

    void Add(std::string bytes, bool end) {
        {
            const std::lock_guard<std::mutex> hold(lock);
            lines.Add(bytes);
            if (end) lines.End();
        }
        SetEvent(arrived);
    }
};

// A console is read only when a line is wanted: a read started earlier
// would echo what is typed where it started, over the replies written
// since. ReadConsoleW ends with no characters when Ctrl-C is pressed: the
// reading goes on, unless a stop was asked for.
void ReadInput(std::shared_ptr<Input> input) {
    const HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
    const bool console = IsConsole(handle);
    for (;;) {
        if (console) {
            WaitForSingleObject(input->wanted, INFINITE);
            wchar_t buffer[1024];
            DWORD got = 0;
            if (!ReadConsoleW(handle, buffer, 1024, &got, nullptr)) break;
            if (got == 0 && gStop != 0) break;
            input->Add(Utf8(buffer, static_cast<int>(got)), false);
        } else {
            WaitForSingleObject(input->wanted, INFINITE);
            char buffer[4096];
            DWORD got = 0;
            if (!ReadFile(handle, buffer, sizeof buffer, &got, nullptr) || got == 0) break;
            input->Add(std::string(buffer, got), false);
        }
    }
    input->Add({}, true);
}

class WindowsStreams final : public Streams {
public:
    WindowsStreams() : out_(STD_OUTPUT_HANDLE), err_(STD_ERROR_HANDLE) {
        gStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        SetConsoleCtrlHandler(NoteConsoleEvent, TRUE);
    }

    bool Out(std::string_view utf8) override {
        writeError_ = out_.Write(utf8);
        return writeError_ == 0;
    }

    void Err(std::string_view utf8) override { err_.Write(utf8); }

    std::string WriteProblem() const override { return SystemError(writeError_); }

    bool IsTerminal(Stream stream) const override {
        return (stream == Stream::Out ? out_ : err_).Console();
    }

    int TerminalColumns() const override { return err_.Columns(); }

    // Written to a new file beside it, then moved over it: the file is the
    // earlier one or the new one whole, never a part.
    std::string WriteWholeFile(const std::string& path, std::string_view text) override {
        const std::wstring target = Utf16(path);
        const std::wstring temporary =
            target + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
        const HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return SystemError(GetLastError());
        DWORD error = WriteBytes(file, text);
        if (error == 0 && !FlushFileBuffers(file)) error = GetLastError();
        if (!CloseHandle(file) && error == 0) error = GetLastError();
        if (error == 0 && !MoveFileExW(temporary.c_str(), target.c_str(),
                                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            error = GetLastError();
        if (error != 0) DeleteFileW(temporary.c_str());
        return error == 0 ? "" : SystemError(error);
    }

    // A console gives Ctrl-Z as the end of the input.
    std::optional<InputLine> ReadLine() override {
        if (!input_) {
            input_ = std::make_shared<Input>();
            std::thread(ReadInput, input_).detach();
        }
        for (;;) {
            if (woken_ || Stopped() != Stop::None) return std::nullopt;
            {
                const std::lock_guard<std::mutex> hold(input_->lock);
                std::optional<InputLine> line = input_->lines.Take();
                if (line && line->text == "\x1A") return std::nullopt;
                if (line) return line;
                if (input_->lines.Ended()) return std::nullopt;
            }
            SetEvent(input_->wanted);
            const HANDLE waits[] = {gStopEvent, input_->arrived};
            WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        }
    }

    void WaitOrStop(int milliseconds) override {
        WaitForSingleObject(gStopEvent, static_cast<DWORD>(milliseconds));
    }

    // The event stays set: every wait from now on ends at once.
    void Wake() override {
        woken_ = true;
        SetEvent(gStopEvent);
    }

    Stop Stopped() const override { return static_cast<Stop>(gStop); }
    std::intptr_t StopHandle() const override {
        return gStopEvent ? reinterpret_cast<std::intptr_t>(gStopEvent) : -1;
    }

private:
    Channel out_;
    Channel err_;
    DWORD writeError_ = 0;
    std::atomic<bool> woken_{false};
    std::shared_ptr<Input> input_;
};

}  // namespace

std::unique_ptr<Streams> StandardStreams() { return std::make_unique<WindowsStreams>(); }

}  // namespace cli
