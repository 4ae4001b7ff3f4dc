"""How well the package outlines objects of real photographs, beside other libraries'
contours started from the same seeds.

    SNAKE_LIBRARY=build/src/libsnake.so PYTHONPATH=python /usr/bin/python3 \\
        python/benchmarks/quality.py [--methods default,classic,sweep,morph-gac,...] \\
        [--families coins,horse-texture,...] [--montage] [--cache FILE] [--per-case]

The cases (quality_cases.py): 30 objects of scikit-image's sample images with a
ground-truth mask each, in six families, each seeded once tightly and once loosely.
The methods: ours (METHODS below, through the package's public API; the region is the
filled final contour: "default", the front ends' default, the region force; "classic",
mainSnake's model at the default spacing 2 and pressure -0.3, the default before it;
"sweep", the classic model's grid; "separation-choice", both modes with the larger
separation kept) and the peers (quality_peers.py, whose docstring gives their
parameters): scikit-image's active_contour and morphological geodesic active contour,
OpenCV's grabCut and, where ITK is installed, ITK's geodesic active contour.

It prints, per method, overall and per family: the mean, median and worst Dice of the
region against the truth, the share of cases at 0.9 or more, the tight-to-loose loss
(mean Dice of the tight seeds minus that of the loose ones) and the geometric mean of
the time per case (wall time of one call; the sweep's settings run in parallel, one
thread each). For the sweep also the best Dice any setting of its grid reached (an
oracle: it looks at the truth) and, for every method that reports a score of its own
(ours: the separation of the final contour), Spearman's rank correlation between that
score and Dice, and how many cases our methods warn of (the library's warnings and the
collapse and runaway stops) against how many reach Dice 0.9. Then the worst cases of the
first method (at most three of a family) with every method's Dice, how ours ended
and the grid's best setting (all cases with --per-case), and how our methods stand
against the targets below.

Peers' regions are cached (--cache, default build/quality-cache.json) by case (its
image and seeds), peer, parameters and library version, so that a re-run only runs
our own methods. --montage writes docs/quality-truth.png (every object: truth, tight
and loose seeds) and docs/quality-worst.png (those worst cases with every method's outline).

Targets for the front ends' default on this set: mean Dice >= 0.90, worst >= 0.5, >= 0.9
on three quarters of the cases, tight-to-loose loss under 0.03, and a time per case of at
most a twentieth of the morphological level set's.
"""

import argparse
import collections
import hashlib
import json
import math
import statistics
import sys
import time
from dataclasses import dataclass, field
from pathlib import Path
from typing import Optional

import numpy as np
from scipy.stats import spearmanr

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[1]
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(ROOT / "python"))
import quality_cases  # noqa: E402
import quality_montage  # noqa: E402
import quality_peers  # noqa: E402
import snake  # noqa: E402

WORST_SHOWN = 12
WORST_OF_A_FAMILY = 3  # so that one family's failure does not hide the others'
GOOD_DICE = 0.9


@dataclass
class Outcome:
    """What a method gives for one case."""

    region: np.ndarray  # bool, the outlined object's pixels
    score: Optional[float] = None  # the method's own confidence in it, if it has one
    trials: dict = field(default_factory=dict)  # setting -> region, every setting it tried
    note: str = ""  # how it ended, for the per-case listing
    warned: Optional[bool] = None  # whether the library warned of it (ours only)


def ending(segmentation):
    setting = (segmentation.mode if segmentation.mode != "classic" else
               f"{segmentation.spacing}/{segmentation.pressure:g}")
    return f"{setting} {segmentation.stop} {segmentation.steps}"


def single_call(outcome):
    return Outcome(outcome.region, outcome.separation, note=ending(outcome),
                   warned=bool(outcome.warnings or outcome.warning))


def default_method(image, seeds):
    """The front ends' default: the package's defaults (the region force)."""
    return single_call(snake.segment_detailed(image, seeds))


def classic_method(image, seeds):
    """The default before the region force: mainSnake's model at spacing 2, pressure -0.3."""
    return single_call(snake.segment_detailed(image, seeds, mode="classic"))


def sweep_score(trial):
    """The sweep's ranking as one number, larger first: the stop's rank, then the edge
    strength (at most ~180 on 8-bit images, so 1000 keeps the ranks apart)."""
    stop_rank, weaker = trial.rank_key
    return -weaker - 1000.0 * stop_rank


