"""Nonlinear least-squares fits with the formula language of the simann program.

``fit`` fits one curve and returns its parameters with their statistics; ``fit_many`` fits
many curves of the same model at once on all cores (the interpreter's lock released) and
returns arrays, never raising for one bad curve. A model is a formula text such as
``"a*exp(-b*x)+c"``: the names given as ``variables`` (``x`` by default, ``x1``, ``x2``, ...
for several) are data, ``Weight`` is the row's weight, and every other name is a parameter,
in the order it first appears. Errors in the model text raise ``ValueError`` with the
program's own message.
"""

from dataclasses import dataclass, field

import numpy as np

from . import _simannfit

__all__ = ["fit", "fit_many", "parameters", "FitResult", "ManyResult", "METHODS"]

# The program's methods and losses by index, with the names the command line takes.
_METHOD_INDEX = dict((name, index) for index, name in _simannfit.methods())
_LOSS_INDEX = dict((name, index) for index, name in _simannfit.losses())
METHODS = tuple(_METHOD_INDEX)
_LEVENBERG_MARQUARDT = _METHOD_INDEX["levenberg-marquardt"]
# The losses the batch fitter minimises (fit_many): 0 the sum of squared deviations, 2 the
# weighted sum (the weights read as 1 / sigma^2).
_LOSSES = (0, 2)
# The engine's Levenberg-Marquardt tolerance: fits here end where the program's end.
DEFAULT_TOLERANCE = 1e-15
DEFAULT_MAX_ITERATIONS = 1000


@dataclass
class FitResult:
    """One fitted curve: values by parameter name, and the fit's statistics."""

    parameters: list
    params: dict
    stderr: dict
    covariance: np.ndarray
    ci95: dict
    statistics: dict
    notes: list
    status: str
    iterations: int
    evaluations: int

    @property
    def ok(self):
        return self.status == "ok"


@dataclass
class ManyResult:
    """Fitted curves, one row per curve: params and stderr are (curves, parameters)."""

    parameters: list
    params: np.ndarray
    stderr: np.ndarray
    rss: np.ndarray
    r2: np.ndarray
    iterations: np.ndarray
    evaluations: np.ndarray
    ok: np.ndarray
    status: list = field(default_factory=list)


def _default_variables(count):
    return ["x"] if count == 1 else ["x%d" % (k + 1) for k in range(count)]


def _method(method):
    """The method's index from its name or number."""
    if str(method) in _METHOD_INDEX:
        return _METHOD_INDEX[str(method)]
    if str(method).isdigit() and int(method) in _METHOD_INDEX.values():
        return int(method)
    raise ValueError("method %r: the methods are %s" % (method, ", ".join(METHODS)))


def _loss_index(loss):
    if str(loss) in _LOSS_INDEX:
        return _LOSS_INDEX[str(loss)]
    if str(loss).isdigit() and int(loss) in _LOSS_INDEX.values():
        return int(loss)
    raise ValueError("loss %r: the losses are %s" % (loss, ", ".join(_LOSS_INDEX)))


def parameters(model, variables=("x",)):
    """The model's parameter names in the order the results list them."""
    return _simannfit.parameters(model, list(variables))


def _per_parameter(names, value, what, default):
    """A list with one entry per parameter from None, a mapping by name or a sequence."""
    if value is None:
        return [default] * len(names)
    if isinstance(value, dict):
        lower = {k.lower(): v for k, v in value.items()}
        unknown = [k for k in value if k.lower() not in {n.lower() for n in names}]
        if unknown:
            raise ValueError("%s: %s is not a parameter of the model (%s)"
                             % (what, unknown[0], ", ".join(names)))
        return [lower.get(n.lower(), default) for n in names]
    items = list(value)
    if len(items) != len(names):
        raise ValueError("%s: %d values for %d parameters (%s)"
                         % (what, len(items), len(names), ", ".join(names)))
    return items


def _limits(names, bounds, fixed):
    if bounds is None:
        lower = [-np.inf] * len(names)
        upper = [np.inf] * len(names)
    elif isinstance(bounds, dict):
        pairs = _per_parameter(names, bounds, "bounds", (-np.inf, np.inf))
        lower = [float(lo) for lo, _ in pairs]
        upper = [float(hi) for _, hi in pairs]
    else:
        lo, hi = bounds  # (lower values, upper values), as SciPy takes them
        lower = [float(v) for v in _per_parameter(names, np.broadcast_to(lo, len(names)), "bounds", 0)]
        upper = [float(v) for v in _per_parameter(names, np.broadcast_to(hi, len(names)), "bounds", 0)]
    if fixed is None:
        flags = [False] * len(names)
    elif isinstance(fixed, dict):
        flags = [bool(v) for v in _per_parameter(names, fixed, "fixed", False)]
    else:
        chosen = {str(n).lower() for n in fixed}
        unknown = chosen - {n.lower() for n in names}
        if unknown:
            raise ValueError("fixed: %s is not a parameter of the model (%s)"
                             % (sorted(unknown)[0], ", ".join(names)))
        flags = [n.lower() in chosen for n in names]
    return lower, upper, flags


