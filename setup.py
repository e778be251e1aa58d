"""The pip build of the Python package lsqfit: the module lsqfit._core compiled with
pybind11 from the sources that python/sources.txt lists, and the package in python/.

Build it with ``pip install --no-build-isolation .`` (pybind11, setuptools and wheel
from the system: nothing is downloaded).
"""

import re
from pathlib import Path

from pybind11.setup_helpers import Pybind11Extension, build_ext
from setuptools import setup

ROOT = Path(__file__).resolve().parent
# Build files go beside CMake's build directories, not into them.
BUILD_DIR = "build-pip"


def listed_sources():
    """The module's C++ sources, from python/sources.txt (comments and blank lines skipped)."""
    lines = (ROOT / "python" / "sources.txt").read_text(encoding="utf-8").splitlines()
    return [line.strip() for line in lines if line.strip() and not line.startswith("#")]


def program_version():
    """The program's version, from its one home, src/version.h."""
    text = (ROOT / "src" / "version.h").read_text(encoding="utf-8")
    return re.search(r'#define LSQFIT_VERSION "([^"]+)"', text).group(1)


(ROOT / BUILD_DIR).mkdir(exist_ok=True)
setup(
    version=program_version(),
    ext_modules=[
        Pybind11Extension(
            "lsqfit._core",
            listed_sources(),
            include_dirs=["src", "lib/include", "check/include"],
            # As lib/CMakeLists.txt builds the library on POSIX: with its runs in a directory.
            define_macros=[("LSQFIT_DIRECTORY_HOST", None)],
            cxx_std=20,
        ),
    ],
    cmdclass={"build_ext": build_ext},
    options={"build": {"build_base": BUILD_DIR}, "egg_info": {"egg_base": BUILD_DIR}},
)
