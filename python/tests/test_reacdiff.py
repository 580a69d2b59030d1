"""The tools know no model: the template model reacdiff (one unknown, a
.tdep heading whose names and units hold blanks) through the readers,
export, plots and a grid study."""

import os

import numpy as np
import pytest

from conftest import dorvantic, plain_blocks, plain_tdep, run_by_hand
from dorvantic import outputs, study as studymod
from test_study import read_csv

def test_template_model_run_export_and_plot(reacdiff, tmp_path):
    import xarray as xr
    d = str(tmp_path)
    (tmp_path / "in").write_text("tEnd 1e3\nend\n")
    p = dorvantic("run", "--no-bar", reacdiff, "rd", "in", cwd=d)
    assert "termination code 0: Completed successfully" in p.stdout
    run = outputs.load_run(os.path.join(d, "rd"))
    assert run.profiles[0].columns == ["x", "c"] and run.profiles[0].units == ["m", "mol/m^3"]
    assert run.tdep.columns == ["time", "flux at x=0", "amount"]
    assert run.tdep.units == ["sec", "mol/(m^2 sec)", "mol/m^2"]
    assert len(run.profiles) == len(run.stat.outputs) and run.profiles[-1].time == 1e3
    for i, b in enumerate(run.profiles):
        np.testing.assert_array_equal(b.data, plain_blocks(os.path.join(d, "rd.%d" % (i + 1)))[0])
    dorvantic("export", "rd", cwd=d)
    with xr.open_dataset(os.path.join(d, "rd.nc")) as ds:
        np.testing.assert_array_equal(ds["c"].values, np.stack([b.data[:, 1] for b in run.profiles]))
        np.testing.assert_array_equal(ds["tdep_flux_at_x_0"].values,
                                      plain_tdep(os.path.join(d, "rd.tdep"))[:, 1])
        assert ds["tdep_flux_at_x_0"].attrs["units"] == "mol/(m^2 sec)"
        assert ds.attrs["par_kRate"] == 0.01 and ds.attrs["units_par_kRate"] == "1/s"
    dorvantic("plot", "rd", cwd=d)
    assert os.path.getsize(os.path.join(d, "rd_profiles.png")) > 10000
    assert os.path.getsize(os.path.join(d, "rd_tdep.png")) > 10000


def test_template_model_grid_study(reacdiff, tmp_path):
    d = str(tmp_path)
    (tmp_path / "base.in").write_text("tEnd 1e3\nend\n")
    (tmp_path / "s.toml").write_text("""[study]
executable = "%s"
input = "base.in"
[parameters]
kRate = [0.01, 0.1]
Dif = { logspace = [1e-9, 4e-9, 3] }
[results]
amount_end = { column = "amount", at = "end" }
flux_at_100s = { column = 2, at = 100 }
""" % reacdiff)
    st = studymod.load_study(str(tmp_path / "s.toml"))
    studymod.sweep(st, os.path.join(d, "s"), bar=False)
    table = read_csv(os.path.join(d, "s", "results.csv"))
    assert [(r["kRate"], r["Dif"]) for r in table] == [
        (k, D) for k in ("0.01", "0.1") for D in ("1e-09", "2e-09", "4e-09")]
    for r in table:
        hand = os.path.join(d, "hand", r["run"])
        run_by_hand(reacdiff, hand, "h", "tEnd 1e3\nkRate %s\nDif %s\n" % (r["kRate"], r["Dif"]))
        t = plain_tdep(os.path.join(hand, "h.tdep"))
        assert float(r["amount_end"]) == t[-1, 2]
        # 100 s falls between two lines: linear in ln t between them
        i = np.nonzero(t[:, 0] < 100)[0][-1]
        assert t[i + 1, 0] > 100
        w = np.log(100 / t[i, 0]) / np.log(t[i + 1, 0] / t[i, 0])
        assert float(r["flux_at_100s"]) == pytest.approx(
            t[i, 1] + w * (t[i + 1, 1] - t[i, 1]), rel=1e-12)
        assert r["status"] == "0"
