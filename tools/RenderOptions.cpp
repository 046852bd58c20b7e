#include "RenderOptions.h"

#include <cmath>

namespace
{
constexpr int largestBlockSize = 1 << 20;
constexpr double longestTailSeconds = 600.0;

// Whole text must be a number: "0.8x" or "" is refused rather than read as 0.
std::optional<double> parseNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return std::nullopt;

    const auto utf8 = trimmed.toStdString();
    char* end = nullptr;
    const double value = std::strtod (utf8.c_str(), &end);

    if (end != utf8.c_str() + utf8.size() || ! std::isfinite (value))
        return std::nullopt;

    return value;
}

juce::File fileFromArgument (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}
} // namespace

const char* renderUsage()
{
    return "usage: tovek_render INPUT.wav OUTPUT.wav [--block N] [--set ID=VALUE]... [--ir FILE] [--tail SECONDS] [--align]";
}

std::optional<RenderOptions> parseRenderOptions (const juce::StringArray& arguments, juce::String& error)
{
    RenderOptions options;
    juce::StringArray positional;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];

        if (argument == "--help" || argument == "-h")
        {
            RenderOptions help;
            help.usageRequested = true;
            return help;
        }

        // A word with a single dash is an option mistyped, never a file name.
        if (argument.startsWith ("-") && ! argument.startsWith ("--"))
        {
            error = "unknown option " + argument;
            return std::nullopt;
        }

        if (! argument.startsWith ("--"))
        {
            positional.add (argument);
            continue;
        }

        if (argument == "--align")
        {
            options.alignToInput = true;
            continue;
        }

        if (argument != "--block" && argument != "--set" && argument != "--ir" && argument != "--tail")
        {
            error = "unknown option " + argument;
            return std::nullopt;
        }

        if (i + 1 >= arguments.size())
        {
            error = argument + " needs a value";
            return std::nullopt;
        }

        const auto value = arguments[++i];

        if (argument == "--block")
        {
            const auto number = parseNumber (value);
            if (! number || *number < 1 || *number > largestBlockSize || *number != std::floor (*number))
            {
                error = "--block wants a whole number from 1 to " + juce::String (largestBlockSize) + ", not \"" + value + "\"";
                return std::nullopt;
            }
            options.blockSize = (int) *number;
        }
        else if (argument == "--set")
        {
            const auto id = value.upToFirstOccurrenceOf ("=", false, false).trim();
            const auto number = parseNumber (value.fromFirstOccurrenceOf ("=", false, false));
            if (! value.contains ("=") || id.isEmpty() || ! number)
            {
                error = "--set wants ID=VALUE with a finite number, not \"" + value + "\"";
                return std::nullopt;
            }
            options.settings.emplace_back (id, (float) *number);
        }
        else if (argument == "--ir")
        {
            options.impulse = fileFromArgument (value);
        }
        else if (argument == "--tail")
        {
            const auto number = parseNumber (value);
            if (! number || *number < 0 || *number > longestTailSeconds)
            {
                error = "--tail wants seconds from 0 to " + juce::String (longestTailSeconds) + ", not \"" + value + "\"";
                return std::nullopt;
            }
            options.tailSeconds = *number;
        }
    }

    if (positional.size() != 2)
    {
        error = "expected an input and an output file, got " + juce::String (positional.size()) + " file arguments";
        return std::nullopt;
    }

    options.input = fileFromArgument (positional[0]);
    options.output = fileFromArgument (positional[1]);
    return options;
}
