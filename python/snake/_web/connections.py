"""One connection of the page's server against a client that may be slow, stalled
or gone: its request read within the idle and whole-request limits, its answer
written within the idle limit, whether the client is still there, and how a
connection ends when its request was not read to the end."""

import io
import select
import socket
import time

from .limits import RequestTimeout

# A socket's timeout bounds a whole sendall; written in pieces, the idle limit
# applies to each piece instead of to a large answer as a whole.
WRITE_PIECE = 64 * 1024
# Closing a socket that holds unread bytes resets the connection, which may destroy
# the answer before the client reads it; so after our end of the stream, what the
# client still sends is thrown away for a moment (not read as a request).
LINGER_SECONDS = 1.0
LINGER_BYTES = 256 * 1024


class RequestReader(io.RawIOBase):
    """The connection's bytes, every wait for them bounded by the idle limit and all
    of them by the deadline of the whole request; past either, RequestTimeout."""

    def __init__(self, connection, idle, whole):
        self._connection, self._idle, self._whole = connection, idle, whole
        self._deadline = time.monotonic() + whole

    def readable(self):
        return True

    def readinto(self, buffer):
        remaining = self._deadline - time.monotonic()
        if remaining <= 0:
            raise self._timeout(whole=True)
        self._connection.settimeout(min(self._idle, remaining))
        try:
            return self._connection.recv_into(buffer)
        except TimeoutError:
            raise self._timeout(whole=remaining <= self._idle) from None
        finally:
            self._connection.settimeout(self._idle)

    def _timeout(self, whole):
        if whole:
            return RequestTimeout(f"the request did not arrive whole within {self._whole:g} s")
        return RequestTimeout(f"the request stalled: nothing came for {self._idle:g} s")


class Writer(io.BufferedIOBase):
    """The answer, written straight to the connection in pieces."""

    def __init__(self, connection):
        self._connection = connection

    def writable(self):
        return True

    def write(self, data):
        view = memoryview(data).cast("B")
        for start in range(0, len(view), WRITE_PIECE):
            self._connection.sendall(view[start:start + WRITE_PIECE])
        return len(view)


def has_gone(connection):
    """Whether the client has closed or reset the connection. Its request has been
    read whole, so the connection turns readable only when it ends (or when the
    client sends more than it should, which is not taken for leaving)."""
    poll = select.poll()
    poll.register(connection, select.POLLIN)
    if not poll.poll(0):
        return False
    try:
        return connection.recv(1, socket.MSG_PEEK) == b""
    except BlockingIOError:
        return False
    except OSError:
        return True


def close_unread(connection):
    """Ends a connection whose request was not read to its end, after its answer."""
    try:
        connection.shutdown(socket.SHUT_WR)
        ends = time.monotonic() + LINGER_SECONDS
        thrown_away = 0
        while thrown_away < LINGER_BYTES and (remaining := ends - time.monotonic()) > 0:
            connection.settimeout(remaining)
            piece = connection.recv(64 * 1024)
            if not piece:
                break
            thrown_away += len(piece)
    except OSError:  # timed out or reset: closed all the same
        pass


def refuse_at_once(connection, answer):
    """Sends a short answer from the thread that accepts connections, which must not
    wait on any client, and throws away what the client has sent so far."""
    try:
        connection.setblocking(False)
        connection.sendall(answer)
        connection.shutdown(socket.SHUT_WR)
        for _ in range(4):
            if not connection.recv(64 * 1024):
                break
    except OSError:  # nothing more to read now, or the client has gone
        pass
