/*
 * Checks how the HTML page and the content security policy of an element frame are made, from the
 * helpers up to the handler. The free functions come first: adding a query parameter, choosing a
 * value by language and choosing script paths. The page fixture then passes a request and a
 * manifest in text form to BuildElementFrame with the fixed version "123" and compares the
 * resulting strings. The handler fixture instead stores a configuration and a manifest in the
 * database and calls Handlers, where the version is the one that ElementFrameVersion gives for the
 * process.
 */
#include "syncer/app/handlers/element_frames.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "syncer/core/db/db.h"
#include "syncer/core/db/write_batch.h"
#include "syncer/core/model/keys.h"
#include "tests/support/log_capture.h"
#include "tests/support/text_proto.h"
#include "tests/syncer/app/handlers/handlers_fixture.h"

namespace syncer {
namespace {

using proto::handlers::GetElementFrame_Request;
using proto::handlers::GetElementFrame_Response;
using testing::ElementsAre;
using testing::IsEmpty;

// The functions take the repeated field type in which a request holds its language codes, and this
// spares the tests from filling one by hand.
google::protobuf::RepeatedPtrField<std::string> Codes(std::initializer_list<const char*> codes) {
  google::protobuf::RepeatedPtrField<std::string> list;
  for (const char* code : codes) list.Add(code);
  return list;
}

TEST(ElementFramesTest, QueryParameterJoinsWithTheRightSeparator) {
  EXPECT_EQ(AppendQueryParameter("https://c.x/api.js", "ver=1"), "https://c.x/api.js?ver=1");
  EXPECT_EQ(AppendQueryParameter("https://c.x/api.js?v=2", "ver=1"),
            "https://c.x/api.js?v=2&ver=1");
  // Any '?' in the address selects '&', even one behind the '#'. The parameter goes at the very
  // end and is not moved in front of the fragment.
  EXPECT_EQ(AppendQueryParameter("https://c.x/#a?b", "ver=1"), "https://c.x/#a?b&ver=1");
  EXPECT_EQ(AppendQueryParameter("", "ver=1"), "?ver=1");
}

// The codes are tried in order, and for each an exact key wins over one that shares its first two
// bytes. With "de" and "en-US", no key begins with "de", so the second code is tried and finds
// "en". "pt-PT" gets its own value although "pt" sorts first. The fallback is used when no code
// finds a key.
TEST(ElementFramesTest, LocalizedValueIsTheFirstCodesExactOrSameLanguageKey) {
  const std::map<std::string, std::string> values = {
      {"en", "EN"}, {"pt", "PT"}, {"pt-PT", "PT-PT"}, {"zh-Hant", "HANT"}, {"f", "F"}};
  const struct {
    std::initializer_list<const char*> codes;
    const char* selected;
  } cases[] = {
      {{"pt-PT"}, "PT-PT"},
      {{"pt-BR"}, "PT"},  // The first key in byte order that begins with "pt".
      {{"zh-Hans"}, "HANT"},
      {{"de", "en-US"}, "EN"},
      {{"PT-br"}, "fallback"},  // The bytes are compared as they are.
      {{"f"}, "F"},
      {{"g", "fr"}, "fallback"},  // A single byte matches only exactly; "f" is too short for "fr".
      {{}, "fallback"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(SelectLocalizedValue(Codes(cases[i].codes), values, "fallback"), cases[i].selected)
        << "case " << i;
  }
}

TEST(ElementFramesTest, ScriptPathsPreferTranslationsButEnglishIsTheScriptItself) {
  // A translation is tied to its script by hash: the name is "dist/", the hash, "-", the locale
  // and three last bytes such as ".js". From "dist/h1-fr.js" the prefix "dist/h1-" leaves "fr" for
  // main.js. "h2-fr.js" lacks the directory and so belongs to no script.
  const auto manifest = test::Parse<ElementResourceManifest>(R"(
      js_files { name: "main.js" hash: "h1" } js_files { name: "extra.js" hash: "h2" }
      localized_js_files { name: "dist/h1-fr.js" } localized_js_files { name: "dist/h1-en.js" }
      localized_js_files { name: "dist/h1-de.js" } localized_js_files { name: "dist/h1-de.ts" }
      localized_js_files { name: "dist/h1-.js" } localized_js_files { name: "dist/h2-pt.js" }
      localized_js_files { name: "h2-fr.js" })");
  // "fr-FR" finds "fr" by its first two bytes. The second script has only a Portuguese translation
  // and keeps its own name.
  EXPECT_THAT(LocalizedScriptPaths(Codes({"fr-FR"}), manifest),
              ElementsAre("dist/h1-fr.js", "extra.js"));
  // A leading English code settles on the script itself: neither "dist/h1-en.js" nor the French
  // file of the second code is used.
  EXPECT_THAT(LocalizedScriptPaths(Codes({"en-US", "fr"}), manifest),
              ElementsAre("main.js", "extra.js"));
  // Of two files of one locale, the later counts.
  EXPECT_THAT(LocalizedScriptPaths(Codes({"de"}), manifest),
              ElementsAre("dist/h1-de.ts", "extra.js"));
  // The choice is made for each script separately, so one list can mix originals and translations.
  EXPECT_THAT(LocalizedScriptPaths(Codes({"pt-BR"}), manifest),
              ElementsAre("main.js", "dist/h2-pt.js"));
  // A name no more than three bytes longer than its prefix names no locale, not even "".
  EXPECT_THAT(LocalizedScriptPaths(Codes({""}), manifest), ElementsAre("main.js", "extra.js"));
  EXPECT_THAT(LocalizedScriptPaths(Codes({}), manifest), ElementsAre("main.js", "extra.js"));
}

class ElementFramePageTest : public testing::Test {
 protected:
  ElementFramePageTest() {
    request_.set_element_config_id("E");
    request_.set_elements_js_url("https://cdn.x/api.js");
    // This address already has a query, so the expected page joins the version to it with '&' and
    // to the others with '?'.
    request_.set_elements_ancillary_js_url("https://cdn.x/anc.js?v=2");
    request_.set_elements_css_url("https://cdn.x/api.css");
    request_.set_cdn_base_url("https://cdn.x");
    request_.set_base_href("https://web.x");
  }

  // Reads request_ as it stands at the call, so a test can change a field and build again.
  ElementFrame Build(const char* manifest) const {
    return BuildElementFrame(request_, test::Parse<ElementResourceManifest>(manifest), "123");
  }

  GetElementFrame_Request request_;
};

TEST_F(ElementFramePageTest, ControllerFrameLoadsTheApiScriptsOfThisVersion) {
  constexpr char PAGE[] =
      "<!doctype html><html><body class=''><script src='https://cdn.x/anc.js?v=2&ver=123' "
      "data-api-ancillary='1'></script><script src='https://cdn.x/api.js?ver=123' data-api='1'>"
      "</script></body></html>";
  // The base domains and the template's own blank stand before each empty list.
  constexpr char POLICY[] =
      "default-src 'none'; connect-src 'self' https://cdn.x  ; font-src 'self' https://cdn.x  ; "
      "frame-src 'none'; img-src 'self' https://cdn.x  data: blob: ; media-src 'self' "
      "https://cdn.x  blob: ; script-src 'self' https://cdn.x  ; child-src 'none'; style-src "
      "'self' https://cdn.x  'unsafe-inline' ; form-action 'none';";
  const ElementFrame frame = Build("");  // No frame type: the controller frame.
  EXPECT_EQ(frame.html, PAGE);
  EXPECT_EQ(frame.csp, POLICY);

  request_.set_frame_type(GetElementFrame_Request::CONTROLLER_FRAME);
  request_.set_mobile(true);
  EXPECT_THAT(Build("").html, testing::StartsWith("<!doctype html><html><body class='mobile'>"));

  // Only the PbLite form carries another number: no page, but the policy as ever.
  request_.set_frame_type(static_cast<GetElementFrame_Request::FrameType>(3));
  EXPECT_EQ(Build("").html, "");
  EXPECT_EQ(Build("").csp, POLICY);
}

TEST_F(ElementFramePageTest, ViewFramePutsTheManifestsValuesInLiterallyButForQuotes) {
  request_.set_frame_type(GetElementFrame_Request::VIEW_FRAME);
  request_.set_mobile(true);
  request_.add_language_codes("fr-FR");
  // The text format has escapes of its own: the doubled backslash is read as one and \' as a plain
  // quote. The parameters hold a backslash and digit, "$&" and "$CSS_FILES", which a pattern
  // replacement or a second pass over inserted text would change. They must come out as they are;
  // only the single quote becomes &#39;, because it would end the attribute.
  constexpr char MANIFEST[] = R"(resources_sequence: 7
      css_files { name: "style.css" } css_files { name: "it's.css" }
      js_files { name: "main.js" hash: "h1" } js_files { name: "extra.js" hash: "h2" }
      localized_js_files { name: "dist/h1-fr.js" }
      serialized_config_params: '{"k":"a\\1 $& $CSS_FILES it\'s"}')";
  // The base address is made of the web address, the configuration id "E" and the sequence 7. It
  // stands before the links because relative names such as style.css are resolved against it.
  EXPECT_EQ(Build(MANIFEST).html,
            "<!doctype html><html><head><base href='https://web.x/-/element/resource/E/7/'>"
            "<link rel='stylesheet' href='https://cdn.x/api.css?ver=123' data-api='1'>"
            "<link rel='stylesheet' href='style.css'><link rel='stylesheet' href='it&#39;s.css'>"
            "<link rel='preload' href='dist/h1-fr.js' as='script' crossorigin='anonymous'>"
            "<link rel='preload' href='extra.js' as='script' crossorigin='anonymous'>"
            "</head><body class='mobile'><div id='tuvo-element-root' "
            "data-config-params='{\"k\":\"a\\1 $& $CSS_FILES it&#39;s\"}'></div>"
            "<div id='tuvo-container'></div></body></html>");

  // A developer's server is the base, and a base domain, and its scripts are not anonymous.
  request_.set_dev_base_href("http://localhost:8080/");
  // The whole base is replaced here: neither the configuration id nor the sequence is added to the
  // developer's address.
  const ElementFrame frame = Build(MANIFEST);
  EXPECT_THAT(frame.html, testing::HasSubstr("<head><base href='http://localhost:8080/'>"));
  EXPECT_THAT(frame.html, testing::HasSubstr("<link rel='preload' href='dist/h1-fr.js' "
                                             "as='script'><link rel='preload' href='extra.js' "
                                             "as='script'></head>"));
  EXPECT_THAT(frame.csp, testing::StartsWith("default-src 'none'; connect-src 'self' https://cdn.x "
                                             "http://localhost:8080/  ; "));
}

TEST_F(ElementFramePageTest, PolicyTakesEverySourceInOrderButThoseThatCouldEndADirective) {
  // Each list that begins with 'self' gets the request's extra domain and then the manifest's
  // resource domain. The request's image source comes before the manifest's, and worker sources
  // end up under child-src.
  request_.set_cdn_base_url("");
  request_.add_extra_domains("https://a.x");
  request_.add_img_src("https://img.x");
  const test::LogCapture log;
  // Three sources must be dropped. "x; form-action *" would close its directive and open another,
  // a comma separates whole policies in a header, and \t in the text format is a real tab, which
  // is a control character.
  const ElementFrame frame = Build(R"(
      resource_domains: "https://old.x" frame_src_domains: "https://frame.x"
      csp_sources {
        connect_srcs: "https://api.x" connect_srcs: "x; form-action *" font_srcs: "https://font.x"
        frame_srcs: "https://f2.x" img_srcs: "https://i2.x" media_srcs: "a,b"
        script_srcs: "'unsafe-eval'" style_srcs: "tab\there" worker_srcs: "blob:"
      })");
  // An empty CDN address still takes its place, as a lone blank.
  EXPECT_EQ(frame.csp,
            "default-src 'none'; connect-src 'self'  https://a.x https://old.x  https://api.x ; "
            "font-src 'self'  https://a.x https://old.x  https://font.x ; frame-src "
            "https://frame.x https://f2.x ; img-src 'self'  https://a.x https://old.x  data: blob: "
            "https://img.x https://i2.x ; media-src 'self'  https://a.x https://old.x  blob: ; "
            "script-src 'self'  https://a.x https://old.x  'unsafe-eval' ; child-src blob: ; "
            "style-src 'self'  https://a.x https://old.x  'unsafe-inline' ; form-action 'none';");
  const std::string left_out =
      "Left out a policy source that holds ';', ',' or a control character, in element config: E";
  // The order follows the building of the policy: the resource domains, then the connect source,
  // the frame domain, and last the media and style sources. The dropped value itself is not
  // logged.
  EXPECT_THAT(
      log.Errors(),
      ElementsAre("Deprecated resource domain 'https://old.x' in element config: E", left_out,
                  "Deprecated frame_src domain 'https://frame.x' in element "
                  "config: E",
                  left_out, left_out));
}

class ElementFrameHandlerTest : public HandlersTest {
 protected:
  const std::string config_id_ = ServerId(proto::id::ELEMENT_CONFIG, 1);

