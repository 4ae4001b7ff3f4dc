"""The page's server against clients that are slow, greedy, malformed or gone, and
its stop: python3 -m snake serve with small limits, spoken to over raw sockets."""

import json
import os
import signal
import socket
import threading
import time

import pytest

from conftest import SCENES
from snake._web.limits import MAX_REQUEST_BYTES
from web_server import (encoded_file, read_answer, request_bytes, running_server,
                        slow_evolution)

IDLE, WHOLE, CONNECTIONS = 1.0, 2.0, 8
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
    ("a length of eighty digits", HEAD + f"Content-Length: {'9' * 80}\r\n\r\n", 413,
     "more than the limit"),
    ("no length", HEAD + "\r\n{}", 411, "the request has no Content-Length"),
    ("a body in chunks", HEAD + "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n", 411,
     "a body in chunks is not taken"),
    ("a length that is no number", HEAD + "Content-Length: 12abc\r\n\r\n", 400,
     "'12abc' is not one number of bytes"),
    ("a negative length", HEAD + "Content-Length: -5\r\n\r\n", 400, "is not one number"),
    ("two lengths", HEAD + "Content-Length: 5\r\nContent-Length: 6\r\n\r\n", 400,
     "'5, 6' is not one number"),
]


@pytest.mark.parametrize("case, sent, status, words", REFUSED_BY_THEIR_HEADERS,
                         ids=[case[0] for case in REFUSED_BY_THEIR_HEADERS])
def test_a_body_refused_by_its_headers_is_answered_at_once_and_not_read(server, case, sent,
                                                                        status, words):
    connection = server.connect(sent.encode())
    with connection:
        # Answered while the client still owes the body, before any time limit.
        answered, headers, body = read_answer(connection)
    assert (answered, words in error_of(body)) == (status, True), body


def test_a_body_shorter_than_its_length_is_refused(server):
    connection = server.connect((HEAD + "Content-Length: 10\r\n\r\n{\"a\"").encode())
    with connection:
        connection.shutdown(socket.SHUT_WR)
        status, _, body = read_answer(connection)
    assert (status, error_of(body)) == (400, "the request's body ended after 4 of its 10 bytes")


def cut_off(server, first, trickle):
    """Sends first, then a byte of trickle a third of the idle limit apart until the
    server answers; returns (status, error, seconds from the first byte)."""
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
        status, _, body = read_answer(connection, answer)
    return status, error_of(body), time.monotonic() - started


SLOW_CLIENTS = [
    # (case, first bytes, bytes that follow one at a time, limit, words of the error)
    ("its request line stalls", b"POST /api/seg", b"", IDLE, f"nothing came for {IDLE:g} s"),
    ("its headers stall", HEAD.encode() + b"Content-Le", b"", IDLE, "nothing came for"),
    ("its body stalls", (HEAD + "Content-Length: 100\r\n\r\n{\"ima").encode(), b"", IDLE,
     "nothing came for"),
    ("its headers trickle in", b"GET /api/defaults HTTP/1.1\r\n", b"X-Slow: " + b"a" * 1000,
     WHOLE, f"did not arrive whole within {WHOLE:g} s"),
    ("its body trickles in", (HEAD + "Content-Length: 1000\r\n\r\n").encode(), b" " * 1000, WHOLE,
     "did not arrive whole"),
]


def test_a_slow_client_is_cut_off_at_its_limit_with_408(server):
    outcomes = {}

    def run(case, first, trickle):
        outcomes[case] = cut_off(server, first, trickle)

    threads = [threading.Thread(target=run, args=case[:3]) for case in SLOW_CLIENTS]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for case, _, _, limit, words in SLOW_CLIENTS:
        status, error, seconds = outcomes[case]
        assert (status, words in error) == (408, True), (case, error)
        assert 0.8 * limit <= seconds < limit + FREED_WITHIN, (case, seconds)
    assert server.request("GET", "/api/defaults").status == 200


def server_threads(server):
    return len(os.listdir(f"/proc/{server.process.pid}/task"))


