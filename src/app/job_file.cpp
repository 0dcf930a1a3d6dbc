/*
 * Turns a TOML job file into a Job, or into a list of problems with their lines. LoadJob refuses
 * an unreadable or malformed file with a single message; after that a JobReader wraps the parsed
 * table and the Read functions ask it for one key at a time. A bad value adds a problem and
 * reading goes on, so that one run shows as many mistakes as it can, and a Job is returned only
 * when there are none. ReadOptions tests options against the mode, so ReadFirmwareAndMode has to
 * run before it. The firmware file is not opened here.
 */
#include "app/job_file.h"

#include <toml++/toml.h>
#include <algorithm>
#include <cctype>
#include <span>
#include <string_view>

#include "app/mode_words.h"
#include "app/settings.h"
#include "image/input_file.h"
#include "image/text_format.h"
#include "platform/arguments.h"

namespace tq::app {

namespace {

// A job is a screenful of keys: a regular file of at most 1 MiB.
constexpr std::uint64_t kMaxJobFileBytes = 1024 * 1024;

// Has to name every key the readers ask for: a key missing here is refused as unknown even if it
// is read below.
constexpr std::string_view kJobKeys[] = {"name",    "firmware",    "sha256", "mode",
                                         "verify",  "verify_only", "no_i2c", "clear_parameter",
                                         "set_ldo", "serial",      "retries"};
constexpr std::string_view kSerialKeys[] = {"address", "size", "format",    "start",
                                            "step",    "last", "on_failure"};

std::string Quoted(std::string_view text) {
    return "'" + ShownText(text) + "'";
}

// The problems found so far, each with its line, given out in line order.
class JobReader {
  public:
    // The table is kept by reference, so the parsed document must outlive the reader.
    JobReader(std::string file, const toml::table& doc, std::string tableName)
        : file_(std::move(file)), table_(doc), tableName_(std::move(tableName)) {}
    // Shares the outer reader's file name but starts with no problems of its own; take() brings
    // them back to the outer reader.
    JobReader(const JobReader& outer, const toml::table& table, std::string tableName)
        : file_(outer.file_), table_(table), tableName_(std::move(tableName)) {}

    void add(const toml::node& where, std::string text) {
        problems_.push_back({where.source().begin.line, std::move(text)});
    }
    void take(JobReader&& inner) {
        problems_.insert(problems_.end(), inner.problems_.begin(), inner.problems_.end());
    }
    [[nodiscard]] bool any() const { return !problems_.empty(); }
    [[nodiscard]] std::vector<std::string> lines() {
        // Stable, so problems on the same line stay in the order they were found. Sorting is
        // needed because keys are read in the code's order, not the file's.
        std::stable_sort(problems_.begin(), problems_.end(),
                         [](const Problem& a, const Problem& b) { return a.line < b.line; });
        std::vector<std::string> out;
        for (const Problem& p : problems_)
            out.push_back(Format("%s:%u: %s", ShownText(file_).c_str(), p.line, p.text.c_str()));
        return out;
    }

    void refuseUnknownKeys(std::span<const std::string_view> known) {
        for (const auto& [key, node] : table_) {
            if (std::find(known.begin(), known.end(), key.str()) != known.end()) continue;
            // The line is the key's own, not that of its value.
            problems_.push_back({key.source().begin.line,
                                 (node.is_table() ? "unknown table [" + ShownText(key.str()) + "]"
                                                  : "unknown key " + Quoted(key.str())) +
                                     in()});
        }
    }

