// Uniform walks over a Payload, which carries objects of many kinds in one repeated field per
// kind, and the version order of parcels. Defined with the kinds, in syncer/core/types/.

#pragma once

#include <google/protobuf/message.h>
#include <leveldb/slice.h>

#include <functional>
#include <memory>
#include <string>

#include "proto/syncer.pb.h"

namespace syncer {

class Type;

// Visits every object, kind by kind in a fixed order (threads, documents, sections, messages,
// members, folders ... CRM records), with its kind's handler, which lasts only for the call.
// False as soon as the callback is; cells and the fields that hold no objects are not visited.
bool ForEachPayloadObject(
    const Payload& payload,
    const std::function<bool(const std::string& id, const Type& handler,
                             const google::protobuf::Message& object)>& callback);

// Appends an empty object of the id's kind to the payload and returns it, owned by the payload;
// null for a kind that no field of the payload holds, cells included.
google::protobuf::Message* AddPayloadObject(Payload* payload, const leveldb::Slice& id);

// Calls back with the handler of every valid kind, in ascending order.
void ForEachKnownType(const std::function<void(const Type& handler)>& callback);

// How the versions of one parcel compare.
class ParcelType {
 public:
  // Null for a type without a policy.
  static std::unique_ptr<ParcelType> Get(Parcel_Type type);

  virtual ~ParcelType() = default;
  // Whether `a` is older than `b`.
  virtual bool VersionLess(const std::string& a, const std::string& b) const = 0;
};

// Shorter versions are older; versions of one length compare bytewise.
class ParcelTypeImpl : public ParcelType {
 public:
  bool VersionLess(const std::string& a, const std::string& b) const override;
};

}  // namespace syncer
