"""Labelled narrations gathered by their text: each distinct text once, with how many rows
carry each label.

A narration is lowercased and its reference-like pieces are masked before it is gathered,
so that the lines of one payee that differ only by a reference number, a card number or a
date become one text. A piece is a run of letters and digits; it is reference-like when it
is all digits or holds three digits or more (`158414678793`, `icic0dc0099`, `xxxxxx1234`,
`02` of a date). A short name with a digit or two (`boss1`, `q8`) stays. Every masked piece
becomes MASK, which no pattern holds, so a pattern learned from a masked text is a
substring of the narration it came from.
"""

from __future__ import annotations

import re
from array import array
from typing import Dict, Iterable, List, NamedTuple, Optional, Tuple

MASK = "\x1f"
_ALNUM = r"[^\W_]"
REFERENCE = re.compile(rf"(?<!{_ALNUM})(?:\d+(?!{_ALNUM})|(?=(?:[^\W\d_]*\d){{3}}){_ALNUM}+)")
UNLABELLED = 0  # the label id of rows whose category and merchant are both empty


class Label(NamedTuple):
    category: str
    merchant: str


def masked_text(narration: str, keep_numbers: bool = False) -> str:
    """The narration as the learner sees it: lowercased, reference-like pieces masked.

    >>> masked_text("UPI/158414678793/Boss1 Cafe") == "upi/" + MASK + "/boss1 cafe"
    True
    """
    lowered = narration.lower()
    return lowered if keep_numbers else REFERENCE.sub(MASK, lowered)


class Examples:
    """Distinct masked texts with the rows of each label, and, if asked, the rows in order.

    Label 0 stands for rows with neither category nor merchant: they carry no label, take
    part in every pattern's figures as rows no rule labels right, and get no rule.
    """

    def __init__(self, keep_numbers: bool = False, keep_order: bool = False) -> None:
        self.keep_numbers = keep_numbers
        self.texts: List[str] = []
        self.labels: List[Label] = [Label("", "")]
        self._text_ids: Dict[str, int] = {}
        self._label_ids: Dict[Tuple[str, str], int] = {("", ""): UNLABELLED}
        # The first label a text was seen with and its rows; further labels in `_more`.
        self.first_label = array("l")
        self.first_rows = array("q")
        self._more: Dict[int, Dict[int, int]] = {}
        # With keep_order: each row's text and label, its narration and its line in the file.
        self.row_texts: Optional[array[int]] = array("l") if keep_order else None
        self.row_labels: Optional[array[int]] = array("l") if keep_order else None
        self.row_narrations: List[str] = []
        self.row_lines: array[int] = array("l")

    def add(self, narration: str, category: str, merchant: str) -> None:
        text = masked_text(narration, self.keep_numbers)
        if self.row_texts is not None:
            self.row_narrations.append(narration)
        self.add_ids(self._text_id(text), self._label_id(category, merchant))

    def add_all(self, rows: Iterable[Tuple[str, str, str]]) -> Examples:
        for narration, category, merchant in rows:
            self.add(narration, category, merchant)
        return self

    def _text_id(self, text: str) -> int:
        number = self._text_ids.get(text)
        if number is None:
            number = self._text_ids[text] = len(self.texts)
            self.texts.append(text)
            self.first_label.append(-1)
            self.first_rows.append(0)
        return number

    def _label_id(self, category: str, merchant: str) -> int:
        key = (category, merchant)
        number = self._label_ids.get(key)
        if number is None:
            number = self._label_ids[key] = len(self.labels)
            self.labels.append(Label(category, merchant))
        return number

    def add_ids(self, text: int, label: int, rows: int = 1) -> None:
        if self.row_texts is not None and self.row_labels is not None:
            self.row_texts.append(text)
            self.row_labels.append(label)
        first = self.first_label[text]
        if first == label or first < 0:
            self.first_label[text] = label
            self.first_rows[text] += rows
        else:
            more = self._more.setdefault(text, {})
            more[label] = more.get(label, 0) + rows

    def rows_of(self, text: int) -> List[Tuple[int, int]]:
        """(label, rows) of one text; empty for a text no row carries."""
        first = self.first_label[text]
        if first < 0:
            return []
        counts = [(first, self.first_rows[text])]
        more = self._more.get(text)
        if more:
            counts.extend(more.items())
        return counts

    @property
    def row_count(self) -> int:
        return sum(self.first_rows) + sum(sum(more.values()) for more in self._more.values())

    def subset(self, rows: Iterable[int]) -> Examples:
        """The same texts and labels with only the given rows (by their place in the order)."""
        if self.row_texts is None or self.row_labels is None:
            raise ValueError("the rows were not kept in order")
        part = Examples(self.keep_numbers)
        part.texts, part.labels = self.texts, self.labels
        part._text_ids, part._label_ids = self._text_ids, self._label_ids
        part.first_label = array("l", [-1]) * len(self.texts)
        part.first_rows = array("q", [0]) * len(self.texts)
        texts, labels = self.row_texts, self.row_labels
        for row in rows:
            part.add_ids(texts[row], labels[row])
        return part

    def text_of(self, narration: str) -> Optional[int]:
        """The id of a narration's text if some row carried it."""
        return self._text_ids.get(masked_text(narration, self.keep_numbers))
