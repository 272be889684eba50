/*
 * Forms a GUID from random hex digits, inserting hyphens backwards so earlier offsets hold.
 */
#include "desktop/win/application/guid.h"

#include "syncer/core/base/id.h"

namespace tuvo {

std::string NewGuid() {
  std::string guid = syncer::RandomHexId();
  for (const std::size_t hyphen : {20, 16, 12, 8}) guid.insert(hyphen, 1, '-');
  return guid;
}

}  // namespace tuvo
