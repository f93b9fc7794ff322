#include "base/messages.h"

namespace vesk {
namespace {

std::string joined(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (const auto part : parts) text += part;
    return text;
}

}  // namespace

std::string bilingual(const Bilingual& message) {
    return joined({message.chinese, " (", message.english, ")"});
}

namespace messages {

std::string socket_error(int number, std::string_view description) {
    return joined({"Socket Error # ", std::to_string(number), "\n", description});
}

std::string invalid_answer(std::string_view reason) {
    return joined({"Invalid answer from the service (", reason, ")."});
}

std::string certificate_untrusted(std::string_view reason) {
    return joined({"The service's certificate is not trusted (", reason, ")."});
}

std::string certificate_refused(std::string_view reason) {
    return joined({"The service's certificate was refused (", reason, ")."});
}

std::string secure_connection_failed(std::string_view reason) {
    return joined({"The secure connection to the service failed (", reason, ")."});
}

std::string certificate_store_unreadable(std::string_view reason) {
    return joined({"The system's certificate store cannot be read (", reason, ")."});
}

std::string ca_file_unreadable(std::string_view path) {
    return joined({"The CA file ", path, " cannot be read."});
}

std::string in_query_settings(std::string_view problem, std::string_view key,
                              std::string_view path) {
    return joined({problem, " (", key, " in ", path, ")"});
}

std::string in_current_settings(std::string_view problem, std::string_view key) {
    return joined({problem, " (", key, " in [Current] of the settings)"});
}

std::string in_settings_file(std::string_view problem, std::string_view path) {
    return joined({problem, " (", path, ")"});
}

std::string unknown_interface(std::string_view ids, std::string_view path) {
    return joined({"Interface in [Query] must be ", ids, " (", path, ")"});
}

std::string cannot_open(std::string_view system_reason) {
    return joined({"it cannot be opened (", system_reason, ")"});
}

std::string cannot_read(std::string_view system_reason) {
    return joined({"it cannot be read (", system_reason, ")"});
}

std::string larger_than_mib(std::size_t mib) {
    return joined({"it is larger than ", std::to_string(mib), " MiB"});
}

std::string settings_must_be_mended(std::string_view path, std::string_view what) {
    return joined({"The settings file ", path, " ", what,
                   ". Until it is mended no query is sent; Ctrl+, opens the settings"});
}

std::string unusable(std::string_view reason) {
    return joined({"cannot be used: ", reason});
}

std::string settings_error(std::size_t line) {
    return line ? "has an error in line " + std::to_string(line) : "has an error";
}

std::string settings_value_not_text(std::size_t line, std::string_view key) {
    return joined({settings_error(line), ": the value of ", key, " is not valid text"});
}

std::string settings_not_saved(std::string_view path, std::string_view reason) {
    return joined({"The settings could not be saved to ", path, ": ", reason,
                   ". The settings file is left as it was."});
}

std::string settings_folder_not_made(std::string_view folder, std::string_view system_reason) {
    return joined({"The settings could not be saved: cannot create ", folder, " (",
                   system_reason, ")"});
}

std::string settings_saved_to(std::string_view path) {
    return joined({"保存到 ", path});
}

std::string settings_replaced(std::string_view kept) {
    return joined({" 保存时替换此文件，原文件另存为 ", kept, "。"});
}

std::string io_error(int number) {
    return "I/O error " + std::to_string(number);
}

std::string not_in_encoding(std::string_view character, std::string_view code,
                            std::string_view encoding) {
    return joined({"The character \"", character, "\" (", code, ") cannot be written in ",
                   encoding});
}

std::string no_converter(std::string_view from, std::string_view to) {
    return joined({"No converter from ", from, " to ", to});
}

std::string service_refused(std::string_view message, std::string_view return_code) {
    return joined({message.empty() ? std::string_view("The service refused the query") : message,
                   " (returnCode ", return_code, ")"});
}

std::string answer_unreadable(std::string_view reason) {
    return joined({"The service's answer cannot be read (", reason, ")"});
}

std::string result_view_unusable(std::string_view reason) {
    return joined({"The result view cannot be shown: ", reason});
}

std::string not_the_result_view_module(std::string_view path) {
    return result_view_unusable(
        joined({path, " is not the result view module of this program"}));
}

std::string content_filter_failed(std::string_view reason) {
    return joined({"The result view cannot keep pages from loading outside content (", reason,
                   "), so it shows none"});
}

std::string not_installed(std::string_view program) {
    return joined({program, " is not installed"});
}

std::string bwrap_not_started(std::string_view reason) {
    return joined({"bwrap cannot be started: ", reason});
}

std::string bwrap_without_namespaces(std::string_view reason) {
    return joined({"bwrap cannot make its namespaces here: ", reason});
}

}  // namespace messages
}  // namespace vesk
