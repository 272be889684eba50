// The reads of a store, over objects held in memory: what the local indexes are given of the
// store, without the write path that fills a real one.

#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "syncer/core/model/store_reader.h"

namespace test {

class MemoryStore final : public syncer::StoreReader {
 public:
  // Stores a copy under its kind and id; a later one with the same id replaces it.
  void Put(proto::id::Type kind, const std::string& id, const Message& object) {
    std::shared_ptr<Message> copy(object.New());
    copy->CopyFrom(object);
    objects_[id] = {kind, std::move(copy)};
  }

  bool Read(const leveldb::Slice& id, Message* message, bool) const override {
    const auto found = objects_.find(id.ToString());
    if (found == objects_.end()) return false;
    if (found->second.second->GetDescriptor() != message->GetDescriptor()) return false;
    message->CopyFrom(*found->second.second);
    return true;
  }
  bool HasTempObject(const leveldb::Slice&) const override { return false; }
  void ReadType(proto::id::Type kind,
                const std::function<void(const leveldb::Slice& id, const Message& object)>&
                    callback) const override {
    for (const auto& [id, object] : objects_) {
      if (object.first == kind) callback(id, *object.second);
    }
  }
  void LoadType(proto::id::Type, syncer::Payload*) const override {}
  void ReadAllObjects(
      const std::function<void(const syncer::Type&, const leveldb::Slice&, const Message&)>&,
      const std::string&) const override {}
  void ForEachDirtyId(const syncer::db::Snapshot*,
                      const std::function<void(const leveldb::Slice&)>&) const override {}
  void ForEachDirtyChunk(
      const syncer::db::Snapshot*,
      const std::function<void(const leveldb::Slice&, const leveldb::Slice&)>&) const override {}
  std::set<std::string> GetDirtyRootIds() const override { return {}; }
  syncer::db::DB* db() const override { return nullptr; }

 private:
  std::map<std::string, std::pair<proto::id::Type, std::shared_ptr<Message>>> objects_;
};

}  // namespace test
