"""Reading the JSON bodies of the API into checked values, before any work starts.

A body is a JSON object; "image" holds the image file in base64, bare or as a data
URL ("data:image/png;base64,..."). POST /api/segment also takes "seeds" (a list of
[x, y], x the column, y the row, or any seed text, seeds JSON or GeoJSON the other
front ends take), "spacing", "pressure" and "solver" (the package's defaults when
left out). Any other field is refused, so that a misspelt one is not ignored.
"""

import base64
import binascii
import json
import math
from typing import List, NamedTuple, Tuple

import numpy as np

from .. import _arguments, _defaults
from .._seed_text import parse_seeds, seeds_from_json
from .limits import (MAX_FILE_BYTES, MAX_IMAGE_PIXELS, MAX_JSON_DEPTH, MAX_JSON_VALUES,
                     MAX_SEED_TEXT, BadRequest)

SEGMENT_FIELDS = ("image", "seeds", "spacing", "pressure", "solver", "mode")


class Settings(NamedTuple):
    seeds: List[Tuple[int, int]]
    spacing: int
    pressure: float
    solver: str
    mode: str = _defaults.MODE


_OPENING, _CLOSING = b"[{", b"]}"
_NOT_BRACKETS = bytes(sorted(set(range(256)) - set(_OPENING + _CLOSING)))


def _check_size(body):
    """Refuses a body whose parsed values would be too many or nest too deeply,
    from its bytes alone. Brackets and commas inside strings count too, which errs
    on the side of refusing; an image file in base64 holds none."""
    brackets = body.translate(None, _NOT_BRACKETS)
    values = body.count(b",") + body.count(b":") + len(brackets)
    if values > MAX_JSON_VALUES:
        raise BadRequest(f"the request body holds some {values} JSON values, more than the "
                         f"limit of {MAX_JSON_VALUES}")
    steps = np.frombuffer(brackets, np.uint8)
    depth = np.cumsum(np.where(np.isin(steps, np.frombuffer(_OPENING, np.uint8)), 1, -1),
                      dtype=np.int32)
    if len(depth) and depth.max() > MAX_JSON_DEPTH:
        raise BadRequest(f"the request body nests {depth.max()} deep, more than the limit "
                         f"of {MAX_JSON_DEPTH}")


def parse_body(body):
    """The JSON object of a request body, its size checked before it is parsed."""
    _check_size(body)
    try:
        fields = json.loads(body)  # NaN and Infinity parse, and are refused below
    except (ValueError, UnicodeDecodeError):
        raise BadRequest("the request body is not JSON") from None
    if not isinstance(fields, dict):
        raise BadRequest("the request body must be a JSON object")
    return fields


def check_fields(fields, known):
    unknown = [name for name in fields if name not in known]
    if unknown:
        raise BadRequest(f"unknown field{'s' if len(unknown) > 1 else ''} "
                         f"{', '.join(json.dumps(name) for name in unknown)}; the fields are "
                         f"{', '.join(known)}")


def image_file(fields):
    """The bytes of the uploaded file."""
    text = fields.get("image")
    if not isinstance(text, str):
        raise BadRequest('give the image file in base64 as "image"')
    if text.startswith("data:"):
        header, _, text = text.partition(",")
        if not header.endswith(";base64"):
            raise BadRequest("the image data URL must be base64")
    try:
        data = base64.b64decode(text, validate=True)
    except (binascii.Error, ValueError):
        raise BadRequest("the image is not valid base64") from None
    if not data:
        raise BadRequest("the image file is empty")
    if len(data) > MAX_FILE_BYTES:
        raise BadRequest(f"the image file is {len(data)} bytes, more than the limit of "
                         f"{MAX_FILE_BYTES}")
    return data


def segment_settings(fields):
    """The checked Settings of a segment body, with the package's defaults."""
    check_fields(fields, SEGMENT_FIELDS)
    try:
        seeds = fields.get("seeds", [])
        if isinstance(seeds, str) and len(seeds) > MAX_SEED_TEXT:
            raise BadRequest(f"the seed text is {len(seeds)} characters, more than the "
                             f"limit of {MAX_SEED_TEXT}")
        seeds = parse_seeds(seeds) if isinstance(seeds, str) else seeds_from_json(seeds)
        pairs, spacing, pressure, solver = _arguments.checked(
            seeds, fields.get("spacing", _defaults.SPACING),
            fields.get("pressure", _defaults.PRESSURE), fields.get("solver", _defaults.SOLVER))
        mode = _arguments.check_mode(fields.get("mode", _defaults.MODE))
    except (ValueError, TypeError) as error:
        raise BadRequest(str(error)) from None
    return Settings(pairs.tolist(), spacing, pressure, solver, mode)


def image_shape(fields):
    """(rows, columns) from "height" and "width": whole numbers, at most the image limit."""
    width, height = fields.get("width"), fields.get("height")
    if not all(isinstance(v, int) and not isinstance(v, bool) and v >= 1 for v in (width, height)) \
            or width * height > MAX_IMAGE_PIXELS:
        raise BadRequest(f'give "width" and "height" as whole numbers of pixels, at most '
                         f"{MAX_IMAGE_PIXELS} pixels in all")
    return height, width


def polygon_points(points, what):
    """A polygon as [x, y] pairs of finite numbers, at least three."""
    if not (isinstance(points, list) and len(points) >= 3 and all(
            isinstance(p, list) and len(p) == 2 and all(
                isinstance(v, (int, float)) and not isinstance(v, bool) and math.isfinite(v)
                for v in p) for p in points)):
        raise BadRequest(f"give {what} as a list of at least three [x, y] pairs of numbers")
    return points


def rounded_points(points):
    """A contour's points rounded to a tenth of a pixel, as the page draws them."""
    return np.round(np.asarray(points, np.float64), 1).tolist()