    /// The node of key when it is there and of the type (a problem otherwise, and for a
    /// missing key that is required).
    const toml::node* find(const char* key, toml::node_type type, bool required) {
        const toml::node* node = table_.get(key);
        // A null result stands for a missing key as well as for one of the wrong type. A missing
        // optional key adds no problem.
        if (node == nullptr) {
            // The root table begins at line 1, a [table] at its header.
            if (required)
                problems_.push_back({std::max(1u, table_.source().begin.line),
                                     "missing key '" + std::string(key) + "'" + in()});
            return nullptr;
        }
        // An integer passes where a number is wanted, so "set_ldo = 2" is accepted. The reverse
        // does not hold: "retries = 2.0" is refused.
        const bool number = type == toml::node_type::floating_point && node->is_integer();
        if (node->type() != type && !number) {
            add(*node, Format("'%s' must be %s", key, TypeWords(type)));
            return nullptr;
        }
        return node;
    }
    std::optional<std::string> text(const char* key, bool required) {
        const toml::node* n = find(key, toml::node_type::string, required);
        return n != nullptr ? std::optional(n->as_string()->get()) : std::nullopt;
    }
    std::optional<bool> flag(const char* key) {
        const toml::node* n = find(key, toml::node_type::boolean, false);
        return n != nullptr ? std::optional(n->as_boolean()->get()) : std::nullopt;
    }
    std::optional<std::int64_t> integer(const char* key, bool required) {
        const toml::node* n = find(key, toml::node_type::integer, required);
        return n != nullptr ? std::optional(n->as_integer()->get()) : std::nullopt;
    }
    std::optional<double> number(const char* key) {
        const toml::node* n = find(key, toml::node_type::floating_point, false);
        // value<double>() also converts an integer node, which find() lets through;
        // as_floating_point() would give null for it.
        return n != nullptr ? n->value<double>() : std::nullopt;
    }
    /// key's node, known to be there, for a problem of its value.
    const toml::node& at(const char* key) const { return *table_.get(key); }

  private:
    struct Problem {
        std::uint32_t line = 0;
        std::string text;
    };

    // The default stands for tables, the one other type that find() is asked for.
    static const char* TypeWords(toml::node_type type) {
        switch (type) {
            case toml::node_type::string:
                return "a string";
            case toml::node_type::boolean:
                return "true or false";
            case toml::node_type::integer:
                return "an integer";
            case toml::node_type::floating_point:
                return "a number";
            default:
                return "a table";
        }
    }
    [[nodiscard]] std::string in() const {
        return tableName_.empty() ? std::string() : " in [" + tableName_ + "]";
    }

