/*
 * Writes a plain-text report for diagnosis to an open stream. GenerateDiagnostic prints a heading
 * with the local time, has ReportInstallation add the installer's logs, a folder listing and the
 * logs of each "app-" folder, then appends the files that the caller names. Everything goes
 * through one Report, which notes a missing or unreadable file in the text and carries on.
 */
#include "syncer/core/base/diagnostic.h"

#include <array>
#include <chrono>
#include <iomanip>
#include <locale>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "platform/local_time.h"
#include "syncer/core/base/clock.h"

namespace diagnostic {
namespace {

constexpr std::size_t COPY_CHUNK_SIZE_ = 1024;

// In the form of ctime: "Sat Dec 26 18:06:00 2026".
std::string CurrentTimeText() {
  const std::chrono::microseconds now(syncer::timestamp());
  // Without a local time the text stays empty, and the heading simply ends after "at ".
  const std::optional<std::tm> local =
      platform::LocalTime(std::chrono::floor<std::chrono::seconds>(now).count());
  std::ostringstream text;
  text.imbue(std::locale::classic());
  if (local) text << std::put_time(&*local, "%a %b %e %H:%M:%S %Y");
  return text.str();
}

// Formats the sections of the report. The stream is borrowed: it is neither opened nor closed
// here, and with a null one every write does nothing.
class Report {
 public:
  explicit Report(std::FILE* output) : output_(output) {}

  void Line(const std::string& text) { Write(text + "\n"); }

  void CopyFile(const std::string& path) {
    Line("====== BEGIN Dump " + path + " BEGIN ======");
    // Looked up before opening, so that the report tells a file that was not found from one that
    // would not open.
    platform::FileInfo info;
    if (const std::error_code error = platform::GetFileInfo(path, &info)) {
      return Failure("Could not find " + path + ".", error);
    }
    platform::File file;
    if (const std::error_code error = file.Open(path, platform::File::Mode::READ)) {
      return Failure("Could not open " + path + ".", error);
    }
    std::array<char, COPY_CHUNK_SIZE_> chunk;
    // The initial count only lets the loop start; after that Read sets it, and zero ends the copy.
    // If reads fill the chunk, a file of 2500 bytes comes as 1024, 1024 and 452 bytes, then 0.
    for (std::size_t count = chunk.size(); count > 0;) {
      const std::error_code error = file.Read(chunk, &count);
      // Written before the error is checked, so that bytes counted by a failing read still reach
      // the report.
      Write({chunk.data(), count});
      if (error) return Failure("Could not read " + path + ".", error);
    }
    Line("====== END " + path + " END ======");
  }

  void ListFolder(const std::string& folder) {
    Line("====== BEGIN Dir " + folder + " BEGIN ======");
    const bool complete =
        ForEachEntry(folder, "", [&](const std::string& name, const platform::FileInfo& info) {
          Line("  " + name + "   " +
               (info.is_folder ? "<DIR>" : std::to_string(info.size) + " bytes"));
        });
    // A BEGIN line without its END line marks a listing that was cut short.
    if (complete) Line("====== END Dir " + folder + " END ======");
  }

  void CopyLogsOfEachVersion(const std::string& folder) {
    ForEachEntry(folder, "app-", [&](const std::string& name, const platform::FileInfo& info) {
      // A plain file may carry the prefix too; only folders hold logs.
      if (!info.is_folder) return;
      CopyFile(folder + "/" + name + "/cef.log");
      CopyFile(folder + "/" + name + "/tuvo.log");
    });
  }

 private:
  // Visits the entries whose names begin with `prefix`. Returns false, and says why in the report,
  // if there is none or the folder cannot be read to its end.
  template <typename Visit>
  bool ForEachEntry(const std::string& folder, const std::string& prefix, Visit visit) {
    if (!platform::IsFolder(folder)) {
      Line("File is not a directory: " + folder);
      return false;
    }
    std::vector<std::string> names;
    // The error is kept until the names have been visited, so a listing that fails midway still
    // shows the entries it found.
    const std::error_code error = platform::ListFolder(folder, &names);
    std::erase_if(names, [&](const std::string& name) { return !name.starts_with(prefix); });
    if (names.empty()) {
      Line("Could not find first file: " + folder + "/" + prefix + "*");
      return false;
    }
    for (const std::string& name : names) {
      platform::FileInfo info;  // A dangling link shows as an empty file.
      static_cast<void>(platform::GetFileInfo(folder + "/" + name, &info));
      visit(name, info);
    }
    if (error) Failure("Unknown error listing directory: " + folder, error);
    return !error;
  }

  void Failure(const std::string& text, std::error_code error) {
    Line(text);
    Line("Win32 Error: " + error.message());
  }

  void Write(std::string_view text) {
    if (!output_) return;
    std::fwrite(text.data(), 1, text.size(), output_);
    // Flushed at each write, so that text already reported has left the stream's buffer if the
    // process ends midway.
    std::fflush(output_);
  }

  std::FILE* const output_;
};

// The installer's and the installed versions' logs. False if the folders that hold them are
// unknown.
bool ReportInstallation(Report& report) {
  if (!platform::ConfigFolder()) {
    report.Line("Could not determine CSIDL_APPDATA.");
    return false;
  }
  const std::optional<std::string> data_folder = platform::DataFolder();
  if (!data_folder) {
    report.Line("Could not determine CSIDL_LOCAL_APPDATA.");
    return false;
  }

  const std::string application_folder = *data_folder + "/Tuvo";
  report.CopyFile(*data_folder + "/SquirrelTemp/SquirrelSetup.log");
  report.ListFolder(application_folder);
  report.CopyFile(application_folder + "/SquirrelSetup.log");
  report.CopyLogsOfEachVersion(application_folder);
  // Logs that could not be copied do not change the result; they show only in the report.
  return true;
}

}  // namespace

bool GenerateDiagnostic(std::FILE* output, const std::vector<std::string>& logs) {
  Report report(output);
  report.Line("\n\n\n\n========================================================");
  report.Line("Beginning diagnostics at " + CurrentTimeText());
  // The caller's logs are copied whatever this returns, since they do not depend on the
  // installation's folders.
  const bool complete = ReportInstallation(report);
  for (const std::string& log : logs) {
    if (!log.empty()) report.CopyFile(log);
  }
  return complete;
}

}  // namespace diagnostic
