"""The columnar companion against the module: every producer of Arrow data, every string
layout, chunked or whole, dictionary-encoded, sliced and with nulls, decides every row as
categorize_transactions decides the same narration; and what it gives back is read right
by the libraries that take Arrow data."""

import json
import os
import random

import pytest

import lorvane
import lorvane_columns

DATA = os.path.join(os.path.dirname(__file__), os.pardir, "python", "lorvane_cli", "data")
with open(os.path.join(DATA, "rules.json"), encoding="utf-8") as _stream:
    SAMPLE_RULES = json.load(_stream)
with open(os.path.join(DATA, "statement.csv"), encoding="utf-8") as _stream:
    SAMPLE_NARRATIONS = [line.split(",")[1] for line in _stream.read().splitlines()[1:] if line.count(",") > 1]

# Each rule's merchant names its index, so that the module's answer says which rule decided.
RULES = [dict(r, merchant=f"{i}") for i, r in enumerate(SAMPLE_RULES + [
    {"pattern": "İstanbul", "category": "Travel", "merchant": ""},
    {"pattern": "ΟΔΟΣ", "category": "Travel", "merchant": ""},
    {"pattern": "REF 1", "category": "Other", "merchant": ""},
])]
CATCH_ALL = RULES + [{"pattern": "", "category": "Unsorted", "merchant": f"{len(RULES)}"}]


def narrations(count, seed=5, nulls=True):
    rng = random.Random(seed)
    base = SAMPLE_NARRATIONS + ["", "CAF\u00c9 \u0130STANBUL", "οδος ΟΔΟΣ", "no rule here", "x" * 40]
    made = []
    for number in range(count):
        if nulls and rng.random() < 0.1:
            made.append(None)
            continue
        text = "".join(c.upper() if rng.random() < 0.5 else c.lower() for c in rng.choice(base))
        made.append(f"{text} REF {number}" if number % 3 else text)
    return made


def expected(texts, rules):
    """The deciding rule's index per narration, by the module; None for a null narration."""
    data = [{"narration": text or ""} for text in texts]
    matches = lorvane.categorize_transactions({"data": data, "rules": rules})["data"]
    return [None if text is None or match is None else int(match["merchant"])
            for text, match in zip(texts, matches)]


def decoded(result):
    """(rule, category, merchant) per row, read from the result's own buffers."""
    import struct
    count = len(result)
    rules = struct.unpack(f"<{count}i", result.rule.codes())
    categories = struct.unpack(f"<{count}i", result.category.codes())
    merchants = struct.unpack(f"<{count}i", result.merchant.codes())
    return [(None if r < 0 else r, None if c < 0 else result.categories[c], None if m < 0 else result.merchants[m])
            for r, c, m in zip(rules, categories, merchants)]


def check(source, texts, rules=RULES, **options):
    result = lorvane_columns.categorize(source, rules, **options)
    want = expected(texts, rules)
    got = decoded(result)
    assert [r for r, _, _ in got] == want
    assert [(c, m) for _, c, m in got] == [
        (None, None) if i is None else (rules[i]["category"], rules[i]["merchant"]) for i in want]
    assert result.rule.null_count == want.count(None)
    return result


# ---- producers x layouts x chunking --------------------------------------------------------