    std::string file_;
    const toml::table& table_;
    std::string tableName_;
    std::vector<Problem> problems_;
};

bool IsDigest(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               // The cast is needed because isxdigit is undefined for negative values, which a
               // plain char above 0x7F can have.
               return std::isxdigit(static_cast<unsigned char>(c)) != 0;
           });
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A bad value is reported and still stored. That is harmless because LoadJob drops the whole Job
// once there is a problem.
void ReadFirmwareAndMode(JobReader& r, Job& job) {
    if (auto name = r.text("name", true)) {
        if (name->empty()) r.add(r.at("name"), "'name' is empty");
        job.name = *name;
    }
    if (auto firmware = r.text("firmware", true)) {
        if (firmware->empty()) r.add(r.at("firmware"), "'firmware' is empty");
        // "\u0000" is a TOML string, but no file name: the name would end at it.
        if (firmware->find('\0') != std::string::npos)
            r.add(r.at("firmware"), "'firmware' holds a NUL byte, which no file name can");
        job.firmwareText = *firmware;
        // A relative firmware name starts from the job file's folder, not the working directory;
        // an absolute one replaces that folder entirely.
        job.firmware = job.path.parent_path() / PathOfUtf8(*firmware);
    }
    if (auto sha = r.text("sha256", true)) {
        if (!IsDigest(*sha))
            r.add(r.at("sha256"),
                  "'sha256' must be 64 hexadecimal digits (the firmware file's SHA-256)");
        // Either case is accepted in the file, but one is stored, since CheckJob and
        // JobContentDigest work on the characters.
        job.sha256 = Lower(*sha);
    }
    if (auto mode = r.text("mode", true)) {
        if (!ModeOfWord(*mode))
            r.add(r.at("mode"),
                  "unknown mode " + Quoted(*mode) + " (use ext, bootloader or onboard)");
        job.mode = *mode;
    }
}

// Reads the optional keys: a missing flag is false, and a missing set_ldo stays empty, which means
// that the LDO is kept.
void ReadOptions(JobReader& r, Job& job) {
    job.verify = r.flag("verify").value_or(false);
    job.verifyOnly = r.flag("verify_only").value_or(false);
    job.noI2c = r.flag("no_i2c").value_or(false);
    job.clearParameter = r.flag("clear_parameter").value_or(false);
    job.setLdo = r.number("set_ldo");
    // The voltage in single precision, as --set-ldo takes it.
    if (job.setLdo) {
        // Rounding comes before the test: 2.49999999999 becomes 2.5F and is refused. The negated
        // form also refuses nan, which TOML allows and which fails both comparisons.
        const auto volts = static_cast<float>(*job.setLdo);
        if (!(volts >= 1.5F && volts < 2.5F))
            r.add(r.at("set_ldo"),
                  Format("'set_ldo' must lie from 1.5 to below 2.5 (volts), not %g", *job.setLdo));
    }
    if (const auto retries = r.integer("retries", false)) {
        // Tested as a 64-bit value, so a huge number is refused here instead of being cut down by
        // the cast to int.
        if (*retries < 0 || *retries > kMaxJobRetries)
            r.add(r.at("retries"),
                  Format("'retries' must be 0 to %d (further attempts at a board), not %lld",
                         kMaxJobRetries, static_cast<long long>(*retries)));
        else
            job.retries = static_cast<int>(*retries);
    }
    // Options the download would pass over in the job's mode are mistakes in a job.
    const auto mode = ModeOfWord(job.mode);
    // An unknown mode already has its own problem, so both tests pass it by. A clear_parameter of
    // false is accepted in any mode.
    if (job.setLdo && mode && *mode != ExtDownload)
        r.add(r.at("set_ldo"), "'set_ldo' applies to the ext mode only");
    if (job.clearParameter && mode && *mode == ExtDownload)
        r.add(r.at("clear_parameter"),
              "'clear_parameter' applies to the bootloader and onboard modes only");
}

// A number of the serial field that may not be negative.
std::optional<std::uint64_t> Count(JobReader& r, const char* key, bool required) {
    // Empty also covers a wrong type and a negative value, both reported by then; a missing key is
    // reported only when required.
    const auto value = r.integer(key, required);
    if (!value) return std::nullopt;
    if (*value < 0) {
        r.add(r.at(key),
              Format("'%s' must not be negative, not %lld", key, static_cast<long long>(*value)));
        return std::nullopt;
    }
    // TOML integers are signed 64-bit, so the conversion is exact and the largest number a job can
    // state is 9223372036854775807.
    return static_cast<std::uint64_t>(*value);
}

// Fields that fail a test keep their initial values. The local optionals remember which ones were
// good, so that the later tests do not build on a default and report a second, false problem.
SerialSpec ReadSerial(JobReader& r) {
    r.refuseUnknownKeys(kSerialKeys);
    SerialSpec serial;
    // Just the first address is tested here. Whether the whole field fits the programmed region
    // depends on the mode and the firmware, which CheckJob looks at.
    if (const auto address = Count(r, "address", true)) {
        if (*address > 0xFFFF)
            r.add(r.at("address"),
                  Format("'address' 0x%llX lies outside the flash (0x0000..0xFFFF)",
                         static_cast<unsigned long long>(*address)));
        else
            serial.address = static_cast<std::uint32_t>(*address);
    }
    const auto size = r.integer("size", true);
    // Compared before narrowing to int, and kept for the encoding test at the end.
    const bool sizeOk = size && *size >= image::kMinSerialSize && *size <= image::kMaxSerialSize;
    if (size && !sizeOk)
        r.add(r.at("size"),
              Format("'size' must be %d to %d (bytes), not %lld", image::kMinSerialSize,
                     image::kMaxSerialSize, static_cast<long long>(*size)));
    if (sizeOk) serial.size = static_cast<int>(*size);
    const auto formatName = r.text("format", true);
    const auto format = formatName ? image::ParseSerialFormat(*formatName) : std::nullopt;
    if (formatName && !format)
        r.add(r.at("format"),
              "unknown format " + Quoted(*formatName) + " (use le, be, bcd or ascii)");
    if (format) serial.format = *format;

    const auto start = Count(r, "start", true);
    // The 0 is a mere filler; the tests below use the optional start, so a missing one is not
    // taken for 0.
    serial.start = start.value_or(0);
    if (const auto step = Count(r, "step", false)) {
        if (*step == 0) r.add(r.at("step"), "'step' must be 1 or more, not 0");
        serial.step = *step;
    }
    serial.last = Count(r, "last", false);
    // Equal values pass and give a job with a single number.
    if (serial.last && start && *serial.last < *start)
        r.add(r.at("last"), Format("'last' (%llu) is below 'start' (%llu)",
                                   static_cast<unsigned long long>(*serial.last),
                                   static_cast<unsigned long long>(*start)));
    if (const auto onFailure = r.text("on_failure", false)) {
        if (*onFailure == "reuse") {
            serial.onFailure = OnFailure::Reuse;
        } else if (*onFailure != "retire") {
            r.add(r.at("on_failure"),
                  "unknown on_failure " + Quoted(*onFailure) + " (use retire or reuse)");
        }
    }
    // The highest number the job may give has to fit the field: last, else start (the
    // numbers then run up to the field's largest).
    const std::optional<std::uint64_t> highest = serial.last ? serial.last : start;
    std::string why;
    // The conditions run from left to right, so EncodeSerial is reached only with a valid size and
    // format. With size 1, format le and last 300 the number does not fit one byte, and the
    // problem is put at 'last'.
    if (sizeOk && format && highest &&
        !image::EncodeSerial(*highest, serial.size, serial.format, &why))
        r.add(r.at(serial.last ? "last" : "start"), why);
    return serial;
}

}  // namespace

