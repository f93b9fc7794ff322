#pragma once
// WebKit's web processes of this program, as the kernel shows them in /proc.

#include <sys/types.h>

#include <string>
#include <vector>

namespace vesk {

/// The processes below this one (children, their children...) that run WebKit's web
/// process, however deep: inside WebKit's sandbox they run below bubblewrap.
std::vector<pid_t> web_processes();

/// A "Name:  N kB" figure of /proc/PID/status (VmRSS, VmHWM...) in kB; -1 when the process
/// or the figure is not there.
long process_status_kb(pid_t pid, const std::string& field);

/// What process `pid` is doing, from /proc/PID/stat: the processor time it has used so far
/// (user and system, in clock ticks) and the state of its main thread ('R' running or
/// waiting for a processor, 'S' asleep...); -1 and 0 when the process is not there.
struct ProcessActivity {
    long long cpu_ticks = -1;
    char state = 0;
};
ProcessActivity process_activity(pid_t pid);

}  // namespace vesk
