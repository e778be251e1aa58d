// lsqfit._core: the library's runs for Python.  Each function gives the run as a plain
// tuple, in the order of RUN_FIELDS below; the package (lsqfit/_run.py) makes the
// documented Run of it, so that the binding stays a thin edge with no policy of its own.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <lsqfit/lsqfit.h>

#include <string_view>
#include <vector>

namespace py = pybind11;

namespace {

// The values as a read-only float64 array: a Run is a record of what the run read.
py::array_t<double> ValuesArray(const std::vector<double>& values) {
  py::array_t<double> array(static_cast<py::ssize_t>(values.size()), values.data());
  array.attr("flags").attr("writeable") = false;
  return array;
}

py::object OptionalText(const std::string& text) {
  if (text.empty()) return py::none();
  return py::str(text);
}

// The run's fields, in the order of RUN_FIELDS.
py::tuple RunTuple(const lsqfit::RunResult& r) {
  return py::make_tuple(py::bytes(r.report), r.status, r.code, OptionalText(r.location), r.n, ValuesArray(r.y),
                        ValuesArray(r.x), r.a, r.b, r.sumR2, r.so2, r.sa2, r.sb2, py::bytes(r.results));
}

// Runs the program on the bytes of a `bytes` object.  The GIL is released for the run:
// the bytes object is immutable and kept alive by the caller's reference.
py::tuple RunBytes(const py::bytes& data) {
  char* bytes = nullptr;
  py::ssize_t size = 0;
  if (PyBytes_AsStringAndSize(data.ptr(), &bytes, &size) != 0) throw py::error_already_set();
  lsqfit::RunResult result;
  {
    py::gil_scoped_release release;
    result = lsqfit::RunOnBytes(bytes, static_cast<std::size_t>(size));
  }
  return RunTuple(result);
}

py::tuple RunWithoutData() {
  lsqfit::RunResult result;
  {
    py::gil_scoped_release release;
    result = lsqfit::RunWithoutData();
  }
  return RunTuple(result);
}

}  // namespace

PYBIND11_MODULE(_core, module) {
  module.doc() = "The lsqfit library's runs, as tuples in the order of RUN_FIELDS (see lsqfit.Run).";
  module.attr("RUN_FIELDS") = py::make_tuple("report", "status", "code", "location", "n", "y", "x", "a", "b",
                                             "sum_r2", "so2", "sa2", "sb2", "results");
  module.attr("VERSION") = lsqfit::Version();
  module.def("run_bytes", &RunBytes, py::arg("data"),
             "Runs the program with data.txt holding `data`; returns the run's fields as a tuple.");
  module.def("run_without_data", &RunWithoutData,
             "Runs the program with no data.txt at all; returns the run's fields as a tuple.");
}
