// Values and objects shared by the colour space, pixel map and shading
// tests.
#pragma once

#include <initializer_list>

#include "ObjectBuilder.h"
#include "interpreter/GfxColor.h"

namespace colourkit {

// A colour component's 1.0.
const GfxCompValue kOne = kGfxCompOne;

// A type 2 (exponential) function over [0 1] from c0 to c1, exponent n.
inline testobj::Obj exponential(std::initializer_list<double> c0, std::initializer_list<double> c1, double n = 1) {
  using namespace testobj;
  return dict({{"FunctionType", num(2)}, {"Domain", nums({0, 1})}, {"C0", nums(c0)}, {"C1", nums(c1)}, {"N", num(n)}});
}

}  // namespace colourkit
