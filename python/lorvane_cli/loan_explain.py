"""What works instead, when no whole-unit instalment repays a loan in the months asked.

The module rounds the instalment to whole units. When the exact instalment is a hair above
the first month's interest (2,500,000 at 24 % over 600 months needs 50,000.0003 a month),
it rounds down to that interest and the balance would never go down, so the module refuses
the loan. The command says so, and names the smallest whole instalment that repays the loan
and in how many months, and the longest tenure that works, as the module computes them.
"""

from __future__ import annotations

import math
from typing import TYPE_CHECKING, List, Optional

import lorvane

from lorvane_cli.table import grouped

if TYPE_CHECKING:
    from lorvane import EmiRequest

NEVER_REPAID = "does not cover the first month's interest"


def accepted(request: EmiRequest) -> Optional[int]:
    """The months of the module's schedule for `request`, or None when it refuses it."""
    try:
        return lorvane.compute_emi(request)["months"]
    except ValueError:
        return None


def longest_tenure(request: EmiRequest, months: int) -> Optional[int]:
    """The longest tenure below `months` whose schedule the module builds with exactly that
    many months (each try is a schedule of at most 600 rows)."""
    for tenure in range(months - 1, 0, -1):
        if accepted({**request, "months": tenure}) == tenure:
            return tenure
    return None


def explanation(request: EmiRequest, message: str) -> Optional[str]:
    """Why an instalment loan of `request` (mode "emi") cannot be repaid in its months, and
    what works; None when the module refused it for another reason."""
    if request.get("mode") != "emi" or NEVER_REPAID not in message:
        return None
    amount, months, rate = request.get("loanAmount"), request.get("months"), request["interestRate"]
    monthly = rate / 100 / 12
    if amount is None or months is None or not (monthly > 0 and months > 0):
        return None
    exact = amount * monthly / (1 - (1 + monthly) ** -months)
    interest = amount * monthly
    parts: List[str] = [
        f"no whole-unit instalment repays {grouped_amount(amount)} at {rate:.10g}% in exactly {months} months: "
        f"the exact instalment, {exact:,.4f}, rounds to {math.floor(exact + 0.5):,}, no more than the first month's "
        f"interest of {interest:,.2f}, so the balance would never go down"]
    smallest = math.floor(interest) + 1
    tenure_request: EmiRequest = {"mode": "tenure", "loanAmount": amount, "emi": smallest, "interestRate": rate}
    taken = accepted(tenure_request)
    if taken is not None:
        parts.append(f"an instalment of {smallest:,} repays it in {taken} months (--emi {smallest})")
    longest = longest_tenure(request, months)
    if longest is not None:
        parts.append(f"{longest} months is the longest tenure it repays in exactly (--months {longest})")
    return "; ".join(parts)


def grouped_amount(amount: float) -> str:
    return grouped(int(amount)) if amount == int(amount) else f"{amount:,.2f}"
