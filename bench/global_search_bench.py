#!/usr/bin/python3
"""The global search (simann-fit fit --method 6 --threads 4) beside SciPy's dual_annealing,
side by side in one run: the 27 NIST problems from both starts (time per fit and smallest
LRE), and the two problems with many local minima of the tests over seeds 1..10 (how often
each reaches the least loss).

Usage: bench/global_search_bench.py BUILD_DIR   (BUILD_DIR holds tools/simann-fit)

dual_annealing needs a box: each parameter's start +- 10 times the larger of its start and
its certified (or generating) value, which always holds the answer. It runs with its
defaults (maxiter 1000, local search by L-BFGS-B) on the sum of squared deviations written
with NumPy. Our time is the run's own wall time as simann-fit reports it; SciPy's is the
wall time of its call. Neither includes starting a process.
"""

import json
import math
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
from scipy.optimize import dual_annealing

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NIST_DIR = os.path.join(ROOT, "tests", "nist")
SEEDS = range(1, 11)
# A run has found the least loss when it is within this fraction of it: L-BFGS-B, the
# peer's local search, stops some digits short of a least-squares solver.
SAME_LOSS = 1e-6


def nist_models():
    text = open(os.path.join(ROOT, "tests", "engine", "NistProblems.h")).read()
    block = text[text.index("NistModels()"):text.index("return models;")]
    # Adjacent string literals (ENSO's) are one formula.
    pairs = re.findall(r'\{"(\w+)",\s*((?:"[^"]*"\s*)+)\}', block)
    return [(name, "".join(re.findall(r'"([^"]*)"', lits))) for name, lits in pairs]


def load_nist(name):
    lines = open(os.path.join(NIST_DIR, name + ".dat")).read().splitlines()
    start1, start2, certified = [], [], []
    for line in lines:
        m = re.match(r"\s*b\d+\s*=\s*(\S+)\s+(\S+)\s+(\S+)", line)
        if m:
            start1.append(float(m.group(1)))
            start2.append(float(m.group(2)))
            certified.append(float(m.group(3)))
    data_at = max(i for i, line in enumerate(lines) if line.startswith("Data:"))
    header = lines[data_at].split()[1:]
    rows = [list(map(float, line.split())) for line in lines[data_at + 1:] if line.strip()]
    y = [r[0] for r in rows]
    xs = [[r[i] for r in rows] for i in range(1, len(header))]
    names = header[1:]
    if name == "Nelson":
        y = [math.log(v) for v in y]
    return {"y": y, "xs": xs, "vars": names, "starts": [start1, start2],
            "certified": certified}


def smallest_lre(fitted, certified):
    lres = []
    for f, c in zip(fitted, certified):
        if f == c:
            lres.append(11.0)
            continue
        if not math.isfinite(f):
            lres.append(0.0)
            continue
        rel = abs(f - c) / abs(c) if c != 0 else abs(f)
        lres.append(min(11.0, max(0.0, -math.log10(rel))))
    return min(lres)


def write_project(path, formula, var_names, xs, y, params):
    out = ["[Suggested Function]", "Model=" + formula, "[Data]",
           "Vars=" + " ".join(var_names), "nRows=%d" % len(y), "nCols=%d" % len(var_names)]
    for i in range(len(y)):
        cells = [repr(x[i]) for x in xs] + [repr(y[i]), "1"]
        out.append("Row%d=%s" % (i, "\t".join(cells)))
    out += ["[Loss Function]", "Index=0", "User Defined=Obs_Pred", "[Optimization Methode]",
            "Index=6", "[Annealing Rates]", "Index=0", "[Ti]", "nTi=0", "[Last Parameters]"]
    out += ["%s=%r" % (name, value) for name, value in params]
    with open(path, "w") as f:
        f.write("\r\n".join(out) + "\r\n")


def run_ours(simann, project, seed, method=6):
    result = subprocess.run([simann, "fit", project, "--method", str(method), "--threads", "4",
                             "--seed", str(seed), "--json", "--quiet"],
                            capture_output=True, text=True, check=True)
    return json.loads(result.stdout)


def numpy_model(formula, var_names, params):
    code = formula.replace("^", "**")
    for fn in ("exp", "sin", "cos", "log", "sqrt"):
        code = re.sub(r"\b%s\(" % fn, "np.%s(" % fn, code)
    code = re.sub(r"\batan\(", "np.arctan(", code)
    code = re.sub(r"\bpi\b", "np.pi", code)
    args = ",".join(var_names + params)
    return eval("lambda %s: %s" % (args, code), {"np": np})


def make_loss(formula, var_names, xs, y, params):
    """The sum of squared deviations of the model over the rows, for SciPy."""
    f = numpy_model(formula, var_names, params)
    X = [np.array(x) for x in xs]
    Y = np.array(y)

    def loss(p):
        with np.errstate(all="ignore"):
            r = Y - f(*X, *p)
            s = float(np.dot(r, r))
        return s if math.isfinite(s) else 1e300

    return loss


def box(start, answer):
    return [(s - 10 * max(abs(s), abs(a), 1e-3), s + 10 * max(abs(s), abs(a), 1e-3))
            for s, a in zip(start, answer)]


