#pragma once
// The download summary and the operator's confirmation: what the file holds (its information
// texts and checksum), warnings about damaged records and about the current mode, one alarm
// per warning, then the question "Download?".

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/command_options.h"
#include "app/operator_panel.h"
#include "link/session.h"

namespace tq {

/// The text and icon of the question, and what went into them.
struct DownloadSummary {
    std::string text;
    MessageIcon icon = MessageIcon::Question;
    std::uint32_t checksum = 0;         ///< ImageChecksum of the loaded image
    std::vector<std::string> warnings;  ///< the warnings added, one Alarm each
    /// ImageChecksum of the image with the board's serial number written in (none without one).
    std::optional<std::uint32_t> serialChecksum;
    /// The SHA-256 of the bytes the image was loaded from (a job's: those it checked).
    std::string fileSha256;
};

/// Loads fileName into s.state.FileImage and builds the summary:
/// "File: %s\n\n<info lines>\nChecksum: %04X-%04X", then the bad-record, record-checksum and
/// missing end-of-file record warnings (in every mode), then the mode warnings: in EXT-Download
/// the missing interrupt vectors or each written CP byte; in any other mode, with
/// bootLoaderCheck, a record at or above s.state.BootLoaderLimit and data between ImageEnd and
/// that limit (which the download does not program).  Sounds Alarm once per warning line while
/// building.  The mode is s.state.Mode.  nullopt, with the reason in refusal when given, when
/// the file cannot be read (the status line then says "File not found!") or stored no data
/// (the status line says "No data in FILE").
struct FileRefusal {
    std::string problem;  ///< why the file was refused
    std::string status;   ///< what the status line said
    /// The SHA-256 of the bytes read, when the file was read but refused ("" when unread).
    std::string fileSha256;
};
std::optional<DownloadSummary> BuildDownloadSummary(Session& s, const std::string& fileName,
                                                    bool bootLoaderCheck,
                                                    FileRefusal* refusal = nullptr);

/// What a run that read the file before any device work (a production job's, as checked)
/// adds to the summary: the file's bytes and their SHA-256 (loaded instead of the file), the
/// job's name ("Job: NAME" above the file) and the board's serial number,
/// written into the image once it is loaded ("Serial number: N at ADDR" and the checksum of
/// the image with it below the file's).
struct JobInput {
    const std::string* fileText = nullptr;
    std::string jobName;
    const CommandOptions::SerialNumber* serial = nullptr;
    std::string fileSha256;  ///< fileText's, when it was taken as it was read
};
JobInput JobInputOf(const CommandOptions& options);
std::optional<DownloadSummary> BuildDownloadSummary(Session& s, const std::string& fileName,
                                                    bool bootLoaderCheck, FileRefusal* refusal,
                                                    const JobInput& job);

/// How the summary is put to the operator.
struct Question {
    std::string caption = "Download?";
    /// The warnings the operator already accepted this file with (the default file's, at
    /// start-up, before any mode existed).  When given, a summary that warns of anything else
    /// is asked with No as the default: Yes must then be chosen on purpose.  Without them Yes
    /// is the default.
    const std::vector<std::string>* accepted = nullptr;
};

/// The summary and the operator's answer to the question (Yes/No).
struct Confirmation {
    bool confirmed = false;                  ///< the file was opened and the operator said Yes
    std::optional<DownloadSummary> summary;  ///< none when the file was refused
    FileRefusal refusal;                     ///< why, then
};
Confirmation AskToDownload(Session& s, const std::string& fileName, bool bootLoaderCheck,
                           const JobInput& job = {}, const Question& question = {});

}  // namespace tq
