# The independent reference of a global fit of several data sets: SciPy's least_squares on
# the residuals of every set stacked, one rate k shared and an amplitude and a baseline per
# set, with the parameters' standard errors from s^2 (J'J)^-1 at the solution.
import numpy as np
from scipy.optimize import least_squares

rng = np.random.default_rng(20270104)
x = np.linspace(0.0, 4.0, 9)
amplitudes = [2.0, 3.5, 1.2, 5.0]
baselines = [0.3, -0.2, 0.8, 0.1]
k_true = 0.7
sets = []
for a, c in zip(amplitudes, baselines):
    sets.append(a * np.exp(-k_true * x) + c + rng.normal(0.0, 0.05, x.size))
count = len(sets)


def residuals(p):
    k = p[0]
    out = []
    for s, y in enumerate(sets):
        a, c = p[1 + 2 * s], p[2 + 2 * s]
        out.append(y - (a * np.exp(-k * x) + c))
    return np.concatenate(out)


start = np.array([1.0] + [1.0, 0.0] * count)
fit = least_squares(residuals, start, method="lm", xtol=1e-15, ftol=1e-15, gtol=1e-15,
                    max_nfev=100000)
# Gauss-Newton steps from there settle the last digits, which the solver's tests on the
# change of the cost leave open for the weakly determined baselines.
x_best = fit.x.copy()
for _ in range(5):
    jac = least_squares(residuals, x_best, method="lm", max_nfev=1).jac
    step = np.linalg.lstsq(jac, -residuals(x_best), rcond=None)[0]
    x_best = x_best + step
fit = least_squares(residuals, x_best, method="lm", max_nfev=1)
fit.x = x_best
r = residuals(x_best)
n, p = r.size, fit.x.size
s2 = r @ r / (n - p)
cov = s2 * np.linalg.inv(fit.jac.T @ fit.jac)
print("case global")
for s, y in enumerate(sets):
    print("y%d" % s, " ".join(repr(v) for v in y))
print("x", " ".join(repr(v) for v in x))
print("k", repr(fit.x[0]), repr(np.sqrt(cov[0, 0])))
for s in range(count):
    print("a%d" % s, repr(fit.x[1 + 2 * s]), repr(np.sqrt(cov[1 + 2 * s, 1 + 2 * s])))
    print("c%d" % s, repr(fit.x[2 + 2 * s]), repr(np.sqrt(cov[2 + 2 * s, 2 + 2 * s])))
print("rss", repr(r @ r))
print("end")
