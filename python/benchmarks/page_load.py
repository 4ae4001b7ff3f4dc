"""The page's server under load: many clients for a while against python3 -m snake serve
on the loopback address, each answer checked, with slow clients holding connections.

    SNAKE_LIBRARY=build/src/libsnake.so /usr/bin/python3 python/benchmarks/page_load.py \
        [--clients 64] [--slow 200] [--seconds 30] [--rounds 3] [--short]

Most clients loop over well-formed requests: GET /api/sample (a fifth of them),
POST /api/segment and POST /api/segment/stream (two fifths each) on four small
scenes, each answer compared with a direct call of the package. A 503 is waited out
for its Retry-After and the request sent again. One client in sixteen is hostile
and loops over: a slow one (half a request, then silence: 408 after the server's
idle limit), an oversized one (a length far over the limit: 413 at once),
malformed ones (no length: 411; a length that is no number: 400; a body that is not
JSON: 400) and one that leaves (a stream of a long evolution, closed soon after its
answer begins). Beside them, --slow connections trickle a byte of their request's
headers every half of the server's idle limit (slowloris) and open again when the
server cuts them off, while a probe asks GET /api/defaults ten times a second.

Reports, for each round of the run's length (the rounds one after another against
the same server): the requests answered per second, the median and 99th percentile
of the segment requests' time, the probe's median, 99th percentile and longest time
and how many of its requests were not answered 200, the answers by kind and status,
every wrong one, and the server's resident memory and threads at the start, after
the first third of the round, at its end and after a rest of REST_SECONDS (what the
next round starts from). Exits with 1 when any answer was wrong.

--short runs one round of 3 s with the server's idle and request limits at 1 and 2 s,
so that the slow clients are cut off within the run; ./run.sh test runs it so. Every
client stops after the round's time or MAX_REQUESTS_PER_CLIENT requests.
"""

import argparse
import collections
import http.client
import json
import os
import random
import selectors
import socket
import statistics
import sys
import tempfile
import threading
import time
from pathlib import Path

import numpy as np

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
sys.path.insert(0, str(HERE.parent / "tests"))
import snake  # noqa: E402
from conftest import SCENES  # noqa: E402
from snake import _report  # noqa: E402
from snake._web import jobs  # noqa: E402
from snake._web.command import DEFAULT_SEGMENTATIONS  # noqa: E402
from snake._web.limits import IDLE_SECONDS  # noqa: E402
from snake._web.sample import sample_image  # noqa: E402
from web_server import encoded_file, read_answer, request_bytes, running_server, \
    slow_evolution  # noqa: E402

MAX_REQUESTS_PER_CLIENT = 100_000
HOSTILE_ONE_IN = 16
WARM_UP_SHARE = 1 / 3
# After a round, the server is left alone this long before its memory is read again.
REST_SECONDS = 2


class Scene:
    """The fields of a segment request and what a direct call answers to them."""

    def __init__(self, image, seeds, spacing, pressure):
        self.fields = {"image": encoded_file(image), "seeds": [list(s) for s in seeds],
                       "spacing": spacing, "pressure": pressure}
        outcome = snake.segment_detailed(image, seeds, spacing, pressure)
        ys, xs = np.nonzero(outcome.contour)
        self.expected = {"contour": np.column_stack((xs, ys)).tolist(),
                         "points": _report.coordinates(outcome.points), "stop": outcome.stop,
                         "steps": outcome.steps, "geojson": outcome.geojson()}

    def wrong(self, answer):
        """What in a segment answer differs from the direct call, or None."""
        differing = [name for name, value in self.expected.items() if answer.get(name) != value]
        return f"differs in {', '.join(differing)}" if differing else None


def scenes():
    angles = np.linspace(0, 2 * np.pi, 12, endpoint=False)
    ring = [(int(124 + 80 * np.cos(a)), int(98 + 60 * np.sin(a))) for a in angles]
    return [Scene(sample_image(), ring, 3, -0.3)] + [
        Scene(scene.image, scene.seeds, scene.spacing, scene.pressure) for scene in SCENES[:3]]


