"""The cases of the quality benchmark: objects of scikit-image's sample images (Debian's
python3-skimage), each with a ground-truth mask and two seed polygons.

Families and how their truth is derived (docs/quality-truth.png shows every one):

coins          seven coins of data.coins (44-60 px): a threshold in a window around the
               coin, halfway between the window's Otsu level and its 20th percentile
               (the coins' rims are darker than their faces), the component at the
               coin's centre, its convex hull (a coin is convex; relief touching the
               rim would otherwise notch it).
coins-half     six other coins in the photograph halved by area averaging (19-26 px);
               truth: the full-size mask averaged the same way, kept where >= 0.5.
horse-texture  data.horse's silhouette composed onto real textures (grass, gravel,
               brick) at 110-320 px, darker or brighter by 35-80 grey levels; the horse
               wears the moon's surface. The composite blends with the silhouette's
               area coverage, softened like a lens (Gaussian, 0.8 px); truth: coverage
               >= 0.5.
horse-plain    the same on the plainer moon surface (std 13 against grass's 39), 50-400
               px, 25-50 grey levels apart; the horse wears smooth shading (grass
               blurred at 6 px).
microscopy     data.cell's cell (Otsu's threshold and fill), also halved as the coins are,
               and the gland of data.immunohistochemistry (its DAB stain separated by
               rgb2hed, smoothed, Otsu, closed over the gland's pale nuclei, filled),
               60-200 px.
objects        the mission patch of data.astronaut (blue over red, filled), the rim of
               data.coffee's cup (an ellipse fitted to the bright rim's outline, robust
               to the spoon that touches it), the crema inside it (saturation > 0.65
               within the rim), and data.retina's fundus at a quarter scale on a black
               margin (threshold 25 and fill), 70-350 px.

Every method sees the grey image (rgb2gray to 8 bits for the colour photographs); the
colour only serves to derive the truth.

Seeds: a polygon of 20 points, clockwise on the screen, on the rectangle around the
truth's box: its four corners and 16 points spread along its sides. "tight" lies 5 % of
the box's side beyond the box (at least 2 px); "loose" 15-35 % beyond it, a margin drawn
for each side, its points moved outward by up to 3 % more (a hand's wobble). Both enclose
the whole truth; seeds may lie outside the image (the library clips them). The random
draws are seeded by the case's name, so a subset of families gets the same seeds.

Left out, since their truth could not be derived reliably: data.retina's optic disc
(no edge of its own, crossed by vessels), data.clock (motion blur), the galaxies of
data.hubble_deep_field (no edge), the astronaut's name tag (occluded), the nuclei
of data.immunohistochemistry (8-12 px wide, their outline in grey too faint to hold a
truth to a pixel), data.coffee's saucer (its rim in shadow).
"""

import zlib
from dataclasses import dataclass
from functools import lru_cache

import cv2
import numpy as np
from scipy import ndimage
from skimage import data
from skimage.color import rgb2gray, rgb2hed, rgb2hsv
from skimage.filters import gaussian, threshold_otsu
from skimage.morphology import convex_hull_image, disk
from skimage.util import img_as_ubyte

SEED_POINTS = 20
TIGHT_MARGIN = 0.05
LOOSE_MARGINS = (0.15, 0.35)
LOOSE_WOBBLE = 0.03
FITS = ("tight", "loose")


@dataclass(frozen=True, eq=False)
class Scene:
    """One object in one image: the image every method sees and the object's truth."""

    family: str
    name: str
    image: np.ndarray  # uint8, rows x columns
    truth: np.ndarray  # bool, the object's pixels

    @property
    def size(self):
        """The larger side of the truth's box, in pixels."""
        ys, xs = np.nonzero(self.truth)
        return int(max(np.ptp(xs), np.ptp(ys)) + 1)


@dataclass(frozen=True, eq=False)
class Case:
    scene: Scene
    fit: str  # "tight" or "loose"
    seeds: tuple  # (x, y) pairs

    family = property(lambda self: self.scene.family)
    image = property(lambda self: self.scene.image)
    truth = property(lambda self: self.scene.truth)

    @property
    def key(self):
        return f"{self.scene.family}/{self.scene.name}/{self.fit}"


def grey(rgb):
    return img_as_ubyte(rgb2gray(rgb))


def component_at(mask, x, y):
    """The 8-connected component of mask holding (x, y), holes filled."""
    labels, _ = ndimage.label(mask, structure=np.ones((3, 3)))
    if labels[y, x] == 0:
        raise ValueError(f"no object at ({x}, {y})")
    return ndimage.binary_fill_holes(labels == labels[y, x])


# --- coins -------------------------------------------------------------------------

