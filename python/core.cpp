// lsqfit._core: the library's runs and lsqfit-check's core for Python.  Each function
// gives plain tuples (a run's in the order of RUN_FIELDS below); the package
// (lsqfit/_run.py, lsqfit/_check.py) makes the documented objects of them, so that the
// binding stays a thin edge with no policy of its own.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <lsqfit/check.h>
#include <lsqfit/lsqfit.h>

#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace py = pybind11;

namespace {

// The values as a read-only float64 array: a Run is a record of what the run read.
py::array_t<double> ValuesArray(const std::vector<double>& values) {
  py::array_t<double> array(static_cast<py::ssize_t>(values.size()), values.data());
  array.attr("flags").attr("writeable") = false;
  return array;
}

// Text of the library: UTF-8 as it is; any other byte (of a token it quotes) as a
// backslash escape, so that no file's bytes can make the conversion fail.
py::str Text(const std::string& text) {
  PyObject* decoded = PyUnicode_DecodeUTF8(text.data(), static_cast<py::ssize_t>(text.size()), "backslashreplace");
  if (decoded == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(decoded);
}

// Text, or None for the empty text that stands for none.
py::object OptionalText(const std::string& text) {
  if (text.empty()) return py::none();
  return Text(text);
}

// The bytes of a `bytes` object, in place: it is immutable and kept alive by the
// caller's reference, so the view holds while the GIL is released.
std::string_view BytesView(const py::bytes& data) {
  char* bytes = nullptr;
  py::ssize_t size = 0;
  if (PyBytes_AsStringAndSize(data.ptr(), &bytes, &size) != 0) throw py::error_already_set();
  return std::string_view(bytes, static_cast<std::size_t>(size));
}

// The run's fields, in the order of RUN_FIELDS.
py::tuple RunTuple(const lsqfit::RunResult& r) {
  return py::make_tuple(py::bytes(r.report), r.status, r.code, OptionalText(r.location), r.n, ValuesArray(r.y),
                        ValuesArray(r.x), r.a, r.b, r.sumR2, r.so2, r.sa2, r.sb2, py::bytes(r.results));
}

// Runs the program on the bytes of a `bytes` object, with the GIL released for the run.
py::tuple RunBytes(const py::bytes& data) {
  const std::string_view bytes = BytesView(data);
  lsqfit::RunResult result;
  {
    py::gil_scoped_release release;
    result = lsqfit::RunOnBytes(bytes.data(), bytes.size());
  }
  return RunTuple(result);
}

// A place as (offset, line, column, text bytes), or None.
py::object PlaceTuple(const std::optional<lsqfit::check::Place>& place) {
  if (!place) return py::none();
  return py::make_tuple(place->offset, place->line, place->column, py::bytes(place->text));
}

// lsqfit-check's core on the bytes of a `bytes` object, named `fileName` in its output:
// (findings, summary, run, exit status, output), each finding (kind, severity, offset,
// line, column, message, fix, command or None), the summary (count, n, values found,
// values needed, end-of-data mark, status, report line or None, meaning or None, cause,
// report lines, hidden quantities as (name, printed, exact)), places as PlaceTuple gives
// them.
py::tuple CheckBytes(const py::bytes& data, const std::string& fileName) {
  const std::string_view bytes = BytesView(data);
  lsqfit::check::Result result;
  std::string output;
  int exitStatus = 0;
  {
    py::gil_scoped_release release;
    result = lsqfit::check::Check(bytes, fileName);
    output = lsqfit::check::Format(result, fileName);
    exitStatus = lsqfit::check::ExitStatus(result);
  }
  py::list findings;
  for (const lsqfit::check::Finding& finding : result.findings) {
    findings.append(py::make_tuple(lsqfit::check::KindId(finding.kind), lsqfit::check::SeverityName(finding.severity),
                                   finding.offset, finding.line, finding.column, Text(finding.message),
                                   Text(finding.fix), OptionalText(finding.command)));
  }
  const lsqfit::check::Summary& s = result.summary;
  py::list reportLines;
  for (const std::string& line : s.reportLines) reportLines.append(Text(line));
  py::list hidden;
  for (const lsqfit::check::HiddenQuantity& quantity : s.hidden) {
    hidden.append(py::make_tuple(Text(quantity.name), Text(quantity.printed), Text(quantity.exact)));
  }
  py::tuple summary = py::make_tuple(PlaceTuple(s.count), s.n, s.valuesFound, s.valuesNeeded,
                                     PlaceTuple(s.endOfDataMark), s.status, OptionalText(s.reportLine),
                                     OptionalText(s.meaning), PlaceTuple(s.cause), reportLines, hidden);
  return py::make_tuple(findings, summary, RunTuple(result.run), exitStatus, py::bytes(output));
}

// Runs the program as it runs in the directory `path` (writing results.txt there only
// with `writeResults`); a directory that cannot be opened raises OSError with its path.
py::tuple RunDirectory(const std::string& path, bool writeResults) {
  lsqfit::RunResult result;
  int error = 0;
  {
    py::gil_scoped_release release;
    try {
      result = lsqfit::RunInDirectory(path, writeResults);
    } catch (const std::system_error& failure) {
      error = failure.code().value();
    }
  }
  if (error != 0) {
    errno = error;
    PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
    throw py::error_already_set();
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
  module.def("run_directory", &RunDirectory, py::arg("path"), py::arg("write_results"),
             "Runs the program as it runs in the directory `path`; returns the run's fields as a tuple.");
  module.def("check_bytes", &CheckBytes, py::arg("data"), py::arg("file_name"),
             "lsqfit-check's core on `data`, named `file_name` in its output; returns tuples (see lsqfit.check).");
}
