/*
 * Carries out the steps the subcommands have in common: turning option text into values, loading a
 * profile, and writing a result. Errors travel as returned values up to the command, which turns
 * them into a message and an exit status; only option callbacks throw, because CLI11 reports usage
 * errors that way. Loads and writes run while a local progress object is alive, so its lifetime
 * marks the span of the work.
 */
#include "command_support.hpp"

#include "number_list.hpp"
#include "output_file.hpp"
#include "progress.hpp"
#include "run_labels.hpp"

#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace korv_cli {

// Keeps a reference to `labels`, which must outlive the parsing of the command line. TakeAll
// gathers repeated options into one list, while expected(1) lets each --label take a single value,
// so a file name after it is not swallowed.
CLI::Option* add_label_option(CLI::App& app, CLI::Option* json, std::map<std::string, std::string>& labels) {
    return app
        .add_option_function<std::vector<std::string>>(
            "--label",
            [&labels](const std::vector<std::string>& texts) {
                auto parsed = parse_labels(texts);
                if (!parsed) {
                    throw CLI::ValidationError("--label", parsed.error());
                }
                // Reached only when every text parsed, so a rejected list leaves the map as it
                // was.
                labels = std::move(*parsed);
            },
            "add KEY=VALUE to the JSON document's labels; repeatable")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->expected(1)
        ->type_name("KEY=VALUE")
        ->needs(json);
}

std::expected<std::size_t, std::string> parse_count(std::string_view text) {
    const auto count = parse_decimal(text, std::numeric_limits<std::size_t>::max(), "count");
    if (!count) {
        return std::unexpected(count.error());
    }
    // The limit passed above is the largest std::size_t, so this cast loses nothing.
    return static_cast<std::size_t>(*count);
}

ExitStatus fail(const korv_runtime::Error& error) {
    std::cerr << "korv: " << error.message() << '\n' << std::flush;
    return ExitStatus::Failure;
}

korv_runtime::Result<korv_store::SavedProfile> load(const std::string& path, const GlobalOptions& global) {
    // Needs a name: an unnamed temporary would be destroyed at the end of this line, before the
    // load starts.
    const Progress progress(progress_wanted(global.quiet), "loading " + path);
    return korv_store::load_profile(path);
}

korv_runtime::Result<korv_store::SavedProfileInfo> load_info(const std::string& path, const GlobalOptions& global) {
    const Progress progress(progress_wanted(global.quiet), "loading " + path);
    return korv_store::read_profile_info(path);
}

korv_runtime::Result<korv_store::SavedProfileSummary> load_summary(const std::string& path,
                                                                   const GlobalOptions& global,
                                                                   korv_store::MemoryRead memory) {
    const Progress progress(progress_wanted(global.quiet), "loading " + path);
    return korv_store::summarize_saved_profile(path, memory);
}

korv_runtime::Result<korv_store::SavedProfileMemory> load_memory(const std::string& path, const GlobalOptions& global) {
    const Progress progress(progress_wanted(global.quiet), "loading " + path);
    return korv_store::load_profile_memory(path);
}

// Moves the report out and leaves the other parts of the profile usable. Call it once per profile:
// the optional still counts as filled afterwards, so a second call would not give the error.
korv_runtime::Result<korv_package::ProfileReport> take_report(korv_store::SavedProfile& profile,
                                                              const std::string& path) {
    if (!profile.report) {
        return std::unexpected(korv_runtime::Error(path + " holds no profile report"));
    }
    return std::move(*profile.report);
}

korv_runtime::Result<void> write_output(const std::string& target, const GlobalOptions& global, bool progress,
                                        const Writer& write, RowShare rows) {
    const auto output = Output::open(target);
    if (!output) {
        return std::unexpected(output.error());
    }
    Output& out = **output;
    // Holds pointers into `out`, so it must be declared after `output`: locals are destroyed in
    // reverse order, and the progress goes first.
    const Progress shown(progress && progress_wanted(global.quiet), "writing " + out.name(),
                         {.bytes = &out.bytes_written(), .rows_done = rows.done, .rows = rows.total,
                          .syncing = &out.syncing()});
    // The writer runs first, and its result, error included, goes to commit, which decides the
    // outcome. The progress line still lives during the commit.
    return out.commit(write(out.stream()));
}

}  // namespace korv_cli
