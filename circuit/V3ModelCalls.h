#pragma once

// The calls into the x86-64-v3 build of the model (see CircuitModelForCore.h),
// as free functions, so that code of the x86-64 build can hold and drive that
// model by its incomplete type. Defined in V3ModelCalls.cpp, which only that
// build compiles; there tovek::CircuitControls reads tovek_v3::CircuitControls,
// the same std::array.

#include "CircuitControls.h"

namespace tovek_v3
{

class CircuitModel;

CircuitModel* newCircuitModel();
void deleteCircuitModel (CircuitModel* model);
void setControls (CircuitModel& model, const tovek::CircuitControls& controls, bool snap);
void setSampleRate (CircuitModel& model, double modelRate);
double processSample (CircuitModel& model, double channel1Input, double channel2Input);

} // namespace tovek_v3
