"""Exact arithmetic for the tests: results.txt's bytes decoded with fractions."""

from __future__ import annotations

from fractions import Fraction
from typing import Dict

EXPONENT_BIAS = 129
FRACTION_BITS = 39
SIGN_BIT = 0x80

QUANTITIES = ["a", "b", "SumR2", "So2", "Sa2", "Sb2"]
#: The Run attribute of each quantity of results.txt.
ATTRIBUTES = {"a": "a", "b": "b", "SumR2": "sum_r2", "So2": "so2", "Sa2": "sa2", "Sb2": "sb2"}


def decode_bytes(cell: str) -> Fraction:
    """The exact value of a bytes cell: byte 0 the exponent biased by 129 (0 is zero),
    bytes 1 to 4 fraction bits 0 to 31, byte 5 fraction bits 32 to 38 and the sign."""
    raw = bytes.fromhex(cell)
    if raw[0] == 0:
        return Fraction(0)
    fraction = int.from_bytes(raw[1:5], "little") | (raw[5] & ~SIGN_BIT) << 32
    magnitude = (1 + Fraction(fraction, 2**FRACTION_BITS)) * Fraction(2) ** (raw[0] - EXPONENT_BIAS)
    return -magnitude if raw[5] & SIGN_BIT else magnitude


def results_rows(results: bytes) -> Dict[str, tuple]:
    """results.txt's rows by quantity: (value text, bytes cell)."""
    lines = results.decode("ascii").split("\r\n")
    assert lines[0] == "quantity,value,bytes" and lines[-1] == ""
    rows = {}
    for line in lines[1:-1]:
        quantity, value, cell = line.split(",")
        rows[quantity] = (value, cell)
    return rows
