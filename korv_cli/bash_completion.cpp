/*
 * Builds the completion script as one string: a fixed start, a branch for the case that no command
 * has been typed, a branch for each subcommand, and a fixed end. The branches rely on the shell
 * functions and on the variables cur, prev and command that the start sets up. Words from the
 * command line's definitions pass through one shared PlainWords, which remembers a bad word
 * instead of stopping, so the result is decided only after the whole script is put together.
 */
#include "bash_completion.hpp"

#include "command_manuals.hpp"
#include "help_formatter.hpp"

#include <algorithm>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace korv_cli {
namespace {

// Functions shared by every command's branch. A saved profile is a file named
// *.korvprof, or a directory on the way to one.
constexpr std::string_view script_start = R"(# bash completion for korv, written from korv's own command-line definitions.
# Installed as share/bash-completion/completions/korv; or source it.

_korv_words() {
    mapfile -t COMPREPLY < <(compgen -W "$1" -- "$2")
}

_korv_profiles() {
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -X '!*.korvprof' -- "$1"; compgen -d -- "$1")
}

_korv_files() {
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$1")
}

# korv's own options are all flags, so the first other word is the command.
_korv() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]} command= i
    # "--format=sp": bash splits the word at the "=".
    if [[ ${prev} == = ]] && ((COMP_CWORD >= 2)); then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
        -*) ;;
        *)
            command=${COMP_WORDS[i]}
            break
            ;;
        esac
    done
    COMPREPLY=()
    case ${command} in
)";

// Closes the `case ${command} in` that script_start leaves open, so only complete branches may
// stand between the two.
constexpr std::string_view script_end = R"(    esac
}

complete -F _korv korv
)";

// None of these characters can end the single quotes, split a word or be expanded by compgen -W.
// An empty word is refused, as it would vanish from a list.
bool plain_word(std::string_view word) {
    return !word.empty() && std::ranges::all_of(word, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_' || c == '.';
    });
}

// CLI11 stores names without their dashes, so they are put back here. A purely positional argument
// has neither kind of name and gives an empty list.
std::vector<std::string> names_of(const CLI::Option& option) {
    std::vector<std::string> names;
    for (const std::string& name : option.get_lnames()) {
        names.push_back("--" + name);
    }
    for (const std::string& name : option.get_snames()) {
        names.push_back("-" + name);
    }
    return names;
}

// "--format|-f", for a case pattern.
std::string pattern_of(const std::vector<std::string>& names) {
    // A "*" or ")" in a name would change the pattern's meaning; command_branch passes the same
    // names to PlainWords first, so such a script is not returned.
    std::string pattern;
    for (const std::string& name : names) {
        pattern += (pattern.empty() ? "" : "|") + name;
    }
    return pattern;
}

// Space-separated lists of words for compgen -W, single-quoted in the
// script: it keeps the first text that is not a plain word, which would need
// quoting, as the failure.
class PlainWords {
public:
    // A refused word leaves the list as it was, and later failures do not replace the first.
    void append(std::string_view text, std::string& list) {
        if (!plain_word(text)) {
            if (failure_.empty()) {
                failure_ = "'" + std::string(text) + "' is not a plain word the completion can offer";
            }
            return;
        }
        list += (list.empty() ? "" : " ") + std::string(text);
    }

    // Empty as long as every word so far was plain, so it has to be read after the last append.
    [[nodiscard]] const std::string& failure() const { return failure_; }

private:
    std::string failure_;
};

// What follows an option that takes a value: a saved profile, any file for
// -o, one of the words its manual entry lists, or nothing (--top N).
std::string value_action(const std::vector<std::string>& names, const CommandManual* manual, PlainWords& words) {
    // Compares with every spelling of the option, so a manual entry may list either "--format" or
    // "-f".
    const auto is_option = [&](std::string_view listed) { return std::ranges::find(names, listed) != names.end(); };
    if (manual != nullptr && std::ranges::any_of(manual->profile_options, is_option)) {
        return "_korv_profiles \"${cur}\"";
    }
    if (is_option("--output")) {
        return "_korv_files \"${cur}\"";
    }
    if (manual != nullptr) {
        for (const OptionValues& listed : manual->values) {
            if (is_option(listed.option)) {
                std::string list;
                for (const std::string_view value : listed.values) {
                    words.append(value, list);
                }
                return "_korv_words '" + list + "' \"${cur}\"";
            }
        }
    }
    // An empty action still gets a branch in command_branch, one that offers nothing.
    return {};
}

// The branch of `case ${command}` for one subcommand: the value of the option
// before the cursor, else its options (and korv's) after a "-", else a
// saved profile.
std::string command_branch(const CLI::App& app, const std::string& global_words, PlainWords& words) {
    // May be null; value_action then knows only --output.
    const CommandManual* manual = find_command_manual(app.get_name());
    std::string option_words;
    std::string values;
    // Positional arguments are left out here because the last else of the branch completes them as
    // saved profiles.
    for (const CLI::Option* option : app.get_options([](const CLI::Option* o) { return o->nonpositional(); })) {
        const std::vector<std::string> names = names_of(*option);
        for (const std::string& name : names) {
            words.append(name, option_words);
        }
        // A flag is offered by name above but gets no ${prev} branch, since the word after it is
        // not its value.
        if (option->get_expected_max() == 0) {
            continue;  // a flag
        }
        const std::string action = value_action(names, manual, words);
        // The return is written even without an action: after "--top" it keeps the script from
        // going on to offer profiles.
        values += "        " + pattern_of(names) + ")\n" + (action.empty() ? "" : "            " + action + "\n") +
                  "            return\n            ;;\n";
    }
    // The space goes in only when both lists have words.
    option_words += (option_words.empty() || global_words.empty() ? "" : " ") + global_words;
    std::string branch = "    " + app.get_name() + ")\n";
    // Without an option that takes a value, the inner case would have no branches, so it is left
    // out.
    if (!values.empty()) {
        branch += "        case ${prev} in\n" + values + "        esac\n";
    }
    return branch + "        if [[ ${cur} == -* ]]; then\n            _korv_words '" + option_words +
           "' \"${cur}\"\n        else\n            _korv_profiles \"${cur}\"\n        fi\n        ;;\n";
}

}  // namespace

std::expected<std::string, std::string> bash_completion(const KorvApp& korv) {
    PlainWords words;
    std::string global_words;
    // These words are added to every subcommand's own options, so that they are offered after the
    // command too.
    for (const CLI::Option* option : global_options(korv.korv)) {
        for (const std::string& name : names_of(*option)) {
            words.append(name, global_words);
        }
    }
    // Offered while no command has been typed: the subcommands together with korv's own options.
    std::string korv_words;
    for (const Command& command : korv.commands) {
        words.append(command.app->get_name(), korv_words);
    }
    for (const CLI::Option* option : korv.korv.get_options()) {
        for (const std::string& name : names_of(*option)) {
            words.append(name, korv_words);
        }
    }

    std::string script(script_start);
    // The script's command variable is empty when only words starting with "-" stand before the
    // cursor, as in "korv -q".
    script += "    \"\")\n        _korv_words '" + korv_words + "' \"${cur}\"\n        ;;\n";
    for (const Command& command : korv.commands) {
        script += command_branch(*command.app, global_words, words);
    }
    script += script_end;
    // Checked last because command_branch can still meet a bad name or value; the finished text is
    // then dropped in favour of the message.
    if (!words.failure().empty()) {
        return std::unexpected(words.failure());
    }
    return script;
}

}  // namespace korv_cli
