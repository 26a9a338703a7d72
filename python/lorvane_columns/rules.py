"""The rules of a categorisation, in any of the forms users keep them, as three lists of str."""

from __future__ import annotations

import json
import os
from typing import Any, List, Mapping, Tuple, cast

import _lorvane_columns as _native
import lorvane

RuleLists = Tuple[List[str], List[str], List[str]]


def _from_columns(table: Any) -> RuleLists:
    lists = []
    for field in ("pattern", "category", "merchant"):
        values = _native.texts(table, field)
        if None in values:
            raise ValueError(f"column {field!r}: row {values.index(None)} of the rules is null")
        lists.append(cast("List[str]", values))
    return lists[0], lists[1], lists[2]


def rule_lists(rules: Any) -> RuleLists:
    """(patterns, categories, merchants) of `rules`, checked.

    `rules` is a list of {"pattern", "category", "merchant"} dicts, the {"rules": [...]}
    mapping that `derive_rules` returns (and `lorvane derive` writes), the path of such a
    JSON file, or a table with the three text columns "pattern", "category" and "merchant"
    (anything that exports Arrow data). A list or mapping is checked by the module itself,
    so a malformed rule raises its ValueError ("invalid request: ...").
    """
    if isinstance(rules, (str, os.PathLike)):
        with open(rules, encoding="utf-8") as stream:
            rules = json.load(stream)
    if hasattr(rules, "__arrow_c_stream__") or hasattr(rules, "__arrow_c_array__"):
        return _from_columns(rules)
    if isinstance(rules, Mapping):
        if "rules" not in rules:
            raise ValueError('a mapping of rules needs the key "rules"')
        rules = rules["rules"]
    listed = list(rules)
    lorvane.categorize_transactions({"data": [], "rules": listed})
    return ([rule["pattern"] for rule in listed], [rule["category"] for rule in listed],
            [rule["merchant"] for rule in listed])
