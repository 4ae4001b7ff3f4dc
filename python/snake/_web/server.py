"""The page's HTTP server, on aiohttp: the static files and the JSON API.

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
A request that is refused gets its status and {"error": "one line"} (replies.py), and
its connection is closed: 400 for input the server refuses (payload.py), 403 for a
request that is not the page's or lacks the access token (access.py), 404 and 405,
408 for a client too slow to send its request (connections.py), 411 and 413 for a
body whose length is missing or over the limit, 503 (with Retry-After) when the server
is at its limit of connections or of requests of that kind, 504 for work stopped at
its deadline (workers.py).

The event loop only reads requests and writes answers; their work runs on the worker
threads (workers.py), each request's pieces taking turns with the others'.
"""

import asyncio
import ctypes
import functools
from concurrent.futures import ThreadPoolExecutor
import logging
import resource
import signal
import socket
import sys
from pathlib import Path

from aiohttp import web

from .. import _defaults as _defaults_module
from . import annotations, connections, jobs, payload, replies, streaming, sweeping
from .access import Access, Origins
from .limits import (MAX_FILE_BYTES, MAX_REQUEST_BYTES, MAX_SHAPES_BYTES,
                     PICTURES_PER_WORKER, SEGMENTS_PER_WORKER, BadRequest, Busy,
                     Forbidden, LengthRequired, NotAllowed, NotFound, Refusal, RequestTimeout,
                     Stopping, TooLarge)
from .prepared import PreparedImages
from .workers import Admission, StepWatch, Workers

STATIC_DIR = Path(__file__).resolve().parent / "static"
_CONTENT_TYPES = {".html": "text/html", ".css": "text/css", ".js": "text/javascript"}
# The body of POST /api/cancel, {"id": ...}, is short.
_CANCEL_BYTES = 1024
# The status that the log gives a request whose client left before its answer.
_CLIENT_GONE = 499
# Threads that parse the bodies, so that reading a request never waits for a
# segmentation's turn: a body's parse is bounded by its size (0.1 s at most).
_READERS = 2
# How long the running requests get to end when the server stops.
_STOP_SECONDS = 2.0


def _static_files():
    """URL path -> (bytes, content type), for the files of static/. Requests are
    looked up here by name and never joined onto the folder, so no path can reach
    outside it."""
    files = {"/" + path.name: (path.read_bytes(), _CONTENT_TYPES[path.suffix])
             for path in STATIC_DIR.iterdir() if path.is_file() and path.suffix in _CONTENT_TYPES}
    files["/"] = files["/index.html"]
    return files


def _defaults():
    return {"spacing": _defaults_module.SPACING, "pressure": _defaults_module.PRESSURE,
            "solver": _defaults_module.SOLVER, "solvers": list(_defaults_module.SOLVERS),
            "mode": _defaults_module.MODE,
            "modes": [{"name": name, "title": title, "explanation": explanation}
                      for name, (title, explanation) in _defaults_module.MODE_WORDS.items()],
            "fewest_seeds": _defaults_module.FEWEST_SEEDS,
            "sweep_spacings": list(_defaults_module.SWEEP_SPACINGS),
            "sweep_pressures": list(_defaults_module.SWEEP_PRESSURES)}


async def _expect_later(request):
    """An "Expect: 100-continue" is answered once the request has passed its checks
    (PageServer._body), not before them."""


