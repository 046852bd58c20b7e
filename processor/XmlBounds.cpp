#include "XmlBounds.h"

#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace tovek
{
namespace
{
bool isSpace (char c) { return c == ' ' || (c >= 9 && c <= 13); }

// The parser's identifier characters, as far as ASCII goes; a byte above
// ASCII in a name is refused, since whether the parser takes it as a letter
// depends on the locale.
bool isNameChar (char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == ':' || c == '.';
}

bool isDecimalDigit (char c) { return c >= '0' && c <= '9'; }
char lowerCase (char c) { return c >= 'A' && c <= 'Z' ? (char) (c - 'A' + 'a') : c; }
bool isHexDigit (char c) { return isDecimalDigit (c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The parser steps over a lead byte and as many bytes after it as the lead
// announces, without looking at them, and decodes a lone continuation byte as
// the ASCII character of its low seven bits: '<' could hide in either. Each
// lead must therefore be followed by its continuation bytes and decode to a
// character beyond ASCII (no over-long '<' or quote), and no continuation
// byte may stand alone. Returns the end of the text the parser reads (its
// first zero byte), or nullptr when the text is refused.
const char* endOfUtf8Text (const char* text, std::size_t size)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (text);

    for (std::size_t i = 0; i < size;)
    {
        const unsigned lead = bytes[i];
        if (lead == 0)
            return text + i;
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        if (lead < 0xc0)
            return nullptr;

        const int extra = lead < 0xe0 ? 1 : lead < 0xf0 ? 2 : 3;
        if (size - i <= (std::size_t) extra)
            return nullptr;

        unsigned decoded = lead & (0x7fu >> extra); // the parser's own mask
        for (int k = 1; k <= extra; ++k)
        {
            if ((bytes[i + (std::size_t) k] & 0xc0) != 0x80)
                return nullptr;
            decoded = (decoded << 6) | (bytes[i + (std::size_t) k] & 0x3f);
        }
        if (decoded < 0x80)
            return nullptr;
        i += (std::size_t) extra + 1;
    }
    return text + size;
}

class Scan
{
public:
    Scan (const char* start, const char* finish, const XmlBounds& b, bool valuesAreDocuments)
        : p (start), end (finish), bounds (b), checkValues (valuesAreDocuments)
    {
    }

    bool document()
    {
        skipSpace();
        if (startsWith ("<?xml") && ! skipPast (2, "?>"))
            return false;

        bool rootSeen = false;

        while (p < end)
        {
            if (*p != '<')
            {
                if ((depth == 0 || ! bounds.textBetweenTags) && ! isSpace (*p))
                    return false; // text outside the root, or where none is written
                if (*p != '&')
                    ++p;
                else if (! entity (nullptr))
                    return false;
                continue;
            }

            if (startsWith ("<!--"))
            {
                if (! skipPast (4, "-->"))
                    return false;
            }
            else if (startsWith ("<![CDATA["))
            {
                if (depth == 0 || ! bounds.textBetweenTags || ! skipPast (9, "]]>"))
                    return false;
            }
            else if (p + 1 < end && (p[1] == '!' || p[1] == '?'))
            {
                // A document type declaration, or a processing instruction
                // inside the document, which the parser may loop on for ever.
                return false;
            }
            else if (p + 1 < end && p[1] == '/')
            {
                // The parser ends the open element at any closing tag,
                // whatever its name, at the first '>'.
                if (depth == 0 || ! skipPast (2, ">"))
                    return false;
                --depth;
            }
            else
            {
                if (depth == 0 && rootSeen)
                    return false; // a second root
                rootSeen = true;
                if (! startTag())
                    return false;
            }
        }

        return rootSeen && depth == 0;
    }

private:
    bool startsWith (std::string_view s) const
    {
        return (std::size_t) (end - p) >= s.size() && std::memcmp (p, s.data(), s.size()) == 0;
    }

    // Steps over the opening of the given length and then past the first
    // terminator after it.
    bool skipPast (std::size_t opening, std::string_view terminator)
    {
        const std::string_view rest (p + opening, (std::size_t) (end - p) - opening);
        const auto at = rest.find (terminator);
        if (at == std::string_view::npos)
            return false;
        p += opening + at + terminator.size();
        return true;
    }

    void skipSpace()
    {
        while (p < end && isSpace (*p))
            ++p;
    }

    bool name()
    {
        const auto* start = p;
        while (p < end && isNameChar (*p))
            ++p;
        return p != start;
    }

    // The forms the parser reads as the text they stand for: the five named
    // entities (in any letter case, as it compares them) and character
    // references. It reads any other name up to the next ';' anywhere ahead,
    // past quotes and tags, so those are refused. The decoded character goes
    // to decoded when it is given; one beyond ASCII stands as any such
    // character, which is all that matters to the structure.
    bool entity (std::string* decoded)
    {
        static constexpr std::pair<std::string_view, char> named[] = {
            { "amp;", '&' }, { "quot;", '"' }, { "apos;", '\'' }, { "lt;", '<' }, { "gt;", '>' },
        };

        ++p; // the '&'
        for (const auto& [text, character] : named)
        {
            if ((std::size_t) (end - p) < text.size())
                continue;
            bool same = true;
            for (std::size_t i = 0; i < text.size() && same; ++i)
                same = lowerCase (p[i]) == text[i];
            if (same)
            {
                p += text.size();
                if (decoded != nullptr)
                    decoded->push_back (character);
                return true;
            }
        }

        if (p >= end || *p != '#')
            return false;
        ++p;

        // Seven decimal or six hexadecimal digits reach past the last
        // character; the parser reads up to twelve and eight.
        const bool hex = p < end && (*p == 'x' || *p == 'X');
        if (hex)
            ++p;
        unsigned long code = 0;
        int digits = 0;
        while (p < end && (hex ? isHexDigit (*p) : isDecimalDigit (*p)) && digits < (hex ? 6 : 7))
        {
            const int value = isDecimalDigit (*p) ? *p - '0' : (*p | 0x20) - 'a' + 10;
            code = code * (hex ? 16u : 10u) + (unsigned long) value;
            ++digits;
            ++p;
        }
        if (digits == 0 || p >= end || *p != ';')
            return false;
        ++p;

        if (decoded != nullptr && code != 0)
            decoded->append (code < 0x80 ? std::string (1, (char) code) : std::string ("\xc2\x80"));
        return true;
    }

    // From '<' to the '>' or "/>" that ends the tag, as the parser reads it:
    // a name after optional white space, then attributes of the form
    // name = "value" or name = 'value'.
    bool startTag()
    {
        ++p;
        skipSpace();
        if (! name() || ++elements > bounds.maxElements)
            return false;

        int attributesHere = 0;

        for (;;)
        {
            skipSpace();
            if (p >= end)
                return false;

            if (*p == '/')
            {
                if (p + 1 >= end || p[1] != '>')
                    return false;
                p += 2;
                return depth + 1 <= bounds.maxDepth; // an empty element is a level too
            }

            if (*p == '>')
            {
                ++p;
                return ++depth <= bounds.maxDepth;
            }

            if (! name())
                return false;
            skipSpace();
            if (p >= end || *p != '=')
                return false;
            ++p;
            skipSpace();
            if (p >= end || (*p != '"' && *p != '\''))
                return false;
            if (! quotedValue() || ++attributesHere > bounds.maxAttributesPerElement || ++attributes > bounds.maxAttributes)
                return false;
        }
    }

    bool quotedValue()
    {
        const char quote = *p++;
        std::string decoded;
        auto* into = checkValues ? &decoded : nullptr;

        while (p < end && *p != quote)
        {
            if (*p == '&')
            {
                if (! entity (into))
                    return false;
            }
            else
            {
                if (into != nullptr)
                    into->push_back (*p);
                ++p;
            }
        }
        if (p >= end)
            return false;
        ++p;

        if (into == nullptr)
            return true;

        const auto first = decoded.find_first_not_of (" \t\n\v\f\r");
        return first == std::string::npos || decoded[first] != '<'
            || isWithinXmlBounds (decoded.data(), decoded.size(), bounds, false);
    }

    const char* p;
    const char* const end;
    const XmlBounds& bounds;
    const bool checkValues;
    int depth = 0;
    int elements = 0;
    int attributes = 0;
};
} // namespace

bool isWithinXmlBounds (const char* text, std::size_t size, const XmlBounds& bounds, bool attributeValuesAreDocuments)
{
    if (text == nullptr || size > bounds.maxBytes)
        return false;

    const auto* end = endOfUtf8Text (text, size);
    return end != nullptr && Scan (text, end, bounds, attributeValuesAreDocuments).document();
}

} // namespace tovek
