"""The page's server against clients that are slow, greedy, malformed, half-closed or
gone, and its stop: python3 -m snake serve with small limits, spoken to over raw
sockets."""

import http.client
import json
import os
import random
import signal
import socket
import threading
import time

import pytest

from conftest import SCENES
from snake._web.limits import MAX_REQUEST_BYTES, MAX_SHAPES_BYTES, SEGMENTS_PER_WORKER
from web_server import (encoded_file, read_answer, request_bytes, running_server,
                        slow_evolution)

IDLE, WHOLE, CONNECTIONS = 1.0, 2.0, 16
DISK = SCENES[0]
DISK_FIELDS = {"image": encoded_file(DISK.image), "seeds": DISK.seeds, "spacing": DISK.spacing,
               "pressure": DISK.pressure}
SLOW = slow_evolution()
# Generous against the slow evolution's ten seconds, for a busy machine of two cores.
FREED_WITHIN = 3.0


@pytest.fixture(scope="module")
def server(tmp_path_factory):
    """One worker, so that a second segmentation waits for the first."""
    with running_server(tmp_path_factory.mktemp("strict"), workers=1, options=[
            "--connections", str(CONNECTIONS), "--idle-timeout", str(IDLE),
            "--request-timeout", str(WHOLE)]) as running:
        yield running


def error_of(body):
    return json.loads(body)["error"]


HEAD = "POST /api/segment HTTP/1.1\r\nHost: 127.0.0.1\r\n"
REFUSED_BY_THEIR_HEADERS = [
    # (case, what the client sends and then waits with, status, words of the error)
    ("a length far over the limit, and two bytes", HEAD + "Content-Length: 999999999999\r\n\r\n{}",
     413, f"is 999999999999 bytes, more than the limit of {MAX_REQUEST_BYTES}"),
    ("a length one over the limit", HEAD + f"Content-Length: {MAX_REQUEST_BYTES + 1}\r\n\r\n",
     413, "more than the limit"),
    ("a length over the limit of a body without an image",
     f"POST /api/labels HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: {MAX_SHAPES_BYTES + 1}"
     "\r\n\r\n", 413, f"more than the limit of {MAX_SHAPES_BYTES}"),
    ("no length", HEAD + "\r\n", 411, "the request has no Content-Length"),
    ("a body in chunks", HEAD + "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n", 411,
     "a body in chunks is not taken"),
    # The HTTP parser's own refusals: malformed.
    ("a length of eighty digits", HEAD + f"Content-Length: {'9' * 80}\r\n\r\n", 400,
     "the request is malformed"),
    ("a length that is no number", HEAD + "Content-Length: 12abc\r\n\r\n", 400, "malformed"),
    ("a negative length", HEAD + "Content-Length: -5\r\n\r\n", 400, "malformed"),
    ("two lengths", HEAD + "Content-Length: 5\r\nContent-Length: 6\r\n\r\n", 400, "malformed"),
    ("a request line that is not HTTP", "GET / and more HTTP/1.1\r\n\r\n", 400, "malformed"),
    ("a header line of 10000 bytes", HEAD + f"X-Long: {'a' * 10000}\r\n\r\n", 400, "malformed"),
    ("no Host", "POST /api/segment HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}", 400,
     "the request has no Host header"),
]


@pytest.mark.parametrize("case, sent, status, words", REFUSED_BY_THEIR_HEADERS,
                         ids=[case[0] for case in REFUSED_BY_THEIR_HEADERS])
def test_a_request_refused_by_its_headers_is_answered_at_once_and_not_read(server, case, sent,
                                                                           status, words):
    connection = server.connect(sent.encode())
    with connection:
        # Answered while the client still owes the body, before any time limit.
        answered, headers, body = read_answer(connection)
    assert (answered, words in error_of(body)) == (status, True), body
    assert "\n" not in error_of(body)


