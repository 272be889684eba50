/*
 * Checks how messages for the editor become JavaScript calls and how parcel bodies are rewritten
 * for it. GetJavaScript has two forms, one for a message to the page and one for the response to a
 * numbered request, and both write the message as a PbLite array inside the call.
 * ConvertParcelForJs changes a parcel in place, turning a binary body of certain types into the
 * same kind of array. The failure cases matter as much as the texts: a failed call leaves its
 * output string alone, and a body that can't be converted is removed and logged.
 */
#include "syncer/core/model/editor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "proto/bridge.pb.h"
#include "proto/orbisphere.pb.h"
#include "proto/syncer.pb.h"
#include "tests/support/log_capture.h"

namespace syncer {
namespace {

// The start of a PbLite array, up to the value of the field.
std::string UpTo(int field_number) {
  // Writes exactly field_number nulls, so the value that follows sits at that index counted from
  // zero. UpTo(2) gives "[null,null,".
  std::string text = "[";
  for (int i = 0; i < field_number; ++i) text += "null,";
  return text;
}

proto::bridge::ToJs Highlight(const std::string& section_id) {
  proto::bridge::ToJs message;
  message.mutable_highlight_section()->set_section_id(section_id);
  return message;
}

TEST(EditorTest, MessageBecomesACallOfTheBridge) {
  // Long enough to show that the pieces of the stream are joined without loss or repetition.
  const std::string long_id(10000, 'x');  // More than one block of the stream.
  const struct {
    proto::bridge::ToJs message;
    std::string javascript;
  } cases[] = {
      {{}, "platform.native.bridge.handleMessage([])"},
      {Highlight("s\"1"),
       "platform.native.bridge.handleMessage(" + UpTo(89) + R"([null,"s\"1"]]))"},
      // An overlong quote, which a lenient reader would take for the end of the string.
      {Highlight("\xC0\xA2"),
       "platform.native.bridge.handleMessage(" + UpTo(89) + "[null,\"\xEF\xBF\xBD\"]])"},
      {Highlight(long_id),
       "platform.native.bridge.handleMessage(" + UpTo(89) + "[null,\"" + long_id + "\"]])"},
  };
  // A quote inside a string must come out escaped, or it would end the JavaScript string early.
  // The overlong form of a quote is replaced by U+FFFD, and the call still succeeds.
  for (const auto& c : cases) {
    std::string javascript;
    EXPECT_TRUE(Editor::GetJavaScript(c.message, &javascript));
    EXPECT_EQ(javascript, c.javascript);
  }
}

TEST(EditorTest, ResponseCarriesItsRequestId) {
  proto::bridge::FromJsResponse response;
  // A true value is written as 1, and the negative request id is passed through with its sign.
  response.mutable_export_to_file()->set_success(true);
  std::string javascript;
  EXPECT_TRUE(Editor::GetJavaScript(-7, response, &javascript));
  EXPECT_EQ(javascript,
            "platform.native.bridge.invokeResponseCallback(-7," + UpTo(95) + "[null,1]])");
}

TEST(EditorTest, TextThatCannotBeWrittenLeavesTheOutputAlone) {
  std::string javascript = "before";
  // The single byte FF makes the call fail, unlike the overlong pair in the table above, which is
  // replaced. In the next call C3 announces a second byte that never comes.
  EXPECT_FALSE(Editor::GetJavaScript(Highlight("\xff"), &javascript));
  proto::bridge::FromJsResponse response;
  response.mutable_import_file()->set_error_message("\xc3");
  EXPECT_FALSE(Editor::GetJavaScript(1, response, &javascript));
  // Checked after both failures. A caller may therefore keep using its string when the result is
  // false.
  EXPECT_EQ(javascript, "before");
}

// The key is the same for each parcel because the logged errors name it.
Parcel MakeParcel(Parcel_Type type, const std::string& data) {
  Parcel parcel;
  parcel.set_type(type);
  parcel.set_key("k1");
  parcel.set_data(data);
  return parcel;
}

std::string Wire(const google::protobuf::MessageLite& message) {
  std::string wire;
  // A message with a string that is not UTF-8 must also pass here, so that its failure in the
  // table comes from writing the text.
  EXPECT_TRUE(message.SerializePartialToString(&wire));
  return wire;
}

TEST(EditorTest, ParcelBodiesBecomePbLiteOrAreDropped) {
  ElementResourceManifest manifest;
  manifest.set_allow_popups(true);
  manifest.set_resources_sequence(5);
  ElementResourceManifest unwritable;  // A string that is not UTF-8 parses, but has no text.
  unwritable.set_min_api_version("\xff");
  proto::orbisphere::RecordDescribe describe;
  describe.add_field_metadata()->set_name("n");

  // No bytes at all are a valid encoding of a message with nothing set, hence "[]" and no error.
  // The single byte 0A is a tag that announces a length, and the input ends before it. The
  // thumbnail holds the same bytes that fail as a manifest and passes unchanged, because its type
  // is not converted.
  const struct {
    Parcel parcel;
    std::optional<std::string> data;  // None: the parcel goes without data.
    const char* error;                // The line logged, if any.
  } cases[] = {
      {MakeParcel(Parcel::ELEMENT_RESOURCE_MANIFEST, Wire(manifest)),
       "[null,null,null,null,5,null,null,null,null,null,null,null,1]", nullptr},
      {MakeParcel(Parcel::ELEMENT_RESOURCE_MANIFEST, ""), "[]", nullptr},
      {MakeParcel(Parcel::ELEMENT_RESOURCE_MANIFEST, "\xff\xff"), std::nullopt,
       "Could not parse manifest for k1"},
      {MakeParcel(Parcel::ELEMENT_RESOURCE_MANIFEST, Wire(unwritable)), std::nullopt,
       "Could not parse manifest for k1"},
      {MakeParcel(Parcel::ORBISPHERE_RECORD_DESCRIBE, Wire(describe)),
       R"([null,null,null,null,[[null,"n"]]])", nullptr},
      {MakeParcel(Parcel::ORBISPHERE_RECORD_DESCRIBE, "\x0a"), std::nullopt,
       "Could not parse record describe for k1"},
      {MakeParcel(Parcel::THUMBNAIL, "\xff\xff"), "\xff\xff", nullptr},
  };
  for (const auto& c : cases) {
    const test::LogCapture log;
    Parcel parcel = c.parcel;
    Editor::ConvertParcelForJs(&parcel);
    // Tests presence and not just the content, since a parcel with an empty body and one without a
    // body are different results.
    EXPECT_EQ(parcel.has_data(), c.data.has_value());
    if (c.data) {
      EXPECT_EQ(parcel.data(), *c.data);
    }
    if (c.error) {
      EXPECT_THAT(log.Errors(), testing::ElementsAre(c.error));
    } else {
      EXPECT_THAT(log.Errors(), testing::IsEmpty());
    }
    EXPECT_EQ(parcel.key(), "k1");
  }
}

}  // namespace
}  // namespace syncer
