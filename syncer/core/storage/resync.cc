// Whole-kind rewrites that the database asks for: forcing the service to resend a kind, and
// requesting the thumbnails of every stored document once thumbnails are turned on.

#include <memory>
#include <optional>
#include <string>

#include "syncer/core/base/id.h"
#include "syncer/core/db/db.h"
#include "syncer/core/db/prefix_scan.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/model/keys.h"
#include "syncer/core/model/type.h"
#include "syncer/core/storage/storage.h"

namespace syncer {

bool Storage::ForceResyncObjects(proto::id::Type kind,
                                 const std::function<bool(const Message&)>& filter) {
  if (!HasObjectKey(kind)) return true;
  const std::unique_ptr<Type> handler = Type::Get(kind);
  const std::unique_ptr<Message> object = handler->New();
  if (!object) return true;

  Pass pass(this);
  db::PrefixScan::Settings settings;
  settings.fill_cache = false;
  for (db::PrefixScan scan(*db_, ObjectKey(kind, leveldb::Slice()), settings); scan.Valid();
       scan.Next()) {
    object->Clear();
    // A record that does not parse is damage, which is left for the repair: written back, what
    // parsed of it would become an object.
    if (!db_->ParseRecord(scan.key(), scan.value(), object.get())) continue;
    // A damaged record may carry an id of another kind, which has another key.
    if (ID::Type(handler->id(*object)) != kind) continue;
    if (filter && !filter(*object)) continue;
    handler->InvalidateChecksum(object.get());

    // Nobody is told: the objects come back from the service. One set of changes per object, so
    // that nothing gathers over the pass.
    Changes changes(Changes::LOCAL);
    WriteObject(*handler, *object, pass.batch(), &changes);
    if (!pass.Step()) return false;
  }
  return pass.Commit();
}

void Storage::RequestDocumentThumbnails(Changes* changes) {
  Pass pass(this, changes);
  const std::unique_ptr<Type> handler = Type::Get(proto::id::DOCUMENT);
  ReadType(proto::id::DOCUMENT, [&](const leveldb::Slice&, const Message& document) {
    if (!pass.ok()) return;
    handler->UpdateParcels(pass.batch(), this, document, /*remove=*/false, changes);
    pass.Step();
  });
  pass.Commit();
}

}  // namespace syncer
