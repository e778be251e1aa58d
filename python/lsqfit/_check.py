"""check(): what lsqfit-check finds in a data file, as objects."""

from __future__ import annotations

from dataclasses import dataclass
from typing import Optional, Tuple

from . import _core
from ._run import BytesLike, Run, _run_of


@dataclass(frozen=True)
class Place:
    """A token of the data file and where it lies.

    Attributes:
        offset: bytes from the start of the file (0-based).
        line: the line (1-based; CR LF, CR alone and LF alone each end a line).
        column: the column (1-based, in bytes).
        text: the token's bytes.
    """

    offset: int
    line: int
    column: int
    text: bytes


@dataclass(frozen=True)
class Finding:
    """One thing lsqfit-check finds in a data file.

    Attributes:
        kind: the finding's stable identifier, such as ``"lf-line-ends"``.
        severity: ``"error"`` (the run fails because of it), ``"warning"`` (the run ends
            with 0 but reads or reports something other than the file seems to mean) or
            ``"note"`` (nothing changes for this run).
        offset: where in the file, in bytes from its start (0-based).
        line: the line (1-based).
        column: the column (1-based, in bytes).
        message: what is wrong and what it does to the run.
        fix: what to do about it.
        command: a shell command that mends the file in place; ``None`` when none fits.
    """

    kind: str
    severity: str
    offset: int
    line: int
    column: int
    message: str
    fix: str
    command: Optional[str]


@dataclass(frozen=True)
class HiddenQuantity:
    """A result of the fit whose exact value the report's fixed decimals hide.

    Attributes:
        name: ``"a"``, ``"b"``, ``"So2"``, ``"Sa2"`` or ``"Sb2"``.
        printed: as the report prints it (``"0.0000000000"``).
        exact: the exact value in a notation that shows it (``"1.234567890e-13"``).
    """

    name: str
    printed: str
    exact: str


@dataclass(frozen=True)
class CheckSummary:
    """What lsqfit-check's summary tells of the run.

    Attributes:
        count: the count's token; ``None`` when the file holds none.
        n: N as the run took it.
        values_found: the tokens after the count's line (up to the byte 1Ah, if any).
        values_needed: what the run reads: 2N, or 0 when N is not 1 to 100.
        end_of_data_mark: the first byte 1Ah, when the file holds one.
        status: the run's exit status.
        report_line: the run-time error line (without its line end); ``None`` after 0.
        meaning: the run-time error line in words; ``None`` after status 0.
        cause: the token that stopped the run, when one did.
        report_lines: the report's equation and variance lines, as far as written.
        hidden: the results that the report hides, with their exact values.
    """

    count: Optional[Place]
    n: int
    values_found: int
    values_needed: int
    end_of_data_mark: Optional[Place]
    status: int
    report_line: Optional[str]
    meaning: Optional[str]
    cause: Optional[Place]
    report_lines: Tuple[str, ...]
    hidden: Tuple[HiddenQuantity, ...]


@dataclass(frozen=True, eq=False)
class Check:
    """What lsqfit-check finds in a data file, and the run it describes.

    Attributes:
        findings: the findings, in the order of their places in the file.
        summary: the summary of the run.
        run: the program's run on the file (as :func:`lsqfit.run` gives it).
        exit_status: lsqfit-check's exit status for the file: 0 when the run ends with 0
            and nothing but notes was found, else 1.
        output: the lines lsqfit-check prints for the file, as it prints them.
    """

    findings: Tuple[Finding, ...]
    summary: CheckSummary
    run: Run
    exit_status: int
    output: bytes

    def __str__(self) -> str:
        """The lines lsqfit-check prints, as text."""
        return self.output.decode("utf-8", "backslashreplace")


def _place(values: Optional[tuple]) -> Optional[Place]:
    """The Place of the binding's tuple, or None."""
    return None if values is None else Place(*values)


def check(data: BytesLike, file_name: str = "data.txt") -> Check:
    """Checks the bytes of a data file as lsqfit-check does; touches no file.

    Args:
        data: the bytes of the data file.
        file_name: the name that the output and the findings' commands give the file.

    Returns:
        The findings, the summary and the run.

    Raises:
        TypeError: ``data`` is text (the data file is 8-bit bytes: encode it first).
    """
    if isinstance(data, str):
        raise TypeError("check() takes the bytes of a data file; encode the text first")
    findings, summary, run, exit_status, output = _core.check_bytes(bytes(data), file_name)
    count, n, found, needed, mark, status, line, meaning, cause, lines, hidden = summary
    return Check(
        findings=tuple(Finding(*finding) for finding in findings),
        summary=CheckSummary(_place(count), n, found, needed, _place(mark), status, line, meaning,
                             _place(cause), tuple(lines), tuple(HiddenQuantity(*h) for h in hidden)),
        run=_run_of(run),
        exit_status=exit_status,
        output=output,
    )
