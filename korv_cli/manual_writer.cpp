// korv_manual_writer MAN_DIR COMPLETION: writes korv's manual pages (korv.1 and
// korv-COMMAND.1 for each subcommand) into MAN_DIR and its bash completion to
// COMPLETION, from the command line's own definitions. The build runs it, so
// a subcommand without a manual entry fails the build.

#include "bash_completion.hpp"
#include "korv_app.hpp"
#include "manual_page.hpp"

#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

bool write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::cerr << "korv_manual_writer: cannot write " << path.string() << '\n';
        return false;
    }
    return true;
}

int write_manual(const fs::path& man_dir, const fs::path& completion) {
    const std::unique_ptr<korv_cli::KorvApp> korv = korv_cli::define_korv();
    if (const auto checked = korv_cli::check_command_manuals(*korv); !checked) {
        std::cerr << "korv_manual_writer: " << checked.error() << '\n';
        return 1;
    }
    const auto script = korv_cli::bash_completion(*korv);
    if (!script) {
        std::cerr << "korv_manual_writer: " << script.error() << '\n';
        return 1;
    }
    // The pages of the subcommands this build has, and no page left over
    // from an earlier one.
    std::error_code error;
    fs::remove_all(man_dir, error);
    fs::create_directories(man_dir, error);
    fs::create_directories(completion.parent_path(), error);
    if (error) {
        std::cerr << "korv_manual_writer: cannot make " << man_dir.string() << ": " << error.message() << '\n';
        return 1;
    }
    bool written = write_file(man_dir / "korv.1", korv_cli::korv_manual_page(*korv));
    for (const korv_cli::Command& command : korv->commands) {
        written = written && write_file(man_dir / ("korv-" + command.app->get_name() + ".1"),
                                        korv_cli::command_manual_page(*korv, command));
    }
    written = written && write_file(completion, *script);
    return written ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: korv_manual_writer MAN_DIR COMPLETION\n";
        return 2;
    }
    try {
        return write_manual(argv[1], argv[2]);  // NOLINT(cppcoreguidelines-pro-bounds-pointer-arithmetic)
    } catch (const std::exception& error) {
        std::cerr << "korv_manual_writer: " << error.what() << '\n';
        return 1;
    }
}