def test_a_client_expecting_100_continue_gets_it_once_its_request_passes_its_checks(server):
    expecting = HEAD + "Expect: 100-continue\r\n"
    refused = server.connect(f"{expecting}Content-Length: {MAX_REQUEST_BYTES + 1}\r\n\r\n".encode())
    with refused:
        assert refused.recv(1 << 16).startswith(b"HTTP/1.1 413")  # and no "100 Continue"
    head, _, body = request_bytes("/api/segment", DISK_FIELDS).partition(b"\r\n\r\n")
    connection = server.connect(head.replace(b"\r\nContent-Length", b"\r\nExpect: 100-continue"
                                             b"\r\nContent-Length") + b"\r\n\r\n")
    with connection:
        assert connection.recv(1 << 16) == b"HTTP/1.1 100 Continue\r\n\r\n"
        connection.sendall(body)
        connection.shutdown(socket.SHUT_WR)
        status, _, answer = read_answer(connection)
    assert status == 200 and json.loads(answer)["steps"] > 0


def test_a_body_shorter_than_its_length_is_refused(server):
    connection = server.connect((HEAD + "Content-Length: 10\r\n\r\n{\"a\"").encode())
    with connection:
        connection.shutdown(socket.SHUT_WR)
        status, _, body = read_answer(connection)
    assert (status, error_of(body)) == (400, "the request's body ended after 4 of its 10 bytes")


def cut_off(server, first, trickle):
    """Sends first, then a byte of trickle a third of the idle limit apart until the
    server answers or closes; returns (status or None, error, seconds from the first
    byte)."""
    connection = server.connect(first)
    started = time.monotonic()
    with connection:
        connection.settimeout(IDLE / 3)
        answer = b""
        for byte in trickle:
            try:
                answer = connection.recv(1 << 16)
                break
            except TimeoutError:
                connection.send(bytes([byte]))
        connection.settimeout(30)
        status, _, body = read_answer(connection, answer) if answer or connection.recv(
            1, socket.MSG_PEEK) else (None, None, b'{"error": null}')
    return status, error_of(body), time.monotonic() - started


SLOW_CLIENTS = [
    # (case, first bytes, bytes that follow one at a time, limit, status, words of the error)
    ("it sends nothing", b"", b"", IDLE, None, None),
    ("its request line stalls", b"POST /api/seg", b"", IDLE, 408, f"nothing came for {IDLE:g} s"),
    ("its headers stall", HEAD.encode() + b"Content-Le", b"", IDLE, 408, "nothing came for"),
    ("its body stalls", (HEAD + "Content-Length: 100\r\n\r\n{\"ima").encode(), b"", IDLE, 408,
     "nothing came for"),
    ("its headers trickle in", b"GET /api/defaults HTTP/1.1\r\n", b"X-Slow: " + b"a" * 1000,
     WHOLE, 408, f"did not arrive whole within {WHOLE:g} s"),
    ("its body trickles in", (HEAD + "Content-Length: 1000\r\n\r\n").encode(), b" " * 1000, WHOLE,
     408, "did not arrive whole"),
]


def server_threads(server):
    return len(os.listdir(f"/proc/{server.process.pid}/task"))


def test_a_slow_client_is_cut_off_at_its_limit_and_holds_no_thread(server):
    assert server.request("GET", "/api/defaults").status == 200
    before = server_threads(server)
    outcomes, during = {}, []

    def run(case, first, trickle):
        outcomes[case] = cut_off(server, first, trickle)

    threads = [threading.Thread(target=run, args=case[:3]) for case in SLOW_CLIENTS]
    for thread in threads:
        thread.start()
    time.sleep(IDLE / 2)
    during.append(server_threads(server))
    # Others are answered meanwhile.
    assert server.request("GET", "/api/defaults").status == 200
    for thread in threads:
        thread.join()
    for case, _, _, limit, status, words in SLOW_CLIENTS:
        answered, error, seconds = outcomes[case]
        assert answered == status and (error is None if words is None else words in error), \
            (case, error)
        assert 0.8 * limit <= seconds < limit + FREED_WITHIN, (case, seconds)
    assert during[0] == before  # no thread for a connection
    assert server.request("GET", "/api/defaults").status == 200