class Tally:
    """Answers by kind and outcome, wrong answers, and the segment requests' times."""

    def __init__(self):
        self.lock = threading.Lock()
        self.outcomes = collections.Counter()
        self.wrong = collections.Counter()
        self.segment_seconds = []

    def add(self, kind, outcome, wrong=None, seconds=None):
        with self.lock:
            self.outcomes[kind, outcome] += 1
            if wrong:
                self.wrong[f"{kind}: {wrong}"] += 1
            if seconds is not None:
                self.segment_seconds.append(seconds)


def post(port, path, fields):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    try:
        connection.request("POST", path, json.dumps(fields).encode(),
                           {"Content-Type": "application/json"})
        response = connection.getresponse()
        return response.status, response.headers, response.read()
    finally:
        connection.close()


def get(port, path):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    try:
        connection.request("GET", path)
        response = connection.getresponse()
        return response.status, response.headers, response.read()
    finally:
        connection.close()


def sample_request(port, expected):
    status, headers, body = get(port, "/api/sample")
    return status, headers, None if status != 200 or json.loads(body) == expected else \
        "differs from the sample"


def segment_request(port, scene):
    status, headers, body = post(port, "/api/segment", scene.fields)
    return status, headers, scene.wrong(json.loads(body)) if status == 200 else None


def stream_request(port, scene):
    status, headers, body = post(port, "/api/segment/stream", scene.fields)
    if status != 200:
        return status, headers, None
    messages = [json.loads(line) for line in body.splitlines()]
    kinds = [message["type"] for message in messages]
    if kinds != ["start"] + ["step"] * scene.expected["steps"] + ["result"]:
        return status, headers, f"messages {collections.Counter(kinds)}"
    return status, headers, scene.wrong(messages[-1])


def well_formed_client(port, end, tally, rng, scene_list, sample):
    for _ in range(MAX_REQUESTS_PER_CLIENT):
        if time.monotonic() >= end:
            return
        kind = rng.choices(["sample", "segment", "stream"], [1, 2, 2])[0]
        scene = rng.choice(scene_list)
        while True:
            started = time.monotonic()
            try:
                if kind == "sample":
                    status, headers, wrong = sample_request(port, sample)
                elif kind == "segment":
                    status, headers, wrong = segment_request(port, scene)
                else:
                    status, headers, wrong = stream_request(port, scene)
            except (OSError, http.client.HTTPException) as error:
                tally.add(kind, type(error).__name__, wrong=f"{type(error).__name__}: {error}")
                break
            if status == 503:
                tally.add(kind, 503)
                time.sleep(int(headers["Retry-After"]))
                continue
            seconds = time.monotonic() - started if kind == "segment" and status == 200 else None
            tally.add(kind, status, wrong or (None if status == 200 else f"status {status}"),
                      seconds)
            break


HEAD = "POST /api/segment HTTP/1.1\r\nHost: 127.0.0.1\r\n"
HOSTILE = [
    # (kind, what is sent before waiting for the answer, the status it must get)
    ("slow", HEAD + "Content-Length: 100\r\n\r\n{\"image", 408),
    ("oversized", HEAD + "Content-Length: 999999999999\r\n\r\n{}", 413),
    ("no length", HEAD + "\r\n", 411),
    ("length no number", HEAD + "Content-Length: 12abc\r\n\r\n{}", 400),
    ("body not JSON", HEAD + "Content-Length: 5\r\n\r\n{nope", 400),
]


def leave_a_stream(port, fields, rng):
    """Begins a stream of a long evolution and goes while it waits or runs."""
    with socket.create_connection(("127.0.0.1", port), timeout=120) as connection:
        connection.sendall(request_bytes("/api/segment/stream", fields))
        status = int(connection.recv(12).split()[1])
        time.sleep(rng.uniform(0, 0.5))
    return status


