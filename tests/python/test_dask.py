"""The Dask path on a local cluster of two worker processes gives the direct call's
results bit for bit."""

import dask.array as da
import numpy as np
import pytest

import simannfit as sf
import simannfit.dask as sfd

distributed = pytest.importorskip("distributed")


def test_a_local_cluster_fits_ten_thousand_curves_as_the_direct_call_does():
    rng = np.random.default_rng(11)
    x = np.linspace(0.0, 3.0, 12)
    k = rng.uniform(0.5, 2.0, 10000)
    Y = 3.0 * np.exp(-k[:, None] * x) + rng.normal(0.0, 0.01, (10000, x.size))
    direct = sf.fit_many("a*exp(-b*x)", x, Y, p0=[1.0, 1.0], threads=2)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster):
        remote = sfd.fit_many("a*exp(-b*x)", x, da.from_array(Y, chunks=(2500, -1)), p0=[1.0, 1.0])
    np.testing.assert_array_equal(remote.params, direct.params)
    np.testing.assert_array_equal(remote.stderr, direct.stderr)
    assert remote.status == direct.status