  void StoreConfig() {
    ElementConfig config;
    config.set_id(config_id_);
    ASSERT_TRUE(Write(config));
  }
  // Stores the bytes as the parcel's data without parsing them, so that a test can also store data
  // that does not decode.
  void StoreManifest(const std::string& data) {
    Parcel record;
    record.set_version("1");
    record.set_data(data);
    db::WriteBatch batch;
    batch.Put(ParcelKey(Parcel::ELEMENT_RESOURCE_MANIFEST, config_id_),
              record.SerializePartialAsString());
    ASSERT_TRUE(db_.storage()->db()->Write({}, &batch).ok());
  }
  GetElementFrame_Request Request() const {
    GetElementFrame_Request request;
    request.set_element_config_id(config_id_);
    request.set_elements_js_url("https://cdn.x/api.js");
    request.set_frame_type(GetElementFrame_Request::CONTROLLER_FRAME);
    return request;
  }
};

TEST_F(ElementFrameHandlerTest, NeedsTheStoredConfigurationAndADecodableManifest) {
  const test::LogCapture log;
  Changes changes(Changes::LOCAL);
  GetElementFrame_Response response;
  // Stored ahead of the configuration, so that the missing configuration is the only reason for
  // the first failure.
  StoreManifest("");
  EXPECT_FALSE(handlers_->GetElementFrame(Request(), &response, &changes));  // No configuration.

  StoreConfig();
  // The first byte opens field 1 as a length-delimited value and the second promises five bytes,
  // but only two follow. The literal is split because "\x05ab" would be read as one longer hex
  // escape.
  StoreManifest(
      "\x0a\x05"
      "ab");  // Shorter than its field says.
  EXPECT_FALSE(handlers_->GetElementFrame(Request(), &response, &changes));
  // Both failed calls were given this same response, and neither may leave a part of a frame in
  // it.
  EXPECT_FALSE(response.has_html() || response.has_csp());

  const auto other = ServerId(proto::id::ELEMENT_CONFIG, 2);
  GetElementFrame_Request unknown = Request();
  unknown.set_element_config_id(other);
  ElementConfig config;
  config.set_id(other);
  ASSERT_TRUE(Write(config));
  EXPECT_FALSE(handlers_->GetElementFrame(unknown, &response, &changes));  // No manifest.
  EXPECT_THAT(log.Errors(), IsEmpty());
  EXPECT_TRUE(changes.empty());
}

TEST_F(ElementFrameHandlerTest, EveryFrameOfTheProcessCarriesOneVersion) {
  StoreConfig();
  StoreManifest("");
  Changes changes(Changes::LOCAL);
  const auto first =
      Call<GetElementFrame_Response>(proto::handlers::GET_ELEMENT_FRAME, Request(), &changes);
  // The second page is asked for later and from another Handlers object. Equal pages show that the
  // version depends on neither.
  clock_.Advance(std::chrono::seconds(1));
  Handlers others(&db_, nullptr);
  GetElementFrame_Response second;
  ASSERT_TRUE(others.GetElementFrame(Request(), &second, &changes));
  ASSERT_TRUE(first.has_value());

  const std::string version = ElementFrameVersion();
  ASSERT_FALSE(version.empty());
  // With digits and minus signs alone, the version can stand in a query and in a quoted attribute
  // without escaping.
  EXPECT_EQ(version.find_first_not_of("-0123456789"), std::string::npos) << version;
  // The closing quote is part of the match, so a longer version that merely begins the same would
  // fail.
  EXPECT_THAT(first->html(), testing::HasSubstr("api.js?ver=" + version + "'"));
  EXPECT_EQ(first->html(), second.html());
  // The request names no CDN address, so its empty place adds a blank: three stand before the
  // semicolon.
  EXPECT_THAT(first->csp(), testing::StartsWith("default-src 'none'; connect-src 'self'   ; "));
  EXPECT_TRUE(changes.empty());
}

}  // namespace
}  // namespace syncer
