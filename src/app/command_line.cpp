/*
 * Turns the options GApplication has parsed into a checked CommandLine, or throws UsageError for a
 * combination that cannot be served. The option table decides under which names and types values
 * land in the dictionary; small helpers take them out again, and the reader decodes them before it
 * tests how they combine. It only reads the dictionary, so the same command line can be read once
 * before the application registers and again by the instance that shows the window.
 */
#include "app/command_line.h"

#include <algorithm>
#include <vector>

#include "base/display_text.h"
#include "base/messages.h"
#include "query/current_query.h"
#include "query/phone.h"

namespace vesk {
namespace {

// Checked before it is lowered, so a refusal quotes the code as typed. Lowering is ASCII only and
// thus independent of the locale: "ShunFeng" becomes "shunfeng".
std::string courier_code_of(const std::string& given) {
    const std::string text = display_text(given);
    if (!is_courier_code(text)) throw UsageError(messages::not_a_courier_code(text));
    std::string code = text;
    std::transform(code.begin(), code.end(), code.begin(),
                   [](char c) { return g_ascii_tolower(c); });
    return code;
}

// Tests presence, not value: GApplication enters an option only when it was given.
bool has(GVariantDict* options, const char* name) {
    return g_variant_dict_contains(options, name);
}

// The value of a bytes option (G_OPTION_ARG_FILENAME), or empty.
std::string bytes_of(GVariantDict* options, const char* name) {
    // The & in the format borrows the dictionary's own bytes: they are not freed here, and the
    // returned string is a copy.
    const gchar* value = nullptr;
    if (!g_variant_dict_lookup(options, name, "^&ay", &value) || !value) return {};
    return value;
}

// Here the format hands over a newly allocated array, hence g_strfreev once the words are copied.
std::vector<std::string> remaining_of(GVariantDict* options) {
    std::vector<std::string> words;
    gchar** values = nullptr;
    if (!g_variant_dict_lookup(options, G_OPTION_REMAINING, "^aay", &values) || !values)
        return words;
    for (gchar** value = values; *value; ++value) words.emplace_back(*value);
    g_strfreev(values);
    return words;
}

}  // namespace

// With no place to store a value, GApplication puts it in the dictionary under the long name,
// which must match the names read_command_line looks up. The FILENAME types deliver raw bytes,
// without GLib's own conversion to UTF-8. The empty last entry ends the table.
const GOptionEntry kCommandLineOptions[] = {
    {"courier", 'c', G_OPTION_FLAG_NONE, G_OPTION_ARG_FILENAME, nullptr,
     "The courier's code (shunfeng, zhongtong...); without it the service recognises it", "CODE"},
    {"phone", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_FILENAME, nullptr,
     "With --print: the sender's or recipient's phone, or its last four digits, for "
     "couriers that ask for it",
     "DIGITS"},
    {"print", 'p', G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE, nullptr,
     "Print the parcel's state and events instead of opening the window", nullptr},
    {"list", 'l', G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE, nullptr,
     "Print the parcels vesk follows (name, number, courier, state, latest event, last asked) "
     "instead of opening the window",
     nullptr},
    {"json", 'j', G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE, nullptr,
     "With --print: print the service's answer as JSON; with --list, the parcels", nullptr},
    {"force", 'f', G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE, nullptr,
     "With --print: ask the service even when the parcel was asked less than half an hour ago "
     "(without it the answer kept then is printed; the service may lock a number asked more "
     "often)",
     nullptr},
    {"quit", 'q', G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE, nullptr,
     "End the vesk that is running, and its checking of parcels in the background", nullptr},
    {"version", 'v', G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE, nullptr, "Print the program's version",
     nullptr},
    {G_OPTION_REMAINING, 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_FILENAME_ARRAY, nullptr, nullptr,
     "[NUMBER]"},
    {nullptr, 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
};

CommandLine read_command_line(GVariantDict* options) {
    CommandLine line;
    line.print = has(options, "print");
    line.list = has(options, "list");
    line.json = has(options, "json");
    line.force = has(options, "force");
    line.version = has(options, "version");
    // Version wins over the rest: "--version a b" is not refused for its two words.
    if (line.version) return line;
    line.quit = has(options, "quit");
    const auto words = remaining_of(options);
    if (words.size() > 1) throw UsageError(messages::more_than_one_number(words.size()));
    if (!words.empty()) line.number = display_text(words.front());
    if (has(options, "courier")) line.courier = courier_code_of(bytes_of(options, "courier"));
    if (has(options, "phone")) {
        const auto digits = phone_digits(display_text(bytes_of(options, "phone")));
        if (!digits) throw UsageError(bilingual(messages::kPhoneOptionDigits));
        line.phone = *digits;
    }
    // --json may accompany --list; --force is refused further down, as it needs --print.
    if (line.list && (line.print || line.quit || !line.number.empty() || !line.courier.empty() ||
                      !line.phone.empty()))
        throw UsageError(bilingual(messages::kListGoesAlone));
    // Tests the words, not the number, so even an empty argument beside --quit is refused.
    if (line.quit && (line.print || !words.empty()))
        throw UsageError(bilingual(messages::kQuitGoesAlone));
    if (line.json && !line.print && !line.list)
        throw UsageError(bilingual(messages::kJsonWithPrint));
    if (line.force && !line.print) throw UsageError(bilingual(messages::kForceWithPrint));
    if (!line.phone.empty() && !line.print) throw UsageError(bilingual(messages::kPhoneWithPrint));
    // Catches "--courier shunfeng" alone, and "--print" with an empty argument, which counts as a
    // word but leaves no number.
    if (line.number.empty() && (line.print || !line.courier.empty() || !line.phone.empty()))
        throw UsageError(bilingual(messages::kWhichNumber));
    return line;
}

}  // namespace vesk
