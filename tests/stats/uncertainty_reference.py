#!/usr/bin/python3
"""Profile intervals, residual tests and a model comparison computed independently with SciPy.

Profile intervals: each case is fitted with scipy.optimize.least_squares, then each
parameter is held at trial values while the others are refitted, and brentq finds where
the refitted sum of squares reaches RSS (1 + F(0.95; 1, N - p) / (N - p)). Residual tests:
scipy.stats.normaltest, and the runs test of the signs from the exact distribution in
rational arithmetic. Comparison: the F test, AICc and Akaike weights of two nested models
from their direct formulas.

Output, one record per case: "case NAME", "kind KIND", then "key value value ..." lines,
then "end". Numbers are written with repr, which reads back as the same double.
"""

import warnings
from fractions import Fraction
from math import comb

import numpy as np
from scipy import optimize, stats

TIGHT = dict(xtol=1e-15, ftol=1e-15, gtol=1e-15, max_nfev=100000)


def num(lines, key, values):
    lines.append(key + " " + " ".join(repr(float(v)) for v in values))


def fit(f, x, y, w, p0, held=None, value=None):
    """Least squares of sum w r^2; with held, parameter held stays at value."""
    root = np.sqrt(w)
    free = [k for k in range(len(p0)) if k != held]

    def full(q):
        p = np.array(p0, dtype=float)
        p[free] = q
        if held is not None:
            p[held] = value
        return p

    res = optimize.least_squares(lambda q: root * (y - f(x, *full(q))),
                                 np.asarray(p0, dtype=float)[free], method="lm", **TIGHT)
    return full(res.x), float(np.sum(res.fun ** 2))


def profile_case(name, model, params, f, x, y, p0, weights=None):
    x, y = np.asarray(x, dtype=float), np.asarray(y, dtype=float)
    w = np.ones_like(y) if weights is None else np.asarray(weights, float) / np.sum(weights)
    best, rss = fit(f, x, y, w, p0)
    n, p = len(x), len(best)
    dof = n - p
    level = rss * (1.0 + stats.f.ppf(0.95, 1, dof) / dof)
    lows, highs = [], []
    for j in range(p):
        start = best.copy()

        def excess(v):
            q, s = fit(f, x, y, w, start, held=j, value=v)
            start[:] = q
            return s - level

        # Step out by a tenth of the value until the level is passed, then root-find.
        ends = []
        for direction in (-1.0, 1.0):
            start[:] = best
            step = 0.05 * abs(best[j]) if best[j] != 0 else 0.05
            inside = best[j]
            outside = inside + direction * step
            while excess(outside) < 0:
                inside, outside = outside, outside + direction * step
                step *= 2
            start[:] = best
            ends.append(optimize.brentq(excess, min(inside, outside), max(inside, outside),
                                        xtol=1e-300, rtol=1e-15, maxiter=500))
        lows.append(ends[0])
        highs.append(ends[1])
    lines = ["case " + name, "kind profile", "model " + model, "params " + " ".join(params)]
    num(lines, "x", x)
    num(lines, "y", y)
    if weights is not None:
        num(lines, "w", weights)
    num(lines, "values", best)
    num(lines, "minimum", [rss])
    num(lines, "level", [level])
    num(lines, "low", lows)
    num(lines, "high", highs)
    lines.append("end")
    return "\n".join(lines)


def runs_p(r):
    """P(runs <= observed) of the signs of r (zeros left out), exactly."""
    signs = [1 if v > 0 else -1 for v in r if v != 0]
    n1, n2 = signs.count(1), signs.count(-1)
    runs = 1 + sum(1 for a, b in zip(signs, signs[1:]) if a != b)
    total = comb(n1 + n2, n1)
    p = Fraction(0)
    for k in range(2, runs + 1):
        h = k // 2
        if k % 2 == 0:
            p += Fraction(2 * comb(n1 - 1, h - 1) * comb(n2 - 1, h - 1), total)
        else:
            p += Fraction(comb(n1 - 1, h - 1) * comb(n2 - 1, h) +
                          comb(n1 - 1, h) * comb(n2 - 1, h - 1), total)
    return float(p), runs


