"""One run of the program, in this process: :func:`run`, :func:`run_dir` and :class:`Run`."""

from __future__ import annotations

import math
import os
from dataclasses import dataclass, fields
from typing import TYPE_CHECKING, Optional, Union

import numpy as np

from . import _core

if TYPE_CHECKING:  # pandas is imported only by the methods that return a table
    import pandas

#: What :func:`run` takes: the bytes of a data.txt.
BytesLike = Union[bytes, bytearray, memoryview]
#: What :func:`run_dir` takes: a directory's path.
PathLike = Union[str, "os.PathLike[str]"]

#: The name of the data file in a run's directory.
DATA_FILE = "data.txt"


@dataclass(frozen=True, eq=False)
class Run:
    """What one run of the program gives, exactly as the program gives it.

    ``report``, ``status`` and ``results`` are byte for byte what the ``lsqfit`` program
    writes to standard output, ends with and leaves in results.txt on the same data.
    Every number of the program is a 6-byte Real with a 40-bit significand, which a
    double holds exactly: the floats here are the program's values, not approximations.
    The derived properties (standard errors, r², cov(a, b), residuals) are not the
    program's: they are computed in double from those exact values.

    Attributes:
        report: standard output, the run-time error line included (CR LF line ends).
        status: the exit status: 0 after a complete report, else the run-time code.
        code: the code of the run-time error line; 0 when the run wrote none.
        location: the error line's location, ``"SSSS:OOOO"``; ``None`` when none.
        n: the count N as the run took it (the low 16 bits, signed); 0 if never read.
        y: the values of Y the run read, in order (a read-only float64 array).
        x: the values of X the run read, in order (a read-only float64 array).
        a: the constant term of the line, once fitted; else ``None``.
        b: the slope of the line, once fitted; else ``None``.
        sum_r2: the sum of the squared residuals, once the variances were computed.
        so2: the variance of the points about the line (ΣR² / (N − 2)), likewise.
        sa2: the variance of ``a``, likewise.
        sb2: the variance of ``b``, likewise.
        results: results.txt's bytes as the run leaves them: the table after status 0,
            else empty.
    """

    report: bytes
    status: int
    code: int
    location: Optional[str]
    n: int
    y: np.ndarray
    x: np.ndarray
    a: Optional[float]
    b: Optional[float]
    sum_r2: Optional[float]
    so2: Optional[float]
    sa2: Optional[float]
    sb2: Optional[float]
    results: bytes

    def __str__(self) -> str:
        """The report as text, with ``\\n`` line ends."""
        return self.report.decode("latin-1").replace("\r\n", "\n")

    @property
    def std_error_a(self) -> Optional[float]:
        """The standard error of ``a``, √Sa2 (in double); ``None`` without Sa2."""
        return None if self.sa2 is None else math.sqrt(self.sa2)

    @property
    def std_error_b(self) -> Optional[float]:
        """The standard error of ``b``, √Sb2 (in double); ``None`` without Sb2."""
        return None if self.sb2 is None else math.sqrt(self.sb2)

    @property
    def cov_ab(self) -> Optional[float]:
        """The covariance of ``a`` and ``b``, −So2·ΣX/Det, in double; ``None`` without So2.

        With Det = N·Σ(X − X̄)² this is −So2·X̄/Σ(X − X̄)²: the program's exact So2, and
        X̄ and Σ(X − X̄)² formed in double from the X values read.
        """
        if self.so2 is None:
            return None
        mean = float(np.mean(self.x))
        return -self.so2 * mean / float(np.sum((self.x - mean) ** 2))

    @property
    def r_squared(self) -> Optional[float]:
        """The coefficient of determination r² = 1 − ΣR²/Σ(Y − Ȳ)², in double.

        ΣR² is the program's exact sum of squared residuals; Σ(Y − Ȳ)² is formed in
        double from the Y values read.  NaN when every Y is the same (r² is then
        undefined); ``None`` without ΣR².
        """
        if self.sum_r2 is None:
            return None
        spread = float(np.sum((self.y - np.mean(self.y)) ** 2))
        return math.nan if spread == 0 else 1.0 - self.sum_r2 / spread

    @property
    def residuals(self) -> Optional[np.ndarray]:
        """The residuals (Y − a) − b·X of the points read, in double; ``None`` before the fit."""
        if self.a is None or self.b is None:
            return None
        return (self.y - self.a) - self.b * self.x

    def table(self) -> "pandas.DataFrame":
        """results.txt as a pandas DataFrame (quantity, value, bytes), read exactly.

        Read as the README shows: every value is the double the program computed, and the
        bytes column stays text (``""`` for N).  Empty, with those columns, when the run
        left results.txt empty.
        """
        import io

        import pandas as pd

        if not self.results:
            return pd.DataFrame({"quantity": [], "value": [], "bytes": []})
        return pd.read_csv(io.BytesIO(self.results), float_precision="round_trip", dtype={"bytes": str},
                           keep_default_na=False)


# The binding gives a run's fields as a tuple in the order of its RUN_FIELDS.
if _core.RUN_FIELDS != tuple(field.name for field in fields(Run)):
    raise ImportError("lsqfit._core was built for another version of the package")


def _run_of(values: tuple) -> Run:
    """The Run of a tuple of the binding's fields (in the order of ``_core.RUN_FIELDS``)."""
    return Run(*values)


def run(data: BytesLike) -> Run:
    """Runs the program with data.txt holding ``data``, in this process, touching no file.

    Args:
        data: the bytes of the data file (``bytes``, ``bytearray`` or ``memoryview``).

    Returns:
        The run, exactly as the program would have made it.

    Raises:
        TypeError: ``data`` is text; the data file is 8-bit bytes (encode it first).
    """
    if isinstance(data, str):
        raise TypeError("run() takes the bytes of a data file; encode the text first, "
                        "or use run_dir() for a directory")
    return _run_of(_core.run_bytes(bytes(data)))


def run_dir(path: PathLike, write_results: bool = False) -> Run:
    """Runs the program on ``path``/data.txt as the program run in that directory does.

    A missing data.txt gives status 2, a directory named data.txt status 5, and so on,
    as the program's run-time codes say.

    Args:
        path: the run's directory.
        write_results: whether to leave results.txt in the directory as the program
            does (emptied once data.txt is open, the table after status 0); by default
            no file is written.

    Returns:
        The run.

    Raises:
        OSError: the directory itself cannot be opened (there is no run without one).
    """
    return _run_of(_core.run_directory(os.fspath(path), write_results))
