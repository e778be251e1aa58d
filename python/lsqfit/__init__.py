"""lsqfit for Python: the exact least-squares line fit of the ``lsqfit`` program, in process.

The program's own run (the same reading of data.txt, the same 40-bit arithmetic, the same
report and results.txt, byte for byte) runs inside Python through the lsqfit library:

>>> import lsqfit
>>> fit = lsqfit.run(b"4\\r\\n3 5 6 9\\r\\n1 2 3 4\\r\\n")
>>> fit.status, fit.a, fit.so2
(0, 1.0, 0.34999999999899956)

- :func:`run` runs the bytes of a data file, :func:`run_dir` a run's directory;
- :func:`check` tells what lsqfit-check finds in a data file, as objects;
- :func:`gather` runs every directory of an archive into one pandas DataFrame;
- :func:`plot` draws a run's points, line and residuals with matplotlib;
- ``python3 -m lsqfit`` is the command line (``run``, ``check``, ``gather``, ``plot``).
"""

from . import _core
from ._check import Check, CheckSummary, Finding, HiddenQuantity, Place, check
from ._gather import gather
from ._plot import PlotAxes, plot
from ._run import Run, run, run_dir

#: The program's version, as its banner gives it.
__version__ = _core.VERSION

__all__ = ["Check", "CheckSummary", "Finding", "HiddenQuantity", "Place", "PlotAxes", "Run", "check", "gather", "plot",
           "run", "run_dir", "__version__"]
