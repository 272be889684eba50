// The part of a user update that the full and the limited request share: notification read
// marks, milestones, element preferences, and the lists that the editor adds to.

#pragma once

#include "proto/handlers.pb.h"
#include "proto/syncer.pb.h"

namespace syncer {

// Applies to `user` each of these fields that `request` carries, and appends the number of every
// user field that it changes to `dirty`, again if listed already. Lists only grow or take new
// entries in place of old ones with the same key; an absent field changes nothing. Changes only
// `user`; cannot fail.
template <typename Request>
void ApplyUserUpdate(const Request& request, User* user);

extern template void ApplyUserUpdate(const proto::handlers::UpdateUser_Request&, User*);
extern template void ApplyUserUpdate(const proto::handlers::UpdateUserLimited_Request&, User*);

}  // namespace syncer