def _starts(names, p0, curves):
    """(curves, parameters) start values; a parameter without one starts at 0."""
    if p0 is None:
        return np.zeros((curves, len(names)))
    if isinstance(p0, dict):
        return np.tile(np.asarray(_per_parameter(names, p0, "p0", 0.0), dtype=float), (curves, 1))
    starts = np.asarray(p0, dtype=float)
    if starts.ndim == 1:
        _per_parameter(names, starts, "p0", 0.0)
        return np.tile(starts, (curves, 1))
    if starts.shape != (curves, len(names)):
        raise ValueError("p0: shape %s, expected (%d,) or (%d, %d) for %s"
                         % (starts.shape, len(names), curves, len(names), ", ".join(names)))
    return starts


def _loss(loss, w):
    loss = _loss_index(loss)
    if loss not in _LOSSES:
        raise ValueError("loss %r: fit_many minimises loss 0 (squared deviations) or "
                         "2 (weighted squared deviations); fit takes every loss" % (loss,))
    if loss == 2 and w is None:
        raise ValueError("loss 2 weighs the rows: give w")
    return loss == 2


def _threads(threads):
    if threads is None:
        return 0
    if int(threads) < 1:
        raise ValueError("threads must be at least 1")
    return int(threads)


def _call(model, variables, X3, Y, W, P0, lower, upper, flags, weighted, tolerance,
          max_iterations, threads, keep_statistics):
    return _simannfit.fit_many(model, list(variables), np.ascontiguousarray(X3, dtype=float),
                               np.ascontiguousarray(Y, dtype=float),
                               None if W is None else np.ascontiguousarray(W, dtype=float),
                               np.ascontiguousarray(P0, dtype=float), flags, lower, upper,
                               weighted, float(tolerance), int(max_iterations), threads,
                               keep_statistics)


def fit(model, x, y, w=None, p0=None, method="levenberg-marquardt", bounds=None, fixed=None,
        loss=0, variables=None, tolerance=DEFAULT_TOLERANCE,
        max_iterations=DEFAULT_MAX_ITERATIONS, seed=None, sigma=1.0, max_steps=None,
        max_seconds=None):
    """Fits model to one curve.

    x is (rows,) for one variable or (variables, rows); y and w are (rows,). p0, bounds and
    fixed are by parameter: a dict by name, or a sequence in parameter order (bounds also
    as SciPy's (lower, upper) pair; fixed as a list of names). A parameter without a start
    value starts at 0, as in the program. method and loss by name or index, as the command
    line takes them (simannfit.METHODS); Levenberg-Marquardt on loss 0 or 2 runs the batch
    fitter (as fit_many), any other choice the program's own run of that method (seed sets
    the random generator of the annealing methods and the global search; sigma is the
    likelihood losses' Sigma; max_steps and max_seconds stop such a run, its best point
    the result, as the command line's --max-steps and --max-seconds). Returns a FitResult; a curve that cannot be fitted has a
    status other than "ok" (the program's message), never an exception.
    """
    method_index = _method(method)
    loss_index = _loss_index(loss)
    if max_seconds is not None and not float(max_seconds) > 0:
        raise ValueError("max_seconds must be > 0")
    if max_steps is not None and int(max_steps) < 1:
        raise ValueError("max_steps must be at least 1")
    xa = np.asarray(x, dtype=float)
    X3 = xa.reshape(1, 1, -1) if xa.ndim == 1 else xa.reshape(1, xa.shape[0], -1)
    variables = list(variables) if variables is not None else _default_variables(X3.shape[1])
    if len(variables) != X3.shape[1]:
        raise ValueError("%d variable names for %d columns of x" % (len(variables), X3.shape[1]))
    names = parameters(model, variables)
    Y = np.asarray(y, dtype=float).reshape(1, -1)
    if Y.shape[1] != X3.shape[2]:
        raise ValueError("x has %d rows, y %d" % (X3.shape[2], Y.shape[1]))
    W = None if w is None else np.asarray(w, dtype=float).reshape(1, -1)
    if W is not None and W.shape != Y.shape:
        raise ValueError("w has %d rows, y %d" % (W.shape[1], Y.shape[1]))
    lower, upper, flags = _limits(names, bounds, fixed)
    starts = _starts(names, p0, 1)
    p = len(names)
    nan = float("nan")
    if method_index == _LEVENBERG_MARQUARDT and loss_index in _LOSSES:
        weighted = _loss(loss_index, w)
        out = _call(model, variables, X3, Y, W, starts, lower, upper, flags, weighted, tolerance,
                    max_iterations, 1, True)
        stats = out["statistics"][0]
        values, errors = out["params"][0].tolist(), out["stderr"][0].tolist()
        status, iterations = out["status"][0], int(out["iterations"][0])
        evaluations = int(out["evaluations"][0])
    else:
        out = _simannfit.fit_engine(model, variables, np.ascontiguousarray(X3[0]),
                                    np.ascontiguousarray(Y[0]),
                                    None if W is None else np.ascontiguousarray(W[0]),
                                    starts[0].tolist(), flags, lower, upper, method_index,
                                    loss_index, int(max_iterations), seed, float(sigma),
                                    max_steps, max_seconds)
        stats = out["statistics"]
        values = list(out["params"])
        errors = stats["stderr"].tolist() if stats else [nan] * p
        status, iterations, evaluations = out["status"], int(out["iterations"]), int(out["evaluations"])
    return FitResult(
        parameters=names,
        params=dict(zip(names, values)),
        stderr=dict(zip(names, errors)),
        covariance=stats["covariance"] if stats else np.full((p, p), nan),
        ci95={n: (lo, hi) for n, lo, hi in zip(
            names, *(stats["ci95_low"].tolist(), stats["ci95_high"].tolist()) if stats
            else ([nan] * p, [nan] * p))},
        statistics=stats["figures"] if stats else {},
        notes=stats["notes"] if stats else [],
        status=status,
        iterations=iterations,
        evaluations=evaluations,
    )


