/*
 * Pins the exact bytes of the keys under which things are stored, and the rules for which ids can
 * have a key. Data already on disk is found only by these bytes, so a changed expectation here
 * means that existing stores are no longer read correctly. The functions that build a key treat a
 * kind without one as a broken invariant and end the process, while HasObjectKey and FindObjectKey
 * let a caller ask first. The other tests split chunk keys, encode times and check temporary ids.
 */
#include "syncer/core/model/keys.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/log_capture.h"

namespace syncer {
namespace {

using namespace std::string_literals;

TEST(KeysTest, KeysAreTheStoredLayout) {
  // Passed by pointer, because a missing extra id and an empty one give different keys:
  // "fragment_collection/c" and "fragment_collection/c/".
  const std::string extra_id = "e";
  const std::string empty_extra_id;
  // A kind below 62 is written as one character, running from A through Z, a through z and 0
  // through 9, so kind 61 gives '9'. The CRM record has its own "sr". Numbers in snapshot keys
  // take eight bytes, highest first, and the s suffix on one literal keeps its zero bytes.
  const struct {
    std::string key, expected;
  } cases[] = {
      {ObjectKey(proto::id::THREAD, "x"), "object/A/x"},
      {ObjectKey(proto::id::ELEMENT_CONFIG, "x"), "object/j/x"},
      {ObjectKey(static_cast<proto::id::Type>(61), "x"), "object/9/x"},
      {ObjectKey(proto::id::ORBISPHERE_RECORD, "x"), "object/sr/x"},
      {ObjectKey("abcAD000001"), "object/D/abcAD000001"},
      {ParcelKey(Parcel::ELEMENT_RESOURCE_MANIFEST, "k"), "parcel/data/C/k"},
      {ParcelPendingKey(Parcel::ORBISPHERE_RECORD_DESCRIBE, "k"), "parcel/pending/E/k"},
      {ParcelDownloadKey(Parcel::THUMBNAIL, "k", "v"), "parcel/download/A/k/v"},
      {ChunkKey("t"), "chunk/t/"},
      {ChunkKey("t", "r"), "chunk/t/r"},
      {DirtyChunkKey("t", "r"), "dchunk/t/r"},
      {LocalDocumentSnapshotMetadataKey(1), "local-document-snapshots-metadata/\0\0\0\0\0\0\0\1"s},
      {LocalDocumentSnapshotKey("d", -1),
       "local-document-snapshots/d/\xff\xff\xff\xff\xff\xff\xff\xff"},
      {FragmentCollectionKey("c", &extra_id), "fragment_collection/c/e"},
      {FragmentCollectionKey("c", &empty_extra_id), "fragment_collection/c/"},
      {FragmentCollectionKey("c", nullptr), "fragment_collection/c"},
      {FragmentKey("c", &extra_id, "f"), "fragment/c/e>/f"},
      {FragmentKey("c", &empty_extra_id, "f"), "fragment/c/>/f"},
      {FragmentKey("c", nullptr, "f"), "fragment/c>/f"},
      {ChecksumGroupKey("AbCdEfGhIjK", proto::id::MESSAGE), "checksum/group/AbCdEfGhIjK/3"},
      {ChecksumGroupKey("AbCdEfGhIjK", proto::id::CELL_SECTION), "checksum/group/AbCdEfGhIjK/79"},
      {ChecksumRowKey("t", "AbCdEfGhIjK"), "checksum/row/t/AbCdEfGhAAA"},
      {ChecksumRowKey("t", "AbCdEfzhIjK"), "checksum/row/t/AbCdEfzhwAA"},
      {ChecksumRowKey("t", "AbCdEfQh"), "checksum/row/t/AbCdEfQhQAA"},
      {ChecksumRowKey("t", "AbCdEf4hIjK"), "checksum/row/t/AbCdEf4hwAA"},
      // Rows made on the client: no seventh byte, or not a base-62 one.
      {ChecksumRowKey("t", "temp:"), "checksum/row/t/temp:AAA"},
      {ChecksumRowKey("t", "temp:s:x"), "checksum/row/t/temp:s:xAAA"},
  };
  // A checksum row keeps the first eight characters of the id and adds three. The first of these
  // is the seventh character's base-62 value rounded down to a multiple of 16: z is 51, which
  // gives 48, written w, while G is 6, which gives 0, written A. The other two are A. Ids that
  // agree in these characters thus share a row.
  for (const auto& c : cases) EXPECT_EQ(c.key, c.expected);
}

TEST(KeysTest, OnlyKindsBelowSixtyTwoAndCrmRecordsHaveObjectKeys) {
  EXPECT_TRUE(HasObjectKey(proto::id::THREAD));
  EXPECT_TRUE(HasObjectKey(proto::id::ORBISPHERE_RECORD));
  // This kind has the number 79, past the 62 that one character can hold.
  EXPECT_FALSE(HasObjectKey(proto::id::CELL_SECTION));
  EXPECT_FALSE(HasObjectKey(proto::id::NAVIGATION_OBJECT));
  EXPECT_FALSE(HasObjectKey(static_cast<proto::id::Type>(-1)));
  EXPECT_EQ(FindObjectKey("navigation:abc"), std::nullopt);
  EXPECT_EQ(FindObjectKey("s:row;col"), std::nullopt);
  // A temporary id carries the letter of its kind after the first colon, so its key can be found
  // like that of a real id.
  EXPECT_EQ(FindObjectKey("temp:D:1"), "object/D/temp:D:1");
}

// Callers test HasObjectKey and HasParcelLetter first; a key asked for anyway is a broken
// invariant, reported in the words that crash reports have always carried.
TEST(KeysDeathTest, KeysWithoutAFormAreBrokenInvariants) {
  EXPECT_DEATH(ObjectKey(proto::id::CELL_SECTION, "x"), "CHECK failed: type < 62");
  // The message is the same for -1, which as a signed number would pass the test, so the
  // comparison has to be unsigned.
  EXPECT_DEATH(ObjectKey(static_cast<proto::id::Type>(-1), "x"), "CHECK failed: type < 62");
  // Parcel types have the letters A to Z only, so 26 is the first without one. The backslashes are
  // there because the expected text is a regular expression.
  EXPECT_DEATH(ParcelKey(static_cast<Parcel_Type>(26), "k"), "CHECK failed: \\(int\\)type < 26");
}

TEST(KeysTest, ChunkKeysSplitAtTheFirstSlash) {
  EXPECT_EQ(FindChunkSeparatorIndex("t/r"), 1u);
  EXPECT_EQ(FindChunkSeparatorIndex("t/r/s"), 1u);
  test::LogCapture log;
  // The 0 stands for no separator and comes with a warning, so a caller can't use it as the length
  // of a thread id without looking further.
  EXPECT_EQ(FindChunkSeparatorIndex("tr"), 0u);
  EXPECT_THAT(log.Lines(LogLevel::WARN), testing::Contains("Failed to find separator index: tr"));

  const struct {
    const char* rest;
    const char* thread_id;
    const char* row_id;
  } splits[] = {
      {"t/r", "t", "r"},
      {"t/r/s", "t", "r/s"},
      {"tr", "", "tr"},  // No separator: nothing of the row is lost.
      {"/r", "", "r"},
  };
  // Only the first slash separates, and later ones belong to the row id. An empty thread id can
  // mean a missing separator, as in "tr", or a slash in front, as in "/r".
  for (const auto& c : splits) {
    const auto [thread_id, row_id] = SplitChunkRest(c.rest);
    EXPECT_EQ(thread_id.ToString(), c.thread_id) << c.rest;
    EXPECT_EQ(row_id.ToString(), c.row_id) << c.rest;
  }
}

TEST(KeysTest, TimesKeepTheirOrderAndBadLengthsReadAsZero) {
  // The pair is chosen for the byte order. With the lowest byte first, 1 would begin with 01 and
  // 256 with 00, and they would sort the wrong way round.
  EXPECT_LT(EncodeTime8(1), EncodeTime8(256));
  EXPECT_EQ(DecodeTime8(EncodeTime8(-5)), -5);
  EXPECT_EQ(DecodeTime8(EncodeTime8(1'700'000'000'000'000)), 1'700'000'000'000'000);
  // Seven bytes are one too few. They read as 0, which can't be told from a stored time of 0.
  EXPECT_EQ(DecodeTime8("1234567"), 0);
}

TEST(KeysTest, TemporaryIdsOfValidKinds) {
  // The character after "temp:" must name a kind that uses temporary ids, and something must
  // follow it. A well-formed server id fails this test but passes IsValidObjectId.
  EXPECT_TRUE(IsValidTempId("temp:D:abc"));
  EXPECT_FALSE(IsValidTempId("temp:D"));      // Too short.
  EXPECT_FALSE(IsValidTempId("temp:C:abc"));  // A section that keeps its id.
  EXPECT_FALSE(IsValidTempId("temp:-:abc"));  // No kind.
  EXPECT_FALSE(IsValidTempId("abcAD000001"));
  EXPECT_TRUE(IsValidObjectId("abcAD000001"));
  EXPECT_FALSE(IsValidObjectId(""));
}

}  // namespace
}  // namespace syncer
