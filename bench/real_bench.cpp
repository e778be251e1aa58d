// Speed of the Real arithmetic, of reading and writing numbers and of the whole fit,
// each beside the same work on native double and on MPFR at Real's precision (40 bits)
// and range.  MPFR runs twice: rounding to nearest with ties away from zero (Real's
// rounding of products and quotients; MPFR offers it only through its begin/end
// wrapper) and plain round-to-nearest-even for context.
//
// The arithmetic benchmarks are dependent chains: every result is the next operand, as
// in the sums of a fit, so latency is measured, not throughput.  The chains alternate
// two operations that nearly cancel, so the values stay near their start; each run
// checks its end value and reports an error if the chain drifted away.
//
// After the usual table the program prints the time per operation of each variant and
// the ratios Real/double and MPFR/Real, with the aims: Real at least 5x faster than
// MPFR and within 4x of double.
#include <benchmark/benchmark.h>
#include <mpfr.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "fit.h"
#include "output.h"
#include "reader.h"
#include "real.h"

namespace {

// The 100-point data file that the whole-process comparison also uses.
constexpr const char* DataPath = LSQFIT_BENCH_DATA;

constexpr mpfr_prec_t RealPrecision = 40;
// Real's range in MPFR's convention (x = m * 2^e with 1/2 <= m < 1): 2^-128 has e = -127,
// and every Real is below 2^127.
constexpr mpfr_exp_t RealLowestExponent = -127;
constexpr mpfr_exp_t RealHighestExponent = 127;

// Operations of one benchmark iteration in the arithmetic chains: PairsPerIteration
// pairs of nearly cancelling steps.
constexpr int PairsPerIteration = 4;
constexpr int ChainOpsPerIteration = 2 * PairsPerIteration;

// The chains' start and operands: a data-like value, an addend some 17 binary places
// smaller, and a factor close to 1 with its approximate reciprocal.
constexpr const char* ChainStartText = "1234.5678";
constexpr const char* AddendText = "0.0123456789";
constexpr const char* FactorText = "1.0123456789";
constexpr const char* CofactorText = "0.98780487805";

// Fields of the report's numbers: the two coefficients, then the three variances.
constexpr std::int16_t CoefficientDecimals = 6;
constexpr std::int16_t VarianceDecimals = 10;

// ---------------------------------------------------------------------------------------
// Conversions between the three representations; all exact.

// The Real of a token; the benchmark's own fixed inputs never fail.
Real RealOf(const std::string& text) {
  const RealParse parsed = ParseReal(text.data(), text.size());
  if (parsed.fault.failed() || parsed.left != 0) {
    std::fprintf(stderr, "benchmark input \"%s\" does not read as a Real\n", text.c_str());
    std::exit(EXIT_FAILURE);
  }
  return parsed.value;
}

// An MPFR number of Real's precision holding exactly the value of x.
struct Mpfr {
  mpfr_t v;
  Mpfr() { mpfr_init2(v, RealPrecision); mpfr_set_zero(v, 1); }
  explicit Mpfr(Real x) : Mpfr() { mpfr_set_d(v, RealToDouble(x), MPFR_RNDN); }
  ~Mpfr() { mpfr_clear(v); }
  Mpfr(const Mpfr&) = delete;
  Mpfr& operator=(const Mpfr&) = delete;
};

// ---------------------------------------------------------------------------------------
// MPFR operations rounding to nearest, ties away from zero: what MPFR's own
// mpfr_round_nearest_away macro expands to (its multi-operand form is not offered to
// C++).  Each stores op(x, y) in r; r may be x.

void AddAway(mpfr_ptr r, mpfr_srcptr x, mpfr_srcptr y) {
  mpfr_round_nearest_away_begin(r);
  mpfr_round_nearest_away_end(r, mpfr_add(r, x, y, MPFR_RNDN));
}
void SubAway(mpfr_ptr r, mpfr_srcptr x, mpfr_srcptr y) {
  mpfr_round_nearest_away_begin(r);
  mpfr_round_nearest_away_end(r, mpfr_sub(r, x, y, MPFR_RNDN));
}
void MulAway(mpfr_ptr r, mpfr_srcptr x, mpfr_srcptr y) {
  mpfr_round_nearest_away_begin(r);
  mpfr_round_nearest_away_end(r, mpfr_mul(r, x, y, MPFR_RNDN));
}
void MulSiAway(mpfr_ptr r, mpfr_srcptr x, long n) {
  mpfr_round_nearest_away_begin(r);
  mpfr_round_nearest_away_end(r, mpfr_mul_si(r, x, n, MPFR_RNDN));
}
void SqrAway(mpfr_ptr r, mpfr_srcptr x) {
  mpfr_round_nearest_away_begin(r);
  mpfr_round_nearest_away_end(r, mpfr_sqr(r, x, MPFR_RNDN));
}
void DivAway(mpfr_ptr r, mpfr_srcptr x, mpfr_srcptr y) {
  mpfr_round_nearest_away_begin(r);
  mpfr_round_nearest_away_end(r, mpfr_div(r, x, y, MPFR_RNDN));
}
void DivSiAway(mpfr_ptr r, mpfr_srcptr x, long n) {
  mpfr_round_nearest_away_begin(r);
  mpfr_round_nearest_away_end(r, mpfr_div_si(r, x, n, MPFR_RNDN));
}
void ReadAway(mpfr_ptr r, const char* text) {
  mpfr_round_nearest_away_begin(r);
  mpfr_round_nearest_away_end(r, mpfr_strtofr(r, text, nullptr, 10, MPFR_RNDN));
}

// The same operations with MPFR's native rounding to nearest, ties to even.
void AddEven(mpfr_ptr r, mpfr_srcptr x, mpfr_srcptr y) { mpfr_add(r, x, y, MPFR_RNDN); }
void SubEven(mpfr_ptr r, mpfr_srcptr x, mpfr_srcptr y) { mpfr_sub(r, x, y, MPFR_RNDN); }
void MulEven(mpfr_ptr r, mpfr_srcptr x, mpfr_srcptr y) { mpfr_mul(r, x, y, MPFR_RNDN); }
void MulSiEven(mpfr_ptr r, mpfr_srcptr x, long n) { mpfr_mul_si(r, x, n, MPFR_RNDN); }
void SqrEven(mpfr_ptr r, mpfr_srcptr x) { mpfr_sqr(r, x, MPFR_RNDN); }
void DivEven(mpfr_ptr r, mpfr_srcptr x, mpfr_srcptr y) { mpfr_div(r, x, y, MPFR_RNDN); }
void DivSiEven(mpfr_ptr r, mpfr_srcptr x, long n) { mpfr_div_si(r, x, n, MPFR_RNDN); }
void ReadEven(mpfr_ptr r, const char* text) { mpfr_strtofr(r, text, nullptr, 10, MPFR_RNDN); }

// One rounding of MPFR: the operations the benchmarks use.
struct MpfrRounding {
  void (*add)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr);
  void (*sub)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr);
  void (*mul)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr);
  void (*mulSi)(mpfr_ptr, mpfr_srcptr, long);
  void (*sqr)(mpfr_ptr, mpfr_srcptr);
  void (*div)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr);
  void (*divSi)(mpfr_ptr, mpfr_srcptr, long);
  void (*read)(mpfr_ptr, const char*);
};
constexpr MpfrRounding NearestAway{AddAway, SubAway, MulAway, MulSiAway, SqrAway, DivAway, DivSiAway, ReadAway};
constexpr MpfrRounding NearestEven{AddEven, SubEven, MulEven, MulSiEven, SqrEven, DivEven, DivSiEven, ReadEven};

