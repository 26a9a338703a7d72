"""The rule learner (lorvane_learn) and `lorvane derive` with it: one test for each way the
one-word-per-pair rules went wrong on real histories, on small files written for it, and
the learner's promises (every rule can decide, its figures are what categorising the rows
gives, the rules file is what `categorize` reads)."""

import csv
import io
import json
import random
import subprocess
import sys

import pytest

import lorvane

lorvane_learn = pytest.importorskip("lorvane_learn")
from lorvane_learn import learn_rules, masked_text  # noqa: E402
from lorvane_learn.examples import MASK  # noqa: E402


def rules_of(rows, **options):
    return [(rule.pattern, rule.category, rule.merchant) for rule in learn_rules(rows, **options)]


def labels(rows, rules):
    """The label categorize_transactions gives each row's narration with the learned rules."""
    result = lorvane.categorize_transactions({"data": [{"narration": row[0]} for row in rows],
                                              "rules": [rule.as_rule() for rule in rules]})
    return [None if match is None else (match["category"], match["merchant"]) for match in result["data"]]


def month_rows(lines, months=12):
    """The lines once a month, as a year of the same bills; {m} is the month's reference."""
    return [(narration.format(m=f"{2024_00 + month:06d}{month * 7919 % 1000:03d}"), category, merchant)
            for month in range(1, months + 1) for narration, category, merchant in lines]


def run(*args, cwd):
    return subprocess.run([sys.executable, "-m", "lorvane_cli", *args], cwd=cwd, capture_output=True,
                          text=True, timeout=120)


def write_csv(path, header, rows):
    with open(path, "w", encoding="utf-8", newline="") as out:
        writer = csv.writer(out)
        writer.writerow(header)
        writer.writerows(rows)


# ---- 1. pairs whose narrations have no usable word ------------------------------------------

SHORT_CODES = [("PC", "Shopping", "PC World"), ("NB", "Fees", "Bank"), ("E.D.F. 0012", "Utilities", "EDF"),
               ("PC", "Shopping", "PC World"), ("NB", "Fees", "Bank"), ("E.D.F. 0057", "Utilities", "EDF"),
               ("TESCO STORES 3297", "Groceries", "Tesco")]
CASH = [("Cash Retrait distributeur", category, "Cash") for category in
        ["Cash", "Cash", "Cash", "Food", "Travel", "Gifts"]]


@pytest.mark.parametrize("rows, narration, label", [
    (SHORT_CODES, "PC", ("Shopping", "PC World")),
    (SHORT_CODES, "NB", ("Fees", "Bank")),
    (SHORT_CODES, "E.D.F. 9931", ("Utilities", "EDF")),
    # the same text under several labels: the one most of its rows carry, as a memory would
    (CASH + [("CB CARREFOUR", "Food", "Carrefour")], "CASH RETRAIT DISTRIBUTEUR", ("Cash", "Cash")),
])
def test_pairs_without_a_usable_word_get_their_whole_text(rows, narration, label):
    assert labels([(narration,)], learn_rules(rows)) == [label]


# ---- 2. several patterns for a pair with several shapes -------------------------------------

TAXES = [("STATE TAX & FINANC PAYMENT", "Taxes", "Government"), ("FEDERAL TAXPYMT", "Taxes", "Government"),
         ("STATE TAX & FINANC PAYMENT", "Taxes", "Government"), ("FEDERAL TAXPYMT", "Taxes", "Government"),
         ("FEDERAL EXPRESS SHIPPING", "Shipping", "FedEx"), ("FINANC CHARGE", "Fees", "Bank"),
         ("FINANC CHARGE", "Fees", "Bank"), ("TAX REFUND", "Income", "Government"),
         ("TAX REFUND", "Income", "Government")]


def test_a_pair_with_two_shapes_gets_a_pattern_for_each():
    rules = learn_rules(TAXES)
    assert sum(rule.category == "Taxes" for rule in rules) == 2
    assert labels(TAXES, rules) == [row[1:] for row in TAXES]


