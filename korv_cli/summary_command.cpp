// korv summary FILE [--top N] [--json [--label KEY=VALUE]...]: where a saved
// run's cycles went.

#include "command.hpp"
#include "command_support.hpp"
#include "run_labels.hpp"

#include <korv_view/profile_json.hpp>
#include <korv_view/profile_summary.hpp>

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace korv_cli {

Command add_summary_command(CLI::App& korv, const GlobalOptions& global) {
    struct Options {
        std::string file;
        std::size_t top = 10;
        bool json = false;
        std::map<std::string, std::string> labels;
    };
    // The parser writes into these fields through references and the `run` closure reads them
    // later, both after this function has returned. The closure's copy of the shared pointer keeps
    // the struct alive until then.
    auto options = std::make_shared<Options>();
    CLI::App* app = korv.add_subcommand("summary", "Where a saved run's cycles went: by kind, phase, operation");
    app->footer(reads_what_it_needs);
    app->add_option("FILE", options->file, "a saved profile (*.korvprof)")->required()->type_name("");
    add_parsed_option(*app, "--top", "--top", options->top, parse_count,
                      "rows of each ranked table (default 10)")
        ->type_name("N");
    CLI::Option* json = app->add_flag("--json", options->json, "print one JSON document instead, with every list whole");
    // The `--json` option is passed along because labels only go into the JSON document; the text
    // tables below take none.
    add_label_option(*app, json, options->labels);
    // `global` is captured by reference, so it must outlive the returned command.
    return {.app = app, .usage = "korv summary FILE [--top N] [--json [--label KEY=VALUE]]", .run = [options, &global] {
                const auto saved = load_summary(options->file, global);
                // Loading comes before `write_output`, so a file that can't be read fails with
                // nothing written.
                if (!saved) {
                    return fail(saved.error());
                }
                const auto written = write_output("-", global, false, [&](std::ostream& out) {
                    // The JSON branch doesn't pass `top` on: with `--json --top 3` the lists are
                    // still whole. Labels from the command line are combined with those saved in
                    // the file.
                    if (options->json) {
                        return korv_view::write_profile_summary_json(saved->summary, out,
                                                                     with_labels(saved->labels, options->labels));
                    }
                    return korv_view::write_profile_summary(saved->summary, out, options->top);
                });
                return written ? ExitStatus::Success : fail(written.error());
            }};
}

}  // namespace korv_cli
