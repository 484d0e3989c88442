#pragma once
// Every explanation the window shows where a word stands: the help of each INTELLIGENCE panel,
// chip and pill, the status and verdict words of the tables, the column headers, the report
// tabs and the headline tiles, plus the fixed lists of instrument and report names and the
// first-run tips. Pure data with lookups: no state, no calls into the rest of the program.
//
// Texts are UTF-8 std::string so the core-style code and the widgets (through Ui::Q) can both
// use them. An empty text or an absent result means "no help here"; Ui::Tip then attaches no
// tooltip. Callers holding an absent key pass the empty text.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Tarrow::App::Help {

// One first-run tip: a short title and the paragraph under it.
struct Tip {
    std::string Title;
    std::string Text;
};

// The seven instrument names in chip order.
const std::vector<std::string>& Instruments();
// The thirteen report names in pill order.
const std::vector<std::string>& Reports();
// The eleven first-run tips in display order.
const std::vector<Tip>& Tips();

// The long help of a panel (tooltip of the open panel's title). Exact, case-sensitive name;
// any other name gives the empty text.
std::string Panel(std::string_view name);
// The one-line help on a panel's chip or pill. Same matching as Panel.
std::string Chip(std::string_view name);

// The explanation of a status or verdict word, matched after invariant upper-casing, so
// "cited" finds "CITED". Absent for any other word.
std::optional<std::string> Word(std::string_view word);
// The definition of a column header, matched after invariant lower-casing, so "When (UTC)"
// finds "when (utc)". Absent for any other header.
std::optional<std::string> Column(std::string_view header);

// The tooltip of a report tab by the label shown; labels such as "events · the ballots" match
// by their beginning. Case-sensitive; any other label gives the empty text.
std::string Tab(std::string_view label);
// The tooltip of a headline tile of THE TARROW page by its label; never empty.
std::string SummaryTip(std::string_view label);

}  // namespace Tarrow::App::Help
