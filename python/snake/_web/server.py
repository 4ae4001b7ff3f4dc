"""The page's HTTP server: the static files and the JSON API.

GET  /                    the page (and its other files in static/, by name)
GET  /api/sample          the sample scene: {name, width, height, colour, png}
GET  /api/defaults        the settings the page starts from
POST /api/image           {image}: a PNG of the upload for the browser to show
POST /api/segment         {image, seeds, spacing, pressure, solver}: contour, region, summary
POST /api/segment/stream  the same, with the evolving contour streamed (streaming.py)
POST /api/cancel          {id}: stops the running stream of that id
POST /api/sweep           {image, seeds[, spacings, pressures]}: the grid tried, ranked
POST /api/polygon         {width, height, points}: a polygon drawn as the library draws
POST /api/labels          {width, height, polygons}: the label image of the objects
A request that is refused gets its status and {"error": "one line"} (limits.py):
400 for input the server refuses (payload.py), 403 without the access token
(access.py), 408 for a client too slow to send its request, 411 and 413 for a body
whose length is missing or over the limit, 503 (with Retry-After) when the server
is at its limit of connections or of requests of that kind, 504 for a segmentation
stopped at its deadline (workers.py).

Every connection is served in a thread of its own, at most `limits.connections` at
once (connections.py); at most `limits.workers` requests segment at once and the
others wait, which bounds the memory that large images take.
"""

import contextlib
import ctypes
import functools
import io
import json
import os
import signal
import socket
import sys
import threading
import traceback
from http.server import BaseHTTPRequestHandler, HTTPServer
from pathlib import Path
from urllib.parse import urlsplit

from .. import _defaults as _defaults_module
from . import annotations, connections, jobs, payload, streaming, sweeping
from .access import Access
from .prepared import PreparedImages
from .limits import (MAX_FILE_BYTES, MAX_REQUEST_BYTES, BadRequest, Busy, Forbidden,
                     LengthRequired, Refusal, TooLarge)
from .workers import Admission, Workers

STATIC_DIR = Path(__file__).resolve().parent / "static"
_CONTENT_TYPES = {".html": "text/html; charset=utf-8", ".css": "text/css; charset=utf-8",
                  ".js": "text/javascript; charset=utf-8"}
# The page may load nothing from elsewhere; the browser enforces it.
_HEADERS = {"Content-Security-Policy": "default-src 'self'; img-src 'self' data:; "
                                       "base-uri 'none'; form-action 'none'",
            "X-Content-Type-Options": "nosniff", "Cache-Control": "no-store"}


def _static_files():
    """URL path -> file, for the files of static/. Requests are looked up here by
    name and never joined onto the folder, so no path can reach outside it."""
    files = {"/" + path.name: path for path in STATIC_DIR.iterdir()
             if path.is_file() and path.suffix in _CONTENT_TYPES}
    files["/"] = files["/index.html"]
    return files