def residual_case(name, r):
    k2, p = stats.normaltest(r)
    rp, runs = runs_p(r)
    lines = ["case " + name, "kind residuals"]
    num(lines, "r", r)
    num(lines, "k2", [k2])
    num(lines, "normal_p", [p])
    num(lines, "runs", [runs])
    num(lines, "runs_p", [rp])
    lines.append("end")
    return "\n".join(lines)


def comparison_case(name, x, y, a, b):
    """a nested in b; each (model text, params, f, p0)."""
    x, y = np.asarray(x, dtype=float), np.asarray(y, dtype=float)
    n = len(x)
    lines = ["case " + name, "kind comparison"]
    num(lines, "x", x)
    num(lines, "y", y)
    figures = []
    for tag, (model, params, f, p0) in (("a", a), ("b", b)):
        best, rss = fit(f, x, y, np.ones(n), p0)
        k = len(best) + 1
        aic = n * (np.log(2 * np.pi) + np.log(rss / n) + 1) + 2 * k
        aicc = aic + 2 * k * (k + 1) / (n - k - 1)
        figures.append((rss, n - len(best), aicc))
        lines.append("model_" + tag + " " + model)
        lines.append("params_" + tag + " " + " ".join(params))
        num(lines, "values_" + tag, best)
    (rss_a, dof_a, aicc_a), (rss_b, dof_b, aicc_b) = figures
    fstat = ((rss_a - rss_b) / (dof_a - dof_b)) / (rss_b / dof_b)
    best = min(aicc_a, aicc_b)
    ea, eb = np.exp(-(aicc_a - best) / 2), np.exp(-(aicc_b - best) / 2)
    num(lines, "f", [fstat])
    num(lines, "p", [stats.f.sf(fstat, dof_a - dof_b, dof_b)])
    num(lines, "aicc", [aicc_a, aicc_b])
    num(lines, "weights", [ea / (ea + eb), eb / (ea + eb)])
    lines.append("end")
    return "\n".join(lines)


S = [0.1, 0.2, 0.3, 0.5, 0.7, 1, 1.5, 2, 3, 4, 6, 8]
V = [0.246674, 0.495882, 0.684697, 0.97713, 1.1248, 1.39312, 1.59638, 1.75328, 1.96503,
     2.08705, 2.214, 2.32499]
mm = lambda s, vmax, km: vmax * s / (km + s)
line_x = np.arange(10.0)
line_y = 1.0 + 0.5 * line_x + 0.3 * np.sin(7.3 * line_x) * np.cos(2.1 * line_x + 0.4)
decay_x = np.linspace(0.0, 10.0, 16)
decay_y = 5.0 * np.exp(-0.35 * decay_x) + 1.0 + 0.08 * np.sin(7.3 * np.arange(16))
rng = np.random.default_rng(20270103)
# The kurtosis test warns below 20 values; its formula holds all the same.
warnings.simplefilter("ignore")

CASES = [
    profile_case("michaelis", "Vmax*S/(Km+S)", ["Vmax", "Km"], mm, S, V, [2.5, 0.8]),
    profile_case("line", "a+b*S", ["a", "b"], lambda s, a, b: a + b * s, line_x, line_y,
                 [1.0, 0.5]),
    profile_case("weighted decay", "a*exp(-b*S)+c", ["a", "b", "c"],
                 lambda s, a, b, c: a * np.exp(-b * s) + c, decay_x, decay_y, [4.0, 0.3, 0.5],
                 weights=1.0 + np.arange(16) % 4),
    residual_case("normal sample", rng.standard_normal(40)),
    residual_case("skewed sample", rng.exponential(size=25) - 1.0),
    residual_case("one long run each", np.concatenate([np.full(9, 0.5), np.full(8, -0.7)])),
    comparison_case("michaelis with a linear term", S, V,
                    ("Vmax*S/(Km+S)", ["Vmax", "Km"], mm, [2.5, 0.8]),
                    ("Vmax*S/(Km+S)+c*S", ["Vmax", "Km", "c"],
                     lambda s, vmax, km, c: vmax * s / (km + s) + c * s, [2.5, 0.8, 0.0])),
]

if __name__ == "__main__":
    print("\n".join(CASES))
