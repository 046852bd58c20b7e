#include "PanelStyle.h"

namespace
{
    const juce::String& panelTypefaceName()
    {
        // Which families are installed cannot change while the program runs,
        // so the machine is asked only once.
        static const juce::String name = juce::Font::findAllTypefaceNames().contains ("Arial")
                                             ? juce::String ("Arial")
                                             : juce::String ("Liberation Sans");
        return name;
    }
}

juce::Font panelFont (float height, bool bold)
{
    return juce::Font (panelTypefaceName(), height, bold ? juce::Font::bold : juce::Font::plain);
}
