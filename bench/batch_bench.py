#!/usr/bin/python3
"""Fitting many curves, side by side in one run: simannfit.fit_many and simann-fit batch
against SciPy's curve_fit in a loop (a 2-D Gaussian on a 5 x 5 grid), the Dask path against
the direct call, the memory of a batch of 10^5 groups, and a whole simann-fit process
against a whole Ceres process.

    /usr/bin/python3 bench/batch_bench.py BUILD_DIR [--curves N] [--quick]

BUILD_DIR is a Release (or RelWithDebInfo) build tree with the Python module, simann-fit
and bench/ceres_fit_process.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

MODEL = "a*exp(-((x-x0)^2+(y-y0)^2)/(2*s^2))+b"


def gaussians(count, seed=1):
    """count curves on a 5 x 5 grid: signal-to-noise about 10, starts off by up to 10 %."""
    rng = np.random.default_rng(seed)
    gx, gy = np.meshgrid(np.arange(5.0), np.arange(5.0))
    gx, gy = gx.ravel(), gy.ravel()
    truth = np.column_stack([rng.uniform(5, 15, count), rng.uniform(1.5, 2.5, count),
                             rng.uniform(1.5, 2.5, count), rng.uniform(0.8, 1.2, count),
                             rng.uniform(0.5, 1.5, count)])  # a x0 y0 s b
    a, x0, y0, s, b = truth.T
    Y = a[:, None] * np.exp(-((gx - x0[:, None]) ** 2 + (gy - y0[:, None]) ** 2)
                            / (2 * s[:, None] ** 2)) + b[:, None]
    Y += rng.normal(0.0, 1.0, Y.shape) * (a[:, None] / 10.0)
    starts = truth * (1.0 + rng.uniform(-0.1, 0.1, truth.shape))
    return gx, gy, Y, starts


def rate(count, seconds):
    return count / seconds


def best_of(times, fn):
    best = float("inf")
    for _ in range(times):
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--curves", type=int, default=200000)
    ap.add_argument("--quick", action="store_true")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    sys.path.insert(0, os.path.join(build, "python"))
    import simannfit as sf

    tool = os.path.join(build, "tools", "simann-fit")
    print("load before:", os.getloadavg())
    n = args.curves if not args.quick else 20000
    gx, gy, Y, starts = gaussians(n)
    X = np.broadcast_to(np.stack([gx, gy]), (n, 2, 25)).copy()
    order = ["a", "x0", "y0", "s", "b"]
    names = sf.parameters(MODEL, ["x", "y"])
    p0 = starts[:, [order.index(p) for p in names]]

    def many(threads):
        return sf.fit_many(MODEL, X, Y, p0=p0, threads=threads, variables=["x", "y"], tolerance=1e-4)

    t1 = best_of(3, lambda: many(1))
    t8 = best_of(3, lambda: many(8))
    res = many(1)
    ok1 = res.ok.mean()
    print("fit_many 1 thread: %.0f fits/s (%.1f %% ok)" % (rate(n, t1), 100 * ok1))
    print("fit_many 8 threads: %.0f fits/s = %.2f x one thread per thread" % (rate(n, t8), t1 / t8 / 8))

    # SciPy's curve_fit in a loop on the first curves, the same starts and tolerance.
    from scipy.optimize import curve_fit

    def gauss(xy, a, x0, y0, s, b):
        x, y = xy
        return a * np.exp(-((x - x0) ** 2 + (y - y0) ** 2) / (2 * s ** 2)) + b

    m = min(n, 2000 if not args.quick else 500)
    xy = np.stack([gx, gy])
    t0 = time.perf_counter()
    for i in range(m):
        curve_fit(gauss, xy, Y[i], p0=starts[i], ftol=1e-4, xtol=1e-4)
    tc = time.perf_counter() - t0
    print("curve_fit loop: %.0f fits/s; fit_many 1 thread is %.1f x faster"
          % (rate(m, tc), rate(n, t1) / rate(m, tc)))

    with tempfile.TemporaryDirectory() as tmp:
        # simann-fit batch on the same curves: the whole command, reading the table included.
        nb = min(n, 100000)
        table = os.path.join(tmp, "spots.csv")
        with open(table, "w") as f:
            f.write("spot,x,y,z\n")
            for i in range(nb):
                for k in range(25):
                    f.write("%d,%g,%g,%.17g\n" % (i, gx[k], gy[k], Y[i, k]))
        starts_file = os.path.join(tmp, "starts.csv")
        with open(starts_file, "w") as f:
            f.write("spot," + ",".join(names) + "\n")
            for i in range(nb):
                f.write("%d,%s\n" % (i, ",".join("%.17g" % v for v in p0[i])))
        out = os.path.join(tmp, "out.csv")
        for threads in (1, 8):
            cmd = [tool, "batch", table, "--group", "spot", "--x", "x,y", "--y", "z", "--model", MODEL,
                   "--starts", starts_file, "--tolerance", "1e-4", "--out", out, "--threads", str(threads)]
            tb = best_of(3, lambda: subprocess.run(cmd, check=True))
            print("simann-fit batch --threads %d: %.0f fits/s (whole command, %d groups)"
                  % (threads, rate(nb, tb), nb))

        # Memory of a batch of 10^5 groups of 20 rows (4-parameter logistic).
        groups = 100000 if not args.quick else 20000
        rng = np.random.default_rng(2)
        dose = np.logspace(-3, 2, 20)
        logistic = os.path.join(tmp, "plate.csv")
        with open(logistic, "w") as f:
            f.write("well,dose,resp\n")
            for g in range(groups):
                ec = 10 ** rng.uniform(-1, 1)
                resp = 10 + 90 / (1 + (dose / ec) ** 1.2) + rng.normal(0, 1, 20)
                f.writelines("w%d,%.6g,%.6g\n" % (g, d, r) for d, r in zip(dose, resp))
        cmd = [tool, "batch", logistic, "--group", "well", "--model",
               "bottom+(top-bottom)/(1+(dose/ec50)^hill)", "--start", "bottom=10", "--start", "top=100",
               "--start", "ec50=1", "--start", "hill=1", "--bounds", "ec50=1e-6:", "--out",
               os.path.join(tmp, "plate.jsonl"), "--threads", "8"]
        # GNU time reports the peak of the program alone (a forked child's size before its
        # exec would count this interpreter's arrays).
        t0 = time.perf_counter()
        timed = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd, check=True, stderr=subprocess.PIPE,
                               text=True)
        tl = time.perf_counter() - t0
        peak_kb = int(timed.stderr.strip().splitlines()[-1])
        print("batch of %d groups x 20 rows: %.1f s, peak %.0f MB (table %.0f MB)"
              % (groups, tl, peak_kb / 1024, os.path.getsize(logistic) / 2 ** 20))

        # A two-parameter fit as a whole process, simann-fit against a Ceres program.
        decay = os.path.join(tmp, "decay.csv")
        xs = np.linspace(0, 5, 40)
        with open(decay, "w") as f:
            f.write("x,y\n")
            f.writelines("%.17g,%.17g\n" % (x, 2.5 * np.exp(-0.8 * x) + 0.01 * np.sin(9 * x)) for x in xs)
        project = os.path.join(tmp, "decay.sa")
        subprocess.run([tool, "import", decay, project, "--model", "a*exp(-b*x)"], check=True,
                       stderr=subprocess.DEVNULL)
        fit = [tool, "fit", project, "--method", "5", "--loss", "0", "--set", "a=1", "--quiet"]
        ceres = [os.path.join(build, "bench", "ceres_fit_process"), decay]
        times = {"simann-fit": [], "ceres": []}
        for _ in range(30):
            for name, cmd in (("simann-fit", fit), ("ceres", ceres)):
                t0 = time.perf_counter()
                subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
                times[name].append(time.perf_counter() - t0)
        med = {k: float(np.median(v)) for k, v in times.items()}
        print("two-parameter fit, whole process: simann-fit %.1f ms, Ceres %.1f ms = %.2f x"
              % (1e3 * med["simann-fit"], 1e3 * med["ceres"], med["simann-fit"] / med["ceres"]))

    # Dask on a local cluster of 8 single-thread workers against a direct call on 8 threads.
    try:
        import dask.array as da
        import distributed
        import simannfit.dask as sfd
    except ImportError:
        print("dask: not installed")
        return
    nd = 100000 if not args.quick else 20000
    x1 = np.linspace(0, 4, 20)
    rng = np.random.default_rng(4)
    Yd = 3 * np.exp(-rng.uniform(0.3, 2, nd)[:, None] * x1) + rng.normal(0, 0.01, (nd, 20))
    direct_t = best_of(3, lambda: sf.fit_many("a*exp(-b*x)", x1, Yd, p0=[1, 1], threads=8))
    direct = sf.fit_many("a*exp(-b*x)", x1, Yd, p0=[1, 1], threads=8)
    with distributed.LocalCluster(n_workers=8, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, distributed.Client(cluster):
        darr = da.from_array(Yd, chunks=(nd // 32, -1))
        sfd.fit_many("a*exp(-b*x)", x1, darr, p0=[1, 1])  # workers warm, module imported
        dask_t = best_of(3, lambda: sfd.fit_many("a*exp(-b*x)", x1, darr, p0=[1, 1]))
        remote = sfd.fit_many("a*exp(-b*x)", x1, darr, p0=[1, 1])
    same = np.array_equal(remote.params, direct.params)
    print("dask, %d curves: local cluster %.3f s, direct 8 threads %.3f s = %.2f x; identical: %s"
          % (nd, dask_t, direct_t, dask_t / direct_t, same))
    print("load after:", os.getloadavg())


if __name__ == "__main__":
    main()
