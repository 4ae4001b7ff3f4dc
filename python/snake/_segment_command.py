"""The segment command: one image held in a .npy file, contour and region out."""

import sys

import numpy as np

from ._command import Command
from ._region import fill_region
from ._segment import segment_detailed


def parse_seeds(text):
    """"x,y x,y ..." as a list of (x, y) integer pairs."""
    seeds = []
    for pair in text.split():
        x, comma, y = pair.partition(",")
        try:
            seeds.append((int(x), int(y)))
        except ValueError:
            raise ValueError(f'seed "{pair}" is not x,y in whole numbers') from None
    return seeds


def configure(parser):
    parser.add_argument("image", help="a .npy file holding a 2-D grey image, values 0..255")
    parser.add_argument("--seeds", required=True,
                        help='the polygon around the object: "x,y x,y ...", x the '
                             "column and y the row, three or more points")
    parser.add_argument("--spacing", type=int, default=5,
                        help="distance between contour points in pixels (default 5)")
    parser.add_argument("--pressure", type=float, default=0.0,
                        help="balloon pressure: negative shrinks, positive inflates "
                             "(default 0)")
    parser.add_argument("--contour", metavar="PATH",
                        help="write the contour mask (bool) to this .npy file")
    parser.add_argument("--region", metavar="PATH",
                        help="write the filled region mask (bool) to this .npy file")


def run(arguments):
    try:
        image = np.load(arguments.image, allow_pickle=False)
        outcome = segment_detailed(image, parse_seeds(arguments.seeds),
                                   arguments.spacing, arguments.pressure)
    except (OSError, ValueError, TypeError) as error:
        print(f"snake segment: {error}", file=sys.stderr)
        return 2
    region = fill_region(outcome.contour)
    print(f"contour pixels: {np.count_nonzero(outcome.contour)}")
    print(f"region pixels: {np.count_nonzero(region)}")
    if outcome.diagnostic:
        print(f"evolution: {outcome.diagnostic}")
    for path, mask in ((arguments.contour, outcome.contour), (arguments.region, region)):
        if path:
            np.save(path, mask)
            print(f"wrote {path}")
    return 0


COMMAND = Command(help="outline the object of a grey image stored as a 2-D .npy array",
                  configure=configure, run=run)
