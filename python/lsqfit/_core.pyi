"""Types of the binding lsqfit._core (python/core.cpp): a run's fields as a tuple, in the
order of RUN_FIELDS."""

from typing import List, Optional, Tuple

import numpy as np

RUN_FIELDS: Tuple[str, ...]
VERSION: str

# report, status, code, location, n, y, x, a, b, sum_r2, so2, sa2, sb2, results
RunTuple = Tuple[bytes, int, int, Optional[str], int, np.ndarray, np.ndarray, Optional[float], Optional[float],
                 Optional[float], Optional[float], Optional[float], Optional[float], bytes]

def run_bytes(data: bytes) -> RunTuple:
    """Runs the program with data.txt holding ``data``."""

def run_directory(path: str, write_results: bool) -> RunTuple:
    """Runs the program as it runs in the directory ``path``."""

# (offset, line, column, text)
PlaceTuple = Tuple[int, int, int, bytes]
# kind, severity, offset, line, column, message, fix, command
FindingTuple = Tuple[str, str, int, int, int, str, str, Optional[str]]
# count, n, values found, values needed, end-of-data mark, status, report line, meaning,
# cause, report lines, hidden quantities (name, printed, exact)
SummaryTuple = Tuple[Optional[PlaceTuple], int, int, int, Optional[PlaceTuple], int, Optional[str], Optional[str],
                     Optional[PlaceTuple], List[str], List[Tuple[str, str, str]]]

def check_bytes(data: bytes, file_name: str) -> Tuple[List[FindingTuple], SummaryTuple, RunTuple, int, bytes]:
    """lsqfit-check's core on ``data``, named ``file_name`` in its output."""
