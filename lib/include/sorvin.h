/* sorvin.h: the device link as a C library (sorvin.dll, libsorvin.so).
 *
 * One handle is one connection to one measuring device: open it with the
 * device's address, make exchanges on it (measure, zero, send), close it.
 * Each exchange sends one request line and reads one reply line within the
 * device's deadline of 100 ms; a reply that misses it is owed, and the next
 * exchange waits for it (at most until one second after its request) before
 * its own request goes out, so that no late reply answers a later command.
 *
 * The rules of the interface:
 *   - No exception crosses it: every failure is a status and a code.
 *   - Nothing is allocated that the caller must free with another
 *     allocator: the library's one allocation per handle is freed by
 *     sorvin_close; replies are written into the caller's buffer, messages
 *     into the caller's outcome.
 *   - Each handle is used by one thread at a time; separate handles work
 *     side by side on separate threads.
 *   - Every call returns within the bounds the link promises: an exchange
 *     within its own limits (the wait for a reply still owed, until one
 *     second after that reply's reading began; the drop of input left
 *     unread, at most one second, after which a device that never pauses
 *     is "flooded"; the send limit of one second; the reply's deadline of
 *     100 ms); an open within the connect limit given (or the system's own
 *     without one); a close within the link's bounded close.
 *   - Texts are UTF-8 both ways. The device speaks 7-bit ASCII: a character
 *     outside it goes out as "?", and a reply byte above 0x7F comes back as
 *     U+FFFD (three bytes of UTF-8).
 *
 * Usable from C89 and from C++.
 */
#ifndef SORVIN_H
#define SORVIN_H

#include <stddef.h>

#if defined(_WIN32)
#  if defined(SORVIN_BUILDING)
#    define SORVIN_API __declspec(dllexport)
#  else
#    define SORVIN_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define SORVIN_API __attribute__((visibility("default")))
#else
#  define SORVIN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The library's version, also given by sorvin_version(). */
#define SORVIN_VERSION_MAJOR 1
#define SORVIN_VERSION_MINOR 0
#define SORVIN_VERSION_PATCH 0

/* The device's port. */
#define SORVIN_PORT 55000

/* A reply buffer of this many bytes holds every reply with its NUL: a reply
 * line holds at most 16,384 bytes, each of which may become three bytes of
 * UTF-8. */
#define SORVIN_REPLY_SIZE 49153

/* The size of sorvin_outcome's message, with its NUL. */
#define SORVIN_MESSAGE_SIZE 256

/* An open connection; only the library sees inside it. */
typedef struct sorvin_device sorvin_device;

/* What an exchange came to. */
typedef enum sorvin_status {
    SORVIN_REPLY = 0,       /* a whole line came within the deadline */
    SORVIN_NO_REPLY = 1,    /* no whole line came within the deadline: the reply is owed */
    SORVIN_ERROR = 2,       /* the exchange failed; the handle stays usable (a reply
                               over the line limit, a flooded link, a call refused) */
    SORVIN_LINK_FAILED = 3  /* the link is gone: every later exchange fails the same way */
} sorvin_status;

/* Why an open or an exchange failed. sorvin_code_name gives each one's name,
 * the name that the command-line tool's records carry as error_code. */
typedef enum sorvin_code {
    SORVIN_OK = 0,               /* ""                 no failure */
    SORVIN_E_REFUSED = 1,        /* "refused"          nobody listens at the address and port */
    SORVIN_E_UNREACHABLE = 2,    /* "unreachable"      no route to the host or its network */
    SORVIN_E_RESOLVE = 3,        /* "resolve"          the name could not be resolved */
    SORVIN_E_CONNECT_TIMEOUT = 4,/* "connect_timeout"  the connection attempt ran out of time */
    SORVIN_E_RESET = 5,          /* "reset"            the device reset the connection */
    SORVIN_E_CLOSED = 6,         /* "closed"           the device ended the connection in order */
    SORVIN_E_SEND_TIMEOUT = 7,   /* "send_timeout"     the request could not be handed to the system in time */
    SORVIN_E_OVERLONG = 8,       /* "overlong"         a reply longer than a line may be */
    SORVIN_E_VANISHED = 9,       /* "vanished"         the device stopped answering the system */
    SORVIN_E_FLOODED = 10,       /* "flooded"          the device kept sending, so no request could go out in step */
    SORVIN_E_NOT_CONNECTED = 11, /* "not_connected"    no connection was made */
    SORVIN_E_STOPPED = 12,       /* "stopped"          a stop request ended the exchange before its request went out */
    SORVIN_E_SOCKET = 13,        /* "socket"           any other error the system reported */
    /* The library's own, for a call it cannot carry out as asked: */
    SORVIN_E_ARGUMENT = 14,      /* "argument"         a pointer that may not be NULL was, or a text that cannot be a request line */
    SORVIN_E_MEMORY = 15         /* "memory"           the library could not get the memory it needs */
} sorvin_code;