def sweep_method(image, seeds):
    trials = snake.sweep(image, seeds)
    return Outcome(trials[0].region, sweep_score(trials[0]),
                   {f"{trial.spacing}/{trial.pressure:g}": trial.region for trial in trials},
                   ending(trials[0].segmentation))


def chosen_by_separation(image, seeds):
    """Settings chosen for the user: both modes on one prepared image, the outline whose
    grey levels differ most across it kept. Measured, not the default: it costs two
    segmentations and gains little over the region mode alone."""
    with snake.Image(image) as prepared:
        outcomes = [prepared.segment(seeds, mode=mode) for mode in ("region", "classic")]
    return single_call(max(outcomes, key=lambda outcome: outcome.separation))


# Our methods: name -> (image, seeds) -> Outcome. A new mode plugs in with one line.
METHODS = {
    "default": default_method,
    "classic": classic_method,
    "sweep": sweep_method,
    "separation-choice": chosen_by_separation,
}


@dataclass
class Result:
    region: np.ndarray
    dice: float
    seconds: float
    score: Optional[float] = None
    best: Optional[tuple] = None  # (Dice, setting) of the best setting tried
    note: str = ""
    warned: Optional[bool] = None


def fingerprint(case):
    digest = hashlib.sha1(case.image.tobytes())
    digest.update(repr((case.image.shape, case.seeds)).encode())
    return digest.hexdigest()[:16]


def runs(mask):
    """Run lengths of the flattened mask, from a run of False."""
    flat = mask.ravel()
    changes = np.flatnonzero(flat[1:] != flat[:-1]) + 1
    edges = np.concatenate([[0], changes, [flat.size]])
    lengths = np.diff(edges).tolist()
    return [0] + lengths if flat.size and flat[0] else lengths


def from_runs(lengths, shape):
    values = np.arange(len(lengths)) % 2 == 1
    return np.repeat(values, lengths).reshape(shape)


class Cache:
    """Peers' regions and times, in a JSON file."""

    def __init__(self, path):
        self.path = Path(path)
        self.entries = {}
        if self.path.exists():
            try:
                self.entries = json.loads(self.path.read_text())
            except (OSError, ValueError) as error:
                print(f"starting a new cache: {self.path} is unreadable ({error})", file=sys.stderr)

    @staticmethod
    def key(case, peer):
        return "|".join([case.key, fingerprint(case), peer.name, peer.revision(),
                         json.dumps(peer.parameters, sort_keys=True)])

    def get(self, case, peer):
        entry = self.entries.get(self.key(case, peer))
        if entry is None:
            return None
        return from_runs(entry["runs"], case.image.shape), entry["seconds"]

    def put(self, case, peer, region, seconds):
        self.entries[self.key(case, peer)] = {"runs": runs(region), "seconds": seconds}

    def save(self):
        self.path.parent.mkdir(parents=True, exist_ok=True)
        temporary = self.path.with_suffix(".tmp")
        temporary.write_text(json.dumps(self.entries))
        temporary.replace(self.path)


def timed(function, case):
    started = time.perf_counter()
    outcome = function(case.image, case.seeds)
    return outcome, time.perf_counter() - started


def failed(name, case, error):
    """A method that raised on a case scores 0 there and says why in one line."""
    print(f"{name} failed on {case.key}: {type(error).__name__}: {error}", file=sys.stderr)
    return Result(np.zeros(case.image.shape, bool), 0.0, math.nan, note="failed")


def our_result(name, case):
    try:
        outcome, seconds = timed(METHODS[name], case)
    except (ValueError, MemoryError) as error:  # what the package raises for a call
        return failed(name, case, error)
    best = None
    if outcome.trials:
        best = max((quality_cases.dice(region, case.truth), setting)
                   for setting, region in outcome.trials.items())
    return Result(outcome.region, quality_cases.dice(outcome.region, case.truth), seconds,
                  outcome.score, best, outcome.note, outcome.warned)


def peer_result(peer, case, cache):
    cached = cache.get(case, peer)
    if cached is None:
        try:
            region, seconds = timed(peer, case)
        except Exception as error:  # another library's fault ends its case alone
            return failed(peer.name, case, error)
        cache.put(case, peer, region, seconds)
        cache.save()
    else:
        region, seconds = cached
    return Result(region, quality_cases.dice(region, case.truth), seconds)


