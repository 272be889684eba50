// The editor's handler calls for one signed-in user. Call reads a call's request, runs the handler
// method that the call names, and writes its response; each method reads objects from the local
// store, builds new or changed objects, records its metrics and writes them back in one store
// write, whose objects the call's change set carries back to the editor.
//
// Threads. Calls arrive on the host's pool threads, several at once. A handler that reads, changes
// and writes objects of the store runs under the storage lock, so that two such calls on one object
// never lose an edit; a handler that calls the service, applies an answer or waits runs without it.
// The messaging-presence members have a lock of their own, taken after the storage lock.
//
// Ownership. The database and the context are borrowed and outlive the handlers. Without a context
// (a handlers object of its own, in tests and tools) the metrics go to a recorder that it owns.
//
// Failure. A handler reports every failure by returning false; nothing from the editor or the store
// aborts. Writes completed before a failure stay in the store.

#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "proto/handlers.pb.h"
#include "proto/handlers_enum.pb.h"
#include "syncer/core/base/mutex.h"
#include "syncer/core/database/database.h"
#include "syncer/core/storage/storage.h"

namespace proto::api {
class SyncerResponse;
}  // namespace proto::api

namespace syncer {

class Changes;
class Document;
class Folder;
class FolderMember;
class Message;
class Metrics;
class ObjectLoader;
class SyncContext;
class Thread;
class ThreadMember;
class Workgroup;
class WorkgroupMember;
class CompanyMember;

class Handlers {
 public:
  // `context` may be null.
  Handlers(Database* db, SyncContext* context);
  Handlers(const Handlers&) = delete;
  Handlers& operator=(const Handlers&) = delete;
  ~Handlers();

  // Runs the handler `handler` on `request`, PbLite text with `pblite` and the wire form otherwise
  // (two handlers always take the wire form), and on true leaves its response in the same form in
  // `serialized_response`, which must be empty on entry. Once the request has been read, raises the
  // cache policy of `changes` so that every object the handler writes travels in it whole; what the
  // handler recorded there stays, whatever the result. False for a number that names no handler
  // of this engine, a request that does not parse, a failed handler or a response that cannot be
  // written.
  bool Call(proto::handlers::Handler handler, const std::string& request,
            std::string* serialized_response, Changes* changes, bool pblite);

  // ---- Handler methods. Each takes its request, the response to fill and the call's change set,
  // and returns true when it did its work. ----

  // Sends a chat message, a comment on an annotation or a reply to a message: the new message with
  // a temporary id, dated ahead so that it sorts last until the service's copy replaces it, and
  // what it changes in its thread, the annotation's previous message and the document's counts.
  bool SendMessage(const proto::handlers::SendMessage_Request& request,
                   proto::handlers::SendMessage_Response* response, Changes* changes);
  // Answers one of the editor's data loads from the store alone. Always true; `changes` is not
  // used.
  bool LoadData(const proto::handlers::LoadData_Request& request,
                proto::handlers::LoadData_Response* response, Changes* changes);

  // ---- Threads: members, settings and deletion. ----

  // Invites contacts, adds, changes and removes members and invitations, and files the thread
  // into folders or takes it out, in one write. A private thread that the call opens to others
  // stops being private.
  bool UpdateThreadMembers(const proto::handlers::UpdateThreadMembers_Request& request,
                           proto::handlers::UpdateThreadMembers_Response* response,
                           Changes* changes);
  // Notification level and settings (on the thread and the user's membership), link sharing,
  // title and the list of outside destinations.
  bool UpdateThread(const proto::handlers::UpdateThread_Request& request,
                    proto::handlers::UpdateThread_Response* response, Changes* changes);
  // Marks the thread deleted and takes it out of its folders; a document goes to the trash.
  bool DeleteThread(const proto::handlers::DeleteThread_Request& request,
                    proto::handlers::DeleteThread_Response* response, Changes* changes);
  // Ask the service to bring a deleted thread back, or to wipe it out for good, and apply its
  // answer. RECOVER_THREAD answers the id of the user who deleted it. Call the service.
  bool RecoverThread(const proto::handlers::RecoverThread_Request& request,
                     proto::handlers::RecoverThread_Response* response, Changes* changes);
  bool WipeoutThread(const proto::handlers::WipeoutThread_Request& request,
                     proto::handlers::WipeoutThread_Response* response, Changes* changes);
  // Makes the user a participant of a thread that lets them join, with full access from then on.
  // False, writing nothing, when the user or the thread is not stored or joining is not allowed.
  bool JoinThread(const proto::handlers::JoinThread_Request& request,
                  proto::handlers::JoinThread_Response* response, Changes* changes);

  // ---- Documents: deletion. ----

  // Marks the document deleted, detaches it from its thread and takes the thread out of its
  // folders.
  bool DeleteDocument(const proto::handlers::DeleteDocument_Request& request,
                      proto::handlers::DeleteDocument_Response* response, Changes* changes);

  // ---- Folders. ----

