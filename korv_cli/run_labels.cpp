/*
 * Turns KEY=VALUE texts into a sorted map, stopping at the first bad one, and lays one such map
 * over another.
 */
#include "run_labels.hpp"

#include <utility>

namespace korv_cli {

std::expected<std::map<std::string, std::string>, std::string> parse_labels(const std::vector<std::string>& texts) {
    std::map<std::string, std::string> labels;
    for (const std::string& text : texts) {
        const std::size_t equals = text.find('=');
        // Position 0 means an empty key. An equals sign at the very end passes and gives an empty
        // value.
        if (equals == std::string::npos || equals == 0) {
            return std::unexpected("'" + text + "': expected KEY=VALUE, such as commit=3f2a9c1");
        }
        std::string key = text.substr(0, equals);
        // Checked before inserting, since emplace would silently keep the first value and drop the
        // second.
        if (labels.contains(key)) {
            std::string message = "'" + text + "': the label ";
            message += key;
            message += " is given twice";
            return std::unexpected(std::move(message));
        }
        labels.emplace(std::move(key), text.substr(equals + 1));
    }
    return labels;
}

std::map<std::string, std::string> with_labels(std::map<std::string, std::string> labels,
                                               const std::map<std::string, std::string>& added) {
    for (const auto& [key, value] : added) {
        labels.insert_or_assign(key, value);
    }
    return labels;
}

}  // namespace korv_cli
