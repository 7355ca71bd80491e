// korv info FILE [--json]: what a saved profile holds.

#include "command.hpp"
#include "command_support.hpp"
#include "profile_info.hpp"

#include <memory>
#include <ostream>

namespace korv_cli {

// Registers the info subcommand and hands back a Command whose run loads the profile, then writes
// it to standard output as text or JSON. A load error returns before write_output is called, so a
// failed run prints no part of a document.
Command add_info_command(CLI::App& korv, const GlobalOptions& global) {
    struct Options {
        std::string file;
        bool json = false;
    };
    // Parsing happens after this function has returned, and CLI11 then writes into these fields by
    // reference; the copy held by run keeps them alive until the command reads them.
    auto options = std::make_shared<Options>();
    CLI::App* app = korv.add_subcommand(
        "info", "What a saved profile holds: labels, tiles, samples, memory");
    app->footer(reads_what_it_needs);
    app->add_option("FILE", options->file, "a saved profile (*.korvprof)")->required()->type_name("");
    app->add_flag("--json", options->json, "print one JSON document instead of the text");
    // global is captured by reference, so its owner must outlive the returned Command.
    return {.app = app, .usage = "korv info FILE [--json]", .run = [options, &global] {
                const auto info = load_info(options->file, global);
                if (!info) {
                    return fail(info.error());
                }
                const auto written = write_output("-", global, false, [&](std::ostream& out) {
                    if (options->json) {
                        write_profile_info_json(options->file, *info, out);
                    } else {
                        write_profile_info(options->file, *info, out);
                    }
                    return korv_runtime::Result<void>{};
                });
                return written ? ExitStatus::Success : fail(written.error());
            }};
}

}  // namespace korv_cli