# Centres (x, y) of data.coins' coins, by row and column of the tray.
COIN_CENTRES = {
    "r1c1": (45, 55), "r1c2": (100, 57), "r1c3": (155, 50), "r1c4": (215, 50),
    "r1c5": (275, 52), "r1c6": (333, 42), "r2c1": (46, 125), "r2c2": (103, 125),
    "r2c3": (153, 127), "r2c4": (205, 124), "r2c5": (270, 118), "r2c6": (336, 124),
    "r3c1": (44, 197), "r3c2": (102, 196), "r3c3": (154, 197), "r3c4": (212, 193),
    "r3c5": (275, 195), "r3c6": (347, 186), "r4c1": (46, 260), "r4c2": (114, 265),
    "r4c3": (171, 262), "r4c4": (244, 263), "r4c5": (300, 263), "r4c6": (358, 267),
}
# Left out: r3c5, r3c6, r4c1 and r4c6 (their truth leaks into the bright edge of the
# photograph or is cut by a dark rim), r1c2, r1c4, r1c5, r2c1, r2c3, r2c6, r3c1 (kept
# back to choose the peers' parameters on).
FULL_COINS = ("r1c3", "r1c6", "r2c5", "r3c2", "r3c4", "r4c3", "r4c5")
HALF_COINS = ("r1c1", "r2c2", "r2c4", "r3c3", "r4c2", "r4c4")
CALIBRATION_COINS = ("r1c2", "r1c4", "r1c5", "r2c1", "r2c3", "r2c6", "r3c1")
_COIN_WINDOW = 45


def coin_truth(image, centre):
    cx, cy = centre
    top, left = max(cy - _COIN_WINDOW, 0), max(cx - _COIN_WINDOW, 0)
    window = image[top:cy + _COIN_WINDOW, left:cx + _COIN_WINDOW]
    level = 0.5 * (threshold_otsu(window) + np.percentile(window, 20))
    found = ndimage.binary_opening(window > level, iterations=2)
    truth = np.zeros(image.shape, bool)
    truth[top:top + window.shape[0], left:left + window.shape[1]] = convex_hull_image(
        component_at(found, cx - left, cy - top))
    return truth