# ---- 3. patterns are judged as substrings ---------------------------------------------------

KIN = [("KIN SOY CHICAGO", "Eating out", "Kin Soy"), ("KIN SOY", "Eating out", "Kin Soy"),
       ("CHECKING FEE", "Fees", "Bank"), ("CHECKING FEE", "Fees", "Bank"),
       ("PARKING METER 22", "Transport", "City"), ("PARKING METER 23", "Transport", "City"),
       ("CHECKING INTEREST", "Income", "Bank")]


def test_a_pattern_inside_other_words_is_not_chosen_or_comes_after_them():
    rules = learn_rules(KIN)
    assert labels(KIN, rules) == [row[1:] for row in KIN]
    assert labels([("PARKING LOT KINGSTON",), ("SAVINGS CHECKING",)], rules)[0] != ("Eating out", "Kin Soy")


# ---- 4. generic and place words lose to payee words -----------------------------------------

GENERIC = [("SQ *KIN SOY CHICAGO IL", "Eating out", "Kin Soy"),
           ("LOU MALNATIS RESTAURANT CHICAGO IL", "Eating out", "Lou Malnatis"),
           ("LOU MALNATIS RESTAURANT CHICAGO IL", "Eating out", "Lou Malnatis"),
           ("TESCO STORES 3297", "Groceries", "Tesco"), ("TESCO STORES 1120", "Groceries", "Tesco"),
           ("UBER TRIP HELP.UBER.COM", "Transport", "Uber"), ("UBER TRIP HELP.UBER.COM", "Transport", "Uber"),
           ("CAPITAL ONE CREDIT CARD PYMT", "Transfers", "Capital One"),
           ("MONTHLY MAINTENANCE FEE CHECKING", "Fees", "Bank"),
           ("ONLINE TRANSFER FROM CHECKING", "Transfers", "Savings"), ("CREDIT INTEREST", "Income", "Bank"),
           ("NETFLIX MONTHLY", "Subscriptions", "Netflix"), ("CHICAGO PARKING", "Transport", "City")]
PLACES = {"chicago", "restaurant", "credit", "monthly", "checking", "stores", "help", "il", "trip"}


def test_generic_and_place_words_are_not_patterns():
    rules = learn_rules(GENERIC)
    assert {rule.pattern for rule in rules}.isdisjoint(PLACES)
    assert labels([("DEEP DISH RESTAURANT CHICAGO IL",), ("SAINSBURYS STORES 12",)], rules) == [None, None]


# ---- 5. reference numbers are masked, names with a digit stay -------------------------------

@pytest.mark.parametrize("narration, seen", [
    ("UPI/158414678793/Boss1 Cafe", f"upi/{MASK}/boss1 cafe"),
    ("NEFT ICIC0DC0099 SALARY", f"neft {MASK} salary"),
    ("POS 412345XXXXXX1234 Q8 PETROL 02/03", f"pos {MASK} q8 petrol {MASK}/{MASK}"),
    ("7-ELEVEN", f"{MASK}-eleven"),
])
def test_masking(narration, seen):
    assert masked_text(narration) == seen
    assert masked_text(narration, keep_numbers=True) == narration.lower()


def test_a_name_with_a_digit_becomes_a_pattern():
    rows = [("BOSS1 STORE 8812", "Shopping", "Boss1"), ("BOSS1 ONLINE 99120", "Shopping", "Boss1"),
            ("BOSS STORE 120", "Shopping", "Boss"), ("HUGO STORE 2", "Shopping", "Hugo")]
    rules = learn_rules(rows)
    assert ("boss1", "Shopping", "Boss1") in rules_of(rows)
    assert labels(rows, rules) == [row[1:] for row in rows]


# ---- 6. rows that repeat the header ---------------------------------------------------------

