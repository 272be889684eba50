// Fills the placeholders of a text template with a list of values, as the element frames' pages
// and their content security policies are built.

#pragma once

#include <google/protobuf/repeated_ptr_field.h>
#include <re2/re2.h>

#include <string>
#include <vector>

namespace syncer {

// Replaces every match of `pattern` in `text`, from the start and without overlap, with the values
// each followed by one blank, or with `fallback` when there are none and it is not null. The values
// go in as they are: no character of theirs is special, and text put in is not searched again.
void ReplaceWithJoined(const RE2& pattern, std::string* text,
                       const std::vector<std::string>& values, const char* fallback);
void ReplaceWithJoined(const RE2& pattern, std::string* text,
                       const google::protobuf::RepeatedPtrField<std::string>& values,
                       const char* fallback);
// The values of `first`, then those of `second`.
void ReplaceWithJoined(const RE2& pattern, std::string* text,
                       const google::protobuf::RepeatedPtrField<std::string>& first,
                       const google::protobuf::RepeatedPtrField<std::string>& second,
                       const char* fallback);

}  // namespace syncer
