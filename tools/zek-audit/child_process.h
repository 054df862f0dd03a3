// The child processes that audit one map each, on Linux (fork and exec) and Windows
// (CreateProcess), and what a program needs to know of its own terminal and file.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

class ChildProcesses {
public:
    ChildProcesses() = default;
    ChildProcesses(const ChildProcesses &) = delete;
    ChildProcesses &operator=(const ChildProcesses &) = delete;
    ~ChildProcesses();  // waits for the children still running

    struct Ended {
        int tag;
        int status;  // the exit status; on Linux 128 + the signal for a child killed by one
    };

    // Starts `program` with `arguments`; `tag` names the child when it ends. False with the reason
    // in `error` when it cannot start.
    bool Start(const std::string &program, const std::vector<std::string> &arguments, int tag, std::string &error);
    // Waits up to `milliseconds` for a child to end.
    std::optional<Ended> WaitAny(int milliseconds);
    std::size_t Running() const { return children_.size(); }
    // Ends every child still running, and waits for them.
    void StopAll();
    // How many may run at once: Windows waits on at most 64 processes in one call.
    static std::size_t Most();

private:
    struct Child {
        int tag;
        void *handle;  // the process's handle on Windows
        long long pid;
    };
    std::vector<Child> children_;
};

// The running program's own file, to start again for each map.
std::string OwnProgramPath();
// Whether `stream` is a terminal (or a Windows console), where a progress line is redrawn.
bool IsTerminal(std::FILE *stream);
// This process's id, for names of its own temporary files.
long long OwnProcessId();