def hostile_client(port, end, tally, rng, slow_fields):
    for _ in range(MAX_REQUESTS_PER_CLIENT):
        if time.monotonic() >= end:
            return
        kind, sent, expected = rng.choice(HOSTILE + [("leaving", None, 200)])
        try:
            if sent is None:
                status = leave_a_stream(port, slow_fields, rng)
            else:
                with socket.create_connection(("127.0.0.1", port), timeout=120) as connection:
                    connection.sendall(sent.encode())
                    status = read_answer(connection)[0]
        except OSError as error:
            tally.add(kind, type(error).__name__, wrong=f"{type(error).__name__}: {error}")
            continue
        if status == 503:
            tally.add(kind, 503)
            time.sleep(1)
            continue
        tally.add(kind, status, None if status == expected else f"status {status}, not {expected}")


class SlowClients:
    """Connections that send their request's headers a byte at a time, each a fixed
    pause apart, and open again when the server closes them; from one thread."""

    def __init__(self, port, count, pause):
        self._port, self._pause = port, pause
        self._selector = selectors.DefaultSelector()
        self.cut_off = 0
        self._stop = threading.Event()
        for _ in range(count):
            self._open()
        self._thread = threading.Thread(target=self._trickle)
        self._thread.start()

    def _open(self):
        connection = socket.create_connection(("127.0.0.1", self._port), timeout=10)
        connection.sendall(b"GET /api/defaults HTTP/1.1\r\nHost: 127.0.0.1\r\n")
        connection.setblocking(False)
        self._selector.register(connection, selectors.EVENT_READ)

    def _trickle(self):
        while not self._stop.wait(self._pause):
            for key, _ in self._selector.select(0):  # answered (408) or closed
                self._selector.unregister(key.fileobj)
                key.fileobj.close()
                self.cut_off += 1
                self._open()
            for key in list(self._selector.get_map().values()):
                try:
                    key.fileobj.send(b"X")
                except OSError:
                    pass  # closed: seen at the next select

    def close(self):
        self._stop.set()
        self._thread.join()
        for key in list(self._selector.get_map().values()):
            key.fileobj.close()
        self._selector.close()


def probe_defaults(port, end, seconds, failures):
    """The times of GET /api/defaults, ten a second until end."""
    while time.monotonic() < end:
        started = time.monotonic()
        try:
            status = get(port, "/api/defaults")[0]
        except (OSError, http.client.HTTPException):
            status = None
        seconds.append(time.monotonic() - started)
        if status != 200:
            failures.append(status)
        time.sleep(max(0.0, 0.1 - (time.monotonic() - started)))


def server_state(pid):
    """(resident MiB, threads) of the server's process."""
    status = Path(f"/proc/{pid}/status").read_text()
    kib = int(next(line for line in status.splitlines() if line.startswith("VmRSS:")).split()[1])
    return kib / 1024, len(os.listdir(f"/proc/{pid}/task"))


def watch_threads(pid, stop, most):
    while not stop.wait(0.1):
        most[0] = max(most[0], server_state(pid)[1])


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def run_round(port, pid, clients, seconds, inputs):
    """One round: the clients for `seconds`; returns the tally, the probe's times and
    failures, the states and the most threads."""
    scene_list, sample, slow_fields = inputs
    tally = Tally()
    start_state = server_state(pid)
    most_threads, stop = [start_state[1]], threading.Event()
    watcher = threading.Thread(target=watch_threads, args=(pid, stop, most_threads))
    watcher.start()
    started = time.monotonic()
    end = started + seconds
    probe_seconds, probe_failures = [], []
    threads = [threading.Thread(target=probe_defaults,
                                args=(port, end, probe_seconds, probe_failures))]
    for index in range(clients):
        rng = random.Random(index)
        if index % HOSTILE_ONE_IN == HOSTILE_ONE_IN - 1:
            work = (hostile_client, (port, end, tally, rng, slow_fields))
        else:
            work = (well_formed_client, (port, end, tally, rng, scene_list, sample))
        threads.append(threading.Thread(target=work[0], args=work[1]))
    for thread in threads:
        thread.start()
    time.sleep(WARM_UP_SHARE * seconds)
    warm_state = server_state(pid)
    for thread in threads:
        thread.join()
    elapsed = time.monotonic() - started
    end_state = server_state(pid)
    stop.set()
    watcher.join()
    time.sleep(REST_SECONDS)
    rest_state = server_state(pid)
    return tally, elapsed, (probe_seconds, probe_failures), \
        (start_state, warm_state, end_state, rest_state), most_threads[0]


