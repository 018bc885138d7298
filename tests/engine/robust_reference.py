#!/usr/bin/python3
"""Robust fits computed independently with scipy.optimize.least_squares.

For each case and each of the losses huber, soft_l1, cauchy and arctan, least_squares
minimises 0.5 * sum(f_scale^2 * rho((r_i / f_scale)^2)) of the residuals
r_i = sqrt(w_i) * (y_i - model(x_i)) from the same start, with the tolerances at their
floor, and prints the optimum. A scale of 0 asks for the default scale: 1.4826 times the
median absolute residual of a plain least-squares fit from the start, which is printed too.
RobustFitReferenceTest.cpp reads this text and compares the program's fits with it.

Output, one record per fit: "case NAME", then "key value value ..." lines, then "end".
Numbers are written with repr, which reads back as the same double.
"""

import numpy as np
from scipy import optimize

LOSSES = ["huber", "soft_l1", "cauchy", "arctan"]
TIGHT = dict(xtol=1e-15, ftol=1e-15, gtol=1e-15, max_nfev=100000, method="trf")


def wobble(n, scale):
    """A fixed, irregular deviation, so the data do not lie on the model."""
    return scale * np.sin(7.3 * np.arange(n)) * np.cos(2.1 * np.arange(n) + 0.4)


def decay(x, p):
    return p[0] * np.exp(-p[1] * x) + p[2]


def decay_jac(x, p):
    e = np.exp(-p[1] * x)
    return np.column_stack([e, -p[0] * x * e, np.ones_like(x)])


x = np.linspace(0.0, 10.0, 30)
y = 5.0 * np.exp(-0.35 * x) + 1.0 + wobble(30, 0.08)
y[[4, 11, 23]] += [2.5, -1.8, 3.0]  # wild points
w = 1.0 + 0.5 * np.cos(np.arange(30)) ** 2
start = np.array([4.0, 0.3, 0.5])

CASES = [
    ("decay", np.ones(30), 0.2),
    ("decay-weighted", w, 0.3),
    ("decay-default-scale", np.ones(30), 0.0),
]


def residuals(p, weights):
    return np.sqrt(weights) * (y - decay(x, p))


def jacobian(p, weights):
    return -np.sqrt(weights)[:, None] * decay_jac(x, p)


for name, weights, scale in CASES:
    default_scale = None
    if scale == 0.0:
        plain = optimize.least_squares(residuals, start, jac=jacobian, args=(weights,), **TIGHT)
        default_scale = 1.4826 * np.median(np.abs(residuals(plain.x, weights)))
        scale = default_scale
    for loss in LOSSES:
        fit = optimize.least_squares(residuals, start, jac=jacobian, args=(weights,), loss=loss,
                                     f_scale=scale, **TIGHT)
        print("case %s %s" % (name, loss))
        print("loss", loss)
        print("scale", 0.0 if default_scale is not None else repr(scale))
        if default_scale is not None:
            print("default_scale", repr(default_scale))
        print("x", " ".join(repr(v) for v in x))
        print("y", " ".join(repr(v) for v in y))
        print("w", " ".join(repr(v) for v in weights))
        print("start", " ".join(repr(v) for v in start))
        print("fitted", " ".join(repr(v) for v in fit.x))
        print("end")
