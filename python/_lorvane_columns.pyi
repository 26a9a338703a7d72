# The native part of lorvane_columns; use the package, not this module. Installed as the
# stub-only package _lorvane_columns-stubs, which type checkers find for the module.
from typing import List, Optional, Protocol, Tuple, Union, final, type_check_only

@type_check_only
class _ArrowStreamExporter(Protocol):
    def __arrow_c_stream__(self, requested_schema: Optional[object] = None, /) -> object: ...

@type_check_only
class _ArrowArrayExporter(Protocol):
    def __arrow_c_array__(self, requested_schema: Optional[object] = None, /) -> Tuple[object, object]: ...

# What the companion reads: any object that exports Arrow data through the PyCapsule
# protocol (a polars Series, a pandas Series, a pyarrow array, a DuckDB relation...).
_ArrowData = Union[_ArrowStreamExporter, _ArrowArrayExporter]

@final
class Column:
    """An Arrow column made by lorvane_columns, exported through the PyCapsule protocol."""

    @property
    def null_count(self) -> int:
        """The number of null rows."""
    def __len__(self) -> int: ...
    def __arrow_c_schema__(self) -> object:
        """The column's type, as an arrow_schema capsule."""
    def __arrow_c_array__(self, requested_schema: Optional[object] = None) -> Tuple[object, object]:
        """The column as a pair of arrow_schema and arrow_array capsules."""
    def __arrow_c_stream__(self, requested_schema: Optional[object] = None) -> object:
        """The column as an arrow_array_stream capsule of one chunk."""
    def codes(self) -> bytes:
        """The int32 values or dictionary indices, -1 where null, as bytes."""

def categorize(narrations: _ArrowData, field: Optional[str], patterns: List[str], categories: List[str],
               merchants: List[str], threads: int = 1, null_as_empty: bool = False) -> Tuple[Column, Column, Column]:
    """The deciding rule's index, category and merchant of every row, as three columns."""
def texts(column: _ArrowData, field: Optional[str] = None) -> List[Optional[str]]:
    """The texts of a column as a list, None where null."""
def table(names: List[str], columns: List[Column]) -> Column:
    """A table of the named columns."""
def derive(narrations: _ArrowData, narration_field: Optional[str], categories: _ArrowData,
           category_field: Optional[str], merchants: _ArrowData,
           merchant_field: Optional[str]) -> List[Tuple[str, str, str]]:
    """The rules derived from labelled narrations, as (pattern, category, merchant) tuples."""
