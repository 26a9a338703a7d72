"""`lorvane categorize`: a CSV statement in, the same CSV with category and merchant out.

The statement is read and categorised in batches, so memory stays bounded whatever its
length; the rules are given to every batch unchanged. The lines above the header, the
byte order mark, and every row's text are kept in the output: only the fields of the
label are written anew (see row_text).
"""

from __future__ import annotations

import argparse
from typing import IO, TYPE_CHECKING, List, Optional, Sequence, Tuple

from lorvane_cli.csv_input import CsvTable, NarrationColumns, narration_column, open_csv
from lorvane_cli.deciding import deciding_rules
from lorvane_cli.csv_rows import repeated_headers_text
from lorvane_cli.defaults import BATCH_ROWS
from lorvane_cli.errors import CliError
from lorvane_cli.output import output_text
from lorvane_cli.progress import Progress
from lorvane_cli.table import quoted
from lorvane_cli.rules_file import load_rules
from lorvane_cli.row_text import RowText
from lorvane_cli.statement import (ADDED_COLUMNS, NO_ROWS, Counts, Layout, Record, batches, has_label, label_rows,
                                   labelled_rows, narration_of, statement_layout)

if TYPE_CHECKING:
    from lorvane import CategoryMatch, CategoryRule


def output_layout(table: CsvTable, column: NarrationColumns, relabel: bool = False,
                  label_columns: Sequence[str] = ADDED_COLUMNS) -> Tuple[Layout, List[str]]:
    """The layout of the categorised table and its header row."""
    narration = table.columns(narration_column(column))
    _, rows_quoted = table.quotes_text(narration[0])
    return statement_layout(table.header, narration, table.delimiter, table.newline, relabel, label_columns,
                            rows_quoted)


def write_head(out: IO[str], table: CsvTable, layout: Layout, header: Sequence[str]) -> None:
    """What comes before the rows: the byte order mark, the lines above the header, the
    header line with the names of the label columns (its other fields as they are)."""
    if table.bom:
        out.write("\ufeff")
    out.writelines(table.preamble)
    header_quoted, _ = table.quotes_text(layout.narration)
    writer = RowText(layout.delimiter, layout.newline, header_quoted)
    out.write(writer.line(table.header_text, table.header, enumerate(header[:layout.fields]),
                          tuple(header[layout.fields:])))


def explained_rows(records: Sequence[Record], layout: Layout,
                   rules: Sequence[CategoryRule]) -> Tuple[List[str], Counts]:
    """Rows labelled as label_rows labels them, each with one more field naming the rule
    that gave its label ("3: freshmart"), empty when no rule did."""
    found = deciding_rules([narration_of(row, layout) for row, _ in records], rules)
    matches: List[Optional[CategoryMatch]] = [
        None if index is None else {"category": rules[index]["category"], "merchant": rules[index]["merchant"]}
        for index in found]
    notes = [f"{index + 1}: {rules[index]['pattern']}"
             if index is not None and not (layout.keep and has_label(row, layout)) else ""
             for (row, _), index in zip(records, found)]
    return labelled_rows(records, matches, layout, notes)


def categorize_table(table: CsvTable, rules: Sequence[CategoryRule], out: IO[str],
                     column: NarrationColumns = None, relabel: bool = False,
                     batch_rows: int = BATCH_ROWS, progress: Optional[Progress] = None,
                     label_columns: Sequence[str] = ADDED_COLUMNS, explain: bool = False) -> Counts:
    """Writes the table to `out` as CSV with category and merchant filled in (and with
    `explain`, a last column "rule" naming the rule that decided each row)."""
    layout, header = output_layout(table, column, relabel, label_columns)
    write_head(out, table, layout, header + ["rule"] if explain else header)
    counts = NO_ROWS
    for batch in batches(table.records(), batch_rows):
        try:
            labelled, done = (explained_rows if explain else label_rows)(batch, layout, rules)
        except ValueError as error:
            raise CliError(f"{table.path}: {error}") from None
        out.write("".join(labelled))
        counts = counts.plus(done)
        if progress:
            progress.update(counts.rows, table.position())
    out.writelines(table.trailer)
    return counts._replace(headers=table.repeated_headers, trailer=table.trailer_rows)


