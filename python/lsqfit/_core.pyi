"""Types of the binding lsqfit._core (python/core.cpp): a run's fields as a tuple, in the
order of RUN_FIELDS."""

from typing import Optional, Tuple

import numpy as np

RUN_FIELDS: Tuple[str, ...]
VERSION: str

# report, status, code, location, n, y, x, a, b, sum_r2, so2, sa2, sb2, results
RunTuple = Tuple[bytes, int, int, Optional[str], int, np.ndarray, np.ndarray, Optional[float], Optional[float],
                 Optional[float], Optional[float], Optional[float], Optional[float], bytes]

def run_bytes(data: bytes) -> RunTuple:
    """Runs the program with data.txt holding ``data``."""

def run_without_data() -> RunTuple:
    """Runs the program with no data.txt at all."""
