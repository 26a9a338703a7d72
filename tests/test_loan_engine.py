"""Loan results through compute_emi: solved quantities, schedules, calendar and totals."""

import json

import pytest

import lorvane

ROW_AMOUNTS = ("emi", "principal", "interest", "outstanding", "realEmi", "realPrincipal",
               "realInterest", "remainingEmi", "realRemainingEmi")


def compute(**fields):
    return lorvane.compute_emi(fields)


def amounts(row):
    return tuple(row[key] for key in ROW_AMOUNTS)


def month_present(summary):
    return [entry is not None for entry in summary["months"]]


WORKED_ROWS = [
    # index, year, month, emi, principal, interest, outstanding,
    # realEmi, realPrincipal, realInterest, remainingEmi, realRemainingEmi
    (0, 2024, 11, 34002, 33002, 1000, 66998, 34002, 33002, 1000, 68005, 67513),
    (1, 2024, 12, 34002, 33332, 670, 33666, 33838, 33171, 667, 34003, 33675),
    (2, 2025, 1, 34003, 33666, 337, 0, 33675, 33341, 334, 0, 0),
]


def test_worked_example_with_inflation_and_start():
    result = compute(mode="emi", loanAmount=100000, months=3, interestRate=12,
                     inflationRate=6, start="2024-11")
    assert [(r["index"], r["year"], r["month"]) + amounts(r) for r in result["schedule"]] \
        == WORKED_ROWS
    assert (result["loanAmount"], result["emi"], result["months"]) == (100000, 34002, 3)
    assert result["totals"] == {
        "nominalPaid": 102007, "realPaid": 101515, "nominalPrincipal": 100000,
        "nominalInterest": 2007, "realPrincipal": 100000, "realInterest": 1515,
    }
    none11 = [None] * 11
    assert result["years"] == [
        {"year": 2024,
         "months": none11[:10] + [{"nominal": 34002, "real": 34002},
                                  {"nominal": 34002, "real": 33838}],
         "nominalTotal": 68004, "realTotal": 67840, "closingOutstanding": 33666},
        {"year": 2025, "months": [{"nominal": 34003, "real": 33675}] + none11,
         "nominalTotal": 34003, "realTotal": 33675, "closingOutstanding": 0},
    ]
    assert (result["mode"], result["interestRate"], result["inflationRate"], result["start"]) \
        == ("emi", 12.0, 6.0, "2024-11")


SINGLE_MONTH_JSON = (
    '{"mode":"emi","loanAmount":1000,"emi":1010,"months":1,"interestRate":12.0,'
    '"inflationRate":0.0,"totals":{"nominalPaid":1010,"realPaid":1010,"nominalPrincipal":1000,'
    '"nominalInterest":10,"realPrincipal":1000,"realInterest":10},"schedule":[{"index":0,'
    '"emi":1010,"principal":1000,"interest":10,"outstanding":0,"realEmi":1010,'
    '"realPrincipal":1000,"realInterest":10,"remainingEmi":0,"realRemainingEmi":0}],'
    '"years":[]}'
)


def test_single_month_result_matches_its_json_form():
    result = compute(mode="emi", loanAmount=1000, months=1, interestRate=12)
    expected = json.loads(SINGLE_MONTH_JSON)
    assert result == expected
    assert list(result) == list(expected)
    assert list(result["schedule"][0]) == list(expected["schedule"][0])
    assert list(result["totals"]) == list(expected["totals"])


def test_single_month_json_text_is_exact():
    request = '{"mode":"emi","loanAmount":1000,"months":1,"interestRate":12}'
    assert lorvane.compute_emi_json(request) == SINGLE_MONTH_JSON


@pytest.mark.parametrize("request_fields, loan_amount, emi, months", [
    (dict(mode="emi", loanAmount=100000, months=12, interestRate=0), 100000, 8333, 12),
    (dict(mode="emi", loanAmount=100000, months=12, interestRate=12), 100000, 8885, 12),
    (dict(mode="tenure", loanAmount=100000, emi=8885, interestRate=12), 100000, 8885, 12),
    (dict(mode="loanAmount", emi=1000, months=12, interestRate=12), 11255, 1000, 12),
    (dict(mode="loanAmount", emi=1000, months=12, interestRate=0), 12000, 1000, 12),
    (dict(mode="tenure", loanAmount=100000, emi=10000, interestRate=0), 100000, 10000, 10),
    (dict(mode="tenure", loanAmount=100000, emi=30000, interestRate=0), 100000, 30000, 4),
    (dict(mode="tenure", loanAmount=100, emi=24.6, interestRate=0), 100, 25, 4),
    (dict(mode="emi", loanAmount=10, months=12, interestRate=0), 10, 1, 10),
    (dict(mode="emi", loanAmount=500000, months=600, interestRate=8.5), 500000, 3594, 600),
])
def test_solved_quantities(request_fields, loan_amount, emi, months):
    result = lorvane.compute_emi(request_fields)
    assert (result["loanAmount"], result["emi"], result["months"]) == (loan_amount, emi, months)
    assert len(result["schedule"]) == months
    assert result["mode"] == request_fields["mode"]


