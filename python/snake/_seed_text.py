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

A text's size is bounded before it is read, and JSON's nesting before it is parsed
(Python's parser recurses, and a text nested a few thousand deep exhausts it), so
that any text fails with one line.
"""

import json
import math
import re

from ._images import UnreadableFile, read_regular_file

_NUMBER = re.compile(r"[+-]?[0-9]+")
_SEPARATORS = re.compile(r"[ \t\r\n\f\v,]+")
_JSON_STRING = re.compile(r'"(?:[^"\\]|\\.)*"', re.DOTALL)  # may hold brackets
_NOT_BRACKETS = re.compile(r"[^][{}]+")
INT32_MIN, INT32_MAX = -(2**31), 2**31 - 1
# Seed text of any form, and a seeds file, of at most this many characters: the
# 1 MiB that the page allows a request besides its image, some 40000 corners of
# GeoJSON, more than any seed polygon the solvers take.
MAX_SEED_TEXT = 1024 * 1024
# Seeds JSON nests 5 deep (a Feature's geometry's rings' corners); the rest is room
# for what other programs write into a Feature's properties.
MAX_JSON_DEPTH = 64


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


def json_depth_exceeds(text, depth):
    """Whether JSON text nests deeper than depth (brackets of unclosed or malformed
    text counted as they stand)."""
    level = 0
    for bracket in _NOT_BRACKETS.sub("", _JSON_STRING.sub("", text)):
        level += 1 if bracket in "[{" else -1
        if level > depth:
            return True
    return False


def bounded_json(text, max_chars, max_depth=MAX_JSON_DEPTH):
    """json.loads of a text whose length and nesting are bounded first. Any text it
    refuses raises ValueError whose message completes "the text is ...": "not valid
    JSON: ...", "nested more than 64 deep", "... characters long, more than ..."."""
    if len(text) > max_chars:
        raise ValueError(f"{len(text)} characters long, more than the limit of {max_chars}")
    if json_depth_exceeds(text, max_depth):
        raise ValueError(f"nested more than {max_depth} deep")
    try:
        return json.loads(text)
    except ValueError as error:
        raise ValueError(f"not valid JSON: {error}") from None


def parse_seeds(text):
    """The seeds that a text holds, as a list of (x, y) integer pairs."""
    if len(text) > MAX_SEED_TEXT:
        raise SeedTextError(f"the seeds are {len(text)} characters long, more than the "
                            f"limit of {MAX_SEED_TEXT}")
    body = text.strip(" \t\r\n\f\v")
    if body.startswith(("[", "{")):
        try:
            value = bounded_json(body, MAX_SEED_TEXT)
        except ValueError as error:
            raise SeedTextError(f"the seeds are {error}") from None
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
    cannot be read or is refused (not a regular file, more than MAX_SEED_TEXT bytes)."""
    data, _ = read_regular_file(path, MAX_SEED_TEXT, "seeds file")
    try:
        text = data.decode("utf-8-sig")
    except UnicodeDecodeError as error:
        raise UnreadableFile(f"cannot read seeds file {path}: {error}") from None
    try:
        return parse_seeds(text)
    except SeedTextError as error:
        raise SeedTextError(f"{path}: {error}") from None
