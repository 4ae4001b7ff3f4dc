"""One connection of the page's server: aiohttp's protocol, with what it leaves out
for clients that are slow, stalled, half-closed or gone.

- aiohttp waits for a request's line and headers without any limit, so that a
  client trickling them in (slowloris) would hold its connection for ever: here they
  must come within the idle limit between any two pieces and the request limit in
  all, or the client gets 408 and the connection is closed. A connection that sends
  nothing for the idle limit is closed without a word, as between two requests.
- aiohttp takes the end of a client's sending for the end of the connection, so that
  a client that half-closes after its request (nc -N) never got its answer: here the
  request is answered, and only a client that has really closed is taken for gone.
  Both look the same until something is written to them, so an HTTP/1.1 client that
  ends its sending before its answer is sent "100 Continue", which every client reads
  past (HTTP/1.1 requires it): a closed one answers that with a reset, which the
  kernel's connection state shows (TCP_INFO); a stream already under way is sent a
  blank line instead. An HTTP/1.0 client cannot be asked; its request runs on,
  within its deadline.
- aiohttp waits for a client to read its answer without any limit: here a client
  that reads nothing of it for the idle limit has its connection dropped, and the
  answer with it.
"""

import socket
import threading

from aiohttp import web_protocol

from . import replies
from .limits import LINGER_SECONDS

_TCP_CLOSE = 7  # the kernel's state of a connection that the peer has reset
_CONTINUE = b"HTTP/1.1 100 Continue\r\n\r\n"


class Count:
    """The connections open at once."""

    def __init__(self):
        self.open = 0


