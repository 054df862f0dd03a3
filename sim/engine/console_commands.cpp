// The engine's console commands (ReHLDS cmd.cpp, cvar.cpp, pr_cmds.cpp): the command buffer, the
// server commands that the game and plugins register, and the fakes of pfnAddServerCommand,
// pfnCmd_Argc, pfnCmd_Argv, pfnCmd_Args, pfnServerCommand, pfnServerExecute and pfnCvar_DirectSet.

#include "sim/engine/sim_engine.h"

#include <cstring>
#include <strings.h>

namespace {

constexpr std::size_t CommandLineMax = 1024;  // MAX_CMD_LINE: longer lines are cut

std::string Quoted(const char *text) { return text ? "\"" + std::string(text) + "\"" : "null"; }

void Fake_AddServerCommand(const char *name, void (*function)()) {
    SimEngine &engine = SimEngine::Current();
    engine.Record(140, Quoted(name));
    engine.AddServerCommand(name, function);
}

int Fake_Cmd_Argc() {
    SimEngine &engine = SimEngine::Current();
    engine.Record(84);
    return static_cast<int>(engine.commandWords.size());
}

const char *Fake_Cmd_Argv(int index) {
    SimEngine &engine = SimEngine::Current();
    engine.Record(83, std::to_string(index));
    if (index < 0 || index >= static_cast<int>(engine.commandWords.size())) return "";
    return engine.commandWords[index].c_str();
}

const char *Fake_Cmd_Args() {
    SimEngine &engine = SimEngine::Current();
    engine.Record(82);
    return engine.commandArguments.c_str();
}

// The engine takes only whole commands from the game: a text that does not end in a newline or a
// semicolon is refused with a console line (PF_localcmd_I).
void Fake_ServerCommand(const char *text) {
    SimEngine &engine = SimEngine::Current();
    engine.Record(39, Quoted(text));
    if (!text) return;
    const std::size_t length = std::strlen(text);
    if (length == 0 || (text[length - 1] != '\n' && text[length - 1] != ';')) {
        engine.console.push_back("Server command \"" + std::string(text) + "\" not terminated\n");
        return;
    }
    engine.AddCommandText(text);
}

void Fake_ServerExecute() {
    SimEngine &engine = SimEngine::Current();
    engine.Record(40);
    engine.ExecuteCommands();
}

void Fake_Cvar_DirectSet(cvar_t *record, const char *text) {
    SimEngine &engine = SimEngine::Current();
    engine.Record(137, (record && record->name ? Quoted(record->name) : "null") + " " + Quoted(text));
    if (!record || !text) return;
    // The engine frees the record's old text: one it did not give would bring the server down.
    if (!engine.SetCvarRecord(record, text)) engine.Fatal("pfnCvar_DirectSet on a variable the engine does not hold");
}

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' ' && c != '\0'; }

// Cmd_TokenizeString with COM_Parse: words split at blanks, a quoted word taken whole without its
// quotes, "//" ending the line. The arguments' text is the rest of the line after the first word.
std::vector<std::string> Words(const std::string &line, std::string &arguments) {
    std::vector<std::string> words;
    arguments.clear();
    std::size_t at = 0;
    while (true) {
        while (at < line.size() && IsBlank(line[at])) ++at;
        if (at >= line.size() || line.compare(at, 2, "//") == 0) break;
        if (words.size() == 1) arguments = line.substr(at);
        std::string word;
        if (line[at] == '"') {
            ++at;
            while (at < line.size() && line[at] != '"') word.push_back(line[at++]);
            if (at < line.size()) ++at;
        } else {
            while (at < line.size() && !IsBlank(line[at])) word.push_back(line[at++]);
        }
        words.push_back(word);
    }
    while (!arguments.empty() && IsBlank(arguments.back())) arguments.pop_back();
    return words;
}

}  // namespace

