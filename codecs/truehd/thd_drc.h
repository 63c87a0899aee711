// The arithmetic of the TrueHD dynamic range control stage, open to tests.
#pragma once

#include <cstdint>

namespace kelto {

// 2^x from a cubic-in-the-fraction fit, and its companion log2 approximation.
double ThdDrcPow2(double x);
double ThdDrcLog2(double x);

// Draws 0..32767, one stream of them per context, for the stage's triangular dither.
uint32_t ThdDrcDraw(uint32_t& seed);

}  // namespace kelto
