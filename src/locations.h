// The places at which a run can stop, as printed in "Runtime error NNN at SSSS:OOOO.".
//
// Every place has its own fixed number, the same on every build and host, so that a
// user can tell from the report line where the run stopped.  The segment is always
// 0000.  Offsets 00xx belong to the run sequence (the check after a statement), 01sn
// to the fit (step s of the fit, its n-th arithmetic operation in the order in which
// the step forms them), 02xx to the processor's divide fault.  The README and the man
// page list the same table.
#pragma once

#include <cstdint>

struct CodeLocation {
  std::uint16_t segment;
  std::uint16_t offset;
};

// A location of 0000:0000 stands for "no location": the run ended without a report line.
inline constexpr CodeLocation NoLocation{0x0000, 0x0000};

constexpr bool IsPresent(CodeLocation at) { return at.segment != 0 || at.offset != 0; }

namespace At {
// Run sequence: the banner.
inline constexpr CodeLocation BannerBlank1{0x0000, 0x0010};
inline constexpr CodeLocation BannerBlank2{0x0000, 0x0011};
inline constexpr CodeLocation BannerBlank3{0x0000, 0x0012};
inline constexpr CodeLocation TitleLine{0x0000, 0x0013};
inline constexpr CodeLocation CreditLine1{0x0000, 0x0014};
inline constexpr CodeLocation CreditLine2{0x0000, 0x0015};
inline constexpr CodeLocation CreditLine3{0x0000, 0x0016};
// Run sequence: opening the files and reading the data.
inline constexpr CodeLocation OpenDataFile{0x0000, 0x0020};
inline constexpr CodeLocation OpenResultFile{0x0000, 0x0021};
inline constexpr CodeLocation ReadCount{0x0000, 0x0030};
inline constexpr CodeLocation CountAboveCapacity{0x0000, 0x0031};
inline constexpr CodeLocation ReadY{0x0000, 0x0032};
inline constexpr CodeLocation ReadX{0x0000, 0x0033};
// Run sequence: the report after the banner.
inline constexpr CodeLocation ResultBlankLine{0x0000, 0x0040};
inline constexpr CodeLocation ResultHeadingLine{0x0000, 0x0041};
inline constexpr CodeLocation EquationLine{0x0000, 0x0042};
inline constexpr CodeLocation VarianceBlankLine{0x0000, 0x0043};
inline constexpr CodeLocation VarianceHeadingLine{0x0000, 0x0044};
inline constexpr CodeLocation So2Line{0x0000, 0x0045};
inline constexpr CodeLocation Sa2Line{0x0000, 0x0046};
inline constexpr CodeLocation Sb2Line{0x0000, 0x0047};
// Run sequence: the end.
inline constexpr CodeLocation CloseDataFile{0x0000, 0x0050};
inline constexpr CodeLocation ResultTable{0x0000, 0x0051};
inline constexpr CodeLocation CloseResultFile{0x0000, 0x0052};
// Writing out what standard output still holds, in a run that would otherwise end
// with status 0: after the results table, before the results file's close.
inline constexpr CodeLocation FinalFlush{0x0000, 0x0053};

// The fit: 01sn, step s, operation n.
inline constexpr CodeLocation SumXAdd{0x0000, 0x0111};
inline constexpr CodeLocation SumX2Square{0x0000, 0x0121};
inline constexpr CodeLocation SumX2Add{0x0000, 0x0122};
inline constexpr CodeLocation SumYAdd{0x0000, 0x0131};
inline constexpr CodeLocation SumXYProduct{0x0000, 0x0141};
inline constexpr CodeLocation SumXYAdd{0x0000, 0x0142};
inline constexpr CodeLocation DetSquare{0x0000, 0x0151};
inline constexpr CodeLocation DetProduct{0x0000, 0x0152};
inline constexpr CodeLocation DetDifference{0x0000, 0x0153};
inline constexpr CodeLocation NumASecondProduct{0x0000, 0x0161};  // SumX * SumXY
inline constexpr CodeLocation NumAFirstProduct{0x0000, 0x0162};   // SumY * SumX2
inline constexpr CodeLocation NumADifference{0x0000, 0x0163};
inline constexpr CodeLocation NumBSecondProduct{0x0000, 0x0171};  // SumX * SumY
inline constexpr CodeLocation NumBFirstProduct{0x0000, 0x0172};   // N * SumXY
inline constexpr CodeLocation NumBDifference{0x0000, 0x0173};
inline constexpr CodeLocation AQuotient{0x0000, 0x0181};
inline constexpr CodeLocation BQuotient{0x0000, 0x0191};
inline constexpr CodeLocation ResidualSlopeTerm{0x0000, 0x01A1};  // b * X[i]
inline constexpr CodeLocation ResidualOffset{0x0000, 0x01A2};     // Y[i] - a
inline constexpr CodeLocation ResidualDifference{0x0000, 0x01A3};
inline constexpr CodeLocation ResidualSquare{0x0000, 0x01A4};
inline constexpr CodeLocation SumR2Add{0x0000, 0x01A5};
inline constexpr CodeLocation So2Quotient{0x0000, 0x01B1};
inline constexpr CodeLocation Sa2DetSquare{0x0000, 0x01C1};
inline constexpr CodeLocation Sa2DetProduct{0x0000, 0x01C2};
inline constexpr CodeLocation Sa2DetDifference{0x0000, 0x01C3};
inline constexpr CodeLocation Sa2Numerator{0x0000, 0x01C4};
inline constexpr CodeLocation Sa2Quotient{0x0000, 0x01C5};
inline constexpr CodeLocation Sb2DetSquare{0x0000, 0x01D1};
inline constexpr CodeLocation Sb2DetProduct{0x0000, 0x01D2};
inline constexpr CodeLocation Sb2DetDifference{0x0000, 0x01D3};
inline constexpr CodeLocation Sb2Numerator{0x0000, 0x01D4};
inline constexpr CodeLocation Sb2Quotient{0x0000, 0x01D5};

// The processor's divide fault, a safety net: no integer division of this program can fault.
inline constexpr CodeLocation DivideFault{0x0000, 0x0200};
}  // namespace At
