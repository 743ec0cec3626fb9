// The standard streams on Windows. A stream that is a console (GetConsoleMode
// succeeds on it) is written with WriteConsoleW, the text turned into UTF-16,
// so that it shows right whatever the console's code page; any other handle
// gets the UTF-8 bytes with WriteFile. Standard input is read by a thread of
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

// All of bytes to a handle: 0, or the system's error.
DWORD WriteBytes(HANDLE handle, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
            return GetLastError();
        if (written == 0) return ERROR_WRITE_FAULT;
        bytes.remove_prefix(written);
    }
    return 0;
}

std::string SystemError(DWORD error) { return "system error " + std::to_string(error); }

// One standard stream for writing: all of a text or the system's error.
class Channel {
public:
    explicit Channel(DWORD which) : handle_(GetStdHandle(which)), console_(IsConsole(handle_)) {}

    DWORD Write(std::string_view utf8) const {
        return console_ ? WriteConsole(Utf16(utf8)) : WriteBytes(handle_, utf8);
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

    // Written to a temporary file beside it, which then takes its place
    // (MoveFileExW, replacing it): a reader sees the old text or the new one,
    // and a write that fails leaves the old file as it was.
    std::string WriteWholeFile(const std::string& path, std::string_view text) override {
        const std::wstring temporary =
            Utf16(TemporaryNameBeside(path, std::to_string(GetCurrentProcessId())));
        const HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return SystemError(GetLastError());
        DWORD error = WriteBytes(file, text);
        if (!CloseHandle(file) && error == 0) error = GetLastError();
        if (error == 0 &&
            !MoveFileExW(temporary.c_str(), Utf16(path).c_str(), MOVEFILE_REPLACE_EXISTING))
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
