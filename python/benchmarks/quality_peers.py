"""The peers of the quality benchmark: other libraries' contours, started from the same
seed polygon on the same grey image.

Each starts from the polygon's pixels (start_mask): its inside, clipped to the image,
without the image's outermost pixels, so that a polygon larger than the image still
leaves a background to shrink from. Parameters (PEERS below; chosen on seven coins of
data.coins kept out of the set, quality_cases.CALIBRATION_COINS, and otherwise the
libraries' documented examples):

skimage-snake   skimage.segmentation.active_contour as in its gallery's example:
                the image (0 .. 1) smoothed by a Gaussian of 2 px (the gallery's 3 px
                blurs the 17 px coins away), alpha 0.015, beta 10, gamma 0.001, w_edge
                1, w_line 0, at most 2500 iterations, periodic; the start is the seed
                polygon with a point every 2 px. Region: the final polygon filled.
morph-gac       skimage.segmentation.morphological_geodesic_active_contour on
                inverse_gaussian_gradient(image, alpha=100, sigma=2), balloon -1 (it
                shrinks from outside), smoothing 1, threshold "auto" (the 40th
                percentile of the edge image), as many iterations as 0.6 times the
                seed box's larger side plus 20: enough to cross from the loosest
                seeds to the object (the level set moves a pixel an iteration).
grabcut         cv2.grabCut with the grey image as BGR, the polygon's inside "probably
                foreground" and the rest background, 5 iterations. Region: foreground
                and probable foreground.
itk-gac         ITK's GeodesicActiveContourLevelSetImageFilter through the small driver
                of itk_gac/ (see its source: anisotropic smoothing, gradient at sigma 1,
                a sigmoid speed set from the gradient inside the seeds), propagation
                -0.3 (shrinking), curvature 1, advection 3 (at advection 1 the balloon
                pushed through four of the fourteen calibration cases), at most 800
                iterations;
                only where ITK is installed (Debian: libinsighttoolkit5-dev). Its time
                includes starting the driver and passing files (about 20 ms).
"""

import glob
import hashlib
import subprocess
import tempfile
from dataclasses import dataclass, field
from functools import lru_cache
from pathlib import Path
from typing import Callable

import cv2
import numpy as np
import skimage
from skimage.draw import polygon2mask
from skimage.filters import gaussian
from skimage.segmentation import (active_contour, inverse_gaussian_gradient,
                                  morphological_geodesic_active_contour)

HERE = Path(__file__).resolve().parent
ITK_SOURCE = HERE / "itk_gac"


def start_mask(seeds, shape):
    mask = np.zeros(shape, np.uint8)
    cv2.fillPoly(mask, [np.asarray(seeds, np.int32).reshape(-1, 1, 2)], 1)
    mask[[0, -1], :] = 0
    mask[:, [0, -1]] = 0
    return mask.astype(bool)


def densified(seeds, spacing):
    """The closed seed polygon with a point every `spacing` px or less, (x, y)."""
    corners = np.asarray(seeds, float)
    points = []
    for start, end in zip(corners, np.roll(corners, -1, axis=0)):
        parts = max(1, int(np.ceil(np.hypot(*(end - start)) / spacing)))
        points.extend(start + (end - start) * k / parts for k in range(parts))
    return np.array(points)


def skimage_snake(image, seeds, *, sigma, alpha, beta, gamma, w_edge, w_line, iterations,
                  spacing):
    rows, cols = image.shape
    start = densified(seeds, spacing)
    start = np.clip(start, 0, (cols - 1, rows - 1))[:, ::-1]  # (row, column)
    smooth = gaussian(image / 255.0, sigma, preserve_range=True)
    final = active_contour(smooth, start, alpha=alpha, beta=beta, gamma=gamma, w_edge=w_edge,
                           w_line=w_line, max_num_iter=iterations, boundary_condition="periodic")
    return polygon2mask(image.shape, final)


def seed_box_side(seeds):
    points = np.asarray(seeds)
    return int(np.ptp(points, axis=0).max())


