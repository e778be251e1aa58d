"""Data files to run both ways: the shipped example, the end-to-end report cases and a
generated set."""

from __future__ import annotations

import os
import random
import subprocess
import tempfile
from pathlib import Path
from typing import List, Optional, Tuple

#: The example shipped in examples/data.txt: four points, a = 1, b = 1.9, So2 = 0.35.
FOUR_POINTS = b"4\r\n3 5 6 9\r\n1 2 3 4\r\n"

# Safety bound on writing the report cases; it only keeps the suite from hanging.
DUMP_TIMEOUT_SECONDS = 60


def report_cases() -> List[Tuple[str, Optional[bytes]]]:
    """The end-to-end report cases (every way the report can end), from the tests' own
    table through the program named by LSQFIT_REPORT_CASES_DUMP: (name, data.txt's
    bytes, None for the case without one).  Empty when that program is not named."""
    dump = os.environ.get("LSQFIT_REPORT_CASES_DUMP")
    if not dump:
        return []
    with tempfile.TemporaryDirectory() as name:
        subprocess.run([dump, name], check=True, timeout=DUMP_TIMEOUT_SECONDS)
        cases = []
        for directory in sorted(Path(name).iterdir()):
            data = directory / "data.txt"
            cases.append((directory.name, data.read_bytes() if data.exists() else None))
    return cases


# --- the generated set ---------------------------------------------------------------
# Random files from the data file's grammar, valid and invalid: counts of every form,
# values of every form (and a few that are no number or out of range), every separator
# and line end, the end-of-data mark and files cut short.

GENERATED_SEED = 20261224
GENERATED_COUNT = 300

_LINE_ENDS = ["\r\n"] * 6 + ["\r", "\n\r", "\n"]
_SEPARATORS = [" ", " ", "  ", "\t", "\r\n", "\x00", "\x0b", " \r\n "]
_INVALID_VALUES = ["x", "1,5", "1e64", "--1", "1e", "+-2", "1.2.3", "e5", "$10", "1e1.5",
                   "2" * 40]
_EXTREME_VALUES = ["1.7e38", "1.70141183461e38", "2e38", "3e-39", "2.9e-39", "1e-45", "-1.6e38", "1e19", "2e19"]


def _value(rng: random.Random) -> str:
    """One valid value token, of any form the reader takes."""
    kind = rng.random()
    if kind < 0.35:
        return str(rng.randint(-999, 999))
    if kind < 0.65:
        digits = rng.randint(1, 16)
        whole = str(rng.randint(0, 10**rng.randint(0, 6)))
        text = f"{whole}.{rng.randint(0, 10**digits - 1):0{digits}d}"
        return ("-" if rng.random() < 0.3 else "") + text
    if kind < 0.85:
        exponent = rng.randint(-8, 8)
        mark = rng.choice("eE")
        sign = rng.choice(["", "+"]) if exponent >= 0 else "-"
        return f"{rng.randint(1, 99999) / 100}{mark}{sign}{abs(exponent)}"
    if kind < 0.95:
        return rng.choice([".", "5.", ".5", "-.25", "+7", "1e$A", "2E-$3", "0", "-0", "00012.5000"])
    # 13 to 18 significant digits: the last ones are rounded away
    digits = "".join(rng.choice("0123456789") for _ in range(rng.randint(13, 18)))
    point = rng.randint(1, 4)
    return digits[:point] + "." + digits[point:]


def _count(rng: random.Random, points: int) -> str:
    """The count's token for ``points``, in one of its forms."""
    kind = rng.random()
    if kind < 0.75:
        return str(points)
    if kind < 0.85:
        return f"${points & 0xFFFFFFFF:X}"
    if kind < 0.92:
        return str(points + 65536)  # the same low 16 bits
    return rng.choice(["101", "40000", "65539", "-1", "3.0", "x", "$FFFFFFFF", "2147483648"])


def generated_file(rng: random.Random) -> bytes:
    """One random data file."""
    points = rng.choice([0, 1, 2, 3, 3, 4, 5, 6, 8, 10, 20, 50, 99, 100])
    line_end = rng.choice(_LINE_ENDS)
    head = rng.choice(["", "", " ", "\t", "\r\n"]) + _count(rng, points)
    head += rng.choice(["", "", " points", " 1 2 3", "\t# comment"]) + line_end
    values = [_value(rng) for _ in range(2 * points)]
    if values and rng.random() < 0.15:  # one value that is no number or out of range
        values[rng.randrange(len(values))] = rng.choice(_INVALID_VALUES)
    if values and rng.random() < 0.15:  # one value at the ends of the range
        values[rng.randrange(len(values))] = rng.choice(_EXTREME_VALUES)
    body = ""
    for value in values:
        body += value + rng.choice(_SEPARATORS)
    text = head + body + rng.choice(["", line_end, line_end + "trailing words" + line_end])
    data = text.encode("latin-1")
    cut = rng.random()
    if cut < 0.08:
        data = data[:rng.randint(0, len(data))]  # cut short
    elif cut < 0.14:
        at = rng.randint(0, len(data))
        data = data[:at] + b"\x1a" + data[at:]  # the end-of-data mark
    return data


def generated_files() -> List[Tuple[str, bytes]]:
    """The generated set, the same on every run."""
    rng = random.Random(GENERATED_SEED)
    return [(f"generated-{i:03d}", generated_file(rng)) for i in range(GENERATED_COUNT)]
