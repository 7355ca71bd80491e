/*
 * Builds roff source from two inputs: the CLI11 definitions held in KorvApp and the hand-written
 * entries that find_command_manual looks up. The two page builders append sections in reading
 * order to one string, and small helpers supply the fragments. Names, help texts and manual text
 * are escaped once, where a fragment is put together, so a helper must not be handed text that is
 * already escaped. Run check_command_manuals first: the builders put an empty entry in place of a
 * missing one and do not report it.
 */
#include "manual_page.hpp"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#ifndef KORV_VERSION
#error "KORV_VERSION must name the package version"
#endif

namespace korv_cli {
namespace {

// What the subcommand pages refer to for exit statuses and global options.
constexpr std::string_view exit_statuses[][2] = {
    {"0", "Success."},
    {"1", "The work failed: a file that cannot be read or is not a profile, a profile without what the command "
          "needs, an output that cannot be written. The message is on standard error."},
    {"2", "A usage error: an unknown command or option, a missing argument, a bad value. A line naming the "
          "option and the value, then the usage line, are on standard error."},
    {"3", "A gate failed: korv diff --fail-if-slower found the after run slower than allowed, or korv memory "
          "--fail-above a tile fuller than allowed."},
    {"130", "Interrupted (Ctrl-C): the progress line is cleared and an output file is left as it was."},
};

std::string upper(std::string_view text) {
    std::string upper_text(text);
    // toupper is undefined for negative values other than EOF, so a char goes through unsigned
    // char first.
    std::ranges::transform(upper_text, upper_text.begin(),
                           [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    return upper_text;
}

// The name comes back unescaped, "korv-diff" for a command diff, because it is also passed to
// header(), which escapes it itself.
std::string page_name(const Command& command) { return "korv-" + command.app->get_name(); }

// The paragraphs of `text` (separated by a blank line), each after a .PP.
std::string paragraphs(std::string_view text) {
    std::string roff;
    while (!text.empty()) {
        // Without another blank line end is npos: substr then takes all that is left and text
        // becomes empty, which ends the loop. Otherwise end + 2 steps over both newlines.
        const std::size_t end = text.find("\n\n");
        roff += ".PP\n" + roff_escape(text.substr(0, end)) + "\n";
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 2);
    }
    return roff;
}

std::string header(std::string_view name, std::string_view summary) {
    // Uppercasing comes before escaping, since the other order would change the letters of the
    // escapes too. The request .nh turns hyphenation off, so a long word is not split at a line
    // end. The \- between name and summary is the separator that manual page indexers look for, so
    // it must stay a single escape.
    return ".TH " + roff_escape(upper(name)) + " 1 \"\" \"korv " KORV_VERSION "\" \"korv manual\"\n.nh\n.SH NAME\n" +
           roff_escape(name) + " \\- " + roff_escape(summary) + "\n";
}

// "\fB\-o\fR, \fB\-\-output\fR \fIOUT\fR", as --help shows "-o,--output OUT".
std::string option_tag(const CLI::Option& option) {
    std::vector<std::string> names;
    for (const std::string& name : option.get_snames()) {
        names.push_back("\\fB" + roff_escape("-" + name) + "\\fR");
    }
    for (const std::string& name : option.get_lnames()) {
        names.push_back("\\fB" + roff_escape("--" + name) + "\\fR");
    }
    std::string tag;
    for (const std::string& name : names) {
        tag += (tag.empty() ? "" : ", ") + name;
    }
    // An option that takes no value, such as a flag, has an expected maximum of 0 and gets no
    // placeholder after its names.
    if (option.get_expected_max() != 0 && !option.get_type_name().empty()) {
        tag += " \\fI" + roff_escape(option.get_type_name()) + "\\fR";
    }
    return tag;
}

// The option's --help text, with what --help shows beside its name.
std::string option_text(const CLI::Option& option) {
    std::string text = option.get_description();
    // The notes are added in a fixed order: "the format" on a required option that needs --output
    // reads "the format; needs --output; required". A required positional gets no "required" note.
    for (const CLI::Option* needed : option.get_needs()) {
        text += "; needs " + needed->get_name();
    }
    if (option.get_required() && option.nonpositional()) {
        text += "; required";
    }
    return text;
}

std::string option_entries(const std::vector<const CLI::Option*>& options) {
    std::string roff;
    for (const CLI::Option* option : options) {
        // .TP takes the next line as the tag and what follows as the indented text, so the tag has
        // to stay on one line. option_tag() returns finished roff with font changes, while
        // option_text() returns plain text; only the latter is escaped below.
        const std::string tag =
            option->nonpositional() ? option_tag(*option) : "\\fI" + roff_escape(option->get_name()) + "\\fR";
        roff += ".TP\n" + tag + "\n" + roff_escape(option_text(*option)) + "\n";
    }
    return roff;
}

std::string examples(const CommandManual& manual) {
    // No examples means no section at all, so callers can append the result without leaving a bare
    // heading.
    if (manual.examples.empty()) {
        return {};
    }
    std::string roff = ".SH EXAMPLES\n";
    for (const ManualExample& example : manual.examples) {
        // .nf keeps the line breaks of the command as written, and .fi turns filling back on. .RS
        // and .RE must stay paired, or the indent would carry over into the following text.
        roff += ".PP\n" + roff_escape(example.what) + "\n.PP\n.RS 4\n.nf\n" + roff_escape(example.command) +
                "\n.fi\n.RE\n";
    }
    return roff;
}

// The usage line as a synopsis: the command in bold, its arguments after it.
std::string synopsis(std::string_view usage, std::string_view command) {
    std::string_view arguments = usage;
    // For usage "korv diff A B" and command "korv diff", the prefix and then the space are
    // dropped, leaving "A B". A usage line that does not start with the command is kept whole.
    if (arguments.starts_with(command)) {
        arguments.remove_prefix(command.size());
    }
    while (arguments.starts_with(' ')) {
        arguments.remove_prefix(1);
    }
    return ".SH SYNOPSIS\n.B " + roff_escape(command) + "\n" + roff_escape(arguments) + "\n";
}

const CommandManual& manual_of(std::string_view name) {
    // Static, so that the returned reference outlives the call.
    static const CommandManual none{};
    const CommandManual* manual = find_command_manual(name);
    return manual != nullptr ? *manual : none;  // check_command_manuals() says which is missing
}

}  // namespace

std::string roff_escape(std::string_view text) {
    std::string escaped;
    // \& prints nothing, but it means the line no longer begins with a control character, which
    // roff would read as a request and not print.
    if (text.starts_with('.') || text.starts_with('\'')) {
        escaped = "\\&";
    }
    // Reading from text and writing to escaped keeps the added backslashes from being escaped
    // again: a-b\c becomes a\-b\ec.
    for (const char c : text) {
        if (c == '\\') {
            escaped += "\\e";
        } else if (c == '-') {
            // A bare hyphen may be typeset as a typographic one; \- asks for the minus used in
            // option names.
            escaped += "\\-";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// Returns the first problem found, taking the commands in order and korv's own entry last.
std::expected<void, std::string> check_command_manuals(const KorvApp& korv) {
    for (const Command& command : korv.commands) {
        const std::string& name = command.app->get_name();
        const CommandManual* manual = find_command_manual(name);
        if (manual == nullptr) {
            return std::unexpected("korv " + name + " has no manual entry: add its description and examples to " +
                                   "command_manuals.cpp");
        }
        for (const std::string_view option : manual->profile_options) {
            // The lookup gives null for an unknown name and does not throw, so the error can say
            // which entry is out of step.
            if (command.app->get_option_no_throw(std::string(option)) == nullptr) {
                return std::unexpected("the manual entry of korv " + name + " names " + std::string(option) +
                                       ", which the command does not have");
            }
        }
        for (const OptionValues& values : manual->values) {
            const CLI::Option* option = command.app->get_option_no_throw(std::string(values.option));
            if (option == nullptr) {
                return std::unexpected("the manual entry of korv " + name + " names " + std::string(values.option) +
                                       ", which the command does not have");
            }
            for (const std::string_view value : values.values) {
                // A plain, case-sensitive substring search of the help text, so the value must be
                // spelled there as in the entry.
                if (option->get_description().find(value) == std::string::npos) {
                    return std::unexpected("the --help of korv " + name + " " + std::string(values.option) +
                                           " does not name " + std::string(value) + ", its manual entry does");
                }
            }
        }
    }
    // The entry with the empty name belongs to korv itself; korv_manual_page() takes its
    // description and examples from it.
    if (find_command_manual("") == nullptr) {
        return std::unexpected("korv itself has no manual entry in command_manuals.cpp");
    }
    return {};
}

std::string korv_manual_page(const KorvApp& korv) {
    const CommandManual& manual = manual_of("");
    std::string roff = header("korv", korv.korv.get_description()) +
                       synopsis(korv.formatter->usage_of(&korv.korv), "korv") + ".SH DESCRIPTION\n" +
                       paragraphs(manual.description) + ".SH COMMANDS\n";
    for (const Command& command : korv.commands) {
        roff += ".TP\n\\fBkorv " + roff_escape(command.app->get_name()) + "\\fR\n" +
                roff_escape(command.app->get_description()) + "; see \\fB" + roff_escape(page_name(command)) +
                "\\fR(1).\n";
    }
    // The help option must exist, as option_entries() dereferences what it is given. The version
    // option may be absent, so it is looked up and tested for null.
    roff += ".SH OPTIONS\n" + option_entries({korv.korv.get_help_ptr()}) + option_entries(global_options(korv.korv));
    if (const CLI::Option* version = korv.korv.get_option_no_throw("--version"); version != nullptr) {
        roff += option_entries({version});
    }
    roff += ".SH EXIT STATUS\n";
    for (const auto& [status, meaning] : exit_statuses) {
        roff += ".TP\n.B " + std::string(status) + "\n" + roff_escape(meaning) + "\n";
    }
    roff += examples(manual) + ".SH SEE ALSO\n";
    for (std::size_t i = 0; i < korv.commands.size(); ++i) {
        // .BR alternates bold and roman and joins its arguments without a space, giving
        // "korv-diff(1),". The comma goes in the roman part and is left out after the last
        // command.
        roff += ".BR " + roff_escape(page_name(korv.commands[i])) + " (1)" +
                (i + 1 < korv.commands.size() ? "," : "") + "\n";
    }
    return roff;
}

std::string command_manual_page(const KorvApp& korv, const Command& command) {
    const CLI::App& app = *command.app;
    const CommandManual& manual = manual_of(app.get_name());
    std::string roff = header(page_name(command), app.get_description()) +
                       synopsis(command.usage, "korv " + app.get_name()) + ".SH DESCRIPTION\n" +
                       paragraphs(manual.description);
    // The two filters do not exclude each other: an option defined with both a positional name and
    // dashed names is listed under ARGUMENTS and under OPTIONS.
    const std::vector<const CLI::Option*> arguments =
        app.get_options([](const CLI::Option* option) { return option->get_positional(); });
    if (!arguments.empty()) {
        roff += ".SH ARGUMENTS\n" + option_entries(arguments);
    }
    roff += ".SH OPTIONS\n" +
            option_entries(app.get_options([](const CLI::Option* option) { return option->nonpositional(); }));
    const std::vector<const CLI::Option*> global = global_options(korv.korv);
    if (!global.empty()) {
        roff += ".SH GLOBAL OPTIONS\n.PP\nThe options of korv itself, before or after the command.\n" +
                option_entries(global);
    }
    // The statuses form one sentence finished in steps, so gate has to be a phrase without a
    // closing full stop: ", " goes before it and "; see korv(1)." after it.
    roff += examples(manual) +
            ".SH EXIT STATUS\n.PP\n0 on success, 1 when the work failed, 2 for a usage error";
    if (!manual.gate.empty()) {
        roff += ", " + roff_escape(manual.gate);
    }
    roff += "; see \\fBkorv\\fR(1).\n.SH SEE ALSO\n.BR korv (1)\n";
    return roff;
}

}  // namespace korv_cli