def run_on_cluster(args: argparse.Namespace, table: CsvTable, rules: Sequence[CategoryRule],
                   progress: Progress) -> Counts:
    """The same work with the rows categorised by Dask workers (--workers, --scheduler)."""
    layout, header = output_layout(table, args.column, args.relabel, args.label_columns)  # before any cluster starts
    try:
        from lorvane_cli import cluster
    except ImportError as error:
        raise CliError(str(error)) from None
    with cluster.dask_client(args.workers, args.scheduler, args.connect_timeout) as workers:
        with output_text(args.output, args.force, newline="", encoding=args.output_encoding) as out:
            write_head(out, table, layout, header)
            return cluster.categorize_on_cluster(workers.client, table, rules, out, layout, args.batch_rows,
                                                 progress, workers.grace)


def overruled_text(count: int) -> str:
    """Rows whose own label stopped the rule that matches them, and the ways out."""
    return (f"the statement's own labels kept the rules from deciding {count:,} "
            f"{'row' if count == 1 else 'rows'} they match; --relabel replaces those labels, "
            "--label-columns 'rule category,rule merchant' puts the rules' labels in columns of their own")


def summary(counts: Counts) -> str:
    notes = [f"{counts.rows:,} {'row' if counts.rows == 1 else 'rows'}: {counts.labelled:,} labelled, "
             f"{counts.kept:,} kept, {counts.empty:,} left empty"]
    if counts.headers:
        notes.append(repeated_headers_text(counts.headers))
    if counts.trailer:
        notes.append(f"{counts.trailer:,} {'line' if counts.trailer == 1 else 'lines'} after the table "
                     "passed through as they are")
    if counts.overruled:
        notes.append(overruled_text(counts.overruled))
    return "; ".join(notes)


def check_labels_fit(rules: Sequence[CategoryRule], rules_path: str, names: Sequence[str], table: CsvTable) -> str:
    """The encoding to write the statement back in, its own, once every label the rules may
    write (and the added column names) can be written in it; a CliError naming the first that
    cannot."""
    encoding = table.output_encoding()
    for text, what in [(name, "column name") for name in names] + [
            (rule[key], f"rule {number}: the {key}")  # type: ignore[literal-required,unused-ignore]
            for number, rule in enumerate(rules, start=1) for key in ("category", "merchant")]:
        try:
            text.encode(encoding)
        except UnicodeEncodeError:
            where = f"{rules_path}: {what}" if what.startswith("rule") else f"--label-columns: the {what}"
            raise CliError(f"{where} {quoted(text)} cannot be written in {encoding}, the encoding of "
                           f"{table.path}; change the label, or save the statement as UTF-8") from None
    return encoding


def run(args: argparse.Namespace) -> int:
    rules = load_rules(args.rules)
    progress = Progress("categorised")
    with open_csv(args.statement, args.encoding, args.delimiter, narration_column(args.column),
                  args.header_line) as table:
        args.output_encoding = check_labels_fit(rules, args.rules, args.label_columns, table)
        progress.measure(table.size, f"header on line {table.header_line}; " if table.header_line > 1 else "")
        if args.workers is not None or args.scheduler is not None:
            if args.explain:
                raise CliError("--explain works without a cluster (--workers, --scheduler)")
            counts = run_on_cluster(args, table, rules, progress)
        else:
            with output_text(args.output, args.force, newline="", encoding=args.output_encoding) as out:
                counts = categorize_table(table, rules, out, args.column, args.relabel,
                                          args.batch_rows, progress, args.label_columns, args.explain)
    progress.finish(summary(counts))
    return 0
