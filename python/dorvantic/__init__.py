"""DORVANTIC results tools: quiet runs with a progress bar, plots,
NetCDF/CSV export and parameter studies (`python3 -m dorvantic`), and one
xarray Dataset per run or study (open_run, open_study)."""

from .dataset import open_run, open_study  # noqa: F401