  bool CreateChildFolder(const proto::handlers::CreateChildFolder_Request& request,
                         proto::handlers::CreateChildFolder_Response* response, Changes* changes);
  // A collection in the user's starred folder, holding the listed objects and entries.
  bool CreateCollection(const proto::handlers::CreateCollection_Request& request,
                        proto::handlers::CreateCollection_Response* response, Changes* changes);
  bool CreateSharedFolder(const proto::handlers::CreateSharedFolder_Request& request,
                          proto::handlers::CreateSharedFolder_Response* response, Changes* changes);
  bool UpdateFolder(const proto::handlers::UpdateFolder_Request& request,
                    proto::handlers::UpdateFolder_Response* response, Changes* changes);
  // Marks the folder deleted and takes it out of the folders that hold it.
  bool DeleteFolder(const proto::handlers::DeleteFolder_Request& request,
                    proto::handlers::DeleteFolder_Response* response, Changes* changes);
  // Retires a shared folder: files it in the user's archive, takes it out of every other folder
  // and removes its other members and its invitations.
  bool FolderDeleteAndArchive(const proto::handlers::FolderDeleteAndArchive_Request& request,
                              proto::handlers::FolderDeleteAndArchive_Response* response,
                              Changes* changes);
  // Adds, invites and removes members; a private folder that gains people becomes shared. When
  // the user leaves, the folder stays open through their company or becomes inaccessible.
  bool UpdateFolderMembers(const proto::handlers::UpdateFolderMembers_Request& request,
                           proto::handlers::UpdateFolderMembers_Response* response,
                           Changes* changes);
  // Asks the service to move the folder and applies its answer. Calls the service.
  bool MoveFolder(const proto::handlers::MoveFolder_Request& request,
                  proto::handlers::MoveFolder_Response* response, Changes* changes);
  // Makes the user a member of a folder that lets them join, with full access, and files it in
  // their archive when they have one. False, writing nothing, when the user or the folder is not
  // stored or joining is not allowed.
  bool JoinFolder(const proto::handlers::JoinFolder_Request& request,
                  proto::handlers::JoinFolder_Response* response, Changes* changes);
  // The folders into which an object can be moved, best first. Reads only.
  bool GetMoveTargetFolders(const proto::handlers::GetMoveTargetFolders_Request& request,
                            proto::handlers::GetMoveTargetFolders_Response* response,
                            Changes* changes);
  // The threads filed in the folder and its subfolders. Reads only; always true.
  bool FolderContainedThreadCount(
      const proto::handlers::FolderContainedThreadCount_Request& request,
      proto::handlers::FolderContainedThreadCount_Response* response, Changes* changes);

  // ---- Folder entries. ----

  // Moves an entry into another folder: the old entry is tombstoned and a new one made, unless
  // the target holds the object already. A moved subfolder follows its entry.
  bool MoveFolderObject(const proto::handlers::MoveFolderObject_Request& request,
                        proto::handlers::MoveFolderObject_Response* response, Changes* changes);
  bool UpdateFolderObject(const proto::handlers::UpdateFolderObject_Request& request,
                          proto::handlers::UpdateFolderObject_Response* response, Changes* changes);
  // Takes an entry out of its folder. Only plain, desktop, archive, personal and collection
  // folders let go of their entries; false, writing nothing, for the others.
  bool DeleteFolderObject(const proto::handlers::DeleteFolderObject_Request& request,
                          proto::handlers::DeleteFolderObject_Response* response, Changes* changes);

  // ---- Pins. ----

  // Stars or unstars a thread or folder: files it in the starred, shortcuts or a named folder, or
  // takes it out of the starred and shortcuts folders.
  bool Pin(const proto::handlers::Pin_Request& request, proto::handlers::Pin_Response* response,
           Changes* changes);
  // Moves the chosen objects from the starred folder to the end of the shortcuts folder.
  bool NuxPinShortcuts(const proto::handlers::NuxPinShortcuts_Request& request,
                       proto::handlers::NuxPinShortcuts_Response* response, Changes* changes);
  // Shows or hides an object (a workgroup by its folder) in the user's sidebar.
  bool SidebarPin(const proto::handlers::SidebarPin_Request& request,
                  proto::handlers::SidebarPin_Response* response, Changes* changes);

  // ---- Workgroups: creation and members. ----

  bool CreateWorkgroup(const proto::handlers::CreateWorkgroup_Request& request,
                       proto::handlers::CreateWorkgroup_Response* response, Changes* changes);
  bool UpdateWorkgroupMembers(const proto::handlers::UpdateWorkgroupMembers_Request& request,
                              proto::handlers::UpdateWorkgroupMembers_Response* response,
                              Changes* changes);
  bool UpdateWorkgroupMember(const proto::handlers::UpdateWorkgroupMember_Request& request,
                             proto::handlers::UpdateWorkgroupMember_Response* response,
                             Changes* changes);
  // Stamps the user's member record (found also by a temporary id) as having seen the workgroup
  // now; the count of unseen items stays. False when the record is not stored.
  bool MarkWorkgroupAsSeen(const proto::handlers::MarkWorkgroupAsSeen_Request& request,
                           proto::handlers::MarkWorkgroupAsSeen_Response* response,
                           Changes* changes);
  // Marks the workgroup deleted and makes its folder a shared folder of its own, in two writes:
  // false after the first when the folder is not stored.
  bool PurgeWorkgroup(const proto::handlers::PurgeWorkgroup_Request& request,
                      proto::handlers::PurgeWorkgroup_Response* response, Changes* changes);

  // ---- Messages: presence. ----

  // The chats into which this client sent a message within the last 20 s and the one that the
  // editor shows while it is active, each with the time of its newest saved message; remembers the
  // shown thread unless asked only to query. Writes nothing; always true.
  bool GetMessagingPresence(const proto::handlers::GetMessagingPresence_Request& request,
                            proto::handlers::GetMessagingPresence_Response* response,
                            Changes* changes);

