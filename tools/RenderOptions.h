#pragma once

// Command line of the offline host:
//
//   tovek_render INPUT OUTPUT [--block N] [--set ID=VALUE]... [--ir FILE] [--tail SECONDS] [--align]
//   tovek_render --help | -h
//
// --ir loads an impulse-response file into the cabinet; --tail appends that
// much silence to the input; --align removes the reported latency from the
// start of the output (rendering that much longer), so output and input line up.
//
// VALUE is the parameter's own value: 0..1 for knobs, 0 or 1 for switches,
// the item index 0..2 for the jack selectors, decibels for "outputTrim".
// Every word that starts with a dash is an option; --help lists them all
// with the parameters.

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

// The highest input rate rendered: 768 kHz, the most any audio interface or
// host runs at. The circuit runs at four times the rate and the cabinet's
// response is resampled to it, so the work and the memory grow with it: a
// header forged to declare 2 GHz asks for 13 GB and a minute and a half for
// a file of a few hundred bytes.
constexpr double highestRenderRate = 768000.0;

// A --set: the parameter's id and its value, as read and as typed (for a
// refusal to quote).
struct ParameterSetting
{
    juce::String id;
    double value;
    juce::String typed;
};

struct RenderOptions
{
    juce::File input;
    juce::File output;
    int blockSize = 512;
    std::vector<ParameterSetting> settings; // in command order
    juce::File impulse;                                   // empty: the built-in cabinet response
    double tailSeconds = 0.0;                             // silence appended to the input
    bool alignToInput = false;                            // remove the latency from the output
    bool usageRequested = false;                          // --help or -h: print the usage, render nothing
};

// Returns the options, or nullopt with a one-line reason in `error`. A request
// for help returns at once with only `usageRequested` set.
std::optional<RenderOptions> parseRenderOptions (const juce::StringArray& arguments, juce::String& error);

const char* renderUsage();
