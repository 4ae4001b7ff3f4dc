"""Seeds as a person or a download writes them, read the same way everywhere.

One text is accepted wherever seeds are given (--seeds, --seeds-file, the batch
manifest, the page's API):
  - whole numbers separated by white space and/or commas, taken two at a time as
    x, y: "40,30 200,28 210,190", or one "x y" pair a line;
  - JSON: a list of [x, y] pairs; an object with "seeds" (the page's JSON download);
    or a GeoJSON Feature or Polygon (what the page and snake-cli write), whose outer
    ring's corners become the seeds: each coordinate taken down to its pixel, the
    closing corner and repeats of the corner before dropped.
apps/seed_text.cpp is the same rule in C++; tests hold both to one table of cases.
"""

import json
import math
import re

_NUMBER = re.compile(r"[+-]?[0-9]+")
_SEPARATORS = re.compile(r"[ \t\r\n\f\v,]+")
INT32_MIN, INT32_MAX = -(2**31), 2**31 - 1


class SeedTextError(ValueError):
    """The text does not hold seeds."""


def _whole(value, what):
    if isinstance(value, bool) or not isinstance(value, (int, float)) or (
            isinstance(value, float) and not (math.isfinite(value) and value == int(value))):
        raise SeedTextError(f"{what} {json.dumps(value)} is not a whole number")
    if not INT32_MIN <= value <= INT32_MAX:
        raise SeedTextError(f"{what} {json.dumps(value)} does not fit in 32 bits")
    return int(value)


def _pairs(values, what):
    if not isinstance(values, list) or not all(
            isinstance(pair, list) and len(pair) == 2 for pair in values):
        raise SeedTextError(f"{what} must be a list of [x, y] pairs")
    return values


def _ring_seeds(ring):
    """A GeoJSON ring's corners as whole-pixel seeds."""
    for pair in _pairs(ring, "a GeoJSON ring"):
        for value in pair:
            if isinstance(value, bool) or not isinstance(value, (int, float)) \
                    or not math.isfinite(value):
                raise SeedTextError(f"GeoJSON coordinate {json.dumps(value)} is not a number")
    if len(ring) > 1 and ring[0] == ring[-1]:
        ring = ring[:-1]
    seeds = []
    for x, y in ring:
        seed = (_whole(math.floor(x), "GeoJSON x"), _whole(math.floor(y), "GeoJSON y"))
        if not seeds or seeds[-1] != seed:
            seeds.append(seed)
    if len(seeds) > 1 and seeds[-1] == seeds[0]:
        seeds.pop()
    return seeds


def _geometry(value):
    if isinstance(value, dict) and value.get("type") == "Feature":
        value = value.get("geometry")
    if not (isinstance(value, dict) and value.get("type") == "Polygon"
            and isinstance(value.get("coordinates"), list) and value["coordinates"]):
        return None
    return value["coordinates"][0]


def seeds_from_json(value):
    """Seeds from a decoded JSON value: pairs, {"seeds": pairs} or GeoJSON."""
    if isinstance(value, list):
        return [(_whole(x, "seed x"), _whole(y, "seed y")) for x, y in _pairs(value, "seeds")]
    ring = _geometry(value)
    if ring is not None:
        return _ring_seeds(ring)
    if isinstance(value, dict) and "seeds" in value:
        return seeds_from_json(value["seeds"])
    raise SeedTextError("seeds JSON must be a list of [x, y] pairs, an object with "
                        '"seeds", or a GeoJSON Feature or Polygon')


def parse_seeds(text):
    """The seeds that a text holds, as a list of (x, y) integer pairs."""
    body = text.strip(" \t\r\n\f\v")
    if body.startswith(("[", "{")):
        try:
            value = json.loads(body)
        except ValueError as error:
            raise SeedTextError(f"the seeds are not valid JSON: {error}") from None
        return seeds_from_json(value)
    words = [word for word in _SEPARATORS.split(body) if word]
    for word in words:
        if not _NUMBER.fullmatch(word):
            raise SeedTextError(f'seed value "{word}" is not a whole number')
    values = [int(word) for word in words]
    for word, value in zip(words, values):
        if not INT32_MIN <= value <= INT32_MAX:
            raise SeedTextError(f'seed value "{word}" does not fit in 32 bits')
    if len(values) % 2:
        raise SeedTextError(f"the seeds hold an odd number of values ({len(values)}): "
                            "give x,y pairs")
    return list(zip(values[0::2], values[1::2]))


def read_seeds_file(path):
    """The seeds of a file holding seed text, JSON or GeoJSON; OSError when the file
    cannot be read."""
    try:
        with open(path, encoding="utf-8-sig") as stream:
            text = stream.read()
    except (OSError, UnicodeDecodeError) as error:
        raise OSError(f"cannot read seeds file {path}: "
                      f"{getattr(error, 'strerror', None) or error}") from None
    try:
        return parse_seeds(text)
    except SeedTextError as error:
        raise SeedTextError(f"{path}: {error}") from None