  // ---- Workgroups: settings. ----

  // Name, looks, description, invite link, privacy, the user's badge settings (on their member
  // record too) and pinned threads, in one write. False, writing nothing, when the workgroup or,
  // for badge settings, the user's member record cannot be read.
  bool UpdateWorkgroup(const proto::handlers::UpdateWorkgroup_Request& request,
                       proto::handlers::UpdateWorkgroup_Response* response, Changes* changes);

  // ---- Users. ----

  // Change the fields of the signed-in user that the request carries, and write the user. False
  // when the user cannot be read or written.
  bool UpdateUser(const proto::handlers::UpdateUser_Request& request,
                  proto::handlers::UpdateUser_Response* response, Changes* changes);
  bool UpdateUserLimited(const proto::handlers::UpdateUserLimited_Request& request,
                         proto::handlers::UpdateUserLimited_Response* response, Changes* changes);
  // Records now as the time when the user last looked at each listed workgroup.
  bool MarkWorkgroupsAsObserved(const proto::handlers::MarkWorkgroupsAsObserved_Request& request,
                                proto::handlers::MarkWorkgroupsAsObserved_Response* response,
                                Changes* changes);
  // Pins and hides tasks for the user, in order; a task the user had no entry for gets one at the
  // end, and a flag that the request leaves out stays as it was. False when the user is not stored.
  bool UpdateTasks(const proto::handlers::UpdateTasks_Request& request,
                   proto::handlers::UpdateTasks_Response* response, Changes* changes);
  // The line under a person's name: their address as a colleague or in a workgroup of a domain,
  // or else the name of their company or workgroup. Reads only; false when nothing is known.
  bool GetHovercardInfo(const proto::handlers::GetHovercardInfo_Request& request,
                        proto::handlers::GetHovercardInfo_Response* response, Changes* changes);
  // Account calls, which the service answers with a sync reply to apply. When it refuses with a
  // reason for the user, the profile edit and the invitation are true with that reason in
  // `error_message`, and nothing is applied; the import fails on any refusal. Call the service.
  bool EditProfile(const proto::handlers::EditProfile_Request& request,
                   proto::handlers::EditProfile_Response* response, Changes* changes);
  bool InviteAddressBookContacts(const proto::handlers::InviteAddressBookContacts_Request& request,
                                 proto::handlers::InviteAddressBookContacts_Response* response,
                                 Changes* changes);
  bool ImportServiceAddressBook(const proto::handlers::ImportServiceAddressBook_Request& request,
                                proto::handlers::ImportServiceAddressBook_Response* response,
                                Changes* changes);

  // ---- Workgroups and users: what the service changes and sends. ----

  // Each sends its request and applies the answer as a partial update, which reaches the editor
  // as a network update. True when the service answered without `error`, even if the store could
  // not take all of the answer; false without a context.
  bool ConvertFolderToWorkgroup(const proto::handlers::ConvertFolderToWorkgroup_Request& request,
                                proto::handlers::ConvertFolderToWorkgroup_Response* response,
                                Changes* changes);
  // Makes a new chat thread for the workgroup, links an existing one, or unlinks the one it has.
  bool UpdateWorkgroupChatThread(const proto::handlers::UpdateWorkgroupChatThread_Request& request,
                                 proto::handlers::UpdateWorkgroupChatThread_Response* response,
                                 Changes* changes);
  bool LoadWorkgroupData(const proto::handlers::LoadWorkgroupData_Request& request,
                         proto::handlers::LoadWorkgroupData_Response* response, Changes* changes);
  bool LoadUserData(const proto::handlers::LoadUserData_Request& request,
                    proto::handlers::LoadUserData_Response* response, Changes* changes);

  // ---- Threads: read statistics and video meetings, kept by the service. ----

  // Reports the slides that the user has read. False when the exchange fails or the service
  // refuses it.
  bool UpdateInsightsData(const proto::handlers::UpdateInsightsData_Request& request,
                          proto::handlers::UpdateInsightsData_Response* response, Changes* changes);
  // The thread's readers, with the slides that each has seen. False when the exchange fails or
  // the service refuses it.
  bool GetInsightsData(const proto::handlers::GetInsightsData_Request& request,
                       proto::handlers::GetInsightsData_Response* response, Changes* changes);
  // Asks the service to act on the thread's meeting: the service's `success`, and false when the
  // exchange fails.
  bool PerformZoomAction(const proto::handlers::PerformZoomAction_Request& request,
                         proto::handlers::PerformZoomAction_Response* response, Changes* changes);

  // ---- Documents: spreadsheet links and phrases. ----

  // Links, unlinks or checks a section's spreadsheet range through the service. True once a
  // context is there, even when the exchange fails; the response then lacks `updates_available`.
  bool UpdateSpreadsheetLink(const proto::handlers::UpdateSpreadsheetLink_Request& request,
                             proto::handlers::UpdateSpreadsheetLink_Response* response,
                             Changes* changes);
  // No suggestions: always true, with an empty response.
  bool GetDocPhrases(const proto::handlers::GetDocPhrases_Request& request,
                     proto::handlers::GetDocPhrases_Response* response, Changes* changes);

  // ---- Sharing checks. ----

  // Which of the named users the service allows the object to be shared with and which not. False
  // when the exchange fails.
  bool CanShare(const proto::handlers::CanShare_Request& request,
                proto::handlers::CanShare_Response* response, Changes* changes);

