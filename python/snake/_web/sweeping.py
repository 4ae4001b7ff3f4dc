"""POST /api/sweep: the grid of settings run at once (snake.sweep), ranked, with what
the page's thumbnails need: each setting's contour polygon, stop, steps, time, region
area and edge strength, best first."""

from .. import _defaults, sweep
from . import payload
from .limits import BadRequest

SWEEP_FIELDS = ("image", "seeds", "spacings", "pressures")


def _numbers(fields, name, default):
    values = fields.get(name, list(default))
    if not isinstance(values, list) or not values:
        raise BadRequest(f'give "{name}" as a list of numbers')
    return values


def settings(fields):
    """The checked seeds and grid of a sweep body."""
    payload.check_fields(fields, SWEEP_FIELDS)
    seeds = payload.segment_settings({"seeds": fields.get("seeds", [])}).seeds
    return (seeds, _numbers(fields, "spacings", _defaults.SWEEP_SPACINGS),
            _numbers(fields, "pressures", _defaults.SWEEP_PRESSURES))


def run(image, seeds, spacings, pressures):
    """The ranked grid on a prepared image (snake.Image)."""
    try:
        trials = sweep(image, seeds, spacings, pressures)
    except (ValueError, TypeError) as error:
        raise BadRequest(str(error)) from None
    rows, cols = image.shape
    return {"width": cols, "height": rows, "seeds": seeds, "trials": [{
        "spacing": trial.spacing, "pressure": trial.pressure, "stop": trial.stop,
        "steps": trial.steps, "seconds": round(trial.seconds, 4),
        "edge_strength": round(trial.edge_strength, 3),
        "region_pixels": int(trial.region.sum()), "warning": trial.segmentation.warning,
        "points": payload.rounded_points(trial.points)} for trial in trials]}
