"""The segment command: one image file, its contour and region out. It takes
snake-cli's options and prints its summary, line for line, so that either tool can
stand in for the other (tests run both on the same files)."""

import io
import json
import sys
import time
from pathlib import Path

import numpy as np

from . import _defaults
from ._command import Command
from ._files import write_together
from ._image import Image
from ._images import ImageFileError, encode_overlay, encode_png, read_image
from ._seed_text import parse_seeds, read_seeds_file
from ._sweep import sweep

_MASK_SUFFIXES = (".png", ".npy")
# The exit status of a contour that is likely no outline, as snake-cli's.
WARNED = 3
_SAMPLE_SEEDS_TEXT = "the seeds around the sample's ellipse"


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
    parser.add_argument("--mode", choices=_defaults.MODES, default=None,
                        help="region: a region force in place of the pressure, through "
                             "texture and weak edges (the seeds must enclose the object); "
                             f"classic: mainSnake's model (default {_defaults.MODE})")


def _numbers(kind):
    def parse(text):
        try:
            return [kind(word) for word in text.split(",")]
        except ValueError:
            raise ValueError(f"not a comma-separated list of numbers: {text!r}") from None
    return parse


def configure(parser):
    parser.epilog = (f"exit status: 0 when the contour settled or took the most steps; "
                     f"{WARNED} when it is likely no outline (it collapsed or grew past its "
                     "limit, ran into the image border or encloses nearly the whole image, "
                     "its grey levels hardly differ across it, it lies on hardly any edge or "
                     "it stayed at its seeds, or most seeds lie outside the image; the files "
                     "are written, and "
                     "standard error says what to try); 2 for a bad argument or a refused "
                     "call; 1 for a file that cannot be read or written")
    parser.add_argument("image", nargs="?",
                        help="the image: any file OpenCV reads (read as 8-bit grey), or a "
                             "2-D .npy array; without it, the page's sample scene and seeds "
                             "around its object")
    seeds = parser.add_mutually_exclusive_group()
    seeds.add_argument("--seeds", help='the polygon around the object: "x,y x,y ...", x the '
                                       "column and y the row, three or more points; or "
                                       "seeds JSON or GeoJSON (required with an image, "
                                       "unless --seeds-file is given)")
    seeds.add_argument("--seeds-file", metavar="PATH",
                       help="reads the seeds from a file instead (the same text, JSON or GeoJSON)")
    add_settings(parser)
    parser.add_argument("--out", metavar="PREFIX", default="snake",
                        help="writes PREFIX-contour.png (the contour white on black) and "
                             'PREFIX-overlay.png (in red over the image) (default "snake")')
    parser.add_argument("--contour", metavar="PATH",
                        help="also writes the contour mask: .png (255 on the contour) or .npy")
    parser.add_argument("--region", metavar="PATH",
                        help="also writes the filled region mask: .png or .npy")
    parser.add_argument("--polygon", metavar="PATH",
                        help="also writes the contour as a GeoJSON Feature")
    parser.add_argument("--sweep", action="store_true",
                        help="tries a grid of settings at once on the banded solver, prints "
                             "them ranked and writes the files of the first")
    parser.add_argument("--sweep-spacings", type=_numbers(int), metavar="LIST",
                        default=list(_defaults.SWEEP_SPACINGS),
                        help="the grid's spacings, comma-separated (default "
                             f"{','.join(map(str, _defaults.SWEEP_SPACINGS))})")
    parser.add_argument("--sweep-pressures", type=_numbers(float), metavar="LIST",
                        default=list(_defaults.SWEEP_PRESSURES),
                        help="the grid's pressures, comma-separated (default "
                             f"{','.join(f'{p:g}' for p in _defaults.SWEEP_PRESSURES)})")
    parser.add_argument("--quiet", action="store_true",
                        help="shows no step count (shown on standard error while a "
                             "segmentation takes longer than a second, on a terminal only)")


