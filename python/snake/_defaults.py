"""The settings every front end of the package starts from, in one place.

Spacing 3 and pressure -0.3 outline the page's sample and the command-line host's
sample from seeds placed around the object; spacing 5 with pressure 0 lets the
page's sample collapse. The banded solver makes spacing 3 as cheap as 5 was.
"""

SPACING = 3
PRESSURE = -0.3
SOLVER = "banded"
SOLVERS = ("banded", "svd")
# Three seeds are the fewest that enclose anything; the library itself takes two.
FEWEST_SEEDS = 3
# The grid that sweep, snake-cli --sweep and the page's Try settings run.
SWEEP_SPACINGS = (2, 3, 5)
SWEEP_PRESSURES = (-0.3, -0.2, -0.1, 0.0, 0.1)