  // ---- Visits and tags. ----

  // Puts the visited thread or folder first among the recent items of the user's sidebar, once.
  // True, writing nothing, while the store holds no sidebar; false for an id of another kind.
  bool RecordObjectVisit(const proto::handlers::RecordObjectVisit_Request& request,
                         proto::handlers::RecordObjectVisit_Response* response, Changes* changes);
  // Tags are not kept: always true, with an empty response.
  bool UpdateObjectTag(const proto::handlers::UpdateObjectTag_Request& request,
                       proto::handlers::UpdateObjectTag_Response* response, Changes* changes);

  // ---- Companies. ----

  // Disables and enables members, invites contacts and users, withdraws and reminds invitations,
  // in one write. Ids that are not stored are passed over. False when the company is not stored.
  bool UpdateCompanyMembers(const proto::handlers::UpdateCompanyMembers_Request& request,
                            proto::handlers::UpdateCompanyMembers_Response* response,
                            Changes* changes);
  // Logo, name, subdomain, the settings of one Slack team and element preferences. Writes the
  // company even when nothing changed; false when it is not stored.
  bool UpdateCompany(const proto::handlers::UpdateCompany_Request& request,
                     proto::handlers::UpdateCompany_Response* response, Changes* changes);

  // ---- Lookups in the indexes in memory. ----

  // Each looks its key up exactly; false, with an empty response, when nothing is indexed under it.
  bool ResolveSecretPath(const proto::handlers::ResolveSecretPath_Request& request,
                         proto::handlers::ResolveSecretPath_Response* response, Changes* changes);
  bool ResolveChatSlug(const proto::handlers::ResolveChatSlug_Request& request,
                       proto::handlers::ResolveChatSlug_Response* response, Changes* changes);
  bool ResolveFolderSlug(const proto::handlers::ResolveFolderSlug_Request& request,
                         proto::handlers::ResolveFolderSlug_Response* response, Changes* changes);
  bool GetThreadIdForDocId(const proto::handlers::GetThreadIdForDocId_Request& request,
                           proto::handlers::GetThreadIdForDocId_Response* response,
                           Changes* changes);
  // These always answer: a user who is no company member, or a root without folders, is left out.
  bool GetCompanyMemberIdsByUserIds(
      const proto::handlers::GetCompanyMemberIdsByUserIds_Request& request,
      proto::handlers::GetCompanyMemberIdsByUserIds_Response* response, Changes* changes);
  // The folders in ascending order of their ids.
  bool GetFolderIdsByRootFolderId(
      const proto::handlers::GetFolderIdsByRootFolderId_Request& request,
      proto::handlers::GetFolderIdsByRootFolderId_Response* response, Changes* changes);
  // The listed threads whose documents have a table, in the request's order.
  bool GetThreadIdsWithTablesFromList(
      const proto::handlers::GetThreadIdsWithTablesFromList_Request& request,
      proto::handlers::GetThreadIdsWithTablesFromList_Response* response, Changes* changes);

  // ---- Search. ----

  // The best matches of the query among the kinds of the mask (its low 32 bits), all of them
  // without a limit. Always true.
  bool SearchAutocomplete(const proto::handlers::SearchAutocomplete_Request& request,
                          proto::handlers::SearchAutocomplete_Response* response, Changes* changes);
  // The words of the text, normalised, that are a whole word of an entry of the mask's kinds,
  // once for each time they occur. Always true.
  bool AutocompleteFindMatches(const proto::handlers::AutocompleteFindMatches_Request& request,
                               proto::handlers::AutocompleteFindMatches_Response* response,
                               Changes* changes);
  // The service's full-text search, its hits passed on in its order. Calls the service.
  bool FullTextSearch(const proto::handlers::FullTextSearch_Request& request,
                      proto::handlers::FullTextSearch_Response* response, Changes* changes);

  // ---- Element frames and resources. ----

  // The page and the content security policy of one frame of a live element, from the request,
  // the element's stored configuration and its resource manifest. False when either is not
  // stored or the manifest does not decode. Reads only; `changes` is not used, so the host may
  // call it directly.
  bool GetElementFrame(const proto::handlers::GetElementFrame_Request& request,
                       proto::handlers::GetElementFrame_Response* response, Changes* changes);
  // The local file of one resource of an element. False when the resource is not known or its
  // file is not on disk, and without an application.
  bool GetElementResourceFilePath(
      const proto::handlers::GetElementResourceFilePath_Request& request,
      proto::handlers::GetElementResourceFilePath_Response* response, Changes* changes);
  // What the engine holds for an element: its manifest parcel and pending parcel, each decoded,
  // and its resources' hashes with whether their files are on disk. Always true.
  bool DebugElementConfig(const proto::handlers::DebugElementConfig_Request& request,
                          proto::handlers::DebugElementConfig_Response* response, Changes* changes);

  // ---- CRM records and subscriptions. ----

