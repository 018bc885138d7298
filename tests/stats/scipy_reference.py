#!/usr/bin/python3
"""The fit statistics of a few models computed independently with SciPy and NumPy.

Fits each case with scipy.optimize.curve_fit (analytic Jacobian, tight tolerances) and
prints, for the fitted point, the covariance curve_fit reports, the standard errors, the
95 % intervals, t and two-sided p, and the confidence and prediction bands at a few x from
a direct NumPy computation. ScipyReferenceTest.cpp reads this text and compares the
program's statistics at the same point with it.

Output, one record per case: "case NAME", then "key value value ..." lines, then "end".
Numbers are written with repr, which reads back as the same double.
"""

import numpy as np
from scipy import optimize, stats

CASES = []


def case(name, model, params, f, jac, x, y, p0, weights=None):
    CASES.append(dict(name=name, model=model, params=params, f=f, jac=jac, x=np.asarray(x),
                      y=np.asarray(y), p0=p0, weights=weights))


def wobble(n, scale):
    """A fixed, irregular deviation, so the data do not lie on the model."""
    return scale * np.sin(7.3 * np.arange(n)) * np.cos(2.1 * np.arange(n) + 0.4)


x1 = np.linspace(0.0, 9.0, 10)
case("quadratic", "a+b*x+c*x^2", ["a", "b", "c"],
     lambda x, a, b, c: a + b * x + c * x * x,
     lambda x, a, b, c: np.column_stack([np.ones_like(x), x, x * x]),
     x1, 1.0 + 0.5 * x1 - 0.03 * x1 * x1 + wobble(10, 0.2), [0.0, 0.0, 0.0])

x2 = np.linspace(0.0, 10.0, 16)
decay = lambda x, a, b, c: a * np.exp(-b * x) + c
decay_jac = lambda x, a, b, c: np.column_stack(
    [np.exp(-b * x), -a * x * np.exp(-b * x), np.ones_like(x)])
y2 = 5.0 * np.exp(-0.35 * x2) + 1.0 + wobble(16, 0.08)
case("decay", "a*exp(-b*x)+c", ["a", "b", "c"], decay, decay_jac, x2, y2, [4.0, 0.3, 0.5])
case("weighted decay", "a*exp(-b*x)+c", ["a", "b", "c"], decay, decay_jac, x2, y2,
     [4.0, 0.3, 0.5], weights=1.0 + np.arange(16) % 4)

BAND_X = [-1.0, 0.0, 2.5, 4.0, 7.75, 12.0]


def quantile(dof):
    """t(0.975, dof) as the root of the upper tail: scipy's t.ppf is good to about 1e-10
    relative only, its tail function to the last digits."""
    return optimize.brentq(lambda t: stats.t.sf(t, dof) - 0.025, 0.5, 50.0, xtol=1e-300,
                           rtol=4 * np.finfo(float).eps, maxiter=500)


def report(c):
    x, y, w = c["x"], c["y"], c["weights"]
    sigma = None if w is None else 1.0 / np.sqrt(w)
    popt, pcov = optimize.curve_fit(c["f"], x, y, p0=c["p0"], sigma=sigma, jac=c["jac"],
                                    method="lm", xtol=1e-15, ftol=1e-15, gtol=1e-15,
                                    maxfev=100000)
    n, p = len(x), len(popt)
    dof = n - p
    r = y - c["f"](x, *popt)
    ww = np.ones(n) if w is None else np.asarray(w, dtype=float)
    chi2 = float(np.sum(ww * r * r))
    # The direct computation: C = s^2 (J' W J)^-1, to be equal to curve_fit's pcov.
    jac = c["jac"](x, *popt)
    direct = chi2 / dof * np.linalg.inv(jac.T @ (ww[:, None] * jac))
    assert np.allclose(direct, pcov, rtol=1e-9, atol=0.0)
    se = np.sqrt(np.diag(pcov))
    tq = quantile(dof)
    t = popt / se
    lines = ["case " + c["name"], "model " + c["model"], "params " + " ".join(c["params"])]
    num = lambda key, values: lines.append(key + " " + " ".join(repr(float(v)) for v in values))
    num("x", x)
    num("y", y)
    if w is not None:
        num("w", w)
    num("values", popt)
    num("covariance", pcov.ravel())
    num("stderr", se)
    num("ci_low", popt - tq * se)
    num("ci_high", popt + tq * se)
    num("t", t)
    num("p", 2.0 * stats.t.sf(np.abs(t), dof))
    num("observation_variance", [chi2 / dof / np.mean(ww)])
    bx = np.asarray(BAND_X)
    g = c["jac"](bx, *popt)
    variance = np.einsum("ij,jk,ik->i", g, pcov, g)
    # A new observation of the average weight adds chi^2 / dof / mean(W).
    num("band_x", bx)
    num("confidence", tq * np.sqrt(variance))
    num("prediction", tq * np.sqrt(variance + chi2 / dof / np.mean(ww)))
    lines.append("end")
    return "\n".join(lines)


if __name__ == "__main__":
    print("\n".join(report(c) for c in CASES))
