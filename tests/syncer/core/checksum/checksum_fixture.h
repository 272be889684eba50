// A checksum keeper over a real store in a temporary folder, with handlers of the kinds that the
// tests write, and reads of the records as stored.

#pragma once

#include <gtest/gtest.h>
#include <leveldb/env.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "proto/syncer.pb.h"
#include "syncer/core/checksum/checksum.h"
#include "syncer/core/db/db.h"
#include "syncer/core/db/write_batch.h"
#include "syncer/core/model/keys.h"
#include "syncer/core/types/known_type.h"
#include "tests/support/files.h"
#include "tests/support/text_proto.h"

namespace syncer::test_checksum {

// A kind's handler as the keeper sees it: only the shared fields, read by the class's accessors.
template <typename T, proto::id::Type KIND>
class Handler : public types::KnownType<T> {
 public:
  proto::id::Type type() const override { return KIND; }
};

inline const Handler<Thread, proto::id::THREAD> THREAD_HANDLER_;
inline const Handler<Message, proto::id::MESSAGE> MESSAGE_HANDLER_;
inline const Handler<Section, proto::id::SECTION> SECTION_HANDLER_;

// Server ids: the fourth byte marks one, the fifth is the kind's base-62 digit.
inline constexpr char THREAD_ID_[] = "thrAA000001";
inline constexpr char OTHER_THREAD_ID_[] = "thrAA000002";
inline constexpr char MESSAGE_1_ID_[] = "msgAD000001";
inline constexpr char MESSAGE_2_ID_[] = "msgAD000002";

// The store's file layer, whose writes can be made to fail as on a full disk.
class FailingEnv : public leveldb::EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;

  leveldb::Status NewWritableFile(const std::string& path, leveldb::WritableFile** file) override {
    const leveldb::Status status = target()->NewWritableFile(path, file);
    if (status.ok()) *file = new File(*file, &fail_);
    return status;
  }

  void set_fail(bool fail) { fail_ = fail; }

 private:
  class File : public leveldb::WritableFile {
   public:
    File(leveldb::WritableFile* file, const std::atomic<bool>* fail) : file_(file), fail_(fail) {}
    leveldb::Status Append(const leveldb::Slice& data) override {
      return *fail_ ? leveldb::Status::IOError("disk full") : file_->Append(data);
    }
    leveldb::Status Close() override { return file_->Close(); }
    leveldb::Status Flush() override { return file_->Flush(); }
    leveldb::Status Sync() override { return file_->Sync(); }

   private:
    const std::unique_ptr<leveldb::WritableFile> file_;
    const std::atomic<bool>* const fail_;
  };

  std::atomic<bool> fail_ = false;
};

class ChecksumTest : public testing::Test {
 protected:
  ChecksumTest() : env_(db::Options().env()) {
    db::Options options;
    options.set_create_if_missing(true);
    options.set_env(&env_);
    const leveldb::Status status = db::Open(options, folder_ / "store", &db_);
    EXPECT_TRUE(status.ok()) << status.ToString();
    checksum_ = std::make_unique<Checksum>(db_.get());
  }

  void Write(db::WriteBatch* batch) {
    const leveldb::Status status = db_->Write({}, batch);
    ASSERT_TRUE(status.ok()) << status.ToString();
  }

  void Delete(const std::string& key) {
    db::WriteBatch batch;
    batch.Delete(key);
    Write(&batch);
  }

  // The value under a key, or nothing.
  std::optional<std::string> Get(const std::string& key) {
    std::string value;
    if (!db_->Get({}, key, &value).ok()) return std::nullopt;
    return value;
  }

  void PutValue(const std::string& key, const google::protobuf::Message& value) {
    ASSERT_TRUE(db_->Put({}, key, value.SerializePartialAsString()).ok());
  }

  // The record under a key in text form, "" for an empty one, "absent" when there is none.
  template <typename Record = ChecksumValue>
  std::string Text(const std::string& key) {
    const std::optional<std::string> value = Get(key);
    if (!value) return "absent";
    Record record;
    EXPECT_TRUE(record.ParseFromString(*value)) << key;
    return record.ShortDebugString();
  }

  std::uint64_t Hash(const std::string& key) {
    ChecksumValue record;
    const std::optional<std::string> value = Get(key);
    EXPECT_TRUE(value.has_value()) << key;
    if (value) record.ParseFromString(*value);
    return record.hash();
  }

  const test::TempFolder folder_;
  FailingEnv env_;
  std::unique_ptr<db::DB> db_;
  std::unique_ptr<Checksum> checksum_;
};

}  // namespace syncer::test_checksum