def _mask_bytes(path, mask):
    if Path(path).suffix.lower() == ".npy":
        stream = io.BytesIO()
        np.save(stream, mask)
        return stream.getvalue()
    return encode_png(mask)


def _check_arguments(arguments):
    for option in ("contour", "region"):
        path = getattr(arguments, option)
        if path and Path(path).suffix.lower() not in _MASK_SUFFIXES:
            raise ValueError(f"--{option} needs a .png or .npy path, not {path}")
    if arguments.sweep and arguments.solver != "banded":
        raise ValueError("--sweep runs the banded solver; leave out --solver svd")
    if arguments.sweep and arguments.mode == "region":
        raise ValueError("--sweep tries the classic mode's settings; leave out --mode region")
    if arguments.image is not None and arguments.seeds is None and arguments.seeds_file is None:
        raise ValueError("--seeds or --seeds-file is required with an image")


def _image_and_seeds(arguments):
    """The image and seeds, the seeds read first, as snake-cli reads them."""
    seeds = None
    if arguments.seeds is not None:
        seeds = parse_seeds(arguments.seeds)
    elif arguments.seeds_file is not None:
        seeds = read_seeds_file(arguments.seeds_file)
    if arguments.image is not None:
        return read_image(arguments.image), seeds
    from ._web.sample import sample_image, sample_seeds

    return sample_image(), seeds if seeds is not None else sample_seeds()


def _best_of_sweep(image, seeds, arguments):
    """Runs the grid, prints it ranked as snake-cli does and returns the first."""
    with Image(image) as prepared:
        trials = sweep(prepared, seeds, arguments.sweep_spacings, arguments.sweep_pressures)
    print("rank  spacing  pressure  stop        steps  points  region  edge strength  time")
    for rank, t in enumerate(trials, 1):
        print(f"{rank:4d}  {t.spacing:7d}  {t.pressure:8g}  {t.stop:<10s}  {t.steps:5d}  "
              f"{len(t.points):6d}  {int(np.count_nonzero(t.region)):6d}  "
              f"{t.edge_strength:13.6f}  {t.seconds:.3f} s")
    first = trials[0]
    print(f"first: spacing {first.spacing}, pressure {first.pressure:g}")
    return first.segmentation


def _segment(image, seeds, arguments):
    from ._segment import segment_detailed

    progress = not arguments.quiet and sys.stderr.isatty()
    return segment_detailed(image, seeds, arguments.spacing, arguments.pressure,
                            solver=arguments.solver, mode=arguments.mode or _defaults.MODE,
                            progress=progress)


def run(arguments):
    try:
        _check_arguments(arguments)
        image, seeds = _image_and_seeds(arguments)
        started = time.perf_counter()
        outcome = (_best_of_sweep(image, seeds, arguments) if arguments.sweep
                   else _segment(image, seeds, arguments))
        seconds = time.perf_counter() - started
        pictures = [f"{arguments.out}-contour.png", f"{arguments.out}-overlay.png"]
        files = {pictures[0]: encode_png(outcome.contour),
                 pictures[1]: encode_overlay(image, outcome.contour)}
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
    if arguments.region:
        print(f"region pixels: {np.count_nonzero(outcome.region)}")
    print(f"contour points: {len(outcome.points)}")
    print(f"stop: {outcome.stop} after {outcome.steps} steps ({outcome.solver} solver)")
    if outcome.diagnostic:
        print(f"evolution: {outcome.diagnostic}")
    print(f"time: {seconds:.3f} s")
    print(f"wrote {pictures[0]} and {pictures[1]}")
    for path in (arguments.contour, arguments.region, arguments.polygon):
        if path:
            print(f"wrote {path}")
    sys.stdout.flush()
    for warning in outcome.warnings:
        print(f"snake segment: warning: {warning}", file=sys.stderr)
    return WARNED if outcome.warnings else 0


COMMAND = Command(help="outline the object of a grey image file from a seed polygon",
                  configure=configure, run=run)
