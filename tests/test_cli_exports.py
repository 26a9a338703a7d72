"""Exports as banks write them: narrations kept in several columns, encodings other than
UTF-8 written back as they came, and reports that stay readable whatever the labels hold."""

import json
import subprocess
import sys

import pytest
from cli_processes import rejected
from hypothesis import assume, given, settings
from hypothesis import strategies as st

lorvane_cli = pytest.importorskip("lorvane_cli")

RULES = [{"pattern": "fresh gmbh mart", "category": "Groceries", "merchant": "Fresh"},
         {"pattern": "zesto", "category": "Caf\u00e9", "merchant": "Zesto"}]


def run(*args, cwd, rules=RULES):
    (cwd / "rules.json").write_text(json.dumps(rules))
    return subprocess.run([sys.executable, "-m", "lorvane_cli", *args], cwd=cwd, capture_output=True, timeout=60)



GERMAN = "Buchungstag;Auftraggeber/Empf\u00e4nger;Verwendungszweck;Betrag\n" \
         "01.04.2025;FRESH GmbH;MART 1234;-2,50\n02.04.2025;Essen;ZESTO;-5\n"


@pytest.mark.parametrize("columns, expected", [
    (["Auftraggeber/Empf\u00e4nger", "Verwendungszweck"], ["Groceries;Fresh", "Caf\u00e9;Zesto"]),
    (["Verwendungszweck"], [";", "Caf\u00e9;Zesto"]),
    (["Verwendungszweck", "Auftraggeber/Empf\u00e4nger"], [";", "Caf\u00e9;Zesto"]),  # joined in the order given
])
def test_a_narration_kept_in_several_columns(tmp_path, columns, expected):
    (tmp_path / "in.csv").write_text(GERMAN)
    options = [part for column in columns for part in ("--column", column)]
    process = run("categorize", "in.csv", "--rules", "rules.json", *options, cwd=tmp_path)
    assert process.returncode == 0, process.stderr
    rows = process.stdout.decode().splitlines()[1:]
    assert [";".join(row.split(";")[4:]) for row in rows] == expected
    checked = run("rules", "check", "rules.json", "--against", "in.csv", *options, cwd=tmp_path)
    assert checked.returncode == 0, checked.stderr
    decides = [line.split()[-1] for line in checked.stdout.decode().splitlines() if line.startswith("   ")]
    assert decides == [str(int(label != ";")) for label in expected]


def test_a_narration_column_not_there_is_named(tmp_path):
    (tmp_path / "in.csv").write_text(GERMAN)
    problem = rejected(run("categorize", "in.csv", "--rules", "rules.json", "--column", "Verwendungszweck",
                           "--column", "Payee", cwd=tmp_path))
    assert problem.startswith("in.csv: no column named 'Payee' (columns: 'Buchungstag', ")


@pytest.mark.parametrize("encoding, codec, data", [
    ("cp1252", "cp1252", "Narration;Amount\r\nZESTO \u00a3;2,50\r\nother \u20ac;1\r\n"),
    ("latin-1", "latin-1", "Narration;Amount\nZESTO \u00e9;2,50\n"),
    # either byte order, as the byte order mark says
    ("utf-16", "utf-16-le", "\ufeffNarration,Amount\nZESTO,1\n"),
    ("utf-16", "utf-16-be", "\ufeffNarration,Amount\nZESTO,1\n"),
])
def test_the_statement_comes_back_in_its_own_encoding(tmp_path, encoding, codec, data):
    (tmp_path / "in.csv").write_bytes(data.encode(codec))
    process = run("categorize", "in.csv", "--rules", "rules.json", "--encoding", encoding, "-o", "out.csv",
                  cwd=tmp_path)
    assert process.returncode == 0, process.stderr
    separator = ";" if ";" in data else ","
    lines = data.split("\n" if "\r\n" not in data else "\r\n")
    ending = "\r\n" if "\r\n" in data else "\n"
    expected = [lines[0] + f"{separator}category{separator}merchant"]
    for line in lines[1:-1]:
        expected.append(line + (f"{separator}Caf\u00e9{separator}Zesto" if "ZESTO" in line else separator * 2))
    assert (tmp_path / "out.csv").read_bytes() == (ending.join(expected) + ending).encode(codec)


def test_a_label_the_encoding_cannot_hold_fails_naming_it(tmp_path):
    (tmp_path / "in.csv").write_bytes("Narration\nZESTO\n".encode("cp1252"))
    rules = RULES + [{"pattern": "tea", "category": "Tea", "merchant": "\u2615 House"}]
    assert rejected(run("categorize", "in.csv", "--rules", "rules.json", "--encoding", "cp1252", "-o", "out.csv",
                        cwd=tmp_path, rules=rules)) == (
        "rules.json: rule 3: the merchant '\u2615 House' cannot be written in cp1252, the encoding of in.csv; "
        "change the label, or save the statement as UTF-8")
    assert not (tmp_path / "out.csv").exists()


