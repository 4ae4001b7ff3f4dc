"""The settings every front end of the package starts from, in one place.

Of the sweep's grid, spacing 2 and pressure -0.3 outline the most objects of
scikit-image's photographs from seeds placed loosely around them (21 of its 24 coins
against 6 at spacing 3, the cell, the cameraman's head, the astronaut's face with some
hair) and both samples; the banded solver keeps spacing 2 cheap.
"""

SPACING = 2
PRESSURE = -0.3
SOLVER = "banded"
SOLVERS = ("banded", "svd")
# The region force outlines more objects of real photographs than the classic model
# (mean Dice 0.92 against 0.67 on the quality benchmark's 60 cases, see docs/quality.md);
# "classic" is mainSnake's model, where the pressure and the sweep's grid apply.
MODE = "region"
MODES = ("region", "classic")
# How a front end names the modes to a user, and what each is for, in a line.
MODE_WORDS = {
    "region": ("Region", "follows what looks like the inside of the seeds: through texture "
                         "and weak edges, and small objects hold; the pressure is not used"),
    "classic": ("Classic", "the original model: edges and a balloon pressure (negative "
                           "shrinks); the choice for Try settings' grid"),
}
# Three seeds are the fewest that enclose anything; the library itself takes two.
FEWEST_SEEDS = 3
# The grid that sweep, snake-cli --sweep and the page's Try settings run.
SWEEP_SPACINGS = (2, 3, 5)
SWEEP_PRESSURES = (-0.3, -0.2, -0.1, 0.0, 0.1)
