/*
 * Holds the prose for korv and its subcommands in one table that is built once, and finds entries
 * in it by name. The table is a list of plain records whose text views point at string literals,
 * so reading an entry copies no text and the views stay valid for the whole run. A lookup scans
 * that same table and hands back a pointer into it, which works because the table is shared,
 * constant and never rebuilt. Callers may therefore keep what they get, and no call has to come
 * before another.
 */
#include "command_manuals.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

namespace korv_cli {

// The table is built on the first call, and each later call returns the same object. The fields of
// an entry must come in the order the struct declares them (name, description, examples,
// profile_options, values, gate), because C++ rejects designated initialisers out of order; that
// is why the report entry puts .profile_options after .examples. A field left out is empty, so
// only memory and diff carry a gate text. A new entry needs a name of its own, since a lookup
// stops at the first match.
const std::vector<CommandManual>& command_manuals() {
    // Adjacent literals are joined with nothing between them, so each piece of a description that
    // runs on must end in a space, and "\n\n" is what starts a new paragraph. The figures in the
    // examples have to agree with their sentences: "--tiles 0-15,64" is 16 tiles plus one, hence
    // seventeen, and "--phases 10-19" counts both ends, hence ten. In the last example of check,
    // && lets the diff run only after status 0, so a damaged file ends the line with 1 and never
    // reaches the gate's 3.
    static const std::vector<CommandManual> manuals{
        {.name = "",
         .description =
             "korv opens saved profiles from the shell. A saved profile (*.korvprof) is one SQLite file that "
             "holds a profiled run of the board: its labels, the cycle samples of every tile and, when the run "
             "recorded one, its memory profile. korv says what a file holds, where the run's cycles went, what "
             "is live in the tiles' memory, and writes the run's timeline, a picture of its memory and an "
             "offline HTML report; it compares two runs and gates a CI job on the result.\n\n"
             "Each command reads only what it needs from the file; korv check reads all of it. A progress line "
             "shows on standard error while a command works on a terminal; --quiet, before or after the "
             "command, turns it off. Each command has its own manual page, named korv-COMMAND.",
         .examples = {{"korv summary board.korvprof --top 5", "Where the run's cycles went, five rows a table."},
                      {"korv diff board.korvprof after.korvprof --fail-if-slower 0.5",
                       "Compare two runs; exit 3 when the second is over 0.5 % slower."},
                      {"korv trace --help", "The options of one command."}}},
        {.name = "info",
         .description =
             "Prints what a saved profile holds: the file's format and version, its labels, the clock rate, the "
             "tiles and how many have samples, the samples, the run's time span and, when the run recorded one, "
             "the memory window and the regions of its memory profile. It reads only what it needs of the file; "
             "korv check reads the whole of it.",
         .examples = {{"korv info board.korvprof", "What the file holds, as text."},
                      {"korv info board.korvprof --json", "The same as one JSON document, for a script."}}},
        {.name = "summary",
         .description =
             "Prints where a saved run's cycles went: the run length and the imbalance cost, the board's cycles "
             "by kind (compute, synchronization, exchange, idle), then ranked tables: the phases by imbalance with "
             "their slowest tile, the tiles the board waited for, the operations by cycles and the tiles that "
             "waited the most. --top sets the rows of each ranked table.\n\n"
             "With --json it prints one JSON document with every list whole instead; --label adds labels to "
             "that document, such as the commit or the machine of the run, for comparing many runs.",
         .examples = {{"korv summary board.korvprof --top 3", "The three largest rows of each ranked table."},
                      {"korv summary board.korvprof --json --label commit=1a2b3c > run.json",
                       "Every figure as JSON, labelled with the commit."}}},
        {.name = "trace",
         .description =
             "Writes a saved run's timeline for a trace viewer: a Trace Event Format document (the default, for "
             "the Perfetto UI and chrome://tracing) or a speedscope document, each tile's steps as events. The "
             "timeline is written as the file is read, in memory that does not grow with the run. -o is "
             "required; -o - writes to standard output. The output file is written whole or not at all.\n\n"
             "--tiles and --phases keep part of the run; the samples kept stay where they were on the board's "
             "time axis.",
         .examples = {{"korv trace board.korvprof -o board_trace.json", "The whole timeline, Trace Event Format."},
                      {"korv trace board.korvprof -o board.speedscope.json --format speedscope",
                       "The same in speedscope's format, about an eighth of the size."},
                      {"korv trace board.korvprof -o some.json --tiles 0-15,64 --phases 10-19",
                       "Seventeen tiles' samples of ten phases."}},
         .values = {{.option = "--format", .values = {"trace-event", "speedscope"}}}},
        {.name = "memory",
         .description =
             "Prints what is live in the tiles' memory at their peak: the fullest tile, and for the tile chosen "
             "with --tile the regions live at its peak moment, largest first, each named after what made it. "
             "--top sets the rows listed; --json prints one JSON document instead, with --label adding labels "
             "to it.\n\n"
             "--fail-above PCT makes it a gate: it exits 3 when a tile's peak fills more than PCT % of the "
             "memory window, so a CI job fails before a program stops fitting.",
         .examples = {{"korv memory board.korvprof", "The fullest tile and what is live at its peak."},
                      {"korv memory board.korvprof --tile 903 --top 5", "Tile 903's five largest live regions."},
                      {"korv memory board.korvprof --fail-above 90", "Exit 3 when a tile is over 90 % full."}},
         .gate = "3 when a tile is fuller than --fail-above allows"},
        {.name = "memory-map",
         .description =
             "Draws a saved run's memory as one SVG picture: every tile's regions over the memory window, and "
             "the tiles named with --detail (by default the 4 with the highest peak) drawn in detail. Every "
             "region has a title naming it. -o is required; -o - writes to standard output.",
         .examples = {{"korv memory-map board.korvprof -o board_map.svg", "The map, the 4 fullest tiles in detail."},
                      {"korv memory-map board.korvprof -o map.svg --detail 0-3,1358",
                       "Tiles 0 to 3 and 1358 in detail."}}},
        {.name = "diff",
         .description =
             "Compares two saved runs, BEFORE and AFTER: the run length and the imbalance cost of each, as "
             "cycles and as times at each run's own clock, and the board's cycles by kind; then ranked tables of "
             "what got slower and what got faster: the phases by the change of their slowest tile, the "
             "synchronizations by the change of their lateness, and the operations. --top sets the rows of each "
             "ranked table.\n\n"
             "--fail-if-slower PCT makes it a gate: the last line of standard output gives the verdict, and it "
             "exits 3 when the after run is longer than the before run by more than PCT %. --json prints one "
             "JSON document with every list whole and the verdict.",
         .examples = {{"korv diff board.korvprof after.korvprof --top 5", "What changed, five rows a table."},
                      {"korv diff board.korvprof after.korvprof --fail-if-slower 0.5",
                       "Exit 3 when the after run is over 0.5 % longer."}},
         .gate = "3 when the after run is longer than --fail-if-slower allows"},
        {.name = "report",
         .description =
             "Writes one HTML page of a saved run that opens from disk with no network: the headline figures, "
             "every phase's slowest tile, a map of the tiles the board waited for, the tiles' cycles by kind, "
             "the operations and, when the file has one, the memory map. Every picture has a caption and a "
             "table beside it.\n\n"
             "With --baseline BEFORE the page compares FILE, the after run, with the earlier run BEFORE, with "
             "korv diff's figures. -o is required; -o - writes to standard output.",
         .examples = {{"korv report board.korvprof -o board.html", "The page of one run."},
                      {"korv report after.korvprof --baseline board.korvprof -o compare.html",
                       "The page comparing after.korvprof with the earlier board.korvprof."}},
         .profile_options = {"--baseline"}},
        {.name = "check",
         .description =
             "Reads the whole of a saved profile: SQLite's integrity check, then every table as loading reads "
             "it. It exits 0 when the file is sound and 1 with the first damage it finds. The other commands "
             "read only what they need, so a damaged part they do not read goes unnoticed: run korv check "
             "before a CI gate.",
         .examples = {{"korv check board.korvprof", "Read all of the file; exit 1 with the first damage."},
                      {"korv check after.korvprof && korv diff board.korvprof after.korvprof --fail-if-slower 1",
                       "Gate on the comparison only when the after run's file is whole."}}},
    };
    // Returned by reference, not by value: pointers taken from the result must go on pointing into
    // the static table after the caller's expression has ended.
    return manuals;
}

// Looks a name up by exact, case-sensitive comparison. The empty name is a valid key and finds the
// entry of korv itself, so an empty argument does not mean "nothing found". The pointer belongs to
// the table: the caller must not delete it, but may keep it as long as the program runs.
const CommandManual* find_command_manual(std::string_view name) {
    // The reference matters here: with a plain copy, the pointer returned below would point into a
    // local vector that is destroyed on return.
    const std::vector<CommandManual>& manuals = command_manuals();
    // Compares whole names through the projection on the name field, so "memory" finds its own
    // entry and never "memory-map", although one is the beginning of the other. A linear scan is
    // enough for a table this small, and it lets the entries keep their display order instead of
    // being sorted by name.
    const auto found = std::ranges::find(manuals, name, &CommandManual::name);
    // The end iterator must be tested before it is dereferenced; an unknown name becomes a null
    // pointer, which the caller has to check. &*found turns the iterator into a plain pointer to
    // the entry itself.
    return found == manuals.end() ? nullptr : &*found;
}

}  // namespace korv_cli