// ---------------------------------------------------------------------------------------
// Inputs, loaded once from the data file.

struct Inputs {
  std::vector<std::string> tokens;  // the 2N value tokens: Y[1..N], then X[1..N]
  int count = 0;                    // N
  std::vector<double> xs, ys;       // the tokens read as doubles (nearest double)
  Real chainStart, addend, factor, cofactor;
  Real reportValues[5];             // a, |b|, So2, Sa2, Sb2 of the Real fit
};
Inputs In;

constexpr std::int16_t ReportDecimals[5] = {CoefficientDecimals, CoefficientDecimals, VarianceDecimals,
                                            VarianceDecimals, VarianceDecimals};

// Reads the count and the 2N value tokens of the data file (tokens split at bytes up to
// 20h; the rest of the count's line skipped) and fills the program-wide X, Y and N.
void LoadInputs() {
  std::FILE* file = std::fopen(DataPath, "rb");
  if (file == nullptr) {
    std::fprintf(stderr, "cannot open %s\n", DataPath);
    std::exit(EXIT_FAILURE);
  }
  std::string text;
  char block[4096];
  for (std::size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;) text.append(block, got);
  std::fclose(file);

  std::size_t at = 0;
  In.count = std::atoi(text.c_str());
  at = text.find('\n') + 1;
  while (at < text.size()) {
    while (at < text.size() && static_cast<unsigned char>(text[at]) <= ' ') ++at;
    const std::size_t start = at;
    while (at < text.size() && static_cast<unsigned char>(text[at]) > ' ') ++at;
    if (at > start) In.tokens.push_back(text.substr(start, at - start));
  }
  if (In.count < 3 || In.count > MaxPoints || In.tokens.size() != 2 * static_cast<std::size_t>(In.count)) {
    std::fprintf(stderr, "%s: expected a count of 3..%d and twice as many values\n", DataPath, MaxPoints);
    std::exit(EXIT_FAILURE);
  }

  N = static_cast<Integer>(In.count);
  for (int i = 0; i < In.count; ++i) {
    const std::string& yText = In.tokens[static_cast<std::size_t>(i)];
    const std::string& xText = In.tokens[static_cast<std::size_t>(In.count + i)];
    Y[i + 1] = RealOf(yText);
    X[i + 1] = RealOf(xText);
    double x = 0, y = 0;
    std::from_chars(yText.data(), yText.data() + yText.size(), y);
    std::from_chars(xText.data(), xText.data() + xText.size(), x);
    In.ys.push_back(y);
    In.xs.push_back(x);
  }
  In.chainStart = RealOf(ChainStartText);
  In.addend = RealOf(AddendText);
  In.factor = RealOf(FactorText);
  In.cofactor = RealOf(CofactorText);

  FitCoefficients();
  FitVariances();
  const Real report[5] = {Fit.a, RealAbs(Fit.b), Scatter.So2, Scatter.Sa2, Scatter.Sb2};
  std::copy(std::begin(report), std::end(report), std::begin(In.reportValues));
}