def test_rows_repeating_the_header_do_not_become_rules(tmp_path):
    rows = [("FRESHMART 1", "Groceries", "FreshMart"), ("narration", "category", "merchant"),
            ("ZESTO 2", "Food", "Zesto"), ("narration", "category", "merchant")]
    write_csv(tmp_path / "joined.csv", ["narration", "category", "merchant"], rows)
    process = run("derive", "joined.csv", cwd=tmp_path)
    assert process.returncode == 0, process.stderr
    patterns = {rule["pattern"] for rule in json.loads(process.stdout)["rules"]}
    assert patterns == {"freshmart", "zesto"}


# ---- 7. derive --check on a year of monthly bills -------------------------------------------

BILLS = [("EDF PRLV SEPA {m}", "Utilities", "EDF"), ("NETFLIX.COM {m}", "Subscriptions", "Netflix"),
         ("LOYER {m} SCI DUPONT", "Housing", "Landlord"), ("FREE MOBILE {m}", "Utilities", "Free"),
         ("ASSURANCE MAIF {m}", "Insurance", "MAIF")]


@pytest.mark.parametrize("order, options", [("file", []), ("dates", []), ("file", ["--one-word"])])
def test_check_on_monthly_bills_reports_the_true_figure(tmp_path, order, options):
    rows = month_rows(BILLS)
    if order == "file":
        write_csv(tmp_path / "bills.csv", ["narration", "category", "merchant"], rows)
    else:  # newest first in the file, as many banks export; the Date column orders them
        dated = [(f"{5 + n % 5:02d}/{12 - n // 5:02d}/2024",) + row for n, row in enumerate(rows)]
        write_csv(tmp_path / "bills.csv", ["Date", "narration", "category", "merchant"], dated)
    process = run("derive", "bills.csv", "--check", "-o", "checked.json", *options, cwd=tmp_path)
    assert process.returncode == 0, process.stderr
    assert (tmp_path / "checked.json").read_text() == run("derive", "bills.csv", *options, cwd=tmp_path).stdout
    report = process.stdout
    assert "on the latest 30% of the rows (learned from the rows before them): coverage 100.0% (18 of 18" in report
    assert "5-fold estimate" in report and "coverage 100.0% (60 of 60 labelled rows decided), accuracy 100.0%" \
        in report.split("5-fold estimate")[1]


def test_check_lists_the_rows_labelled_otherwise_by_rule(tmp_path):
    rows = [("AMAZON MKTP", "Shopping", "Amazon")] * 3 + [("AMAZON MKTP", "Books", "Amazon"),
                                                            ("ZESTO", "Food", "Zesto")]
    write_csv(tmp_path / "l.csv", ["narration", "category", "merchant"], rows)
    report = run("derive", "l.csv", "--check", cwd=tmp_path).stdout
    assert report.endswith("rows the rules label otherwise than the file (1), by rule:\n"
                           "  rule 1 ('amazon': Shopping / Amazon): 1 row\n"
                           "    line 5: AMAZON MKTP (Books / Amazon)\n")


# ---- what every learned rule set promises ---------------------------------------------------

def random_history(seed, size=400):
    rng = random.Random(seed)
    payees = ["FRESHMART", "ZESTO KITCHEN", "KIN SOY", "CHECKING", "PARKING", "AMAZON", "AMAZON KINDLE",
              "PC", "NB", "E.D.F.", "TESCO STORES", "UBER", "SHELL", "SHELLFISH BAR"]
    rows = []
    for _ in range(size):
        payee = rng.choice(payees)
        narration = f"{rng.choice(['POS', 'CARD', 'UPI/DR'])} {payee} {rng.randrange(10**6)} {rng.choice(['LONDON', 'PARIS'])}"
        label = (rng.choice(["A", "B"]) if payee == "AMAZON" else payee[:3], payee.title())
        rows.append((narration,) + label if rng.random() > 0.05 else (narration, "", ""))
    return rows


