/*
 * Turns the offline host's arguments into RenderOptions in one pass. --help or -h returns at once;
 * words with no dash are collected as the input and output; the options that take a value consume
 * the next word. Each number goes through parseNumber, which accepts only plain decimal text. The
 * first error ends the parse with its reason in `error`. When an option is given twice the later
 * value is kept, except --set, which adds to a list.
 */
#include "RenderOptions.h"

#include <cmath>

namespace
{
// 1 << 20 is 1048576, the bound the help text gives.
constexpr int largestBlockSize = 1 << 20;
constexpr double longestTailSeconds = 600.0;

// Whole text must be a decimal number: an optional sign, digits with at most
// one point, and an optional decimal exponent ("1e3"). "0.8x", "" and what
// strtod would take besides (hexadecimal "0x400", "0x1p3", "inf", "nan")
// are refused rather than read as something the user did not write.
// Spaces around it are passed over.
std::optional<double> parseNumber (const juce::String& text)
{
    const auto trimmed = text.trim().toStdString();
    const auto digitsFrom = [&trimmed] (size_t at)
    {
        while (at < trimmed.size() && trimmed[at] >= '0' && trimmed[at] <= '9')
            ++at;
        return at;
    };

    // Skips one leading sign. Trace "-3.5e2": at is 1, the whole part ends at 2, the point makes
    // end 4, two digits; the exponent runs to the end, so strtod gives -350.
    const size_t at = ! trimmed.empty() && (trimmed[0] == '+' || trimmed[0] == '-') ? 1 : 0;
    const auto wholeEnd = digitsFrom (at);
    const bool pointed = wholeEnd < trimmed.size() && trimmed[wholeEnd] == '.';
    auto end = pointed ? digitsFrom (wholeEnd + 1) : wholeEnd;
    // Digits on both sides of the point count, so ".5" and "5." pass and a lone "." is refused.
    const auto digits = (wholeEnd - at) + (pointed ? end - wholeEnd - 1 : 0);
    if (digits == 0)
        return std::nullopt;
    if (end < trimmed.size() && (trimmed[end] == 'e' || trimmed[end] == 'E'))
    {
        const auto exponent = end + 1 < trimmed.size() && (trimmed[end + 1] == '+' || trimmed[end + 1] == '-') ? end + 2 : end + 1;
        end = digitsFrom (exponent);
        // An "e" with no digits after it, as in "1e" or "1e+", is refused.
        if (end == exponent)
            return std::nullopt;
    }
    if (end != trimmed.size())
        return std::nullopt;

    const double value = std::strtod (trimmed.c_str(), nullptr);
    // Text that passes the format can still overflow: "1e999" becomes infinity and is refused.
    if (! std::isfinite (value))
        return std::nullopt;
    return value;
}

juce::File fileFromArgument (const juce::String& path)
{
    // A relative name is taken from the current working directory.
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

        // Help wins only if no earlier word has already failed; a bad option before it returns its
        // error first.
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

        // Any other double-dash word, including a lone "--", is refused.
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

        // The next word is taken as the value whatever it is, even another option such as
        // "--align".
        const auto value = arguments[++i];

        if (argument == "--block")
        {
            const auto number = parseNumber (value);
            // Decimal text is accepted if it is a whole number: "1e3" gives 1000, while "2.5" and
            // "0" are refused.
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
            // The id stops at the first '=', so "a=b=1" reads the value "b=1", which is not a
            // number and is refused.
            if (! value.contains ("=") || id.isEmpty() || ! number)
            {
                error = "--set wants ID=VALUE with a finite number, not \"" + value + "\"";
                return std::nullopt;
            }
            // The typed text is kept trimmed so that a later refusal can quote it. Each --set is
            // kept, even a repeated id, in command order.
            options.settings.push_back ({ id, *number, value.fromFirstOccurrenceOf ("=", false, false).trim() });
        }
        else if (argument == "--ir")
        {
            // The file is not checked here; whether it opens is left to the code that loads it.
            options.impulse = fileFromArgument (value);
        }
        else if (argument == "--tail")
        {
            const auto number = parseNumber (value);
            // Both ends are allowed: 0 adds no tail, 600 is the longest.
            if (! number || *number < 0 || *number > longestTailSeconds)
            {
                error = "--tail wants seconds from 0 to " + juce::String (longestTailSeconds) + ", not \"" + value + "\"";
                return std::nullopt;
            }
            options.tailSeconds = *number;
        }
    }

    // An option's value is never counted, since its word was consumed.
    if (positional.size() != 2)
    {
        error = "expected an input and an output file, got " + juce::String (positional.size()) + " file arguments";
        return std::nullopt;
    }

    // A name ending in a slash is a folder's: never a file, whatever is there.
    if (positional[1].endsWith ("/"))
    {
        error = "the output \"" + positional[1] + "\" ends in '/', the name of a directory; give the output a file name";
        return std::nullopt;
    }

    // Both names are resolved only after every word has been checked.
    options.input = fileFromArgument (positional[0]);
    options.output = fileFromArgument (positional[1]);
    return options;
}
