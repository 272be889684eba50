#pragma once

#include <cstdio>

namespace diagnostic {

// Writes a plain-text account of the application's installation, for support: the installer's
// logs, a listing of the application's folder, and the logs of each installed version. It reads
// nothing of the store, and changes no file.
//
// Every line is flushed, so a report that is cut short is still of use. With a null `output`
// nothing is written. A file or folder that cannot be read is noted in the report; the result is
// false only if the user's application-data folders are unknown.
bool GenerateDiagnostic(std::FILE* output);

}  // namespace diagnostic