# (emi, principal, interest, outstanding) of each row, nominal only.
SCHEDULES = {
    "zero rate, last row takes the remainder": (
        dict(mode="emi", loanAmount=100000, months=12, interestRate=0),
        [(8333, 8333, 0, 100000 - 8333 * (i + 1)) for i in range(11)] + [(8337, 8337, 0, 0)],
    ),
    "rounded instalment closes a month early": (
        dict(mode="tenure", loanAmount=100, emi=24.6, interestRate=0),
        [(25, 25, 0, 75), (25, 25, 0, 50), (25, 25, 0, 25), (25, 25, 0, 0)],
    ),
    "tenth row closes a twelve-month loan": (
        dict(mode="emi", loanAmount=10, months=12, interestRate=0),
        [(1, 1, 0, 9 - i) for i in range(10)],
    ),
    "interest of the first row from the unrounded principal": (
        dict(mode="loanAmount", emi=1000, months=12, interestRate=12),
        [(1000, 887, 113, 10368), (1000, 896, 104, 9472), (1000, 905, 95, 8567),
         (1000, 914, 86, 7653), (1000, 923, 77, 6730), (1000, 933, 67, 5797),
         (1000, 942, 58, 4855), (1000, 951, 49, 3904), (1000, 961, 39, 2943),
         (1000, 971, 29, 1972), (1000, 980, 20, 992), (1002, 992, 10, 0)],
    ),
    "two months across a year end": (
        dict(mode="emi", loanAmount=1000, months=2, interestRate=12, start="2024-12"),
        [(508, 498, 10, 502), (507, 502, 5, 0)],
    ),
}


@pytest.mark.parametrize("request_fields, rows", SCHEDULES.values(), ids=SCHEDULES.keys())
def test_schedule_rows(request_fields, rows):
    result = lorvane.compute_emi(request_fields)
    schedule = result["schedule"]
    assert [(r["emi"], r["principal"], r["interest"], r["outstanding"]) for r in schedule] == rows
    assert [r["index"] for r in schedule] == list(range(len(rows)))
    # Without inflation the real terms restate the nominal ones unchanged.
    assert all(r["realEmi"] == r["emi"] and r["realPrincipal"] == r["principal"]
               and r["realInterest"] == r["interest"] for r in schedule)
    paid = [r["emi"] for r in schedule]
    assert [r["remainingEmi"] for r in schedule] == [sum(paid[i + 1:]) for i in range(len(paid))]
    totals = result["totals"]
    assert totals["nominalPaid"] == sum(paid) == totals["realPaid"]
    assert totals["nominalInterest"] == totals["realInterest"] == sum(paid) - result["loanAmount"]
    assert totals["nominalPrincipal"] == totals["realPrincipal"] == result["loanAmount"]


def test_zero_rate_loan_pays_no_interest():
    result = compute(mode="emi", loanAmount=100000, months=12, interestRate=0)
    assert result["totals"]["nominalInterest"] == 0


def test_calendar_across_a_year_end():
    result = compute(mode="emi", loanAmount=1000, months=2, interestRate=12, start="2024-12")
    assert [(r["year"], r["month"]) for r in result["schedule"]] == [(2024, 12), (2025, 1)]
    assert result["years"] == [
        {"year": 2024, "months": [None] * 11 + [{"nominal": 508, "real": 508}],
         "nominalTotal": 508, "realTotal": 508, "closingOutstanding": 502},
        {"year": 2025, "months": [{"nominal": 507, "real": 507}] + [None] * 11,
         "nominalTotal": 507, "realTotal": 507, "closingOutstanding": 0},
    ]


def test_year_summaries_mark_months_without_instalments_absent():
    result = compute(mode="emi", loanAmount=12000, months=12, interestRate=10,
                     inflationRate=3, start="2023-12")
    years = result["years"]
    assert [y["year"] for y in years] == [2023, 2024]
    assert month_present(years[0]) == [False] * 11 + [True]
    assert month_present(years[1]) == [True] * 11 + [False]
    rows = result["schedule"]
    assert years[1]["nominalTotal"] == sum(r["emi"] for r in rows[1:])
    assert years[1]["realTotal"] == sum(r["realEmi"] for r in rows[1:])
    assert years[0]["closingOutstanding"] == rows[0]["outstanding"]
    # With inflation later months are worth less in the first month's money.
    assert [r["realEmi"] for r in rows] == sorted((r["realEmi"] for r in rows), reverse=True)
    assert rows[-1]["realEmi"] < rows[-1]["emi"]
    assert all(r["realEmi"] == r["realPrincipal"] + r["realInterest"] for r in rows)


