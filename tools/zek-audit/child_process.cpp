// Child processes and the program's own file, on Linux and Windows.
#include "child_process.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#endif

namespace {

#if defined(_WIN32)
// One argument as the C runtime's parser reads it back: quoted, with backslashes doubled only
// before a quote.
std::string Quoted(const std::string &argument) {
    // An argument without blanks or quotes passes unchanged. An empty one still has to be quoted,
    // or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) return argument;
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are held back until the character after them is known. Before a quote they
        // are doubled and one more escapes the quote itself: with one pending, three are written,
        // then the quote. Before any other character they go out as they came.
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    // The closing quote comes next, so trailing backslashes are doubled. A folder name ending in
    // one would otherwise escape that quote and run into the next argument.
    out.append(backslashes * 2, '\\');
    return out + "\"";
}
#endif

}  // namespace

ChildProcesses::~ChildProcesses() {
    while (!children_.empty()) WaitAny(1000);
}

std::size_t ChildProcesses::Most() {
#if defined(_WIN32)
    // WaitAny hands every handle to one WaitForMultipleObjects call, which takes no more than
    // this. Start does not check the count, so the caller has to keep to it.
    return MAXIMUM_WAIT_OBJECTS;
#else
    return 1024;
#endif
}

#if defined(_WIN32)

bool ChildProcesses::Start(const std::string &program, const std::vector<std::string> &arguments, int tag,
                           std::string &error) {
    std::string line = Quoted(program);
    for (const std::string &argument : arguments) line += " " + Quoted(argument);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        error = program + ": cannot be started (Windows error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    // Only the process handle is kept. WaitAny closes it when it takes the child off the list.
    CloseHandle(process.hThread);
    children_.push_back({tag, process.hProcess, static_cast<long long>(process.dwProcessId)});
    return true;
}

std::optional<ChildProcesses::Ended> ChildProcesses::WaitAny(int milliseconds) {
    if (children_.empty()) return std::nullopt;
    std::vector<HANDLE> handles;
    for (const Child &child : children_) handles.push_back(child.handle);
    const DWORD which = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE,
                                               static_cast<DWORD>(milliseconds));
    // A timeout and a failed wait both return values above the range of handle indexes, so both
    // come back as no child ended, with the list untouched.
    if (which >= WAIT_OBJECT_0 + handles.size()) return std::nullopt;
    const Child child = children_[which - WAIT_OBJECT_0];
    // This 1 stands if the exit code cannot be read, so that such a child does not pass for a
    // successful one.
    DWORD code = 1;
    GetExitCodeProcess(child.handle, &code);
    CloseHandle(child.handle);
    children_.erase(children_.begin() + (which - WAIT_OBJECT_0));
    return Ended{child.tag, static_cast<int>(code)};
}

void ChildProcesses::StopAll() {
    // TerminateProcess only requests the end. The loop below waits for it and closes the handles.
    for (const Child &child : children_) TerminateProcess(child.handle, 1);
    while (!children_.empty()) WaitAny(1000);
}

std::string OwnProgramPath() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    return std::string(path, length);
}

bool IsTerminal(std::FILE *stream) { return _isatty(_fileno(stream)) != 0; }

long long OwnProcessId() { return static_cast<long long>(GetCurrentProcessId()); }

#else

bool ChildProcesses::Start(const std::string &program, const std::vector<std::string> &arguments, int tag,
                           std::string &error) {
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &argument : arguments) argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    std::fflush(nullptr);  // what this process has buffered is not written twice
    const pid_t pid = fork();
    if (pid < 0) {
        error = std::string("cannot start a process: ") + std::strerror(errno);
        return false;
    }
    if (pid == 0) {
        // execv returns only on failure. The forked copy then leaves by _exit, without running the
        // parent's exit handlers, and the caller learns of it from WaitAny as status 127, since
        // Start has already returned true.
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    children_.push_back({tag, nullptr, static_cast<long long>(pid)});
    return true;
}

std::optional<ChildProcesses::Ended> ChildProcesses::WaitAny(int milliseconds) {
    // Polls every 10 ms, looking before it checks the time: a wait of 0 still looks once, and one
    // of 250 pauses 25 times.
    for (int waited = 0;; waited += 10) {
        for (std::size_t i = 0; i < children_.size(); ++i) {
            int status = 0;
            const pid_t pid = static_cast<pid_t>(children_[i].pid);
            // Each child is asked for by its own pid, so no other child of this process is reaped
            // here.
            const pid_t ended = waitpid(pid, &status, WNOHANG);
            if (ended != pid) continue;
            const int tag = children_[i].tag;
            children_.erase(children_.begin() + static_cast<long>(i));
            return Ended{tag, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
        }
        if (children_.empty() || waited >= milliseconds) return std::nullopt;
        const timespec pause{0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

void ChildProcesses::StopAll() {
    for (const Child &child : children_) kill(static_cast<pid_t>(child.pid), SIGTERM);
    while (!children_.empty()) WaitAny(1000);
}

std::string OwnProgramPath() {
    char path[4096];
    // readlink adds no terminating zero, so the length it returns sets the string's end. A failure
    // gives an empty path.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return std::string(path, length > 0 ? static_cast<std::size_t>(length) : 0);
}

bool IsTerminal(std::FILE *stream) { return isatty(fileno(stream)) != 0; }

long long OwnProcessId() { return static_cast<long long>(getpid()); }

#endif
