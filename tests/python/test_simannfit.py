"""The Python module against SciPy's least squares and against itself: one fit's values and
errors, many fits bit for bit whatever the threads, bad curves that only report, errors in
the words of the program."""

import json
import os
import subprocess

import numpy as np
import pytest
from scipy.optimize import least_squares

import simannfit as sf

MODEL = "a*exp(-b*x)+c"


def decay_curves(count, rows=20, seed=3):
    rng = np.random.default_rng(seed)
    x = np.linspace(0.0, 4.0, rows)
    a = rng.uniform(1.0, 5.0, count)
    b = rng.uniform(0.3, 2.0, count)
    c = rng.uniform(-1.0, 1.0, count)
    Y = a[:, None] * np.exp(-b[:, None] * x) + c[:, None] + rng.normal(0.0, 0.02, (count, rows))
    return x, Y


def test_one_fit_equals_scipys_least_squares_with_the_same_errors():
    x, Y = decay_curves(1)
    y = Y[0]
    w = np.linspace(0.5, 2.0, y.size)
    r = sf.fit(MODEL, x, y, w=w, p0={"a": 1.0, "b": 1.0}, loss=2)
    assert r.ok, r.status
    ref = least_squares(lambda p: np.sqrt(w) * (y - (p[0] * np.exp(-p[1] * x) + p[2])),
                        [1.0, 1.0, 0.0], xtol=1e-15, ftol=1e-15, gtol=1e-15)
    np.testing.assert_allclose([r.params[n] for n in "abc"], ref.x, rtol=1e-8)
    # Covariance s^2 (J'WJ)^-1 with s^2 = sum w r^2 / sum w / (N - p), as the program scales.
    J = ref.jac
    s2 = np.sum(ref.fun ** 2) / np.sum(w) / (y.size - 3)
    cov = s2 * np.linalg.inv(J.T @ J) * np.sum(w)
    np.testing.assert_allclose([r.stderr[n] for n in "abc"], np.sqrt(np.diag(cov)), rtol=1e-7)
    np.testing.assert_allclose(r.covariance, cov, rtol=1e-6)
    lo, hi = r.ci95["b"]
    assert lo < r.params["b"] < hi
    assert r.statistics["dof"] == y.size - 3


def test_many_fits_are_bit_for_bit_those_of_one_fit_each_whatever_the_threads():
    x, Y = decay_curves(200)
    Y[7, 4] = np.nan  # a bad curve among good ones: reported, never raised
    p0 = np.tile([1.0, 1.0, 0.0], (200, 1))
    p0[11] = [1.0, -40.0, 0.0]  # a far start
    one = sf.fit_many(MODEL, x, Y, p0=p0, threads=1)
    four = sf.fit_many(MODEL, x, Y, p0=p0, threads=4)
    for name in ("params", "stderr", "rss", "iterations"):
        np.testing.assert_array_equal(getattr(one, name), getattr(four, name))
    assert one.status == four.status
    assert one.status[7] == "You must change the starting parameters" and not one.ok[7]
    assert one.ok.sum() >= 198
    single = sf.fit(MODEL, x, Y[3], p0=[1.0, 1.0, 0.0])
    np.testing.assert_array_equal(one.params[3], [single.params[n] for n in "abc"])


def test_several_variables_fixed_parameters_and_bounds():
    rng = np.random.default_rng(5)
    X = rng.uniform(0, 1, (30, 2, 25))
    Y = 2.0 * X[:, 0, :] - 3.0 * X[:, 1, :] + 0.5
    m = sf.fit_many("a*u+b*v+c", X, Y, variables=["u", "v"], fixed=["c"], p0={"c": 0.5})
    np.testing.assert_allclose(m.params, np.tile([2.0, -3.0, 0.5], (30, 1)), atol=1e-10)
    assert np.isnan(m.stderr[:, 2]).all()
    b = sf.fit_many("a*u+b*v+c", X, Y, variables=["u", "v"], bounds={"b": (-1.0, 1.0)}, p0={"b": 0})
    np.testing.assert_array_equal(b.params[:, 1], -1.0)


