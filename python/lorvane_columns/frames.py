"""Categorising a polars or pandas DataFrame: the narration column in, `category` and
`merchant` columns out, both categorical over the rules' own texts."""

from __future__ import annotations

from typing import TYPE_CHECKING, Any, List, Optional

import lorvane

import lorvane_columns

if TYPE_CHECKING:
    from lorvane import CategoryRule, MapInput


def _library(frame: Any) -> str:
    module = type(frame).__module__.split(".", 1)[0]
    if module in ("polars", "pandas"):
        return module
    raise TypeError(f"expected a polars or pandas DataFrame, got {type(frame).__name__}")


def _pandas_categorical(codes: Any, values: List[str]) -> Any:
    import numpy
    import pandas  # type: ignore[import-untyped,unused-ignore]

    return pandas.Categorical.from_codes(numpy.frombuffer(codes, dtype=numpy.int32), categories=values,
                                         validate=False)


def _pandas_without_arrow(frame: Any, rules: Any, column: str, null_as_empty: bool) -> Any:
    """The pandas column cannot export Arrow data (no pyarrow): the module's call instead."""
    import numpy
    import pandas  # type: ignore[import-untyped,unused-ignore]

    patterns, categories, merchants = lorvane_columns.rule_lists(rules)
    values = frame[column]
    present = [True] * len(values) if null_as_empty else values.notna().tolist()
    data: List[MapInput] = [{"narration": "" if missing else text}
                            for text, missing in zip(values.tolist(), values.isna().tolist())]
    listed: List[CategoryRule] = [{"pattern": p, "category": c, "merchant": m}
                                  for p, c, m in zip(patterns, categories, merchants)]
    response = lorvane.categorize_transactions({"data": data, "rules": listed}) if data else {"data": []}
    unique_categories = list(dict.fromkeys(categories))
    unique_merchants = list(dict.fromkeys(merchants))
    category_code = {text: code for code, text in enumerate(unique_categories)}
    merchant_code = {text: code for code, text in enumerate(unique_merchants)}
    category = numpy.array([category_code[m["category"]] if m and keep else -1
                            for m, keep in zip(response["data"], present)], dtype=numpy.int32)
    merchant = numpy.array([merchant_code[m["merchant"]] if m and keep else -1
                            for m, keep in zip(response["data"], present)], dtype=numpy.int32)
    return frame.assign(
        category=pandas.Categorical.from_codes(category, categories=unique_categories, validate=False),
        merchant=pandas.Categorical.from_codes(merchant, categories=unique_merchants, validate=False))


def categorize_frame(frame: Any, rules: Any, column: str = "narration", threads: Optional[int] = 1,
                     null_as_empty: bool = False) -> Any:
    """`frame` with `category` and `merchant` added (replaced if present), of the same library.

    `frame` is a polars or pandas DataFrame whose column `column` holds the narrations;
    `rules`, `threads` and `null_as_empty` are as for `categorize`. The new columns are
    categorical (polars Categorical, pandas category) over the rules' distinct texts, null
    where no rule decides. Raises ValueError for a missing column or one that does not hold text.
    """
    library = _library(frame)
    if column not in frame.columns:
        names = ", ".join(repr(name) for name in list(frame.columns)[:8]) or "no columns"
        raise ValueError(f"no column named {column!r} to categorise (columns: {names})")
    if library == "polars":
        import polars  # type: ignore[import-not-found,unused-ignore]

        result = lorvane_columns.categorize(frame[column], rules, threads=threads, null_as_empty=null_as_empty)
        return frame.with_columns(polars.Series(result.category).alias("category"),
                                  polars.Series(result.merchant).alias("merchant"))
    try:
        values = frame[column]
        values.__arrow_c_stream__  # noqa: B018  (pandas 2.2 and later)
    except AttributeError:
        return _pandas_without_arrow(frame, rules, column, null_as_empty)
    try:
        result = lorvane_columns.categorize(values, rules, threads=threads, null_as_empty=null_as_empty)
    except ImportError:
        return _pandas_without_arrow(frame, rules, column, null_as_empty)
    return frame.assign(category=_pandas_categorical(result.category.codes(), result.categories),
                        merchant=_pandas_categorical(result.merchant.codes(), result.merchants))
