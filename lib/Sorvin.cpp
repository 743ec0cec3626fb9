// The C interface of sorvin.h over the device link. Every entry point catches
// everything: a failure becomes a status and a code in the caller's outcome.
#include "sorvin.h"

#include <chrono>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <string_view>

#include "DeviceLink.h"

// Destroying it ends the connection in order.
struct sorvin_device {
    device::Connection connection;
};

namespace {

// The C header cannot use the C++ constant and repeats the number, so the build stops here if the
// two differ.
static_assert(SORVIN_PORT == device::kDevicePort);

// The # operator does not expand its argument, so the numbers pass through SORVIN_VERSION_OF
// first. There 1, 0 and 0 replace the macro names, and the adjacent literals join to "1.0.0".
#define SORVIN_TEXT_OF(x) #x
#define SORVIN_VERSION_OF(a, b, c) SORVIN_TEXT_OF(a) "." SORVIN_TEXT_OF(b) "." SORVIN_TEXT_OF(c)
constexpr char kVersion[] =
    SORVIN_VERSION_OF(SORVIN_VERSION_MAJOR, SORVIN_VERSION_MINOR, SORVIN_VERSION_PATCH);
// The header's version is the project's.
static_assert(std::string_view(kVersion) == SORVIN_PROJECT_VERSION);

// The codes the library adds to the link's, after them.
constexpr int kFirstOwnCode = SORVIN_E_ARGUMENT;
// Indexed by code minus kFirstOwnCode, so the order must follow the header: 14 gives "argument",
// 15 gives "memory".
constexpr const char* kOwnCodeNames[] = {"argument", "memory"};

// A plain cast, right only while both enumerations keep the same order; the assertions below hold
// them together.
constexpr int CodeOf(device::ErrorCode code) { return static_cast<int>(code); }

static_assert(CodeOf(device::ErrorCode::Refused) == SORVIN_E_REFUSED);
static_assert(CodeOf(device::ErrorCode::Unreachable) == SORVIN_E_UNREACHABLE);
static_assert(CodeOf(device::ErrorCode::Resolve) == SORVIN_E_RESOLVE);
static_assert(CodeOf(device::ErrorCode::ConnectTimeout) == SORVIN_E_CONNECT_TIMEOUT);
static_assert(CodeOf(device::ErrorCode::Reset) == SORVIN_E_RESET);
static_assert(CodeOf(device::ErrorCode::Closed) == SORVIN_E_CLOSED);
static_assert(CodeOf(device::ErrorCode::SendTimeout) == SORVIN_E_SEND_TIMEOUT);
static_assert(CodeOf(device::ErrorCode::Overlong) == SORVIN_E_OVERLONG);
static_assert(CodeOf(device::ErrorCode::Vanished) == SORVIN_E_VANISHED);
static_assert(CodeOf(device::ErrorCode::Flooded) == SORVIN_E_FLOODED);
static_assert(CodeOf(device::ErrorCode::NotConnected) == SORVIN_E_NOT_CONNECTED);
static_assert(CodeOf(device::ErrorCode::Stopped) == SORVIN_E_STOPPED);
static_assert(CodeOf(device::ErrorCode::Socket) == SORVIN_E_SOCKET);
// Keeps the library's codes directly after the link's, so the two ranges that sorvin_code_name
// tests neither overlap nor leave a gap.
static_assert(kFirstOwnCode == SORVIN_E_SOCKET + 1);

// LinkFailed leaves the switch and shares the last return with any value that is no enumerator, so
// an unknown status reads as a lost link.
int StatusOf(device::Status status) {
    switch (status) {
    case device::Status::Reply: return SORVIN_REPLY;
    case device::Status::NoReply: return SORVIN_NO_REPLY;
    case device::Status::Error: return SORVIN_ERROR;
    case device::Status::LinkFailed: break;
    }
    return SORVIN_LINK_FAILED;
}

// The longest head of text that fits in size bytes with a NUL and ends at a
// character's end (a UTF-8 sequence is never cut).
std::size_t FittingLength(std::string_view text, std::size_t size) {
    // Strictly less, because the NUL needs a byte too: a text of exactly size bytes has to be cut.
    if (text.size() < size) return text.size();
    // size must be at least 1, or this would wrap around; CopyText sees to that. text[n] is the
    // first byte left out, and while it is a continuation byte the cut moves back. For the bytes
    // 61 E2 82 AC and size 3, n starts at 2, finds 82, steps to 1, finds the lead byte E2 and
    // stays, so only "a" is kept.
    std::size_t n = size - 1;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

// Writes nothing without a buffer or with size 0; otherwise the buffer ends up with a NUL, even
// when no character fits.
void CopyText(std::string_view text, char* buffer, std::size_t size) {
    if (!buffer || size == 0) return;
    const std::size_t n = FittingLength(text, size);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// All zero bits read as SORVIN_REPLY with SORVIN_OK and an empty message, which is what a
// successful open reports.
void Clear(sorvin_outcome* outcome) {
    if (outcome) std::memset(outcome, 0, sizeof *outcome);
}

// Clearing first leaves the length, the zeroed flag and both times at 0, so nothing from an
// earlier call stays in a reused outcome.
void SetFailure(sorvin_outcome* outcome, int status, int code, std::string_view message) {
    if (!outcome) return;
    Clear(outcome);
    outcome->status = status;
    outcome->code = code;
    CopyText(message, outcome->message, sizeof outcome->message);
}

// The steady clock has no calendar date, so the age of the point is taken from the system time
// now: a point 40 ms old at system time 1,700,000,000,000 ms gives 1,699,999,999,960. A system
// clock set meanwhile shifts the result.
double UnixMilliseconds(device::Clock::time_point at) {
    using namespace std::chrono;
    const auto nowSystem = system_clock::now();
    const auto nowSteady = device::Clock::now();
    const auto atSystem = nowSystem - duration_cast<system_clock::duration>(nowSteady - at);
    return duration<double, std::milli>(atSystem.time_since_epoch()).count();
}

double Milliseconds(device::Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The outcome and the reply as the caller's buffers take them.
int Deliver(const device::Outcome& result, bool zeroing, sorvin_outcome* outcome, char* reply,
            std::size_t replySize) {
    // Kept whole so that reply_length can tell of a cut: a 20-byte ASCII reply in an 8-byte buffer
    // leaves 7 bytes and the NUL, but reports 20.
    const std::string text = StringToUtf8(result.reply);
    CopyText(text, reply, replySize);
    const int status = StatusOf(result.status);
    if (!outcome) return status;
    Clear(outcome);
    outcome->status = status;
    outcome->code = CodeOf(result.code);
    outcome->reply_length = text.size();
    outcome->zeroed = zeroing && result.status == device::Status::Reply &&
                      device::IsZeroed(result.reply);
    // A default time point means that no time was recorded; sent_ms and took_ms then stay 0
    // instead of giving a false date.
    if (result.sentAt != device::Clock::time_point{}) {
        outcome->sent_ms = UnixMilliseconds(result.sentAt);
        outcome->took_ms = Milliseconds(result.took);
    }
    CopyText(StringToUtf8(result.message), outcome->message, sizeof outcome->message);
    return status;
}

// What escaped the link, which raises nothing of its own: a failure to get
// memory, or (never seen) anything else, reported as the system's.
int Escaped(sorvin_outcome* outcome, char* reply, std::size_t replySize) {
    // Empties the caller's buffer first, so that no earlier reply is taken for this call's.
    CopyText("", reply, replySize);
    int code = SORVIN_E_MEMORY;
    try {
        // Raises the exception being handled again to sort it by type, so this function may be
        // called only from a catch block; elsewhere the bare throw ends the program. The empty
        // bad_alloc handler keeps the memory code.
        throw;
    } catch (const std::bad_alloc&) {
    } catch (...) {
        code = SORVIN_E_SOCKET;
    }
    SetFailure(outcome, SORVIN_ERROR, code, "");
    return SORVIN_ERROR;
}

// Checks what the exchanges have in common. When it returns true, outcome and status are filled
// and the caller must return without touching device.
bool Misused(const sorvin_device* device, char* reply, std::size_t replySize,
             sorvin_outcome* outcome, int* status) {
    // Tested before the handle, so a missing buffer with a size gives the argument code even when
    // device is NULL too. A NULL reply with size 0 is allowed.
    if (!reply && replySize > 0) {
        SetFailure(outcome, SORVIN_ERROR, SORVIN_E_ARGUMENT, "");
        *status = SORVIN_ERROR;
        return true;
    }
    if (!device) {
        CopyText("", reply, replySize);
        SetFailure(outcome, SORVIN_ERROR, SORVIN_E_NOT_CONNECTED, "");
        *status = SORVIN_ERROR;
        return true;
    }
    return false;
}

// Deliver stands inside the try as well, since turning texts into UTF-8 needs memory. If that
// fails, the call reports SORVIN_ERROR though the exchange itself has already run.
int Run(sorvin_device* device, const String& command, bool zeroing, sorvin_outcome* outcome,
        char* reply, std::size_t replySize) {
    try {
        const device::Outcome result = device->connection.Exchange(command);
        return Deliver(result, zeroing, outcome, reply, replySize);
    } catch (...) {
        return Escaped(outcome, reply, replySize);
    }
}

}  // namespace

extern "C" {

const char* sorvin_version(void) { return kVersion; }

const char* sorvin_code_name(int code) {
    constexpr int kOwnCodes = static_cast<int>(std::size(kOwnCodeNames));
    // The own codes are looked up first; the range test keeps the index within the table.
    if (code >= kFirstOwnCode && code < kFirstOwnCode + kOwnCodes)
        return kOwnCodeNames[code - kFirstOwnCode];
    // Must come before the cast below, which is meant only for 1 to 13; 0, negative numbers and
    // those past the last own code give the empty text.
    if (code <= SORVIN_OK || code > SORVIN_E_SOCKET) return "";
    // The link's names are texts of static storage.
    return device::ErrorCodeName(static_cast<device::ErrorCode>(code)).data();
}

int sorvin_open(const char* address, unsigned short port, int connect_limit_ms,
                sorvin_device** device, sorvin_outcome* outcome) {
    // Set before any check, so each failing path leaves the caller with NULL and not an old
    // handle.
    if (device) *device = nullptr;
    if (!address || !device || connect_limit_ms < 0) {
        SetFailure(outcome, SORVIN_LINK_FAILED, SORVIN_E_ARGUMENT, "");
        return SORVIN_E_ARGUMENT;
    }
    // Declared outside the try so that both handlers can delete it. If new itself fails it is
    // still null, and the delete does nothing.
    sorvin_device* made = nullptr;
    try {
        made = new sorvin_device;
        made->connection.Connect(Utf8ToString(address), port,
                                 std::chrono::milliseconds(connect_limit_ms));
        Clear(outcome);
        *device = made;
        return SORVIN_OK;
    } catch (const device::EConnectionFailed& e) {
        delete made;
        const int code = CodeOf(e.Code());
        SetFailure(outcome, SORVIN_LINK_FAILED, code, StringToUtf8(e.Message()));
        return code;
    } catch (...) {
        delete made;
        Escaped(outcome, nullptr, 0);
        // Escaped reports SORVIN_ERROR, which is an exchange's status; a failed open has no link,
        // so the status is replaced while the code stays.
        if (outcome) outcome->status = SORVIN_LINK_FAILED;
        return outcome ? outcome->code : SORVIN_E_MEMORY;
    }
}

int sorvin_measure(sorvin_device* device, sorvin_outcome* outcome, char* reply,
                   size_t reply_size) {
    int status = 0;
    if (Misused(device, reply, reply_size, outcome, &status)) return status;
    return Run(device, String(device::kMeasureCommand), false, outcome, reply, reply_size);
}

// Differs from a measurement in passing true for zeroing, which lets Deliver judge the reply and
// set zeroed.
int sorvin_zero(sorvin_device* device, sorvin_outcome* outcome, char* reply, size_t reply_size) {
    int status = 0;
    if (Misused(device, reply, reply_size, outcome, &status)) return status;
    return Run(device, String(device::kZeroingCommand), true, outcome, reply, reply_size);
}

int sorvin_send(sorvin_device* device, const char* text, sorvin_outcome* outcome, char* reply,
                size_t reply_size) {
    int status = 0;
    if (Misused(device, reply, reply_size, outcome, &status)) return status;
    // A line end inside the text would make two requests of one, and the device answers each, so
    // the second reply would be taken for that of a later command.
    if (!text || std::strpbrk(text, "\r\n")) {
        CopyText("", reply, reply_size);
        SetFailure(outcome, SORVIN_ERROR, SORVIN_E_ARGUMENT, "");
        return SORVIN_ERROR;
    }
    // The text is converted before Run is entered, outside its try, so a failure there has to be
    // caught here.
    try {
        return Run(device, Utf8ToString(text), false, outcome, reply, reply_size);
    } catch (...) {
        return Escaped(outcome, reply, reply_size);
    }
}

// The handle must not be used afterwards, nor while another thread is still in a call on it.
void sorvin_close(sorvin_device* device) { delete device; }

}  // extern "C"