def test_reports_cut_long_cells_and_escape_control_characters(tmp_path):
    long = "x" * 1_000_000
    rules = [{"pattern": long, "category": "\x1b[31mred\x07", "merchant": "a\rb"},
             {"pattern": long + "y", "category": "C", "merchant": "\x1b]0;title\x07"},
             {"pattern": "", "category": "x" * 100_000, "merchant": ""}]
    (tmp_path / "in.csv").write_text("Narration\n" + "x" * 100 + "\n")
    process = run("rules", "check", "rules.json", "--against", "in.csv", cwd=tmp_path, rules=rules)
    assert process.returncode == 0, process.stderr
    report = process.stdout.decode()
    assert len(report) < 3000
    assert not any(char in report for char in "\x1b\x07\r")
    assert "\\x1b[31mred\\x07" in report and "a\\rb" in report
    assert "rule 2 ('" + "x" * 39 + "…') never decides" in report


TABLE = "Date,Narration,Amount\r\n1,ZESTO,2\r\n2,other,3\r\n"
LABELLED = "Date,Narration,Amount,category,merchant\r\n1,ZESTO,2,Caf\u00e9,Zesto\r\n2,other,3,,\r\n"
TRAILERS = [
    # a bank's trailer: passed through as it is, blank line included, and counted
    (TABLE + "\r\n**This is a computer generated statement**\r\nTotals,5\r\n", [],
     LABELLED + "\r\n**This is a computer generated statement**\r\nTotals,5\r\n", 2),
    (TABLE + '"Closing balance","1,000"', ["--header-line", "1"], LABELLED + '"Closing balance","1,000"', 1),
]


@pytest.mark.parametrize("text, options, expected, lines", TRAILERS)
def test_a_trailer_after_the_table_is_passed_through(tmp_path, text, options, expected, lines):
    (tmp_path / "in.csv").write_bytes(text.encode())
    process = run("categorize", "in.csv", "--rules", "rules.json", "-o", "out.csv", *options, cwd=tmp_path)
    assert process.returncode == 0, process.stderr
    assert (tmp_path / "out.csv").read_bytes() == expected.encode()
    assert process.stderr.decode() == (f"lorvane: 2 rows: 1 labelled, 0 kept, 1 left empty; {lines} "
                                       f"line{'s' if lines > 1 else ''} after the table passed through as they are\n")


@pytest.mark.parametrize("text, line, found", [
    # a short row with table rows after it is inside the table
    (TABLE + "3,short\r\n4,ZESTO,5\r\n**end**\r\n", 4, 2),
    (TABLE + "**end**\r\n4,ZESTO,5,6\r\n", 4, 1),
    # a trailer of more lines than any bank writes is rather a broken table
    (TABLE + "short\r\n" * 60, 4, 1),
])
def test_short_rows_inside_the_table_still_fail(tmp_path, text, line, found):
    (tmp_path / "in.csv").write_bytes(text.encode())
    assert rejected(run("categorize", "in.csv", "--rules", "rules.json", "-o", "out.csv", cwd=tmp_path)) == (
        f"in.csv: line {line}: expected 3 fields, found {found} (the header is taken to be line 1; if it is "
        "another line, pass --header-line N)")
    assert not (tmp_path / "out.csv").exists()


TEA = {"pattern": "tea", "category": "Tea, coffee", "merchant": 'The "Pot"'}

