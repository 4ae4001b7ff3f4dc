"""The page's sample image: a synthetic scene, made here so that nothing is shipped."""

import numpy as np

SAMPLE_NAME = "sample: noisy ellipse on a lit background"
_ROWS, _COLS = 192, 256
_CENTRE, _HALF_AXES = (124, 98), (62, 44)
_OBJECT_GREY, _BACKGROUND_GREY = 165.0, 60.0
_RAMP_PER_COLUMN = 0.15  # light falling from the right, so the background is not flat
_NOISE_SIGMA, _NOISE_SEED = 12.0, 2024


def sample_image():
    """The sample as a uint8 rows x columns grey image, the same on every call."""
    y, x = np.mgrid[:_ROWS, :_COLS]
    (cx, cy), (ax, ay) = _CENTRE, _HALF_AXES
    inside = ((x - cx) / ax) ** 2 + ((y - cy) / ay) ** 2 <= 1
    grey = np.where(inside, _OBJECT_GREY, _BACKGROUND_GREY) + _RAMP_PER_COLUMN * x
    grey += np.random.default_rng(_NOISE_SEED).normal(0.0, _NOISE_SIGMA, grey.shape)
    return np.clip(np.rint(grey), 0, 255).astype(np.uint8)


def sample_seeds():
    """Twelve seeds on a ring 14 pixels outside the sample's ellipse, clockwise on the
    screen: what a user would click around it."""
    (cx, cy), (ax, ay) = _CENTRE, _HALF_AXES
    angles = np.linspace(0, 2 * np.pi, 12, endpoint=False)
    return [(int(round(cx + (ax + 14) * np.cos(a))), int(round(cy + (ay + 14) * np.sin(a))))
            for a in angles]