// ---------------------------------------------------------------------------------------
// The arithmetic chains.  Each benchmark's iteration makes PairsPerIteration pairs of
// steps: add then add the negated addend; multiply by the factor then by the cofactor;
// divide by the factor then by the cofactor.

// Marks a chain benchmark as failed when its value left [start / 2, start * 2]: the
// alternating steps nearly cancel, so a chain that drifts that far measured something
// else (a zero or an overflow path).
void CheckChainEnd(benchmark::State& state, double end) {
  const double start = RealToDouble(In.chainStart);
  if (!(end >= start / 2 && end <= start * 2)) state.SkipWithError("the chain left its range");
}

enum class ChainOp { Add, Mul, Div };

// The two operands of a chain, alternately used.
void ChainOperands(ChainOp op, Real& first, Real& second) {
  switch (op) {
    case ChainOp::Add:
      first = In.addend;
      second = WithSignFlipped(In.addend);
      return;
    case ChainOp::Mul:
    case ChainOp::Div:
      first = In.factor;
      second = In.cofactor;
      return;
  }
}

RealResult (*RealStep(ChainOp op))(Real, Real) {
  switch (op) {
    case ChainOp::Add: return AddReals;
    case ChainOp::Mul: return MultiplyReals;
    case ChainOp::Div: return DivideReals;
  }
  return AddReals;
}

