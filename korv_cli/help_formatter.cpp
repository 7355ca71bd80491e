#include "help_formatter.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korv_cli {
namespace {

constexpr std::string_view korv_usage = "korv [--quiet] [--version] [--help] COMMAND ...";
constexpr std::string_view usage_label = "usage: ";

// Wide enough for the longest command name, so that a description fits an
// 80-column terminal beside it.
constexpr std::size_t help_column_width = 18;

// The words of a usage line, a bracketed group ("[--json [--label K=V]]")
// counting as one.
std::vector<std::string_view> usage_words(std::string_view usage) {
    std::vector<std::string_view> words;
    std::size_t depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= usage.size(); ++i) {
        const char c = i < usage.size() ? usage[i] : ' ';
        if (c == '[') {
            ++depth;
        } else if (c == ']' && depth > 0) {
            --depth;
        } else if (c == ' ' && depth == 0) {
            if (i > start) {
                words.push_back(usage.substr(start, i - start));
            }
            start = i + 1;
        }
    }
    return words;
}

}  // namespace

std::string fold_usage(std::string_view usage, std::size_t width) {
    const std::vector<std::string_view> words = usage_words(usage);
    // The program and the command name ("korv trace") start the first line;
    // the rest hang under the first argument after them.
    std::size_t lead = words.empty() ? 0 : 1;
    if (words.size() > 1 && words[1].find_first_not_of("abcdefghijklmnopqrstuvwxyz-") == std::string_view::npos) {
        ++lead;
    }
    std::string folded;
    std::size_t column = usage_label.size();
    for (std::size_t i = 0; i < lead; ++i) {
        folded.append(words[i]).push_back(' ');
        column += words[i].size() + 1;
    }
    const std::size_t indent = column;
    bool line_empty = true;
    for (std::size_t i = lead; i < words.size(); ++i) {
        if (!line_empty && column + words[i].size() > width) {
            folded.back() = '\n';
            folded.append(indent, ' ');
            column = indent;
        }
        folded.append(words[i]).push_back(' ');
        column += words[i].size() + 1;
        line_empty = false;
    }
    if (!folded.empty()) {
        folded.pop_back();
    }
    return folded;
}

std::vector<const CLI::Option*> global_options(const CLI::App& korv) {
    return korv.get_options([&korv](const CLI::Option* option) {
        return option->nonpositional() && option != korv.get_help_ptr() && option->get_name() != "--version";
    });
}

HelpFormatter::HelpFormatter() { column_width(help_column_width); }

void HelpFormatter::set_usage(const CLI::App* app, std::string usage) { usages_[app] = std::move(usage); }

std::string HelpFormatter::usage_of(const CLI::App* app) const {
    const auto found = usages_.find(app);
    return found == usages_.end() ? std::string(korv_usage) : found->second;
}

std::string HelpFormatter::make_usage(const CLI::App* app, std::string /*name*/) const {
    return std::string(usage_label) + fold_usage(usage_of(app)) + "\n";
}

// Last in a subcommand's help: the options of `korv` itself, which work after
// the subcommand too ("korv info FILE --quiet").
std::string HelpFormatter::make_subcommands(const CLI::App* app, CLI::AppFormatMode mode) const {
    std::string text = CLI::Formatter::make_subcommands(app, mode);
    const CLI::App* korv = app->get_parent();
    if (korv == nullptr || mode == CLI::AppFormatMode::Sub) {
        return text;
    }
    const std::vector<const CLI::Option*> global = global_options(*korv);
    if (!global.empty()) {
        text += make_group("Global options", false, global);
    }
    return text;
}

}  // namespace korv_cli
