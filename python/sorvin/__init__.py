"""The device link of Sorvin for Python: one measuring device over TCP port
55000, through the C library (sorvin.dll or libsorvin.so) by ctypes.

    import sorvin

    with sorvin.Device("127.0.0.1") as device:
        value = device.measure()     # the reply, or None when none came in time
        zeroed = device.zero()       # True when the device answered "0"
        reply = device.send("SDO? 0x44f0,4LF")

Each exchange sends one request line and waits for one reply line within the
device's own deadline of 100 ms; there is no timeout to choose. A reply that
comes too late is owed: the next exchange waits for it (at most until a
second after its request) before its own request goes out, so that it never
answers a later command. A failure raises an Error of the class for its code
(RefusedError, ResetError, ...), all derived from sorvin.Error.

A Device is used by one thread at a time; separate Devices work side by side.
The library is looked for beside this file first, then through the system's
search for libraries.
"""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys
from dataclasses import dataclass
from types import TracebackType
from typing import Dict, List, Optional, Type

__all__ = [
    "Device", "Outcome", "Error", "version",
    "RefusedError", "UnreachableError", "ResolveError", "ConnectTimeoutError",
    "ResetError", "ClosedError", "SendTimeoutError", "OverlongError", "VanishedError",
    "FloodedError", "NotConnectedError", "StoppedError", "SocketError", "ArgumentError",
    "OutOfMemoryError",
]

PORT = 55000

# sorvin.h: sorvin_status, SORVIN_REPLY_SIZE, SORVIN_MESSAGE_SIZE.
_REPLY, _NO_REPLY, _ERROR, _LINK_FAILED = 0, 1, 2, 3
_STATUS_NAMES = {_REPLY: "reply", _NO_REPLY: "no_reply", _ERROR: "error",
                 _LINK_FAILED: "link_failed"}
_REPLY_SIZE = 49153
_MESSAGE_SIZE = 256


class _Outcome(ctypes.Structure):
    _fields_ = [
        ("status", ctypes.c_int),
        ("code", ctypes.c_int),
        ("reply_length", ctypes.c_size_t),
        ("zeroed", ctypes.c_int),
        ("sent_ms", ctypes.c_double),
        ("took_ms", ctypes.c_double),
        ("message", ctypes.c_char * _MESSAGE_SIZE),
    ]


def _library_names() -> List[str]:
    if sys.platform == "win32":
        return ["sorvin.dll"]
    return ["libsorvin.so.1", "libsorvin.so"]


def _load() -> ctypes.CDLL:
    here = os.path.dirname(os.path.abspath(__file__))
    for name in _library_names():
        path = os.path.join(here, name)
        if os.path.exists(path):
            return ctypes.CDLL(path)
    # By name, then as the system's own look-up finds it (on Windows the
    # folders of PATH, which loading by name no longer searches).
    names = _library_names()
    found = ctypes.util.find_library("sorvin")
    if found:
        names.append(found)
    problems: List[str] = []
    for name in names:
        try:
            return ctypes.CDLL(name)
        except OSError as problem:
            problems.append(str(problem))
    raise ImportError("sorvin: the library (%s) is neither beside %s nor found by the system: %s"
                      % (" or ".join(_library_names()), here, "; ".join(problems)))


_lib = _load()
_lib.sorvin_version.restype = ctypes.c_char_p
_lib.sorvin_version.argtypes = []
_lib.sorvin_code_name.restype = ctypes.c_char_p
_lib.sorvin_code_name.argtypes = [ctypes.c_int]
_lib.sorvin_open.restype = ctypes.c_int
_lib.sorvin_open.argtypes = [ctypes.c_char_p, ctypes.c_ushort, ctypes.c_int,
                             ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(_Outcome)]
for _name in ("sorvin_measure", "sorvin_zero"):
    getattr(_lib, _name).restype = ctypes.c_int
    getattr(_lib, _name).argtypes = [ctypes.c_void_p, ctypes.POINTER(_Outcome),
                                     ctypes.c_char_p, ctypes.c_size_t]
_lib.sorvin_send.restype = ctypes.c_int
_lib.sorvin_send.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.POINTER(_Outcome),
                             ctypes.c_char_p, ctypes.c_size_t]
_lib.sorvin_close.restype = None
_lib.sorvin_close.argtypes = [ctypes.c_void_p]


_measure = _lib.sorvin_measure
_zero = _lib.sorvin_zero
_send = _lib.sorvin_send
_CODE_NAMES = [_lib.sorvin_code_name(code).decode("ascii") for code in range(64)]


def _code_name(code: int) -> str:
    return _CODE_NAMES[code] if 0 <= code < len(_CODE_NAMES) else ""


def version() -> str:
    """The library's version, "MAJOR.MINOR.PATCH"."""
    return _lib.sorvin_version().decode("ascii")


class Error(Exception):
    """A failed open or exchange. code is the failure's name (the command-line
    tool's error_code), message the system's own text for it (it may be
    empty), link_failed whether the link is gone: once it is, every later
    exchange on the Device fails the same way."""

    code = ""

    def __init__(self, message: str, link_failed: bool) -> None:
        super().__init__(message or self.code)
        self.message = message
        self.link_failed = link_failed


class RefusedError(Error):
    """Nobody listens at the address and port."""
    code = "refused"


class UnreachableError(Error):
    """No route to the host or its network."""
    code = "unreachable"


class ResolveError(Error):
    """The name could not be resolved."""
    code = "resolve"


class ConnectTimeoutError(Error):
    """The connection attempt ran out of time."""
    code = "connect_timeout"


