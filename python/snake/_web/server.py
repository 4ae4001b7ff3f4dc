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
Refused input gets 400 and {"error": "one line"} (payload.py, limits.py).

Every request runs in a thread of its own; at most `segmentations` of them segment at
once (the others wait), which bounds the memory that large images take.
"""

import json
import signal
import threading
import traceback
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path
from urllib.parse import urlsplit

from .. import _defaults as _defaults_module
from . import annotations, images, jobs, payload, streaming, sweeping
from .limits import MAX_FILE_BYTES, MAX_REQUEST_BYTES, BadRequest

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


class PageServer(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, segmentations):
        super().__init__(address, _Handler)
        self.segmenting = threading.BoundedSemaphore(segmentations)
        self.running = streaming.Running()
        self.static_files = _static_files()


def _sample(request):
    return jobs.sample()


def _defaults(request):
    return {"spacing": _defaults_module.SPACING, "pressure": _defaults_module.PRESSURE,
            "solver": _defaults_module.SOLVER, "solvers": list(_defaults_module.SOLVERS),
            "fewest_seeds": _defaults_module.FEWEST_SEEDS,
            "sweep_spacings": list(_defaults_module.SWEEP_SPACINGS),
            "sweep_pressures": list(_defaults_module.SWEEP_PRESSURES)}


def _preview(request):
    return jobs.preview(payload.image_file(request.json_body()))


def _segment_request(request):
    """The decoded grey image and the checked settings of a segment body."""
    fields = request.json_body()
    settings = payload.segment_settings(fields)
    return images.decode_grey(payload.image_file(fields)), settings


def _segment(request):
    grey, settings = _segment_request(request)
    with request.server.segmenting:
        return jobs.segment(grey, settings)


def _stream(request):
    grey, settings = _segment_request(request)
    request.start_stream()
    with request.server.segmenting:
        streaming.stream(request.write_flushed, request.server.running, grey, settings)


def _cancel(request):
    fields = request.json_body()
    payload.check_fields(fields, ("id",))
    if not isinstance(fields.get("id"), str):
        raise BadRequest('give the id of the stream as "id"')
    return {"cancelled": request.server.running.cancel(fields["id"])}


def _sweep(request):
    fields = request.json_body()
    seeds, spacings, pressures = sweeping.settings(fields)
    grey = images.decode_grey(payload.image_file(fields))
    with request.server.segmenting:  # one slot: the sweep bounds its own threads
        return sweeping.run(grey, seeds, spacings, pressures)


_API = {("GET", "/api/sample"): _sample, ("GET", "/api/defaults"): _defaults, ("POST", "/api/image"): _preview,
        ("POST", "/api/segment"): _segment, ("POST", "/api/segment/stream"): _stream,
        ("POST", "/api/cancel"): _cancel, ("POST", "/api/sweep"): _sweep,
        ("POST", "/api/polygon"): lambda request: annotations.polygon(request.json_body()),
        ("POST", "/api/labels"): lambda request: annotations.labels(request.json_body())}
_API_PATHS = {path for _, path in _API}


class _Handler(BaseHTTPRequestHandler):
    server_version = "snake-page"

    def do_GET(self):
        self._route("GET")

    def do_POST(self):
        self._route("POST")

    def _route(self, method):
        path = urlsplit(self.path).path
        static = self.server.static_files
        self._streaming = False
        if (method, path) in _API:
            self._answer(_API[method, path])
        elif method == "GET" and path in static:
            self._send(200, static[path].read_bytes(), _CONTENT_TYPES[static[path].suffix])
        elif path in static or path in _API_PATHS:
            self._send_json(405, {"error": f"{method} is not allowed on {path}"})
        else:
            self._send_json(404, {"error": f"nothing at {path}"})

    def _answer(self, call):
        try:
            answer = call(self)
            if not self._streaming:
                self._send_json(200, answer)
        except BadRequest as error:
            self._send_json(400, {"error": str(error)})
        except OSError:  # the client went away
            self.close_connection = True
        except Exception:  # the request fails, the server carries on
            self.log_error("%s", traceback.format_exc())
            if not self._streaming:
                self._send_json(500, {"error": "the server failed on this request; see its log"})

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

    def json_body(self):
        length = self.headers.get("Content-Length", "")
        if not (length.isascii() and length.isdigit()):
            raise BadRequest("the request has no Content-Length")
        length = int(length)
        if length > MAX_REQUEST_BYTES:
            self._discard(length)
            raise BadRequest(f"the request is {length} bytes, more than the limit of "
                             f"{MAX_REQUEST_BYTES} (an image file of {MAX_FILE_BYTES} "
                             "bytes at most)")
        return payload.parse_body(self.rfile.read(length))

    def _discard(self, length):
        """Reads a refused body: closing on unread data resets the connection, and the
        client would lose the answer."""
        while length > 0:
            chunk = self.rfile.read(min(length, 1 << 20))
            if not chunk:
                break
            length -= len(chunk)

    def _send_json(self, status, body):
        self._send(status, json.dumps(body, allow_nan=False).encode(), "application/json")

    def _send(self, status, data, content_type):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        for name, value in _HEADERS.items():
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(data)


def serve(host, port, segmentations):
    """Serves until interrupted or terminated; prints the address to open first."""
    # A terminated server stops as an interrupted one does.
    signal.signal(signal.SIGTERM, signal.default_int_handler)
    with PageServer((host, port), segmentations) as server:
        bound_host, bound_port = server.server_address[:2]
        print(f"Serving the snake page on http://{bound_host}:{bound_port}/ "
              "(Ctrl-C stops it)", flush=True)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass
