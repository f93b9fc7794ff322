#pragma once
// vesk --print: the answer on standard output, for a terminal or a script, with no window.

#include <cstdio>
#include <string>

#include "app/command_line.h"
#include "query/query_result.h"

namespace vesk {

/// Asks the service about `line`'s number with the settings, as OK in the window would (the
/// current interface), and prints to `out` the state in words, then the events newest first,
/// one a line; or with --json the answer as JSON. A failure's message goes to `err`, never the
/// key. Returns kExitAnswer, kExitFailure, or kExitUsage for a number that cannot be queried.
int print_answer(const CommandLine& line, std::FILE* out, std::FILE* err);

/// The lines --print writes for `result`: its state in words, then "TIME  TEXT" per event,
/// newest first. Every text is shown as text: no control character reaches the terminal.
std::string answer_lines(const CurrentResult& result);

/// `result` as one JSON object, with the same care for the terminal.
std::string answer_json(const CurrentResult& result);

}  // namespace vesk