// Runs `pairs` pairs of a chain on Real from its start value; returns the end value.
Real RunRealChain(ChainOp op, long pairs) {
  Real first = RealZero, second = RealZero;
  ChainOperands(op, first, second);
  const auto step = RealStep(op);
  Real x = In.chainStart;
  for (long i = 0; i < pairs; ++i) {
    x = step(x, first).value;
    x = step(x, second).value;
  }
  return x;
}

template <ChainOp Op>
void RealChain(benchmark::State& state) {
  Real first = RealZero, second = RealZero;
  ChainOperands(Op, first, second);
  Real x = In.chainStart;
  for (auto _ : state) {
    for (int i = 0; i < PairsPerIteration; ++i) {
      if constexpr (Op == ChainOp::Add) {
        x = AddReals(x, first).value;
        x = AddReals(x, second).value;
      } else if constexpr (Op == ChainOp::Mul) {
        x = MultiplyReals(x, first).value;
        x = MultiplyReals(x, second).value;
      } else {
        x = DivideReals(x, first).value;
        x = DivideReals(x, second).value;
      }
    }
  }
  benchmark::DoNotOptimize(x);
  CheckChainEnd(state, RealToDouble(x));
}

// The double chain keeps x in a register: no barrier inside the loop, which would add a
// store and a load to every step.  Floating-point steps are not reassociated by the
// compiler, so the chain is computed as written.
template <ChainOp Op>
void DoubleChain(benchmark::State& state) {
  Real firstReal = RealZero, secondReal = RealZero;
  ChainOperands(Op, firstReal, secondReal);
  double first = RealToDouble(firstReal), second = RealToDouble(secondReal);
  double x = RealToDouble(In.chainStart);
  benchmark::DoNotOptimize(first);
  benchmark::DoNotOptimize(second);
  for (auto _ : state) {
    for (int i = 0; i < PairsPerIteration; ++i) {
      if constexpr (Op == ChainOp::Add) {
        x = x + first;
        x = x + second;
      } else if constexpr (Op == ChainOp::Mul) {
        x = x * first;
        x = x * second;
      } else {
        x = x / first;
        x = x / second;
      }
    }
  }
  benchmark::DoNotOptimize(x);
  CheckChainEnd(state, x);
}

void (*MpfrStep(ChainOp op, const MpfrRounding& rounding))(mpfr_ptr, mpfr_srcptr, mpfr_srcptr) {
  switch (op) {
    case ChainOp::Add: return rounding.add;
    case ChainOp::Mul: return rounding.mul;
    case ChainOp::Div: return rounding.div;
  }
  return rounding.add;
}

// Runs `pairs` pairs of a chain on MPFR; leaves the end value in x.
void RunMpfrChain(ChainOp op, const MpfrRounding& rounding, long pairs, Mpfr& x) {
  Real firstReal = RealZero, secondReal = RealZero;
  ChainOperands(op, firstReal, secondReal);
  const Mpfr first(firstReal), second(secondReal);
  const auto step = MpfrStep(op, rounding);
  mpfr_set_d(x.v, RealToDouble(In.chainStart), MPFR_RNDN);
  for (long i = 0; i < pairs; ++i) {
    step(x.v, x.v, first.v);
    step(x.v, x.v, second.v);
  }
}

template <ChainOp Op, const MpfrRounding& Rounding>
void MpfrChain(benchmark::State& state) {
  Real firstReal = RealZero, secondReal = RealZero;
  ChainOperands(Op, firstReal, secondReal);
  const Mpfr first(firstReal), second(secondReal);
  const auto step = MpfrStep(Op, Rounding);
  Mpfr x(In.chainStart);
  for (auto _ : state) {
    for (int i = 0; i < PairsPerIteration; ++i) {
      step(x.v, x.v, first.v);
      step(x.v, x.v, second.v);
    }
  }
  benchmark::DoNotOptimize(x.v[0]);
  CheckChainEnd(state, mpfr_get_d(x.v, MPFR_RNDN));
}

