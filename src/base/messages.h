#pragma once
// The program's own message texts, in one place. The classic interface's texts are the ones
// its users know, word for word (their Windows Sockets numbers included); the current
// interface speaks Chinese first, then English, through Bilingual.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vesk {

/// A message in the current interface's two languages.
struct Bilingual {
    std::string_view chinese;
    std::string_view english;
};

/// The text of `message` as shown: "中文 (English)".
std::string bilingual(const Bilingual& message);

/// A message with one value in it, written between `before` and `after`.
struct Framed {
    std::string_view before;
    std::string_view after = {};
    std::string operator()(std::string_view value) const {
        return std::string(before).append(value).append(after);
    }
};

/// Where the user names a courier: 公司 in the window, --courier on the terminal. What vesk
/// says about a courier to choose speaks of that place.
enum class CourierChoice { window, terminal };

namespace messages {

// ---- The exchange with the service, of both interfaces.
inline constexpr const char* kClosedGracefully = "Connection Closed Gracefully.";
inline constexpr const char* kUndefinedSituation = "Undefined situation";
inline constexpr const char* kMaxLineExceeded = "Max line length exceeded.";
inline constexpr const char* kReadTimeout = "Read Timeout";
inline constexpr const char* kAnswerTooLarge = "Answer larger than 16 MiB.";
inline constexpr const char* kHeaderTooLarge = "Answer header larger than 1 MiB.";
inline constexpr const char* kBadStatusLine = "Invalid answer from the service (bad status line).";
inline constexpr const char* kAnswerTooLong = "The service's answer took too long.";
inline constexpr const char* kQueryCancelled = "Query cancelled";
inline constexpr const char* kNoAnswer = "The query ended without an answer.";
inline constexpr const char* kBadQueryAddress =
    "The query address is not of the form http://host/..., http://host:port/..., "
    "https://host/... or https://host:port/...";
/// "Socket Error # N", a line break and `description`.
std::string socket_error(int number, std::string_view description);
/// An answer that HTTP cannot read, with the parser's `reason`.
inline constexpr Framed invalid_answer{"Invalid answer from the service (", ")."};

// ---- The secure connection.
inline constexpr const char* kCertificateExpired = "The service's certificate has expired.";
inline constexpr const char* kCertificateNotYetValid =
    "The service's certificate is not valid yet.";
inline constexpr const char* kCertificateForAnotherHost =
    "The service's certificate is for another host name.";
inline constexpr const char* kHandshakeClosed =
    "The service closed the connection during the TLS handshake.";
inline constexpr const char* kNoTls12 = "The secure connection could not be set up (TLS 1.2).";
inline constexpr const char* kHostCheckFailed =
    "The secure connection could not be set up (host check).";
inline constexpr Framed certificate_untrusted{"The service's certificate is not trusted (", ")."};
inline constexpr Framed certificate_refused{"The service's certificate was refused (", ")."};
inline constexpr Framed secure_connection_failed{"The secure connection to the service failed (",
                                                 ")."};
inline constexpr Framed certificate_store_unreadable{
    "The system's certificate store cannot be read (", ")."};
inline constexpr Framed ca_file_unreadable{"The CA file ", " cannot be read."};

// ---- Service addresses and the settings file.
inline constexpr const char* kServicePort = "The port of the service address must be 1 to 65535";
inline constexpr const char* kServiceAddressForm =
    "The service address must be http://host or http://host:port (or https://host or "
    "https://host:port), with no path and no trailing slash";
/// `problem` of the setting `key` of [Query] in the file at `path`.
std::string in_query_settings(std::string_view problem, std::string_view key,
                              std::string_view path);
/// `problem` (in English) of the setting `key` of [Current], Chinese first.
std::string in_current_settings(std::string_view problem, std::string_view key);
/// `problem` of the settings file at `path`.
std::string in_settings_file(std::string_view problem, std::string_view path);
/// The value of [Query] Interface is none of `ids` ("classic or current").
std::string unknown_interface(std::string_view ids, std::string_view path);

// Why a settings file cannot be used or saved, in words that fit after "…: ".
inline constexpr const char* kNotRegularFile = "it is not a regular file";
inline constexpr const char* kDanglingLink = "it is a symbolic link to a file that does not exist";
/// The keyring could not be read or could not keep a key (libsecret's reason).
inline constexpr Framed keyring_failed{"The desktop's keyring cannot be used (", ")"};
/// The keyring holds the key but is locked; the desktop has been asked to unlock it.
inline constexpr const char* kKeyringLocked =
    "桌面的密钥环已锁定，请在弹出的窗口中解锁后再按 OK (the desktop's keyring is locked: unlock "
    "it where the desktop asks, then press OK again)";
/// The keyring did not answer in time; nothing was sent, and no key was put in the file.
inline constexpr const char* kKeyringSilent =
    "桌面的密钥环没有回答，请稍后再试 (the desktop's keyring did not answer within 2 s; nothing "
    "was sent or saved)";
/// Why a save is refused: the file it would write is larger than the reader takes.
std::string settings_larger_than_mib(std::size_t mib);
/// Why a file cannot be opened, for the open's `error` (errno).
std::string open_failure(int error);
/// Why a file cannot be written, for GLib's file error `code` (GFileError); nothing for the
/// codes whose own message GLib says best.
std::optional<std::string_view> save_failure(int code);
inline constexpr Framed cannot_read{"it cannot be read (", ")"};
std::string larger_than_mib(std::size_t mib);

/// The settings file at `path` `what` ("cannot be used: …", "has an error in line 3"), and
/// that no query is sent until it is mended.
std::string settings_must_be_mended(std::string_view path, std::string_view what);
/// "cannot be used: `reason`".
inline constexpr Framed unusable{"cannot be used: "};
/// "has an error", in line `line` when it is not 0.
std::string settings_error(std::size_t line);
/// "has an error…: the value of KEY is not valid text".
std::string settings_value_not_text(std::size_t line, std::string_view key);
std::string settings_not_saved(std::string_view path, std::string_view reason);
std::string settings_folder_not_made(std::string_view folder, std::string_view system_reason);
/// The settings dialog's note: where it saves.
inline constexpr Framed settings_saved_to{"保存到 "};
/// The settings dialog's note for a file it replaces, keeping the old one at `kept`.
inline constexpr Framed settings_replaced{" 保存时替换此文件，原文件另存为 ", "。"};
/// A key field of the settings dialog while the keyring is still asked for its key, on the
/// field and for a screen reader.
inline constexpr const char* kKeyBeingRead = "正在从密钥环读取密钥…";

// ---- The courier list.
inline constexpr const char* kFileNotFound = "File not found";
inline constexpr const char* kFileAccessDenied = "File access denied";
std::string io_error(int number);

// ---- Texts and their encodings.
inline constexpr const char* kNotUtf8 = "The text is not valid UTF-8";
/// `character` (its code point `code`, "U+20AC") has no form in `encoding`.
std::string not_in_encoding(std::string_view character, std::string_view code,
                            std::string_view encoding);
std::string no_converter(std::string_view from, std::string_view to);

// ---- The current interface.
inline constexpr Bilingual kTrackingNumberForm = {
    "快递单号应为 6 到 32 位字母或数字，请检查后再查",
    "The tracking number must be 6 to 32 letters and digits; nothing was sent"};
inline constexpr Bilingual kNeedsCustomerAndKey = {
    "实时查询接口需要授权码 (customer) 和密钥 (key)，请在设置中填写",
    "The current interface needs the customer code and the key: open the settings with Ctrl+,"};
inline constexpr Bilingual kKeyAddressNotHttps = {
    "此地址须为 https://：经 http:// 密钥或用它做的签名会以明文传出（仅本机地址 127.0.0.0/8 和 ::1 "
    "可用 http://）",
    "This address must be https://: over http:// the key, or the signature made with it, would go "
    "out in the clear (only the loopback addresses 127.0.0.0/8 and ::1 may use http://)"};
/// The recognition named no courier for the number.
std::string no_courier_recognised(CourierChoice choice);
inline constexpr Bilingual kPhoneNeeded = {
    "这家快递公司需要寄件人或收件人的手机号（或后四位）才能查询",
    "The courier asks for the sender's or recipient's phone number, or its last four digits"};
/// A refusal (`refusal`, the service's words) of a query whose courier `guessed` ("天天快递
/// tiantian") the recognition gave, with the `others` it also named (may be empty).
std::string refused_after_recognition(std::string_view refusal, std::string_view guessed,
                                      std::string_view others, CourierChoice choice);
/// The question of the phone dialog for the parcel `number` of `courier`; `refused` when
/// the service refused the query without this parcel's phone.
std::string phone_question(std::string_view courier, std::string_view number, bool refused);
inline constexpr const char* kPhoneKeptWithParcel =
    "这个号码只随这个单号保存 (kept with this parcel only)";
/// 全部刷新 without a parcel store to read the parcels from.
inline constexpr Bilingual kRefreshWithoutStore = {
    "没有记住的快递可刷新：快递记录无法使用或已关闭",
    "there are no remembered parcels to refresh: the parcel store is off or cannot be used"};
/// 全部刷新 without an account of the current interface, which it asks with.
inline constexpr Bilingual kRefreshNeedsCurrent = {
    "全部刷新要用实时查询接口：请在设置中填写它的授权码和密钥",
    "refreshing all asks the current interface: set its customer code and key in the settings"};
/// What --list says, beside its empty output, when vesk follows no parcel.
inline constexpr Bilingual kNoParcelsFollowed = {
    "还没有记住的快递：在窗口里输入单号并按 OK 查询后，它就会出现在这里",
    "no parcels yet: a number asked about in the window (type it, press OK) is listed here"};
/// --print with settings at `path` that choose the classic interface, or with no settings file
/// there at all (`found` false).
std::string print_needs_current(std::string_view path, bool found);

// ---- The command line.
/// A command line vesk cannot follow: `problem` (as the entries below give it), and the way
/// to the options.
std::string usage_problem(std::string_view problem);
/// GLib's own words (`message`) about a command line it could not read.
std::string command_line_unreadable(std::string_view message);
/// More than one word where the tracking number goes: `count` of them.
std::string more_than_one_number(std::size_t count);
/// --courier was given `text`, which is not a courier code.
std::string not_a_courier_code(std::string_view text);
inline constexpr Bilingual kPhoneOptionDigits = {
    "--phone 要的是手机号或它的后四位", "--phone takes a phone number or its last four digits"};
inline constexpr Bilingual kJsonWithPrint = {"--json 只能和 --print 或 --list 一起用",
                                             "--json goes with --print or --list"};
inline constexpr Bilingual kListGoesAlone = {
    "--list 列出所有记住的快递，不带单号或其他选项",
    "--list prints every followed parcel and takes no number or options"};
inline constexpr Bilingual kForceWithPrint = {"--force 只能和 --print 一起用",
                                              "--force goes with --print"};
inline constexpr Bilingual kPhoneWithPrint = {
    "--phone 只能和 --print 一起用；窗口会在快递公司需要时询问手机号",
    "--phone goes with --print; the window asks for the phone when a courier needs it"};
inline constexpr Bilingual kQuitGoesAlone = {"--quit 只能单独使用：它结束正在运行的 vesk",
                                             "--quit goes alone: it ends the running vesk"};
inline constexpr Bilingual kWhichNumber = {"请在选项后面给出快递单号",
                                           "which tracking number? Give it after the options"};
/// No window can open: the display `display` (empty when none is named) cannot be opened.
std::string no_display(std::string_view display);
/// The note of --print when it prints the kept answer of `mark` ("上次查询 14:05（12 分钟前）
/// 的结果。") instead of asking again within the half hour.
std::string print_kept_answer(std::string_view mark);
/// The note of --print on the courier it took from the recognition, and the `others`.
std::string print_recognised(std::string_view courier, std::string_view others);
/// The service's own `message` of a refusal (a stock text when it gives none), and its code.
std::string service_refused(std::string_view message, std::string_view return_code);
/// A refusal of the account (`refusal` as service_refused writes it: a key expired or without
/// balance, a signature the service does not take), whichever courier was asked.
std::string account_refused(std::string_view refusal);
/// An answer that is not one of the service's, and why (in English).
std::string answer_unreadable(std::string_view reason);
/// An answer that holds neither a state nor an event, and why (in English, naming the field).
std::string answer_without_state(std::string_view reason);
/// The note on an answer's page (and of --print) naming the fields left out of it, "com、ftime".
std::string answer_fields_left_out(std::string_view names);
/// Why an answer's JSON is not read (after answer_unreadable): it would take too much memory.
inline constexpr const char* kAnswerTooComplex =
    "it holds more values than an answer of its size can, and is not read";
/// An answer that is a web page where JSON was asked for.
inline constexpr Bilingual kAnswerIsWebPage = {
    "查询服务的回答是一个网页而不是查询结果，可能有登录页面或代理挡在中间，请检查网络后再查",
    "The service's answer is a web page, not a tracking answer: a login page or a proxy may be "
    "in the way; check the network and try again"};
/// The exchange with the service at `host` failed with the exchange's own `message` (the
/// classic interface's words): what happened and what to do, Chinese first.
std::string current_exchange_failure(std::string_view message, std::string_view host);
/// The service's recognition refused with its own `message` and `return_code`.
std::string recognition_refused(std::string_view message, std::string_view return_code,
                                CourierChoice choice);
/// The recognition failed otherwise, with the current interface's `message`.
std::string recognition_failed(std::string_view message);

// ---- The window and the result view.
/// The hint of the result pane while no settings file exists: which interface each account
/// uses, and where it is set.
inline constexpr const char kFirstStartHint[] =
    "新开的账户用“实时查询接口”：用 Ctrl+, 或右键菜单的“设置…”填写账户的授权码 (customer) 和密钥 "
    "(key)；只有 16 位旧密钥的账户用“经典接口”。\n"
    "New accounts use 实时查询接口 (the current interface): set the account's customer code and "
    "key with Ctrl+, or 设置… in the right-click menu; an old 16-character key uses 经典接口 "
    "(the classic one).";
/// Which account each interface is for, one line each in the settings dialog.
inline constexpr const char kCurrentAccount[] =
    "实时查询接口：企业版账户的授权码 (customer) 和密钥 (key)，新开的账户用这个";
inline constexpr const char kClassicAccount[] = "经典接口：16 位的旧密钥 (key)，服务已不再发放";
inline constexpr const char* kUnknownError = "Unknown error";
inline constexpr const char* kResultViewStopped = "The result view stopped unexpectedly";
/// Why a page of `bytes` ended its web process at the memory limit: too large, and how large.
std::string answer_too_large(std::size_t bytes);
/// The line above a classic answer of `bytes` that is shown as its text, not as a page.
std::string answer_shown_as_text(std::size_t bytes);
inline constexpr Framed result_view_unusable{"The result view cannot be shown: "};
std::string not_the_result_view_module(std::string_view path);
// Why the module file is refused before the loader is given it (after result_view_unusable).
std::string module_not_opened(std::string_view path, int error);
inline constexpr Framed module_not_regular{"", " is not a regular file"};
inline constexpr Framed module_cut_short{"", " is cut short"};
inline constexpr Framed module_not_shared_object{"", " is not a shared object"};
inline constexpr Framed content_filter_failed{
    "The result view cannot keep pages from loading outside content (", "), so it shows none"};
// Why WebKit's sandbox cannot run here (the program says so on its standard error).
inline constexpr Framed not_installed{"", " is not installed"};
inline constexpr Framed bwrap_not_started{"bwrap cannot be started: "};
inline constexpr Framed bwrap_without_namespaces{"bwrap cannot make its namespaces here: "};

// ---- The parcel store, each naming its file.
/// What is wrong with the parcel store's file.
enum class StoreProblem {
    folder_unmade,     // its folder cannot be made (`detail`: why)
    not_regular,       // the path is no regular file
    link,              // the path is a symbolic link
    folder_read_only,  // no file there, and its folder (`path`) cannot be written
    damaged,           // it is not a database any more
    not_database,      // no database at all, or another program's, and it could not be put aside
    kept_aside,    // no database at all, or another program's: kept as `detail`, a new one begun
    newer_schema,  // written by a newer vesk
    read_only,     // it cannot be written
    disk_full,     // the disk is full
    busy,          // another program holds it
    opening,       // it is still being opened (another program may hold it)
    busy_not_remembered,  // another program holds it, and an answer was not written to it
    other,                // any other failure (`detail`: SQLite's words)
};
/// The message for `problem` with the store file at `path`.
std::string store_problem(StoreProblem problem, std::string_view path,
                          std::string_view detail = {});

// ---- Remembered parcels in the window.
inline constexpr const char* kRecentParcels = "最近的快递";
/// The pane's one line while no parcel is remembered: how to begin.
inline constexpr const char* kNoParcelsYet =
    "还没有查过的快递：在上面的“快递号码”里输入单号，按 OK 查询，它就会列在这里。";
inline constexpr const char* kStateChanged = "快递状态有变化";
/// A remembered parcel whose last page is not in the store (over 1 MiB, or dropped for room):
/// what its row in the list adds to its state, and what its kept page says instead.
inline constexpr const char* kPageNotKeptMark = "页面未保存";
inline constexpr const char* kPageNotKept =
    "这次的页面没有保存：超过 1 MiB 的页面不保存，最旧的页面会为控制记录大小而删去 (the page was "
    "not kept: pages over 1 MiB are not kept, and the oldest go to keep the store small)";
/// The undo offer of a parcel just forgotten.
inline constexpr Framed forgotten{"已删除 "};
/// The undo offer of the parcels just cleared, by their number.
inline constexpr Framed cleared{"已清除 ", " 个快递的记录"};
/// What 清除记录 asks before it clears the parcels, by their number.
inline constexpr Framed clear_question{"清除全部 ", " 个快递的记录？清除后 8 秒内可以撤销。"};

}  // namespace messages
}  // namespace vesk