class PageServer:
    """The page's server: its limits, access, worker threads and routes."""

    def __init__(self, limits, access, origins):
        self.limits, self.access, self.origins = limits, access, origins
        self.log = replies.Log(access.redact)
        self.connections = connections.Count()
        self.workers = Workers(limits.workers)
        self.readers = ThreadPoolExecutor(_READERS, thread_name_prefix="snake-reader")
        self.admissions = {
            "segment": Admission(SEGMENTS_PER_WORKER * limits.workers, "segmentations"),
            "picture": Admission(PICTURES_PER_WORKER * limits.workers,
                                 "previews and drawings")}
        self.running = streaming.Running()
        self.prepared = PreparedImages(limits.prepared_bytes)
        self.static_files = _static_files()
        self._sample = replies.json_bytes(jobs.sample())  # the same scene every time
        self._defaults = replies.json_bytes(_defaults())
        self.app = web.Application(middlewares=[self._guard])
        self._add_routes()

    def _add_routes(self):
        routes = [("GET", "/api/sample", self._get_sample),
                  ("GET", "/api/defaults", self._get_defaults),
                  ("POST", "/api/image", self._preview), ("POST", "/api/segment", self._segment),
                  ("POST", "/api/segment/stream", self._stream),
                  ("POST", "/api/cancel", self._cancel), ("POST", "/api/sweep", self._sweep),
                  ("POST", "/api/polygon", self._polygon), ("POST", "/api/labels", self._labels)]
        routes += [("GET", path, self._get_file) for path in self.static_files]
        for method, path, handler in routes:
            self.app.router.add_route(method, path, handler, expect_handler=_expect_later)

    def connection(self, manager, loop):
        """A new connection's protocol (connections.py)."""
        return connections.Connection(manager, loop=loop, limits=self.limits,
                                      count=self.connections, log=self.log)

    # What every request passes first, and how its refusals are answered

    @web.middleware
    async def _guard(self, request, handler):
        protocol = request.protocol
        protocol.begin(request)
        try:
            self._check(request)
            response = await handler(request)
        except Refusal as refused:
            response = self._refused(refused)
        except web.HTTPException as refused:  # the router's 404 and 405
            kind = NotFound if refused.status == 404 else NotAllowed
            response = self._refused(kind(
                f"nothing at {request.path}" if kind is NotFound
                else f"{request.method} is not allowed on {request.path}"))
        except Stopping as stopping:
            response = self._refused(Busy(str(stopping)))
        except ConnectionError:  # the client has gone: nothing can be sent
            protocol.force_close()
            response = web.Response(status=_CLIENT_GONE)
        except Exception:  # the request fails, the server carries on
            self.log.failed(request)
            response = replies.refusal(500, "the server failed on this request; see its log")
        if protocol.half_closed:
            response.force_close()  # nothing more can come on it
        protocol.answer_begun = True
        return response

    def _check(self, request):
        if self.connections.open > self.limits.connections:
            raise Busy(f"the server is serving {self.limits.connections} connections, its "
                       "limit; try again in a moment")
        self.origins.check(request.method, request.headers)
        if not self.access.allows(request.headers, request.query_string):
            raise Forbidden("this server asks for its access token: open the address that "
                            "it printed when it started")

    def _refused(self, refused):
        self.log.refused(refused.status, str(refused))
        return replies.refusal(refused.status, str(refused), refused.headers)

    # Reading a body and running work

    async def _read(self, request, limit, take=lambda fields: fields):
        """take(fields) of the request's JSON body, on a reader thread: what the
        route needs of the body, which is not kept."""
        body = await self._body(request, limit)
        return await asyncio.get_running_loop().run_in_executor(
            self.readers, lambda: take(payload.parse_body(body)))

    async def _body(self, request, limit):
        """The body, read whole within the request's limits: its declared length
        refused before any of it is read when missing or over `limit`."""
        if "Transfer-Encoding" in request.headers:
            raise LengthRequired("send the body with a Content-Length (a body in chunks is "
                                 "not taken)")
        length = request.content_length
        if length is None:
            raise LengthRequired("the request has no Content-Length")
        if length > limit:
            raise TooLarge(f"the request is {length} bytes, more than the limit of {limit}"
                           + (f" (an image file of {MAX_FILE_BYTES} bytes at most)"
                              if limit == MAX_REQUEST_BYTES else ""))
        if request.headers.get("Expect", "").lower() == "100-continue":
            request.protocol.send_continue()
        body, read = bytearray(length), 0
        loop, idle, whole = asyncio.get_running_loop(), self.limits.idle, self.limits.request
        ends = request.protocol.request_began + whole
        while read < length:
            remaining = ends - loop.time()
            try:
                piece = await asyncio.wait_for(request.content.readany(),
                                               max(0, min(idle, remaining)))
            except asyncio.TimeoutError:
                raise RequestTimeout(f"the request did not arrive whole within {whole:g} s"
                                     if remaining <= idle else
                                     f"the request stalled: nothing came for {idle:g} s") from None
            if not piece:
                raise BadRequest(f"the request's body ended after {read} of its {length} bytes")
            body[read:read + len(piece)] = piece
            read += len(piece)
        return body

    def _watch(self, request, what="segmentation"):
        return StepWatch(self.limits.deadline, request.protocol.client_gone,
                         self.workers.stopping, what)

    async def _work(self, request, call):
        """call()'s result, from a worker thread, in the request's turn."""
        return await self.workers.run(request.protocol, call, request.protocol.client_gone)

    def _admitted(self, kind):
        return self.admissions[kind].place()

    # The routes

    async def _get_file(self, request):
        if self.access.in_query(request.query_string):
            # The token leaves the address bar for a cookie.
            return web.Response(status=303, headers={
                "Location": request.path, "Set-Cookie": self.access.cookie(), **replies.HEADERS})
        data, content_type = self.static_files[request.path]
        return web.Response(body=data, content_type=content_type, charset="utf-8",
                            headers=replies.HEADERS)

    async def _get_sample(self, request):
        return replies.answer(self._sample)

    async def _get_defaults(self, request):
        return replies.answer(self._defaults)

    async def _preview(self, request):
        with self._admitted("picture"):
            data = await self._read(request, MAX_REQUEST_BYTES, payload.image_file)
            return replies.answer(await self._work(
                request, lambda: replies.json_bytes(jobs.preview(data))))

    @staticmethod
    def _file_and_settings(fields):
        return payload.image_file(fields), payload.segment_settings(fields)

    async def _segment(self, request):
        with self._admitted("segment"):
            data, settings = await self._read(request, MAX_REQUEST_BYTES,
                                              self._file_and_settings)
            watch = self._watch(request)

            def run():
                image = self.prepared.image(data)
                watch.start()
                return replies.json_bytes(jobs.segment(image, settings, watch))

            return replies.answer(await self._work(request, run))

    async def _stream(self, request):
        with self._admitted("segment"):
            data, settings = await self._read(request, MAX_REQUEST_BYTES,
                                              self._file_and_settings)
            response = web.StreamResponse(headers={"Content-Type": "application/x-ndjson",
                                                   **replies.HEADERS})
            response.force_close()  # the stream ends with the connection
            await response.prepare(request)
            request.protocol.answer_begun = True
            request.protocol.probe = lambda: asyncio.ensure_future(response.write(b"\n"))
            write = streaming.writer(response, asyncio.get_running_loop(), self.limits.idle)
            watch = self._watch(request)

            def run():
                streaming.stream(write, self.running, lambda: self.prepared.image(data),
                                 settings, watch)

            try:
                await self._work(request, run)
            except (ConnectionError, Stopping):
                request.protocol.force_close()  # the stream ends unfinished
            return response

    async def _cancel(self, request):
        fields = await self._read(request, _CANCEL_BYTES)
        payload.check_fields(fields, ("id",))
        if not isinstance(fields.get("id"), str):
            raise BadRequest('give the id of the stream as "id"')
        return replies.answer(replies.json_bytes(
            {"cancelled": self.running.cancel(fields["id"])}))

    @staticmethod
    def _sweep_fields(fields):
        return payload.image_file(fields), sweeping.settings(fields)

    async def _sweep(self, request):
        with self._admitted("segment"):
            data, (seeds, spacings, pressures) = await self._read(
                request, MAX_REQUEST_BYTES, self._sweep_fields)

            def start():
                image = self.prepared.image(data)
                return image, sweeping.grid(image, seeds, spacings, pressures)

            image, calls = await self._work(request, start)
            watch = self._watch(request, "sweep")
            trials = await self.workers.run_all(
                request.protocol, [functools.partial(sweeping.trial, image, call, watch)
                                   for call in calls], request.protocol.client_gone)
            return replies.answer(await self._work(
                request, lambda: replies.json_bytes(sweeping.answer(image, seeds, trials))))

    async def _polygon(self, request):
        with self._admitted("picture"):
            fields = await self._read(request, MAX_SHAPES_BYTES)
            return replies.answer(await self._work(
                request, lambda: replies.json_bytes(annotations.polygon(fields))))

    async def _labels(self, request):
        with self._admitted("picture"):
            fields = await self._read(request, MAX_SHAPES_BYTES)
            watch = self._watch(request, "label image")
            return replies.answer(await self._work(
                request, lambda: replies.json_bytes(annotations.labels(fields, watch))))


