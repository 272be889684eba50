// A Storage over a real store in a temporary folder, with the checksums, local indexes and
// presence that it writes through, a network delegate that records what it is asked, and a file
// layer that can be told to fail every write.

#pragma once

#include <gtest/gtest.h>
#include <leveldb/env.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "syncer/core/checksum/checksum.h"
#include "syncer/core/db/db.h"
#include "syncer/core/model/network_delegate.h"
#include "syncer/core/state/local_indexes.h"
#include "syncer/core/state/presence.h"
#include "syncer/core/storage/storage.h"
#include "tests/support/files.h"

namespace syncer::testing_storage {

class RecordingNetworkDelegate final : public NetworkDelegate {
 public:
  void ScheduleSavePayloads(double seconds) override { saves.push_back(seconds); }
  void ScheduleParcels() override { ++parcel_wakes; }
  void SchedulePendingParcels() override { ++pending_parcel_wakes; }
  void RecordMetric(const std::string& name, const MetricArguments& arguments) override {
    metrics.emplace_back(name, arguments);
  }
  void RecordMetric(const std::string& name) override {
    metrics.emplace_back(name, MetricArguments{});
  }

  std::vector<double> saves;
  int parcel_wakes = 0;
  int pending_parcel_wakes = 0;
  std::vector<std::pair<std::string, MetricArguments>> metrics;
};

// Fails every append to the store's files while `fail_writes` is set: as good as a full disk for
// the write that is under way, and harmless to reads. Set `failing_table_read` to n, it fails the
// nth read of the store's tables from then on, and no other, as a failing disk does, or a table
// that cannot be opened again for want of descriptors: LevelDB answers such a read with an I/O
// error, which is neither absence nor damage. It is 0 again once that read has come.
class FailingEnv final : public leveldb::EnvWrapper {
 public:
  explicit FailingEnv(leveldb::Env* target) : EnvWrapper(target) {}

  leveldb::Status NewRandomAccessFile(const std::string& name,
                                      leveldb::RandomAccessFile** file) override {
    const leveldb::Status status = target()->NewRandomAccessFile(name, file);
    if (status.ok() && name.ends_with(".ldb")) *file = new Table(*file, &failing_table_read);
    return status;
  }

  leveldb::Status NewWritableFile(const std::string& name, leveldb::WritableFile** file) override {
    return Wrap(target()->NewWritableFile(name, file), file);
  }
  leveldb::Status NewAppendableFile(const std::string& name,
                                    leveldb::WritableFile** file) override {
    return Wrap(target()->NewAppendableFile(name, file), file);
  }

  std::atomic<bool> fail_writes = false;
  std::atomic<int> failing_table_read = 0;

 private:
  class Table final : public leveldb::RandomAccessFile {
   public:
    Table(leveldb::RandomAccessFile* file, std::atomic<int>* failing)
        : file_(file), failing_(failing) {}
    leveldb::Status Read(std::uint64_t offset, std::size_t n, leveldb::Slice* result,
                         char* scratch) const override {
      int left = failing_->load();
      while (left > 0 && !failing_->compare_exchange_weak(left, left - 1)) {
      }
      if (left == 1) return leveldb::Status::IOError("test", "Input/output error");
      return file_->Read(offset, n, result, scratch);
    }

   private:
    const std::unique_ptr<leveldb::RandomAccessFile> file_;
    std::atomic<int>* const failing_;
  };

  class File final : public leveldb::WritableFile {
   public:
    File(leveldb::WritableFile* file, const std::atomic<bool>* fail) : file_(file), fail_(fail) {}
    leveldb::Status Append(const leveldb::Slice& data) override {
      if (*fail_) return leveldb::Status::IOError("test", "No space left on device");
      return file_->Append(data);
    }
    leveldb::Status Close() override { return file_->Close(); }
    leveldb::Status Flush() override { return file_->Flush(); }
    leveldb::Status Sync() override { return file_->Sync(); }

   private:
    const std::unique_ptr<leveldb::WritableFile> file_;
    const std::atomic<bool>* const fail_;
  };

  leveldb::Status Wrap(leveldb::Status status, leveldb::WritableFile** file) {
    if (status.ok()) *file = new File(*file, &fail_writes);
    return status;
  }
};

class StorageTest : public ::testing::Test {
 protected:
  static constexpr char USER_ID_[] = "abcAI000001";

  StorageTest()
      : env_(db::Options().env()),
        db_(OpenStore(folder_ / "store", &env_)),
        checksum_(db_.get()),
        local_indexes_(USER_ID_),
        presence_(USER_ID_),
        storage_(db_.get(), &checksum_, &local_indexes_, &presence_) {
    storage_.set_network_delegate(&delegate_);
  }

  static std::unique_ptr<db::DB> OpenStore(const std::string& path, leveldb::Env* env) {
    db::Options options;
    options.set_create_if_missing(true);
    options.set_env(env);
    std::unique_ptr<db::DB> db;
    const leveldb::Status status = db::Open(options, path, &db);
    EXPECT_TRUE(status.ok()) << status.ToString();
    return db;
  }

  // What the store holds under a key, written or not by the storage.
  std::optional<std::string> Raw(const std::string& key) const {
    std::string value;
    if (!db_->Get({}, key, &value).ok()) return std::nullopt;
    return value;
  }
  void PutRaw(const std::string& key, const std::string& value) {
    ASSERT_TRUE(db_->Put({}, key, value).ok());
  }
  void PutRaw(const std::string& key, const google::protobuf::Message& message) {
    PutRaw(key, message.SerializePartialAsString());
  }

  // Every key of the store that begins with `prefix`, in order.
  std::vector<std::string> Keys(const std::string& prefix) const {
    std::vector<std::string> keys;
    const std::unique_ptr<leveldb::Iterator> iterator = db_->NewIterator({});
    for (iterator->Seek(prefix); iterator->Valid() && iterator->key().starts_with(prefix);
         iterator->Next()) {
      keys.push_back(iterator->key().ToString());
    }
    return keys;
  }

  const test::TempFolder folder_;
  FailingEnv env_;
  const std::unique_ptr<db::DB> db_;
  Checksum checksum_;
  LocalIndexes local_indexes_;
  Presence presence_;
  RecordingNetworkDelegate delegate_;
  Storage storage_;
};

}  // namespace syncer::testing_storage
