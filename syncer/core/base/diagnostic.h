#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace diagnostic {

// Writes a plain-text account of the application's installation, for support: the installer's
// logs, a listing of the application's folder, the logs of each installed version, and last the
// `logs` that the caller names (the running host's own), whatever became of the rest. It reads
// nothing of the store, and changes no file.
//
// Every line is flushed, so a report that is cut short is still of use. With a null `output`
// nothing is written. A file or folder that cannot be read is noted in the report; the result is
// false only if the user's application-data folders are unknown. An empty name in `logs` is
// passed over.
bool GenerateDiagnostic(std::FILE* output, const std::vector<std::string>& logs = {});

}  // namespace diagnostic
