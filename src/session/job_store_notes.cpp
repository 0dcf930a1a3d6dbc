/*
 * Keeps a map from job name to store in one text file, read whole on each call and rewritten whole
 * when a note changes. Escaping on write and unescaping on read must stay inverse, or names stop
 * matching. Nothing is cached between calls, and a failure reaches no caller.
 */
#include "session/job_store_notes.h"

#include <filesystem>
#include <map>
#include <sstream>

#include "image/input_file.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace tq {

namespace {

constexpr std::uint64_t kMaxNotesBytes = 1 << 20;

std::filesystem::path NotesFolder() {
    const std::filesystem::path state = UserFolderPath(UserFolder::State, true);
    // An empty path stays empty for callers to test; appending would make it a relative path.
    return state.empty() ? state : state / "tq26b41-flash";
}

// One note a line: the job's name and the store, each with its backslashes, tabs and line
// ends written as \\, \t and \n, a tab between them.
std::string Escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// Scans left to right, consuming escapes in pairs: C:\\temp gives C:\temp, its t never taken for a
// tab. A lone backslash at the end is kept.
std::string Unescaped(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        out += next == 't' ? '\t' : next == 'n' ? '\n' : next;
    }
    return out;
}

std::map<std::string, std::string> ReadNotes(const std::filesystem::path& file) {
    std::map<std::string, std::string> notes;
    std::string why;
    const auto text = ReadWholeInputFile(file.string(), kMaxNotesBytes, &why);
    if (!text) return notes;
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
        // Escaped leaves no raw tab in a name, so the first one is the separator.
        const auto tab = line.find('\t');
        if (tab != std::string::npos)
            notes[Unescaped(line.substr(0, tab))] = Unescaped(line.substr(tab + 1));
    }
    return notes;
}

}  // namespace

void NoteJobStore(const std::string& job, const std::string& store) {
    const std::filesystem::path folder = NotesFolder();
    std::string error;
    if (folder.empty() || !EnsurePrivateFolder(folder, &error)) return;
    const std::filesystem::path file = folder / "job-stores.txt";
    auto notes = ReadNotes(file);
    // Indexing adds an empty entry for a new job, so an empty store for it returns here,
    // unwritten.
    if (notes[job] == store) return;
    notes[job] = store;
    std::string text;
    for (const auto& [name, where] : notes) text += Escaped(name) + "\t" + Escaped(where) + "\n";
    WriteFileAtomically(file.string(), text, &error);
}

std::optional<std::string> NotedJobStore(const std::string& job) {
    const std::filesystem::path folder = NotesFolder();
    if (folder.empty()) return std::nullopt;
    const auto notes = ReadNotes(folder / "job-stores.txt");
    const auto found = notes.find(job);
    if (found == notes.end()) return std::nullopt;
    return found->second;
}

}  // namespace tq
