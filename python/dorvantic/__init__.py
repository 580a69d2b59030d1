"""DORVANTIC results tools: quiet runs with a progress bar, plots,
NetCDF/CSV export and parameter studies (`python3 -m dorvantic`)."""
