"""What the page needs for contours it holds rather than the library made: a polygon
drawn as the library draws (POST /api/polygon, for a contour whose points were moved
by hand or one imported from a file) and the label image of all objects (POST
/api/labels). A polygon is clipped to its canvas as the library draws it, so its cost
follows the canvas and its number of points, not its coordinates; the label image's
polygons x canvas pixels are bounded before any is drawn (MAX_LABEL_PIXELS)."""

import numpy as np

from .._polygon import draw_polygon, polygon_region
from .._seed_text import seeds_from_json
from . import images, payload
from .limits import MAX_LABEL_PIXELS, BadRequest

POLYGON_FIELDS = ("width", "height", "points")
LABELS_FIELDS = ("width", "height", "polygons")
MOST_LABELS = 65535  # a 16-bit label image


def polygon(fields):
    """The polygon's contour pixels (in row order, as a segment answers them), its
    region and the seeds its corners make."""
    payload.check_fields(fields, POLYGON_FIELDS)
    shape = payload.image_shape(fields)
    points = payload.polygon_points(fields.get("points"), "points")
    contour = draw_polygon(points, shape)
    region = polygon_region(points, shape)
    ys, xs = np.nonzero(contour)
    try:
        seeds = seeds_from_json({"type": "Polygon", "coordinates": [points]})
    except ValueError:  # corners too few or too far out to seed a run
        seeds = []
    return {"contour": np.column_stack((xs, ys)).tolist(), "seeds": seeds,
            "contour_png": images.png_data_url(contour), "region_png": images.png_data_url(region),
            "contour_pixels": int(len(xs)), "region_pixels": int(region.sum())}


def labels(fields, watch):
    """The label image: 0 outside every object, k on and inside the k-th polygon (a
    later one over an earlier); 8-bit for up to 255 objects, 16-bit beyond. `watch`
    (workers.StepWatch) is asked between polygons whether to go on."""
    payload.check_fields(fields, LABELS_FIELDS)
    shape = payload.image_shape(fields)
    polygons = fields.get("polygons")
    if not isinstance(polygons, list) or len(polygons) > MOST_LABELS:
        raise BadRequest(f'give "polygons" as a list of at most {MOST_LABELS} polygons')
    rows, cols = shape
    if len(polygons) * rows * cols > MAX_LABEL_PIXELS:
        raise BadRequest(f"{len(polygons)} polygons on {cols} x {rows} pixels are more than "
                         f"the label image's limit of {MAX_LABEL_PIXELS} polygons x pixels")
    polygons = [payload.polygon_points(points, "a polygon") for points in polygons]
    watch.start()
    picture = np.zeros(shape, np.uint8 if len(polygons) <= 255 else np.uint16)
    for label, points in enumerate(polygons, start=1):
        watch.check()
        picture[polygon_region(points, shape)] = label
    return {"png": images.png_data_url(picture), "bits": picture.itemsize * 8,
            "objects": len(polygons)}