// The unreadable flag tells two failures apart: true when the file could not be read or parsed,
// false when it parsed but its keys or values are wrong. On success problems is left untouched, so
// the result itself has to be tested.
std::optional<Job> LoadJob(const std::filesystem::path& file, std::vector<std::string>* problems,
                           bool* unreadable) {
    auto refuse = [&](std::vector<std::string> lines, bool cannotRead) -> std::optional<Job> {
        if (problems != nullptr) *problems = std::move(lines);
        if (unreadable != nullptr) *unreadable = cannotRead;
        return std::nullopt;
    };
    if (unreadable != nullptr) *unreadable = false;
    const std::string source = file.string();
    const std::string shown = ShownText(source);
    std::string why;
    const auto text = ReadWholeInputFile(source, kMaxJobFileBytes, &why);
    if (!text) return refuse({shown + ": cannot read the job: " + why}, true);
    // Runs on the raw text before the parser sees it, and the first fault found ends the load.
    if (const auto fault = FindUnsafeTomlCharacter(*text))
        return refuse({Format("%s:%u: %s", shown.c_str(), fault->line, fault->reason.c_str())},
                      true);
    toml::table doc;
    try {
        doc = toml::parse(std::string_view(*text), std::string_view(source));
    } catch (const toml::parse_error& e) {
        return refuse({Format("%s:%u: %s", shown.c_str(), e.source().begin.line,
                              std::string(e.description()).c_str())},
                      true);
    }

    Job job;
    job.path = file;
    // The empty table name keeps " in [...]" out of messages about top-level keys.
    JobReader r(source, doc, "");
    r.refuseUnknownKeys(kJobKeys);
    ReadFirmwareAndMode(r, job);
    ReadOptions(r, job);
    // A serial key that is not a table is reported by find() and skipped, so get_as below cannot
    // give null.
    if (r.find("serial", toml::node_type::table, false) != nullptr) {
        JobReader inner(r, *doc.get_as<toml::table>("serial"), "serial");
        job.serial = ReadSerial(inner);
        r.take(std::move(inner));
        // A Verify Only run writes nothing: it would use up numbers and number no device.
        if (job.verifyOnly)
            r.add(r.at("serial"), "a verify_only job writes nothing, so it cannot have [serial]");
    }
    // Tested after the serial problems are taken over, so lines() can sort both tables' problems
    // together.
    if (r.any()) return refuse(r.lines(), false);
    return job;
}

}  // namespace tq::app