void InstallCommandFunctions(enginefuncs_t &functions) {
    functions.pfnAddServerCommand = Fake_AddServerCommand;
    functions.pfnCmd_Argc = Fake_Cmd_Argc;
    functions.pfnCmd_Argv = Fake_Cmd_Argv;
    functions.pfnCmd_Args = Fake_Cmd_Args;
    functions.pfnServerCommand = Fake_ServerCommand;
    functions.pfnServerExecute = Fake_ServerExecute;
    functions.pfnCvar_DirectSet = Fake_Cvar_DirectSet;
}

void SimEngine::AddServerCommand(const char *name, CommandFunction function) {
    if (!name || !function) return;
    if (HasServerCommand(name) || FindCvar(name)) {
        console.push_back(std::string("Cmd_AddCommand: ") + name + " already defined\n");
        return;
    }
    commands_.push_back({name, function});
}

bool SimEngine::HasServerCommand(const std::string &name) const {
    for (const Command &command : commands_) {
        if (strcasecmp(command.name.c_str(), name.c_str()) == 0) return true;
    }
    return false;
}

void SimEngine::AddCommandText(const std::string &text) { commandBuffer_ += text; }

void SimEngine::InsertCommandText(const std::string &text) { commandBuffer_.insert(0, text); }

void SimEngine::ExecuteCommands() {
    while (!commandBuffer_.empty()) {
        // A line ends at a newline, or at a semicolon outside quotes.
        std::size_t end = 0;
        bool quoted = false;
        for (; end < commandBuffer_.size(); ++end) {
            const char c = commandBuffer_[end];
            if (c == '"') quoted = !quoted;
            if ((c == ';' && !quoted) || c == '\n') break;
        }
        std::string line = commandBuffer_.substr(0, std::min(end, CommandLineMax - 1));
        commandBuffer_.erase(0, std::min(end + 1, commandBuffer_.size()));
        RunCommandLine(line);
    }
}

void SimEngine::RunConsoleCommand(const std::string &line) {
    AddCommandText(line + "\n");
    ExecuteCommands();
}

void SimEngine::RunCommandLine(const std::string &line) {
    std::string arguments;
    const std::vector<std::string> words = Words(line, arguments);
    if (words.empty()) return;
    commandsRun.push_back(line);
    const std::string &name = words[0];
    for (const Command &command : commands_) {
        if (strcasecmp(command.name.c_str(), name.c_str()) != 0) continue;
        commandWords = words;
        commandArguments = arguments;
        command.function();
        commandWords.clear();
        commandArguments.clear();
        return;
    }
    if (strcasecmp(name.c_str(), "exec") == 0) {
        if (words.size() == 2) Exec(words[1]);
        else console.push_back("exec <filename> : execute a script file\n");
        return;
    }
    if (strcasecmp(name.c_str(), "quit") == 0 || strcasecmp(name.c_str(), "exit") == 0) {
        quitRequested = true;
        return;
    }
    if (const cvar_t *cvar = FindCvar(name)) {
        if (words.size() == 1) {
            console.push_back("\"" + std::string(cvar->name) + "\" is \"" + cvar->string + "\"\n");
        } else {
            SetCvar(name, words[1]);
        }
        return;
    }
    console.push_back("Unknown command: " + name + "\n");
}

// Cmd_Exec_f: a path that could leave the game directory is refused, and so is a file that is
// not a config; the file's text goes before what is queued, so it runs next.
void SimEngine::Exec(const std::string &name) {
    if (name.empty() || name.find('\\') != std::string::npos || name.find(':') != std::string::npos ||
        name.find('~') != std::string::npos || name.find("..") != std::string::npos || name.front() == '/') {
        console.push_back("exec " + name + ": invalid path.\n");
        return;
    }
    const std::size_t dot = name.rfind('.');
    const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
    if (extension != ".cfg" && extension != ".rc") {
        console.push_back("exec " + name + ": not a .cfg file\n");
        return;
    }
    int length = 0;
    unsigned char *file = LoadFile(name.c_str(), &length);
    if (!file) {
        console.push_back("couldn't exec " + name + "\n");
        return;
    }
    InsertCommandText(std::string(reinterpret_cast<const char *>(file)) + "\n");
    FreeFile(file);
}