// ---------------------------------------------------------------------------------------
// Reading every value token of the data file.

void RealParseAll(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& token : In.tokens) {
      RealParse parsed = ParseReal(token.data(), token.size());
      benchmark::DoNotOptimize(parsed);
    }
  }
}

void DoubleParseAll(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& token : In.tokens) {
      double value = 0;
      std::from_chars(token.data(), token.data() + token.size(), value);
      benchmark::DoNotOptimize(value);
    }
  }
}

template <const MpfrRounding& Rounding>
void MpfrParseAll(benchmark::State& state) {
  Mpfr value;
  for (auto _ : state) {
    for (const std::string& token : In.tokens) {
      Rounding.read(value.v, token.c_str());
      benchmark::DoNotOptimize(value.v[0]);
    }
  }
}

// ---------------------------------------------------------------------------------------
// Writing the report's five numbers as fixed-point text with the report's decimals.

void RealWriteAll(benchmark::State& state) {
  for (auto _ : state) {
    for (int i = 0; i < 5; ++i) {
      FixedText text = RealToFixedText(In.reportValues[i], ReportDecimals[i]);
      benchmark::DoNotOptimize(text);
    }
  }
}

void DoubleWriteAll(benchmark::State& state) {
  double values[5];
  for (int i = 0; i < 5; ++i) values[i] = RealToDouble(In.reportValues[i]);
  char text[MaxFixedTextLength + 16];
  for (auto _ : state) {
    for (int i = 0; i < 5; ++i) {
      const auto end = std::to_chars(text, text + sizeof text, values[i], std::chars_format::fixed, ReportDecimals[i]);
      benchmark::DoNotOptimize(end.ptr);
      benchmark::ClobberMemory();
    }
  }
}

// MPFR's formatted output has no ties-away rounding; it rounds to nearest, ties even.
void MpfrWriteAll(benchmark::State& state) {
  Mpfr values[5];
  for (int i = 0; i < 5; ++i) mpfr_set_d(values[i].v, RealToDouble(In.reportValues[i]), MPFR_RNDN);
  char text[MaxFixedTextLength + 16];
  for (auto _ : state) {
    for (int i = 0; i < 5; ++i) {
      int length = mpfr_snprintf(text, sizeof text, "%.*Rf", static_cast<int>(ReportDecimals[i]), values[i].v);
      benchmark::DoNotOptimize(length);
      benchmark::ClobberMemory();
    }
  }
}

// ---------------------------------------------------------------------------------------
// The whole fit of the data file's points: the coefficients, then the variances, with
// the same operations in the same order on each representation.

void RealFit(benchmark::State& state) {
  for (auto _ : state) {
    FitCoefficients();
    FitVariances();
  }
  benchmark::DoNotOptimize(Scatter.Sb2);
}

struct DoubleFitResult {
  double a, b, sumR2, so2, sa2, sb2;
};

// Kept out of line, like the Real fit; the determinant is formed again for each variance
// as the Real fit forms it, though the compiler may share the three.
[[gnu::noinline]] DoubleFitResult FitDoubles(const double* x, const double* y, int n) {
  double sumX = 0, sumX2 = 0, sumY = 0, sumXY = 0;
  for (int i = 0; i < n; ++i) sumX = sumX + x[i];
  for (int i = 0; i < n; ++i) sumX2 = x[i] * x[i] + sumX2;
  for (int i = 0; i < n; ++i) sumY = sumY + y[i];
  for (int i = 0; i < n; ++i) sumXY = x[i] * y[i] + sumXY;
  const double count = n;
  const double det = count * sumX2 - sumX * sumX;
  const double numA = sumY * sumX2 - sumX * sumXY;
  const double numB = count * sumXY - sumX * sumY;
  DoubleFitResult r{};
  r.a = numA / det;
  r.b = numB / det;
  double sumR2 = 0;
  for (int i = 0; i < n; ++i) {
    const double residual = (y[i] - r.a) - r.b * x[i];
    sumR2 = residual * residual + sumR2;
  }
  r.sumR2 = sumR2;
  r.so2 = sumR2 / (n - 2);
  r.sa2 = r.so2 * sumX2 / (count * sumX2 - sumX * sumX);
  r.sb2 = count * r.so2 / (count * sumX2 - sumX * sumX);
  return r;
}