  // These pass the request on to the service and hand back its answer, storing none of it. False
  // when the exchange fails; the first also when the service refuses, the subscriptions when it
  // answers that it did not succeed.
  bool RefreshRecordLinks(const proto::handlers::RefreshRecordLinks_Request& request,
                          proto::handlers::RefreshRecordLinks_Response* response, Changes* changes);
  bool GetOrbisphereRecordsRaw(const proto::handlers::GetOrbisphereRecordsRaw_Request& request,
                               proto::handlers::GetOrbisphereRecordsRaw_Response* response,
                               Changes* changes);
  bool CreateOrbisphereRecordSubscription(
      const proto::handlers::CreateOrbisphereRecordSubscription_Request& request,
      proto::handlers::CreateOrbisphereRecordSubscription_Response* response, Changes* changes);
  bool UpdateOrbisphereRecordSubscription(
      const proto::handlers::UpdateOrbisphereRecordSubscription_Request& request,
      proto::handlers::UpdateOrbisphereRecordSubscription_Response* response, Changes* changes);
  bool QuantifyOrbisphereRecordSpace(
      const proto::handlers::QuantifyOrbisphereRecordSpace_Request& request,
      proto::handlers::QuantifyOrbisphereRecordSpace_Response* response, Changes* changes);
  // Replaces the user's pending edits of a stored record, for the next save to send.
  bool UpdateOrbisphereRecord(const proto::handlers::UpdateOrbisphereRecord_Request& request,
                              proto::handlers::UpdateOrbisphereRecord_Response* response,
                              Changes* changes);

  // ---- Annotation routines, shared by the handlers that add, edit and delete messages. ----

  // Reads the thread's document into `document` and sets the count of the message's annotation to
  // count + delta, adding an entry for it only when delta is +1. True when `document` was changed
  // and is to be written.
  bool UpdateAnnotationMessageCount(const Thread& thread, const Message& message, int count,
                                    int delta, Document* document);
  // After `message` was deleted or changed and written: hands the annotation's last-message mark
  // and its count to the messages that remain, and writes them. True when there was nothing to do.
  bool RemoveMessageFromAnnotation(const Message& message, Changes* changes);

  // ---- Threads: starting. ----

  // Starts a conversation: a new thread with its members, invitations, folder entries and first
  // message, in one write. A one-to-one chat with someone who already has one reuses it, and the
  // message goes into it as SEND_MESSAGE sends it.
  bool StartThread(const proto::handlers::StartThread_Request& request,
                   proto::handlers::StartThread_Response* response, Changes* changes);

  // ---- Documents: creation, settings and the editor's saves. ----

  // A new document with its thread, the user's membership and its entries in the named folder
  // (the personal folder by default) and, for some folders, a second one. False when the user,
  // the folder or the workgroup of the folder's root cannot be read.
  bool CreateDocument(const proto::handlers::CreateDocument_Request& request,
                      proto::handlers::CreateDocument_Response* response, Changes* changes);
  // The document-level settings, and the inbox summary of its thread. False, writing nothing,
  // when the document or its thread cannot be read.
  bool UpdateDocument(const proto::handlers::UpdateDocument_Request& request,
                      proto::handlers::UpdateDocument_Response* response, Changes* changes);
  // Merges the sections and cells that the editor changed into the store.
  bool UpdateFromEditor(const proto::handlers::UpdateFromEditor_Request& request,
                        proto::handlers::UpdateFromEditor_Response* response, Changes* changes);
  // Ticks or unticks a checklist section: the requested state, or else the opposite one.
  bool ToggleSectionCheckedState(const proto::handlers::ToggleSectionCheckedState_Request& request,
                                 proto::handlers::ToggleSectionCheckedState_Response* response,
                                 Changes* changes);
  // The stored objects of one thread as PbLite text. Reads every stored object of five kinds.
  bool GetEditorDiagnosticReport(const proto::handlers::GetEditorDiagnosticReport_Request& request,
                                 proto::handlers::GetEditorDiagnosticReport_Response* response,
                                 Changes* changes);
  // Keeps a snapshot of a document's content in the store, within the snapshots' budget.
  bool SaveLocalDocumentSnapshot(const proto::handlers::SaveLocalDocumentSnapshot_Request& request,
                                 proto::handlers::SaveLocalDocumentSnapshot_Response* response,
                                 Changes* changes);
  // The kept snapshots of a document. Always true.
  bool GetLocalDocumentSnapshots(const proto::handlers::GetLocalDocumentSnapshots_Request& request,
                                 proto::handlers::GetLocalDocumentSnapshots_Response* response,
                                 Changes* changes);
  // Marks a thread as opened in the editor and, the first time, records whether its content had
  // been verified by checksum. False for an id that is not a thread's server id.
  bool RecordEditorLoad(const proto::handlers::RecordEditorLoad_Request& request,
                        proto::handlers::RecordEditorLoad_Response* response, Changes* changes);
  // Whether the editor may open a root from the store alone. Always true.
  bool IsSafeToOpen(const proto::handlers::IsSafeToOpen_Request& request,
                    proto::handlers::IsSafeToOpen_Response* response, Changes* changes);

  // ---- Documents: versions and formula imports. ----

  // Each calls the service. A restore applies the sync reply that the service answers with, and
  // is true once the service has restored; the loads pass the service's answer on, a version's
  // `error_message` alone when the service gives one. A refetch answers nothing: the ordinary sync
  // brings what it changed.
  bool RestoreDocumentVersion(const proto::handlers::RestoreDocumentVersion_Request& request,
                              proto::handlers::RestoreDocumentVersion_Response* response,
                              Changes* changes);
  bool RestoreDocumentVersionFromHash(
      const proto::handlers::RestoreDocumentVersionFromHash_Request& request,
      proto::handlers::RestoreDocumentVersionFromHash_Response* response, Changes* changes);
  bool LoadDocumentVersion(const proto::handlers::LoadDocumentVersion_Request& request,
                           proto::handlers::LoadDocumentVersion_Response* response,
                           Changes* changes);
  bool LoadDocumentVersionHistory(
      const proto::handlers::LoadDocumentVersionHistory_Request& request,
      proto::handlers::LoadDocumentVersionHistory_Response* response, Changes* changes);
  bool RefetchFormulaImports(const proto::handlers::RefetchFormulaImports_Request& request,
                             proto::handlers::RefetchFormulaImports_Response* response,
                             Changes* changes);