# --- the report --------------------------------------------------------------------

def summary(results, cases):
    """Mean, median, worst, share >= 0.9, tight-to-loose loss, geometric mean time."""
    dices = [results[case.key].dice for case in cases]
    by_fit = {fit: [results[c.key].dice for c in cases if c.fit == fit]
              for fit in quality_cases.FITS}
    loss = (statistics.mean(by_fit["tight"]) - statistics.mean(by_fit["loose"])
            if all(by_fit.values()) else math.nan)
    seconds = [max(results[case.key].seconds, 1e-6) for case in cases
               if not math.isnan(results[case.key].seconds)] or [math.nan]
    return dict(mean=statistics.mean(dices), median=statistics.median(dices), worst=min(dices),
                good=sum(d >= GOOD_DICE for d in dices) / len(dices), loss=loss,
                seconds=math.exp(statistics.mean(math.log(s) for s in seconds)))


def oracle(results, cases):
    """The summary of the best Dice of the grid (no time)."""
    best = {case.key: Result(None, results[case.key].best[0], math.nan) for case in cases}
    row = summary(best, cases)
    row["seconds"] = math.nan
    return row


HEADER = f"{'':22} {'mean':>6} {'median':>6} {'worst':>6} {'>=0.9':>6} {'loss':>6} {'time':>9}"
LEGEND = ("Dice of the region against the truth; loss: the tight seeds' mean minus the loose "
          "ones'; time: geometric mean per case")


def row_text(name, row):
    time_text = "" if math.isnan(row["seconds"]) else f"{row['seconds'] * 1000:7.0f} ms"
    return (f"{name:22} {row['mean']:6.3f} {row['median']:6.3f} {row['worst']:6.3f} "
            f"{row['good']:6.0%} {row['loss']:+6.3f} {time_text:>9}")


def print_table(title, results, cases):
    print(f"\n{title} ({len(cases)} cases)")
    print(HEADER)
    for name, by_case in results.items():
        print(row_text(name, summary(by_case, cases)))
        if all(by_case[case.key].best for case in cases):
            print(row_text(f"  {name} grid's best", oracle(by_case, cases)))


def worst_cases(by_case, cases):
    """The worst cases by Dice, at most WORST_OF_A_FAMILY of a family."""
    shown, per_family = [], collections.Counter()
    for case in sorted(cases, key=lambda case: by_case[case.key].dice):
        if per_family[case.family] < WORST_OF_A_FAMILY and len(shown) < WORST_SHOWN:
            shown.append(case)
            per_family[case.family] += 1
    return shown


def print_correlations(results, cases):
    for name, by_case in results.items():
        scores = [by_case[case.key].score for case in cases]
        if all(score is not None for score in scores):
            rho, p = spearmanr(scores, [by_case[case.key].dice for case in cases])
            print(f"{name}: Spearman's rho of its score and Dice {rho:+.3f} (p = {p:.2g}, "
                  f"{len(cases)} cases)")


def print_warnings(results, cases):
    for name, by_case in results.items():
        if any(by_case[case.key].warned is None for case in cases):
            continue
        warned = [by_case[case.key].dice for case in cases if by_case[case.key].warned]
        good = sum(by_case[case.key].dice >= GOOD_DICE for case in cases)
        good_warned = sum(dice >= GOOD_DICE for dice in warned)
        dices = ", ".join(f"{dice:.2f}" for dice in sorted(warned))
        print(f"{name}: warns of {len(warned)} cases (Dice {dices or '-'}); {good_warned} of "
              f"the {good} cases of Dice >= {GOOD_DICE} among them")


def print_cases(results, cases, title):
    names = list(results)
    print(f"\n{title}")
    print(f"{'case':40} " + " ".join(f"{name[:9]:>9}" for name in names)
          + "   how ours ended (spacing/pressure stop steps), the grid's best setting")
    for case in cases:
        line = f"{case.key:40} " + " ".join(f"{results[n][case.key].dice:9.3f}" for n in names)
        notes = [f"{n}: {results[n][case.key].note}" for n in names if results[n][case.key].note]
        grids = [f"{n}'s grid {results[n][case.key].best[0]:.3f} at {results[n][case.key].best[1]}"
                 for n in names if results[n][case.key].best]
        print(line + "   " + "; ".join(notes + grids))