void DoubleFit(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::ClobberMemory();  // the points could have changed: the fit is done anew
    DoubleFitResult result = FitDoubles(In.xs.data(), In.ys.data(), In.count);
    benchmark::DoNotOptimize(result);
  }
}

// The MPFR fit's variables, reused by every run.
struct MpfrFitState {
  std::vector<Mpfr> x, y;
  Mpfr sumX, sumX2, sumY, sumXY, det, numA, numB, a, b, sumR2, so2, sa2, sb2, t1, t2, t3;
  explicit MpfrFitState(const MpfrRounding& rounding) : x(static_cast<std::size_t>(In.count)), y(x.size()) {
    for (std::size_t i = 0; i < x.size(); ++i) {
      rounding.read(y[i].v, In.tokens[i].c_str());
      rounding.read(x[i].v, In.tokens[x.size() + i].c_str());
    }
  }
};

// N * SumX2 - SumX^2 into r, the square formed first, as the Real fit forms it.
void MpfrDeterminant(const MpfrRounding& op, MpfrFitState& s, mpfr_ptr r) {
  op.sqr(s.t1.v, s.sumX.v);
  op.mulSi(s.t2.v, s.sumX2.v, In.count);
  op.sub(r, s.t2.v, s.t1.v);
}

void FitMpfr(const MpfrRounding& op, MpfrFitState& s) {
  const std::size_t n = s.x.size();
  mpfr_set_zero(s.sumX.v, 1);
  for (std::size_t i = 0; i < n; ++i) op.add(s.sumX.v, s.sumX.v, s.x[i].v);
  mpfr_set_zero(s.sumX2.v, 1);
  for (std::size_t i = 0; i < n; ++i) {
    op.sqr(s.t1.v, s.x[i].v);
    op.add(s.sumX2.v, s.t1.v, s.sumX2.v);
  }
  mpfr_set_zero(s.sumY.v, 1);
  for (std::size_t i = 0; i < n; ++i) op.add(s.sumY.v, s.sumY.v, s.y[i].v);
  mpfr_set_zero(s.sumXY.v, 1);
  for (std::size_t i = 0; i < n; ++i) {
    op.mul(s.t1.v, s.x[i].v, s.y[i].v);
    op.add(s.sumXY.v, s.t1.v, s.sumXY.v);
  }
  MpfrDeterminant(op, s, s.det.v);
  op.mul(s.t3.v, s.sumX.v, s.sumXY.v);
  op.mul(s.t1.v, s.sumY.v, s.sumX2.v);
  op.sub(s.numA.v, s.t1.v, s.t3.v);
  op.mul(s.t3.v, s.sumX.v, s.sumY.v);
  op.mulSi(s.t1.v, s.sumXY.v, In.count);
  op.sub(s.numB.v, s.t1.v, s.t3.v);
  op.div(s.a.v, s.numA.v, s.det.v);
  op.div(s.b.v, s.numB.v, s.det.v);

  mpfr_set_zero(s.sumR2.v, 1);
  for (std::size_t i = 0; i < n; ++i) {
    op.mul(s.t1.v, s.b.v, s.x[i].v);
    op.sub(s.t2.v, s.y[i].v, s.a.v);
    op.sub(s.t3.v, s.t2.v, s.t1.v);
    op.sqr(s.t1.v, s.t3.v);
    op.add(s.sumR2.v, s.t1.v, s.sumR2.v);
  }
  op.divSi(s.so2.v, s.sumR2.v, In.count - 2);
  MpfrDeterminant(op, s, s.t3.v);
  op.mul(s.sa2.v, s.so2.v, s.sumX2.v);
  op.div(s.sa2.v, s.sa2.v, s.t3.v);
  MpfrDeterminant(op, s, s.t3.v);
  op.mulSi(s.sb2.v, s.so2.v, In.count);
  op.div(s.sb2.v, s.sb2.v, s.t3.v);
}

