"""Callers' containers that misbehave on purpose, for the tests of how the module reads
requests: a mapping whose keys(), values() and len() can be replaced, and a sequence
whose len() and items can. Each replacement may return anything, raise, or call back into
the module."""

import collections.abc


def fail(error):
    """Raises `error`: for the replacements, which are lambdas."""
    raise error


class HostileMapping(collections.abc.Mapping):
    """A mapping over `items`. `keys`, `values` and `length`, when given, replace keys(),
    values() and len(): each is called with the mapping, whose `items_` holds the items."""

    def __init__(self, items, keys=None, values=None, length=None):
        self.items_ = dict(items)
        self.keys_, self.values_, self.length_ = keys, values, length

    def __getitem__(self, key):
        return self.items_[key]

    def __iter__(self):
        return iter(self.items_)

    def __len__(self):
        return self.length_(self) if self.length_ else len(self.items_)

    def keys(self):
        return self.keys_(self) if self.keys_ else list(self.items_)

    def values(self):
        return self.values_(self) if self.values_ else list(self.items_.values())


class HostileSequence(collections.abc.Sequence):
    """A sequence of `items`. `length()` and `item(index)`, when given, replace len() and
    indexing."""

    def __init__(self, items, length=None, item=None):
        self.items_, self.length_, self.item_ = list(items), length, item

    def __len__(self):
        return self.length_() if self.length_ else len(self.items_)

    def __getitem__(self, index):
        return self.item_(index) if self.item_ else self.items_[index]
