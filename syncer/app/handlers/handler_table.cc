// Which method answers each handler, and the one procedure that every row follows: read the
// request into the method's own request type, run the method (under the storage lock for a local
// edit), and write its response in the form of the request.
//
// A handler joins the engine as one row here. A value of the enum without a row is answered as an
// unknown handler.

#include "syncer/app/handlers/handler_table.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>

#include "syncer/app/handlers/handlers.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/storage/storage.h"

namespace syncer {
namespace {

using proto::handlers::Handler;

// The request and response types of a handler method.
template <typename Method>
struct MethodTypes;
// Matches a pointer to a non-const method of this one signature and takes the two message types
// from it: UpdateFolder gives UpdateFolder_Request and UpdateFolder_Response. A method of another
// shape falls to the primary template, which has no definition, so its row does not compile.
template <typename Request, typename Response>
struct MethodTypes<bool (Handlers::*)(const Request&, Response*, Changes*)> {
  using RequestType = Request;
  using ResponseType = Response;
};

// The messages of a handler that takes only the wire form have no PbLite form: the generator
// leaves it out. Such a handler is marked WIRE_ONLY, so `pblite` is false for it.
template <typename Message>
concept HasPbLite = requires(Message& message, const std::string& text, std::string* out) {
  // The compiler checks that these calls are valid and does not run them. Both must compile for
  // the concept to hold; a type with only one of them counts as having no PbLite form.
  message.ParsePartialFromPbLiteString(text);
  message.SerializePartialToPbLiteString(out);
};

// Returns false when the text cannot be parsed in the chosen form. For a type without PbLite the
// flag has no effect, and the wire form is read.
template <typename Message>
bool ParseRequest(const std::string& text, bool pblite, Message* request) {
  // A compile-time branch: for a message without the PbLite methods, the call inside is discarded
  // and need not exist. A plain if would demand the method of every request type.
  if constexpr (HasPbLite<Message>) {
    if (pblite) return request->ParsePartialFromPbLiteString(text);
  }
  // Unlike the partial PbLite call above, ParseFromString also fails when a required field is
  // missing.
  return request->ParseFromString(text);
}

// Partial, since a stored object that the response carries may lack a required field.
template <typename Message>
bool WriteResponse(const Message& response, bool pblite, std::string* out) {
  if constexpr (HasPbLite<Message>) {
    if (pblite) return response.SerializePartialToPbLiteString(out);
  }
  // A response with no field set serializes to an empty string and still counts as written, so an
  // empty result is no sign of failure.
  return response.SerializePartialToString(out);
}

// Each method has its own instantiation, with its message types fixed at compile time. The
// instantiations share one signature, which lets the run pointer of HandlerRow hold any of them.
// The result is false if the request cannot be read, the method returns false or the response
// cannot be written.
template <auto Method>
bool Run(Handlers& handlers, const HandlerRow& row, const HandlerCall& call) {
  using Types = MethodTypes<decltype(Method)>;
  typename Types::RequestType request;
  typename Types::ResponseType response;

  // The row overrules the caller, once for both directions: a call for MARK_ROOT_IDS_CHECKSUMMED
  // that asks for PbLite is still read and answered in the wire form. A row without the flag
  // follows the call.
  const bool pblite = call.pblite && !row.wire_only;
  // Parsing comes before the lock is taken, so a request that cannot be read does not hold up
  // others who wait for the storage.
  const bool parsed = ParseRequest(call.request, pblite, &request);
  if (!parsed) {
    LogUnparsedRequest(row, call.request);
    return false;
  }
  // Set before the method runs, since the method passes the same Changes on to its writes. A
  // request that failed to parse leaves the caller's policy untouched.
  call.changes->set_cache_policy(Changes::CACHE_ALL);
  {
    // The optional makes the lock conditional while its lifetime stays that of this block: it is
    // released at the closing brace, before the response is serialized, and also when the method
    // fails and Run returns from inside.
    std::optional<Storage::ScopedLock> lock;
    // Held over the whole method, so that its reads and writes belong together.
    // FolderDeleteAndArchive, for one, derives a position from the archive entries that it has
    // just read, and another local edit in between could make that stale. The rows marked as
    // calling the service do not ask for the lock, which would otherwise be held until the answer
    // came.
    if (row.local_edit) lock.emplace(call.storage);
    // A false from the method ends the call with no log line here, and whatever the method had put
    // in the response is dropped.
    if (!(handlers.*Method)(request, &response, call.changes)) return false;
  }
  const bool written = WriteResponse(response, pblite, call.serialized_response);
  if (!written) LogUnwrittenResponse(pblite);
  return written;
}

// One bit for each flag, so that they combine: WIRE_ONLY | LOCAL_EDIT is 3, and Row finds both in
// it. A further flag has to take the next free bit, 4, as 3 would read as the two together.
enum RowFlags : unsigned {
  // Belongs on a row whose messages have no PbLite form. ParseRequest and WriteResponse would use
  // the wire form for them in any case, but the flag also makes Run report that form when a
  // response cannot be written.
  WIRE_ONLY = 1,
  LOCAL_EDIT = 2,
};

// The method is a template argument, not a parameter, because Run needs it at compile time. With
// no flags, the row follows the caller's choice of form and runs without the lock.
template <auto Method>
constexpr HandlerRow Row(Handler handler, unsigned flags = 0) {
  // The initializers have to keep the order in which HandlerRow declares its members. Flags of 2,
  // for example, give 2 & 1 = 0, so wire_only is false, and 2 & 2 = 2, so local_edit is true.
  return HandlerRow{.handler = handler,
                    .wire_only = (flags & WIRE_ONLY) != 0,
                    .local_edit = (flags & LOCAL_EDIT) != 0,
                    .run = &Run<Method>};
}

// The order of the rows does not matter as long as each handler has one: of two rows for the same
// handler, the search would find the first. The folder rows show how to choose the flag:
// UpdateFolder loads, changes and writes objects and takes LOCAL_EDIT, while
// FolderContainedThreadCount only reads and MoveFolder waits for the service, so both go without.
constexpr HandlerRow ROWS_[] = {
    Row<&Handlers::SendMessage>(proto::handlers::SEND_MESSAGE, LOCAL_EDIT),
    Row<&Handlers::LoadData>(proto::handlers::LOAD_DATA),
    Row<&Handlers::LoadObject>(proto::handlers::LOAD_OBJECT),
    Row<&Handlers::DownloadObject>(proto::handlers::DOWNLOAD_OBJECT),
    // Checksums of roots.
    Row<&Handlers::ChecksumObject>(proto::handlers::CHECKSUM_OBJECT),
    Row<&Handlers::MarkRootIdsChecksummed>(proto::handlers::MARK_ROOT_IDS_CHECKSUMMED, WIRE_ONLY),
    Row<&Handlers::RootIdIsChecksummed>(proto::handlers::ROOT_ID_IS_CHECKSUMMED),
    // The engine's state: unsaved edits, the inbox update and the log.
    Row<&Handlers::DatabaseIsDirty>(proto::handlers::DATABASE_IS_DIRTY),
    Row<&Handlers::UpdateInbox>(proto::handlers::UPDATE_INBOX),
    Row<&Handlers::LoadLogMessages>(proto::handlers::LOAD_LOG_MESSAGES),
    // Invite links, site accounts and access requests.
    Row<&Handlers::ResolveInviteLink>(proto::handlers::RESOLVE_INVITE_LINK),
    Row<&Handlers::MigrateAccountToSite>(proto::handlers::MIGRATE_ACCOUNT_TO_SITE),
    Row<&Handlers::CloneAccountToSite>(proto::handlers::CLONE_ACCOUNT_TO_SITE),
    Row<&Handlers::RequestAccess>(proto::handlers::REQUEST_ACCESS),
    Row<&Handlers::RespondToAccessRequests>(proto::handlers::RESPOND_TO_ACCESS_REQUESTS,
                                            LOCAL_EDIT),
    // Feedback and the editor's metrics.
    Row<&Handlers::RecordSearchFeedback>(proto::handlers::RECORD_SEARCH_FEEDBACK),
    Row<&Handlers::GetSearchFeedback>(proto::handlers::GET_SEARCH_FEEDBACK),
    Row<&Handlers::ElementLeaveFeedback>(proto::handlers::ELEMENT_LEAVE_FEEDBACK),
    Row<&Handlers::RecordMetrics>(proto::handlers::RECORD_METRICS),
    // Contacts.
    Row<&Handlers::SaveDeviceContacts>(proto::handlers::SAVE_DEVICE_CONTACTS, WIRE_ONLY),
    Row<&Handlers::AddressBookContactGet>(proto::handlers::ADDRESS_BOOK_CONTACT_GET),
    Row<&Handlers::ContactGet>(proto::handlers::CONTACT_GET),
    Row<&Handlers::RemoveContact>(proto::handlers::REMOVE_CONTACT, LOCAL_EDIT),
    Row<&Handlers::AddContacts>(proto::handlers::ADD_CONTACTS),
    // Threads: members, settings and deletion.
    Row<&Handlers::UpdateThreadMembers>(proto::handlers::UPDATE_THREAD_MEMBERS, LOCAL_EDIT),
    Row<&Handlers::UpdateThread>(proto::handlers::UPDATE_THREAD, LOCAL_EDIT),
    Row<&Handlers::DeleteThread>(proto::handlers::DELETE_THREAD, LOCAL_EDIT),
    Row<&Handlers::JoinThread>(proto::handlers::JOIN_THREAD, LOCAL_EDIT),
    // Call the service.
    Row<&Handlers::RecoverThread>(proto::handlers::RECOVER_THREAD),
    Row<&Handlers::WipeoutThread>(proto::handlers::WIPEOUT_THREAD),
    // Documents: deletion.
    Row<&Handlers::DeleteDocument>(proto::handlers::DELETE_DOCUMENT, LOCAL_EDIT),
    // Folders.
    Row<&Handlers::CreateChildFolder>(proto::handlers::CREATE_CHILD_FOLDER, LOCAL_EDIT),
    Row<&Handlers::CreateCollection>(proto::handlers::CREATE_COLLECTION, LOCAL_EDIT),
    Row<&Handlers::CreateSharedFolder>(proto::handlers::CREATE_SHARED_FOLDER, LOCAL_EDIT),
    Row<&Handlers::UpdateFolder>(proto::handlers::UPDATE_FOLDER, LOCAL_EDIT),
    Row<&Handlers::DeleteFolder>(proto::handlers::DELETE_FOLDER, LOCAL_EDIT),
    Row<&Handlers::FolderDeleteAndArchive>(proto::handlers::FOLDER_DELETE_AND_ARCHIVE, LOCAL_EDIT),
    Row<&Handlers::UpdateFolderMembers>(proto::handlers::UPDATE_FOLDER_MEMBERS, LOCAL_EDIT),
    Row<&Handlers::JoinFolder>(proto::handlers::JOIN_FOLDER, LOCAL_EDIT),
    Row<&Handlers::FolderContainedThreadCount>(proto::handlers::FOLDER_CONTAINED_THREAD_COUNT),
    Row<&Handlers::GetMoveTargetFolders>(proto::handlers::GET_MOVE_TARGET_FOLDERS),
    // Calls the service.
    Row<&Handlers::MoveFolder>(proto::handlers::MOVE_FOLDER),
    // Folder entries.
    Row<&Handlers::MoveFolderObject>(proto::handlers::MOVE_FOLDER_OBJECT, LOCAL_EDIT),
    Row<&Handlers::UpdateFolderObject>(proto::handlers::UPDATE_FOLDER_OBJECT, LOCAL_EDIT),
    Row<&Handlers::DeleteFolderObject>(proto::handlers::DELETE_FOLDER_OBJECT, LOCAL_EDIT),
    // Pins.
    Row<&Handlers::Pin>(proto::handlers::PIN, LOCAL_EDIT),
    Row<&Handlers::NuxPinShortcuts>(proto::handlers::NUX_PIN_SHORTCUTS, LOCAL_EDIT),
    Row<&Handlers::SidebarPin>(proto::handlers::SIDEBAR_PIN, LOCAL_EDIT),
    // Workgroups: creation and members.
    Row<&Handlers::CreateWorkgroup>(proto::handlers::CREATE_WORKGROUP, LOCAL_EDIT),
    Row<&Handlers::UpdateWorkgroupMembers>(proto::handlers::UPDATE_WORKGROUP_MEMBERS, LOCAL_EDIT),
    Row<&Handlers::UpdateWorkgroupMember>(proto::handlers::UPDATE_WORKGROUP_MEMBER, LOCAL_EDIT),
    Row<&Handlers::MarkWorkgroupAsSeen>(proto::handlers::MARK_WORKGROUP_AS_SEEN, LOCAL_EDIT),
    Row<&Handlers::PurgeWorkgroup>(proto::handlers::PURGE_WORKGROUP, LOCAL_EDIT),

    // Threads: starting.
    Row<&Handlers::StartThread>(proto::handlers::START_THREAD, LOCAL_EDIT),

    // Documents: creation, settings, the editor's saves and loads.
    Row<&Handlers::CreateDocument>(proto::handlers::CREATE_DOCUMENT, LOCAL_EDIT),
    Row<&Handlers::UpdateDocument>(proto::handlers::UPDATE_DOCUMENT, LOCAL_EDIT),
    Row<&Handlers::UpdateFromEditor>(proto::handlers::UPDATE_FROM_EDITOR, LOCAL_EDIT),
    Row<&Handlers::ToggleSectionCheckedState>(proto::handlers::TOGGLE_SECTION_CHECKED_STATE,
                                              LOCAL_EDIT),
    Row<&Handlers::GetEditorDiagnosticReport>(proto::handlers::GET_EDITOR_DIAGNOSTIC_REPORT),
    Row<&Handlers::SaveLocalDocumentSnapshot>(proto::handlers::SAVE_LOCAL_DOCUMENT_SNAPSHOT),
    Row<&Handlers::GetLocalDocumentSnapshots>(proto::handlers::GET_LOCAL_DOCUMENT_SNAPSHOTS),
    Row<&Handlers::RecordEditorLoad>(proto::handlers::RECORD_EDITOR_LOAD),
    Row<&Handlers::IsSafeToOpen>(proto::handlers::IS_SAFE_TO_OPEN),

    // Documents: versions and formula imports. Call the service.
    Row<&Handlers::RestoreDocumentVersion>(proto::handlers::RESTORE_DOCUMENT_VERSION),
    Row<&Handlers::RestoreDocumentVersionFromHash>(
        proto::handlers::RESTORE_DOCUMENT_VERSION_FROM_HASH),
    Row<&Handlers::LoadDocumentVersion>(proto::handlers::LOAD_DOCUMENT_VERSION),
    Row<&Handlers::LoadDocumentVersionHistory>(proto::handlers::LOAD_DOCUMENT_VERSION_HISTORY),
    Row<&Handlers::RefetchFormulaImports>(proto::handlers::REFETCH_FORMULA_IMPORTS),

    // Read state.
    Row<&Handlers::ThreadMarkAsRead>(proto::handlers::THREAD_MARK_AS_READ, LOCAL_EDIT),
    Row<&Handlers::MarkAllThreadsRead>(proto::handlers::MARK_ALL_THREADS_READ, LOCAL_EDIT),
    Row<&Handlers::MarkSignalsAsSeen>(proto::handlers::MARK_SIGNALS_AS_SEEN, LOCAL_EDIT),
    Row<&Handlers::SetSignalsRead>(proto::handlers::SET_SIGNALS_READ, LOCAL_EDIT),

    // Messages: likes, edits and deletion.
    Row<&Handlers::ToggleMessageLike>(proto::handlers::TOGGLE_MESSAGE_LIKE, LOCAL_EDIT),
    Row<&Handlers::DeleteMessage>(proto::handlers::DELETE_MESSAGE, LOCAL_EDIT),
    Row<&Handlers::UpdateMessage>(proto::handlers::UPDATE_MESSAGE, LOCAL_EDIT),
    Row<&Handlers::GetMessagingUsers>(proto::handlers::GET_MESSAGING_USERS),

    // Messaging presence.
    Row<&Handlers::GetMessagingPresence>(proto::handlers::GET_MESSAGING_PRESENCE),

    // Workgroup settings.
    Row<&Handlers::UpdateWorkgroup>(proto::handlers::UPDATE_WORKGROUP, LOCAL_EDIT),

    // Users.
    Row<&Handlers::UpdateUser>(proto::handlers::UPDATE_USER, LOCAL_EDIT),
    Row<&Handlers::UpdateUserLimited>(proto::handlers::UPDATE_USER_LIMITED, LOCAL_EDIT),
    Row<&Handlers::MarkWorkgroupsAsObserved>(proto::handlers::MARK_WORKGROUPS_AS_OBSERVED,
                                             LOCAL_EDIT),
    Row<&Handlers::UpdateTasks>(proto::handlers::UPDATE_TASKS, LOCAL_EDIT),
    Row<&Handlers::GetHovercardInfo>(proto::handlers::GET_HOVERCARD_INFO),
    // Call the service.
    Row<&Handlers::EditProfile>(proto::handlers::EDIT_PROFILE),
    Row<&Handlers::InviteAddressBookContacts>(proto::handlers::INVITE_ADDRESS_BOOK_CONTACTS),
    Row<&Handlers::ImportServiceAddressBook>(proto::handlers::IMPORT_SERVICE_ADDRESS_BOOK),

    // Workgroups and users: what the service changes and sends.
    Row<&Handlers::ConvertFolderToWorkgroup>(proto::handlers::CONVERT_FOLDER_TO_WORKGROUP),
    Row<&Handlers::UpdateWorkgroupChatThread>(proto::handlers::UPDATE_WORKGROUP_CHAT_THREAD),
    Row<&Handlers::LoadWorkgroupData>(proto::handlers::LOAD_WORKGROUP_DATA),
    Row<&Handlers::LoadUserData>(proto::handlers::LOAD_USER_DATA),

    // Threads: read statistics and video meetings.
    Row<&Handlers::UpdateInsightsData>(proto::handlers::UPDATE_INSIGHTS_DATA),
    Row<&Handlers::GetInsightsData>(proto::handlers::GET_INSIGHTS_DATA),
    Row<&Handlers::PerformZoomAction>(proto::handlers::PERFORM_ZOOM_ACTION),

    // Documents: spreadsheet links and phrases.
    Row<&Handlers::UpdateSpreadsheetLink>(proto::handlers::UPDATE_SPREADSHEET_LINK),
    Row<&Handlers::GetDocPhrases>(proto::handlers::GET_DOC_PHRASES),

    // Sharing checks.
    Row<&Handlers::CanShare>(proto::handlers::CAN_SHARE),

    // Visits and tags.
    Row<&Handlers::RecordObjectVisit>(proto::handlers::RECORD_OBJECT_VISIT, LOCAL_EDIT),
    Row<&Handlers::UpdateObjectTag>(proto::handlers::UPDATE_OBJECT_TAG),

    // Companies.
    Row<&Handlers::UpdateCompanyMembers>(proto::handlers::UPDATE_COMPANY_MEMBERS, LOCAL_EDIT),
    Row<&Handlers::UpdateCompany>(proto::handlers::UPDATE_COMPANY, LOCAL_EDIT),

    // Lookups in the indexes in memory.
    Row<&Handlers::ResolveSecretPath>(proto::handlers::RESOLVE_SECRET_PATH),
    Row<&Handlers::GetThreadIdForDocId>(proto::handlers::GET_THREAD_ID_FOR_DOC_ID),
    Row<&Handlers::GetCompanyMemberIdsByUserIds>(
        proto::handlers::GET_COMPANY_MEMBER_IDS_BY_USER_IDS),
    Row<&Handlers::GetFolderIdsByRootFolderId>(proto::handlers::GET_FOLDER_IDS_BY_ROOT_FOLDER_ID),
    Row<&Handlers::ResolveChatSlug>(proto::handlers::RESOLVE_CHAT_SLUG),
    Row<&Handlers::ResolveFolderSlug>(proto::handlers::RESOLVE_FOLDER_SLUG),
    Row<&Handlers::GetThreadIdsWithTablesFromList>(
        proto::handlers::GET_THREAD_IDS_WITH_TABLES_FROM_LIST),

    // Search as you type.
    Row<&Handlers::SearchAutocomplete>(proto::handlers::SEARCH_AUTOCOMPLETE),
    Row<&Handlers::AutocompleteFindMatches>(proto::handlers::AUTOCOMPLETE_FIND_MATCHES),
    // Calls the service.
    Row<&Handlers::FullTextSearch>(proto::handlers::FULL_TEXT_SEARCH),

    // Element frames and resources.
    Row<&Handlers::GetElementFrame>(proto::handlers::GET_ELEMENT_FRAME),
    Row<&Handlers::GetElementResourceFilePath>(proto::handlers::GET_ELEMENT_RESOURCE_FILE_PATH),
    Row<&Handlers::DebugElementConfig>(proto::handlers::DEBUG_ELEMENT_CONFIG),

    // CRM records and subscriptions.
    Row<&Handlers::RefreshRecordLinks>(proto::handlers::REFRESH_RECORD_LINKS),
    Row<&Handlers::GetOrbisphereRecordsRaw>(proto::handlers::GET_ORBISPHERE_RECORDS_RAW),
    Row<&Handlers::UpdateOrbisphereRecord>(proto::handlers::UPDATE_ORBISPHERE_RECORD, LOCAL_EDIT),
    Row<&Handlers::CreateOrbisphereRecordSubscription>(
        proto::handlers::CREATE_ORBISPHERE_RECORD_SUBSCRIPTION),
    Row<&Handlers::UpdateOrbisphereRecordSubscription>(
        proto::handlers::UPDATE_ORBISPHERE_RECORD_SUBSCRIPTION),
    Row<&Handlers::QuantifyOrbisphereRecordSpace>(
        proto::handlers::QUANTIFY_ORBISPHERE_RECORD_SPACE),
};

}  // namespace

// The pointer leads into the static table, so it stays valid as long as the program runs, and the
// caller must not free it. Null means that the handler has no row, and has to be ruled out before
// run is used.
const HandlerRow* FindHandlerRow(Handler handler) {
  // A linear search that compares the handler of each row, and so needs neither sorted rows nor
  // enum values without gaps.
  const auto row =
      std::find_if(std::begin(ROWS_), std::end(ROWS_),
                   [handler](const HandlerRow& row) { return row.handler == handler; });
  // The end has to be ruled out first, since dereferencing it is undefined.
  return row == std::end(ROWS_) ? nullptr : &*row;
}

}  // namespace syncer
