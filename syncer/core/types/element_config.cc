// Element configs: "ElementConfig/all" in the store, and a search entry each.

#include "syncer/core/types/element_config.h"

#include "syncer/core/model/changes.h"
#include "syncer/core/model/index.h"
#include "syncer/core/search/autocomplete.h"
#include "syncer/core/state/local_indexes.h"

namespace syncer::types {

namespace {

constexpr const char* ALL_INDEX_ = "ElementConfig/all";

}  // namespace

void ElementConfig::UpdateIndexes(db::WriteBatch* batch, Storage*, Index*, const std::string&,
                                  const Message& msg, bool remove, Changes* changes) const {
  const syncer::ElementConfig& config = Cast(msg);
  UpdateIndexEntry(batch, changes, ALL_INDEX_, config.id(), config.id(),
                   remove || config.deleted() || config.disabled());
}

void ElementConfig::UpdateLocalIndexes(const Message& msg, Storage*, LocalIndexes* indexes,
                                       Changes*) const {
  indexes->autocomplete().UpdateElementConfig(Cast(msg));
}

void ElementConfig::AddIndexChanges(const Message& msg, Changes* changes) const {
  changes->AddIndexEntry(ALL_INDEX_, Cast(msg).id(), /*in_place=*/true);
}

}  // namespace syncer::types
