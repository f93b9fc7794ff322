/*
 * Builds the texts vesk shows or prints when something fails or needs explaining, by gluing fixed
 * words and the caller's values together. joined does the gluing, and bilingual gives the form
 * "Chinese (English)", which several functions write out themselves. Some functions return only a
 * fragment, such as settings_error, whose grammar has to fit the sentence it is put into. Values
 * go in as they come, without escaping or shortening. current_exchange_failure works the other way
 * round: it recognises a technical text by its exact wording and picks friendlier words, so it
 * depends on the layout socket_error produces.
 */
#include "base/messages.h"

#include <cstdio>

#include <glib.h>

#include <cerrno>
#include <cstring>

namespace vesk {
namespace {

// Adds no separator, so blanks and punctuation belong in the parts. The parts are views: a
// temporary string passed in the braces lives until the full expression ends, which is long enough
// because the result is a copy.
std::string joined(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (const auto part : parts) text += part;
    return text;
}

}  // namespace

// Takes the two halves in the order Chinese, English; the brackets around the English are added
// here and must not be in the message.
std::string bilingual(const Bilingual& message) {
    return joined({message.chinese, " (", message.english, ")"});
}

namespace messages {

namespace {

// One decimal, rounded: 1572864 bytes give "1.5 MiB". Even the largest 64-bit size needs about 20
// characters, so the buffer of 32 does not cut it.
std::string mebibytes(std::size_t bytes) {
    char size[32];
    std::snprintf(size, sizeof size, "%.1f MiB", static_cast<double>(bytes) / (1024 * 1024));
    return size;
}

}  // namespace

// For an answer that is not shown at all; answer_shown_as_text is for one that is still readable
// as plain text. The size is formatted once so that both halves agree.
std::string answer_too_large(std::size_t bytes) {
    const std::string size = mebibytes(bytes);
    return bilingual({joined({"查询结果太大（", size, "），显示它所需的内存超过了上限"}),
                      joined({"the answer is too large to show: ", size})});
}

// Ends by announcing the text, so the answer's words are expected to follow this message.
std::string answer_shown_as_text(std::size_t bytes) {
    const std::string size = mebibytes(bytes);
    return bilingual(
        {joined({"查询结果有 ", size, "，太大，不能按网页显示；下面是它的文字"}),
         joined({"the answer is ", size, ", too large to show as a page; its text follows"})});
}

// The number and the description stand on two lines. current_exchange_failure compares against
// this layout and searches for its beginning, so a change here changes what it recognises.
std::string socket_error(int number, std::string_view description) {
    return joined({"Socket Error # ", std::to_string(number), "\n", description});
}

// Names both the key and the file after the problem: "PROBLEM (KEY in PATH)". in_settings_file is
// the shorter form for a problem that belongs to no single key.
std::string in_query_settings(std::string_view problem, std::string_view key,
                              std::string_view path) {
    return joined({problem, " (", key, " in ", path, ")"});
}

// The problem itself is put only in the English half; the Chinese half names the key and how to
// correct it.
std::string in_current_settings(std::string_view problem, std::string_view key) {
    return joined({"设置中 [Current] 的 ", key, " 不是可用的查询地址，请用 Ctrl+, 打开设置改正 (",
                   problem, " (", key, " in [Current] of the settings))"});
}

std::string in_settings_file(std::string_view problem, std::string_view path) {
    return joined({problem, " (", path, ")"});
}

// `ids` is inserted as one ready-made list, so the caller chooses its separators.
std::string unknown_interface(std::string_view ids, std::string_view path) {
    return joined({"Interface in [Query] must be ", ids, " (", path, ")"});
}

// Takes an errno value as an argument, so later calls that change errno do not matter. The result
// starts with "its", "it" or "access to it" and needs a sentence before it that names the file.
std::string open_failure(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return "access to it is denied";
        case ELOOP:
            return "its symbolic links go round in a loop";
        // open gives ENXIO for a socket, among others, so the file is described by its kind rather
        // than as missing.
        case ENXIO:
            return kNotRegularFile;
        default:
            return joined({"it cannot be opened (", std::strerror(error), ")"});
    }
}

// The codes are GLib's GFileError values, not errno values; the two must not be mixed. The views
// point to string literals and stay valid after the return.
std::optional<std::string_view> save_failure(int code) {
    switch (code) {
        case G_FILE_ERROR_ROFS:
            return "the disk is read-only";
        case G_FILE_ERROR_NOSPC:
            return "the disk is full";
        case G_FILE_ERROR_ACCES:
        case G_FILE_ERROR_PERM:
            return "access to its folder is denied";
        default:
            // No words for this code: the caller has to supply its own reason.
            return std::nullopt;
    }
}

std::string larger_than_mib(std::size_t mib) {
    return joined({"it is larger than ", std::to_string(mib), " MiB"});
}

// `what` must be a verb phrase without a full stop, because it follows the path directly and the
// stop is added here. settings_error and settings_value_not_text have that form.
std::string settings_must_be_mended(std::string_view path, std::string_view what) {
    return joined({"The settings file ", path, " ", what,
                   ". Until it is mended no query is sent; Ctrl+, opens the settings"});
}

std::string settings_error(std::size_t line) {
    return line ? "has an error in line " + std::to_string(line) : "has an error";
}

std::string settings_value_not_text(std::size_t line, std::string_view key) {
    return joined({settings_error(line), ": the value of ", key, " is not valid text"});
}

// Promises that the old file is intact, so it fits only a save that failed before replacing it.
// `reason` needs no full stop of its own; one follows it.
std::string settings_not_saved(std::string_view path, std::string_view reason) {
    return joined({"The settings could not be saved to ", path, ": ", reason,
                   ". The settings file is left as it was."});
}

// For a failure one step earlier than settings_not_saved: the folder for the file could not be
// created.
std::string settings_folder_not_made(std::string_view folder, std::string_view system_reason) {
    return joined(
        {"The settings could not be saved: cannot create ", folder, " (", system_reason, ")"});
}

std::string io_error(int number) {
    return "I/O error " + std::to_string(number);
}

// `character` is quoted as it is, and `code` beside it identifies one that the font cannot show.
std::string not_in_encoding(std::string_view character, std::string_view code,
                            std::string_view encoding) {
    return joined(
        {"The character \"", character, "\" (", code, ") cannot be written in ", encoding});
}

std::string no_converter(std::string_view from, std::string_view to) {
    return joined({"No converter from ", from, " to ", to});
}

// An empty message is replaced by a general bilingual sentence. The return code is added in both
// cases, so the refusal can still be told apart from others.
std::string service_refused(std::string_view message, std::string_view return_code) {
    // The service's own words are Chinese already.
    return joined({message.empty() ? std::string_view("查询服务拒绝了这次查询 (The service "
                                                      "refused the query)")
                                   : message,
                   " (returnCode ", return_code, ")"});
}

std::string answer_unreadable(std::string_view reason) {
    return joined(
        {"查询服务的回答无法读取，请稍后再查 (The service's answer cannot be read: ", reason, ")"});
}

// The refusal keeps its own line, and the advice follows on the next. It steers the user to the
// account's settings, because choosing another courier would not help.
std::string account_refused(std::string_view refusal) {
    return joined(
        {refusal,
         "\n这是查询账户的问题，与快递公司无关：请检查设置中实时查询接口的 Customer 和 Key，"
         "以及账户是否到期、余额是否用完。(The service refused the account, not the "
         "courier: check Customer and Key of the current interface in the settings, and "
         "whether the account has expired or run out of balance.)"});
}

std::string answer_without_state(std::string_view reason) {
    return joined(
        {"查询服务的回答里没有快递的状态，也没有跟踪记录 (The service's answer has no "
         "state of the parcel and no events: ",
         reason, ")"});
}

// `names` is one ready-made list that appears in both halves, so it should read well in either
// language.
std::string answer_fields_left_out(std::string_view names) {
    return joined({"查询服务的回答中这些字段无法读取，已略去：", names,
                   " (fields of the answer that cannot be read were left out: ", names, ")"});
}

// Turns the text of a failed exchange into words for the user, naming `host`. The tests run from
// exact texts to prefixes to a fallback, and the first match wins, so a new specific case has to
// stand before the general one that would also match it.
std::string current_exchange_failure(std::string_view message, std::string_view host) {
    // Puts the two halves together in the same form as bilingual.
    const auto say = [](std::string_view chinese, std::string_view english) {
        return joined({chinese, " (", english, ")"});
    };
    // Two different technical texts lead to one message, as the user's remedy is the same: try
    // again later.
    if (message == kReadTimeout || message == kAnswerTooLong) {
        return say(joined({"查询服务 ", host, " 在规定时间内没有回答，请稍后再查"}),
                   joined({"The service at ", host, " did not answer in time: try again later"}));
    }
    // The expected text is rebuilt with socket_error, so number, line break and description must
    // all match. The same number with another description falls through to the general socket
    // branch below.
    if (message == socket_error(10060, "Connection timed out.")) {
        return say(joined({"连接 ", host, " 超时，请检查网络后再查"}),
                   joined({"Connecting to ", host, " timed out: check the network and try again"}));
    }
    if (message == socket_error(10061, "Connection refused.")) {
        return say(joined({host, " 拒绝了连接，请检查网络和设置中的查询地址"}),
                   joined({host,
                           " refused the connection: check the network and the service "
                           "address in the settings"}));
    }
    if (message == socket_error(11001, "Host not found.")) {
        return say(joined({"找不到主机 ", host, "，请检查网络和设置中的查询地址"}),
                   joined({"The host ", host,
                           " was not found: check the network and the "
                           "service address in the settings"}));
    }
    // Catches the socket errors not named above; placed earlier, it would swallow them and their
    // more precise advice would be lost.
    if (message.starts_with("Socket Error # ")) {
        // A copy is made because the view cannot be changed. Replacing the line break keeps the
        // detail on one line inside the brackets: "Socket Error # N\nTEXT" becomes "Socket Error #
        // N TEXT".
        std::string detail(message);
        for (char& c : detail)
            if (c == '\n') c = ' ';
        return say(joined({"与 ", host, " 的连接出错，请检查网络后再查"}),
                   joined({"The connection to ", host, " failed: ", detail}));
    }
    // The message is quoted whole, so a status line such as "HTTP/1.1 502 Bad Gateway" appears in
    // both halves with its code and reason.
    if (message.starts_with("HTTP/")) {
        return say(joined({"查询服务 ", host, " 回答出错（", message, "），请稍后再查"}),
                   joined({"The service at ", host, " answered ", message, ": try again later"}));
    }
    if (message == kClosedGracefully) {
        return say(joined({host, " 没有回答就断开了连接，请稍后再查"}),
                   joined({host, " closed the connection without an answer: try again later"}));
    }
    // For an unrecognised text, the Chinese half stays general and the text itself becomes the
    // English half, so the detail is not lost.
    return say(joined({"与查询服务 ", host, " 的交换失败，请检查网络和设置后再查"}), message);
}

// `choice` tells where the user can name a courier: with terminal the advice is the --courier
// option, otherwise the field in the window. The other recognition messages with this parameter
// use it the same way.
std::string no_courier_recognised(CourierChoice choice) {
    if (choice == CourierChoice::terminal)
        return bilingual({"未能识别这个单号的快递公司，请用 --courier 指定快递公司后再查",
                          "No courier was recognised for this number: name it with --courier "
                          "CODE"});
    return bilingual({"未能识别这个单号的快递公司，请在“公司”中选择快递公司后再查",
                      "No courier was recognised for this number: choose the courier and press "
                      "OK again"});
}

// An empty message is replaced by general words in the Chinese half. The English half does not
// repeat the service's message but gives its return code.
std::string recognition_refused(std::string_view message, std::string_view return_code,
                                CourierChoice choice) {
    const bool terminal = choice == CourierChoice::terminal;
    return joined(
        {"识别快递公司失败：", message.empty() ? std::string_view("查询服务拒绝了识别") : message,
         terminal ? "；可用 --courier 指定快递公司后再查" : "；可在“公司”中选择快递公司后再查",
         " (The courier could not be recognised, returnCode ", return_code,
         terminal ? ": name it with --courier CODE)" : ": choose the courier and press OK again)"});
}

// For a failure that has no return code to report. It offers no way out itself, so any advice has
// to be in `message`.
std::string recognition_failed(std::string_view message) {
    return joined({"识别快递公司失败：", message});
}

// Speaks of settings about to be written, whereas larger_than_mib describes something that already
// has its size.
std::string settings_larger_than_mib(std::size_t mib) {
    return joined({"the settings would be larger than ", std::to_string(mib), " MiB"});
}

// Follows the wording the dynamic loader uses for a library it cannot open. `error` is an errno
// value.
std::string module_not_opened(std::string_view path, int error) {
    return joined({path, ": cannot open shared object file: ", std::strerror(error)});
}

// Keeps the refusal first and then explains that the courier was only a guess, since a wrong guess
// may be the cause.
std::string refused_after_recognition(std::string_view refusal, std::string_view guessed,
                                      std::string_view others, CourierChoice choice) {
    const bool terminal = choice == CourierChoice::terminal;
    std::string message = joined({refusal, "\n快递公司是由单号自动识别的：", guessed,
                                  terminal ? "，可能不对，可用 --courier 指定另一家后再查"
                                           : "，可能不对，可在“公司”中选择另一家后再查"});
    // Without other candidates the bracket is left out entirely. The full stop comes with the
    // ending below, so it follows the bracket when there is one and the advice when there is none.
    if (!others.empty()) message += joined({"（也可能是：", others, "）"});
    return message + (terminal ? "。(The courier was recognised from the number and may be "
                                 "wrong: name another with --courier CODE.)"
                               : "。(The courier was recognised from the number and may be "
                                 "wrong: choose another in 公司 and press OK.)");
}

// `refused` is for asking again after a number was not accepted; it puts a sentence about that in
// front of the same question.
std::string phone_question(std::string_view courier, std::string_view number, bool refused) {
    return joined({refused ? "服务未能核对手机号。" : "", courier,
                   " 需要寄件人或收件人的手机号（或后四位）才能查询单号 ", number,
                   "。\nThe courier asks for the sender's or recipient's phone number, or its "
                   "last four digits."});
}

// Covers two reasons why --print cannot ask: no settings file (`found` false), or a file that
// chooses the classic interface. It looks at no setting itself, so the caller must have settled
// that the current interface is not chosen.
std::string print_needs_current(std::string_view path, bool found) {
    if (!found)
        return joined({"没有设置文件 ", path,
                       "：--print 用实时查询接口，请先在窗口的设置中填写它 (there is no settings "
                       "file ",
                       path,
                       ": --print asks the current interface; fill it in the window's "
                       "settings first)"});
    return joined({"--print 只用于实时查询接口，设置文件 ", path,
                   " 选的是经典接口：请在窗口的设置中选择实时查询接口 (--print asks the current "
                   "interface, and the settings file ",
                   path,
                   " chooses the classic one: choose 实时查询接口 in the window's settings)"});
}

// Adds the pointer to --help on a line of its own, so `problem` should not contain one.
std::string usage_problem(std::string_view problem) {
    return joined({problem, "\n用法见 vesk --help (see vesk --help)"});
}

// Goes through usage_problem and so ends with the pointer to --help. The parser's message is
// repeated in both halves, untranslated.
std::string command_line_unreadable(std::string_view message) {
    return usage_problem(
        joined({"命令行有误：", message, " (the command line cannot be read: ", message, ")"}));
}

std::string more_than_one_number(std::size_t count) {
    const std::string n = std::to_string(count);
    return joined(
        {"一次只查一个快递单号，这里给了 ", n, " 个 (one tracking number at a time, not ", n, ")"});
}

// The rejected text is quoted in both halves, so that a mistyped option or a stray blank can be
// seen.
std::string not_a_courier_code(std::string_view text) {
    return joined({"--courier 要的是由字母和数字组成的快递公司代码，例如 shunfeng，而不是“", text,
                   "” (--courier takes a courier code of letters and digits, such as shunfeng, "
                   "not \"",
                   text, "\")"});
}

// An empty `display` means that DISPLAY is not set; otherwise the name that could not be opened is
// shown. Both texts point to --print, which needs no window.
std::string no_display(std::string_view display) {
    if (display.empty())
        return "没有可用的显示（DISPLAY 未设置），窗口无法打开；不开窗口可用 vesk --print 单号 "
               "查询 (no display to open the window on: DISPLAY is not set; without a window, "
               "use vesk --print NUMBER)";
    return joined({"无法打开显示 ", display,
                   "，窗口无法打开；不开窗口可用 vesk --print 单号 查询 (cannot open the display ",
                   display, " for the window; without a window, use vesk --print NUMBER)"});
}

// `mark` comes directly before the explanation with nothing between, so it must bring its own
// punctuation or line break.
std::string print_kept_answer(std::string_view mark) {
    return joined({mark,
                   "同一单号半小时内再查可能被锁定，这次没有再问；加 --force 仍然查询 (this parcel "
                   "was asked less than half an hour ago; the service may lock a number asked "
                   "more often; --force asks all the same)"});
}

// `others` is printed without a check, so this is for a recognition that left at least one other
// candidate.
std::string print_recognised(std::string_view courier, std::string_view others) {
    return joined({"快递公司由单号自动识别：", courier, "；也可能是 ", others,
                   " (recognised from the number; another with --courier CODE)"});
}

// Supplies only the reason; result_view_unusable builds the full message around it.
std::string not_the_result_view_module(std::string_view path) {
    return result_view_unusable(joined({path, " is not the result view module of this program"}));
}

// `path` is the store, or its folder in the two cases about the folder. `detail` is used in three
// places: as the reason for folder_unmade and for the general text at the end, and as the new file
// name for kept_aside. The other cases ignore it.
std::string store_problem(StoreProblem problem, std::string_view path, std::string_view detail) {
    // Copied to strings because operator+ does not join a string_view to the literals below.
    const std::string at(path), why(detail);
    switch (problem) {
        case StoreProblem::folder_unmade:
            return bilingual({"无法建立快递记录的文件夹 " + at + "：" + why,
                              "the folder of the parcel store " + at + " cannot be made: " + why});
        case StoreProblem::not_regular:
            return bilingual({"快递记录 " + at + " 不是普通文件，本次不记录快递",
                              "the parcel store " + at +
                                  " is not a regular file; parcels are not remembered this time"});
        case StoreProblem::link:
            return bilingual({"快递记录 " + at + " 是符号链接，本次不记录快递",
                              "the parcel store " + at +
                                  " is a symbolic link; parcels are not remembered this time"});
        case StoreProblem::folder_read_only:
            return bilingual({"快递记录的文件夹 " + at + " 是只读的，本次不记录快递",
                              "the folder of the parcel store " + at +
                                  " cannot be written; parcels are not remembered this time"});
        // Says only that the store is damaged; not_database goes further and says that nothing is
        // remembered this time.
        case StoreProblem::damaged:
            return bilingual(
                {"快递记录 " + at + " 已损坏", "the parcel store " + at + " is damaged"});
        case StoreProblem::not_database:
            return bilingual(
                {"快递记录 " + at + " 不是可用的数据库，本次不记录快递",
                 "the parcel store " + at +
                     " is not a usable database; parcels are not remembered this time"});
        // Here `why` is the place where the unusable file was kept, not a reason, and the user
        // needs it to find the old data.
        case StoreProblem::kept_aside:
            return bilingual(
                {"快递记录 " + at + " 不是可用的数据库，已保留为 " + why + "，另建了新的记录",
                 "the parcel store " + at + " is not a usable database; it was kept as " + why +
                     " and a new store was begun"});
        case StoreProblem::newer_schema:
            return bilingual({"快递记录 " + at + " 是新版 vesk 写的，本版不使用它，文件保持原样",
                              "the parcel store " + at +
                                  " was written by a newer vesk; this one leaves it as it is and "
                                  "remembers no parcels"});
        case StoreProblem::read_only:
            return bilingual({"快递记录 " + at + " 是只读的，本次不记录快递",
                              "the parcel store " + at +
                                  " cannot be written; parcels are not remembered this time"});
        case StoreProblem::disk_full:
            return bilingual({"快递记录 " + at + " 写不进去：磁盘已满",
                              "the parcel store " + at + " cannot be written: the disk is full"});
        // The three states of a held store differ in what is lost: busy only names the cause,
        // opening says the store is not open yet, and busy_not_remembered says that an answer was
        // not stored.
        case StoreProblem::busy:
            return bilingual({"快递记录 " + at + " 正被另一个程序占用",
                              "the parcel store " + at + " is held by another program"});
        case StoreProblem::opening:
            return bilingual(
                {"快递记录 " + at + " 还没有打开，可能正被另一个程序占用",
                 "the parcel store " + at + " is not open yet; another program may be holding it"});
        case StoreProblem::busy_not_remembered:
            return bilingual({"快递记录 " + at + " 正被另一个程序占用，这次的结果没有记下",
                              "the parcel store " + at +
                                  " is held by another program; this answer was not remembered"});
        // Leaves the switch for the general text below. With no default label, compilers that
        // check enum switches can point out a new StoreProblem that has no case.
        case StoreProblem::other:
            break;
    }
    // The only text here that depends on `detail` to be useful: with an empty one the sentence
    // ends after its colon.
    return bilingual({"快递记录 " + at + " 无法使用：" + why,
                      "the parcel store " + at + " cannot be used: " + why});
}

}  // namespace messages
}  // namespace vesk