# Exports as banks quote them: (input, options, output). Every line the command does not
# label comes back as it was; a labelled row is its text as it was, the label's fields
# written anew: after the row in the row's way of quoting, or in place of the statement's
# own (empty) label, in quotes if that field was.
ROUND_TRIPS = [
    # fully quoted, CRLF
    ('"Date","Narration","Amount"\r\n"01/04","ZESTO","2,50"\r\n"02/04","other ""x""","3"\r\n', [],
     '"Date","Narration","Amount","category","merchant"\r\n"01/04","ZESTO","2,50","Caf\u00e9","Zesto"\r\n'
     '"02/04","other ""x""","3","",""\r\n'),
    ('"Date";"Narration"\n"01/04";"ZESTO"\n', [],
     '"Date";"Narration";"category";"merchant"\n"01/04";"ZESTO";"Caf\u00e9";"Zesto"\n'),
    # text fields quoted, dates and amounts not
    ('"Date","Narration","Amount"\n2025-04-01,"ZESTO",2.50\n2025-04-02,"x, y",3\n', [],
     '"Date","Narration","Amount","category","merchant"\n2025-04-01,"ZESTO",2.50,"Caf\u00e9","Zesto"\n'
     '2025-04-02,"x, y",3,"",""\n'),
    # quotes only where needed: embedded quotes, separators and line breaks, a quote that is
    # text, the line endings of each row, a last line without one
    ('Date,Narration,Amount\n1,"ZESTO, ""the"" cafe\nline two",2\r\n2,plain,"1,000"\n3, "spaced",4\r'
     '4,tea,5', [],
     'Date,Narration,Amount,category,merchant\n1,"ZESTO, ""the"" cafe\nline two",2,Caf\u00e9,Zesto\r\n'
     '2,plain,"1,000",,\n3, "spaced",4,,\r4,tea,5,"Tea, coffee","The ""Pot"""\n'),
    # the header bare, the rows fully quoted
    ('Date,Narration\r\n"1","ZESTO"\r\n"2","other"\r\n', [],
     'Date,Narration,category,merchant\r\n"1","ZESTO","Caf\u00e9","Zesto"\r\n"2","other","",""\r\n'),
    # a line above the header, a trailer, a blank line before it; the rows' own quoting
    ('Account statement\r\nDate;Narration;Amount\r\n1;"ZESTO";2\r\n2;a "b";3\r\n\r\n** end **\r\n', [],
     'Account statement\r\nDate;Narration;Amount;category;merchant\r\n1;"ZESTO";2;"Caf\u00e9";"Zesto"\r\n'
     '2;a "b";3;"";""\r\n\r\n** end **\r\n'),
    # the statement's own category column, filled in place; a byte order mark
    ('\ufeff"Date","Narration","Category","Amount"\n"1","ZESTO","",2\n"2","fresh gmbh mart","Mine",3\n'
     '"3","x",,4\n', [],
     '\ufeff"Date","Narration","Category","Amount","merchant"\n"1","ZESTO","Caf\u00e9",2,"Zesto"\n'
     '"2","fresh gmbh mart","Mine",3,""\n"3","x",,4,""\n'),
    ('"Date","Narration","Category","Amount"\n"2","fresh gmbh mart","Mine",3\n"3","x","Old",4\n', ["--relabel"],
     '"Date","Narration","Category","Amount","merchant"\n"2","fresh gmbh mart","Groceries",3,"Fresh"\n'
     '"3","x","",4,""\n'),
    ('Narration\tCategory\tMerchant\tAmount\nZESTO\t\t\t2\ntea\t\t\t3\nx\t\t\t4\n', [],
     'Narration\tCategory\tMerchant\tAmount\nZESTO\tCaf\u00e9\tZesto\t2\ntea\tTea, coffee\t"The ""Pot"""\t3\n'
     'x\t\t\t4\n'),
    # with --explain, the rule that decided each row in one more field
    ('"Narration"\n"ZESTO"\n"x"\n', ["--explain"],
     '"Narration","category","merchant","rule"\n"ZESTO","Caf\u00e9","Zesto","2: zesto"\n"x","","",""\n'),
]


@pytest.mark.parametrize("text, options, expected", ROUND_TRIPS)
def test_each_field_comes_back_as_it_was_quoted(tmp_path, text, options, expected):
    (tmp_path / "in.csv").write_bytes(text.encode())
    process = run("categorize", "in.csv", "--rules", "rules.json", "-o", "out.csv", *options, cwd=tmp_path,
                  rules=RULES + [TEA])
    assert process.returncode == 0, process.stderr
    assert (tmp_path / "out.csv").read_bytes().decode() == expected


def test_a_cp1252_export_comes_back_byte_for_byte(tmp_path):
    text = '"Datum";"Narration";"Betrag"\r\n"01.04.";"ZESTO \u00a3";"2,50"\r\n"02.04.";"\u00a3 x";"1"\r\n'
    (tmp_path / "in.csv").write_bytes(text.encode("cp1252"))
    process = run("categorize", "in.csv", "--rules", "rules.json", "--encoding", "cp1252", "-o", "out.csv",
                  cwd=tmp_path)
    assert process.returncode == 0, process.stderr
    assert (tmp_path / "out.csv").read_bytes() == (
        '"Datum";"Narration";"Betrag";"category";"merchant"\r\n"01.04.";"ZESTO \u00a3";"2,50";"Caf\u00e9";"Zesto"\r\n'
        '"02.04.";"\u00a3 x";"1";"";""\r\n').encode("cp1252")


CELL = st.text(alphabet='a "é,;\t|\r\n', max_size=5)


@pytest.mark.parametrize("delimiter", [",", ";", "\t", "|"])
@settings(max_examples=150, deadline=None)
@given(cells=st.lists(st.tuples(CELL, st.booleans()), min_size=1, max_size=5), data=st.data(),
       ending=st.sampled_from(["\n", "\r\n", "\r", ""]))
def test_a_field_filled_in_place_leaves_every_other_byte(delimiter, cells, data, ending):
    from lorvane_cli.csv_rows import CheckedRows
    from lorvane_cli.row_text import RowText, field_text
    fields = [field_text(value, delimiter, quoted) for value, quoted in cells]
    assume(fields != [""])
    text = delimiter.join(fields) + ending
    [(row, read)] = list(CheckedRows([text], delimiter, len(fields)).records())
    assert (row, read) == ([value for value, _ in cells], text)
    index = data.draw(st.integers(0, len(fields) - 1))
    value = data.draw(CELL)
    writer = RowText(delimiter, "\n", quote_added=True)
    if value != row[index]:
        in_quotes = fields[index].startswith('"') if fields[index] else True
        fields[index] = field_text(value, delimiter, in_quotes)
    assert writer.line(text, row, [(index, value)]) == delimiter.join(fields) + (ending or "\n")
