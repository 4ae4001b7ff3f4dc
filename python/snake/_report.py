"""What a call's report says, in the library's own words (snakeStopName and its kin)."""

import functools

import numpy as np

from . import _arguments, _header, _library

# The stops whose contour is no usable outline, for which every front end warns.
WARNED_STOPS = ("collapsed", "exceeded")
# A batch row's status when the contour is likely no outline for another reason.
WARNED_STATUS = "warned"


def stop_name(code):
    """"settled", "step limit", "exceeded", "collapsed", "cancelled", ..."""
    return _library.text("snakeStopName", code)


def stop_line(name):
    """The line mainSnake writes for a stop named so, or None."""
    return _library.text("snakeStopLine", _stop_codes()[name]) or None


def stop_advice(name):
    """For a stop that gave no usable outline, what happened and what to try; None for
    the others."""
    return _library.text("snakeStopAdvice", _stop_codes()[name]) or None


def warnings(stop, bits):
    """The stop's advice and the library's advice for each SNAKE_WARNING_* bit set in a
    report's warnings, in the order of the bits: a line each."""
    advice = [stop_advice(stop)] + [_library.text("snakeWarningAdvice", 1 << k)
                                    for k in range(31) if bits & (1 << k)]
    return [line for line in advice if line]


@functools.lru_cache(maxsize=None)
def _stop_codes():
    return {stop_name(code): code for code in range(_header.STOP_FAILED + 1)}


def raise_for_failure(report, pairs, spacing, pressure, solver, shape):
    """Raises for a call that did not give a contour: a refusal as ValueError with the
    library's line for it, a failure as MemoryError."""
    if report.stop == _header.STOP_REFUSED:
        check = _arguments.library_check(pairs, spacing, pressure, solver, shape)
        raise ValueError(check.message.decode() or _library.text("snakeRefusalName",
                                                                 report.refusal))
    if report.stop == _header.STOP_FAILED:
        raise MemoryError(_library.text("snakeStopAdvice", report.stop))


def coordinates(points):
    """Each float32 coordinate as the shortest decimal that reads back as it."""
    return [[float(str(x)), float(str(y))] for x, y in np.asarray(points, np.float32)]


def geojson_feature(points, properties):
    """A GeoJSON Feature whose geometry is the closed polygon through the points."""
    ring = coordinates(points)
    return {"type": "Feature",
            "geometry": {"type": "Polygon", "coordinates": [ring + ring[:1]]},
            "properties": dict(properties)}
