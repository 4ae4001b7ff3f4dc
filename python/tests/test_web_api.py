"""The page's JSON API over real HTTP on the loopback address (python3 -m snake serve)."""

import base64
import json
import random
import threading

import cv2
import numpy as np
import pytest

import snake
from snake import _defaults
from conftest import SCENES
from snake._polygon import polygon_region
from snake._web.limits import (MAX_FILE_BYTES, MAX_JSON_VALUES, MAX_LABEL_PIXELS,
                               MAX_SEED_TEXT, MAX_SWEEP_SETTINGS)
from web_server import contour_mask, decoded_data_url, encoded_file, running_server

DISK = SCENES[0]


@pytest.fixture(scope="module")
def server(tmp_path_factory):
    with running_server(tmp_path_factory.mktemp("server")) as running:
        yield running


def expected(scene, image=None, mode=_defaults.MODE):
    image = scene.image if image is None else image
    return snake.segment_detailed(image, scene.seeds, scene.spacing, scene.pressure, mode=mode)


def segment_fields(scene, image_file=None, mode=None):
    return {"image": image_file or encoded_file(scene.image), "seeds": scene.seeds,
            "spacing": scene.spacing, "pressure": scene.pressure, **({"mode": mode} if mode else {})}


def assert_segmented_like(answer, outcome):
    np.testing.assert_array_equal(contour_mask(answer), outcome.contour)
    np.testing.assert_array_equal(np.array(answer["points"], np.float32), outcome.points)
    assert (answer["stop"], answer["steps"]) == (outcome.stop, outcome.steps)
    assert answer["geojson"] == outcome.geojson()
    np.testing.assert_array_equal(decoded_data_url(answer["contour_png"]) == 255, outcome.contour)
    np.testing.assert_array_equal(decoded_data_url(answer["region_png"]) == 255, outcome.region)
    summary = answer["summary"]
    assert summary["contour_pixels"] == np.count_nonzero(outcome.contour)
    assert summary["region_pixels"] == np.count_nonzero(outcome.region)
    assert summary["diagnostic"] == outcome.diagnostic
    assert summary["warning"] == outcome.warning
    assert (summary["stop"], summary["steps"], summary["contour_points"]) == (
        outcome.stop, outcome.steps, len(outcome.points))
    assert summary["seconds"] >= 0


def test_segment_gives_what_a_direct_call_gives(server, scene):
    answer = server.post("/api/segment", segment_fields(scene))
    assert answer.status == 200, answer.body
    result = answer.json()
    assert_segmented_like(result, expected(scene))
    assert (result["width"], result["height"]) == (scene.image.shape[1], scene.image.shape[0])
    assert result["seeds"] == [list(seed) for seed in scene.seeds]
    assert (result["spacing"], result["pressure"], result["solver"]) == (
        scene.spacing, scene.pressure, "banded")
    # In row order: by y, then x.
    assert result["contour"] == sorted(result["contour"], key=lambda p: (p[1], p[0]))


@pytest.mark.parametrize("extension", [".tiff", ".bmp", ".pgm"])
def test_lossless_formats_segment_the_same_image(server, extension):
    answer = server.post("/api/segment", segment_fields(DISK, encoded_file(DISK.image, extension)))
    assert answer.status == 200, answer.body
    assert_segmented_like(answer.json(), expected(DISK))


