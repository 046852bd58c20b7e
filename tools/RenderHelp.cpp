/*
 * Builds the offline host's help text. renderHelp adds fixed lines for the usage, the input scale,
 * the jack voltage bounds (read from the tovek constants) and the options, then one line per
 * ranged parameter of the processor. Each parameter line joins valuesOf, the default in the
 * parameter's own values, and panelReading, which picks its wording by the parameter's dynamic
 * type. wholeValuesOf is also offered outside this file and uses listed to join its values.
 */
#include "RenderHelp.h"

#include "JackVoltageBound.h"
#include "RenderOptions.h"
#include "TovekEditor.h"

namespace
{
juce::String number (float value) { return juce::String (value); }

juce::String listed (const juce::StringArray& items)
{
    // Fewer than two items need no "or": none gives an empty text, one gives that item alone.
    // Example: {"0", "1", "2"} drops the last to give "0, 1" and becomes "0, 1 or 2".
    if (items.size() < 2)
        return items.joinIntoString ("");
    juce::StringArray head (items);
    head.remove (head.size() - 1);
    return head.joinIntoString (", ") + " or " + items[items.size() - 1];
}

// What the panel shows for a parameter: a switch is off or on, a selector
// shows its items' names, and a knob the text of its scale (a 0-to-1 knob
// reads 0 to 10, the trim reads decibels).
juce::String panelReading (const juce::RangedAudioParameter& parameter, float defaultValue)
{
    // A switch is tested before a selector, and either before the range, so each kind gets its own
    // wording rather than its numeric range.
    if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
        return "switch, 0 off, 1 on";

    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
        return "selector " + choice->choices[0] + " to " + choice->choices[choice->choices.size() - 1] + ", value 0 shows "
             + choice->choices[0];

    const auto& range = parameter.getNormalisableRange();
    // Only a range exactly from 0 to 1 uses the knob text; any other range is read as the trim.
    // Both converters are called through the same pointer, so they share one signature.
    const auto text = range.start == 0.0f && range.end == 1.0f ? &TovekEditor::knobValueToText : &TovekEditor::trimValueToText;
    return "knob " + text (range.start) + " to " + text (range.end) + ", default " + text (defaultValue);
}

juce::String valuesOf (const juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    const auto whole = wholeValuesOf (parameter);
    // A continuous parameter falls back to its two ends, such as "0 to 1".
    return whole.isNotEmpty() ? whole : number (range.start) + " to " + number (range.end);
}
} // namespace

juce::String wholeValuesOf (const juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    // The negated comparison also refuses an interval that is NaN, since any comparison with NaN
    // is false.
    if (! parameter.isDiscrete() || ! (range.interval > 0.0f))
        return {};

    juce::StringArray values;
    // Stops after 32 values so that a fine step cannot flood the help. Example: start 0, end 2,
    // interval 1 lists 0, 1 and 2.
    for (float value = range.start; value <= range.end && values.size() < 32; value += range.interval)
        values.add (number (value));
    return listed (values);
}

juce::String renderHelp (const juce::AudioProcessor& processor)
{
    // The bounds are read from their constants, so the text follows any change to them.
    const auto bound = juce::String (tovek::jackVoltageBound);
    const auto stepBound = juce::String (tovek::jackVoltageStepBound);
    const auto loudStepBound = juce::String (tovek::jackVoltageLoudStepBound);
    const auto loudLevel = juce::String (tovek::jackVoltageLoudLevel);
    // Divided by 1000 to match the "V per ms" wording of the text below.
    const auto guardSlope = juce::String (tovek::jackVoltageGuardSlope / 1000.0);
    const auto guardSeconds = juce::String (tovek::jackVoltageGuardSeconds);

    juce::StringArray lines;
    lines.add (renderUsage());
    lines.add ("       tovek_render --help | -h");
    lines.add ("");
    lines.add ("Runs INPUT.wav (mono or stereo) through the amplifier at the file's own sample rate and");
    // Cast to a whole number so the rate prints without a fraction.
    lines.add ("writes OUTPUT.wav as 32-bit float WAV with the same channels. Rates up to "
               + juce::String ((juce::int64) highestRenderRate) + " Hz are rendered.");
    lines.add ("Input samples are volts at the amplifier's input jacks: 1.0 (full scale) is 1 V, about the");
    lines.add ("peak of a hot guitar pickup. What reaches the circuit (at four times the file's rate) is held");
    lines.add ("within " + bound + " V and changes by at most " + stepBound + " V per sample there, " + loudStepBound + " V beyond "
               + loudLevel + " V;");
    lines.add ("for " + guardSeconds + " s after they last held a sample it stays within " + loudLevel + " V and changes by at most "
               + guardSlope + " V per ms.");
    lines.add ("No input within full scale comes near any of these bounds.");
    lines.add ("The output is written beside OUTPUT.wav and moved into place when complete: a render that");
    lines.add ("fails leaves OUTPUT.wav as it was. OUTPUT.wav must be a regular file you may write, a symbolic");
    lines.add ("link to one (the target is replaced) or not exist yet. The new file keeps the permissions (and,");
    lines.add ("where allowed, the owner) of the one it replaces; other names of that file (hard links) keep");
    lines.add ("the old contents.");
    lines.add ("Numbers are decimal: 512, 0.8, -3, 1e-2 (no hexadecimal, inf or nan).");
    lines.add ("");
    lines.add ("Options:");
    lines.add ("  --block N        processes in blocks of N samples (1 to 1048576, default 512), as a host would.");
    lines.add ("  --set ID=VALUE   sets a parameter to VALUE in its own values (below); repeat it for more parameters.");
    lines.add ("  --ir FILE        loads FILE (WAV, AIFF, FLAC or Ogg Vorbis) as the cabinet's impulse response.");
    lines.add ("  --tail SECONDS   renders that much (0 to 600) past the end of the input, for the decay to be heard.");
    lines.add ("  --align          removes the processor's latency from the start, so output and input line up.");
    lines.add ("  --help, -h       prints this text and renders nothing.");
    lines.add ("  A file name that starts with '-' is given as ./-name.");
    lines.add ("");
    lines.add ("Parameters (ID  values, default; what the panel shows):");

    // Parameters that are not ranged are skipped and get no line.
    for (auto* p : processor.getParameters())
        if (auto* parameter = dynamic_cast<const juce::RangedAudioParameter*> (p))
        {
            // The default is held from 0 to 1; converting it gives the same units that --set
            // takes.
            const auto defaultValue = parameter->convertFrom0to1 (parameter->getDefaultValue());
            // The ID is padded to 16 columns; a longer one is not cut and pushes the rest along.
            // The name is limited to 64 characters.
            lines.add ("  " + parameter->getParameterID().paddedRight (' ', 16) + valuesOf (*parameter) + ", default "
                       + number (defaultValue) + "; " + panelReading (*parameter, defaultValue) + " (" + parameter->getName (64)
                       + ")");
        }

    lines.add ("");
    lines.add ("Example:");
    lines.add ("  tovek_render guitar.wav amp.wav --set ch1Volume=0.8 --set brilliance=1 --set jack1=2 --tail 2 --align");
    // Lines are joined with newlines and no newline ends the last.
    return lines.joinIntoString ("\n");
}
