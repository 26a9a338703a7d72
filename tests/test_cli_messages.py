"""Messages that lead somewhere: files that are not what the command reads, options given
in another form, loans no whole-unit instalment repays in the months asked, and the smaller
words of the reports (tenures, charts, the time left)."""

import json
import subprocess
import sys

import pytest
from cli_processes import Terminal, rejected

lorvane_cli = pytest.importorskip("lorvane_cli")
from lorvane_cli.progress import Progress  # noqa: E402

RULES = [{"pattern": "mart", "category": "Shops", "merchant": "Mart"}]


def run(*args, cwd):
    return subprocess.run([sys.executable, "-m", "lorvane_cli", *args], cwd=cwd, capture_output=True, timeout=60)



FILES = [
    # a workbook saved by a bank's site instead of CSV
    ("in.xlsx", b"PK\x03\x04\x14\x00\x06\x00" + bytes(200), RULES,
     "in.xlsx: this is an Excel workbook (.xlsx), not CSV text; open it in a spreadsheet program and save it as CSV"),
    ("in.xls", b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1" + bytes(200), RULES,
     "in.xls: this is an Excel 97-2003 workbook (.xls), not CSV text; open it in a spreadsheet program and save "
     "it as CSV"),
    # a rules file neither UTF-8 nor marked as UTF-16: --encoding is for the statement only
    ("in.csv", b"Narration\nmart\n", json.dumps(RULES).replace("Mart", "M\u00e4rt").encode("latin-1"),
     "rules.json: not UTF-8 text; save it as UTF-8"),
]


@pytest.mark.parametrize("name, data, rules, problem", FILES)
def test_files_the_command_does_not_read(tmp_path, name, data, rules, problem):
    (tmp_path / name).write_bytes(data)
    (tmp_path / "rules.json").write_bytes(rules if isinstance(rules, bytes) else json.dumps(rules).encode())
    assert rejected(run("categorize", name, "--rules", "rules.json", cwd=tmp_path)) == problem


@pytest.mark.parametrize("encoding", ["utf-16", "utf-16-be", "utf-32"])
def test_a_rules_file_in_utf16_with_its_mark_is_read(tmp_path, encoding):
    (tmp_path / "in.csv").write_text("Narration\nMART\n")
    text = "\ufeff" + json.dumps([{"pattern": "mart", "category": "Sh\u00f6ps", "merchant": "Mart"}])
    # the utf-16 and utf-32 codecs write the mark themselves
    (tmp_path / "rules.json").write_bytes((text[1:] if encoding in ("utf-16", "utf-32") else text).encode(encoding))
    process = run("categorize", "in.csv", "--rules", "rules.json", cwd=tmp_path)
    assert process.returncode == 0, process.stderr
    assert process.stdout.decode() == "Narration,category,merchant\nMART,Sh\u00f6ps,Mart\n"


LOANS = [
    (["--amount", "2500000", "--months", "600", "--rate", "24"],
     "no whole-unit instalment repays 2,500,000 at 24% in exactly 600 months: the exact instalment, 50,000.3458, "
     "rounds to 50,000, no more than the first month's interest of 50,000.00, so the balance would never go down; "
     "an instalment of 50,001 repays it in 547 months (--emi 50001); 551 months is the longest tenure it repays "
     "in exactly (--months 551)"),
    (["--amount", "1000", "--months", "12", "--rate", "8", "--start", "2025-01-15"],
     "argument --start: not a month: '2025-01-15'; give the year and month as YYYY-MM, such as 2025-04 "
     "(see 'lorvane emi --help')"),
    # other refusals of the module stay as they are
    (["--amount", "1000", "--months", "601", "--rate", "8"],
     "tenure of 601 months exceeds the maximum supported 600 months"),
]


@pytest.mark.parametrize("options, problem", LOANS)
def test_loans_refused_say_what_works(tmp_path, options, problem):
    assert rejected(run("emi", *options, cwd=tmp_path)) == problem


def test_the_ways_out_named_do_work(tmp_path):
    for options, months in ((["--emi", "50001"], "547"), (["--months", "551"], "551")):
        process = run("emi", "--amount", "2500000", "--rate", "24", *options, cwd=tmp_path)
        assert process.returncode == 0, process.stderr
        tenure = process.stdout.decode().splitlines()[3].split()
        assert tenure[:2] == ["tenure", months]


@pytest.mark.parametrize("options, line", [
    (["--amount", "1000", "--months", "3", "--rate", "12"], "tenure                  3   months"),
    (["--amount", "1000", "--months", "1", "--rate", "12"], "tenure                  1   month"),
    (["--amount", "2500000", "--months", "600", "--rate", "13"],
     "tenure                     599   months, 49 years 11 months, 600 asked: the whole-unit instalment repays "
     "the loan 1 month early"),
    (["--amount", "2500000", "--months", "600", "--rate", "12"], "tenure                     600   months, 50 years"),
])
def test_tenure_line(tmp_path, options, line):
    process = run("emi", *options, cwd=tmp_path)
    assert process.returncode == 0, process.stderr
    assert process.stdout.decode().splitlines()[3] == "  " + line


@pytest.mark.parametrize("months, rate, title", [
    ("1", "12", "over 1 month:"), ("24", "0", "at 0%"),
])
def test_chart_of_a_short_or_free_loan(tmp_path, months, rate, title):
    pytest.importorskip("matplotlib")
    process = run("emi", "--amount", "120000", "--months", months, "--rate", rate, "--plot", "loan.svg",
                  cwd=tmp_path)
    assert process.returncode == 0, process.stderr
    image = (tmp_path / "loan.svg").read_text()
    assert title in image
    # the balance axis reaches the amount borrowed, so its ticks are not all "0"
    assert ">120,000<" in image or "120,000" in image




def test_time_left_is_smoothed_and_waits_for_a_measure():
    now = [0.0]
    progress = Progress("categorised", Terminal(), clock=lambda: now[0])
    progress.measure(10_000)
    now[0] = 0.5
    assert progress.text(10, 1000) == "lorvane: categorised 10 rows, 10%"  # too early to tell
    now[0] = 1.0
    assert progress.text(20, 1000).endswith(", 0:09 left")  # 1,000 bytes in a second (startup)
    now[0] = 2.0
    # 4,000 bytes in the next second: the estimate moves toward it without jumping there
    assert progress.text(50, 5000) == "lorvane: categorised 50 rows, 50%, 0:03 left"
