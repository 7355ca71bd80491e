// korv check FILE: reads the whole of a saved profile, where the other
// commands read only what they need, and says whether it is sound.

#include "command.hpp"
#include "command_support.hpp"
#include "progress.hpp"

#include <korv_store/saved_profile.hpp>

#include <memory>
#include <ostream>
#include <string>

namespace korv_cli {

Command add_check_command(CLI::App& korv, const GlobalOptions& global) {
    auto file = std::make_shared<std::string>();
    CLI::App* app = korv.add_subcommand(
        "check", "Read all of a saved profile; status 1 on the first damage");
    app->add_option("FILE", *file, "a saved profile (*.korvprof)")->required()->type_name("");
    return {.app = app, .usage = "korv check FILE", .run = [file, &global] {
                korv_runtime::Result<void> checked;
                {
                    const Progress progress(progress_wanted(global.quiet), "checking " + *file);
                    checked = korv_store::check_saved_profile(*file);
                }
                if (!checked) {
                    return fail(checked.error());
                }
                const auto written = write_output("-", global, false, [&](std::ostream& out) {
                    out << *file << ": ok, every page and table read\n";
                    return korv_runtime::Result<void>{};
                });
                return written ? ExitStatus::Success : fail(written.error());
            }};
}

}  // namespace korv_cli
