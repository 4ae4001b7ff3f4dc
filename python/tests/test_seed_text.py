"""The seed text every front end reads, against the table the C++ reader is held to."""

import json
from pathlib import Path

import pytest

import snake
from snake._seed_text import SeedTextError

TABLE = Path(__file__).resolve().parents[2] / "tests" / "data" / "seed_text_cases.json"
CASES = json.loads(TABLE.read_text())["cases"]


@pytest.mark.parametrize("case", CASES, ids=[case["text"][:40] for case in CASES])
def test_seed_text_reads_as_the_table_says(case):
    if "error" in case:
        with pytest.raises(SeedTextError) as raised:
            snake.parse_seeds(case["text"])
        assert str(raised.value).startswith(case["error"]), str(raised.value)
    else:
        assert snake.parse_seeds(case["text"]) == [tuple(seed) for seed in case["seeds"]]


def test_the_written_geojson_gives_its_contour_back_as_seeds():
    from conftest import SCENES
    scene = SCENES[1]
    outcome = snake.segment_detailed(scene.image, scene.seeds, scene.spacing, scene.pressure)
    seeds = snake.parse_seeds(json.dumps(outcome.geojson()))
    pixels = [tuple(int(v) for v in point) for point in outcome.points]
    # Repeats of the pixel before are dropped, the closing one (the first again) too.
    kept = [pixel for k, pixel in enumerate(pixels) if k == 0 or pixel != pixels[k - 1]]
    assert seeds == (kept[:-1] if len(kept) > 1 and kept[-1] == kept[0] else kept)
