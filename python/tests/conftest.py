"""Shared fixtures: the built program, run as a process in a scratch directory, to compare with."""

from __future__ import annotations

import os
import subprocess
from dataclasses import dataclass
from pathlib import Path
from typing import Optional

import pytest

# Safety bound on one run of the program; it only keeps the suite from hanging.
RUN_TIMEOUT_SECONDS = 60


@dataclass
class ProgramRun:
    """What the program gave: standard output, exit status and results.txt (None: none)."""

    report: bytes
    status: int
    results: Optional[bytes]


class Program:
    """The built ``lsqfit`` program (named by LSQFIT_PROGRAM), run in a directory."""

    def __init__(self, path: str) -> None:
        """The program at ``path``."""
        self.path = path

    def run_in(self, directory: Path) -> ProgramRun:
        """Runs the program in ``directory`` with standard output into a pipe."""
        done = subprocess.run([self.path], cwd=directory, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              timeout=RUN_TIMEOUT_SECONDS, check=False)
        results = directory / "results.txt"
        return ProgramRun(done.stdout, done.returncode, results.read_bytes() if results.is_file() else None)

    def run_on(self, data: Optional[bytes], directory: Path) -> ProgramRun:
        """Runs the program in a fresh ``directory`` holding ``data`` as data.txt (None: no data.txt)."""
        directory.mkdir(parents=True, exist_ok=False)
        if data is not None:
            (directory / "data.txt").write_bytes(data)
        return self.run_in(directory)


@pytest.fixture(scope="session")
def program() -> Program:
    """The built program; the suite compares the package with it, so it must be named."""
    path = os.environ.get("LSQFIT_PROGRAM")
    if not path:
        pytest.fail("LSQFIT_PROGRAM must name the built lsqfit program")
    return Program(str(Path(path).resolve()))
