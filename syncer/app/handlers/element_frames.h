// The frames in which a live element runs: the HTML page of a frame and the Content-Security-Policy
// served with it, a pure function of what the host asks for, the element's resource manifest and
// the process's frame version. GET_ELEMENT_FRAME reads the manifest and calls BuildElementFrame.
//
// What the manifest and the request put into the page goes into single-quoted attributes as it
// is, but for its quotes: the service may have escaped it already. A policy source that could end
// its directive (";", ",", a control character) is left out.
//
// Stateless but for the frame version; safe on any thread.

#pragma once

#include <google/protobuf/repeated_ptr_field.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "proto/handlers.pb.h"
#include "proto/syncer.pb.h"

namespace syncer {

struct ElementFrame {
  std::string html;
  std::string csp;
};

// The version that every element API URL carries: the time of the first call in this process, in
// microseconds, so that a new process fetches the scripts anew.
const std::string& ElementFrameVersion();

// The page of the request's frame type (empty for a type that names no frame) and the policy.
// Logs an ERROR line for each deprecated domain of the manifest, which still counts, and for each
// source that is left out.
ElementFrame BuildElementFrame(const proto::handlers::GetElementFrame_Request& request,
                               const ElementResourceManifest& manifest, std::string_view version);

// `url` with "?" and `parameter` after it, or "&" when it holds a "?" already.
std::string AppendQueryParameter(std::string_view url, std::string_view parameter);

// The value of the first language code that `values` has a key for: the code itself or, for a
// code of two bytes or more, the first key in byte order that begins with the code's first two.
// `fallback` when no code has one.
std::string SelectLocalizedValue(
    const google::protobuf::RepeatedPtrField<std::string>& language_codes,
    const std::map<std::string, std::string>& values, const std::string& fallback);

// For each of the manifest's scripts, in order, the file to preload for the reader's languages:
// a translation "dist/HASH-LOCALE.js" among the localized files, or the script itself, which is
// always the English one.
std::vector<std::string> LocalizedScriptPaths(
    const google::protobuf::RepeatedPtrField<std::string>& language_codes,
    const ElementResourceManifest& manifest);

}  // namespace syncer