class Connection(web_protocol.RequestHandler):
    def __init__(self, manager, *, loop, limits, count, log):
        # The wait for the next request is timed here, with the rest (_check_arrival).
        super().__init__(manager, loop=loop, keepalive_timeout=None,
                         lingering_time=LINGER_SECONDS, access_log=None)
        self._clock, self._limits, self._count, self._log = loop, limits, count, log
        self.gone = threading.Event()
        self.half_closed = False
        self._asked = False  # whether "100 Continue" went out
        self._socket = None
        self._request = None  # the request being handled
        self.answer_begun = False
        # For an answer streamed as it is made: writes something every reader of it
        # skips, which a client that has closed answers with a reset (on the loop).
        self.probe = None
        self.request_began = None  # when the first byte of the request came (loop time)
        self._waiting_since = self._first_byte = self._last_byte = self._timer = None
        self._reading_stalled = None  # the timer of a client that reads nothing

    # The connection and its bytes

    def connection_made(self, transport):
        super().connection_made(transport)
        self._count.open += 1
        self._socket = transport.get_extra_info("socket")
        self._await_request()

    def connection_lost(self, exc):
        self.gone.set()
        self._count.open -= 1
        self._stop_timer()
        if self._reading_stalled is not None:
            self._reading_stalled.cancel()
        self._request = None
        super().connection_lost(exc)

    def data_received(self, data):
        if self._waiting_since is not None and data:
            now = self._clock.time()
            self._first_byte = self._first_byte or now
            self._last_byte = now
        super().data_received(data)

    def eof_received(self):
        if self._waiting_since is not None and self._first_byte is None:
            return None  # between requests: the client is done, and the connection closes
        self.half_closed = True
        self._ask_if_gone()
        if self._request is not None:
            self._request.content.feed_eof()  # a body cut short ends here
        return True  # a request came: its answer can still be sent

    def pause_writing(self):
        """The answer waits for the client to read: it has the idle limit to."""
        super().pause_writing()
        self._reading_stalled = self._clock.call_later(self._limits.idle, self._drop_reader)

    def resume_writing(self):
        if self._reading_stalled is not None:
            self._reading_stalled.cancel()
            self._reading_stalled = None
        super().resume_writing()

    def _drop_reader(self):
        self._reading_stalled = None
        if self.transport is not None:
            self._log.refused(408, f"the client read nothing of its answer for "
                                   f"{self._limits.idle:g} s: the connection is dropped")
            self.transport.abort()  # closing would wait for the client to read

    # The request being handled (called by the server's middleware)

    def begin(self, request):
        """The request's line and headers have come: their limits end here."""
        self._stop_timer()
        self.request_began = self._first_byte or self._clock.time()
        self._waiting_since = self._first_byte = None
        self._request, self.answer_begun, self.probe = request, False, None
        if self.half_closed:
            self._ask_if_gone()
            request.content.feed_eof()

    def log_access(self, request, response, time):
        """Called once each answer has been written: the next request's limits begin."""
        self._log.answered(request, response, self._clock.time() - time)
        self._request = None
        if self.transport is not None and not self.half_closed:
            self._await_request()

    def client_gone(self):
        """Whether the client has closed or reset the connection (from any thread)."""
        if self.gone.is_set():
            return True
        if self._asked and self._socket is not None:
            try:
                state = self._socket.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 1)[0]
            except OSError:
                state = _TCP_CLOSE
            if state == _TCP_CLOSE:
                self.gone.set()
        return self.gone.is_set()

    def send_continue(self):
        """Sends "100 Continue" once, before the answer: to an HTTP/1.1 client whose
        request expects it, once the request has passed every check that needs
        none of its body (aiohttp would send it before them), or to one that ended
        its sending (_ask_if_gone)."""
        request = self._request
        if (request is not None and not self._asked and not self.answer_begun
                and request.version >= (1, 1) and self.transport is not None):
            self._asked = True
            self.transport.write(_CONTINUE)

    def _ask_if_gone(self):
        if self.answer_begun and self.probe is not None:
            # A stream already under way is asked with something harmless in it.
            self._asked = True
            self.probe()
        else:
            self.send_continue()

    # The limits of a request's line and headers

    def _await_request(self):
        now = self._clock.time()
        self._waiting_since, self._first_byte, self._last_byte = now, None, None
        self._start_timer(now + self._limits.idle)

    def _start_timer(self, when):
        self._stop_timer()
        self._timer = self._clock.call_at(when, self._check_arrival)

    def _stop_timer(self):
        if self._timer is not None:
            self._timer.cancel()
            self._timer = None

    def _check_arrival(self):
        self._timer = None
        if self._waiting_since is None or self.transport is None:
            return
        now, idle, whole = self._clock.time(), self._limits.idle, self._limits.request
        if self._first_byte is None:
            if now >= self._waiting_since + idle:
                self.force_close()  # an idle connection
            else:
                self._start_timer(self._waiting_since + idle)
        elif now >= self._first_byte + whole:
            self._refuse_slow(f"the request did not arrive whole within {whole:g} s")
        elif now >= self._last_byte + idle:
            self._refuse_slow(f"the request stalled: nothing came for {idle:g} s")
        else:
            self._start_timer(min(self._first_byte + whole, self._last_byte + idle))

    def _refuse_slow(self, message):
        """408 before the request reached the server's handlers, which is why it is
        written here: the answer goes out whole before the connection closes."""
        self._log.refused(408, message)
        self.transport.write(replies.raw_refusal(408, message))
        self.force_close()

    def handle_error(self, request, status=500, exc=None, message=None):
        """aiohttp's own refusals (a malformed request line or headers, a header too
        long, ...) as the server's: the status and one line, with none of the
        request's bytes in the log."""
        if request.writer.output_size > 0:
            raise ConnectionError("the answer has begun: no other can be sent")
        reason = " ".join(str(getattr(exc, "message", None) or message or "").split())
        text = "the request is malformed" + (f": {reason}" if reason else "") \
            if status == 400 else "the server failed on this request; see its log"
        if status == 400:
            self._log.refused(status, text)
        else:
            self.logger.error("%d", status, exc_info=exc)
        return replies.refusal(status, text)