  // ---- Read state. ----

  // Moves the user's read position in a thread forward, to the given sequence or to that of its
  // newest messages. False for a thread that cannot be read or of which the user is a guest.
  bool ThreadMarkAsRead(const proto::handlers::ThreadMarkAsRead_Request& request,
                        proto::handlers::ThreadMarkAsRead_Response* response, Changes* changes);
  // Marks read every thread that has unread messages (only those in the inbox, when asked).
  bool MarkAllThreadsRead(const proto::handlers::MarkAllThreadsRead_Request& request,
                          proto::handlers::MarkAllThreadsRead_Response* response, Changes* changes);
  // Marks the listed notifications seen and read; those that cannot be read are passed over.
  bool MarkSignalsAsSeen(const proto::handlers::MarkSignalsAsSeen_Request& request,
                         proto::handlers::MarkSignalsAsSeen_Response* response, Changes* changes);
  bool SetSignalsRead(const proto::handlers::SetSignalsRead_Request& request,
                      proto::handlers::SetSignalsRead_Response* response, Changes* changes);

  // ---- Messages: likes, edits and deletion. ----

  // Likes or unlikes a message with an emoji. Only chat messages and document edits can be liked.
  bool ToggleMessageLike(const proto::handlers::ToggleMessageLike_Request& request,
                         proto::handlers::ToggleMessageLike_Response* response, Changes* changes);
  // Marks the message deleted, then hands its annotation's mark and count to those that remain.
  bool DeleteMessage(const proto::handlers::DeleteMessage_Request& request,
                     proto::handlers::DeleteMessage_Response* response, Changes* changes);
  // Replaces the text and mentions of a message.
  bool UpdateMessage(const proto::handlers::UpdateMessage_Request& request,
                     proto::handlers::UpdateMessage_Response* response, Changes* changes);
  // The people whose live sessions are in the thread's chat, by user id. Always true.
  bool GetMessagingUsers(const proto::handlers::GetMessagingUsers_Request& request,
                         proto::handlers::GetMessagingUsers_Response* response, Changes* changes);

  // ---- Objects loaded on demand. ----

  // Starts or joins the load of one object from the service and waits, up to a minute, until it
  // has reached the stage asked for. The response and the change set receive what the load has
  // learned by then. False when the load is stopped, failed or did not come so far in time.
  bool LoadObject(const proto::handlers::LoadObject_Request& request,
                  proto::handlers::LoadObject_Response* response, Changes* changes);
  // Let loads in again after a stop; and refuse them, cancel those in flight and wait for them.
  // Without a context there is no loader, and both do nothing.
  void StartObjectLoader();
  void StopObjectLoader();
  // Fetches one object from the service and applies the answer; the object, under the id that
  // the service gives it and under the one asked for, joins the change set when it is stored. A
  // refusal is an answer: its reason goes into the response. Only an object that the service let
  // the user have is known to agree with it. Calls the service.
  bool DownloadObject(const proto::handlers::DownloadObject_Request& request,
                      proto::handlers::DownloadObject_Response* response, Changes* changes);

  // ---- Checksums of roots. ----

  // Asks the service whether one root agrees with it, and applies the answer in a change set of
  // its own. False when the exchange failed or the store refused the answer. Calls the service.
  bool ChecksumObject(const proto::handlers::ChecksumObject_Request& request,
                      proto::handlers::ChecksumObject_Response* response, Changes* changes);
  // Records each root as agreeing with the service, in order; false at the first that cannot be
  // recorded, those before it staying recorded.
  bool MarkRootIdsChecksummed(const proto::handlers::MarkRootIdsChecksummed_Request& request,
                              proto::handlers::MarkRootIdsChecksummed_Response* response,
                              Changes* changes);
  // Whether the root's checksum equals the one that the service last sent for it. Always true.
  bool RootIdIsChecksummed(const proto::handlers::RootIdIsChecksummed_Request& request,
                           proto::handlers::RootIdIsChecksummed_Response* response,
                           Changes* changes);

  // ---- The engine's state: unsaved edits, the inbox update and the log. ----

  // Whether any object or cell awaits saving. Always true.
  bool DatabaseIsDirty(const proto::handlers::DatabaseIsDirty_Request& request,
                       proto::handlers::DatabaseIsDirty_Response* response, Changes* changes);
  // Runs an inbox update on the calling thread, and answers whether it was applied. False without
  // an application.
  bool UpdateInbox(const proto::handlers::UpdateInbox_Request& request,
                   proto::handlers::UpdateInbox_Response* response, Changes* changes);
  // The newest messages that the log keeps, newest first, at most `limit` of them when it is
  // above 0. Always true.
  bool LoadLogMessages(const proto::handlers::LoadLogMessages_Request& request,
                       proto::handlers::LoadLogMessages_Response* response, Changes* changes);

  // ---- Invite links, site accounts and access requests. ----