@pytest.mark.parametrize("seed", range(4))
def test_every_rule_can_decide_and_its_figures_are_what_categorising_gives(seed):
    rows = random_history(seed)
    rules = learn_rules(rows)
    patterns = [rule.pattern for rule in rules]
    for later, pattern in enumerate(patterns):
        assert not any(earlier in pattern for earlier in patterns[:later]), pattern
    given = labels(rows, rules)
    for number, rule in enumerate(rules):
        decided = [row for row, label in zip(rows, given)
                   if label is not None and labels([row], rules[:number + 1])[0] is not None
                   and labels([row], rules[:number])[0] is None]
        assert rule.decides == len(decided)
        assert rule.agree == sum(row[1:] == (rule.category, rule.merchant) for row in decided)


def test_the_rules_file_is_what_categorize_reads(tmp_path):
    rows = random_history(7, 120)
    write_csv(tmp_path / "l.csv", ["narration", "category", "merchant"], rows)
    assert run("derive", "l.csv", "-o", "rules.json", cwd=tmp_path).returncode == 0
    entries = json.loads((tmp_path / "rules.json").read_text())["rules"]
    assert entries == [rule.as_entry() for rule in learn_rules(rows)]
    assert all(0 < entry["precision"] <= 1 and entry["decides"] > 0 for entry in entries)
    check = run("rules", "check", "rules.json", "--strict", cwd=tmp_path)
    assert check.returncode == 0 and "every rule can decide" in check.stdout
    process = run("categorize", "l.csv", "--rules", "rules.json", "--explain", "--relabel", cwd=tmp_path)
    out = list(csv.reader(io.StringIO(process.stdout)))
    assert out[0][-1] == "rule"
    for row in out[1:]:
        number, _, pattern = row[-1].partition(": ")
        if number:
            rule = entries[int(number) - 1]
            assert rule["pattern"] == pattern and pattern in row[0].lower()
            assert row[1:3] == [rule["category"], rule["merchant"]]
        else:
            assert row[1:3] == ["", ""]
            assert not any(entry["pattern"] in row[0].lower() for entry in entries)


@pytest.mark.parametrize("rows, expected", [
    ([], []),
    ([("", "", ""), ("NO LABEL", "", "")], []),
    ([("ZESTO", "Food", "")], [("zesto", "Food", "")]),
    ([("ZESTO", "Food", "Zesto"), ("ZESTO", "Food", "zesto")], [("zesto", "Food", "Zesto")]),
])
def test_edges(rows, expected):
    assert rules_of(rows) == expected


# ---- categorize --explain ---------------------------------------------------------------------

EXPLAINED = [  # statement rows (narration, category), options, the rule column of each row
    ([("FRESHMART 12", ""), ("ZESTO", ""), ("OTHER", "")], [], ["2: freshmart", "1: zesto", ""]),
    # a row that keeps its own label was labelled by no rule
    ([("FRESHMART 12", "Mine"), ("ZESTO", "")], [], ["", "1: zesto"]),
    ([("FRESHMART 12", "Mine"), ("ZESTO", "")], ["--relabel"], ["2: freshmart", "1: zesto"]),
]


@pytest.mark.parametrize("rows, options, column", EXPLAINED)
def test_explain_names_the_rule_of_each_row(tmp_path, rows, options, column):
    write_csv(tmp_path / "s.csv", ["narration", "category"], rows)
    (tmp_path / "r.json").write_text(json.dumps([
        {"pattern": "zesto", "category": "Food", "merchant": "Zesto"},
        {"pattern": "freshmart", "category": "Groceries", "merchant": "FreshMart"}]))
    process = run("categorize", "s.csv", "--rules", "r.json", "--explain", *options, cwd=tmp_path)
    assert process.returncode == 0, process.stderr
    out = list(csv.reader(io.StringIO(process.stdout)))
    assert out[0] == ["narration", "category", "merchant", "rule"]
    assert [row[-1] for row in out[1:]] == column


def test_explain_is_refused_on_a_cluster(tmp_path):
    write_csv(tmp_path / "s.csv", ["narration"], [("ZESTO",)])
    (tmp_path / "r.json").write_text("[]")
    process = run("categorize", "s.csv", "--rules", "r.json", "--explain", "--workers", "1", cwd=tmp_path)
    assert process.returncode == 2 and "--explain works without a cluster" in process.stderr
