#pragma once

// The panel's controls as one table, a row per control: the parameter it is
// attached to, its name, caption or text, tooltip and place. The editor builds,
// attaches and lays out its controls from these rows, in their order, which
// is also the order of the editor's children; the drawing puts the channel
// sections where the channel rows put their controls.

#include "ParameterTable.h"

#include <array>
#include <cstddef>

namespace panel
{

// The panel's one size: it is not resizable.
constexpr int width = 1100;
constexpr int height = 700;

// The two channel sections are drawn and laid out alike, channel 2's this
// far to the right of channel 1's: headers, jack selectors and knobs.
constexpr int channelCount = 2;
constexpr int channelOffset = 522;

constexpr int channelShift (int channel) { return channel * channelOffset; }

struct Place
{
    int x, y, width, height;
};

enum class Kind
{
    knob,         // a rotary knob with its caption below it
    toggle,       // a switch
    jackSelector, // a channel's input-jack choice
};

struct ControlRow
{
    Kind kind;
    int parameter;       // its position in tovek::parameterTable
    const char* name;    // a knob's or selector's name and title; a switch has none
    const char* text;    // a knob's caption, a switch's text; a selector shows its items
    const char* tooltip; // a knob's is its name followed by knobHint
    Place bounds;
    Place captionBounds; // knobs only
};

// What every knob's tooltip adds to its name.
constexpr const char* knobHint = ". Drag to turn; double-click to reset. Shift-drag for fine adjustment.";

constexpr const char* jackTooltip = "Select the channel's input-jack network as drawn on the schematic.";

namespace rows
{
namespace control = tovek::control;
using tovek::parameterIndex;
using tovek::ParameterTarget;

// Knob n of a channel section, from the left; captions start 6 pixels left
// of their knob and are 12 wider.
constexpr Place channelKnob (int channel, int n) { return { 80 + channelShift (channel) + 146 * n, 153, 122, 139 }; }
constexpr Place channelCaption (int channel, int n) { return { 74 + channelShift (channel) + 146 * n, 296, 134, 22 }; }
constexpr Place channelJack (int channel) { return { 437 + channelShift (channel), 111, 81, 27 }; }

constexpr ControlRow knob (int parameter, const char* name, const char* caption, Place bounds, Place captionBounds)
{
    return { Kind::knob, parameter, name, caption, nullptr, bounds, captionBounds };
}

constexpr ControlRow channelKnobRow (int channel, int n, int parameter, const char* name, const char* caption)
{
    return knob (parameter, name, caption, channelKnob (channel, n), channelCaption (channel, n));
}

constexpr ControlRow toggle (int parameter, const char* text, const char* tooltip, Place bounds)
{
    return { Kind::toggle, parameter, "", text, tooltip, bounds, {} };
}

constexpr ControlRow jack (int parameter, const char* name, Place bounds)
{
    return { Kind::jackSelector, parameter, name, "", jackTooltip, bounds, {} };
}

// The lower sections' captions start on their knob's last pixel row, which
// stays the knob's since captions take no clicks.
constexpr std::array<ControlRow, 17> controls {
    channelKnobRow (0, 0, parameterIndex (control::ch1Volume), "Channel 1 volume", "VOLUME"),
    channelKnobRow (0, 1, parameterIndex (control::ch1Bass), "Channel 1 bass", "BASS"),
    channelKnobRow (0, 2, parameterIndex (control::ch1Treble), "Channel 1 treble", "TREBLE"),
    channelKnobRow (1, 0, parameterIndex (control::ch2Volume), "Channel 2 volume", "VOLUME"),
    channelKnobRow (1, 1, parameterIndex (control::ch2Bass), "Channel 2 bass", "BASS"),
    channelKnobRow (1, 2, parameterIndex (control::ch2Treble), "Channel 2 treble", "TREBLE"),
    knob (parameterIndex (control::tremSpeed), "Tremolo speed", "SPEED",
          { 257, 393, 120, 138 }, { 251, 530, 132, 22 }),
    knob (parameterIndex (control::tremIntensity), "Tremolo intensity", "INTENSITY",
          { 390, 393, 120, 138 }, { 384, 530, 132, 22 }),
    knob (parameterIndex (control::tunerVolume), "Tuner volume", "VOLUME",
          { 570, 393, 120, 138 }, { 564, 530, 132, 22 }),
    knob (parameterIndex (control::tunerFrequency), "Tuner frequency", "FREQUENCY",
          { 715, 393, 120, 138 }, { 709, 530, 132, 22 }),
    knob (parameterIndex (ParameterTarget::outputTrim), "Output trim, not on the schematic", "OUTPUT TRIM",
          { 913, 393, 120, 138 }, { 901, 530, 144, 22 }),

    toggle (parameterIndex (control::brilliance), "Brilliance",
            "The brilliance switch drawn in the final preamp stage.", { 52, 399, 160, 40 }),
    toggle (parameterIndex (control::standby), "Standby",
            "Engage the drawn standby connection to mute the input drive; the circuit's supply residual remains.",
            { 52, 466, 160, 40 }),
    toggle (parameterIndex (control::tunerOn), "Tuner on",
            "Sound the built-in pitch-reference oscillator. It can sound without an input signal.", { 731, 341, 133, 29 }),
    toggle (parameterIndex (ParameterTarget::cabinet), "Cabinet",
            "Acoustic cabinet, not on the schematic. Bypass leaves the electrical speaker load connected.",
            { 53, 605, 138, 35 }),

    jack (parameterIndex (control::jack1), "Channel 1 input jack", channelJack (0)),
    jack (parameterIndex (control::jack2), "Channel 2 input jack", channelJack (1)),
};
} // namespace rows

using rows::controls;

// The cabinet strip's controls, which no parameter drives.
constexpr Place impulseNamePlace { 205, 613, 578, 26 };
constexpr Place loadImpulsePlace { 804, 608, 123, 31 };
constexpr Place defaultImpulsePlace { 939, 608, 105, 31 };

constexpr std::size_t countOf (Kind kind)
{
    std::size_t count = 0;
    for (const auto& row : controls)
        if (row.kind == kind)
            ++count;
    return count;
}

// A row's place among the rows of its kind: the index of its control in the
// editor's knobs, switches or jack selectors.
constexpr std::size_t slotOf (std::size_t row)
{
    std::size_t slot = 0;
    for (std::size_t r = 0; r < row; ++r)
        if (controls[r].kind == controls[row].kind)
            ++slot;
    return slot;
}

namespace checks
{
// Each parameter has at most one control, and every control a parameter.
constexpr bool eachParameterOnce()
{
    for (std::size_t a = 0; a < controls.size(); ++a)
    {
        if (controls[a].parameter < 0 || controls[a].parameter >= tovek::parameterCount)
            return false;
        for (std::size_t b = a + 1; b < controls.size(); ++b)
            if (controls[a].parameter == controls[b].parameter)
                return false;
    }
    return true;
}

// A switch drives a toggle parameter, a selector a choice, a knob a continuous one.
constexpr bool kindsMatchTheirParameters()
{
    for (const auto& row : controls)
    {
        const auto type = tovek::parameterTable[(std::size_t) row.parameter].type;
        const auto expected = row.kind == Kind::knob     ? tovek::ParameterType::continuous
                              : row.kind == Kind::toggle ? tovek::ParameterType::toggle
                                                         : tovek::ParameterType::choice;
        if (type != expected)
            return false;
    }
    return true;
}
} // namespace checks

static_assert (checks::eachParameterOnce(), "every control is attached to its own parameter");
static_assert (checks::kindsMatchTheirParameters(), "a control's kind fits its parameter's type");
static_assert (controls.size() == (std::size_t) tovek::parameterCount, "every parameter has its control on the panel");

} // namespace panel