@pytest.mark.parametrize("call, words", [
    (lambda: sf.fit("a*(x", [1, 2], [1, 2]), "not found"),
    (lambda: sf.fit("2*x", [1, 2], [1, 2]), "Function Model has no Parameters"),
    (lambda: sf.fit(MODEL, [1, 2], [1, 2], method="no-such-method"), "the methods are"),
    (lambda: sf.fit_many(MODEL, [1, 2], [[1, 2]], method="gradient"), "fit_many fits by"),
    (lambda: sf.fit(MODEL, [1, 2], [1, 2], max_seconds=-1, method="gradient"), "max_seconds"),
    (lambda: sf.fit(MODEL, [1, 2], [1, 2], loss=2), "give w"),
    (lambda: sf.fit(MODEL, [1, 2], [1, 2], p0={"q": 1}), "q is not a parameter"),
    (lambda: sf.fit_many(MODEL, [1, 2, 3], [[1, 2]]), "does not match"),
    (lambda: sf.fit_many(MODEL, [1, 2], [[1, 2]], bounds={"a": (2, 1)}), "lower bound"),
])
def test_mistakes_raise_value_error_with_the_reason(call, words):
    with pytest.raises(ValueError, match=words):
        call()


@pytest.mark.skipif("SIMANN_FIT" not in os.environ, reason="the command-line tool's path is not given")
def test_the_batch_command_gives_fit_manys_results_bit_for_bit(tmp_path):
    x, Y = decay_curves(40, rows=15, seed=8)
    table = tmp_path / "plate.csv"
    with open(table, "w") as f:
        f.write("well,x,resp\n")
        for g in range(Y.shape[0]):
            f.writelines("g%d,%r,%r\n" % (g, float(xi), float(yi)) for xi, yi in zip(x, Y[g]))
    out = tmp_path / "out.jsonl"
    subprocess.run([os.environ["SIMANN_FIT"], "batch", str(table), "--group", "well", "--x", "x",
                    "--model", MODEL, "--start", "a=1", "--start", "b=1", "--out", str(out),
                    "--threads", "3"], check=True)
    lines = [json.loads(line) for line in out.read_text().splitlines()]
    direct = sf.fit_many(MODEL, x, Y, p0={"a": 1.0, "b": 1.0}, threads=2)
    assert [line["group"] for line in lines] == ["g%d" % g for g in range(Y.shape[0])]
    batch_params = np.array([[line["parameters"][n] for n in "abc"] for line in lines])
    np.testing.assert_array_equal(batch_params, direct.params)
    assert [line["status"] for line in lines] == direct.status


@pytest.mark.parametrize("method", ["gradient", "hooke-jeeves", "fletcher-reeves", "global-search", 6])
def test_every_method_of_the_program_fits_through_its_own_run(method):
    x, Y = decay_curves(1, rows=25, seed=12)
    best = sf.fit(MODEL, x, Y[0], p0=[1.0, 1.0, 0.0])
    r = sf.fit(MODEL, x, Y[0], p0=[1.0, 1.0, 0.0], method=method, seed=5)
    assert r.ok, r.status
    np.testing.assert_allclose([r.params[n] for n in "abc"], [best.params[n] for n in "abc"], rtol=2e-3)
    assert r.statistics["dof"] == 22


def test_other_losses_and_bad_starts_report_as_the_program_does():
    x, Y = decay_curves(1, rows=25, seed=13)
    absolute = sf.fit(MODEL, x, Y[0], p0=[1.0, 1.0, 0.0], loss=1)
    assert absolute.ok and any("least-squares approximation" in n for n in absolute.notes)
    bad = sf.fit("a*sqrt(b)+x", x, Y[0], p0={"b": -1.0}, method="gradient")
    assert bad.status == "You must change the starting parameters"
