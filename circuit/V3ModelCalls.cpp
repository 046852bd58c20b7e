// Compiled in the x86-64-v3 build only, where the project's namespace is
// renamed tovek_v3 (circuit/CMakeLists.txt): CircuitModel here is that build's.

#include "V3ModelCalls.h"

#include "CircuitModel.h"

namespace tovek_v3
{

CircuitModel* newCircuitModel()
{
    return new CircuitModel();
}

void deleteCircuitModel (CircuitModel* model)
{
    delete model;
}

void setControls (CircuitModel& model, const tovek::CircuitControls& controls, bool snap)
{
    model.setControls (controls, snap);
}

void setSampleRate (CircuitModel& model, double modelRate)
{
    model.setSampleRate (modelRate);
}

double processSample (CircuitModel& model, double channel1Input, double channel2Input)
{
    return model.processSample (channel1Input, channel2Input);
}

} // namespace tovek_v3
