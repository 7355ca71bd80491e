// korv summary FILE [--top N]: where a saved run's cycles went.

#include "command.hpp"
#include "command_support.hpp"

#include <korv_view/profile_summary.hpp>

#include <memory>
#include <ostream>

namespace korv_cli {

Command add_summary_command(CLI::App& korv, const GlobalOptions& global) {
    struct Options {
        std::string file;
        std::size_t top = 10;
    };
    auto options = std::make_shared<Options>();
    CLI::App* app = korv.add_subcommand("summary", "Where a saved run's cycles went: by kind, phase, operation");
    app->add_option("FILE", options->file, "a saved profile (*.korvprof)")->required()->type_name("");
    add_parsed_option(*app, "--top", "--top", options->top, parse_count,
                      "phases and operations listed (default 10)")
        ->type_name("N");
    return {.app = app, .usage = "korv summary FILE [--top N]", .run = [options, &global] {
                const auto saved = load_summary(options->file, global);
                if (!saved) {
                    return fail(saved.error());
                }
                const auto written = write_output("-", global, false, [&](std::ostream& out) {
                    return korv_view::write_profile_summary(saved->summary, out, options->top);
                });
                return written ? ExitStatus::Success : fail(written.error());
            }};
}

}  // namespace korv_cli