  // The folder that an invite link opens; the service's updates are applied first. Calls the
  // service.
  bool ResolveInviteLink(const proto::handlers::ResolveInviteLink_Request& request,
                         proto::handlers::ResolveInviteLink_Response* response, Changes* changes);
  // Move or copy the user's account into a company's site. A refusal with a reason is an answer:
  // `success` false and the reason in the response. A copy answers with what it takes to sign in
  // to the new account. Call the service.
  bool MigrateAccountToSite(const proto::handlers::MigrateAccountToSite_Request& request,
                            proto::handlers::MigrateAccountToSite_Response* response,
                            Changes* changes);
  bool CloneAccountToSite(const proto::handlers::CloneAccountToSite_Request& request,
                          proto::handlers::CloneAccountToSite_Response* response, Changes* changes);
  // Asks the owners of an object for access to it. False when the exchange failed or the service
  // refused. Calls the service.
  bool RequestAccess(const proto::handlers::RequestAccess_Request& request,
                     proto::handlers::RequestAccess_Response* response, Changes* changes);
  // Records the user's answer on each listed request, which the save loop sends. Ids that are not
  // stored are passed over.
  bool RespondToAccessRequests(const proto::handlers::RespondToAccessRequests_Request& request,
                               proto::handlers::RespondToAccessRequests_Response* response,
                               Changes* changes);

  // ---- Feedback and the editor's metrics. ----

  // Pass the editor's feedback to the service. Neither a failed exchange nor a refusal fails the
  // call: feedback that is lost costs the user nothing. False only without an application.
  bool RecordSearchFeedback(const proto::handlers::RecordSearchFeedback_Request& request,
                            proto::handlers::RecordSearchFeedback_Response* response,
                            Changes* changes);
  // The service's feedback on a query; an empty one when it cannot be had.
  bool GetSearchFeedback(const proto::handlers::GetSearchFeedback_Request& request,
                         proto::handlers::GetSearchFeedback_Response* response, Changes* changes);
  bool ElementLeaveFeedback(const proto::handlers::ElementLeaveFeedback_Request& request,
                            proto::handlers::ElementLeaveFeedback_Response* response,
                            Changes* changes);
  // Queues the editor's metrics and timings with the engine's own, for the metrics loop to send.
  // A metric with an invalid name is dropped. Always true.
  bool RecordMetrics(const proto::handlers::RecordMetrics_Request& request,
                     proto::handlers::RecordMetrics_Response* response, Changes* changes);

  // ---- Contacts. ----

  // Replaces the device's address book in memory and rebuilds the merged address book's lists.
  // Writes nothing to the store. Always true.
  bool SaveDeviceContacts(const proto::handlers::SaveDeviceContacts_Request& request,
                          proto::handlers::SaveDeviceContacts_Response* response, Changes* changes);
  // The merged address-book contacts that have the listed e-mail addresses or phone numbers, in
  // the request's order; one that none has is left out. Always true.
  bool AddressBookContactGet(const proto::handlers::AddressBookContactGet_Request& request,
                             proto::handlers::AddressBookContactGet_Response* response,
                             Changes* changes);
  // The contact of a user or, without one, of a two-person thread; none when there is none.
  // Always true.
  bool ContactGet(const proto::handlers::ContactGet_Request& request,
                  proto::handlers::ContactGet_Response* response, Changes* changes);
  bool RemoveContact(const proto::handlers::RemoveContact_Request& request,
                     proto::handlers::RemoveContact_Response* response, Changes* changes);
  // Asks the service to add people as contacts, and applies its updates. Calls the service.
  bool AddContacts(const proto::handlers::AddContacts_Request& request,
                   proto::handlers::AddContacts_Response* response, Changes* changes);

  const std::string& user_id() const { return user_id_; }
  Metrics* metrics() const { return metrics_; }

 private:
  friend class HandlersTest;

  // What SEND_MESSAGE remembers of a thread in which the user sent a plain chat message.
  struct SentMessagePresence {
    // When the thread's newest message that the service already knows was made.
    std::int64_t last_message_usec = 0;
    // When the entry was written.
    std::int64_t recorded_usec = 0;
  };

  Storage& storage() const { return *db_->storage(); }

  // The typed read of every handler: an id of another kind counts as not stored.
  template <typename T>
  std::optional<T> Load(const std::string& id, bool follow_temp_ids) const {
    return storage().Load<T>(id, follow_temp_ids);
  }
  // Appends the numbers of the fields that a handler changed to the object's `dirty` list, which
  // tells the store to send the object to the service.
  template <typename T>
  static void MarkDirty(T* object, std::initializer_list<int> fields) {
    for (const int field : fields) object->add_dirty(field);
  }
  // The ids of an index, in its order.
  std::vector<std::string> ReadIndex(const std::string& index_id) const;

  // Applies an answer of the service as a partial update, through the context. `answered` is the
  // result of the service call; false when it failed, without a context, or when the answer has an
  // `error` (logged as a warning). Once the service has acted, the call has succeeded, even if the
  // store could not take all of its answer: the next update brings what is missing.
  bool ApplyServiceResponse(bool answered, const proto::api::SyncerResponse& response);

  // ---- Objects loaded on demand. ----

  // Adds the stored object `id`, read as an object of `kind` and following temporary ids, to the
  // change set with the lists that it is in. Nothing for an empty id, an object that is not
  // stored or a kind without a class.
  void AddStoredObject(const std::string& id, proto::id::Type kind, Changes* changes) const;