def halved(field):
    """Half the size, each pixel the mean of the four it covers."""
    rows, cols = field.shape
    return cv2.resize(field, (cols // 2, rows // 2), interpolation=cv2.INTER_AREA)


def coin_scenes(names=FULL_COINS, family="coins"):
    image = data.coins()
    return [Scene(family, name, image, coin_truth(image, COIN_CENTRES[name])) for name in names]


def half_coin_scenes():
    image = data.coins()
    small = halved(image)
    return [Scene("coins-half", name, small,
                  halved(coin_truth(image, COIN_CENTRES[name]).astype(np.float32)) >= 0.5)
            for name in HALF_COINS]


# --- horses ------------------------------------------------------------------------

def horse_coverage(size, shape, centre):
    """The share of each pixel that data.horse's silhouette covers, scaled so that its
    box's larger side is `size`, centred at `centre` (x, y) in a field of `shape`."""
    silhouette = ~data.horse()
    ys, xs = np.nonzero(silhouette)
    silhouette = silhouette[ys.min():ys.max() + 1, xs.min():xs.max() + 1].astype(np.float32)
    scale = size / max(silhouette.shape)
    rows, cols = round(silhouette.shape[0] * scale), round(silhouette.shape[1] * scale)
    scaled = cv2.resize(silhouette, (cols, rows), interpolation=cv2.INTER_AREA)
    coverage = np.zeros(shape, np.float32)
    top, left = centre[1] - rows // 2, centre[0] - cols // 2
    if top < 0 or left < 0 or top + rows > shape[0] or left + cols > shape[1]:
        raise ValueError(f"a horse of {size} px at {centre} leaves the image")
    coverage[top:top + rows, left:left + cols] = scaled
    return coverage


def composed(background, coat, coverage, contrast):
    """The horse (coverage) wearing `coat`, its mean `contrast` grey levels from the
    background's around it, blended into the background with a lens's soft edge."""
    background = background.astype(np.float64)
    near = ndimage.binary_dilation(coverage > 0, iterations=15) & (coverage == 0)
    inside = coverage >= 0.5
    coat = coat.astype(np.float64)
    coat = coat - coat[inside].mean() + background[near].mean() + contrast
    alpha = cv2.GaussianBlur(coverage, (0, 0), 0.8).astype(np.float64)
    blend = background * (1 - alpha) + coat * alpha
    return np.clip(np.rint(blend), 0, 255).astype(np.uint8), inside


# name, background, size, contrast, centre (x, y)
HORSES_ON_TEXTURE = (
    ("grass-320-dark", data.grass, 320, -70, (256, 250)),
    ("grass-110-bright", data.grass, 110, 45, (150, 360)),
    ("gravel-240-bright", data.gravel, 240, 80, (280, 230)),
    ("gravel-130-dark", data.gravel, 130, -45, (330, 150)),
    ("brick-300-dark", data.brick, 300, -65, (250, 270)),
    ("brick-160-bright", data.brick, 160, 35, (200, 300)),
)
HORSES_ON_PLAIN = (
    ("moon-50-dark", 50, -50, (380, 300)),
    ("moon-90-bright", 90, 40, (130, 140)),
    ("moon-180-bright", 180, 30, (250, 330)),
    ("moon-400-dark", 400, -25, (256, 256)),
)


def horse_texture_scenes():
    coat = data.moon()
    scenes = []
    for name, texture, size, contrast, centre in HORSES_ON_TEXTURE:
        background = texture()
        image, truth = composed(background, coat,
                                horse_coverage(size, background.shape, centre), contrast)
        scenes.append(Scene("horse-texture", name, image, truth))
    return scenes


def horse_plain_scenes():
    background = data.moon()
    coat = gaussian(data.grass(), 6, preserve_range=True)
    scenes = []
    for name, size, contrast, centre in HORSES_ON_PLAIN:
        image, truth = composed(background, coat,
                                horse_coverage(size, background.shape, centre), contrast)
        scenes.append(Scene("horse-plain", name, image, truth))
    return scenes


# --- microscopy --------------------------------------------------------------------

@lru_cache(maxsize=1)
def _stains():
    """data.immunohistochemistry's grey image and its DAB stain."""
    rgb = data.immunohistochemistry()
    return grey(rgb), rgb2hed(rgb)[..., 2]


def gland_truth():
    _, dab = _stains()
    smooth = gaussian(dab, 3)
    found = ndimage.binary_opening(smooth > threshold_otsu(smooth), iterations=3)
    gland = component_at(found, 315, 400)
    # The gland's own nuclei, pale in DAB, notch its rim: close over them.
    return ndimage.binary_fill_holes(ndimage.binary_closing(gland, structure=disk(6)))


def cell_truth(image):
    smooth = gaussian(image, 2, preserve_range=True)
    return component_at(ndimage.binary_opening(smooth > threshold_otsu(smooth), iterations=2),
                        428, 372)


def microscopy_scenes():
    cell = data.cell()
    truth = cell_truth(cell)
    return [Scene("microscopy", "cell", cell, truth),
            Scene("microscopy", "cell-half", halved(cell), halved(truth.astype(np.float32)) >= 0.5),
            Scene("microscopy", "gland", _stains()[0], gland_truth())]


# --- objects -----------------------------------------------------------------------

def patch_truth(rgb):
    red, blue = rgb[..., 0].astype(np.float64), rgb[..., 2].astype(np.float64)
    bluish = gaussian(blue - red, 1.5, preserve_range=True) > -20
    return component_at(ndimage.binary_opening(bluish, iterations=2), 170, 385)


def _ellipse(shape, ellipse):
    mask = np.zeros(shape, np.uint8)
    cv2.ellipse(mask, ellipse, 1, -1)
    return mask.astype(bool)


def fitted_ellipse(mask, tolerance=2.5, rounds=3):
    """The ellipse fitted to the mask's outline, refitted to the outline points
    within `tolerance` px of the last fit: whatever sticks out (the spoon) drops out."""
    outlines, _ = cv2.findContours(mask.astype(np.uint8), cv2.RETR_EXTERNAL,
                                   cv2.CHAIN_APPROX_NONE)
    points = max(outlines, key=len).reshape(-1, 2).astype(np.float32)
    for _ in range(rounds):
        ellipse = _ellipse(mask.shape, cv2.fitEllipse(points))
        border = ellipse & ~ndimage.binary_erosion(ellipse)
        distance = ndimage.distance_transform_edt(~border)
        points = points[distance[points[:, 1].astype(int), points[:, 0].astype(int)] < tolerance]
    return ellipse


def cup_rim_truth(rgb):
    bright = gaussian(grey(rgb), 1, preserve_range=True) > 170
    top = component_at(ndimage.binary_opening(bright, iterations=1), 290, 35)
    return fitted_ellipse(component_at(ndimage.binary_opening(top, structure=disk(12)), 290, 110))


def crema_truth(rgb, rim):
    saturation = gaussian(rgb2hsv(rgb)[..., 1], 1.5)
    coffee = (saturation > 0.65) & ndimage.binary_erosion(rim, iterations=3)
    return component_at(ndimage.binary_opening(coffee, structure=disk(3)), 290, 140)


FUNDUS_MARGIN = 64


def fundus_scene():
    rgb = cv2.resize(data.retina(), None, fx=0.25, fy=0.25, interpolation=cv2.INTER_AREA)
    image = np.pad(grey(rgb), FUNDUS_MARGIN)  # the photograph's own black, extended
    smooth = gaussian(image, 1, preserve_range=True)
    centre = image.shape[1] // 2, image.shape[0] // 2
    return Scene("objects", "fundus", image, component_at(smooth > 25, *centre))


def object_scenes():
    astronaut, coffee = data.astronaut(), data.coffee()
    rim = cup_rim_truth(coffee)
    return [Scene("objects", "patch", grey(astronaut), patch_truth(astronaut)),
            Scene("objects", "cup-rim", grey(coffee), rim),
            Scene("objects", "crema", grey(coffee), crema_truth(coffee, rim)),
            fundus_scene()]


FAMILIES = {
    "coins": coin_scenes,
    "coins-half": half_coin_scenes,
    "horse-texture": horse_texture_scenes,
    "horse-plain": horse_plain_scenes,
    "microscopy": microscopy_scenes,
    "objects": object_scenes,
}
# The coins the peers' parameters were chosen on, outside the set.
CALIBRATION = {"calibration": lambda: coin_scenes(CALIBRATION_COINS, "calibration")}


# --- seeds -------------------------------------------------------------------------

def _rectangle_points(left, top, right, bottom, count):
    """`count` points clockwise on the screen along the rectangle, from its top-left
    corner: the four corners and the rest spread by the sides' lengths. Each point
    comes with its outward direction (corners: both of their sides')."""
    corners = [(left, top), (right, top), (right, bottom), (left, bottom)]
    outward = [(0, -1), (1, 0), (0, 1), (-1, 0)]  # of the side that leaves each corner
    lengths = [right - left, bottom - top, right - left, bottom - top]
    extra = count - 4
    shares = np.floor(np.array(lengths) / sum(lengths) * extra).astype(int)
    for side in np.argsort(-np.array(lengths), kind="stable")[:extra - shares.sum()]:
        shares[side] += 1
    points, directions = [], []
    for side, (start, inserted) in enumerate(zip(corners, shares)):
        end = corners[(side + 1) % 4]
        before = outward[side - 1]
        points.append(start)
        directions.append((before[0] + outward[side][0], before[1] + outward[side][1]))
        for k in range(1, inserted + 1):
            t = k / (inserted + 1)
            points.append((start[0] + t * (end[0] - start[0]), start[1] + t * (end[1] - start[1])))
            directions.append(outward[side])
    return np.array(points, float), np.array(directions, float)


def seed_polygon(truth, fit, rng):
    """The seed polygon of one fit around the truth's box (see the module's notes)."""
    ys, xs = np.nonzero(truth)
    left, right, top, bottom = xs.min(), xs.max(), ys.min(), ys.max()
    width, height = right - left + 1, bottom - top + 1
    if fit == "tight":
        margins = np.full(4, TIGHT_MARGIN)
    else:
        margins = rng.uniform(*LOOSE_MARGINS, size=4)
    sides = np.array([width, height, width, height], float)  # left, top, right, bottom
    beyond = np.maximum(margins * sides, 2.0)
    points, directions = _rectangle_points(left - beyond[0], top - beyond[1],
                                           right + beyond[2], bottom + beyond[3], SEED_POINTS)
    if fit == "loose":
        wobble = rng.uniform(0, LOOSE_WOBBLE * (width + height) / 2, size=len(points))
        points += directions * wobble[:, None]
    # Whole pixels, rounded away from the box so that the polygon still encloses it.
    centre = np.array([(left + right) / 2, (top + bottom) / 2])
    rounded = np.where(points >= centre, np.ceil(points), np.floor(points)).astype(int)
    return tuple((int(x), int(y)) for x, y in rounded)


def _rng(scene):
    return np.random.default_rng(zlib.crc32(f"{scene.family}/{scene.name}".encode()))


def scene_cases(scene):
    rng = _rng(scene)
    return [Case(scene, fit, seed_polygon(scene.truth, fit, rng)) for fit in FITS]


def build_cases(families=None):
    """Every case of the named families (default: those of FAMILIES, in its order;
    "calibration" only when named)."""
    known = {**FAMILIES, **CALIBRATION}
    unknown = set(families or ()) - set(known)
    if unknown:
        raise ValueError(f"unknown families: {', '.join(sorted(unknown))}; "
                         f"known: {', '.join(known)}")
    chosen = [name for name in known if name in families] if families else list(FAMILIES)
    return [case for name in chosen for scene in known[name]() for case in scene_cases(scene)]


def dice(a, b):
    total = np.count_nonzero(a) + np.count_nonzero(b)
    return 2 * np.count_nonzero(a & b) / total if total else 1.0