def chunks(texts, count):
    step = max(1, -(-len(texts) // count))
    return [texts[i:i + step] for i in range(0, len(texts), step)] or [[]]


def pyarrow_column(layout, pieces, dictionary=False, sliced=False):
    pa = pytest.importorskip("pyarrow")
    kind = {"u": pa.string(), "U": pa.large_string(), "vu": pa.string_view(), "z": pa.binary()}[layout]

    def one(texts):
        if sliced:  # the same texts behind an offset, with rows on either side
            array = pa.array(["lead swiggy"] + [t.encode() if layout == "z" and t else t for t in texts] + ["tail"],
                             type=kind)
            array = array.slice(1, len(texts))
        else:
            array = pa.array([t.encode() if layout == "z" and t else t for t in texts], type=kind)
        return array.dictionary_encode() if dictionary else array
    arrays = [one(piece) for piece in pieces]
    return arrays[0] if len(arrays) == 1 else pa.chunked_array(arrays)


def polars_column(layout, pieces, dictionary=False, sliced=False):
    pl = pytest.importorskip("polars")
    series = [pl.Series("narration", piece, dtype=pl.String) for piece in pieces]
    if sliced:
        series = [pl.Series(["lead swiggy"] + piece + ["tail"], dtype=pl.String).slice(1, len(piece))
                  for piece in pieces]
    column = series[0] if len(series) == 1 else pl.concat(series, rechunk=False)
    return column.cast(pl.Categorical) if dictionary else column


def pandas_column(layout, pieces, dictionary=False, sliced=False):
    pd = pytest.importorskip("pandas", minversion="2.2")
    pytest.importorskip("pyarrow")
    texts = [t for piece in pieces for t in piece]
    if sliced:
        texts = ["lead swiggy"] + texts + ["tail"]
    column = pd.Series(texts, dtype="category" if dictionary else pd.StringDtype("pyarrow"))
    return column.iloc[1:-1] if sliced else column


def duckdb_column(layout, pieces, dictionary=False, sliced=False):
    duckdb = pytest.importorskip("duckdb")
    pa = pytest.importorskip("pyarrow")
    table = pa.table({"id": range(sum(map(len, pieces))), "narration": [t for p in pieces for t in p]})
    return duckdb.connect().from_arrow(table).order("id")


def nanoarrow_column(layout, pieces, dictionary=False, sliced=False):
    na = pytest.importorskip("nanoarrow")
    kind = {"u": na.string(), "U": na.large_string()}[layout]
    arrays = [na.c_array(piece, kind) for piece in pieces]
    if len(arrays) == 1:
        return arrays[0]
    from nanoarrow.c_array_stream import CArrayStream
    return na.Array(CArrayStream.from_c_arrays(arrays, na.c_schema(kind)))


PRODUCERS = [
    # (producer, string layout)
    (pyarrow_column, "u"), (pyarrow_column, "U"), (pyarrow_column, "vu"), (pyarrow_column, "z"),
    (polars_column, "vu"), (pandas_column, "U"), (duckdb_column, "u"), (nanoarrow_column, "u"),
    (nanoarrow_column, "U"),
]
SHAPES = [
    # (chunks, dictionary-encoded, sliced)
    (1, False, False), (3, False, False), (1, True, False), (4, True, False), (1, False, True), (3, False, True),
]


@pytest.mark.parametrize("chunk_count, dictionary, sliced", SHAPES)
@pytest.mark.parametrize("producer, layout", PRODUCERS, ids=lambda p: getattr(p, "__name__", p))
def test_every_producer_and_layout_decides_as_the_module(producer, layout, chunk_count, dictionary, sliced):
    if producer in (duckdb_column, nanoarrow_column) and (dictionary or sliced):
        pytest.skip("made by this producer in one way only")
    texts = narrations(3000)
    column = producer(layout, chunks(texts, chunk_count), dictionary=dictionary, sliced=sliced)
    options = {"column": "narration"} if producer is duckdb_column else {}
    check(column, texts, **options)
    check(column, texts, rules=CATCH_ALL, **options)


@pytest.mark.parametrize("threads", [1, 2, 3, 8])
def test_threads_share_the_rows_and_decide_the_same(threads):
    texts = narrations(100_000, seed=9)
    check(pyarrow_column("U", chunks(texts, 3)), texts, threads=threads)


@pytest.mark.parametrize("texts", [[], [None, None], ["", None, "x"]], ids=["empty", "all null", "empty text"])
def test_edges_of_a_column(texts):
    check(pyarrow_column("u", [texts]), texts)
    check(pyarrow_column("u", [texts]), texts, rules=CATCH_ALL)
    check(pyarrow_column("u", [texts]), texts, rules=[])


# ---- bad input -------------------------------------------------------------------------------

def test_invalid_utf8_names_its_row():
    pa = pytest.importorskip("pyarrow")
    column = pa.chunked_array([pa.array([b"ok", b"fine"]), pa.array([b"caf\xc3", b"\xed\xa0\x80"])],
                              type=pa.binary())
    with pytest.raises(ValueError, match=r"^row 2 is not valid UTF-8$"):
        lorvane_columns.categorize(column, RULES)


@pytest.mark.parametrize("bad", [b"\xc0\x80", b"\xed\xa0\x80", b"\xf4\x90\x80\x80", b"a\x80", b"\xe2\x82"])
def test_every_kind_of_malformed_utf8_is_refused(bad):
    pa = pytest.importorskip("pyarrow")
    with pytest.raises(ValueError, match="row 1 is not valid UTF-8"):
        lorvane_columns.categorize(pa.array([b"fine", bad], type=pa.binary()), RULES)


def test_an_unused_bad_dictionary_value_is_no_row_of_the_column():
    pa = pytest.importorskip("pyarrow")
    dictionary = pa.array([b"swiggy", b"\xff"], type=pa.binary())
    column = pa.DictionaryArray.from_arrays(pa.array([0, 0], type=pa.int8()), dictionary)
    assert decoded(lorvane_columns.categorize(column, [{"pattern": "swiggy", "category": "F", "merchant": "S"}])) == [
        (0, "F", "S"), (0, "F", "S")]


class Exporting:
    """An exporter whose protocol methods give what they are told to."""

    def __init__(self, stream=None, array=None):
        if stream is not None:
            self.__arrow_c_stream__ = lambda requested_schema=None: stream()
        if array is not None:
            self.__arrow_c_array__ = lambda requested_schema=None: array()


@pytest.mark.parametrize("column, error, message", [
    (lambda pa: pa.array([1, 2]), ValueError, "Arrow type 'l', not text"),
    (lambda pa: pa.table({"a": ["x"], "b": ["y"]}), ValueError, r"a table of 2 columns \('a', 'b'\)"),
    (lambda pa: ["a", "b"], TypeError, "exports Arrow data"),
    (lambda pa: Exporting(stream=lambda: 42), TypeError, "__arrow_c_stream__ did not return an arrow_array_stream"),
    (lambda pa: Exporting(stream=lambda: pa.array(["x"]).__arrow_c_array__()[0]), TypeError,
     "__arrow_c_stream__ did not return an arrow_array_stream capsule"),
    (lambda pa: Exporting(array=lambda: (1, 2)), TypeError, "__arrow_c_array__ did not return an arrow_schema"),
    (lambda pa: Exporting(array=lambda: pa.array(["x"]).__arrow_c_array__()[::-1]), TypeError,
     "__arrow_c_array__ did not return an arrow_schema capsule"),
], ids=["numbers", "table without a column named", "a list", "a stream method giving a number",
        "a stream method giving a schema", "an array method giving numbers", "an array method giving them swapped"])
def test_what_is_not_a_text_column_is_refused(column, error, message):
    pa = pytest.importorskip("pyarrow")
    with pytest.raises(error, match=message):
        lorvane_columns.categorize(column(pa), RULES)


def test_bad_rules_fail_with_the_module_message():
    pa = pytest.importorskip("pyarrow")
    with pytest.raises(ValueError, match="missing field `merchant`"):
        lorvane_columns.categorize(pa.array(["x"]), [{"pattern": "a", "category": "b"}])


# ---- rules in every form, and derivation -----------------------------------------------------

def test_rules_as_a_list_a_rules_mapping_a_file_and_three_columns(tmp_path):
    pa = pytest.importorskip("pyarrow")
    texts = narrations(500)
    path = tmp_path / "rules.json"
    path.write_text(json.dumps({"rules": RULES}), encoding="utf-8")
    table = pa.table({name: [r[name] for r in RULES] for name in ("pattern", "category", "merchant")})
    for rules in (RULES, {"rules": RULES}, str(path), path, table):
        result = lorvane_columns.categorize(pa.array(texts), rules)
        assert [r for r, _, _ in decoded(result)] == expected(texts, RULES)


def test_derivation_from_three_columns_is_the_modules():
    pa = pytest.importorskip("pyarrow")
    rng = random.Random(2)
    labelled = [(t, r["category"], r["merchant"]) for t in filter(None, narrations(2000, nulls=False))
                for r in [RULES[rng.randrange(len(RULES))]]]
    want = lorvane.derive_rules({"data": [{"narration": n, "category": c, "merchant": m} for n, c, m in labelled]})
    narration, category, merchant = (pa.array(list(column)) for column in zip(*labelled))
    assert lorvane_columns.derive_rules(narration, category.dictionary_encode(), merchant) == want
    table = pa.table({"narration": narration, "category": category, "merchant": merchant})
    assert lorvane_columns.derive_rules(table) == want


def test_derivation_refuses_a_null_naming_column_and_row():
    pa = pytest.importorskip("pyarrow")
    with pytest.raises(ValueError, match="column 'category': row 1 is null"):
        lorvane_columns.derive_rules(pa.table({"narration": ["a", "b"], "category": ["c", None], "merchant": ["m", "m"]}))


# ---- what comes out ---------------------------------------------------------------------------

def test_results_are_read_by_pyarrow_as_made():
    pa = pytest.importorskip("pyarrow")
    texts = narrations(300)
    result = check(pa.array(texts), texts)
    table = pa.table(result)
    assert table.schema.names == ["rule", "category", "merchant"]
    assert table.schema.field("rule").type == pa.int32()
    assert table.schema.field("category").type == pa.dictionary(pa.int32(), pa.string())
    want = expected(texts, RULES)
    assert table["rule"].to_pylist() == want
    assert table["category"].to_pylist() == [None if i is None else RULES[i]["category"] for i in want]
    assert pa.array(result.merchant).to_pylist() == [None if i is None else RULES[i]["merchant"] for i in want]
    # Every export is a fresh one: the result may be taken any number of times.
    assert pa.table(result).equals(table)


@pytest.mark.parametrize("library", ["polars", "pandas"])
def test_frames_come_back_as_frames_with_categorical_columns(library):
    texts = narrations(1000)
    want = expected(texts, RULES)
    if library == "polars":
        pl = pytest.importorskip("polars")
        frame = pl.DataFrame({"narration": texts, "amount": range(len(texts))})
    else:
        pd = pytest.importorskip("pandas", minversion="2.2")
        pytest.importorskip("pyarrow")
        frame = pd.DataFrame({"narration": texts, "amount": range(len(texts))})
    labelled = lorvane_columns.categorize_frame(frame, RULES)
    assert type(labelled) is type(frame)
    assert list(labelled.columns) == ["narration", "amount", "category", "merchant"]
    categories = [None if v != v else v for v in labelled["category"].to_list()]
    assert categories == [None if i is None else RULES[i]["category"] for i in want]
    merchants = [None if v != v else v for v in labelled["merchant"].to_list()]
    assert merchants == [None if i is None else RULES[i]["merchant"] for i in want]


def test_calls_from_a_thread_pool_run_side_by_side_and_stay_exact():
    import concurrent.futures
    pa = pytest.importorskip("pyarrow")
    cases = [narrations(20_000, seed=seed) for seed in range(6)]
    with concurrent.futures.ThreadPoolExecutor(3) as pool:
        results = list(pool.map(lambda texts: lorvane_columns.categorize(pa.array(texts), RULES, threads=2), cases))
    for texts, result in zip(cases, results):
        assert [r for r, _, _ in decoded(result)] == expected(texts, RULES)


def test_buffers_need_not_be_aligned():
    # Buffers read back from a pickle or an IPC message may start anywhere.
    pa = pytest.importorskip("pyarrow")
    import struct
    texts = ["swiggy order", "", "nothing", "Zomato"]
    data = "".join(texts).encode()
    ends = [0]
    for text in texts:
        ends.append(ends[-1] + len(text.encode()))
    offsets = pa.py_buffer(b"\0" + struct.pack(f"<{len(ends)}q", *ends))[1:]
    column = pa.Array.from_buffers(pa.large_string(), len(texts), [None, offsets, pa.py_buffer(data)])
    check(column, texts)


def test_the_benchmark_ways_agree_on_a_small_run(capsys):
    # The benchmark checks every way's answers against the companion's before it times
    # them: polars' expression among them must stay a correct one.
    for library in ("polars", "pandas", "pyarrow"):
        pytest.importorskip(library)
    import sys
    sys.path.insert(0, os.path.join(os.path.dirname(__file__), os.pardir, "benchmarks"))
    try:
        import bench_columns
    finally:
        sys.path.pop(0)
    bench_columns.main(["--lines", "3000", "--rules", "10,50", "--repeat", "1", "--no-dask", "--no-memory"])
    printed = capsys.readouterr().out
    assert printed.count("| polars |") == 2 and printed.count("| pandas |") == 2