def fixed_noise(count, size):
    state, noise = 12345, []
    for _ in range(count):
        state = state * 16807 % 2147483647
        noise.append(size * (2.0 * state / 2147483647.0 - 1.0))
    return noise


def many_minima_problems():
    noise = fixed_noise(300, 0.3)
    xs = [float(i) for i in range(300)]
    period = {
        "name": "period (sine, 300 points)",
        "formula": "a*sin(6.283185307179586*x/p+c)",
        "xs": [xs],
        "y": [2.0 * math.sin(6.283185307179586 * x / 7.3 + 0.4) + noise[i]
              for i, x in enumerate(xs)],
        "start": [("a", 1.0), ("p", 10.0), ("c", 0.0)],
        "truth": [("a", 2.0), ("p", 7.3), ("c", 0.4)],
    }
    noise = fixed_noise(121, 0.05)
    xs = [0.1 * i for i in range(121)]
    peaks = {
        "name": "two overlapping peaks",
        "formula": "a1*exp(-((x-m1)/s1)^2)+a2*exp(-((x-m2)/s2)^2)",
        "xs": [xs],
        "y": [3.0 * math.exp(-((x - 5.0) / 1.0) ** 2) + 2.0 * math.exp(-((x - 6.5) / 0.8) ** 2)
              + noise[i] for i, x in enumerate(xs)],
        "start": [("a1", 1.0), ("m1", 9.0), ("s1", 2.0), ("a2", 1.0), ("m2", 1.0), ("s2", 2.0)],
        "truth": [("a1", 3.0), ("m1", 5.0), ("s1", 1.0), ("a2", 2.0), ("m2", 6.5), ("s2", 0.8)],
    }
    return [period, peaks]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    simann = os.path.join(sys.argv[1], "tools", "simann-fit")
    tmp = tempfile.mkdtemp()
    project = os.path.join(tmp, "p.sa")

    print("| Problem | Start | global search ms | LRE | dual_annealing ms | LRE |")
    print("|---|---:|---:|---:|---:|---:|")
    ours_times, dual_times = [], []
    ours_solved, dual_solved = 0, 0
    for name, formula in nist_models():
        nist = load_nist(name)
        for s in (0, 1):
            start = nist["starts"][s]
            names = ["b%d" % (k + 1) for k in range(len(start))]
            write_project(project, formula, nist["vars"], nist["xs"], nist["y"],
                          list(zip(names, start)))
            ours = run_ours(simann, project, 1)
            ours_lre = smallest_lre([ours["parameters"][n] for n in names], nist["certified"])
            loss = make_loss(formula, nist["vars"], nist["xs"], nist["y"], names)
            t0 = time.perf_counter()
            result = dual_annealing(loss, box(start, nist["certified"]), seed=1, x0=start)
            dual_seconds = time.perf_counter() - t0
            dual_lre = smallest_lre(list(result.x), nist["certified"])
            ours_times.append(ours["seconds"])
            dual_times.append(dual_seconds)
            ours_solved += ours_lre >= 4
            dual_solved += dual_lre >= 4
            print("| %s | %d | %.1f | %.1f | %.1f | %.1f |" % (
                name, s + 1, 1000 * ours["seconds"], ours_lre, 1000 * dual_seconds, dual_lre),
                flush=True)
    print("\nmedian time per NIST fit: global search %.1f ms, dual_annealing %.1f ms "
          "(ratio %.1f); smallest LRE >= 4: %d and %d of %d\n" % (
              1000 * statistics.median(ours_times), 1000 * statistics.median(dual_times),
              statistics.median(dual_times) / statistics.median(ours_times),
              ours_solved, dual_solved, len(ours_times)))

    print("| Problem | least loss | global search found | median ms | dual_annealing found "
          "| median ms |")
    print("|---|---:|---:|---:|---:|---:|")
    for p in many_minima_problems():
        names = [n for n, _ in p["start"]]
        start = [v for _, v in p["start"]]
        truth = [v for _, v in p["truth"]]
        # The least loss: a least-squares fit from the generating values.
        write_project(project, p["formula"], ["x"], p["xs"], p["y"], p["truth"])
        least = run_ours(simann, project, 1, method=5)["loss"]
        write_project(project, p["formula"], ["x"], p["xs"], p["y"], p["start"])
        loss = make_loss(p["formula"], ["x"], p["xs"], p["y"], names)
        found = [0, 0]
        times = [[], []]
        for seed in SEEDS:
            ours = run_ours(simann, project, seed)
            found[0] += ours["loss"] <= least * (1 + SAME_LOSS)
            times[0].append(ours["seconds"])
            t0 = time.perf_counter()
            result = dual_annealing(loss, box(start, truth), seed=seed, x0=start)
            times[1].append(time.perf_counter() - t0)
            found[1] += result.fun <= least * (1 + SAME_LOSS)
        print("| %s | %.10g | %d of 10 | %.1f | %d of 10 | %.1f |" % (
            p["name"], least, found[0], 1000 * statistics.median(times[0]), found[1],
            1000 * statistics.median(times[1])), flush=True)


if __name__ == "__main__":
    main()
