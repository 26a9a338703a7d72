"""Reading statements and labelled transactions: CSV files as banks export them.

The header row is looked for among the first lines (the first line that has the wanted
column and at least two fields), so account and period lines above it are kept aside, and
an Excel `sep=X` first line names the separator. Unless given, the separator is the one of
, ; tab | that splits the header into the most fields. Every row after the header must have
the header's number of fields. The file's line ending and byte order mark are recorded, so
that output can keep them. Rows are read lazily, so a file of any length is read in bounded
memory. Every problem becomes a CliError naming the file.
"""

from __future__ import annotations

import codecs
import contextlib
import csv
import io
import itertools
import os
import re
import stat
import sys
from typing import IO, Callable, Iterator, List, NamedTuple, Optional, Sequence, Tuple, Union

from lorvane_cli.csv_rows import FIELD_COUNT, CheckedRows, RowError
from lorvane_cli.defaults import HEADER_SEARCH_LINES, NARRATION_HEADERS, RUN_LOOKAHEAD, TRAILER_LINES
from lorvane_cli.errors import CliError
from lorvane_cli.row_text import quoted_by_habit

SEPARATORS = ",;\t|"
STDIN = "-"
STDIN_NAME = "standard input"
BYTE_ORDER_MARKS = (b"\xef\xbb\xbf", b"\xff\xfe", b"\xfe\xff")
# Excel's first line naming the separator: sep=; (a re-saved file may pad it with separators).
SEP_LINE = re.compile(r'"?sep=(.)"?[,;\t|]*\r?\n?\Z', re.IGNORECASE | re.DOTALL)


def os_error_text(path: str, error: OSError) -> str:
    if isinstance(error, FileNotFoundError):
        return f"{path}: no such file"
    if isinstance(error, IsADirectoryError):
        return f"{path}: is a directory"
    return f"{path}: {error.strerror or error}"


def decode_error_text(path: str, encoding: str, line: int) -> str:
    name = "UTF-8" if encoding == "utf-8-sig" else encoding
    where = f" after line {line}" if line else ""
    return f"{path}: not {name} text{where}; name the file's encoding with --encoding"


def display_name(path: str) -> str:
    return STDIN_NAME if path == STDIN else path


# Byte order marks of the UTF-16 and UTF-32 text that some shells and editors write, with
# the codec that reads past them (the longer marks first: UTF-32's begins like UTF-16's).
UNICODE_MARKS = ((b"\xff\xfe\x00\x00", "utf-32"), (b"\x00\x00\xfe\xff", "utf-32"),
                 (b"\xff\xfe", "utf-16"), (b"\xfe\xff", "utf-16"))


def read_text(path: str) -> str:
    """The whole text of a small file (rules, requests): UTF-8, or UTF-16 or UTF-32 with a
    byte order mark (what a shell's `>` writes on some systems)."""
    try:
        with open(path, "rb") as stream:
            data = stream.read()
    except OSError as error:
        raise CliError(os_error_text(path, error)) from None
    encoding = next((codec for mark, codec in UNICODE_MARKS if data.startswith(mark)), "utf-8-sig")
    try:
        return data.decode(encoding)
    except UnicodeDecodeError:
        name = "UTF-8" if encoding == "utf-8-sig" else encoding.upper()
        raise CliError(f"{path}: not {name} text; save it as UTF-8") from None


