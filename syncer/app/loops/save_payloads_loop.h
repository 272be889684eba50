// Sends the objects and cells that were changed locally to the service's "save-payloads" endpoint,
// and merges the answer back into the store. The store asks for a pass after each write that
// leaves something dirty; with nothing asked, the loop looks again every minute.
//
// A failed save puts the claim back and backs off: 2, 4, 8, 16, 32 seconds, then every minute,
// during which writes cannot shorten the wait (RunNow can). From the third failure in a row the
// host is told what is waiting to be saved, until a save succeeds: the host hears that nothing
// waits before it is handed what the save brought. The host also learns, through
// SavingPayloadsChanged, whether a save is under way.
//
// A save that the service answered with status 200 counts as answered, whatever its `error`. One
// answered while the loop is stopping is not applied: its objects are sent again after the next
// start. Objects claimed when the process died, or when a merge failed, are put back before the
// next claim.
//
// The service client, the store, the delegate and the recorder are borrowed, and outlive the loop.

#pragma once

#include <string>

#include "syncer/app/loops/loop.h"

namespace proto::api {
class SavePayloadsRequest;
}  // namespace proto::api

namespace syncer {

class API;
class Changes;
class Database;
class Delegate;
class Metrics;
class UnsavedChanges;

class SavePayloadsLoop final : public Loop {
 public:
  // `api` is a client of the loop's own, so that stopping the others never cancels a save.
  SavePayloadsLoop(API* api, Database* database, Delegate* delegate, Metrics* metrics);
  ~SavePayloadsLoop() override;

 private:
  void ExecuteUpdate() override;
  void OnLoopStart() override;
  std::string LoopName() const override { return "SavePayloadsLoop"; }

  // The pass's ends: nothing to claim; a save that was answered and applied; anything else.
  void OnNothingClaimed(const Changes& claim);
  void OnSaved();
  void OnFailed(const proto::api::SavePayloadsRequest& request, int status_code);
  // Puts back what earlier claims marked pending, and tells the host of a failed write.
  void ResetPending();
  void SetSavingPayloads(bool saving);
  // The threads still in the store, with the sections, cells and new messages of theirs that the
  // failed request carried.
  void FillUnsavedChanges(const proto::api::SavePayloadsRequest& request,
                          UnsavedChanges* unsaved_changes) const;

  API* const api_;
  Database* const database_;
  Delegate* const delegate_;
  Metrics* const metrics_;

  // Touched only by passes, which never overlap.
  bool saving_payloads_ = false;  // As last told to the host.
  int consecutive_failures_ = 0;
  // Whether claims of an earlier run or of a failed save may still be marked pending.
  bool reset_pending_ = true;
  // Whether the host holds a warning of unsaved changes; it outlasts a restart of the loop.
  bool unsaved_changes_reported_ = false;
};

}  // namespace syncer