def test_connections_beyond_the_limit_get_503_at_once_and_the_threads_stay_bounded(server):
    assert server.request("GET", "/api/defaults").status == 200
    before = server_threads(server)
    # Connections that hold their thread, trickling a header byte now and then.
    held = [server.connect(b"GET /api/defaults HTTP/1.1\r\n") for _ in range(CONNECTIONS)]
    stop = threading.Event()

    def trickle():
        while not stop.wait(IDLE / 3):
            for connection in held:
                connection.send(b"X")

    trickler = threading.Thread(target=trickle)
    trickler.start()
    try:
        refused = [server.connect(b"GET /api/defaults HTTP/1.1\r\n\r\n") for _ in range(50)]
        answers = [read_answer(connection) for connection in refused]
        during = server_threads(server)
    finally:
        stop.set()
        trickler.join()
        for connection in held + refused:
            connection.close()
    for status, headers, body in answers:
        assert (status, headers.get("Retry-After")) == (503, "1"), body
        assert f"serving {CONNECTIONS} connections, its limit" in error_of(body)
    assert during <= before + CONNECTIONS
    started = time.monotonic()  # the threads of the closed connections end
    while server_threads(server) > before:
        assert time.monotonic() - started < FREED_WITHIN
        time.sleep(0.05)
    assert server.request("GET", "/api/defaults").status == 200


def start_stream(server, fields):
    """A streamed segmentation whose answer has begun: the connection."""
    connection = server.connect(request_bytes("/api/segment/stream", fields))
    head = b""
    while b"\r\n\r\n" not in head:
        head += connection.recv(1)
    assert head.startswith(b"HTTP/1.0 200"), head
    return connection


def test_segmentations_beyond_their_share_get_503_and_cheap_requests_still_come(server):
    """Half the connections may segment: one here, three waiting for the one worker."""
    streams = [start_stream(server, SLOW) for _ in range(CONNECTIONS // 2)]
    try:
        refused = server.post("/api/segment", DISK_FIELDS)
        assert (refused.status, refused.headers["Retry-After"]) == (503, "1"), refused.body
        assert "4 segmentations, its limit" in refused.json()["error"]
        for answer in (server.request("GET", "/api/sample"), server.request("GET", "/"),
                       server.post("/api/image", {"image": DISK_FIELDS["image"]})):
            assert answer.status == 200, answer.body[:300]
    finally:
        for connection in streams:
            connection.close()
    # The three that waited leave the queue, the one running stops at its next step.
    started = time.monotonic()
    while (answer := server.post("/api/segment", DISK_FIELDS)).status == 503:
        assert time.monotonic() - started < FREED_WITHIN
        time.sleep(0.05)
    assert answer.status == 200


@pytest.mark.parametrize("path", ["/api/segment/stream", "/api/segment"])
def test_a_client_that_leaves_frees_its_worker_within_a_step(server, path):
    if path.endswith("stream"):
        connection = start_stream(server, SLOW)
        while not connection.recv(1 << 16).startswith(b'{"type":"start"'):
            pass
    else:
        connection = server.connect(request_bytes(path, SLOW))
        time.sleep(1)  # the evolution is under way
    connection.close()
    started = time.monotonic()
    answer = server.post("/api/segment", DISK_FIELDS)
    assert answer.status == 200, answer.body[:300]
    assert time.monotonic() - started < FREED_WITHIN


def test_a_segmentation_past_its_deadline_is_stopped_with_a_clear_error(tmp_path):
    with running_server(tmp_path, workers=1, options=["--deadline", "1"]) as server:
        answer = server.post("/api/segment", SLOW)
        assert answer.status == 504, answer.body[:300]
        assert "ran longer than the limit of 1 s and was stopped after step" in \
            answer.json()["error"]
        connection = start_stream(server, SLOW)
        with connection:
            *_, last = read_answer(connection, b"HTTP/1.0 200 OK\r\n\r\n")[2].splitlines()
        assert json.loads(last)["type"] == "error"
        assert "ran longer than the limit of 1 s" in json.loads(last)["error"]
        started = time.monotonic()
        assert server.post("/api/segment", DISK_FIELDS).status == 200
        assert time.monotonic() - started < FREED_WITHIN


@pytest.mark.parametrize("signal_number", [signal.SIGINT, signal.SIGTERM])
def test_the_server_stops_at_once_during_a_segmentation(tmp_path, signal_number):
    with running_server(tmp_path, workers=1) as server:
        connection = start_stream(server, SLOW)
        with connection:
            server.process.send_signal(signal_number)
            assert server.process.wait(timeout=FREED_WITHIN) == 0