  // ---- Workgroups: the owner of a folder tree. ----

  // Appends to `workgroups` the workgroup that owns the root of the folder's path, when it has
  // one. False when the root folder or that workgroup cannot be read.
  bool GetRootFolderWorkgroup(const Folder& folder,
                              std::vector<std::shared_ptr<Workgroup>>* workgroups) const;

  // ---- Folder entries and membership records. ----

  // Tombstones every folder entry that holds the object, with the deletion id when it is not empty,
  // in one write (made also when there is none). The write's result.
  bool DeleteFolderObjectsOf(const std::string& object_id, Changes* changes,
                             const std::string& deletion_id);
  // The order key of a new entry of a folder whose entries `ids` lists in its index's order
  // (highest position first): below the lowest with `at_end`, else above the highest.
  std::string FolderObjectPosition(const std::vector<std::string>& ids, bool at_end) const;
  // The member record of a user among those of the parent; false, with `member` cleared, when the
  // user has none.
  bool FindThreadMember(const std::string& thread_id, const std::string& user_id,
                        ThreadMember* member) const;
  bool FindFolderMember(const std::string& folder_id, const std::string& user_id,
                        FolderMember* member) const;
  bool FindWorkgroupMember(const std::string& workgroup_id, const std::string& user_id,
                           WorkgroupMember* member) const;
  bool FindCompanyMember(const std::string& company_id, const std::string& user_id,
                         CompanyMember* member) const;
  template <typename Member>
  bool FindMember(const std::string& index_prefix, const std::string& parent_id,
                  const std::string& user_id, Member* member) const;
  // When the newest message of the thread that has a server id was made; 0 when there is none or
  // it cannot be read. Reads only the end of the thread's list.
  std::int64_t NewestMessageUsec(const std::string& thread_id) const;

  // ---- The parts of UPDATE_THREAD_MEMBERS. ----

  // What one call has decided so far (thread_members.cc).
  struct ThreadAccessChange;
  // Adds, changes and removes the members that the request names by user id; the user who
  // leaves takes the thread out of their own private folders instead.
  void UpdateThreadMemberRecords(const proto::handlers::UpdateThreadMembers_Request& request,
                                 ThreadAccessChange* change);
  // Files the thread into the named folders, changes its level there or takes it out.
  void UpdateThreadFolderEntries(const proto::handlers::UpdateThreadMembers_Request& request,
                                 ThreadAccessChange* change);

  // ---- Folder trees and member lists. ----

  // The entries of a folder, highest position first.
  std::vector<std::string> FolderEntryIds(const std::string& folder_id) const {
    return ReadIndex("FolderObject/folder/" + folder_id);
  }
  // The entries that file an object, in whichever folder.
  std::vector<std::string> PlacementIds(const std::string& object_id) const {
    return ReadIndex("FolderObject/object/" + object_id);
  }

  // Searches the folder and, depth first, the collections filed in it for the entry of
  // `object_id`. True with the entry in `entry` and the ids of the folder that holds it (in its
  // index's order) moved into `entry_ids`; false with `entry_ids` as it was. Each folder is
  // searched once, so a cycle of collections ends.
  bool FindFolderObjectInTree(const std::string& object_id, const std::string& folder_id,
                              FolderObject* entry, std::vector<std::string>* entry_ids) const;
  // The member records of a parent by user id, read in one pass over its list; as for the
  // Find...Member routines, the first record of a user counts.
  template <typename Member>
  std::map<std::string, std::shared_ptr<Member>> MembersByUser(const std::string& index_prefix,
                                                               const std::string& parent_id) const {
    std::map<std::string, std::shared_ptr<Member>> members;
    for (const std::string& id : ReadIndex(index_prefix + parent_id)) {
      std::optional<Member> member = Load<Member>(id, /*follow_temp_ids=*/true);
      if (!member) continue;
      std::string user_id = member->user_id();
      members.emplace(std::move(user_id), std::make_shared<Member>(*std::move(member)));
    }
    return members;
  }

  // ---- The parts of SEND_MESSAGE. ----

  // Joins the new message to the annotation that the request names. Returns the other message
  // that this changes, if any: the annotation's previous last message, or the message that a
  // first reply answers. `count` receives the number of messages that the annotation had.
  std::optional<Message> JoinAnnotation(const proto::handlers::SendMessage_Request& request,
                                        Message* message, int* count) const;
  // Remembers that the user just sent a message into the thread.
  void RecordSentMessagePresence(const std::string& thread_id);

  // ---- Folder member lists. ----

  // Adds to `user_ids` the users of the folder's member records and, while a folder inherits its
  // parent's members, of its ancestors'. Each folder is entered once, so a cycle of parents ends.
  void CollectFolderMemberUserIds(const std::string& folder_id,
                                  std::set<std::string>* user_ids) const;

  Database* const db_;
  SyncContext* const context_;
  const std::string user_id_;
  // Before metrics_, which may point into it.
  std::unique_ptr<Metrics> owned_metrics_;
  Metrics* const metrics_;
  const std::unique_ptr<ObjectLoader> object_loader_;

  Mutex lock_;  // Guards the three members below.
  std::string presence_thread_id_;
  std::int64_t presence_usec_ = 0;
  std::map<std::string, SentMessagePresence> presence_map_;
};

// ---- Threads: members. ----

// Whether an access update takes the access away.
bool IsAccessRemoval(const proto::access::AccessUpdate& update);

}  // namespace syncer