template <const MpfrRounding& Rounding>
void MpfrFit(benchmark::State& state) {
  MpfrFitState s(Rounding);
  for (auto _ : state) FitMpfr(Rounding, s);
  benchmark::DoNotOptimize(s.sb2.v[0]);
}

// ---------------------------------------------------------------------------------------
// Registration and the summary.

constexpr const char* Variants[] = {"Real", "double", "MPFR-away", "MPFR-even"};
constexpr int RealColumn = 0, DoubleColumn = 1, AwayColumn = 2, EvenColumn = 3;

struct Task {
  const char* name;
  const char* unit;  // what one operation is
  double opsPerIteration;
  void (*runs[4])(benchmark::State&);  // by variant; null where MPFR has no such rounding
};

std::vector<Task> Tasks() {
  const double tokens = static_cast<double>(In.tokens.size());
  return {
      {"RealAdd", "add", ChainOpsPerIteration,
       {RealChain<ChainOp::Add>, DoubleChain<ChainOp::Add>, MpfrChain<ChainOp::Add, NearestAway>,
        MpfrChain<ChainOp::Add, NearestEven>}},
      {"RealMul", "multiply", ChainOpsPerIteration,
       {RealChain<ChainOp::Mul>, DoubleChain<ChainOp::Mul>, MpfrChain<ChainOp::Mul, NearestAway>,
        MpfrChain<ChainOp::Mul, NearestEven>}},
      {"RealDiv", "divide", ChainOpsPerIteration,
       {RealChain<ChainOp::Div>, DoubleChain<ChainOp::Div>, MpfrChain<ChainOp::Div, NearestAway>,
        MpfrChain<ChainOp::Div, NearestEven>}},
      {"ParseReal", "token", tokens,
       {RealParseAll, DoubleParseAll, MpfrParseAll<NearestAway>, MpfrParseAll<NearestEven>}},
      {"RealToFixedText", "number", 5, {RealWriteAll, DoubleWriteAll, nullptr, MpfrWriteAll}},
      {"Fit100", "fit", 1, {RealFit, DoubleFit, MpfrFit<NearestAway>, MpfrFit<NearestEven>}},
  };
}

// Collects the best (smallest) CPU time per iteration of each benchmark over its
// repetitions, in nanoseconds, while the console reporter prints the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const double nanoseconds = run.GetAdjustedCPUTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
      auto [entry, fresh] = best_.try_emplace(run.run_name.str(), nanoseconds);
      if (!fresh) entry->second = std::min(entry->second, nanoseconds);
    }
  }
  // Nanoseconds per iteration, or a negative number when the benchmark did not run.
  double Best(const std::string& name) const {
    const auto found = best_.find(name);
    return found == best_.end() ? -1 : found->second;
  }

 private:
  std::map<std::string, double> best_;
};

