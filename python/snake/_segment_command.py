"""The segment command: one image file, its contour and region out, as snake-cli does."""

import io
import json
import sys
from pathlib import Path

import numpy as np

from . import _defaults
from ._command import Command
from ._files import write_together
from ._images import ImageFileError, encode_png, read_image
from ._seed_text import parse_seeds, read_seeds_file
from ._segment import segment_detailed

_MASK_SUFFIXES = (".png", ".npy")
# The exit status of a contour that collapsed or grew past its limit, as snake-cli's.
WARNED = 3


def add_settings(parser):
    """The spacing, pressure, solver and mode options, with the package's defaults."""
    parser.add_argument("--spacing", type=int, default=_defaults.SPACING,
                        help=f"distance between contour points in pixels (default "
                             f"{_defaults.SPACING})")
    parser.add_argument("--pressure", type=float, default=_defaults.PRESSURE,
                        help="balloon pressure of the classic mode: negative shrinks, "
                             f"positive inflates (default {_defaults.PRESSURE})")
    parser.add_argument("--solver", choices=_defaults.SOLVERS, default=_defaults.SOLVER,
                        help=f"banded (linear time) or svd (mainSnake's own) (default "
                             f"{_defaults.SOLVER})")
    parser.add_argument("--mode", choices=_defaults.MODES, default=_defaults.MODE,
                        help="region: a region force in place of the pressure, through "
                             "texture and weak edges (the seeds must enclose the object); "
                             f"classic: mainSnake's model (default {_defaults.MODE})")


def configure(parser):
    parser.epilog = (f"exit status: 0 when the contour settled or took the most steps; "
                     f"{WARNED} when it collapsed or grew past its limit (the files are "
                     "written, and standard error says what to try); 2 for a bad argument "
                     "or a refused call; 1 for a file that cannot be read or written")
    parser.add_argument("image", help="the image: any file OpenCV reads (read as 8-bit "
                                      "grey), or a 2-D .npy array")
    seeds = parser.add_mutually_exclusive_group(required=True)
    seeds.add_argument("--seeds", help='the polygon around the object: "x,y x,y ...", x the '
                                       "column and y the row, three or more points; or "
                                       "seeds JSON or GeoJSON")
    seeds.add_argument("--seeds-file", metavar="PATH",
                       help="reads the seeds from a file instead (the same text, JSON or GeoJSON)")
    add_settings(parser)
    parser.add_argument("--contour", metavar="PATH",
                        help="write the contour mask: .png (255 on the contour) or .npy (bool)")
    parser.add_argument("--region", metavar="PATH",
                        help="write the filled region mask: .png or .npy")
    parser.add_argument("--polygon", metavar="PATH",
                        help="write the contour as a GeoJSON Feature")


def _mask_bytes(path, mask):
    if Path(path).suffix.lower() == ".npy":
        stream = io.BytesIO()
        np.save(stream, mask)
        return stream.getvalue()
    return encode_png(mask)


def _check_paths(arguments):
    for option in ("contour", "region"):
        path = getattr(arguments, option)
        if path and Path(path).suffix.lower() not in _MASK_SUFFIXES:
            raise ValueError(f"--{option} needs a .png or .npy path, not {path}")


def run(arguments):
    try:
        _check_paths(arguments)
        seeds = (parse_seeds(arguments.seeds) if arguments.seeds is not None
                 else read_seeds_file(arguments.seeds_file))
        outcome = segment_detailed(read_image(arguments.image), seeds, arguments.spacing,
                                   arguments.pressure, solver=arguments.solver,
                                   mode=arguments.mode)
        files = {}
        if arguments.contour:
            files[arguments.contour] = _mask_bytes(arguments.contour, outcome.contour)
        if arguments.region:
            files[arguments.region] = _mask_bytes(arguments.region, outcome.region)
        if arguments.polygon:
            files[arguments.polygon] = (json.dumps(outcome.geojson()) + "\n").encode()
        write_together(files)
    except (OSError, ValueError, TypeError, MemoryError) as error:
        # As snake-cli: 2 for arguments, 1 for files that cannot be read or written.
        unusable_file = isinstance(error, (OSError, ImageFileError))
        reason = error.strerror if isinstance(error, OSError) and error.strerror else error
        where = f"{error.filename}: " if isinstance(error, OSError) and error.filename else ""
        print(f"snake segment: {where}{reason}", file=sys.stderr)
        return 1 if unusable_file or isinstance(error, MemoryError) else 2
    print(f"contour pixels: {np.count_nonzero(outcome.contour)}")
    print(f"region pixels: {np.count_nonzero(outcome.region)}")
    print(f"contour points: {len(outcome.points)}")
    print(f"stop: {outcome.stop} after {outcome.steps} steps ({outcome.solver} solver)")
    if outcome.diagnostic:
        print(f"evolution: {outcome.diagnostic}")
    for path in files:
        print(f"wrote {path}")
    if outcome.warning:
        print(f"snake segment: warning: {outcome.warning}", file=sys.stderr)
        return WARNED
    return 0


COMMAND = Command(help="outline the object of a grey image file from a seed polygon",
                  configure=configure, run=run)
