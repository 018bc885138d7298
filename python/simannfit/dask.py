"""fit_many over Dask arrays, so the same call runs on a Dask cluster.

Each block of curves (a chunk of Y along its first axis) is one task that calls
simannfit.fit_many on a worker; every curve is fitted independently, so the results equal
a direct fit_many call bit for bit, whatever the chunking and the cluster. With a
distributed Client active (``Client("tcp://scheduler:8786")``) the tasks run on its
workers; otherwise on Dask's default scheduler.
"""

import dask
import dask.array as da
import numpy as np

import simannfit


def _fit_block(model, X, Y, W, p0, threads, options):
    return simannfit.fit_many(model, X, Y, W=W, p0=p0, threads=threads, **options)


def _blocks(array, chunks):
    """The delayed blocks of array cut along its first axis as chunks."""
    a = da.asarray(array)
    rest = {axis: -1 for axis in range(1, a.ndim)}
    return list(a.rechunk({0: chunks, **rest}).to_delayed().ravel())


def fit_many(model, X, Y, W=None, p0=None, threads=1, chunk=None, **options):
    """simannfit.fit_many with Y (curves, rows) as a Dask or NumPy array.

    X, W and a per-curve p0 are cut into the same blocks of curves as Y (a shared X of
    shape (rows,) and a single p0 go to every task whole). chunk: curves per task, default
    Y's own chunks (a NumPy Y: 10 000 curves per task). threads: workers inside each task
    (default 1: the cluster's workers are the parallelism). Other options as fit_many's.
    Returns a simannfit.ManyResult.
    """
    Yd = da.asarray(Y)
    if Yd.ndim != 2:
        raise ValueError("Y must be (curves, rows), not of shape %s" % (Yd.shape,))
    if chunk is not None:
        Yd = Yd.rechunk({0: int(chunk)})
    elif not isinstance(Y, da.Array):
        Yd = Yd.rechunk({0: 10000})
    chunks = Yd.chunks[0]
    y_blocks = _blocks(Yd, chunks)

    def per_curve(value, ndim_single):
        if value is None:
            return [None] * len(y_blocks)
        arr = value if isinstance(value, da.Array) else np.asarray(value)
        if arr.ndim <= ndim_single:
            whole = arr.compute() if isinstance(arr, da.Array) else arr
            return [whole] * len(y_blocks)
        return _blocks(arr, chunks)

    x_blocks = per_curve(X, 1)
    w_blocks = per_curve(W, 1) if W is not None else [None] * len(y_blocks)
    p_blocks = per_curve(None if isinstance(p0, dict) else p0, 1)
    if isinstance(p0, dict):
        p_blocks = [p0] * len(y_blocks)
    tasks = [dask.delayed(_fit_block)(model, xb, yb, wb, pb, threads, options)
             for xb, yb, wb, pb in zip(x_blocks, y_blocks, w_blocks, p_blocks)]
    parts = dask.compute(*tasks)
    first = parts[0]
    return simannfit.ManyResult(
        parameters=first.parameters,
        params=np.concatenate([p.params for p in parts]),
        stderr=np.concatenate([p.stderr for p in parts]),
        rss=np.concatenate([p.rss for p in parts]),
        r2=np.concatenate([p.r2 for p in parts]),
        iterations=np.concatenate([p.iterations for p in parts]),
        evaluations=np.concatenate([p.evaluations for p in parts]),
        ok=np.concatenate([p.ok for p in parts]),
        status=[s for p in parts for s in p.status])
