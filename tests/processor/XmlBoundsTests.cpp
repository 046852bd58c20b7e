// The look at outside XML before JUCE's parser is given it: each bound holds
// exactly, each construct the parser would read another way is refused, and
// whatever is let through is, as the parser builds it, within the bounds.

#include "XmlBounds.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <string>

namespace
{
// Small bounds, so that each can be reached in a line of text.
constexpr tovek::XmlBounds small { 120, 3, 6, 3, 8, true };

// Checks text against the small bounds, which allow a depth of 3, 6 elements, 3 attributes on one
// element, 8 in all and 120 bytes. The pointer and size are passed instead of a C string, so a NUL
// byte in the text is looked at like any other byte.
bool within (const std::string& text, bool valuesAreDocuments = false)
{
    return tovek::isWithinXmlBounds (text.data(), text.size(), small, valuesAreDocuments);
}

TEST (XmlBoundsTest, EachBoundHoldsExactly)
{
    // Each text at the bound is one step short of the text beyond it: 3 + 3 + 2 attributes pass
    // where 3 + 3 + 3 fail, and 3 + 113 + 4 = 120 bytes pass where 121 fail.
    const std::tuple<const char*, std::string, std::string> cases[] = {
        { "depth", "<r><a><b/></a></r>", "<r><a><b><c/></b></a></r>" },
        { "elements", "<r><a/><a/><a/><a/><a/></r>", "<r><a/><a/><a/><a/><a/><a/></r>" },
        { "attributes on one element", "<r a='1' b='2' c='3'/>", "<r a='1' b='2' c='3' d='4'/>" },
        { "attributes in all", "<r a='1' b='2' c='3'><s a='1' b='2' c='3'/><t a='1' b='2'/></r>",
          "<r a='1' b='2' c='3'><s a='1' b='2' c='3'/><t a='1' b='2' c='3'/></r>" },
        { "length", "<r>" + std::string (120 - 7, 'x') + "</r>", "<r>" + std::string (120 - 6, 'x') + "</r>" },
    };

    for (const auto& [what, atTheBound, beyond] : cases)
    {
        SCOPED_TRACE (what);
        EXPECT_TRUE (within (atTheBound));
        EXPECT_FALSE (within (beyond));
    }
}

TEST (XmlBoundsTest, WhatTheWriterWritesIsLetThrough)
{
    // Declarations, the five named entities, numeric references, whitespace inside tags and around
    // '=', comments, CDATA, multi-byte UTF-8 and entity names in capitals must all be let through.
    for (const char* text : {
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <r a=\"&amp;&quot;&lt;&gt;&apos;&#9;&#10;&#233;\"/>",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<r>\n  <a b = 'c'/>\n</r>\n",
             "<r>text &amp; more<!-- note --><![CDATA[<x>]]></r>",
             "<r\n/>",
             "< r></r >",
             "<r a=\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb8\"/>",
             "<r a='&#x1F3B8;' b='&AMP;'/>",
         })
    {
        SCOPED_TRACE (text);
        EXPECT_TRUE (within (text));
    }
}

TEST (XmlBoundsTest, WhatTheParserWouldReadAnotherWayIsRefused)
{
    // Every text is short and shallow, far inside the numeric bounds, so each refusal comes from
    // the construct named; the cut texts end inside a tag, value or comment.
    const std::pair<const char*, std::string> cases[] = {
        { "a document type declaration", "<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>" },
        { "a processing instruction in the root", "<r><?x?>t</r>" },
        { "a processing instruction before the root", "<?x?><r/>" },
        { "an unknown entity", "<r>&e;</r>" },
        { "an ampersand alone", "<r>a & b</r>" },
        { "a character reference of eight digits", "<r>&#12345678;</r>" },
        { "a character reference without digits", "<r>&#x;</r>" },
        { "a quote without '='", "<r a\"x\"/>" },
        { "a value without quotes", "<r a=x/>" },
        { "a comment inside a tag", "<r <!-- c --> a='1'/>" },
        { "'<' inside a tag", "<r a='1' <b/>" },
        { "a name beyond ASCII", "<r\xc3\xa9/>" },
        { "a lead byte without its continuation", "<r a='\xe2<'/>" },
        { "a lone continuation byte", "<r>\xbc" "a/></r>" },
        { "an over-long '<'", "<r>\xc0\xbc" "a/></r>" },
        { "a lead byte at the end", "<r/>\xf0" },
        { "text before the root", "x<r/>" },
        { "text after the root", "<r/>x" },
        { "a second root", "<r/><r/>" },
        { "CDATA outside the root", "<![CDATA[x]]><r/>" },
        { "a closing tag outside the root", "</r><r/>" },
        { "an unclosed root", "<r>" },
        { "a cut value", "<r a='1" },
        { "a cut comment", "<r><!-- c </r>" },
        { "no root", "<?xml version=\"1.0\"?>" },
        { "nothing", "" },
    };

    for (const auto& [what, text] : cases)
    {
        SCOPED_TRACE (what);
        EXPECT_FALSE (within (text));
    }
}

// The standalone program's settings keep values that are XML as attribute
// text, which JUCE parses again: such a value must be within the bounds too.
TEST (XmlBoundsTest, ValuesHoldingXmlAreLookedAtWhereAsked)
{
    // The outer document is two levels deep, but the value read with its entities is four deep:
    // let through while values are not looked at, refused once they are.
    const std::string deepValue = "<P><V v=' &lt;a&gt;&lt;b&gt;&lt;c&gt;&lt;d/&gt;&lt;/c&gt;&lt;/b&gt;&lt;/a&gt;'/></P>";
    EXPECT_TRUE (within (deepValue, false));
    EXPECT_FALSE (within (deepValue, true));

    // &#60; reads as '<', so the value begins with a document type declaration.
    const std::string typeInValue = "<P><V v='&#60;!DOCTYPE a&gt;&lt;a/&gt;'/></P>";
    EXPECT_FALSE (within (typeInValue, true));

    for (const char* plain : { "<P><V v='/path/with &lt;angle&gt; brackets'/></P>", "<P><V v='&lt;a/&gt;'/></P>", "<P><V v=''/></P>" })
    {
        SCOPED_TRACE (plain);
        EXPECT_TRUE (within (plain, true));
    }
}

// Whatever is let through, the parser builds within the bounds.
void measure (const juce::XmlElement& element, int depth, int& deepest, int& elements, int& attributes, int& widest)
{
    // Text nodes are children in JUCE's tree but not elements, so they add neither depth nor an
    // element.
    if (element.isTextElement())
        return;
    deepest = juce::jmax (deepest, depth);
    ++elements;
    attributes += element.getNumAttributes();
    widest = juce::jmax (widest, element.getNumAttributes());
    // The root is measured at depth 1, so '<r><a><b/></a></r>' gives 3, the depth bound.
    for (auto* child : element.getChildIterator())
        measure (*child, depth + 1, deepest, elements, attributes, widest);
}

TEST (XmlBoundsTest, MutatedTextLetThroughIsParsedWithinTheBounds)
{
    const std::string seeds[] = {
        "<?xml version=\"1.0\"?> <r a=\"1\"><p id='x' v=\"0.5\"/><q><s/></q></r>",
        "<r>t<!-- c --><![CDATA[d]]><a b='&lt;'/></r>",
    };
    // "(zero)" stands for a NUL byte, which a C string in this array cannot hold.
    const char* pieces[] = { "<a>", "</a>", "<a/>", "<!--", "-->", "\"", "'", "=", " b='1'", "&lt;", "&x;", "&#60;", "<?x?>",
                             "<![CDATA[", "]]>", "\xe2", "\xbc", "\xc0\xbc", "(zero)", " ", "/>", ">", "<" };

    // A fixed seed makes every run try the same texts, so a failure can be repeated.
    juce::Random random (20261217);
    int letThrough = 0;

    for (int i = 0; i < 20000; ++i)
    {
        auto text = seeds[i % 2];
        for (int round = 0, rounds = 1 + random.nextInt (4); round < rounds; ++round)
        {
            // at may equal the size, so an insertion can go at the very end; erasing there is not
            // possible, so that case falls to insertion.
            const auto at = (size_t) random.nextInt ((int) text.size() + 1);
            if (random.nextInt (3) == 0 && at < text.size())
                text.erase (at, (size_t) 1 + (size_t) random.nextInt (4));
            else
            {
                const auto piece = random.nextInt ((int) std::size (pieces));
                text.insert (at, std::string (pieces[piece]) == "(zero)" ? std::string (1, '\0') : std::string (pieces[piece]));
            }
        }

        if (! within (text))
            continue;

        ++letThrough;
        const auto xml = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));
        // Text let through may still fail JUCE's parse; only what it builds must be within the
        // bounds.
        if (xml == nullptr)
            continue;

        int deepest = 0, elements = 0, attributes = 0, widest = 0;
        measure (*xml, 1, deepest, elements, attributes, widest);
        ASSERT_LE (deepest, small.maxDepth) << text;
        ASSERT_LE (elements, small.maxElements) << text;
        ASSERT_LE (attributes, small.maxAttributes) << text;
        ASSERT_LE (widest, small.maxAttributesPerElement) << text;
    }

    EXPECT_GT (letThrough, 2000); // or the test proves little
}

} // namespace
