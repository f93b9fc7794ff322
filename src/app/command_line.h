#pragma once
// What vesk is asked to do from its command line: open the window with a number, or print a
// parcel's state, or the parcels it follows, without a window.

#include <glib.h>

#include <stdexcept>
#include <string>

namespace vesk {

/// The command line's options, as GApplication's option handling takes them: the number and
/// the courier code as bytes, decoded by read_command_line.
extern const GOptionEntry kCommandLineOptions[];

/// What the command line asks for.
struct CommandLine {
    std::string number;   // decoded to UTF-8; empty when none was given
    std::string courier;  // a courier code, lower case; empty when none was given
    std::string phone;    // the parcel's phone digits (--phone); empty when none was given
    bool print = false;   // print the answer instead of opening the window
    bool list = false;    // print the followed parcels instead of opening the window
    bool json = false;    // print it (or them) as JSON
    bool force = false;   // ask the service even within the half hour of the last answer
    bool version = false;
    bool quit = false;  // end the vesk that is running
};

/// A command line that asks for something vesk cannot do; its message says what.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// Reads the options that GApplication parsed by kCommandLineOptions into `options`. The
/// number and the courier are outside text: decoded to UTF-8 once here, and the courier must
/// be a courier code (letters and digits). Throws UsageError.
CommandLine read_command_line(GVariantDict* options);

/// The program's version, as --version prints it.
inline constexpr char kProgramVersion[] = "1.0";

/// The exit statuses of vesk --print, and of a command line it cannot follow.
inline constexpr int kExitAnswer = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

}  // namespace vesk
