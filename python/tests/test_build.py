"""The two builds of the module compile the same sources."""

from __future__ import annotations

import os
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]


def test_pip_build_compiles_the_library_and_the_binding():
    """python/sources.txt (the pip build's list) is the sources of the CMake libraries that
    the module links, and the binding."""
    generated = os.environ.get("LSQFIT_LIBRARY_SOURCES")
    if not generated:
        pytest.skip("only in the CMake build tree, which lists the library's sources")
    library = {Path(line).resolve().relative_to(ROOT).as_posix()
               for line in Path(generated).read_text(encoding="utf-8").split()}
    listed = [line for line in (ROOT / "python" / "sources.txt").read_text(encoding="utf-8").splitlines()
              if line and not line.startswith("#")]
    assert sorted(listed) == sorted(library | {"python/core.cpp"}), (
        "python/sources.txt must list the sources of lib/ and check/ (their CMakeLists.txt) and python/core.cpp")
