#pragma once

// What the subcommands share: strictly parsed option values, loading a saved
// profile, writing an output, and reporting a failure.

#include "command.hpp"
#include "exit_status.hpp"

#include <korv_runtime/error.hpp>
#include <korv_store/saved_profile.hpp>
#include <korv_store/saved_profile_summary.hpp>

#include <CLI/CLI.hpp>

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korv_cli {

// An option whose text `parse` turns into `target` while the command line is
// parsed; a text it rejects is a usage error naming the option ("--tiles:
// '0-70000': 70000 is past ...").
template <class T, class Parse>
CLI::Option* add_parsed_option(CLI::App& app, const std::string& names, const std::string& shown_name, T& target,
                               Parse parse, const std::string& description) {
    return app.add_option_function<std::string>(
        names,
        [&target, parse, shown_name](const std::string& text) {
            auto parsed = parse(text);
            if (!parsed) {
                throw CLI::ValidationError(shown_name, parsed.error());
            }
            target = std::move(*parsed);
        },
        description);
}

// --label KEY=VALUE, repeatable, into `labels` (see run_labels.hpp); it
// needs `json`, the document the labels go into.
CLI::Option* add_label_option(CLI::App& app, CLI::Option* json, std::map<std::string, std::string>& labels);

// A list option (--tiles, --detail) that may be given more than once: the
// lists join. `parse` turns one text into ranges.
template <class Range, class Parse>
CLI::Option* add_list_option(CLI::App& app, const std::string& name, std::optional<std::vector<Range>>& target,
                             Parse parse, const std::string& description) {
    return app
        .add_option_function<std::vector<std::string>>(
            name,
            [&target, parse, name](const std::vector<std::string>& texts) {
                std::vector<Range> joined;
                for (const std::string& text : texts) {
                    auto parsed = parse(text);
                    if (!parsed) {
                        throw CLI::ValidationError(name, parsed.error());
                    }
                    joined.insert(joined.end(), parsed->begin(), parsed->end());
                }
                target = std::move(joined);
            },
            description)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->expected(1)
        ->type_name("LIST");
}

// The footer of the help of each command that reads a saved profile in
// part: damage in what it does not read goes unseen there.
inline constexpr const char* reads_what_it_needs =
    "Reads only the parts of the file it needs; korv check FILE reads all of it.";

// A count such as --top's: decimal digits, within std::size_t.
std::expected<std::size_t, std::string> parse_count(std::string_view text);

// Prints "korv: MESSAGE" on stderr and gives the failure status.
ExitStatus fail(const korv_runtime::Error& error);

// load_profile, with the progress line "loading PATH: 2.1 s".
korv_runtime::Result<korv_store::SavedProfile> load(const std::string& path, const GlobalOptions& global);

// What a command reads of a saved profile without loading it whole, with
// the same progress line.
korv_runtime::Result<korv_store::SavedProfileInfo> load_info(const std::string& path, const GlobalOptions& global);
korv_runtime::Result<korv_store::SavedProfileSummary> load_summary(
    const std::string& path, const GlobalOptions& global,
    korv_store::MemoryRead memory = korv_store::MemoryRead::Skip);
korv_runtime::Result<korv_store::SavedProfileMemory> load_memory(const std::string& path, const GlobalOptions& global);

// The report of a loaded profile, or the error "PATH holds no profile report".
korv_runtime::Result<korv_package::ProfileReport> take_report(korv_store::SavedProfile& profile,
                                                              const std::string& path);

using Writer = std::function<korv_runtime::Result<void>(std::ostream&)>;

// Rows read of all there are, for the progress line of a write fed as a
// file is read; both must outlive the write.
struct RowShare {
    const std::atomic<std::uint64_t>* done = nullptr;
    const std::atomic<std::uint64_t>* total = nullptr;
};

// Opens `target` ("-" for standard output, see Output), calls `write` with
// its stream and commits. A long write shows "writing TARGET: 120.4 MB, 3.0 s"
// when `progress` is set, with "41 % of rows" given `rows`, and "syncing"
// while the file is flushed to disk.
korv_runtime::Result<void> write_output(const std::string& target, const GlobalOptions& global, bool progress,
                                        const Writer& write, RowShare rows = {});

}  // namespace korv_cli
