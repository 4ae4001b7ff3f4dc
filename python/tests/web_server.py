"""The page's server, started as `python3 -m snake serve`, and a client for the tests."""

import base64
import http.client
import json
import os
import re
import socket
import subprocess
import sys
import time
from contextlib import contextmanager
from dataclasses import dataclass
from pathlib import Path
from typing import Optional

import cv2
import numpy as np

PYTHON_DIR = Path(__file__).resolve().parent.parent
_ADDRESS = re.compile(r"http://[^\s:/]+:(\d+)/(?:\?token=([\w-]+))?")


@dataclass
class Answer:
    status: int
    headers: http.client.HTTPMessage
    body: bytes

    def json(self):
        return json.loads(self.body)


@dataclass
class Server:
    process: subprocess.Popen
    url: str  # as printed: with ?token=... when the server asks for one
    port: int
    log: Path
    token: Optional[str] = None

    def request(self, method, path, body=None, headers=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=120)
        try:
            connection.request(method, path, body=body, headers=headers or {})
            response = connection.getresponse()
            return Answer(response.status, response.headers, response.read())
        finally:
            connection.close()

    def post(self, path, fields):
        """POSTs fields as JSON (NaN and Infinity written as JavaScript would not)."""
        return self.request("POST", path, json.dumps(fields).encode(),
                            {"Content-Type": "application/json"})

    def connect(self, data=b"", timeout=30):
        """A raw connection to the server that has sent data."""
        connection = socket.create_connection(("127.0.0.1", self.port), timeout=timeout)
        connection.sendall(data)
        return connection


def dechunked(body):
    """The bytes of a body sent in chunks."""
    data = b""
    while True:
        size, _, body = body.partition(b"\r\n")
        if not int(size, 16):
            return data
        data, body = data + body[:int(size, 16)], body[int(size, 16) + 2:]


def read_answer(connection, data=b""):
    """(status, headers, body) of an answer read from a raw connection to its end,
    after the data already read; a "100 Continue" before it is passed over."""
    while piece := connection.recv(1 << 16):
        data += piece
    data = data.removeprefix(b"HTTP/1.1 100 Continue\r\n\r\n")
    head, _, body = data.partition(b"\r\n\r\n")
    status_line, *lines = head.decode("latin-1").split("\r\n")
    headers = dict(line.split(": ", 1) for line in lines)
    if headers.get("Transfer-Encoding") == "chunked":
        body = dechunked(body)
    return int(status_line.split()[1]), headers, body


def _wait_for_address(process, out, log):
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        match = _ADDRESS.search(out.read_text())
        if match:
            return match.group(0), int(match.group(1)), match.group(2)
        if process.poll() is not None:
            raise RuntimeError(f"the server stopped:\n{log.read_text()}")
        time.sleep(0.05)
    raise RuntimeError(f"the server printed no address:\n{log.read_text()}")


@contextmanager
def running_server(folder, workers=3, options=()):
    """`python3 -m snake serve --port 0 [options]` in a process of its own, stopped at
    the end.

    Its standard output goes to a file, not a pipe that nobody reads: the address line
    is read from there.
    """
    out, log = folder / "server.out", folder / "server.log"
    path = os.pathsep.join(filter(None, [str(PYTHON_DIR), os.environ.get("PYTHONPATH")]))
    with open(out, "wb") as stdout, open(log, "wb") as stderr:
        process = subprocess.Popen(
            [sys.executable, "-m", "snake", "serve", "--port", "0", "--workers", str(workers),
             *options],
            stdout=stdout, stderr=stderr, cwd=folder, env=dict(os.environ, PYTHONPATH=path))
    try:
        url, port, token = _wait_for_address(process, out, log)
        yield Server(process, url, port, log, token)
    finally:
        process.terminate()
        try:
            process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def encoded_file(image, extension=".png"):
    """The image written as a file of the given type, in base64."""
    ok, data = cv2.imencode(extension, image)
    assert ok
    return base64.b64encode(data.tobytes()).decode("ascii")


def decoded_data_url(url, flags=cv2.IMREAD_UNCHANGED):
    header, _, data = url.partition(",")
    assert header == "data:image/png;base64"
    return cv2.imdecode(np.frombuffer(base64.b64decode(data), np.uint8), flags)


def contour_mask(answer):
    """The contour of a segment answer as a bool rows x columns array."""
    mask = np.zeros((answer["height"], answer["width"]), dtype=bool)
    for x, y in answer["contour"]:
        mask[y, x] = True
    return mask


def request_bytes(path, fields):
    """A whole POST of fields as JSON, as a client sends it."""
    body = json.dumps(fields).encode()
    return (f"POST {path} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
            f"Content-Length: {len(body)}\r\n\r\n").encode() + body


def slow_evolution():
    """Segment fields of an evolution of some ten seconds in steps of a tenth: a comb
    of 40 teeth around a noisy 512 x 512 image, 40000 contour points at spacing 1, in
    the classic mode (the region force cuts the comb's loops and is done sooner)."""
    image = np.random.default_rng(1).normal(100, 10, (512, 512))
    seeds = []
    for tooth in range(40):
        x = 10 + 12 * tooth
        seeds += [(x, 10), (x, 500), (x + 6, 500), (x + 6, 10)]
    return {"image": encoded_file(np.clip(image, 0, 255).astype(np.uint8)), "seeds": seeds,
            "spacing": 1, "pressure": 0, "mode": "classic"}