def fit_many(model, X, Y, W=None, p0=None, threads=None, method="levenberg-marquardt",
             bounds=None, fixed=None, loss=0, variables=None, tolerance=DEFAULT_TOLERANCE,
             max_iterations=DEFAULT_MAX_ITERATIONS):
    """Fits model to every curve: Y is (curves, rows), one curve per row.

    X is (rows,) for one grid shared by every curve, (curves, rows), or (curves, variables,
    rows) for several variables; W, when given, is like Y. p0 is one start for all curves
    (a dict or a sequence) or one row per curve, (curves, parameters). threads: workers
    (default: one per core). Results do not depend on threads. Returns a ManyResult whose
    status lists "ok" or the reason for each curve. The curves are fitted by
    Levenberg-Marquardt on loss 0 or 2.
    """
    if _method(method) != _LEVENBERG_MARQUARDT:
        raise ValueError("method %r: fit_many fits by levenberg-marquardt; fit runs every method"
                         % (method,))
    Ya = np.asarray(Y, dtype=float)
    if Ya.ndim != 2:
        raise ValueError("Y must be (curves, rows), not of shape %s" % (Ya.shape,))
    curves, rows = Ya.shape
    Xa = np.asarray(X, dtype=float)
    if Xa.ndim == 1:
        X3 = Xa.reshape(1, 1, -1)
    elif Xa.ndim == 2:
        X3 = Xa.reshape(Xa.shape[0], 1, Xa.shape[1])
    elif Xa.ndim == 3:
        X3 = Xa
    else:
        raise ValueError("X must be (rows,), (curves, rows) or (curves, variables, rows)")
    if X3.shape[2] != rows or X3.shape[0] not in (1, curves):
        raise ValueError("X of shape %s does not match Y of shape %s" % (Xa.shape, Ya.shape))
    variables = list(variables) if variables is not None else _default_variables(X3.shape[1])
    if len(variables) != X3.shape[1]:
        raise ValueError("%d variable names for %d variables in X" % (len(variables), X3.shape[1]))
    names = parameters(model, variables)
    Wa = None if W is None else np.asarray(W, dtype=float)
    if Wa is not None and Wa.shape != Ya.shape:
        raise ValueError("W of shape %s does not match Y of shape %s" % (Wa.shape, Ya.shape))
    weighted = _loss(loss, W)
    lower, upper, flags = _limits(names, bounds, fixed)
    out = _call(model, variables, X3, Ya, Wa, _starts(names, p0, curves), lower, upper, flags,
                weighted, tolerance, max_iterations, _threads(threads), False)
    return ManyResult(parameters=names, params=out["params"], stderr=out["stderr"],
                      rss=out["rss"], r2=out["r2"], iterations=out["iterations"],
                      evaluations=out["evaluations"], ok=out["ok"], status=list(out["status"]))

