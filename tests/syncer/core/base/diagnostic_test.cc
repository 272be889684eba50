#include "syncer/core/base/diagnostic.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace diagnostic {
namespace {

using testing::EndsWith;
using testing::HasSubstr;

class DiagnosticTest : public testing::Test {
 protected:
  DiagnosticTest() {
    SetVariable("HOME", home_.path().c_str());
    SetVariable("XDG_CONFIG_HOME", nullptr);
    SetVariable("XDG_DATA_HOME", nullptr);
  }

  ~DiagnosticTest() override {
    for (const auto& [name, value] : original_) SetVariable(name, value ? value->c_str() : nullptr);
  }

  void SetVariable(const std::string& name, const char* value) {
    const char* before = std::getenv(name.c_str());
    original_.try_emplace(name, before ? std::optional<std::string>(before) : std::nullopt);
    value ? setenv(name.c_str(), value, /*overwrite=*/1) : unsetenv(name.c_str());
  }

  // Reads the report before the stream is closed: every line must have been flushed.
  std::string Report(bool expected_result, const std::vector<std::string>& logs = {}) {
    std::FILE* output = std::fopen((home_ / "report").c_str(), "w");
    EXPECT_EQ(GenerateDiagnostic(output, logs), expected_result);
    std::string report = test::ReadFile(home_ / "report");
    std::fclose(output);
    return report;
  }

  const test::TempFolder home_;
  std::map<std::string, std::optional<std::string>> original_;
};

TEST_F(DiagnosticTest, CopiesLogsAndNotesWhatIsMissing) {
  const std::string app = home_ / ".local/share/Tuvo";
  std::string long_log(3000, 'x');
  long_log[2000] = '\0';
  test::WriteFile(app + "/SquirrelSetup.log", "");
  test::WriteFile(app + "/app-1.0/tuvo.log", long_log);
  test::WriteFile(app + "/app-notes", "12345");
  test::WriteFile(app + "/other/tuvo.log", "not a version");

  const std::string report = Report(true);
  EXPECT_THAT(report, testing::ContainsRegex("^\n{4}={56}\nBeginning diagnostics at "
                                             "\\w{3} \\w{3} [ 0-9]{2} [0-9:]{8} [0-9]{4}\n"));
  for (const char* line :
       {"\n  .   <DIR>\n", "\n  app-1.0   <DIR>\n", "\n  app-notes   5 bytes\n"}) {
    EXPECT_THAT(report, HasSubstr(line));
  }
  EXPECT_THAT(
      report,
      EndsWith("====== END Dir " + app + " END ======\n" +  //
               "====== BEGIN Dump " + app + "/SquirrelSetup.log BEGIN ======\n" + "====== END " +
               app + "/SquirrelSetup.log END ======\n" + "====== BEGIN Dump " + app +
               "/app-1.0/cef.log BEGIN ======\n" + "Could not find " + app + "/app-1.0/cef.log.\n" +
               "Win32 Error: No such file or directory\n" +                                  //
               "====== BEGIN Dump " + app + "/app-1.0/tuvo.log BEGIN ======\n" + long_log +  //
               "====== END " + app + "/app-1.0/tuvo.log END ======\n"));
  EXPECT_TRUE(GenerateDiagnostic(nullptr));
}

TEST_F(DiagnosticTest, OnlyAnUnknownSystemFolderEndsTheReportEarly) {
  SetVariable("XDG_DATA_HOME", home_.path().c_str());
  EXPECT_THAT(Report(true), EndsWith("File is not a directory: " + home_ / "Tuvo\n"));
  test::WriteFile(home_ / "Tuvo/file", "");
  EXPECT_THAT(Report(true), EndsWith("Could not find first file: " + home_ / "Tuvo/app-*\n"));

  SetVariable("HOME", nullptr);
  EXPECT_THAT(Report(false), EndsWith("Could not determine CSIDL_APPDATA.\n"));
  SetVariable("XDG_CONFIG_HOME", "/etc");
  SetVariable("XDG_DATA_HOME", "relative");
  EXPECT_THAT(Report(false), EndsWith("Could not determine CSIDL_LOCAL_APPDATA.\n"));
}

TEST_F(DiagnosticTest, HostsLogComesLastWhateverBecameOfTheRest) {
  test::WriteFile(home_ / "host/tuvo.log", "a line\n");
  const std::string copy = "====== BEGIN Dump " + home_ / "host/tuvo.log BEGIN ======\na line\n" +
                           "====== END " + home_ / "host/tuvo.log END ======\n";
  EXPECT_THAT(Report(true, {"", home_ / "host/tuvo.log"}),
              EndsWith("File is not a directory: " + home_ / ".local/share/Tuvo\n" + copy));

  SetVariable("HOME", nullptr);
  EXPECT_THAT(Report(false, {home_ / "host/tuvo.log"}),
              EndsWith("Could not determine CSIDL_APPDATA.\n" + copy));
}

}  // namespace
}  // namespace diagnostic
