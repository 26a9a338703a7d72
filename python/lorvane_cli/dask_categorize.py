"""The Dask helpers under the name earlier releases documented: they live in
lorvane_columns.dask now (pip install 'lorvane[dask]')."""

from lorvane_columns.dask import categorize_bag, categorize_dataframe

__all__ = ["categorize_dataframe", "categorize_bag"]
