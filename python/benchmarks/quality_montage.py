"""The quality benchmark's montages: every case's truth and seeds, and the worst cases
with every method's outline."""

import cv2
import numpy as np

TILE = 250
TEXT_ROW = 17
TRUTH_COLOUR = (60, 220, 60)  # BGR
TIGHT_COLOUR = (255, 220, 0)
LOOSE_COLOUR = (0, 150, 255)
# One colour per method, in the order the methods are listed.
METHOD_COLOURS = [(0, 0, 255), (255, 0, 255), (255, 160, 0), (0, 215, 255), (200, 120, 255),
                  (140, 90, 0), (0, 120, 120), (255, 255, 255)]


def outline(mask):
    """The outer outlines of a mask as pixel-centre polygons."""
    found, _ = cv2.findContours(mask.astype(np.uint8), cv2.RETR_EXTERNAL, cv2.CHAIN_APPROX_NONE)
    return [polygon.reshape(-1, 2) + 0.5 for polygon in found]


class Tile:
    """A crop of an image around a box, enlarged to fit TILE x TILE, with text below."""

    def __init__(self, image, box, text_rows):
        rows, cols = image.shape
        left, top, right, bottom = box
        margin = max(4, round(0.05 * max(right - left, bottom - top)))
        self.left, self.top = max(int(left) - margin, 0), max(int(top) - margin, 0)
        right, bottom = min(int(right) + margin + 1, cols), min(int(bottom) + margin + 1, rows)
        self.scale = TILE / max(bottom - self.top, right - self.left)
        crop = image[self.top:bottom, self.left:right]
        interpolation = cv2.INTER_NEAREST if self.scale >= 2 else cv2.INTER_AREA
        crop = cv2.resize(cv2.cvtColor(crop, cv2.COLOR_GRAY2BGR),
                          (round(crop.shape[1] * self.scale), round(crop.shape[0] * self.scale)),
                          interpolation=interpolation)
        self.sheet = np.full((TILE + 4 + TEXT_ROW * text_rows, TILE, 3), 255, np.uint8)
        self.sheet[:crop.shape[0], :crop.shape[1]] = crop[:TILE, :TILE]
        self.next_row = 0

    def polygon(self, points, colour, thickness=1):
        # The top-left corner of a pixel is its integer coordinate.
        scaled = np.round((np.asarray(points, float) - (self.left, self.top)) * self.scale * 8)
        cv2.polylines(self.sheet[:TILE], [scaled.astype(np.int32).reshape(-1, 1, 2)], True,
                      colour, thickness, cv2.LINE_AA, shift=3)

    def mask(self, mask, colour, thickness=1):
        for polygon in outline(mask):
            self.polygon(polygon, colour, thickness)

    def text(self, line, colour=(30, 30, 30)):
        cv2.putText(self.sheet, line, (4, TILE + 14 + TEXT_ROW * self.next_row),
                    cv2.FONT_HERSHEY_SIMPLEX, 0.38, colour, 1, cv2.LINE_AA)
        self.next_row += 1


def seeds_box(cases):
    points = np.array([point for case in cases for point in case.seeds])
    return (*points.min(axis=0), *points.max(axis=0))


def sheet(tiles, columns, title):
    """The tiles in rows of `columns`, under a title line."""
    gap = 6
    height = max(tile.sheet.shape[0] for tile in tiles)
    rows = -(-len(tiles) // columns)
    page = np.full((28 + rows * (height + gap), columns * (TILE + gap) - gap, 3), 255, np.uint8)
    cv2.putText(page, title, (4, 19), cv2.FONT_HERSHEY_SIMPLEX, 0.55, (0, 0, 0), 1, cv2.LINE_AA)
    for index, tile in enumerate(tiles):
        y, x = 28 + (index // columns) * (height + gap), (index % columns) * (TILE + gap)
        page[y:y + tile.sheet.shape[0], x:x + TILE] = tile.sheet
    return page


def write(path, page):
    if not cv2.imwrite(str(path), page):
        raise OSError(f"could not write {path}")


def truth_montage(cases, path, columns=8):
    """One tile per object: the truth (green), the tight (cyan) and loose (orange) seeds."""
    by_scene = {}
    for case in cases:
        by_scene.setdefault(id(case.scene), []).append(case)
    tiles = []
    for pair in by_scene.values():
        scene = pair[0].scene
        tile = Tile(scene.image, seeds_box(pair), 2)
        tile.mask(scene.truth, TRUTH_COLOUR, 2)
        for case in pair:
            tile.polygon(case.seeds, TIGHT_COLOUR if case.fit == "tight" else LOOSE_COLOUR)
        tile.text(f"{scene.family}/{scene.name}")
        tile.text(f"{scene.size} px, {np.count_nonzero(scene.truth)} px inside")
        tiles.append(tile)
    write(path, sheet(tiles, columns, "Truth (green), tight seeds (cyan), loose seeds (orange)"))


def worst_montage(rows, methods, path, columns=4):
    """One tile per case of `rows` ((case, {method: (region, dice)}) pairs): the truth
    (green, thick), the seeds (grey) and each method's region outline in its colour,
    with each method's Dice below."""
    tiles = []
    for case, results in rows:
        tile = Tile(case.image, seeds_box([case]), 1 + len(methods))
        tile.mask(case.truth, TRUTH_COLOUR, 2)
        tile.polygon(case.seeds, (160, 160, 160))
        # The first method's outline last, on top of the others.
        for method, colour in reversed(list(zip(methods, METHOD_COLOURS))):
            if method in results:
                tile.mask(results[method][0], colour, 1)
        tile.text(case.key)
        for method, colour in zip(methods, METHOD_COLOURS):
            if method in results:
                tile.text(f"{method}: {results[method][1]:.2f}",
                          tuple(int(c * 0.75) for c in colour))
        tiles.append(tile)
    write(path, sheet(tiles, columns, f"Worst cases of {methods[0]}, at most three of a family; "
                                      "truth green, seeds grey"))