/* One exchange's outcome (an open fills status, code and message only).
 * A reply goes into the caller's buffer, not into this struct. */
typedef struct sorvin_outcome {
    int status;            /* a sorvin_status */
    int code;              /* a sorvin_code; SORVIN_OK unless the status is SORVIN_ERROR
                              or SORVIN_LINK_FAILED (or the open failed) */
    size_t reply_length;   /* the whole reply's length in bytes of UTF-8, without a NUL;
                              when it is reply_size or more, the buffer holds a cut copy */
    int zeroed;            /* sorvin_zero: 1 when the reply says the device is zeroed
                              (the reply "0" exactly), else 0 */
    double sent_ms;        /* when the request went out (for an exchange that failed
                              before it, when that failure came): milliseconds since
                              1970-01-01 00:00 UTC; 0 for a call the library refused */
    double took_ms;        /* from the request to the reply, the deadline or the failure */
    char message[SORVIN_MESSAGE_SIZE]; /* the system's own text for the failure, UTF-8, NUL
                              ended, cut at a character's end when longer; "" when none */
} sorvin_outcome;

/* The library's version as "MAJOR.MINOR.PATCH"; a text of the library's. */
SORVIN_API const char *sorvin_version(void);

/* The name of a sorvin_code, as above; "" for SORVIN_OK and for a number
 * that is no code. A text of the library's. */
SORVIN_API const char *sorvin_code_name(int code);

/* Connects to address (a name or an IPv4 address, blanks at either end
 * ignored) on port (SORVIN_PORT for the device's own) within
 * connect_limit_ms (0: the system's own limit). On success *device is the
 * new handle and the result SORVIN_OK; on failure *device is NULL and the
 * result is the code, which outcome (when not NULL) also carries, with the
 * message ">connection failed<". */
SORVIN_API int sorvin_open(const char *address, unsigned short port, int connect_limit_ms,
                           sorvin_device **device, sorvin_outcome *outcome);

/* The exchanges. Each returns its sorvin_status and fills outcome when it is
 * not NULL. The reply, trimmed of blanks and control characters at both ends,
 * is written to reply (reply_size bytes, NUL ended, cut at a character's end
 * when it does not fit); reply may be NULL when reply_size is 0. A miss gives
 * the empty reply. On a NULL device each returns SORVIN_ERROR with
 * SORVIN_E_NOT_CONNECTED and sends nothing. */

/* Asks the device for its measured value. */
SORVIN_API int sorvin_measure(sorvin_device *device, sorvin_outcome *outcome, char *reply,
                              size_t reply_size);
/* Zeroes the device; outcome->zeroed tells whether it answered "0". */
SORVIN_API int sorvin_zero(sorvin_device *device, sorvin_outcome *outcome, char *reply,
                           size_t reply_size);
/* Sends text as one command line (the library adds CR LF). A text with a
 * CR or LF in it, or a NULL text, sends nothing: SORVIN_ERROR with
 * SORVIN_E_ARGUMENT. */
SORVIN_API int sorvin_send(sorvin_device *device, const char *text, sorvin_outcome *outcome,
                           char *reply, size_t reply_size);

/* Ends the connection in order and frees the handle; NULL does nothing. */
SORVIN_API void sorvin_close(sorvin_device *device);

#ifdef __cplusplus
}
#endif

#endif /* SORVIN_H */