def morphological_gac(image, seeds, *, sigma, alpha, balloon, smoothing, threshold, reach):
    edges = inverse_gaussian_gradient(image / 255.0, alpha=alpha, sigma=sigma)
    iterations = round(reach * seed_box_side(seeds)) + 20
    level_set = morphological_geodesic_active_contour(
        edges, iterations, init_level_set=start_mask(seeds, image.shape), smoothing=smoothing,
        threshold=threshold, balloon=balloon)
    return level_set.astype(bool)


def grabcut(image, seeds, *, iterations):
    labels = np.where(start_mask(seeds, image.shape), cv2.GC_PR_FGD, cv2.GC_BGD).astype(np.uint8)
    background, foreground = np.zeros((1, 65)), np.zeros((1, 65))
    cv2.grabCut(cv2.cvtColor(image, cv2.COLOR_GRAY2BGR), labels, None, background, foreground,
                iterations, cv2.GC_INIT_WITH_MASK)
    return (labels == cv2.GC_FGD) | (labels == cv2.GC_PR_FGD)


class ItkDriver:
    """The driver of itk_gac/, configured and built into the build folder on first use."""

    def __init__(self, build_folder):
        self.build = Path(build_folder) / "itk_gac"
        self.program = self.build / "itk_gac"

    @lru_cache(maxsize=1)
    def missing(self):
        """Why the driver cannot run, or None once it is built."""
        if not glob.glob("/usr/lib/cmake/ITK-*/ITKConfig.cmake") and not glob.glob(
                "/usr/local/lib/cmake/ITK-*/ITKConfig.cmake"):
            return "ITK is not installed (Debian: apt-get install -y libinsighttoolkit5-dev)"
        log = self.build / "build.log"
        self.build.mkdir(parents=True, exist_ok=True)
        with open(log, "w") as output:
            for command in (["cmake", "-S", str(ITK_SOURCE), "-B", str(self.build),
                             "-DCMAKE_BUILD_TYPE=Release"],
                            ["cmake", "--build", str(self.build), "-j4"]):
                if subprocess.run(command, stdout=output, stderr=subprocess.STDOUT).returncode:
                    return f"its driver did not build (see {log})"
        return None

    @staticmethod
    def revision():
        """The driver's source and ITK's version."""
        digest = hashlib.sha1()
        for path in sorted(ITK_SOURCE.iterdir()):
            digest.update(path.read_bytes())
        return digest.hexdigest()[:12] + "".join(glob.glob("/usr/lib/cmake/ITK-*"))

    def __call__(self, image, seeds, *, sigma, propagation, curvature, advection, iterations):
        with tempfile.TemporaryDirectory(prefix="itk_gac.") as folder:
            paths = [str(Path(folder) / name) for name in ("image.png", "seeds.png", "out.png")]
            cv2.imwrite(paths[0], image)
            cv2.imwrite(paths[1], start_mask(seeds, image.shape).astype(np.uint8) * 255)
            subprocess.run([str(self.program), *paths, *(str(value) for value in (
                sigma, propagation, curvature, advection, iterations))],
                check=True, capture_output=True)
            return cv2.imread(paths[2], cv2.IMREAD_GRAYSCALE) > 0


@dataclass(frozen=True)
class Peer:
    name: str
    run: Callable  # (image, seeds, **parameters) -> bool region
    parameters: dict = field(default_factory=dict)
    missing: Callable = lambda: None  # () -> why it cannot run, or None
    revision: Callable = lambda: skimage.__version__  # () -> what its results depend on

    def __call__(self, image, seeds):
        return self.run(image, seeds, **self.parameters)


def peers(build_folder):
    itk = ItkDriver(build_folder)
    return [
        Peer("skimage-snake", skimage_snake,
             dict(sigma=2.0, alpha=0.015, beta=10.0, gamma=0.001, w_edge=1.0, w_line=0.0,
                  iterations=2500, spacing=2.0)),
        Peer("morph-gac", morphological_gac,
             dict(sigma=2.0, alpha=100.0, balloon=-1, smoothing=1, threshold="auto", reach=0.6)),
        Peer("grabcut", grabcut, dict(iterations=5), revision=lambda: cv2.__version__),
        Peer("itk-gac", itk, dict(sigma=1.0, propagation=-0.3, curvature=1.0, advection=3.0,
                                  iterations=800), itk.missing, itk.revision),
    ]
