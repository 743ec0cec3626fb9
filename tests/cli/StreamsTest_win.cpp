// Standard input from a console, with a stand-in for the console where
// Wine's cannot do what Windows' may: an older console fails a read that
// Ctrl-C interrupts with ERROR_OPERATION_ABORTED. That read is a read of
// nothing: the input goes on, and the next line typed is the next line read.
#include <gtest/gtest.h>

#include <windows.h>

#include <deque>
#include <mutex>
#include <string>

#include "ConsoleCalls_win.h"
#include "Streams.h"

namespace {

// What the stand-in console gives, read by read: a text, or a failure.
struct ConsoleRead {
    std::wstring text;
    DWORD error = 0;
};
std::mutex scriptLock;
std::deque<ConsoleRead> reads;

BOOL WINAPI InputIsConsole(HANDLE handle, LPDWORD mode) {
    *mode = ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT;
    return handle == GetStdHandle(STD_INPUT_HANDLE);
}

BOOL WINAPI ReadScripted(HANDLE, LPVOID buffer, DWORD size, LPDWORD got, LPVOID) {
    ConsoleRead next;
    {
        const std::lock_guard<std::mutex> hold(scriptLock);
        if (reads.empty()) {
            SetLastError(ERROR_BROKEN_PIPE);  // the end of the script ends the input
            return FALSE;
        }
        next = reads.front();
        reads.pop_front();
    }
    if (next.error) {
        *got = 0;
        SetLastError(next.error);
        return FALSE;
    }
    const DWORD count = static_cast<DWORD>(next.text.size()) < size ? next.text.size() : size;
    next.text.copy(static_cast<wchar_t*>(buffer), count);
    *got = count;
    return TRUE;
}

TEST(ConsoleInput, AnAbortedReadIsAReadOfNothing) {
    const cli::ConsoleCalls saved = cli::TheConsoleCalls();
    cli::TheConsoleCalls().mode = InputIsConsole;
    cli::TheConsoleCalls().read = ReadScripted;
    reads = {{L"", ERROR_OPERATION_ABORTED}, {L"first\r\n"}, {L"", 0}, {L"second\r\n"}};
    {
        const auto streams = cli::StandardStreams();
        for (const char* typed : {"first", "second"}) {
            const std::optional<cli::InputLine> line = streams->ReadLine();
            ASSERT_TRUE(line.has_value()) << typed;
            EXPECT_EQ(line->text, typed);
            EXPECT_FALSE(line->overlong);
        }
        EXPECT_FALSE(streams->ReadLine().has_value());  // the console's end
        EXPECT_EQ(streams->Stopped(), cli::Stop::None);
    }
    cli::TheConsoleCalls() = saved;
}

}  // namespace
