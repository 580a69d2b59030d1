"""`dorvantic report DIR`: one self-contained page, parsed with every
embedded figure decoded, and loaded from its file in headless Chromium,
whose page check must find every figure shown and no script error."""

import base64
import html.parser
import io
import os
import shutil
import subprocess

import numpy as np
import pandas as pd
import pytest

from conftest import dorvantic

CHROMIUM_FLAGS = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update",
                  "--disable-sync"]


class Page(html.parser.HTMLParser):
    """The page's images, every address it names, its tags and text."""

    def __init__(self):
        super().__init__()
        self.images, self.addresses, self.tags, self.text = [], [], set(), []

    def handle_starttag(self, tag, attrs):
        self.tags.add(tag)
        a = dict(attrs)
        if tag == "img":
            self.images.append(a.get("src", ""))
        for k in ("src", "href", "action", "data"):
            if k in a and a[k] is not None:
                self.addresses.append(a[k])

    def handle_data(self, data):
        self.text.append(data)


@pytest.fixture(scope="module")
def reported(small_study, tmp_path_factory):
    """A copy of the small study and its report, made twice (the second
    time the analysis is there)."""
    d = str(tmp_path_factory.mktemp("report") / "study")
    shutil.copytree(small_study[0], d)
    first = dorvantic("report", d)
    second = dorvantic("report", d)
    return d, first, second


@pytest.fixture(scope="module")
def written(reported):
    """The report page as written, parsed."""
    p = Page()
    with open(os.path.join(reported[0], "report.html"), encoding="utf-8") as f:
        p.feed(f.read())
    return p


def test_report_runs_the_analysis_only_when_it_is_missing(reported):
    d, first, second = reported
    assert "running the analysis" in first.stderr
    assert os.path.exists(os.path.join(d, "analysis", "sensitivity.csv"))
    assert "running the analysis" not in second.stderr
    assert second.stdout == "wrote %s\n" % os.path.join(d, "report.html")


def test_the_page_is_self_contained_and_every_figure_decodes(written):
    import matplotlib.image as mpimg
    page = written
    # nothing from elsewhere: every address is an embedded figure
    assert page.addresses and all(a.startswith("data:image/png;base64,") for a in page.addresses)
    assert not page.tags & {"link", "iframe", "object", "embed"}
    results = ["icorr_end", "ecorr_min", "charge_end"]
    # the study's histograms, scatter plots and band; per result its index chart,
    # exceedance curve and quantile convergence
    assert len(page.images) == 3 + 3 * len(results)
    for src in page.images:
        data = base64.b64decode(src.split(",", 1)[1], validate=True)
        img = mpimg.imread(io.BytesIO(data), format="png")
        assert img.shape[0] > 200 and img.shape[1] > 200 and img.std() > 0.01


def test_the_page_names_parameters_failures_and_units(reported, written):
    d, page = reported[0], written
    text = " ".join(t.strip() for t in page.text if t.strip())
    assert "8 runs: 4 succeeded (status 0), 4 failed." in text
    assert "Correct the illegal input value(s) and rerun!" in text
    for unit in ("mol/m^3", "m^2/s", "microA/m^2", "C/m^2"):
        assert unit in text
    assert "logspace [1.2e-09, 2.5e-09, 2]" in text
    for r, unit in (("icorr_end", "microA/m^2"), ("ecorr_min", "V"), ("charge_end", "C/m^2")):
        assert "%s (%s)" % (r, unit) in text
    # the sensitivity table holds the analysis's values
    s = pd.read_csv(os.path.join(d, "analysis", "sensitivity.csv"), comment="#")
    row = s[(s.result == "icorr_end") & (s.parameter == "D0") & (s.method == "spearman")].iloc[0]
    assert "%.3g" % row.value in text


def _chromium(args, tmp_path):
    exe = shutil.which("chromium")
    if exe is None:
        pytest.fail("no chromium (scripts/install-deps.sh installs Debian's)")
    flags = CHROMIUM_FLAGS + ["--user-data-dir=%s" % (tmp_path / "profile")]
    if os.geteuid() == 0:
        flags.append("--no-sandbox")
    return subprocess.run([exe] + flags + args, capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, timeout=120)


def test_the_page_renders_in_headless_chromium(reported, tmp_path):
    d = reported[0]
    url = "file://" + os.path.join(d, "report.html")
    p = _chromium(["--enable-logging=stderr", "--v=0", "--virtual-time-budget=10000",
                   "--dump-dom", url], tmp_path)
    assert p.returncode == 0, p.stderr[-2000:]
    page = Page()
    page.feed(p.stdout)
    check = [t for t in page.text if t.startswith("Page check:")]
    assert check == ["Page check: %d of %d figures shown, 0 script error(s)."
                     % (len(page.images), len(page.images))]
    assert 'data-status="ok"' in p.stdout
    assert "CONSOLE" not in p.stderr          # nothing written to the console
    shot = tmp_path / "report.png"
    p = _chromium(["--hide-scrollbars", "--window-size=1200,1600",
                   "--screenshot=%s" % shot, url], tmp_path)
    assert p.returncode == 0, p.stderr[-2000:]
    import matplotlib.image as mpimg
    img = mpimg.imread(str(shot))
    assert img.shape[:2] == (1600, 1200) and np.std(img) > 0.05


def test_page_check_reports_a_broken_figure_and_a_script_error(reported, tmp_path):
    """The check itself: a figure that cannot be decoded and a failing
    script turn the page's status to failed."""
    d = reported[0]
    with open(os.path.join(d, "report.html"), encoding="utf-8") as f:
        text = f.read()
    bad = tmp_path / "bad.html"
    bad.write_text(text.replace('<p id="render-check"', '<img src="data:image/png;base64,AAAA">'
                                '<script>noSuchFunction();</script><p id="render-check"', 1))
    p = _chromium(["--virtual-time-budget=10000", "--dump-dom", "file://%s" % bad], tmp_path)
    page = Page()
    page.feed(p.stdout)
    n = len(page.images)
    assert [t for t in page.text if t.startswith("Page check:")] == [
        "Page check: %d of %d figures shown, 1 script error(s)." % (n - 1, n)]
    assert 'data-status="failed"' in p.stdout