def run(clients, slow, seconds, rounds, server_options, idle):
    inputs = (scenes(), json.loads(json.dumps(jobs.sample())), slow_evolution())
    wrong = 0
    with tempfile.TemporaryDirectory() as folder, \
            running_server(Path(folder), DEFAULT_SEGMENTATIONS, server_options) as server:
        pid = server.process.pid
        get(server.port, "/api/defaults")
        slow_clients = SlowClients(server.port, slow, idle / 2) if slow else None
        try:
            for number in range(1, rounds + 1):
                tally, elapsed, probe, states, most_threads = run_round(
                    server.port, pid, clients, seconds, inputs)
                print(f"round {number} of {rounds}:")
                report(tally, clients, seconds, elapsed, probe, states, most_threads)
                wrong += sum(tally.wrong.values())
        finally:
            if slow_clients:
                slow_clients.close()
                print(f"{slow} slow clients, cut off and opened again {slow_clients.cut_off} times")
        alive = server.process.poll() is None
    if not alive:
        print("the server stopped during the run")
    return 0 if alive and not wrong else 1


def report(tally, clients, seconds, elapsed, probe, states, most_threads):
    answered = sum(tally.outcomes.values())
    print(f"{clients} clients for {seconds:g} s (all done after {elapsed:.1f} s): "
          f"{answered} answers, {answered / elapsed:.1f} per second")
    times = tally.segment_seconds
    if times:
        print(f"POST /api/segment: {len(times)} answered, median {statistics.median(times) * 1000:.0f}"
              f" ms, 99th percentile {percentile(times, 0.99) * 1000:.0f} ms")
    probe_seconds, probe_failures = probe
    if probe_seconds:
        print(f"GET /api/defaults: {len(probe_seconds)} asked, median "
              f"{statistics.median(probe_seconds) * 1000:.1f} ms, 99th percentile "
              f"{percentile(probe_seconds, 0.99) * 1000:.1f} ms, longest "
              f"{max(probe_seconds) * 1000:.1f} ms; not answered 200: {len(probe_failures)}")
    for (kind, outcome), count in sorted(tally.outcomes.items(), key=str):
        print(f"  {kind:17s} {outcome!s:22s} {count}")
    (start_mib, start_threads), (warm_mib, _), (end_mib, end_threads), (rest_mib, _) = states
    print(f"server: resident {start_mib:.0f} MiB at the start, {warm_mib:.0f} MiB after the "
          f"warm-up, {end_mib:.0f} MiB at the end ({end_mib - warm_mib:+.0f} MiB), "
          f"{rest_mib:.0f} MiB {REST_SECONDS} s after; threads {start_threads} at the start, "
          f"at most {most_threads}, {end_threads} at the end")
    for wrong, count in tally.wrong.most_common():
        print(f"WRONG ({count}): {wrong}")
    if probe_failures:
        print(f"WRONG: GET /api/defaults not answered 200 {len(probe_failures)} times "
              f"({collections.Counter(probe_failures)})")
        tally.wrong["GET /api/defaults not answered"] += len(probe_failures)
    print(f"wrong answers: {sum(tally.wrong.values())}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--clients", type=int, default=64)
    parser.add_argument("--slow", type=int, default=200, help="slow clients beside them")
    parser.add_argument("--seconds", type=float, default=30, help="the length of a round")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--short", action="store_true",
                        help="one round of 3 s, with the server's idle and request limits at "
                             "1 and 2 s")
    arguments = parser.parse_args()
    if arguments.short:
        sys.exit(run(arguments.clients, arguments.slow, 3, 1,
                     ["--idle-timeout", "1", "--request-timeout", "2"], 1.0))
    sys.exit(run(arguments.clients, arguments.slow, arguments.seconds, arguments.rounds, [],
                 IDLE_SECONDS))


if __name__ == "__main__":
    main()
