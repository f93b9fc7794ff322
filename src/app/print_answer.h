#pragma once
// vesk --print and vesk --list: an answer, or the parcels vesk follows, on standard output,
// for a terminal or a script, with no window.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "query/query_result.h"
#include "store/parcel_store.h"

namespace vesk {

/// Asks the service about `line`'s number with the settings, as OK in the window would (the
/// current interface), and prints to `out` the state in words, then the events newest first,
/// one a line; or with --json the answer as JSON. A failure's message goes to `err`, never the
/// key. Returns kExitAnswer, kExitFailure, or kExitUsage for a number that cannot be queried.
int print_answer(const CommandLine& line, std::FILE* out, std::FILE* err);

/// The lines --print writes for `result`: the parcel (the user's `name` for it when it has
/// one, its number, its courier, its route), its state in words, then "TIME  TEXT" per event,
/// newest first. Every text is shown as text: no control character reaches the terminal.
std::string answer_lines(const CurrentResult& result, std::string_view name = {});

/// `result` as one JSON object (with the parcel's `name`, "" for none), with the same care for
/// the terminal.
std::string answer_json(const CurrentResult& result, std::string_view name = {});

/// Prints the parcels of the parcel store to `out` as the window lists them (on their way
/// first), with parcels_lines, or with --json parcels_json. A store that is not there is an
/// empty list: it is not made. A store that cannot be read says so on `err`. Returns
/// kExitAnswer, or kExitFailure when the store cannot be read.
int print_parcels(const CommandLine& line, std::FILE* out, std::FILE* err);

/// The lines --list writes for `parcels`, in their order: per parcel its name when it has one,
/// its number, its courier, its state in words and when it was last asked ("上次查询 12-24
/// 14:05（3 小时前）"), blanks between them; then its latest event, indented, on a line
/// of its own. Every text is shown as text, as by answer_lines.
std::string parcels_lines(const std::vector<store::Parcel>& parcels, store::Seconds now);

/// `parcels` as one JSON array, with the same care for the terminal.
std::string parcels_json(const std::vector<store::Parcel>& parcels);

}  // namespace vesk
