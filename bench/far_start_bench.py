#!/usr/bin/python3
"""How often the global search reaches the certified values of the 27 NIST problems from
far starts, beside SciPy's least_squares from the same starts, side by side in one run.

Usage: bench/far_start_bench.py BUILD_DIR [SEED]   (BUILD_DIR holds tools/simann-fit)

Each start is Start 1 with every value multiplied by 2^u, u uniform in [-1, 1] and drawn
afresh for every value; three starts per problem, all drawn from one NumPy generator seeded
with SEED (default 1) in the order of the problems. The global search runs with its default
settings (simann-fit fit --method 6 --seed 1); least_squares with its defaults (trust region
reflective, a Jacobian by differences). A fit reaches the certified values when its
smallest LRE is at least 4 for some arrangement of the parameters the model cannot tell
apart: its exponential, Gaussian or periodic terms in another order, the sign of a width
that is only ever squared (and of a period with its sine's amplitude). ENSO's months are
whole numbers, where a cycle of frequency 1/b and one of 1/b + k for a whole k take the
same values on every row; such an alias of a period counts too, and the fits that reach the
certified values only through one are listed.
"""

import itertools
import os
import sys
import tempfile

import numpy as np
from scipy.optimize import least_squares

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import global_search_bench as nist  # noqa: E402

STARTS_PER_PROBLEM = 3
SOLVED_LRE = 4.0

# The parameters of the terms a model may take in any order (0-based indexes, one tuple per
# term), and the groups of parameters whose signs flip together without changing the model.
TERMS = {
    "Lanczos1": [(0, 1), (2, 3), (4, 5)],
    "Lanczos2": [(0, 1), (2, 3), (4, 5)],
    "Lanczos3": [(0, 1), (2, 3), (4, 5)],
    "Gauss1": [(2, 3, 4), (5, 6, 7)],
    "Gauss2": [(2, 3, 4), (5, 6, 7)],
    "Gauss3": [(2, 3, 4), (5, 6, 7)],
    "MGH17": [(1, 3), (2, 4)],
    "ENSO": [(3, 4, 5), (6, 7, 8)],
}
SIGNS = {
    "Gauss1": [(4,), (7,)],
    "Gauss2": [(4,), (7,)],
    "Gauss3": [(4,), (7,)],
    "ENSO": [(3, 5), (6, 8)],
    "Eckerle4": [(0, 1)],
}


# The periods whose aliases over whole-numbered x give the same model on every row, and the
# whole numbers k of the aliases tried (frequency 1/b + k).
ALIASED_PERIODS = {"ENSO": [3, 6]}
ALIASES = range(-3, 4)


def aliases(name, values):
    periods = ALIASED_PERIODS.get(name, [])
    for shifts in itertools.product(ALIASES, repeat=len(periods)):
        aliased = list(values)
        for k, shift in zip(periods, shifts):
            frequency = 1.0 / aliased[k] + shift if aliased[k] != 0 else float("inf")
            aliased[k] = 1.0 / frequency if frequency not in (0.0, float("inf")) else aliased[k]
        yield aliased


def arrangements(name, values):
    """Every point the model cannot tell from values: its terms permuted, signs flipped."""
    terms = TERMS.get(name, [])
    signs = SIGNS.get(name, [])
    for flips in itertools.product((1.0, -1.0), repeat=len(signs)):
        flipped = list(values)
        for group, sign in zip(signs, flips):
            for k in group:
                flipped[k] *= sign
        for order in itertools.permutations(range(len(terms))):
            arranged = list(flipped)
            for to, frm in zip(terms, (terms[i] for i in order)):
                for k_to, k_from in zip(to, frm):
                    arranged[k_to] = flipped[k_from]
            yield arranged


def lre_up_to_symmetry(name, fitted, certified, with_aliases=True):
    points = aliases(name, fitted) if with_aliases else [fitted]
    return max(nist.smallest_lre(a, certified) for p in points for a in arrangements(name, p))


def scipy_fit(formula, var_names, xs, y, start):
    f = nist.numpy_model(formula, var_names, ["b%d" % (k + 1) for k in range(len(start))])
    X = [np.array(x) for x in xs]
    Y = np.array(y)

    def residuals(p):
        with np.errstate(all="ignore"):
            r = f(*X, *p) - Y
        return np.where(np.isfinite(r), r, 1e150)

    try:
        return list(least_squares(residuals, start).x)
    except (ValueError, np.linalg.LinAlgError):
        return [float("nan")] * len(start)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    simann = os.path.join(sys.argv[1], "tools", "simann-fit")
    seed = int(sys.argv[2]) if len(sys.argv) == 3 else 1
    rng = np.random.default_rng(seed)
    project = os.path.join(tempfile.mkdtemp(), "p.sa")

    print("| Problem | start | global search LRE | least_squares LRE |")
    print("|---|---:|---:|---:|")
    reached = [0, 0]
    missed = [[], []]
    by_alias = [[], []]
    count = 0
    for name, formula in nist.nist_models():
        problem = nist.load_nist(name)
        start1 = problem["starts"][0]
        names = ["b%d" % (k + 1) for k in range(len(start1))]
        for s in range(STARTS_PER_PROBLEM):
            start = [v * 2.0 ** rng.uniform(-1.0, 1.0) for v in start1]
            nist.write_project(project, formula, problem["vars"], problem["xs"], problem["y"],
                               list(zip(names, start)))
            ours = nist.run_ours(simann, project, 1)
            fitted = [[ours["parameters"][n] for n in names],
                      scipy_fit(formula, problem["vars"], problem["xs"], problem["y"], start)]
            lres = [lre_up_to_symmetry(name, f, problem["certified"]) for f in fitted]
            for side in (0, 1):
                label = "%s/%d" % (name, s + 1)
                if lres[side] >= SOLVED_LRE:
                    reached[side] += 1
                    if lre_up_to_symmetry(name, fitted[side], problem["certified"],
                                          with_aliases=False) < SOLVED_LRE:
                        by_alias[side].append(label)
                else:
                    missed[side].append(label)
            count += 1
            print("| %s | %d | %.1f | %.1f |" % (name, s + 1, lres[0], lres[1]), flush=True)
    print("\nreached the certified values: global search %d of %d (%.1f %%), least_squares "
          "%d of %d (%.1f %%)" % (reached[0], count, 100.0 * reached[0] / count, reached[1],
                                  count, 100.0 * reached[1] / count))
    for side, peer in enumerate(("global search", "least_squares")):
        print("%s missed: %s; reached through an alias: %s" % (
            peer, ", ".join(missed[side]) or "none", ", ".join(by_alias[side]) or "none"))


if __name__ == "__main__":
    main()
