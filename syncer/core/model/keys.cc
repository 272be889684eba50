/*
 * Builds the keys under which records are stored, and takes a few of them apart again. A key is a
 * text prefix for the family of records, then ids, letters or times, mostly parted by "/", and is
 * put together by Join. Where a family is listed by owner, the prefix ends in "/", so that a scan
 * for the owner "ab" does not also meet "abc". Times are written as fixed-width bytes that sort in
 * time order. The functions keep no state and do not touch the store; a changed prefix or
 * separator would leave records already written out of reach.
 */
#include "syncer/core/model/keys.h"

#include <charconv>

#include "syncer/core/base/id.h"
#include "syncer/core/base/log.h"

namespace syncer {
namespace {

// The view borrows the slice's bytes and must not outlive them.
std::string_view View(const leveldb::Slice& slice) { return {slice.data(), slice.size()}; }

// Joins the parts of a key with one allocation.
template <typename... Parts>
std::string Join(const Parts&... parts) {
  std::string key;
  // Each part is measured as a string_view: a char pointer ends at its first zero byte, while a
  // std::string keeps its zero bytes, as the encoded times need.
  key.reserve((std::string_view(parts).size() + ...));
  (key.append(std::string_view(parts)), ...);
  return key;
}

std::string_view ParcelLetter(Parcel_Type type) {
  // The first condition is worded as the crash reports have always read.
  CHECK((int)type < 26);
  // The condition above lets a negative type through; this one stops it before it indexes the
  // letters. Type 0 gives "A" and 25 gives "Z".
  CHECK(HasParcelLetter(type));
  static constexpr char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  return std::string_view(LETTERS + type, 1);
}

}  // namespace

// A kind below 62 is filed under a single character. ObjectKey fails a CHECK for the kinds refused
// here, so this test must accept no more than ObjectKey does.
bool HasObjectKey(proto::id::Type kind) {
  return (kind >= 0 && kind < 62) || kind == proto::id::ORBISPHERE_RECORD;
}

std::optional<std::string> ObjectKeyKind(proto::id::Type kind) {
  if (kind == proto::id::ORBISPHERE_RECORD) return "sr";
  if (kind < 0 || kind >= 62) return std::nullopt;
  // The range test has to come first, since the result of CharFromType is dereferenced unchecked.
  return std::string(1, *ID::CharFromType(kind));
}

std::string ObjectKey(proto::id::Type kind, const leveldb::Slice& id) {
  if (kind == proto::id::ORBISPHERE_RECORD) return Join("object/sr/", View(id));
  // Unsigned, so that a negative kind fails the same condition, worded as the crash reports have
  // always read.
  const auto type = static_cast<std::uint32_t>(kind);
  CHECK(type < 62);
  const char kind_char = *ID::CharFromType(kind);
  // The view is given its length because a lone char has no zero byte to end it.
  return Join("object/", std::string_view(&kind_char, 1), "/", View(id));
}

// The kind is read from the id itself. For an id that may not have a storable kind, FindObjectKey
// returns nullopt where this fails a CHECK.
std::string ObjectKey(const leveldb::Slice& id) { return ObjectKey(ID::Type(View(id)), id); }

std::optional<std::string> FindObjectKey(const leveldb::Slice& id) {
  const proto::id::Type kind = ID::Type(View(id));
  if (!HasObjectKey(kind)) return std::nullopt;
  return ObjectKey(kind, id);
}

std::string TempIdKey(const leveldb::Slice& temp_id) { return Join("tempid/", View(temp_id)); }
std::string DirtyKey(const leveldb::Slice& id) { return Join("dirty/", View(id)); }

std::string ChunkKey(const leveldb::Slice& thread_id) {
  return Join("chunk/", View(thread_id), "/");
}

std::string ChunkKey(const leveldb::Slice& thread_id, const leveldb::Slice& row_id) {
  return Join("chunk/", View(thread_id), "/", View(row_id));
}

// "dchunk/" does not begin with "chunk/", so a scan of the chunks does not meet these keys.
std::string DirtyChunkKey(const leveldb::Slice& thread_id, const leveldb::Slice& row_id) {
  return Join("dchunk/", View(thread_id), "/", View(row_id));
}

// A result of 0 is ambiguous: either there is no "/" or it is the first byte. SplitChunkRest looks
// at the byte to tell the two apart.
std::size_t FindChunkSeparatorIndex(const leveldb::Slice& rest) {
  const std::size_t index = View(rest).find('/');
  if (index != std::string_view::npos) return index;
  LOG(WARN) << "Failed to find separator index: " << View(rest);
  return 0;
}

// "ab/cd" splits into "ab" and "cd". With no "/", as in "abcd", the first part is empty and the
// second is the whole text. The size test keeps an empty `rest` from being indexed. Both slices
// point into the caller's bytes.
std::pair<leveldb::Slice, leveldb::Slice> SplitChunkRest(const leveldb::Slice& rest) {
  const std::size_t separator = FindChunkSeparatorIndex(rest);
  const std::size_t row_start =
      separator < rest.size() && rest[separator] == '/' ? separator + 1 : separator;
  return {leveldb::Slice(rest.data(), separator),
          leveldb::Slice(rest.data() + row_start, rest.size() - row_start)};
}

bool HasParcelLetter(Parcel_Type type) { return type >= 0 && type < 26; }

std::string ParcelKey(Parcel_Type type, const leveldb::Slice& key) {
  return Join("parcel/data/", ParcelLetter(type), "/", View(key));
}

std::string ParcelPendingKey(Parcel_Type type, const leveldb::Slice& key) {
  return Join("parcel/pending/", ParcelLetter(type), "/", View(key));
}

std::string ParcelDownloadKey(Parcel_Type type, const leveldb::Slice& key,
                              const leveldb::Slice& version) {
  return Join("parcel/download/", ParcelLetter(type), "/", View(key), "/", View(version));
}

std::string EncodeTime8(std::int64_t time_usec) {
  const auto bits = static_cast<std::uint64_t>(time_usec);
  std::string bytes(8, '\0');
  // The most significant byte goes first, so comparing bytes compares times: 258 ends in the bytes
  // 1, 2 and sorts after 255. A negative time has its top bit set and sorts after the others.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(bits >> (56 - 8 * i));
  return bytes;
}

std::int64_t DecodeTime8(const leveldb::Slice& bytes) {
  // A wrong length reads as 0, which a caller cannot tell from a stored time of 0.
  if (bytes.size() != 8) return 0;
  std::uint64_t bits = 0;
  // Without the unsigned cast, a byte of 0x80 or more could be sign-extended and overwrite the
  // higher bits.
  for (int i = 0; i < 8; ++i) bits = (bits << 8) | static_cast<unsigned char>(bytes[i]);
  return static_cast<std::int64_t>(bits);
}

std::string LocalDocumentSnapshotPrefix(const leveldb::Slice& document_id) {
  return Join("local-document-snapshots/", View(document_id), "/");
}

std::string LocalDocumentSnapshotKey(const leveldb::Slice& document_id, std::int64_t time_usec) {
  return Join(LocalDocumentSnapshotPrefix(document_id), EncodeTime8(time_usec));
}

std::string LocalDocumentSnapshotMetadataKey(std::int64_t time_usec) {
  return Join(LOCAL_DOCUMENT_SNAPSHOTS_METADATA_PREFIX_, EncodeTime8(time_usec));
}

std::string FragmentCollectionKey(const leveldb::Slice& collection_id,
                                  const std::string* extra_id) {
  // Null and empty differ: for the collection "c", null gives "fragment_collection/c" and an empty
  // string gives "fragment_collection/c/".
  if (!extra_id) return Join("fragment_collection/", View(collection_id));
  return Join("fragment_collection/", View(collection_id), "/", *extra_id);
}

std::string FragmentKey(const leveldb::Slice& collection_id, const std::string* extra_id,
                        const leveldb::Slice& fragment_id) {
  // The ">" closes the collection part, so a scan of "fragment/c>/" leaves out the fragments under
  // "fragment/c/x>/".
  if (!extra_id) return Join("fragment/", View(collection_id), ">/", View(fragment_id));
  return Join("fragment/", View(collection_id), "/", *extra_id, ">/", View(fragment_id));
}

std::string PreferenceKey(const leveldb::Slice& name) { return Join("preference/", View(name)); }

std::string ChecksumObjectKey(const leveldb::Slice& id) {
  return Join("checksum/object/", View(id));
}

std::string ChecksumGroupPrefix(const leveldb::Slice& root_id) {
  return Join("checksum/group/", View(root_id), "/");
}

std::string ChecksumGroupKey(const leveldb::Slice& root_id, int kind) {
  // The longest int, "-2147483648", takes 11 characters. The digits are not padded, so kind 10
  // sorts before kind 2.
  char digits[12];
  const auto end = std::to_chars(std::begin(digits), std::end(digits), kind).ptr;
  return Join(ChecksumGroupPrefix(root_id), std::string_view(digits, end - digits));
}

std::string ChecksumRootPrefix() { return "checksum/root/"; }
std::string ChecksumRootKey(const leveldb::Slice& root_id) {
  return Join("checksum/root/", View(root_id));
}

std::string ChecksumRowPrefix(const leveldb::Slice& thread_id) {
  return Join("checksum/row/", View(thread_id), "/");
}

std::string ChecksumRowKey(const leveldb::Slice& thread_id, const leveldb::Slice& row_id) {
  return Join(ChecksumRowPrefix(thread_id), RowChecksumBucket(row_id));
}

std::string ChecksumFreshKey(const leveldb::Slice& root_id) {
  return Join("checksum/fresh/", View(root_id));
}
std::string ChecksumSafeKey(const leveldb::Slice& root_id) {
  return Join("checksum/safe/", View(root_id));
}
std::string ChecksumOpenedKey(const leveldb::Slice& root_id) {
  return Join("checksum/opened/", View(root_id));
}

// Names the bucket by the id's first eight characters, a letter for the quarter of the base-62
// range that the seventh falls in, and "AA". For "abcdefghij" the seventh is "g", value 32, which
// gives "abcdefghgAA". A short id or a character outside the alphabet has value -1 and falls in
// "A".
std::string RowChecksumBucket(const leveldb::Slice& row_id) {
  const std::string_view id = View(row_id);
  const int value = id.size() > 6 ? Base62Value(id[6]) : -1;
  const char* range = value < 16 ? "A" : value < 32 ? "Q" : value < 48 ? "g" : "w";
  return Join(id.substr(0, 8), range, "AA");
}

// The order is A-Z as 0 to 25, a-z as 26 to 51, then 0-9 as 52 to 61, which is not ASCII order.
int Base62Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  return -1;
}

bool IsValidObjectId(const leveldb::Slice& id) {
  return proto::id::Type_IsValid(ID::Type(View(id)));
}

bool IsValidTempId(const leveldb::Slice& id) {
  const std::string_view text = View(id);
  // The length test demands a kind character and at least one more after "temp:", and makes
  // text[5] safe to read. In "temp:B1" the kind is "B", number 1.
  if (!text.starts_with("temp:") || text.size() < 7 || ID::IsNewSectionId(text)) return false;
  return proto::id::Type_IsValid(Base62Value(text[5]));
}

}  // namespace syncer