def address_to_open(host, port, access):
    if host in ("0.0.0.0", "::", ""):  # every address of this machine: name it
        host = socket.gethostname()
    elif ":" in host:
        host = f"[{host}]"
    return f"http://{host}:{port}/" + (f"?token={access.token}" if access.token else "")


_M_ARENA_MAX = -8  # glibc's mallopt parameter


def _share_memory_arenas():
    """glibc gives threads memory arenas of their own, up to eight per core, and each
    keeps what its threads once needed: two arenas for all keep the server's resident
    memory flat at the same speed (the Python work of the requests sets that)."""
    try:
        ctypes.CDLL(None).mallopt(_M_ARENA_MAX, 2)
    except AttributeError:  # not glibc
        pass


def _allow_files(connections):
    """Raises the limit of open files to what the connections need, where the
    system allows it."""
    wanted = connections + 64  # the listening socket, the library's files, the log ...
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft != resource.RLIM_INFINITY and soft < wanted:
        resource.setrlimit(resource.RLIMIT_NOFILE, (
            wanted if hard == resource.RLIM_INFINITY else min(wanted, hard), hard))


async def _serve(host, port, limits, token_wanted):
    loop = asyncio.get_running_loop()
    stop = asyncio.Event()
    for signal_number in (signal.SIGINT, signal.SIGTERM):
        loop.add_signal_handler(signal_number, stop.set)
    listener = await loop.create_server(lambda: page.connection(runner.server, loop),
                                        host, port, backlog=128, start_serving=False)
    bound, bound_port = listener.sockets[0].getsockname()[:2]
    access = Access.for_address(bound, bound_port, token_wanted)
    page = PageServer(limits, access, Origins(bound, host))
    runner = web.AppRunner(page.app, access_log=None)
    await runner.setup()
    try:
        await listener.start_serving()
        print(f"Serving the snake page on {address_to_open(host, bound_port, access)} "
              "(Ctrl-C stops it)", flush=True)
        await stop.wait()
    finally:
        listener.close()
        # Work waiting is dropped and running calls end at their next step; then the
        # connections close, each after its answer or within a moment.
        stopped = loop.run_in_executor(None, page.workers.stop)
        await runner.server.shutdown(_STOP_SECONDS)
        await runner.cleanup()
        await stopped
        page.readers.shutdown()
        await listener.wait_closed()


def serve(host, port, limits, token_wanted=False):
    """Serves until interrupted or terminated; prints the address to open first."""
    logging.basicConfig(stream=sys.stderr, level=logging.INFO,
                        format="%(asctime)s %(message)s")
    _share_memory_arenas()
    _allow_files(limits.connections)
    asyncio.run(_serve(host, port, limits, token_wanted))
