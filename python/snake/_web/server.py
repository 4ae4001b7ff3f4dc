"""The page's HTTP server: the static files, the JSON API and the worker pool.

GET  /                the page (and its other files in static/, by name)
GET  /api/sample      the sample scene: {name, width, height, colour, png}
POST /api/image       {image}: a PNG of the upload for the browser to show
POST /api/segment     {image, seeds, spacing, pressure}: contour, region and summary
Refused input gets 400 and {"error": "one line"} (payload.py, limits.py).
"""

import json
import multiprocessing
import os
import signal
import traceback
import threading
from concurrent.futures import ProcessPoolExecutor
from concurrent.futures.process import BrokenProcessPool
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path
from urllib.parse import urlsplit

from . import jobs, payload
from .images import PIXEL_LIMIT_VARIABLE
from .limits import MAX_FILE_BYTES, MAX_IMAGE_PIXELS, MAX_REQUEST_BYTES, BadRequest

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


def make_pool(workers):
    """Worker processes that each load the library once and run one request at a time.

    segment_detailed reads the library's lines by pointing fd 1 at a temporary file,
    which is process-wide; a process per running request gives each capture an fd 1
    of its own, so concurrent requests run in parallel and never mix their lines.
    The workers are spawned, not forked, because this process has serving threads.
    """
    os.environ[PIXEL_LIMIT_VARIABLE] = str(MAX_IMAGE_PIXELS)  # the workers inherit it
    return ProcessPoolExecutor(workers, mp_context=multiprocessing.get_context("spawn"),
                               initializer=jobs.start_worker)


class PageServer(ThreadingHTTPServer):
    def __init__(self, address, workers):
        super().__init__(address, _Handler)
        self.workers = workers
        self.pool = make_pool(workers)
        self._pool_lock = threading.Lock()
        self.static_files = _static_files()

    def replace_broken_pool(self, broken):
        """A worker that died (killed for lack of memory, say) breaks its whole pool;
        the requests after the one that failed get a fresh pool."""
        with self._pool_lock:
            if self.pool is broken:
                broken.shutdown(wait=False, cancel_futures=True)
                self.pool = make_pool(self.workers)

    def server_close(self):
        super().server_close()
        self.pool.shutdown(cancel_futures=True)


def _sample(request):
    return request.run(jobs.sample)


def _preview(request):
    return request.run(jobs.preview, payload.image_file(request.json_body()))


def _segment(request):
    fields = request.json_body()
    settings = payload.segment_settings(fields)
    return request.run(jobs.segment, payload.image_file(fields), *settings)


_API = {("GET", "/api/sample"): _sample, ("POST", "/api/image"): _preview,
        ("POST", "/api/segment"): _segment}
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
            self._send_json(200, call(self))
        except BadRequest as error:
            self._send_json(400, {"error": str(error)})
        except Exception:  # the request fails, the server carries on
            self.log_error("%s", traceback.format_exc())
            self._send_json(500, {"error": "the server failed on this request; see its log"})

    def run(self, job, *arguments):
        pool = self.server.pool
        try:
            return pool.submit(job, *arguments).result()
        except BrokenProcessPool:
            self.server.replace_broken_pool(pool)
            raise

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


def serve(host, port, workers):
    """Serves until interrupted or terminated; prints the address to open first."""
    # A terminated server stops as an interrupted one does, closing its workers.
    signal.signal(signal.SIGTERM, signal.default_int_handler)
    with PageServer((host, port), workers) as server:
        bound_host, bound_port = server.server_address[:2]
        print(f"Serving the snake page on http://{bound_host}:{bound_port}/ "
              "(Ctrl-C stops it)", flush=True)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass
