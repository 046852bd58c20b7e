#pragma once

// The seventeen parameters, each described once: what the host sees of it
// (id, name, range, default, in the host's order) and what its value drives.
// The processor's parameter layout, the processing chain's mapping and the
// editor's attachments all read this table.

#include "CircuitControls.h"

#include <array>

namespace tovek
{

enum class ParameterType
{
    continuous, // a float over [start, end] in steps of interval
    toggle,     // off or on; its value is 0 or 1
    choice,     // items "1", "2", ... whose index, 0 to end, is the value
};

// What a parameter's value drives: one of the circuit's controls, or one of
// the two stages that follow the circuit.
enum class ParameterTarget
{
    circuitControl,
    outputTrim,
    cabinet,
};

struct ParameterEntry
{
    const char* id; // the key of the stored state, of host automation and of the editor's attachments
    const char* name;
    ParameterType type;
    float start; // continuous: the range; choice: 0 to the last item's index
    float end;
    float interval;
    float skew;
    float defaultValue; // in the parameter's own values: toggle 0 or 1, choice an item index
    ParameterTarget target;
    int control; // for a circuitControl: the control::Index it sets; else -1
};

// Every id carries this version hint.
constexpr int parameterVersionHint = 1;

// What the circuit takes for a parameter's value: a jack's item index counts
// from 0, the circuit numbers its jacks from 1; knobs and switches pass as they are.
constexpr double circuitValue (ParameterType type, double value)
{
    return type == ParameterType::choice ? value + 1.0 : value;
}

// The circuit controls' parameters default to the circuit's own defaults.
namespace parameterRows
{
constexpr ParameterEntry knob (const char* id, const char* name, control::Index drives)
{
    return { id, name, ParameterType::continuous, 0.0f, 1.0f, 0.0001f, 1.0f, (float) defaultControls[(size_t) drives],
             ParameterTarget::circuitControl, drives };
}

constexpr ParameterEntry circuitSwitch (const char* id, const char* name, control::Index drives)
{
    return { id, name, ParameterType::toggle, 0.0f, 1.0f, 1.0f, 1.0f, (float) defaultControls[(size_t) drives],
             ParameterTarget::circuitControl, drives };
}

// Items "1" to "3", the jack's number; the value is the item index.
constexpr ParameterEntry jack (const char* id, const char* name, control::Index drives)
{
    return { id, name, ParameterType::choice, 0.0f, 2.0f, 1.0f, 1.0f, (float) (defaultControls[(size_t) drives] - 1.0),
             ParameterTarget::circuitControl, drives };
}
} // namespace parameterRows

constexpr std::array<ParameterEntry, 17> parameterTable {
    parameterRows::knob ("ch1Volume", "Channel 1 Volume", control::ch1Volume),
    parameterRows::knob ("ch1Bass", "Channel 1 Bass", control::ch1Bass),
    parameterRows::knob ("ch1Treble", "Channel 1 Treble", control::ch1Treble),
    parameterRows::knob ("ch2Volume", "Channel 2 Volume", control::ch2Volume),
    parameterRows::knob ("ch2Bass", "Channel 2 Bass", control::ch2Bass),
    parameterRows::knob ("ch2Treble", "Channel 2 Treble", control::ch2Treble),
    parameterRows::circuitSwitch ("brilliance", "Brilliance", control::brilliance),
    parameterRows::circuitSwitch ("standby", "Standby", control::standby),
    parameterRows::knob ("tremSpeed", "Tremolo Speed", control::tremSpeed),
    parameterRows::knob ("tremIntensity", "Tremolo Intensity", control::tremIntensity),
    parameterRows::circuitSwitch ("tunerOn", "Tuner On", control::tunerOn),
    parameterRows::knob ("tunerVolume", "Tuner Volume", control::tunerVolume),
    parameterRows::knob ("tunerFrequency", "Tuner Frequency", control::tunerFrequency),
    parameterRows::jack ("jack1", "Channel 1 Jack", control::jack1),
    parameterRows::jack ("jack2", "Channel 2 Jack", control::jack2),
    ParameterEntry { "outputTrim", "Output Trim (not on schematic)", ParameterType::continuous,
                     -24.0f, 12.0f, 0.01f, 1.0f, 0.0f, ParameterTarget::outputTrim, -1 },
    ParameterEntry { "cabinet", "Cabinet (not on schematic)", ParameterType::toggle,
                     0.0f, 1.0f, 1.0f, 1.0f, 1.0f, ParameterTarget::cabinet, -1 },
};

constexpr int parameterCount = (int) parameterTable.size();

// The position in parameterTable of the parameter that drives a circuit
// control, or the output trim or the cabinet switch; -1 for none.
constexpr int parameterIndex (control::Index drives)
{
    for (int i = 0; i < parameterCount; ++i)
        if (parameterTable[(size_t) i].target == ParameterTarget::circuitControl && parameterTable[(size_t) i].control == drives)
            return i;
    return -1;
}

constexpr int parameterIndex (ParameterTarget target)
{
    for (int i = 0; i < parameterCount; ++i)
        if (parameterTable[(size_t) i].target == target)
            return i;
    return -1;
}

// How many items a choice offers.
constexpr int choiceItemCount (const ParameterEntry& entry)
{
    return (int) entry.end + 1;
}

namespace parameterChecks
{
constexpr bool eachControlHasOneParameter()
{
    for (int c = 0; c < controlCount; ++c)
    {
        int driving = 0;
        for (const auto& entry : parameterTable)
            driving += entry.target == ParameterTarget::circuitControl && entry.control == c ? 1 : 0;
        if (driving != 1)
            return false;
    }
    return true;
}

// Each circuit control's default, read back as the chain reads it, is the
// circuit's own exactly: only then does the chain find the circuit at its
// stored rest, untouched, when every control is at its default.
constexpr bool defaultsAreTheCircuits()
{
    for (const auto& entry : parameterTable)
        if (entry.target == ParameterTarget::circuitControl
            && circuitValue (entry.type, (double) entry.defaultValue) != defaultControls[(size_t) entry.control])
            return false;
    return true;
}

constexpr bool onlyOne (ParameterTarget target)
{
    int count = 0;
    for (const auto& entry : parameterTable)
        count += entry.target == target ? 1 : 0;
    return count == 1;
}
} // namespace parameterChecks

static_assert (parameterChecks::eachControlHasOneParameter(), "every circuit control needs exactly one parameter");
static_assert (parameterChecks::defaultsAreTheCircuits(), "a circuit control's parameter defaults to the circuit's default");
static_assert (parameterChecks::onlyOne (ParameterTarget::outputTrim) && parameterChecks::onlyOne (ParameterTarget::cabinet),
               "one trim and one cabinet switch");

} // namespace tovek