// Prints the time per operation of each variant, the two ratios and whether the aims
// are met.  The MPFR ratio uses ties-away rounding where MPFR offers it, else ties-even.
void PrintSummary(const std::vector<Task>& tasks, const RatioReporter& reporter) {
  constexpr double MpfrAim = 5.0, DoubleAim = 4.0;
  std::printf("\n== Real against double and MPFR at 40 bits, ns per operation (best repetition)\n");
  std::printf("%-16s %-9s %9s %9s %10s %10s %12s %10s  %s\n", "benchmark", "per", "Real", "double", "MPFR-away",
              "MPFR-even", "Real/double", "MPFR/Real", "aim (MPFR/Real >= 5, Real/double <= 4)");
  for (const Task& task : tasks) {
    double perOp[4];
    for (int v = 0; v < 4; ++v) {
      const double best = task.runs[v] ? reporter.Best(std::string(task.name) + "/" + Variants[v]) : -1;
      perOp[v] = best < 0 ? -1 : best / task.opsPerIteration;
    }
    if (perOp[RealColumn] <= 0 || perOp[DoubleColumn] <= 0) continue;  // filtered out
    const bool hasAway = perOp[AwayColumn] > 0;
    const double mpfr = hasAway ? perOp[AwayColumn] : perOp[EvenColumn];
    const double toDouble = perOp[RealColumn] / perOp[DoubleColumn];
    const double fromMpfr = mpfr > 0 ? mpfr / perOp[RealColumn] : -1;
    char cells[4][16];
    for (int v = 0; v < 4; ++v) {
      if (perOp[v] > 0) {
        std::snprintf(cells[v], sizeof cells[v], "%.2f", perOp[v]);
      } else {
        std::snprintf(cells[v], sizeof cells[v], "-");
      }
    }
    const bool mpfrMet = fromMpfr >= MpfrAim, doubleMet = toDouble <= DoubleAim;
    std::string verdict = mpfrMet && doubleMet ? "met" : "missed:";
    if (!mpfrMet) verdict += " MPFR";
    if (!doubleMet) verdict += " double";
    std::printf("%-16s %-9s %9s %9s %10s %10s %11.2fx %9.2fx%s  %s\n", task.name, task.unit, cells[0], cells[1],
                cells[2], cells[3], toDouble, fromMpfr, hasAway ? " " : "*", verdict.c_str());
  }
  std::printf("* MPFR has no ties-away rounding for this work: the ratio uses ties-even.\n");
}

// Whether the variants compute the same thing: MPFR with ties away must give Real's
// bits on the multiplication and division chains (both round the exact result to
// nearest, ties away), and the three fits must agree closely.
void PrintSameWorkCheck() {
  constexpr long CheckPairs = 10000;
  bool chainsAgree = true;
  for (ChainOp op : {ChainOp::Mul, ChainOp::Div}) {
    Mpfr x;
    RunMpfrChain(op, NearestAway, CheckPairs, x);
    chainsAgree = chainsAgree && mpfr_get_d(x.v, MPFR_RNDN) == RealToDouble(RunRealChain(op, CheckPairs));
  }
  MpfrFitState s(NearestAway);
  FitMpfr(NearestAway, s);
  const DoubleFitResult d = FitDoubles(In.xs.data(), In.ys.data(), In.count);
  const double realB = RealToDouble(Fit.b), realSb2 = RealToDouble(Scatter.Sb2);
  const auto close = [](double u, double v) { return std::fabs(u - v) <= 1e-6 * std::fabs(v); };
  const bool fitsAgree = close(mpfr_get_d(s.b.v, MPFR_RNDN), realB) && close(d.b, realB) &&
                         close(mpfr_get_d(s.sb2.v, MPFR_RNDN), realSb2) && close(d.sb2, realSb2);
  std::printf("same-work check: MPFR-away %s Real bit for bit over %ld multiplications and divisions; "
              "the three fits %s (b, Sb2 within 1e-6)\n",
              chainsAgree ? "equals" : "DIFFERS FROM", 2 * CheckPairs, fitsAgree ? "agree" : "DISAGREE");
}

}  // namespace

int main(int argc, char** argv) {
  mpfr_set_emin(RealLowestExponent);
  mpfr_set_emax(RealHighestExponent);
  LoadInputs();

  const std::vector<Task> tasks = Tasks();
  for (const Task& task : tasks) {
    for (int v = 0; v < 4; ++v) {
      if (task.runs[v] == nullptr) continue;
      benchmark::RegisterBenchmark((std::string(task.name) + "/" + Variants[v]).c_str(), task.runs[v])
          ->Unit(benchmark::kNanosecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return EXIT_FAILURE;
  PrintSameWorkCheck();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintSummary(tasks, reporter);
  benchmark::Shutdown();
  return EXIT_SUCCESS;
}