def test_result_without_start_has_no_calendar():
    result = compute(mode="emi", loanAmount=1000, months=2, interestRate=12)
    assert "start" not in result
    assert result["years"] == []
    assert all("year" not in r and "month" not in r for r in result["schedule"])
    assert list(result["schedule"][0]) == ["index"] + list(ROW_AMOUNTS)


def test_key_order_with_start():
    result = compute(mode="emi", loanAmount=1000, months=2, interestRate=12, start="2024-12")
    assert list(result) == ["mode", "loanAmount", "emi", "months", "interestRate",
                            "inflationRate", "start", "totals", "schedule", "years"]
    assert list(result["schedule"][0]) == ["index", "year", "month"] + list(ROW_AMOUNTS)
    assert list(result["years"][0]) == ["year", "months", "nominalTotal", "realTotal",
                                        "closingOutstanding"]


@pytest.mark.parametrize("start, echoed, first_year, first_month", [
    ("2024-5", "2024-05", 2024, 5),
    ("02024-005", "2024-05", 2024, 5),
    ("+2024-+5", "2024-05", 2024, 5),
    ("987-05", "0987-05", 987, 5),
    ("0-1", "0000-01", 0, 1),
    ("2147483647-01", "2147483647-01", 2147483647, 1),
])
def test_start_is_echoed_in_its_normal_form(start, echoed, first_year, first_month):
    result = compute(mode="emi", loanAmount=1000, months=2, interestRate=12, start=start)
    assert result["start"] == echoed
    assert (result["schedule"][0]["year"], result["schedule"][0]["month"]) \
        == (first_year, first_month)


def test_null_start_is_no_start():
    result = compute(mode="emi", loanAmount=1000, months=2, interestRate=12, start=None)
    assert "start" not in result and result["years"] == []


def test_absent_inflation_is_zero():
    plain = compute(mode="emi", loanAmount=1000, months=2, interestRate=12)
    zero = compute(mode="emi", loanAmount=1000, months=2, interestRate=12, inflationRate=0.0)
    assert plain == zero
    assert plain["inflationRate"] == 0.0 and type(plain["inflationRate"]) is float


def test_integer_and_float_amounts_agree():
    assert compute(mode="emi", loanAmount=500000, months=240, interestRate=8.5) \
        == compute(mode="emi", loanAmount=500000.0, months=240, interestRate=8.5)


# The instalment is round_half_up of the unrounded one; with one month or a zero rate
# the unrounded instalment is the loan amount divided by the months.
@pytest.mark.parametrize("loan_amount, months, emi", [
    (5, 2, 3),                      # 2.5 goes up
    (2.4999999999999996, 1, 2),
    (0.49999999999999994, 1, 0),    # adding 0.5 would round up in floating point
    (7, 2, 4),                      # 3.5 goes up
    (2.6, 1, 3),
])
def test_instalment_rounds_half_up(loan_amount, months, emi):
    result = compute(mode="emi", loanAmount=loan_amount, months=months, interestRate=0)
    assert result["emi"] == emi


def test_late_start_reaching_the_last_year():
    result = compute(mode="emi", loanAmount=100000, months=600, interestRate=6,
                     start="2147483598-01")
    last = result["schedule"][-1]
    assert (last["year"], last["month"]) == (2147483647, 12)
    assert result["years"][-1]["year"] == 2147483647
    assert len(result["years"]) == 50


# A positive rate so small that 1 + r is 1 in floating point: the zero-rate formulas.
@pytest.mark.parametrize("request_fields, loan_amount, emi", [
    (dict(mode="emi", loanAmount=1200, months=12, interestRate=1e-13), 1200, 100),
    (dict(mode="loanAmount", emi=100, months=12, interestRate=1e-13), 1200, 100),
    (dict(mode="emi", loanAmount=1200, months=12, interestRate=1e-14), 1200, 100),
])
def test_vanishing_rate_uses_flat_formulas(request_fields, loan_amount, emi):
    result = lorvane.compute_emi(request_fields)
    assert (result["loanAmount"], result["emi"], result["months"]) == (loan_amount, emi, 12)
    assert result["totals"]["nominalInterest"] == 0