# The first bytes of spreadsheet workbooks, which banks offer beside CSV.
WORKBOOKS = ((b"PK\x03\x04", "an Excel workbook (.xlsx)"),
             (b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", "an Excel 97-2003 workbook (.xls)"))


def refuse_workbook(path: str, head: bytes) -> None:
    for magic, what in WORKBOOKS:
        if head.startswith(magic):
            raise CliError(f"{path}: this is {what}, not CSV text; open it in a spreadsheet "
                           "program and save it as CSV")


def header_words(name: str) -> List[str]:
    return re.findall(r"[^\W_]+", name.casefold())


def split_line(line: str, delimiter: str) -> List[str]:
    """One line read as a row on its own (a header candidate)."""
    try:
        return next(csv.reader([line], delimiter=delimiter), [])
    except csv.Error:
        return []


def line_ending(line: str) -> str:
    for ending in ("\r\n", "\n", "\r"):
        if line.endswith(ending):
            return ending
    return "\n"


def named_column(header: Sequence[str], name: str) -> Optional[int]:
    """The column called `name`: exactly, else ignoring case and spaces around it."""
    for index, cell in enumerate(header):
        if cell == name:
            return index
    for index, cell in enumerate(header):
        if cell.strip().casefold() == name.strip().casefold():
            return index
    return None


class ColumnWanted(NamedTuple):
    """The column that identifies a header row: `name`, else the first of `candidates` found.
    With `more` names (--column given again), the header has those columns too."""

    name: Optional[str]
    candidates: Sequence[str]
    what: str
    more: Tuple[str, ...] = ()

    def find(self, header: Sequence[str]) -> Optional[int]:
        if self.name is not None:
            if any(named_column(header, name) is None for name in self.more):
                return None
            return named_column(header, self.name)
        headers = [header_words(cell) for cell in header]
        for candidate in self.candidates:
            for index, words in enumerate(headers):
                if words == [candidate]:
                    return index
        for candidate in self.candidates:
            for index, words in enumerate(headers):
                if candidate in words:
                    return index
        return None


# The narration column as named on the command line: not at all, once, or more than once.
NarrationColumns = Union[None, str, Sequence[str]]


def narration_column(names: NarrationColumns) -> ColumnWanted:
    """The narration column: named (--column, once or more), else found by its header."""
    if names is None or isinstance(names, str):
        return ColumnWanted(names, NARRATION_HEADERS, "narration")
    listed = tuple(names)
    return ColumnWanted(listed[0] if listed else None, NARRATION_HEADERS, "narration", listed[1:])


def joined_fields(row: Sequence[str], columns: Sequence[int]) -> str:
    """The fields of `columns` joined by a space: a narration kept in several columns."""
    if len(columns) == 1:
        return row[columns[0]]
    return " ".join(row[column] for column in columns)


def columns_text(header: Sequence[str]) -> str:
    shown = [repr(cell if len(cell) <= 30 else cell[:29] + "…") for cell in header[:8]]
    if len(header) > 8:
        shown.append(f"and {len(header) - 8} more")
    return ", ".join(shown) or "no columns"


class CsvTable:
    """An open CSV file: what lies above and in its header, and the rows that follow."""

    def __init__(self, path: str, encoding: str, stream: IO[str], raw: IO[bytes]) -> None:
        self.path = path
        self.encoding = encoding
        self.header: List[str] = []
        self.header_line = 0  # the header's line of the file, from 1
        self.delimiter = ","
        self.newline = "\n"
        self.bom = False
        self.mark = b""  # the file's first bytes, for the byte order of UTF-16 and UTF-32
        self.preamble: List[str] = []  # the lines above the header, as they are in the file
        self.header_text = ""  # the header line, as it is in the file
        self._ahead: List[str] = []  # the lines after the header read while looking for it
        self.size = file_size(raw)
        self._raw = raw
        self._stream = stream
        self._lines: Iterator[str] = iter(())
        self._rows: Optional[CheckedRows] = None

    # ---- reading the rows -----------------------------------------------------------------

    def lines(self) -> Iterator[str]:
        """The lines after the header, unparsed, with their own endings (for the cluster)."""
        number = self.header_line
        try:
            for line in self._lines:
                number += 1
                yield line
        except UnicodeDecodeError:
            raise CliError(decode_error_text(self.path, self.encoding, number)) from None

    def rows(self) -> Iterator[List[str]]:
        """The data rows, each with the header's number of fields; blank lines are skipped."""
        for row, _ in self.records():
            yield row

    def records(self) -> Iterator[Tuple[List[str], str]]:
        """The data rows, each with its text as it is in the file (see CheckedRows.records)."""
        self._rows = CheckedRows(self._lines, self.delimiter, len(self.header), header=self.header,
                                 trailer_lines=TRAILER_LINES)
        try:
            yield from self._rows.records()
        except RowError as error:
            raise self.row_error(self.header_line + error.line, error.message) from None
        except UnicodeDecodeError:
            # Text is decoded ahead of the reader, so the bad byte lies somewhere after this line.
            raise CliError(decode_error_text(self.path, self.encoding, self.lines_read())) from None

    @property
    def trailer(self) -> List[str]:
        """The lines after the table with fewer fields than the header, as they are in the file."""
        return self._rows.trailer if self._rows else []

    @property
    def trailer_rows(self) -> int:
        return self._rows.trailer_rows if self._rows else 0

    @property
    def repeated_headers(self) -> int:
        """Rows read so far that repeat the header row (two exports joined), skipped."""
        return self._rows.repeated_headers if self._rows else 0

    def row_error(self, line: int, message: str) -> CliError:
        """A row that cannot be read; one whose number of fields is wrong names the line
        taken as the header, which may be the wrong one."""
        if message.startswith(FIELD_COUNT):
            message += (f" (the header is taken to be line {self.header_line}; "
                        "if it is another line, pass --header-line N)")
        return CliError(f"{self.path}: line {line}: {message}")

    def lines_read(self) -> int:
        """How many lines of the file have been read (those above the header included)."""
        return self.header_line + (self._rows.lines_read() if self._rows else 0)

    def position(self) -> Optional[int]:
        """How many bytes of the file have been read, when that can be known."""
        if self.size is None:
            return None
        try:
            return self._raw.tell()
        except (OSError, ValueError):
            return None

    def quotes_text(self, column: int) -> Tuple[bool, bool]:
        """Whether the header, and whether the rows, write their text in quotes it needs not,
        as fully quoted exports and those that quote their text fields do: judged by the
        field of `column` (the narration), on the header line and on the first rows read
        with it that tell (whose narration needs no quotes); the header's way when none does."""
        header = quoted_by_habit(self.header_text, column, self.delimiter) or False
        ahead = CheckedRows(self._ahead, self.delimiter, len(self.header), at_end=False)
        try:
            for _, text in ahead.records():
                habit = quoted_by_habit(text, column, self.delimiter)
                if habit is not None:
                    return header, habit
        except RowError:
            pass
        return header, header

    def output_encoding(self) -> str:
        """The encoding to write this file's text back in: its own. The byte order mark, when
        the file has one, is written as a character of the text (see `bom`)."""
        name = codecs.lookup(self.encoding).name
        if name == "utf-8-sig":
            return "utf-8"
        if name in ("utf-16", "utf-32"):  # the byte order the file has, else the codec's own
            big = self.mark.startswith(b"\xfe\xff") or self.mark.startswith(b"\x00\x00\xfe\xff")
            return name + ("-be" if big else "-le")
        return name

    def columns(self, wanted: ColumnWanted) -> List[int]:
        """The indices of the wanted column and of the `more` named with it."""
        first = self.column(wanted)
        return [first] + [self.column(ColumnWanted(name, (), wanted.what)) for name in wanted.more]

    def column(self, wanted: ColumnWanted) -> int:
        """The index of the wanted column; a CliError naming the columns there are if none."""
        index = wanted.find(self.header)
        if index is not None:
            return index
        for name in (wanted.name,) + wanted.more if wanted.name is not None else ():
            if named_column(self.header, name) is None:
                raise CliError(f"{self.path}: no column named {name!r} (columns: {columns_text(self.header)})")
        if wanted.name is not None:
            raise CliError(f"{self.path}: no column named {wanted.name!r} (columns: {columns_text(self.header)})")
        where = f" on line {self.header_line}" if self.header_line > 1 else ""
        raise CliError(f"{self.path}: no {wanted.what} column (looked for {', '.join(wanted.candidates)}; "
                       f"found {columns_text(self.header)}{where}); name it with --column")

    # ---- finding the header ---------------------------------------------------------------

    def find_header(self, wanted: ColumnWanted, delimiter: Optional[str], header_line: Optional[int]) -> None:
        """Reads the lines up to the header and the header itself."""
        seen: List[str] = []
        try:
            for line in itertools.islice(self._stream, header_line or HEADER_SEARCH_LINES + RUN_LOOKAHEAD):
                seen.append(line)
        except UnicodeDecodeError:
            raise CliError(decode_error_text(self.path, self.encoding, len(seen))) from None
        if seen and seen[0].startswith("\ufeff"):
            seen[0] = seen[0][1:]
            self.bom = True
        if not any(line.strip() for line in seen):
            raise CliError(f"{self.path}: empty file; expected a header row")
        sep = SEP_LINE.match(seen[0])
        named = delimiter or (sep.group(1) if sep else None)
        if header_line is not None:
            if len(seen) < header_line:
                raise CliError(f"{self.path}: --header-line {header_line}: the file has only "
                               f"{len(seen)} line{'s' if len(seen) != 1 else ''}")
            index = header_line - 1
            separator = named or best_separator(seen[index], wanted, 1) or ","
        else:
            how = "--delimiter" if delimiter else "the sep= line's separator"
            index, separator = self.search(seen, wanted, named, how, 1 if sep else 0)
        self.header_line = index + 1
        self.delimiter = separator
        self.preamble = seen[:index]
        self.newline = line_ending(seen[index])
        self.header_text = seen[index]
        self._ahead = seen[index + 1:]
        self._lines = itertools.chain(self._ahead, self._stream)
        reader = csv.reader([seen[index]], delimiter=separator)
        try:
            self.header = next(reader, [])
        except csv.Error as error:
            raise CliError(f"{self.path}: line {self.header_line}: {error}") from None

    def search(self, seen: List[str], wanted: ColumnWanted, named: Optional[str], how: str,
               skip: int) -> Tuple[int, str]:
        """The header's index in `seen` and its separator.

        The header is the line, among the first HEADER_SEARCH_LINES, with the wanted column
        and at least two fields that starts the longest run of rows with its number of fields
        (the table), so that an account line such as "Account Description : SB" or a summary
        block above the table is not taken for it; a line without digits wins over one with
        (a row whose narration holds a header word), then the wider line, then the earlier
        line. Else the first
        line that is that column alone.
        """
        best: Optional[Tuple[bool, int, int, int, str]] = None  # (no digits, run, fields, -index, separator)
        alone = None
        for index in range(skip, min(len(seen), HEADER_SEARCH_LINES)):
            line = seen[index]
            if named is None:
                separator = best_separator(line, wanted, 2)
                cells = split_line(line, separator or ",")
            else:
                cells = split_line(line, named)
                separator = named if len(cells) >= 2 and wanted.find(cells) is not None else None
            if separator is not None:
                rank = (not any(char.isdigit() for char in line), run_length(seen, index, separator, len(cells)),
                        len(cells), -index, separator)
                if best is None or rank[:4] > best[:4]:
                    best = rank
                continue
            if len(cells) == 1 and wanted.find(cells) is not None:
                other = best_separator(line, wanted, 2) if named is not None else None
                if other is not None:
                    raise CliError(
                        f"{self.path}: line {index + 1}: the header is one field with {how} "
                        f"{shown(named or ',')}, but the file seems to use {shown(other)}; "
                        f"pass --delimiter {shown(other)}")
                if alone is None:
                    alone = index
        if best is not None:
            return -best[3], best[4]
        if alone is not None:
            return alone, named or ","
        # No header: name the columns of the line that starts the table.
        index = table_start(seen, skip, named)
        self.header = split_line(seen[index], named or best_separator(seen[index], ANY_COLUMN, 1) or ",")
        self.header_line = index + 1
        self.column(wanted)
        raise AssertionError("a header without the wanted column was reported above")


def run_length(seen: Sequence[str], index: int, separator: str, fields: int) -> int:
    """How many rows after line `index` of `seen` have `fields` fields, up to the first that
    has not (blank lines skipped)."""
    count = 0
    try:
        for row in csv.reader(seen[index + 1:], delimiter=separator):
            if not row:
                continue
            if len(row) != fields:
                break
            count += 1
    except csv.Error:
        pass
    return count


def table_start(seen: Sequence[str], skip: int, named: Optional[str]) -> int:
    """The line that starts the longest run of rows of two fields or more, else the first
    line with any text."""
    best: Optional[Tuple[int, int]] = None
    for index in range(skip, min(len(seen), HEADER_SEARCH_LINES)):
        separator = named or best_separator(seen[index], ANY_COLUMN, 2)
        fields = len(split_line(seen[index], separator)) if separator else 0
        if separator is not None and fields >= 2:
            run = run_length(seen, index, separator, fields)
            if best is None or run > best[0]:
                best = (run, index)
    if best is not None:
        return best[1]
    text = [index for index, line in enumerate(seen) if line.strip()]
    return next((index for index in text if index >= skip), text[0])


ANY_COLUMN = ColumnWanted(None, (), "")


def best_separator(line: str, wanted: ColumnWanted, least: int) -> Optional[str]:
    """The separator that splits `line` into the most fields, at least `least`, the wanted
    column among them (any column for ANY_COLUMN)."""
    best, most = None, least - 1
    for separator in SEPARATORS:
        if least > 1 and separator not in line:
            continue
        cells = split_line(line, separator)
        found = wanted is ANY_COLUMN or wanted.find(cells) is not None
        if len(cells) > most and found:
            best, most = separator, len(cells)
    return best


def shown(separator: str) -> str:
    return "tab" if separator == "\t" else repr(separator)


def file_size(raw: IO[bytes]) -> Optional[int]:
    """The size of a regular file, else None (a pipe, a terminal)."""
    try:
        status = os.fstat(raw.fileno())
    except (OSError, ValueError, io.UnsupportedOperation):
        return None
    return status.st_size if stat.S_ISREG(status.st_mode) else None


def open_binary(path: str) -> IO[bytes]:
    if path == STDIN:
        return sys.stdin.buffer
    try:
        return open(path, "rb")
    except OSError as error:
        raise CliError(os_error_text(path, error)) from None


def file_head(raw: IO[bytes]) -> bytes:
    """The first bytes of the file, left to be read again."""
    peek: Optional[Callable[[int], bytes]] = getattr(raw, "peek", None)
    if peek is None:
        return b""
    try:
        return peek(8)[:8]
    except (OSError, ValueError):
        return b""


@contextlib.contextmanager
def open_csv(path: str, encoding: str = "utf-8-sig", delimiter: Optional[str] = None,
             wanted: Optional[ColumnWanted] = None, header_line: Optional[int] = None) -> Iterator[CsvTable]:
    """Opens a CSV file ("-" is standard input) and finds its header; fails with a CliError."""
    name = display_name(path)
    try:
        codecs.lookup(encoding)
    except LookupError:
        raise CliError(f"unknown encoding {encoding!r}") from None
    raw = open_binary(path)
    head = file_head(raw)
    bom = any(head.startswith(mark) for mark in BYTE_ORDER_MARKS)
    stream = io.TextIOWrapper(raw, encoding=encoding, newline="")  # type: ignore[arg-type,unused-ignore]
    try:
        refuse_workbook(name, head)
        table = CsvTable(name, encoding, stream, raw)
        try:
            table.find_header(wanted or narration_column(None), delimiter, header_line)
        except OSError as error:
            raise CliError(os_error_text(name, error)) from None
        table.bom = table.bom or bom
        table.mark = head
        yield table
    finally:
        if path == STDIN:
            stream.detach()
        else:
            stream.close()