def print_targets(results, cases, reference="morph-gac"):
    print("\nTargets: mean >= 0.90, worst >= 0.5, >= 0.9 on 75 %, tight-to-loose loss < 0.03, "
          "time <= 1/20 of morph-gac's")
    level_set = summary(results[reference], cases)["seconds"] if reference in results else None
    for name in METHODS:
        if name not in results:
            continue
        row = summary(results[name], cases)
        checks = [("mean", row["mean"] >= 0.90, f"{row['mean']:.3f}"),
                  ("worst", row["worst"] >= 0.5, f"{row['worst']:.3f}"),
                  (">=0.9", row["good"] >= 0.75, f"{row['good']:.0%}"),
                  ("loss", row["loss"] < 0.03, f"{row['loss']:+.3f}")]
        if level_set:
            checks.append(("time", row["seconds"] <= level_set / 20,
                           f"1/{level_set / row['seconds']:.1f}"))
        print(f"  {name}: " + ", ".join(f"{label} {value} {'met' if met else 'NOT met'}"
                                         for label, met, value in checks))


# --- running -----------------------------------------------------------------------

def chosen(names, known, what):
    if names is None:
        return list(known)
    unknown = [name for name in names if name not in known]
    if unknown:
        raise SystemExit(f"unknown {what}: {', '.join(unknown)}; known: {', '.join(known)}")
    return names


def run(cases, methods, peers, cache):
    results = {name: {} for name in methods}
    for number, case in enumerate(cases, 1):
        for name in methods:
            if name in METHODS:
                results[name][case.key] = our_result(name, case)
            else:
                results[name][case.key] = peer_result(peers[name], case, cache)
        if sys.stderr.isatty():
            print(f"\r{number}/{len(cases)} {case.key:50}", end="", file=sys.stderr, flush=True)
    if sys.stderr.isatty():
        print(file=sys.stderr)
    return results


def names_list(text):
    return [name for name in text.split(",") if name]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--methods", type=names_list,
                        help="comma-separated, ours first; default: all")
    parser.add_argument("--families", type=names_list, help="comma-separated; default: all")
    parser.add_argument("--montage", action="store_true",
                        help="write docs/quality-truth.png and docs/quality-worst.png")
    parser.add_argument("--cache", type=Path, default=ROOT / "build" / "quality-cache.json")
    parser.add_argument("--per-case", action="store_true", help="list every case's Dice")
    arguments = parser.parse_args()

    peers = {peer.name: peer for peer in quality_peers.peers(ROOT / "build")}
    methods = chosen(arguments.methods, [*METHODS, *peers], "methods")
    for name in [name for name in methods if name in peers]:
        missing = peers[name].missing()
        if missing:
            print(f"{name} skipped: {missing}")
            methods.remove(name)
    try:
        cases = quality_cases.build_cases(arguments.families)
    except ValueError as error:
        raise SystemExit(str(error))
    print(f"libsnake {snake.build_info().version} from {snake.library_path()}; "
          f"{len(cases)} cases of {len({id(case.scene) for case in cases})} objects")

    results = run(cases, methods, peers, Cache(arguments.cache))
    print(LEGEND)
    print_table("All families", results, cases)
    for family in dict.fromkeys(case.family for case in cases):
        print_table(family, results, [case for case in cases if case.family == family])
    print()
    print_correlations(results, cases)
    print_warnings(results, cases)
    worst = worst_cases(results[methods[0]], cases)
    print_cases(results, cases if arguments.per_case else worst,
                "Every case" if arguments.per_case else
                f"The worst cases of {methods[0]}, at most {WORST_OF_A_FAMILY} of a family")
    print_targets(results, cases)
    if arguments.montage:
        docs = ROOT / "docs"
        quality_montage.truth_montage(cases, docs / "quality-truth.png")
        quality_montage.worst_montage(
            [(case, {name: (results[name][case.key].region, results[name][case.key].dice)
                     for name in methods}) for case in worst],
            methods, docs / "quality-worst.png")
        print(f"\nwrote {docs / 'quality-truth.png'} and {docs / 'quality-worst.png'}")


if __name__ == "__main__":
    main()