def test_a_colour_file_is_segmented_in_grey(server):
    colour = np.dstack([DISK.image, DISK.image // 2, 255 - DISK.image])  # BGR
    data = encoded_file(colour, ".png")
    answer = server.post("/api/segment", segment_fields(DISK, data))
    assert answer.status == 200, answer.body
    grey = cv2.imdecode(np.frombuffer(base64.b64decode(data), np.uint8), cv2.IMREAD_GRAYSCALE)
    assert_segmented_like(answer.json(), expected(DISK, grey))


@pytest.mark.parametrize("image, extension, colour", [
    (DISK.image, ".tiff", False),
    (np.dstack([DISK.image, DISK.image // 2, 255 - DISK.image]), ".tiff", True),
    (np.dstack([DISK.image] * 3), ".bmp", False),
])
def test_preview_is_a_png_of_the_upload_in_its_colours(server, image, extension, colour):
    answer = server.post("/api/image", {"image": encoded_file(image, extension)})
    assert answer.status == 200, answer.body
    preview = answer.json()
    assert (preview["width"], preview["height"], preview["colour"]) == (50, 40, colour)
    shown = decoded_data_url(preview["png"], cv2.IMREAD_COLOR)
    np.testing.assert_array_equal(shown, image if image.ndim == 3 else np.dstack([image] * 3))


def test_a_jpeg_upload_is_decoded(server):
    answer = server.post("/api/segment", segment_fields(DISK, encoded_file(DISK.image, ".jpg")))
    assert answer.status == 200, answer.body
    assert (answer.json()["width"], answer.json()["height"]) == (50, 40)


def test_sample_is_the_package_scene_as_png(server):
    from snake._web.sample import sample_image
    answer = server.request("GET", "/api/sample")
    assert answer.status == 200
    sample = answer.json()
    np.testing.assert_array_equal(decoded_data_url(sample["png"]), sample_image())
    assert (sample["width"], sample["height"], sample["colour"]) == (256, 192, False)


def _body(**changes):
    """A segment body of the disk scene with some fields changed (None: left out)."""
    fields = dict(segment_fields(DISK), **changes)
    return json.dumps({k: v for k, v in fields.items() if v is not None}).encode()


def _body_with_pressure(json_text):
    """A segment body whose pressure is written as given, as no JSON encoder would."""
    return _body(pressure=None)[:-1] + b', "pressure": ' + json_text + b"}"


def _base64(data):
    return base64.b64encode(data).decode("ascii")


def bad_input():
    """(case, request body, part of the message) for each refusal."""
    too_many_pixels = encoded_file(np.zeros((2048, 2049), np.uint8))  # a few kB of PNG
    large_flat = encoded_file(np.full((400, 400), 90, np.uint8))
    square_of_1560_pixels = [(5, 5), (395, 5), (395, 395), (5, 395)]
    return [
        ("body not JSON", b"{seeds: [1, 2]", "not JSON"),
        ("body a JSON list", b"[1, 2]", "must be a JSON object"),
        ("image left out", _body(image=None), 'give the image file in base64 as "image"'),
        ("empty file", _body(image=""), "the image file is empty"),
        ("empty data URL", _body(image="data:application/octet-stream;base64,"), "is empty"),
        ("not base64", _body(image="@@@@"), "not valid base64"),
        ("data URL not base64", _body(image="data:image/png,abc"), "must be base64"),
        ("undecodable file", _body(image=_base64(b"GIF89a but not really")), "cannot decode"),
        ("truncated PNG", _body(image=encoded_file(DISK.image)[:80]), "cannot decode"),
        ("too many pixels", _body(image=too_many_pixels, seeds=[(1, 1), (9, 1), (9, 9)]),
         "more than 4194304 pixels"),
        ("file too large", _body(image=_base64(bytes(MAX_FILE_BYTES + 1))),
         f"is {MAX_FILE_BYTES + 1} bytes, more than the limit of {MAX_FILE_BYTES}"),
        ("no seeds", _body(seeds=[]), "give at least 3 seeds around the object, not 0"),
        ("seeds left out", _body(seeds=None), "at least 3 seeds"),
        ("two seeds", _body(seeds=[(10, 10), (20, 20)]), "at least 3 seeds"),
        ("seeds not pairs", _body(seeds=[(10, 10, 3), (20, 20, 3)]),
         "seeds must be a list of [x, y] pairs"),
        ("seeds not numbers", _body(seeds=[("a", "b"), ("c", "d")]),
         'seed x "a" is not a whole number'),
        ("seed text malformed", _body(seeds="1,1 5;5 9,9"), 'seed value "5;5" is not a whole'),
        ("seed text of a million numbers", _body(seeds="1 " * (MAX_SEED_TEXT // 2 + 1)),
         f"characters, more than the limit of {MAX_SEED_TEXT}"),
        ("seeds an unknown object", _body(seeds={"corners": [[1, 1]]}),
         "seeds JSON must be a list of [x, y] pairs"),
        ("first two seeds equal", _body(seeds=[(5, 5), (5, 5), (20, 30)]),
         "first two seeds must differ"),
        ("seed polygon too long for the svd solver",
             _body(image=large_flat, seeds=square_of_1560_pixels, spacing=1, solver="svd"),
         "more than the svd solver's limit of 1000; use a spacing of at least 2"),
        ("seed polygon too short", _body(seeds=[(5, 5), (6, 5), (5, 6)], spacing=9),
         "too short to keep a contour point at spacing 9"),
        ("misspelt field", _body(spaceing=3), 'unknown field "spaceing"; the fields are image, '
                                             "seeds, spacing, pressure, solver"),
        ("unknown solver", _body(solver="dense"), "solver must be one of 'banded', 'svd'"),
        ("spacing 0", _body(spacing=0), "spacing must be at least 1"),
        ("spacing negative", _body(spacing=-3), "spacing must be at least 1"),
        ("spacing not whole", _body(spacing=2.5), "whole number"),
        ("pressure infinite", _body(pressure=float("-inf")), "pressure must be finite"),
        ("pressure NaN, written bare", _body_with_pressure(b"NaN"), "pressure must be finite"),
        ("pressure overflowing to infinity", _body_with_pressure(b"1e400"),
         "pressure must be finite"),
        ("pressure null", _body_with_pressure(b"null"), "real number"),
        ("pressure beyond the float range", _body(pressure=1e39), "at most 3.402823e+38"),
    ]


def test_bad_input_gets_400_with_one_line_and_the_server_carries_on(server):
    good = segment_fields(DISK)
    outcome = expected(DISK)
    for name, body, message in bad_input():
        answer = server.request("POST", "/api/segment", body, {"Content-Type": "application/json"})
        assert answer.status == 400, (name, answer.body[:300])
        error = answer.json()["error"]
        assert message in error and "\n" not in error, (name, error)
        assert server.process.poll() is None, name
        after = server.post("/api/segment", good)
        assert after.status == 200, (name, after.body[:300])
        np.testing.assert_array_equal(contour_mask(after.json()), outcome.contour, err_msg=name)


def test_a_preview_of_bad_input_gets_400(server):
    for body, message in [({"image": ""}, "is empty"),
                          ({"image": _base64(b"abc")}, "cannot decode")]:
        answer = server.post("/api/image", body)
        assert (answer.status, message in answer.json()["error"]) == (400, True), answer.body


@pytest.mark.parametrize("path, status", [
    ("/nothing", 404),
    ("/api/nothing", 404),
    ("/static/page.js", 404),
    ("/../__init__.py", 404),
    ("/%2e%2e/server.py", 404),
    ("/..%2fserver.py", 404),
    ("//etc/passwd", 404),
    ("/api/segment", 405),
])
def test_unknown_paths_are_not_found(server, path, status):
    assert server.request("GET", path).status == status


@pytest.mark.parametrize("path, content_type, text", [
    ("/", "text/html", "<canvas"),
    ("/index.html", "text/html", "<canvas"),
    ("/page.js?v=1", "text/javascript", "/api/segment/stream"),
    ("/page.css", "text/css", "#canvas"),
])
def test_the_page_is_served_from_this_machine_alone(server, path, content_type, text):
    answer = server.request("GET", path)
    assert answer.status == 200
    assert answer.headers["Content-Type"].startswith(content_type)
    assert text in answer.body.decode()
    assert "default-src 'self'" in answer.headers["Content-Security-Policy"]
    assert "://" not in answer.body.decode()  # no address of another machine


def test_concurrent_requests_each_get_their_own_scene(server):
    """Scenes with no diagnostic and with each of the two lines (the classic mode's
    ends), all at once: a reply that took another request's contour or line would
    differ from its scene's."""
    outcomes = {scene.name: expected(scene, mode="classic") for scene in SCENES}
    requests = [scene for scene in SCENES for _ in range(3)]
    random.Random(5).shuffle(requests)
    start = threading.Barrier(len(requests))
    answers = [None] * len(requests)

    def send(index, scene):
        start.wait()
        answers[index] = server.post("/api/segment", segment_fields(scene, mode="classic"))

    threads = [threading.Thread(target=send, args=item) for item in enumerate(requests)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for scene, answer in zip(requests, answers):
        assert answer.status == 200, (scene.name, answer.body[:300])
        assert_segmented_like(answer.json(), outcomes[scene.name])
    assert {outcome.diagnostic for outcome in outcomes.values()} == {
        None, "the contour collapsed to itself", "exceeded 5*initialSnakePoints"}


def test_seeds_may_lie_outside_the_image_and_come_in_any_seed_form(server):
    outside = [(-10, -10), (60, -10), (60, 50), (-10, 50)]
    forms = [outside, " ".join(f"{x},{y}" for x, y in outside), {"seeds": outside},
             {"type": "Polygon", "coordinates": [[list(p) for p in outside + outside[:1]]]}]
    outcome = snake.segment_detailed(DISK.image, outside, DISK.spacing, DISK.pressure)
    for seeds in forms:
        answer = server.post("/api/segment", dict(segment_fields(DISK), seeds=seeds))
        assert answer.status == 200, (seeds, answer.body[:300])
        assert_segmented_like(answer.json(), outcome)


def test_defaults_are_the_packages(server):
    assert server.request("GET", "/api/defaults").json() == {
        "spacing": _defaults.SPACING, "pressure": _defaults.PRESSURE, "solver": _defaults.SOLVER,
        "solvers": list(_defaults.SOLVERS), "fewest_seeds": _defaults.FEWEST_SEEDS,
        "sweep_spacings": list(_defaults.SWEEP_SPACINGS),
        "sweep_pressures": list(_defaults.SWEEP_PRESSURES), "mode": _defaults.MODE,
        "modes": [{"name": name, "title": title, "explanation": explanation}
                  for name, (title, explanation) in _defaults.MODE_WORDS.items()]}
    assert [mode["name"] for mode in server.request("GET", "/api/defaults").json()["modes"]] \
        == list(_defaults.MODES)
    fields = {"image": encoded_file(DISK.image), "seeds": DISK.seeds}
    answer = server.post("/api/segment", fields)
    assert answer.status == 200, answer.body[:300]
    assert_segmented_like(answer.json(), snake.segment_detailed(DISK.image, DISK.seeds))
    assert answer.json()["mode"] == _defaults.MODE


@pytest.mark.parametrize("mode", _defaults.MODES)
def test_the_mode_asked_is_the_mode_run_and_said(server, mode):
    answer = server.post("/api/segment", segment_fields(DISK, mode=mode))
    assert answer.status == 200, answer.body[:300]
    assert_segmented_like(answer.json(), expected(DISK, mode=mode))
    assert answer.json()["mode"] == mode
    sweep = server.post("/api/sweep", {"image": encoded_file(DISK.image), "seeds": DISK.seeds,
                                       "mode": mode, "spacings": [2], "pressures": [0]})
    assert sweep.status == 200 and sweep.json()["trials"][0]["mode"] == "classic"
    refused = server.post("/api/segment", segment_fields(DISK, mode="fancy"))
    assert refused.status == 400 and "mode must be one of" in refused.json()["error"]


def stream_messages(server, fields, on_message=lambda message: None):
    """The messages of POST /api/segment/stream, read as they come."""
    import http.client
    connection = http.client.HTTPConnection("127.0.0.1", server.port, timeout=120)
    try:
        connection.request("POST", "/api/segment/stream", json.dumps(fields).encode(),
                           {"Content-Type": "application/json"})
        response = connection.getresponse()
        assert response.status == 200, response.read()[:300]
        assert response.headers["Content-Type"] == "application/x-ndjson"
        messages = []
        for line in response:
            messages.append(json.loads(line))
            on_message(messages[-1])
        return messages
    finally:
        connection.close()


def test_the_stream_gives_every_step_then_the_answer_of_segment(server, scene):
    steps = []
    outcome = snake.segment_detailed(scene.image, scene.seeds, scene.spacing, scene.pressure,
                                     on_step=lambda step, points: steps.append(points))
    messages = stream_messages(server, segment_fields(scene))
    start, *middle, result = messages
    assert (start["type"], start["width"], start["height"]) == (
        "start", scene.image.shape[1], scene.image.shape[0])
    assert [m["step"] for m in middle] == list(range(1, outcome.steps + 1))
    for message, points in zip(middle, steps):
        assert message["type"] == "step"
        np.testing.assert_allclose(message["points"], points, atol=0.05 + 1e-4)
    assert result["type"] == "result"
    assert_segmented_like(result, outcome)


def test_cancel_ends_a_stream_with_the_contour_reached(server):
    """A slow evolution (the SVD solver at spacing 1) cancelled at its second step."""
    scene = SCENES[1]
    fields = dict(segment_fields(scene), solver="svd")
    cancelled = []

    def cancel_at_second_step(message):
        if message["type"] == "start":
            cancelled.append(message["id"])
        elif message["type"] == "step" and message["step"] == 2:
            answer = server.post("/api/cancel", {"id": cancelled[0]})
            assert answer.json() == {"cancelled": True}

    messages = stream_messages(server, fields, cancel_at_second_step)
    result = messages[-1]
    assert result["type"] == "result" and result["stop"] == "cancelled"
    full = snake.segment_detailed(scene.image, scene.seeds, scene.spacing, scene.pressure,
                                  solver="svd")
    assert 2 <= result["steps"] < full.steps
    assert result["geojson"]["properties"]["stop"] == "cancelled"
    assert server.post("/api/cancel", {"id": cancelled[0]}).json() == {"cancelled": False}
    for body, message in [({"id": 5}, 'give the id of the stream as "id"'),
                          ({"id": "x", "all": True}, 'unknown field "all"')]:
        answer = server.post("/api/cancel", body)
        assert answer.status == 400 and message in answer.json()["error"], answer.body


def test_a_refused_stream_gets_400_before_it_starts(server):
    answer = server.post("/api/segment/stream", dict(segment_fields(DISK), spaceing=2))
    assert answer.status == 400
    assert 'unknown field "spaceing"' in answer.json()["error"]


def test_a_sweep_answers_the_ranked_grid_of_snake_sweep(server):
    answer = server.post("/api/sweep", {"image": encoded_file(DISK.image), "seeds": DISK.seeds,
                                        "spacings": [1, 2], "pressures": [-0.2, 0, 0.5]})
    assert answer.status == 200, answer.body[:300]
    result = answer.json()
    trials = snake.sweep(DISK.image, DISK.seeds, (1, 2), (-0.2, 0, 0.5))
    assert (result["width"], result["height"], result["seeds"]) == (
        50, 40, [list(seed) for seed in DISK.seeds])
    assert [(t["spacing"], t["pressure"], t["stop"], t["steps"], t["region_pixels"],
             t["warning"]) for t in result["trials"]] == [
        (t.spacing, t.pressure, t.stop, t.steps, int(t.region.sum()), t.segmentation.warning)
        for t in trials]
    for shown, trial in zip(result["trials"], trials):
        np.testing.assert_allclose(shown["points"], trial.points, atol=0.05 + 1e-4)
        assert shown["edge_strength"] == round(trial.edge_strength, 3)
    default = server.post("/api/sweep", {"image": encoded_file(DISK.image), "seeds": DISK.seeds})
    assert len(default.json()["trials"]) == 15


@pytest.mark.parametrize("fields, message", [
    ({"spacings": [2, 0]}, "spacing 0, pressure -0.3: spacing must be at least 1"),
    ({"spacings": []}, 'give "spacings" as a list of numbers'),
    ({"pressures": "0"}, 'give "pressures" as a list of numbers'),
    ({"seeds": [[1, 1]]}, "give at least 3 seeds"),
    ({"spacing": 3}, 'unknown field "spacing"; the fields are image, seeds, spacings, pressures'),
    ({"spacings": list(range(1, 14)), "pressures": [0, 0.1, 0.2, 0.3, 0.4]},
     f"the grid has 13 x 5 settings, more than the limit of {MAX_SWEEP_SETTINGS}"),
])
def test_a_bad_sweep_gets_400(server, fields, message):
    body = dict({"image": encoded_file(DISK.image), "seeds": DISK.seeds}, **fields)
    answer = server.post("/api/sweep", body)
    assert answer.status == 400 and message in answer.json()["error"], answer.body[:300]


def test_a_polygon_is_drawn_as_the_library_draws_its_contour(server):
    scene = SCENES[1]
    outcome = expected(scene)
    rows, cols = scene.image.shape
    points = [[float(x), float(y)] for x, y in outcome.points]
    answer = server.post("/api/polygon", {"width": cols, "height": rows, "points": points})
    assert answer.status == 200, answer.body[:300]
    drawn = answer.json()
    np.testing.assert_array_equal(contour_mask(dict(drawn, width=cols, height=rows)),
                                  outcome.contour)
    np.testing.assert_array_equal(decoded_data_url(drawn["region_png"]) == 255, outcome.region)
    assert (drawn["contour_pixels"], drawn["region_pixels"]) == (outcome.contour.sum(),
                                                                 outcome.region.sum())
    assert drawn["seeds"] == [list(seed) for seed in snake.parse_seeds(json.dumps(outcome.geojson()))]


@pytest.mark.parametrize("objects, bits", [(2, 8), (300, 16)])
def test_labels_number_the_objects_in_order(server, objects, bits):
    squares = [[[x, 1], [x + 2.5, 1], [x + 2.5, 3.5], [x, 3.5]] for x in range(0, 3 * objects, 3)]
    squares[1] = [[0, 0], [4, 0], [4, 4], [0, 4]]  # over the first: the later one wins
    answer = server.post("/api/labels", {"width": 3 * objects, "height": 6, "polygons": squares})
    assert answer.status == 200, answer.body[:300]
    result = answer.json()
    assert (result["bits"], result["objects"]) == (bits, objects)
    labels = decoded_data_url(result["png"])
    assert labels.dtype == (np.uint8 if bits == 8 else np.uint16)
    expected_labels = np.zeros((6, 3 * objects), np.uint16)
    for label, square in enumerate(squares, start=1):
        expected_labels[polygon_region(square, (6, 3 * objects))] = label
    np.testing.assert_array_equal(labels, expected_labels)
    assert labels[0, 0] == 2 and labels.max() == objects


@pytest.mark.parametrize("path, fields, message", [
    ("/api/polygon", {"width": 0, "height": 5, "points": [[0, 0], [1, 0], [1, 1]]},
     'give "width" and "height"'),
    ("/api/polygon", {"width": 5000, "height": 5000, "points": [[0, 0], [1, 0], [1, 1]]},
     "at most 4194304 pixels"),
    ("/api/polygon", {"width": 5, "height": 5, "points": [[0, 0], [1, 0]]}, "at least three"),
    ("/api/polygon", {"width": 5, "height": 5, "points": [[0, 0], [1, "a"], [1, 1]]},
     "pairs of numbers"),
    ("/api/labels", {"width": 5, "height": 5, "polygons": {}}, 'give "polygons" as a list'),
    ("/api/labels", {"width": 5, "height": 5, "polygons": [[[0, 0]]]}, "give a polygon as"),
    ("/api/labels", {"width": 2048, "height": 2048, "polygons": [[[0, 0], [1, 0], [1, 1]]] * 513},
     f"513 polygons on 2048 x 2048 pixels are more than the label image's limit of "
     f"{MAX_LABEL_PIXELS}"),
])
def test_bad_polygons_get_400(server, path, fields, message):
    answer = server.post(path, fields)
    assert answer.status == 400 and message in answer.json()["error"], answer.body[:300]


FAR = 2**31 - 1


def test_a_polygon_is_drawn_at_the_cost_of_its_canvas_whatever_its_corners(server):
    """Corners 2^31 pixels away: the polygon is clipped to the canvas as it is drawn."""
    far = [[-FAR, 5], [FAR, 7], [5, FAR]]
    answer = server.post("/api/polygon", {"width": 2048, "height": 2048, "points": far})
    assert answer.status == 200, answer.body[:300]
    np.testing.assert_array_equal(decoded_data_url(answer.json()["region_png"]) == 255,
                                  polygon_region(far, (2048, 2048)))
    many = server.post("/api/labels", {"width": 2048, "height": 2048, "polygons": [
        [[-FAR, label], [FAR, label], [label, FAR]] for label in range(200)]})
    assert many.status == 200 and many.json()["objects"] == 200, many.body[:300]


NESTED = b'{"image": "", "seeds": ' + b"[" * 5000 + b"]" * 5000 + b"}"
MANY_VALUES = b'{"image": "", "seeds": [' + b"0," * MAX_JSON_VALUES + b"0]}"
MALFORMED_BODIES = [
    # (case, body, words of the error)
    ("not JSON", b"{seeds: [1, 2]", "not JSON"),
    ("a JSON list", b"[1, 2]", "must be a JSON object"),
    ("nested 5000 deep in an object", NESTED, "nests 5001 deep, more than the limit of 32"),
    ("a million values", MANY_VALUES, f"JSON values, more than the limit of {MAX_JSON_VALUES}"),
]
BODY_ROUTES = ["/api/image", "/api/segment", "/api/segment/stream", "/api/sweep",
               "/api/polygon", "/api/labels", "/api/cancel"]


@pytest.mark.parametrize("path", BODY_ROUTES)
def test_every_route_refuses_a_malformed_body_in_one_line_before_parsing_it(server, path):
    for case, body, words in MALFORMED_BODIES:
        answer = server.request("POST", path, body, {"Content-Type": "application/json"})
        if path == "/api/cancel" and len(body) > 1024:  # its body is short
            assert answer.status == 413, (case, answer.body[:300])
            continue
        assert answer.status == 400, (case, answer.body[:300])
        error = answer.json()["error"]
        assert words in error and "\n" not in error, (case, error)
    assert "Traceback" not in server.log.read_text()
