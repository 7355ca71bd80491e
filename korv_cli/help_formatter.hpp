#pragma once

// korv's --help: CLI11's layout with our own usage lines (the ones shown
// after a usage error too), folded to fit an 80-column terminal, and korv's
// own options (--quiet) listed in every subcommand's help as well.

#include <CLI/CLI.hpp>

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace korv_cli {

// The width every line of the help fits.
constexpr std::size_t help_width = 80;

// `usage` folded into lines of at most `width` columns after "usage: ",
// breaking only between the words that stand outside brackets; each further
// line is indented under the first argument ("korv trace FILE -o OUT" goes on
// under FILE).
std::string fold_usage(std::string_view usage, std::size_t width = help_width);

// korv's own options that a subcommand's help lists too (--quiet): all but
// --help and --version.
std::vector<const CLI::Option*> global_options(const CLI::App& korv);

class HelpFormatter : public CLI::Formatter {
public:
    HelpFormatter();

    // The one usage line of `app`, unfolded; `korv`'s own when none was set.
    void set_usage(const CLI::App* app, std::string usage);
    [[nodiscard]] std::string usage_of(const CLI::App* app) const;

    std::string make_usage(const CLI::App* app, std::string name) const override;
    std::string make_subcommands(const CLI::App* app, CLI::AppFormatMode mode) const override;

private:
    std::map<const CLI::App*, std::string> usages_;
};

}  // namespace korv_cli
