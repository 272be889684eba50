// Every key of the store, in one place. The layout is a stored format, and the checksum records are
// compared with the service's: change nothing here without a migration.
//
// A key is "/"-separated text whose first part names its family. Ids go in as they are, with no
// escaping, so the splitters below cut at the first "/". LevelDB orders keys bytewise, and every
// scan is a prefix scan over one family.
//
//   object/T/ID                  an object in wire form. T is the kind as one base-62 character,
//                                "sr" for CRM records. Cells never have one: they live in chunks.
//   tempid/TEMP-ID               the server id that replaced a temporary id. Never deleted.
//   dirty/ID                     empty; present while the object is dirty or pending
//   chunk/THREAD-ID/ROW-ID       a CellChunk: the cells of one spreadsheet row
//   dchunk/THREAD-ID/ROW-ID      empty; present while a cell of that chunk is dirty or pending
//   parcel/data/P/KEY            a Parcel. P is "A" plus the parcel type.
//   parcel/pending/P/KEY         a Parcel that needs more work before it is used
//   parcel/download/P/KEY/VER    a Parcel to fetch, at that version
//   local-document-snapshots/DOC-ID/TIME8          a LocalDocumentSnapshot
//   local-document-snapshots-metadata/TIME8        its LocalDocumentSnapshotMetadata, oldest first
//   local-document-snapshots-storage-size/         the snapshots' total size, in decimal
//   fragment_collection/COLL[/EXTRA]               a CollectionData
//   fragment/COLL[/EXTRA]>/FRAGMENT-ID             a Fragment
//   preference/NAME              a preference; see state/preferences.h
//   index/INDEX-ID/SORT#ID       an index entry, whose value is ID; see model/index.h
//   checksum/object/ID           the ChecksumValue of one object
//   checksum/group/ROOT/KIND     the XOR of a root's objects of one kind (decimal)
//   checksum/root/ROOT           the XOR of a root's groups
//   checksum/row/THREAD/BUCKET   RowChecksums of the rows whose ids share their first 8 bytes
//   checksum/fresh/ROOT          empty; the root changed since it last matched the service
//   checksum/safe/ROOT           empty; the root has matched the service once
//   checksum/opened/ROOT         empty; the thread has been opened in the editor
//
// TIME8 is a signed time in microseconds as 8 big-endian bytes, so later times sort later.
//
// Beside the keys, the store's folder may hold one file of its own, REPAIR (written as REPAIR.tmp):
// present while the store must be repaired at its next open (see database/store_folder.h).
//
// All functions are thread-safe.

#pragma once

#include <leveldb/slice.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "proto/id.pb.h"
#include "proto/syncer.pb.h"

namespace syncer {

// Whether an object of this kind can have an object key: kinds 0 to 61, and CRM records. Cells
// cannot, and are written through their chunks.
bool HasObjectKey(proto::id::Type kind);
// The kind's part of an object key, if it has one.
std::optional<std::string> ObjectKeyKind(proto::id::Type kind);

// `kind` must have an object key.
std::string ObjectKey(proto::id::Type kind, const leveldb::Slice& id);
// The same, with the kind that the id tells; it too must have an object key.
std::string ObjectKey(const leveldb::Slice& id);
// The key of the object with that id, if its kind has one.
std::optional<std::string> FindObjectKey(const leveldb::Slice& id);
// The offset of the id in a key under "object/" with a one-character kind.
inline constexpr std::size_t OBJECT_KEY_ID_OFFSET_ = 9;

std::string TempIdKey(const leveldb::Slice& temp_id);
std::string DirtyKey(const leveldb::Slice& id);

// The prefix of one thread's chunks, and the key of one of them.
std::string ChunkKey(const leveldb::Slice& thread_id);
std::string ChunkKey(const leveldb::Slice& thread_id, const leveldb::Slice& row_id);
std::string DirtyChunkKey(const leveldb::Slice& thread_id, const leveldb::Slice& row_id);
// Where the thread id ends in what follows "chunk/" or "dchunk/". Without a "/" it logs a warning
// and answers 0.
std::size_t FindChunkSeparatorIndex(const leveldb::Slice& rest);
// The thread id and the row id that such a rest names, both pointing into it. Without a "/" the
// whole rest is the row, after an empty thread id (and the warning above).
std::pair<leveldb::Slice, leveldb::Slice> SplitChunkRest(const leveldb::Slice& rest);

// Whether a parcel type has a letter: 0 to 25.
bool HasParcelLetter(Parcel_Type type);
// The type must have a letter.
std::string ParcelKey(Parcel_Type type, const leveldb::Slice& key);
std::string ParcelPendingKey(Parcel_Type type, const leveldb::Slice& key);
// With an empty version, the prefix of every download of the parcel.
std::string ParcelDownloadKey(Parcel_Type type, const leveldb::Slice& key,
                              const leveldb::Slice& version);

std::string LocalDocumentSnapshotPrefix(const leveldb::Slice& document_id);
std::string LocalDocumentSnapshotKey(const leveldb::Slice& document_id, std::int64_t time_usec);
std::string LocalDocumentSnapshotMetadataKey(std::int64_t time_usec);
inline constexpr char LOCAL_DOCUMENT_SNAPSHOTS_METADATA_PREFIX_[] =
    "local-document-snapshots-metadata/";
inline constexpr char LOCAL_DOCUMENT_SNAPSHOTS_SIZE_KEY_[] =
    "local-document-snapshots-storage-size/";
// The 8 bytes of a time, and back. Anything but 8 bytes reads as 0.
std::string EncodeTime8(std::int64_t time_usec);
std::int64_t DecodeTime8(const leveldb::Slice& bytes);

// A collection that has an extra id, even an empty one, adds "/" and the extra id; null for one
// that has none.
std::string FragmentCollectionKey(const leveldb::Slice& collection_id, const std::string* extra_id);
// With an empty fragment id, the prefix of the collection's fragments.
std::string FragmentKey(const leveldb::Slice& collection_id, const std::string* extra_id,
                        const leveldb::Slice& fragment_id);

std::string PreferenceKey(const leveldb::Slice& name);

std::string ChecksumObjectKey(const leveldb::Slice& id);
std::string ChecksumGroupPrefix(const leveldb::Slice& root_id);
std::string ChecksumGroupKey(const leveldb::Slice& root_id, int kind);
std::string ChecksumRootPrefix();
std::string ChecksumRootKey(const leveldb::Slice& root_id);
std::string ChecksumRowPrefix(const leveldb::Slice& thread_id);
std::string ChecksumRowKey(const leveldb::Slice& thread_id, const leveldb::Slice& row_id);
std::string ChecksumFreshKey(const leveldb::Slice& root_id);
std::string ChecksumSafeKey(const leveldb::Slice& root_id);
std::string ChecksumOpenedKey(const leveldb::Slice& root_id);
// The 11-byte bucket of a row: its first 8 bytes, a character for the range of its seventh byte's
// base-62 value, and "AA". A row id whose seventh byte is missing or not base-62 takes "A".
std::string RowChecksumBucket(const leveldb::Slice& row_id);
// "A"-"Z" 0 to 25, "a"-"z" 26 to 51, "0"-"9" 52 to 61; -1 for any other character.
int Base62Value(char c);

// Whether the id's kind is a value of proto::id::Type.
bool IsValidObjectId(const leveldb::Slice& id);
// Whether the id is a temporary id that the service will replace with one of a valid kind.
bool IsValidTempId(const leveldb::Slice& id);

}  // namespace syncer
