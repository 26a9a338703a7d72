"""Rules learned from narrations a person has labelled: an ordered list of case-insensitive
substring rules that `lorvane.categorize_transactions` takes unchanged, each with its
figures on the rows it was learned from.

    >>> from lorvane_learn import learn_rules
    >>> rules = learn_rules([("TESCO STORES 3297", "Groceries", "Tesco"),
    ...                      ("TESCO STORES 4410", "Groceries", "Tesco"),
    ...                      ("BOOTS STORES 18", "Health", "Boots")])
    >>> [(rule.pattern, rule.category, rule.decides, rule.precision) for rule in rules]
    [('tesco', 'Groceries', 2, 1.0), ('boots', 'Health', 1, 1.0)]
"""

from lorvane_learn.examples import Examples, Label, masked_text
from lorvane_learn.learner import LearnedRule, categorize_rules, learn, learn_rules

__all__ = ["Examples", "Label", "LearnedRule", "categorize_rules", "learn", "learn_rules", "masked_text"]
