// Recording the objects that a unit of work changed, and copying those that the editor is to get.

#include "syncer/core/base/constant_sets.h"
#include "syncer/core/base/id.h"
#include "syncer/core/base/log.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/model/payload.h"
#include "syncer/core/model/type.h"

namespace syncer {

bool Changes::ShouldCopy(proto::id::Type kind, const Type& handler,
                         const google::protobuf::Message& object) const {
  switch (cache_policy_) {
    case CACHE_ALL:
      return true;
    case CACHE_ALL_BUT_SECTIONS:
      if (kind != proto::id::SECTION) return true;
      break;
    case CACHE_PRELOADED:
      break;
  }
  return PRELOADED_TYPES_.contains(kind) || handler.dirty(object);
}

void Changes::AddObject(const Type& handler, const google::protobuf::Message& object,
                        bool add_index_changes) {
  // The hooks and the copy take the message to be of its kind's class; anything else would be read
  // as a class that it is not.
  if (!handler.Holds(object)) {
    LOG(ERROR) << "AddObject given a " << object.GetTypeName() << " for kind " << handler.type();
    return;
  }
  const std::string id = handler.id(object);
  const proto::id::Type kind = ID::Type(id);
  if (kind == proto::id::CELL_SECTION) {
    LOG(WARN) << "AddObject should not be called on cell: " << id;
    return;
  }
  if (!Type::Get(kind)->Holds(object)) {
    LOG(ERROR) << "AddObject given a " << object.GetTypeName() << " under the id " << id;
    return;
  }
  // The first copy recorded is the one the editor gets.
  if (!ids_.insert(id).second) return;
  root_ids_.insert(handler.root_id(object));
  ++type_counts_[kind];

  if (add_index_changes) handler.AddIndexChanges(object, this);
  if (!ShouldCopy(kind, handler, object)) return;
  if (google::protobuf::Message* copy = AddPayloadObject(&payload_, id)) copy->MergeFrom(object);
}

}  // namespace syncer
