"""Reading the JSON bodies of the API into checked values, before any work is queued.

A body is a JSON object; "image" holds the image file in base64, bare or as a data
URL ("data:image/png;base64,..."). POST /api/segment also takes "seeds" ([[x, y],
...], x the column, y the row), "spacing" (default 5) and "pressure" (default 0).
"""

import base64
import binascii
import json

from .. import _arguments
from .limits import MAX_FILE_BYTES, BadRequest


def parse_body(body):
    try:
        fields = json.loads(body)  # NaN and Infinity parse, and are refused below
    except (ValueError, UnicodeDecodeError):
        raise BadRequest("the request body is not JSON") from None
    if not isinstance(fields, dict):
        raise BadRequest("the request body must be a JSON object")
    return fields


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
    """(seeds as [[x, y], ...], spacing, pressure), checked as the package checks them."""
    seeds = fields.get("seeds", [])
    if isinstance(seeds, list) and len(seeds) < 2:
        # The package's own check reads an empty list as a wrongly shaped array.
        raise BadRequest(f"give at least two seeds (three or more around the object), "
                         f"not {len(seeds)}")
    try:
        seeds = _arguments.seed_pairs(seeds)
        spacing = _arguments.check_spacing(fields.get("spacing", 5))
        pressure = _arguments.check_pressure(fields.get("pressure", 0.0))
    except (ValueError, TypeError) as error:
        raise BadRequest(str(error)) from None
    return seeds.tolist(), spacing, pressure
