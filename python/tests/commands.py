"""The package's command line, ``python3 -m lsqfit``, run as a process for the tests."""

from __future__ import annotations

import os
import subprocess
import sys
from typing import Dict

import lsqfit

# Safety bound on one command; it only keeps the suite from hanging.
TIMEOUT_SECONDS = 120


def environment() -> Dict[str, str]:
    """This process's environment with the package under test first on PYTHONPATH, so
    that a command started from any directory imports it."""
    package_parent = os.path.dirname(os.path.dirname(os.path.abspath(lsqfit.__file__)))
    return dict(os.environ, PYTHONPATH=os.pathsep.join([package_parent, os.environ.get("PYTHONPATH", "")]))


def command(*arguments, cwd=None) -> subprocess.CompletedProcess:
    """Runs ``python3 -m lsqfit ARGUMENTS`` with the package under test, from any
    directory; returns the finished process, its output captured."""
    return subprocess.run([sys.executable, "-m", "lsqfit", *map(str, arguments)], cwd=cwd, env=environment(),
                          capture_output=True, timeout=TIMEOUT_SECONDS, check=False)