def test_requests_beyond_the_connection_limit_get_503_at_once(server):
    assert server.request("GET", "/api/defaults").status == 200
    # Connections that hold on, trickling a header byte now and then.
    held = [server.connect(b"GET /api/defaults HTTP/1.1\r\n") for _ in range(CONNECTIONS)]
    stop = threading.Event()

    def trickle():
        while not stop.wait(IDLE / 3):
            for connection in held:
                connection.send(b"X")

    trickler = threading.Thread(target=trickle)
    trickler.start()
    try:
        time.sleep(0.2)
        refused = [server.connect(b"GET /api/defaults HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                   for _ in range(50)]
        answers = [read_answer(connection) for connection in refused]
    finally:
        stop.set()
        trickler.join()
        for connection in held + refused:
            connection.close()
    for status, headers, body in answers:
        assert (status, headers.get("Retry-After")) == (503, "1"), body
        assert f"serving {CONNECTIONS} connections, its limit" in error_of(body)
    started = time.monotonic()
    while (answer := server.request("GET", "/api/defaults")).status == 503:
        assert time.monotonic() - started < FREED_WITHIN
        time.sleep(0.05)
    assert answer.status == 200


def test_a_client_that_reads_nothing_of_its_answer_is_dropped_at_the_idle_limit(server):
    """A polygon of 3000 random corners: an answer of many megabytes of contour pixels,
    more than the connection holds unread."""
    rng = random.Random(1)
    fields = {"width": 2048, "height": 2048,
              "points": [[rng.uniform(0, 2047), rng.uniform(0, 2047)] for _ in range(3000)]}
    connection = socket.socket()
    connection.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    connection.connect(("127.0.0.1", server.port))
    with connection:
        connection.sendall(request_bytes("/api/polygon", fields))
        time.sleep(IDLE + FREED_WITHIN)
        connection.settimeout(30)
        received = b""
        try:
            while piece := connection.recv(1 << 16):
                received += piece
        except ConnectionResetError:
            pass
    head, _, body = received.partition(b"\r\n\r\n")
    assert head.startswith(b"HTTP/1.1 200")
    length = int(next(line.split(b": ")[1] for line in head.split(b"\r\n")
                      if line.lower().startswith(b"content-length")))
    assert len(body) < length  # the rest was dropped with the connection
    assert server.request("GET", "/api/defaults").status == 200


def test_a_connection_is_kept_for_the_next_request(server):
    connection = http.client.HTTPConnection("127.0.0.1", server.port, timeout=30)
    sockets = []
    try:
        for path in ("/api/defaults", "/api/sample", "/api/defaults"):
            connection.request("GET", path)
            response = connection.getresponse()
            assert response.status == 200 and response.read()
            sockets.append(connection.sock)
    finally:
        connection.close()
    assert sockets[0] is sockets[1] is sockets[2]


@pytest.mark.parametrize("version", ["1.1", "1.0"])
def test_a_client_that_half_closes_after_its_request_gets_its_answer(server, version):
    sent = request_bytes("/api/segment", DISK_FIELDS).replace(b"HTTP/1.1", f"HTTP/{version}".encode(), 1)
    connection = server.connect(sent)
    with connection:
        connection.shutdown(socket.SHUT_WR)
        status, _, body = read_answer(connection)
    assert status == 200, body[:300]
    assert json.loads(body)["steps"] > 0


def start_stream(server, fields, path="/api/segment/stream"):
    """A streamed segmentation whose answer has begun (or any request sent): the
    connection."""
    connection = server.connect(request_bytes(path, fields))
    if path.endswith("stream"):
        head = b""
        while b"\r\n\r\n" not in head:
            head += connection.recv(1)
        assert head.startswith(b"HTTP/1.1 200"), head
    return connection


def test_segmentations_beyond_their_share_get_503_and_cheap_requests_still_come(server):
    """8 segmentations a worker are taken on: one runs here, seven wait for it."""
    taken = SEGMENTS_PER_WORKER
    streams = [start_stream(server, SLOW) for _ in range(taken)]
    try:
        refused = server.post("/api/segment", DISK_FIELDS)
        assert (refused.status, refused.headers["Retry-After"]) == (503, "1"), refused.body
        assert f"{taken} segmentations, its limit" in refused.json()["error"]
        for answer in (server.request("GET", "/api/sample"), server.request("GET", "/"),
                       server.request("GET", "/api/defaults"),
                       server.post("/api/cancel", {"id": "none"})):
            assert answer.status == 200, answer.body[:300]
    finally:
        for connection in streams:
            connection.close()
    # Those that waited leave the line, the one running stops at its next step.
    started = time.monotonic()
    while (answer := server.post("/api/segment", DISK_FIELDS)).status == 503:
        assert time.monotonic() - started < FREED_WITHIN
        time.sleep(0.05)
    assert answer.status == 200


SWEEP_OF_THE_COMB = {"image": SLOW["image"], "seeds": SLOW["seeds"], "spacings": [2],
                     "pressures": [0, 0.01, 0.02, 0.03, 0.04, 0.05, 0.06, 0.07]}


@pytest.mark.parametrize("path, fields", [("/api/segment/stream", SLOW), ("/api/segment", SLOW),
                                          ("/api/sweep", SWEEP_OF_THE_COMB)])
def test_a_client_that_leaves_frees_its_worker_within_a_step(server, path, fields):
    connection = start_stream(server, fields, path)
    if path.endswith("stream"):
        received = b""
        while b'{"type":"start"' not in received:
            received += connection.recv(1 << 16)
    else:
        time.sleep(1)  # the evolution is under way
    connection.close()
    started = time.monotonic()
    answer = server.post("/api/segment", DISK_FIELDS)
    assert answer.status == 200, answer.body[:300]
    assert time.monotonic() - started < FREED_WITHIN


def test_a_small_segmentation_takes_its_turn_between_the_trials_of_a_sweep(server):
    """Eight trials of most of a second each on the one worker: the segmentation
    sent after the sweep began is answered before the sweep is."""
    sweep = start_stream(server, SWEEP_OF_THE_COMB, "/api/sweep")
    with sweep:
        time.sleep(0.5)
        answer = server.post("/api/segment", DISK_FIELDS)
        assert answer.status == 200, answer.body[:300]
        sweep.setblocking(False)
        with pytest.raises(BlockingIOError):
            sweep.recv(1)  # no answer yet
        sweep.setblocking(True)
        status, _, body = read_answer(sweep)
    assert status == 200 and len(json.loads(body)["trials"]) == 8


def labels_of_squares(count):
    """A label image of `count` squares at the pixel limit: some 12 ms a square."""
    return {"width": 2048, "height": 2048, "polygons": [
        [[x, 0], [x + 3, 0], [x + 3, 3], [x, 3]] for x in range(0, 4 * count, 4)]}


def test_work_past_its_deadline_is_stopped_with_a_clear_error(tmp_path):
    with running_server(tmp_path, workers=1, options=["--deadline", "1"]) as server:
        for path, fields, what in [("/api/segment", SLOW, "segmentation"),
                                   ("/api/sweep", dict(SWEEP_OF_THE_COMB, spacings=[1]), "sweep"),
                                   ("/api/labels", labels_of_squares(500), "label image")]:
            answer = server.post(path, fields)
            assert answer.status == 504, (path, answer.body[:300])
            assert f"the {what} ran longer than the limit of 1 s and was stopped" in \
                answer.json()["error"]
        connection = start_stream(server, SLOW)
        with connection:
            *_, last = read_answer(connection, b"HTTP/1.1 200 OK\r\n"
                                   b"Transfer-Encoding: chunked\r\n\r\n")[2].splitlines()
        assert json.loads(last)["type"] == "error"
        assert "ran longer than the limit of 1 s" in json.loads(last)["error"]
        started = time.monotonic()
        assert server.post("/api/segment", DISK_FIELDS).status == 200
        assert time.monotonic() - started < FREED_WITHIN


@pytest.mark.parametrize("signal_number", [signal.SIGINT, signal.SIGTERM])
def test_the_server_stops_at_once_during_its_work(tmp_path, signal_number):
    with running_server(tmp_path, workers=1) as server:
        streams = [start_stream(server, SLOW) for _ in range(2)]  # one runs, one waits
        server.process.send_signal(signal_number)
        assert server.process.wait(timeout=FREED_WITHIN) == 0
        for connection in streams:
            connection.close()
    assert "Traceback" not in server.log.read_text()
