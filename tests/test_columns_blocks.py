"""The companion decides a column in blocks of texts, shared by its threads: a text that is
not UTF-8 in any block is reported at its first row, and one that no row uses (a
dictionary value) leaves every other block's answers as the module gives them."""

import pytest

import lorvane
import lorvane_columns

pa = pytest.importorskip("pyarrow")

RULES = [{"pattern": "swiggy", "category": "Food", "merchant": "Swiggy"},
         {"pattern": "café", "category": "Food", "merchant": "Cafe"},
         {"pattern": "salary", "category": "Income", "merchant": ""}]
BLOCK = 16384  # the companion's block of texts, as far as these cases care: a few blocks


def texts(count):
    words = ["UPI/SWIGGY/{}", "CAFÉ ROUGE {}", "NEFT SALARY {}", "ATM {}", "Café {} swiggy"]
    return [words[i % len(words)].format(i) for i in range(count)]


def rule_indices(result):
    import struct
    return [None if r < 0 else r for r in struct.unpack(f"<{len(result)}i", result.rule.codes())]


def module_indices(narrations):
    matches = lorvane.categorize_transactions(
        {"data": [{"narration": text} for text in narrations], "rules": RULES})["data"]
    merchants = [rule["merchant"] for rule in RULES]
    return [None if match is None else merchants.index(match["merchant"]) for match in matches]


@pytest.mark.parametrize("threads", [1, 2, 3])
@pytest.mark.parametrize("bad_rows", [[0], [BLOCK - 1, BLOCK], [BLOCK + 5, 3 * BLOCK + 1], [4 * BLOCK - 1]],
                         ids=["first row", "either side of a block's end", "two blocks", "last row"])
def test_the_first_bad_row_is_named_whichever_block_and_thread(threads, bad_rows):
    values = [text.encode() for text in texts(4 * BLOCK)]
    for row in bad_rows:
        values[row] = b"caf\xc3" if row % 2 else b"\xed\xa0\x80 swiggy"
    column = pa.chunked_array([pa.array(values[:BLOCK + 7], type=pa.binary()),
                               pa.array(values[BLOCK + 7:], type=pa.binary())])
    with pytest.raises(ValueError, match=rf"^row {bad_rows[0]} is not valid UTF-8$"):
        lorvane_columns.categorize(column, RULES, threads=threads)


@pytest.mark.parametrize("threads", [1, 2])
def test_an_unused_bad_dictionary_value_leaves_every_block_decided(threads):
    values = texts(3 * BLOCK)
    dictionary = [text.encode() for text in values]
    dictionary[BLOCK + 3] = b"\xff swiggy"  # decided as the empty text, then never used
    indices = [i for i in range(len(values)) if i != BLOCK + 3][::-1]
    column = pa.DictionaryArray.from_arrays(pa.array(indices, type=pa.int32()),
                                            pa.array(dictionary, type=pa.binary()))
    result = lorvane_columns.categorize(column, RULES, threads=threads)
    assert rule_indices(result) == module_indices([values[i] for i in indices])
