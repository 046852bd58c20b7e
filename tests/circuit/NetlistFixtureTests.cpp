// The four component tables against netlist-tables.txt, a plain transcription
// of the schematic's parts list kept beside this test. Every field of every
// row must match exactly: a capacitor ten times too small or a resistor on the
// wrong node changes the sound without breaking any invariant.

#include "Netlist.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace tovek;

namespace
{

// Each line: a kind, the row index, then the row's fields in table order.
// Numbers are read as the shortest decimal that names the stored double.
struct FixtureRow
{
    // The row index the line claims; coversTable checks it against the line's position among the
    // rows of its kind.
    int row = -1;
    std::vector<std::string> fields;
    // Counted from 1, including skipped blank and comment lines, so failure messages point at the
    // real line of the file.
    int line = 0;
};

// Groups the fixture's lines by their first word and keeps file order within each kind. If the
// file cannot be opened, a failure is recorded and an empty map comes back, which then fails the
// check for four kinds.
std::map<std::string, std::vector<FixtureRow>> readFixture()
{
    std::map<std::string, std::vector<FixtureRow>> rows;
    std::ifstream in (TOVEK_NETLIST_FIXTURE);
    EXPECT_TRUE (in.good()) << "cannot read " << TOVEK_NETLIST_FIXTURE;
    std::string text;
    for (int line = 1; std::getline (in, text); ++line)
    {
        if (text.empty() || text[0] == '#')
            continue;
        std::istringstream words (text);
        std::string kind;
        FixtureRow row;
        row.line = line;
        words >> kind >> row.row;
        for (std::string field; words >> field;)
            row.fields.push_back (field);
        // Any first word becomes a key, so a misspelt kind shows up as an extra key and fails the
        // count of four kinds.
        rows[kind].push_back (row);
    }
    return rows;
}

// The whole field must be consumed, so "12x" or "1.5" fails rather than being read as 12 or 1;
// std::stoi throws when no digits lead.
int32_t asInt (const std::string& field)
{
    std::size_t used = 0;
    const int value = std::stoi (field, &used);
    EXPECT_EQ (used, field.size()) << "not an integer: " << field;
    return value;
}

// The same whole-field rule applies. std::stod gives the nearest double, so the shortest decimal
// of a stored value reads back to exactly that value.
double asDouble (const std::string& field)
{
    std::size_t used = 0;
    const double value = std::stod (field, &used);
    EXPECT_EQ (used, field.size()) << "not a number: " << field;
    return value;
}

// The fixture's rows of one kind must be the rows 0..count-1, in order.
::testing::AssertionResult coversTable (const std::vector<FixtureRow>& rows, std::size_t count, std::size_t fieldCount)
{
    // The count is checked first, so a missing or extra row fails before any field is indexed.
    if (rows.size() != count)
        return ::testing::AssertionFailure() << rows.size() << " rows, the table has " << count;
    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        // For example, rows listed as 0, 2, 1 fail at position 1, naming the line that holds row
        // 2.
        if (rows[i].row != static_cast<int> (i))
            return ::testing::AssertionFailure() << "line " << rows[i].line << " holds row " << rows[i].row << ", expected " << i;
        // A fixed field count lets the test body index fields[0] up to fields[fieldCount - 1]
        // without going out of range.
        if (rows[i].fields.size() != fieldCount)
            return ::testing::AssertionFailure() << "line " << rows[i].line << " has " << rows[i].fields.size() << " fields";
    }
    return ::testing::AssertionSuccess();
}

} // namespace

TEST (NetlistTables, EveryFieldOfEveryRowMatchesTheTranscription)
{
    auto fixture = readFixture();
    // Asserting the size first means the lookups below cannot quietly insert an empty kind.
    ASSERT_EQ (fixture.size(), 4u) << "resistor, capacitor, triode and pentode rows";

    const auto& resistors = fixture["resistor"];
    ASSERT_TRUE (coversTable (resistors, resistorTable.size(), 6));
    for (const FixtureRow& r : resistors)
    {
        // This index stays in range because coversTable has proved the rows are exactly
        // 0..count-1.
        const ResistorEntry& entry = resistorTable[static_cast<std::size_t> (r.row)];
        SCOPED_TRACE ("resistor row " + std::to_string (r.row));
        EXPECT_EQ (entry.nodeA, asInt (r.fields[0]));
        EXPECT_EQ (entry.nodeB, asInt (r.fields[1]));
        // Doubles are compared exactly, so the fixture's decimal must name the very same stored
        // value; a capacitance or resistance off by one unit in the last place fails.
        EXPECT_EQ (entry.ohms, asDouble (r.fields[2]));
        EXPECT_EQ (entry.control, asInt (r.fields[3]));
        EXPECT_EQ (entry.taper, asInt (r.fields[4]));
        EXPECT_EQ (entry.potOhms, asDouble (r.fields[5]));
    }

    const auto& capacitors = fixture["capacitor"];
    ASSERT_TRUE (coversTable (capacitors, capacitorTable.size(), 3));
    for (const FixtureRow& c : capacitors)
    {
        const CapacitorEntry& entry = capacitorTable[static_cast<std::size_t> (c.row)];
        SCOPED_TRACE ("capacitor row " + std::to_string (c.row));
        EXPECT_EQ (entry.nodeA, asInt (c.fields[0]));
        EXPECT_EQ (entry.nodeB, asInt (c.fields[1]));
        EXPECT_EQ (entry.farads, asDouble (c.fields[2]));
    }

    const auto& triodes = fixture["triode"];
    ASSERT_TRUE (coversTable (triodes, triodeTable.size(), 3));
    for (const FixtureRow& t : triodes)
    {
        const TriodeEntry& entry = triodeTable[static_cast<std::size_t> (t.row)];
        SCOPED_TRACE ("triode row " + std::to_string (t.row));
        EXPECT_EQ (entry.plate, asInt (t.fields[0]));
        EXPECT_EQ (entry.grid, asInt (t.fields[1]));
        EXPECT_EQ (entry.cathode, asInt (t.fields[2]));
    }

    const auto& pentodes = fixture["pentode"];
    ASSERT_TRUE (coversTable (pentodes, pentodeTable.size(), 4));
    for (const FixtureRow& p : pentodes)
    {
        const PentodeEntry& entry = pentodeTable[static_cast<std::size_t> (p.row)];
        SCOPED_TRACE ("pentode row " + std::to_string (p.row));
        EXPECT_EQ (entry.plate, asInt (p.fields[0]));
        EXPECT_EQ (entry.grid, asInt (p.fields[1]));
        EXPECT_EQ (entry.cathode, asInt (p.fields[2]));
        EXPECT_EQ (entry.screen, asInt (p.fields[3]));
    }
}
