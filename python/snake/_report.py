"""What a call's report says, in the words every front end of the package uses."""

import numpy as np

from . import _arguments, _library

STOP_NAMES = {_library.STOP_SETTLED: "settled", _library.STOP_STEP_LIMIT: "step limit",
              _library.STOP_EXCEEDED: "exceeded", _library.STOP_COLLAPSED: "collapsed",
              _library.STOP_CANCELLED: "cancelled"}
# The line mainSnake writes for a stop; the other stops write none.
DIAGNOSTICS = {"exceeded": "exceeded 5*initialSnakePoints",
               "collapsed": "the contour collapsed to itself"}
# What every front end warns of a stop that gave no usable contour, with what to try
# (apps/snake_run.cpp says the same).
WARNINGS = {
    "collapsed": "the contour collapsed: try a pressure nearer 0 or positive, a smaller "
                 "spacing, or seeds closer to the object",
    "exceeded": "the contour grew past its limit of 5 times its start points: try a "
                "pressure nearer 0 or negative",
}


def raise_for_failure(report, pairs, spacing, pressure, solver):
    """Raises for a call that did not give a contour: a refusal as ValueError naming
    the limit, a failure as MemoryError."""
    if report.stop == _library.STOP_REFUSED:
        raise ValueError(_arguments.refusal_message(report.refusal, pairs, spacing, pressure,
                                                    solver))
    if report.stop == _library.STOP_FAILED:
        raise MemoryError("libsnake could not finish the call (out of memory)")


def coordinates(points):
    """Each float32 coordinate as the shortest decimal that reads back as it."""
    return [[float(str(x)), float(str(y))] for x, y in np.asarray(points, np.float32)]


def geojson_feature(points, properties):
    """A GeoJSON Feature whose geometry is the closed polygon through the points."""
    ring = coordinates(points)
    return {"type": "Feature",
            "geometry": {"type": "Polygon", "coordinates": [ring + ring[:1]]},
            "properties": dict(properties)}
