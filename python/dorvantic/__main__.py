"""The command line: `dorvantic run|plot|export|sweep|plot-study|analyse|report ...`
(scripts/dorvantic runs `python3 -m dorvantic`)."""

import argparse
import sys
import warnings


def _positive(text):
    try:
        n = int(text)
    except ValueError:
        n = 0
    if n < 1:
        raise argparse.ArgumentTypeError("must be a whole number >= 1, not %r" % text)
    return n


TIME_CHOICES = ["s", "min", "h", "days", "years"]


def parser():
    p = argparse.ArgumentParser(prog="dorvantic", description=__doc__.split("\n")[0])
    sub = p.add_subparsers(dest="command", required=True)

    r = sub.add_parser("run", help="run a model with a progress bar; standard error goes to ROOT.log")
    r.add_argument("model", help="the executable: a path, or a model name built under build/")
    r.add_argument("root", help="root name of the output files")
    r.add_argument("input", nargs="?", help="the input file (default: no input, the defaults)")
    r.add_argument("--no-bar", action="store_true", help="no progress bar")

    pl = sub.add_parser("plot", help="ROOT_profiles and ROOT_tdep figures of a run")
    pl.add_argument("root")
    pl.add_argument("--format", default="png", choices=["png", "svg", "pdf"])
    pl.add_argument("--time-unit", choices=TIME_CHOICES,
                    help="the unit of every time (default: chosen for the run's span)")
    pl.add_argument("--xscale", default="auto", choices=["auto", "linear", "log"],
                    help="x axis (auto: linear on a uniform grid, else log)")

    e = sub.add_parser("export", help="ROOT.nc, or ROOT_profiles.csv and ROOT_tdep.csv")
    e.add_argument("root")
    e.add_argument("--to", default="netcdf", choices=["netcdf", "csv"])

    s = sub.add_parser("sweep", help="run a parameter study")
    s.add_argument("study", help="the study file (TOML)")
    s.add_argument("--out", help="output folder (default: beside the study file, named after it)")
    s.add_argument("--scheduler", help="a Dask scheduler address, tcp://HOST:PORT")
    s.add_argument("--workers", type=_positive,
                   help="runs at a time on this machine (default: the CPUs this process may use)")
    s.add_argument("--max-runs", type=_positive, default=10 ** 6,
                   help="the largest design that is run (default: 1000000)")
    s.add_argument("--force", action="store_true",
                   help="replace the runs of another study in the output folder")
    s.add_argument("--no-bar", action="store_true")

    ps = sub.add_parser("plot-study", help="histograms, scatter plots and the band of a study")
    ps.add_argument("study_dir")
    ps.add_argument("--format", default="png", choices=["png", "svg", "pdf"])
    ps.add_argument("--time-unit", choices=TIME_CHOICES,
                    help="the unit of the band's time (default: chosen for the span)")

    a = sub.add_parser("analyse", help="Sobol indices, rank correlation, quantiles and their "
                       "convergence of a study (files in DIR/analysis/)")
    a.add_argument("study_dir", help="the study's folder (beside its study file)")
    a.add_argument("--bootstrap", type=int, default=1000,
                   help="bootstrap resamples of the Sobol indices' intervals (default 1000)")
    a.add_argument("--confidence", type=float, default=0.95,
                   help="level of every interval (default 0.95)")
    a.add_argument("--degree", type=int, default=8,
                   help="largest total degree of the polynomial-chaos surrogate (default 8)")
    a.add_argument("--seed", type=int, default=0, help="seed of the bootstrap (default 0)")
    a.add_argument("--no-chaos", action="store_true", help="no polynomial-chaos surrogate")
    a.add_argument("--no-plots", action="store_true", help="tables and NetCDF only")

    rp = sub.add_parser("report", help="one self-contained HTML page of a study (DIR/report.html)")
    rp.add_argument("study_dir")
    rp.add_argument("--out", help="the page's path (default: DIR/report.html)")
    return p


def _warn(message, category, filename, lineno, file=None, line=None):
    print("dorvantic: %s" % message, file=sys.stderr)


def main(argv=None):
    args = parser().parse_args(argv)
    warnings.showwarning = _warn
    try:
        return _command(args)
    except OSError as e:
        raise SystemExit("dorvantic: %s: %s" % (e.filename or "", e.strerror or e))


def _command(args):
    if args.command == "run":
        from . import run
        return run.main(args)
    if args.command == "plot":
        from . import plot
        return plot.main(args)
    if args.command == "export":
        from . import export
        return export.main(args)
    if args.command == "sweep":
        from . import study
        return study.main(args)
    if args.command == "analyse":
        from . import analyse
        return analyse.main(args)
    if args.command == "report":
        from . import report
        return report.main(args)
    if args.command == "plot-study":
        from . import plotstudy
        return plotstudy.main(args)
    return 2


if __name__ == "__main__":
    sys.exit(main())
