"""POST /api/sweep: the grid of settings run on the worker threads, ranked, with what
the page's thumbnails need: each setting's contour polygon, stop, steps, time, region
area and edge strength, best first. The grid has at most MAX_SWEEP_SETTINGS settings,
and one step watch stops every trial at the sweep's deadline or when its client
goes."""

from .. import _defaults
from .._sweep import checked_grid, ranked, run_trial
from . import payload
from .limits import MAX_SWEEP_SETTINGS, BadRequest

# The grid is the classic mode's, whatever "mode" a page sends beside it; each trial
# names its mode, so that a setting picked from it is run in that mode.
SWEEP_FIELDS = ("image", "seeds", "spacings", "pressures", "mode")


def _numbers(fields, name, default):
    values = fields.get(name, list(default))
    if not isinstance(values, list) or not values:
        raise BadRequest(f'give "{name}" as a list of numbers')
    return values


def settings(fields):
    """The checked seeds and grid of a sweep body."""
    payload.check_fields(fields, SWEEP_FIELDS)
    seeds = payload.segment_settings({"seeds": fields.get("seeds", []),
                                      "mode": fields.get("mode", _defaults.MODE)}).seeds
    spacings = _numbers(fields, "spacings", _defaults.SWEEP_SPACINGS)
    pressures = _numbers(fields, "pressures", _defaults.SWEEP_PRESSURES)
    if len(spacings) * len(pressures) > MAX_SWEEP_SETTINGS:
        raise BadRequest(f"the grid has {len(spacings)} x {len(pressures)} settings, more "
                         f"than the limit of {MAX_SWEEP_SETTINGS}")
    return seeds, spacings, pressures


def grid(image, seeds, spacings, pressures):
    """The grid's calls on a prepared image, every setting checked before any runs."""
    try:
        return checked_grid(image.shape, seeds, spacings, pressures)
    except (ValueError, TypeError) as error:
        raise BadRequest(str(error)) from None


def trial(image, call, watch):
    """One setting's Trial, stopped by the sweep's step watch."""
    watch.start()
    return run_trial(image, call, watch)


def answer(image, seeds, trials):
    rows, cols = image.shape
    return {"width": cols, "height": rows, "seeds": seeds, "trials": [{
        "spacing": trial.spacing, "pressure": trial.pressure, "stop": trial.stop,
        "steps": trial.steps, "seconds": round(trial.seconds, 4), "mode": trial.segmentation.mode,
        "edge_strength": round(trial.edge_strength, 3),
        "region_pixels": int(trial.region.sum()), "warning": trial.segmentation.warning,
        "points": payload.rounded_points(trial.points)} for trial in ranked(trials)]}