class ResetError(Error):
    """The device reset the connection."""
    code = "reset"


class ClosedError(Error):
    """The device ended the connection in order."""
    code = "closed"


class SendTimeoutError(Error):
    """The request could not be handed to the system in time."""
    code = "send_timeout"


class OverlongError(Error):
    """A reply longer than a line may be (16,384 bytes); the link stays usable."""
    code = "overlong"


class VanishedError(Error):
    """The device stopped answering the system (its host is gone)."""
    code = "vanished"


class FloodedError(Error):
    """The device kept sending, so no request could go out in step; the link
    stays usable."""
    code = "flooded"


class NotConnectedError(Error):
    """No connection was made, or the Device was closed."""
    code = "not_connected"


class StoppedError(Error):
    """A stop request ended the exchange before its request went out."""
    code = "stopped"


class SocketError(Error):
    """Any other error the system reported."""
    code = "socket"


class ArgumentError(Error, ValueError):
    """A text that cannot be one request line (it holds a CR or LF)."""
    code = "argument"


class OutOfMemoryError(Error):
    """The library could not get the memory it needs."""
    code = "memory"


_ERRORS: Dict[str, Type[Error]] = {
    cls.code: cls for cls in (
        RefusedError, UnreachableError, ResolveError, ConnectTimeoutError, ResetError,
        ClosedError, SendTimeoutError, OverlongError, VanishedError, FloodedError,
        NotConnectedError, StoppedError, SocketError, ArgumentError, OutOfMemoryError)
}


def _raise(outcome: _Outcome) -> None:
    name = _code_name(outcome.code)
    message = outcome.message.decode("utf-8", "replace")
    raise _ERRORS.get(name, Error)(message, outcome.status == _LINK_FAILED)


@dataclass(frozen=True)
class Outcome:
    """What the last exchange came to: status ("reply", "no_reply", "error"
    or "link_failed"), the reply (None unless a reply came), code and message
    of a failure ("" when none), sent_at (seconds since 1970-01-01 UTC when
    the request went out; 0.0 when none did) and took (seconds from the
    request to the reply, the deadline or the failure)."""

    status: str
    reply: Optional[str]
    code: str
    message: str
    sent_at: float
    took: float


class Device:
    """One connection to the device at address (a name or an IPv4 address)
    on port, open from construction until close() or the end of a with block.
    connect_limit bounds the connection attempt in seconds (None: the system's
    own limit); the exchanges have the device's deadline and no other.
    Raises an Error (RefusedError, ResolveError, ...) when no connection is
    made."""

    def __init__(self, address: str, port: int = PORT, *,
                 connect_limit: Optional[float] = None) -> None:
        self._handle = ctypes.c_void_p()
        self._reply = ctypes.create_string_buffer(_REPLY_SIZE)
        self._outcome = _Outcome()
        self._outcome_ref = ctypes.byref(self._outcome)
        self._status = -1
        self._text: Optional[str] = None
        limit_ms = 0 if connect_limit is None else max(1, int(round(connect_limit * 1000)))
        code = _lib.sorvin_open(address.encode("utf-8"), port, limit_ms,
                                ctypes.byref(self._handle), self._outcome_ref)
        if code != 0:
            _raise(self._outcome)

    @property
    def last(self) -> Optional[Outcome]:
        """The outcome of the last exchange, or None before the first."""
        if self._status < 0:
            return None
        outcome = self._outcome
        return Outcome(status=_STATUS_NAMES.get(self._status, "error"), reply=self._text,
                       code=_code_name(outcome.code),
                       message=outcome.message.decode("utf-8", "replace"),
                       sent_at=outcome.sent_ms / 1000.0, took=outcome.took_ms / 1000.0)

    def measure(self) -> Optional[str]:
        """The device's measured value: its reply, trimmed of blanks and control
        characters, or None when no reply came within the deadline."""
        return self._take(_measure(self._handle, self._outcome_ref, self._reply, _REPLY_SIZE))

    def zero(self) -> bool:
        """Zeroes the device: True when it answered "0", False for any other
        reply or none in time."""
        self._take(_zero(self._handle, self._outcome_ref, self._reply, _REPLY_SIZE))
        return bool(self._outcome.zeroed)

    def send(self, text: str) -> Optional[str]:
        """Sends text as one command line (the line end is added) and gives the
        reply, trimmed, or None when none came within the deadline. Characters
        outside 7-bit ASCII go out as "?"; a text with a CR or LF in it raises
        ArgumentError and sends nothing."""
        return self._take(_send(self._handle, text.encode("utf-8", "replace"),
                                self._outcome_ref, self._reply, _REPLY_SIZE))

    def close(self) -> None:
        """Ends the connection in order; later exchanges raise NotConnectedError.
        Closing twice does nothing."""
        if self._handle:
            _lib.sorvin_close(self._handle)
            self._handle = ctypes.c_void_p()

    def __enter__(self) -> "Device":
        return self

    def __exit__(self, kind: Optional[Type[BaseException]], value: Optional[BaseException],
                 traceback: Optional[TracebackType]) -> None:
        self.close()

    def __del__(self) -> None:
        handle = getattr(self, "_handle", None)
        if handle:
            _lib.sorvin_close(handle)

    def _take(self, status: int) -> Optional[str]:
        """The reply of an exchange that ended with status, or None for a miss;
        raises the failure's Error."""
        self._status = status
        if status == _REPLY:
            self._text = ctypes.string_at(self._reply, self._outcome.reply_length).decode(
                "utf-8", "replace")
            return self._text
        self._text = None
        if status != _NO_REPLY:
            _raise(self._outcome)
        return None
