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
from typing import List, NamedTuple, Tuple

from .. import _arguments, _defaults
from .._seed_text import parse_seeds, seeds_from_json
from .limits import MAX_FILE_BYTES, BadRequest

SEGMENT_FIELDS = ("image", "seeds", "spacing", "pressure", "solver")


class Settings(NamedTuple):
    seeds: List[Tuple[int, int]]
    spacing: int
    pressure: float
    solver: str


def parse_body(body):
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
        seeds = parse_seeds(seeds) if isinstance(seeds, str) else seeds_from_json(seeds)
        pairs, spacing, pressure, solver = _arguments.checked(
            seeds, fields.get("spacing", _defaults.SPACING),
            fields.get("pressure", _defaults.PRESSURE), fields.get("solver", _defaults.SOLVER))
    except (ValueError, TypeError) as error:
        raise BadRequest(str(error)) from None
    return Settings(pairs.tolist(), spacing, pressure, solver)
