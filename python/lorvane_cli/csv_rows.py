"""CSV rows read from lines of text, each checked against the header's number of fields.

Plain Python only: the single-process command reads a whole file with it, a Dask worker
a run of lines. A problem is a RowError naming the line, counted from the first line given,
where the row (or for an unclosed quote, the field) began.
"""

from __future__ import annotations

import csv
from typing import Iterable, Iterator, List, Optional, Sequence, Tuple

QUOTE = '"'
UNCLOSED_QUOTE = "unclosed quote: the quoted field that begins on this line runs to the end of the file"


class RowError(Exception):
    """A row that cannot be read as the header says; `line` counts from the first line given."""

    def __init__(self, line: int, message: str) -> None:
        super().__init__(f"line {line}: {message}")
        self.line = line
        self.message = message


# How a message on a row's number of fields begins.
FIELD_COUNT = "expected "


def field_count_text(expected: int, found: int) -> str:
    return f"{FIELD_COUNT}{expected} field{'s' if expected != 1 else ''}, found {found}"


def header_key(cells: Sequence[str]) -> List[str]:
    """A row as compared with the header: fields stripped, a byte order mark dropped (a
    second export's mark, before its first field, hides that field's quotes from the reader)."""
    key = [cell.strip() for cell in cells]
    if key and key[0].startswith("\ufeff"):
        first = key[0][1:]
        if len(first) >= 2 and first[0] == first[-1] == QUOTE:
            first = first[1:-1].replace(QUOTE * 2, QUOTE)
        key[0] = first
    return key


def repeated_headers_text(count: int) -> str:
    """How many rows repeated the header row and were skipped: "2 rows repeat the header row, skipped"."""
    return f"{count:,} {'row repeats' if count == 1 else 'rows repeat'} the header row, skipped"


def last_field_line(lines: List[str], delimiter: str) -> int:
    """The index within `lines` (one row's lines) of the line where its last field began.

    Follows the reader's rules: a quote opens a quoted field only at the start of a field,
    and a doubled quote inside one stands for a quote.
    """
    start = 0
    at_start, quoted, after_quote = True, False, False
    for index, line in enumerate(lines):
        for char in line:
            if quoted:
                if char == QUOTE:
                    quoted, after_quote = False, True
                continue
            if after_quote:
                after_quote = False
                if char == QUOTE:
                    quoted = True
                    continue
            if char == delimiter:
                at_start = True
            elif at_start:
                at_start = False
                start = index
                quoted = char == QUOTE
    return start


class CheckedRows:
    """The rows of `lines` (blank lines skipped), each with exactly `fields` fields.

    A row that repeats `header` (two exports joined into one file) is skipped and counted
    in `repeated_headers`.

    Rows with fewer fields after the last full row, at most `trailer_lines` of them, are a
    trailer (a bank's "computer generated statement" line, totals): they are kept as they
    are in `trailer` and counted in `trailer_rows`, not read as rows. A short row followed
    by a full one is inside the table, and a RowError.

    When the lines end inside a quoted field, the last row is incomplete: with `at_end`
    (the lines run to the end of the file) that is an unclosed quote and a RowError;
    otherwise the row is left out and `cut_line` says where that field began. Without
    `at_end`, short rows (or blank lines) at the end may yet be followed by full rows or by
    a trailer: `short_end` says so.
    """

    def __init__(self, lines: Iterable[str], delimiter: str, fields: int, at_end: bool = True,
                 header: Optional[Sequence[str]] = None, trailer_lines: int = 0) -> None:
        self.delimiter = delimiter
        self.fields = fields
        self.at_end = at_end
        self.header = header_key(header) if header else None
        self.trailer_lines = trailer_lines
        self.repeated_headers = 0
        self.trailer: List[str] = []  # the trailer's lines, as they are in the file
        self.trailer_rows = 0
        self.short_end = False
        self.cut_line: Optional[int] = None
        self._pending: List[str] = []
        self._ran_out = False
        self._reader = csv.reader(self._tracked(lines), delimiter=delimiter)

    def _tracked(self, lines: Iterable[str]) -> Iterator[str]:
        pending = self._pending
        for line in lines:
            pending.append(line)
            yield line
        self._ran_out = True

    def lines_read(self) -> int:
        return self._reader.line_num

    def __iter__(self) -> Iterator[List[str]]:
        for row, _ in self.records():
            yield row

    def records(self) -> Iterator[Tuple[List[str], str]]:
        """Each row with its text as it is in the file: its line or lines, with the line ending."""
        reader, pending, fields, header = self._reader, self._pending, self.fields, self.header
        gap: List[str] = []  # blank lines since the last full row, as they are
        held: List[str] = []  # the lines from the first short row on, as they are
        short: Optional[RowError] = None  # the first short row, an error if a full row follows
        rows_held = 0
        while True:
            first = reader.line_num + 1
            try:
                row = next(reader)
            except StopIteration:
                break
            except csv.Error as error:
                raise RowError(first + last_field_line(pending, self.delimiter), str(error)) from None
            if self._ran_out and pending:
                # Only a quoted field makes the reader look past the last line.
                line = first + last_field_line(pending, self.delimiter)
                if self.at_end:
                    raise RowError(line, UNCLOSED_QUOTE)
                self.cut_line = line
                return
            if short is not None:
                if len(row) >= fields or rows_held >= self.trailer_lines:
                    raise short
                held.extend(pending)
                rows_held += bool(row)
                del pending[:]
                continue
            if not row:
                gap.extend(pending)
                del pending[:]
                continue
            if len(row) != fields:
                problem = RowError(first, field_count_text(fields, len(row)))
                if len(row) > fields or not self.trailer_lines:
                    raise problem
                short, rows_held = problem, 1
                held = gap + pending
                del pending[:]
                continue
            text = pending[0] if len(pending) == 1 else "".join(pending)
            del pending[:]
            gap = []
            # (The last field first: it is cheap to compare, and only the first may hold a mark.)
            if header is not None and (fields == 1 or row[-1].strip() == header[-1]) and header_key(row) == header:
                self.repeated_headers += 1
                continue
            yield row, text
        if short is not None:
            self.trailer, self.trailer_rows = held, rows_held
            self.short_end = not self.at_end
        elif gap and not self.at_end:
            self.short_end = True  # blank lines, which may come before a trailer