class PageServer(HTTPServer):
    """The page's server: a thread for each connection, at most limits.connections
    of them; a connection beyond gets 503 from the accepting thread, at once."""

    request_queue_size = 128  # connections the system holds until they are accepted

    def __init__(self, address, limits, token_wanted=False):
        super().__init__(address, _Handler)
        self.limits = limits
        self.access = Access.for_address(self.server_address[0], self.server_address[1],
                                         token_wanted)
        self._connections = threading.BoundedSemaphore(limits.connections)
        self._busy_answer = _busy_answer(limits.connections)
        # Segmentations and previews may take half and a quarter of the connections,
        # so that the page, the sample and cancelling always find one.
        self.admissions = {"segment": Admission(max(1, limits.connections // 2),
                                                "segmentations"),
                           "preview": Admission(max(1, limits.connections // 4), "previews")}
        self.segmenting = Workers(limits.workers, limits.deadline)
        self.running = streaming.Running()
        self.prepared = PreparedImages(limits.prepared_bytes)
        self.static_files = _static_files()

    def process_request(self, request, client_address):
        if self._connections.acquire(blocking=False):
            try:
                threading.Thread(target=self._serve_connection,
                                 args=(request, client_address), daemon=True).start()
                return
            except RuntimeError:  # the system has no thread to spare
                self._connections.release()
        connections.refuse_at_once(request, self._busy_answer)
        self.shutdown_request(request)

    def _serve_connection(self, request, client_address):
        try:
            self.finish_request(request, client_address)
        except Exception:
            self.handle_error(request, client_address)
        finally:
            self.shutdown_request(request)
            self._connections.release()


def _busy_answer(count):
    body = json.dumps({"error": f"the server is serving {count} connections, its limit; "
                                "try again in a moment"}).encode()
    headers = {"Content-Type": "application/json", "Content-Length": str(len(body)),
               **Busy.headers, **_HEADERS, "Connection": "close"}
    return ("HTTP/1.0 503 Service Unavailable\r\n"
            + "".join(f"{name}: {value}\r\n" for name, value in headers.items())
            + "\r\n").encode("latin-1") + body


@functools.cache
def _sample_answer():
    return jobs.sample()  # the same scene every time


def _sample(request):
    return _sample_answer()


def _defaults(request):
    return {"spacing": _defaults_module.SPACING, "pressure": _defaults_module.PRESSURE,
            "solver": _defaults_module.SOLVER, "solvers": list(_defaults_module.SOLVERS),
            "fewest_seeds": _defaults_module.FEWEST_SEEDS,
            "sweep_spacings": list(_defaults_module.SWEEP_SPACINGS),
            "sweep_pressures": list(_defaults_module.SWEEP_PRESSURES)}


def _preview(request):
    return jobs.preview(payload.image_file(request.json_body()))


def _segment_request(request):
    """The image file's bytes and the checked settings of a segment body."""
    fields = request.json_body()
    settings = payload.segment_settings(fields)
    return payload.image_file(fields), settings


def _segment(request):
    data, settings = _segment_request(request)
    with request.turn() as watch:
        return jobs.segment(request.server.prepared.image(data), settings, watch)


def _stream(request):
    data, settings = _segment_request(request)
    request.start_stream()
    with request.turn() as watch:
        streaming.stream(request.write_flushed, request.server.running,
                         request.server.prepared.image(data), settings, watch)


def _cancel(request):
    fields = request.json_body()
    payload.check_fields(fields, ("id",))
    if not isinstance(fields.get("id"), str):
        raise BadRequest('give the id of the stream as "id"')
    return {"cancelled": request.server.running.cancel(fields["id"])}


def _sweep(request):
    fields = request.json_body()
    seeds, spacings, pressures = sweeping.settings(fields)
    data = payload.image_file(fields)
    with request.turn():  # one worker's turn: the sweep bounds its own threads
        return sweeping.run(request.server.prepared.image(data), seeds, spacings, pressures)


_API = {("GET", "/api/sample"): _sample, ("GET", "/api/defaults"): _defaults, ("POST", "/api/image"): _preview,
        ("POST", "/api/segment"): _segment, ("POST", "/api/segment/stream"): _stream,
        ("POST", "/api/cancel"): _cancel, ("POST", "/api/sweep"): _sweep,
        ("POST", "/api/polygon"): lambda request: annotations.polygon(request.json_body()),
        ("POST", "/api/labels"): lambda request: annotations.labels(request.json_body())}
_API_PATHS = {path for _, path in _API}
# The routes whose requests are admitted a limited number at a time (workers.py).
_ADMISSIONS = {("POST", "/api/image"): "preview", ("POST", "/api/segment"): "segment",
               ("POST", "/api/segment/stream"): "segment", ("POST", "/api/sweep"): "segment"}


class _Handler(BaseHTTPRequestHandler):
    server_version = "snake-page"

    def setup(self):
        limits = self.server.limits
        self.connection = self.request
        self.connection.settimeout(limits.idle)
        self.rfile = io.BufferedReader(
            connections.RequestReader(self.connection, limits.idle, limits.request))
        self.wfile = connections.Writer(self.connection)
        # What the answer to a request cut short before its first line needs.
        self.requestline, self.request_version, self.command = "", "HTTP/1.0", None
        self._streaming = self._body_read = False
        self._length = 0

    def handle(self):
        try:
            super().handle()
        except Refusal as refusal:  # too slow to send its request line or headers
            self._refuse(refusal)
        except OSError:  # the client went away
            pass

    def finish(self):
        if not self._body_read and self._has_body():
            connections.close_unread(self.connection)
        super().finish()

    def _has_body(self):
        headers = getattr(self, "headers", None)
        return headers is None or "Transfer-Encoding" in headers or \
            headers.get("Content-Length", "0").strip() != "0"

    def do_GET(self):
        self._route("GET")

    def do_POST(self):
        self._route("POST")

    def _route(self, method):
        url = urlsplit(self.path)
        route = (method, url.path)
        static = self.server.static_files
        try:
            if not self.server.access.allows(self.headers, url.query):
                raise Forbidden("this server asks for its access token: open the address "
                                "that it printed when it started")
            if route in _API:
                self._length = self._declared_length() if method == "POST" else 0
                admission = self.server.admissions.get(_ADMISSIONS.get(route))
                with admission.place() if admission else contextlib.nullcontext():
                    self._answer(_API[route])
            elif method == "GET" and url.path in static:
                if self.server.access.in_query(url.query):
                    self._send_cookie_and_go_to(url.path)
                else:
                    self._send(200, static[url.path].read_bytes(),
                               _CONTENT_TYPES[static[url.path].suffix])
            elif url.path in static or url.path in _API_PATHS:
                self._send_json(405, {"error": f"{method} is not allowed on {url.path}"})
            else:
                self._send_json(404, {"error": f"nothing at {url.path}"})
        except Refusal as refusal:
            self._refuse(refusal)

    def _answer(self, call):
        try:
            answer = call(self)
            if not self._streaming:
                self._send_json(200, answer)
        except Refusal as refusal:
            self._refuse(refusal)
        except OSError:  # the client went away
            self.close_connection = True
        except Exception:  # the request fails, the server carries on
            self.log_error("%s", traceback.format_exc())
            if not self._streaming:
                self._send_json(500, {"error": "the server failed on this request; see its log"})

    def _refuse(self, refusal):
        """Answers a refusal: its status, or an error line in a stream under way."""
        try:
            if self._streaming:
                self.write_flushed(streaming.line({"type": "error", "error": str(refusal)}))
            else:
                self._send_json(refusal.status, {"error": str(refusal)}, refusal.headers)
        except OSError:  # the client went away
            self.close_connection = True

    def turn(self):
        """The request's turn to segment (workers.py): waits for it, yields the step
        watch that stops the segmentation at its deadline or when the client goes."""
        return self.server.segmenting.turn(lambda: connections.has_gone(self.connection))

    def _send_cookie_and_go_to(self, path):
        self.send_response(303)
        self.send_header("Location", path)
        self.send_header("Set-Cookie", self.server.access.cookie())
        self.send_header("Content-Length", "0")
        for name, value in _HEADERS.items():
            self.send_header(name, value)
        self.end_headers()

    def start_stream(self):
        """Sends the headers of a streamed answer: NDJSON until the connection closes."""
        self._streaming = True
        self.close_connection = True
        self.send_response(200)
        self.send_header("Content-Type", "application/x-ndjson")
        for name, value in _HEADERS.items():
            self.send_header(name, value)
        self.end_headers()
        self.wfile.flush()

    def write_flushed(self, data):
        self.wfile.write(data)
        self.wfile.flush()

    def _declared_length(self):
        """The body's length from the headers, refused when missing, malformed or over
        the limit: before any of the body is read."""
        if "Transfer-Encoding" in self.headers:
            raise LengthRequired("send the body with a Content-Length (a body in chunks is "
                                 "not taken)")
        values = {value.strip() for value in self.headers.get_all("Content-Length", [])}
        if not values:
            raise LengthRequired("the request has no Content-Length")
        (value, *others) = values
        if others or not (value.isascii() and value.isdigit()):
            raise BadRequest(f"the Content-Length {', '.join(sorted(values))!r} is not one "
                             "number of bytes")
        if len(value) > len(str(MAX_REQUEST_BYTES)) or int(value) > MAX_REQUEST_BYTES:
            size = value if len(value) <= 20 else value[:20] + "…"
            raise TooLarge(f"the request is {size} bytes, more than the limit of "
                           f"{MAX_REQUEST_BYTES} (an image file of {MAX_FILE_BYTES} bytes at most)")
        return int(value)

    def json_body(self):
        body = self.rfile.read(self._length)
        self._body_read = True
        if len(body) < self._length:
            raise BadRequest(f"the request's body ended after {len(body)} of its "
                             f"{self._length} bytes")
        return payload.parse_body(body)

    def log_message(self, format, *args):
        super().log_message("%s", self.server.access.redact(format % args))

    def _send_json(self, status, body, headers=None):
        self._send(status, json.dumps(body, allow_nan=False).encode(), "application/json",
                   headers)

    def _send(self, status, data, content_type, headers=None):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        for name, value in {**_HEADERS, **(headers or {})}.items():
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(data)


def address_to_open(server):
    host, port = server.server_address[:2]
    if host in ("0.0.0.0", ""):  # every address of this machine: name it
        host = socket.gethostname()
    token = server.access.token
    return f"http://{host}:{port}/" + (f"?token={token}" if token else "")


_M_ARENA_MAX = -8  # glibc's mallopt parameter


def _share_memory_arenas():
    """glibc gives threads memory arenas of their own, up to eight per core, and each
    keeps what its threads once needed: with a thread per connection the server's
    resident memory crept up for minutes under the load test, and stays flat with two
    arenas at the same speed (the Python work of the requests sets that)."""
    try:
        ctypes.CDLL(None).mallopt(_M_ARENA_MAX, 2)
    except AttributeError:  # not glibc
        pass


def serve(host, port, limits, token_wanted=False):
    """Serves until interrupted or terminated; prints the address to open first."""
    # A terminated server stops as an interrupted one does.
    signal.signal(signal.SIGTERM, signal.default_int_handler)
    _share_memory_arenas()
    with PageServer((host, port), limits, token_wanted) as server:
        print(f"Serving the snake page on {address_to_open(server)} (Ctrl-C stops it)",
              flush=True)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass
    # Segmentations still running are not waited for. They cannot be stopped from
    # outside their threads, and the interpreter's normal exit would end those
    # threads inside the library's frames, which aborts the process.
    sys.stdout.flush()
    sys.stderr.flush()
    os._exit(0)
