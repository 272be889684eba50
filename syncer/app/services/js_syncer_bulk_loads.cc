// The screens of the editor that one bulk load names, each built on the loader's primitive loads
// and bounded by fixed caps: whatever lies beyond them the editor asks for with later loads.
//
// An id of another kind than the screen expects is loaded as what it is and read as nothing, so
// the screen loads what it would for an object that is not stored.

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "syncer/app/services/js_syncer_loader.h"
#include "syncer/app/services/metrics.h"
#include "syncer/core/base/clock.h"
#include "syncer/core/base/id.h"
#include "syncer/core/base/log.h"
#include "syncer/core/database/database.h"
#include "syncer/core/model/editor.h"
#include "syncer/core/storage/storage.h"

namespace syncer {
namespace {

using BulkLoad = LoadData_Request_BulkLoad;

// Bounds the threads whose objects are loaded; the index in the response still lists the rest.
constexpr int INBOX_THREADS_ = LoadData::INBOX_INITIAL_CHUNK_SIZE;
// Messages on either side of the anchor, or from the end.
constexpr int MESSAGE_WINDOW_ = LoadData::MESSAGE_LIST_INITIAL_CHUNK_SIZE;
// How far back from the end a channel's first unseen message is looked for.
constexpr int CHANNEL_ANCHOR_SCAN_ = 76;
// Counted back from the end of the replies' index.
constexpr int REPLIES_PER_MESSAGE_ = 5;
// Shared by all tables of a document, not granted to each.
constexpr int SPREADSHEET_ROWS_ = 100;
constexpr int AFFINITY_CONTACTS_ = 50;

// Copies the ids out in index order. A null index, which LoadIndex returns for sections that may
// not be shown yet, gives an empty list, so callers loop without a test of their own.
std::vector<std::string> EntryIds(const LoadData_Response_Index* index) {
  std::vector<std::string> ids;
  if (index == nullptr) return ids;
  for (const auto& entry : index->entries()) ids.push_back(entry.object_id());
  return ids;
}

}  // namespace

// What arg0 names depends on the type: a thread for THREAD and THREAD_COPY, a user for SIDEBAR, a
// folder for FOLDER, a workgroup for the two workgroup screens. The two scroll screens take no
// argument and work on the request's object_ids instead.
void JsSyncerLoader::LoadBulk(const BulkLoad& bulk_load) {
  switch (bulk_load.type()) {
    case BulkLoad::INBOX:
      return LoadInbox();
    case BulkLoad::THREAD:
    case BulkLoad::THREAD_COPY:
      return LoadThread(bulk_load);
    case BulkLoad::FOLDER_GRID_SCROLL:
      return LoadFolderGridScroll();
    case BulkLoad::MESSAGE_LIST_SCROLL:
      return LoadMessageListScroll();
    case BulkLoad::SIDEBAR:
      return LoadSidebar(bulk_load.arg0());
    case BulkLoad::FOLDER:
      return LoadFolder(bulk_load.arg0());
    case BulkLoad::WORKGROUP:
      return LoadWorkgroup(bulk_load.arg0());
    case BulkLoad::ALL_DOCUMENTS:
      return LoadAllDocuments();
    case BulkLoad::WORKGROUP_HOMEPAGE:
      return LoadWorkgroupHomepage(bulk_load.arg0());
    default:
      // The other screens are loaded by the editor itself, and any other number is nothing.
      return;
  }
}

// Takes the thread list first, then the leading threads, then the users whose pictures stand in
// each thread's snippet.
void JsSyncerLoader::LoadInbox() {
  const std::vector<std::string> ids = EntryIds(LoadIndex("Thread/all", /*all_targets=*/false));
  for (std::size_t i = 0; i < ids.size() && i < INBOX_THREADS_; ++i) {
    const Thread* thread = LoadAs<Thread>(ids[i]);
    if (thread == nullptr) continue;
    // A user who appears in several threads enters the response once, because LoadObject answers a
    // repeated id from loaded_objects_.
    for (const std::string& user_id : thread->inbox_record().snippet_picture_user_ids()) {
      LoadObject(user_id, false);
    }
  }
}

// arg0 is the thread and arg1 the message to open at, which may be empty. The members, folders and
// signals are looked up by the thread's id alone, so they are loaded even when the thread itself
// could not be read.
void JsSyncerLoader::LoadThread(const BulkLoad& bulk_load) {
  const std::int64_t start_usec = timestamp();
  const std::string& thread_id = bulk_load.arg0();
  const Thread* loaded = LoadAs<Thread>(thread_id);
  // The default instance has no document id, so the document step is skipped without a null test
  // here.
  const Thread& thread = loaded != nullptr ? *loaded : Thread::default_instance();

  if (thread.has_document_id()) LoadThreadDocument(thread_id, thread.document_id());
  // A mobile request gets no messages from this load.
  if (!bulk_load.mobile()) LoadThreadMessages(thread_id, thread, bulk_load.arg1());
  LoadIndex("ThreadMember/" + thread_id, false);
  // Leads from the thread back to the folders that hold it: each entry of this index is a
  // FolderObject whose folder_id names one of them.
  for (const std::string& id : EntryIds(LoadIndex("FolderObject/object/" + thread_id, false))) {
    const FolderObject* entry = LoadAs<FolderObject>(id);
    if (entry != nullptr && !entry->folder_id().empty()) LoadObject(entry->folder_id(), false);
  }
  LoadIndex("Signal/thread/" + thread_id, false);
  LOG(INFO) << "LoadThread: " << thread_id << " completed in "
            << (timestamp() - start_usec) / 1000.0 << "ms.";
}

// Loads the sections in one pass and only collects element configs, tab positions and table rows
// on the way. Cells and manifests follow afterwards, since the choice of rows needs the tabs of
// all tables to be known.
void JsSyncerLoader::LoadThreadDocument(const std::string& thread_id,
                                        const std::string& document_id) {
  const Document* document = LoadAs<Document>(document_id);
  const bool spreadsheet = document != nullptr && document->has_10x_format();

  std::set<std::string> element_config_ids;
  std::map<std::string, std::string> tab_positions;  // By table section id.
  std::vector<const Section*> rows;
  // Counted: a mobile editor gets the sections beyond its limit in its follow-up request.
  for (const std::string& id : EntryIds(LoadIndex("Section/" + document_id, false))) {
    google::protobuf::Message* object = LoadObject(id, /*counted=*/true);
    // Null here includes a section put off to the mobile follow-up request, whose row then gets no
    // cells in this load. The descriptor test is what makes the cast below valid.
    if (object == nullptr || object->GetDescriptor() != Section::descriptor()) continue;
    const auto* section = static_cast<const Section*>(object);
    const auto& content = section->content();
    if (section->type() == proto::section::Section::ELEMENT_BODY_TYPE &&
        content.element_body().has_element_config_id()) {
      // A set, because LoadElementManifest adds a parcel on each call: two sections with the same
      // config must lead to one call.
      element_config_ids.insert(content.element_body().element_config_id());
    }
    if (!spreadsheet) continue;
    if (section->type() == proto::section::Section::TABLE_BODY_TYPE &&
        content.table_body().has_tab_position()) {
      tab_positions[section->id()] = content.table_body().tab_position();
    } else if (section->type() == proto::section::Section::TABLE_ROW_TYPE) {
      // Points into the response, which owns the section, so no section may be removed from it
      // while rows is in use.
      rows.push_back(section);
    }
  }

  if (spreadsheet) {
    // In spreadsheet mode the tables are shown in the order of their tabs.
    if (document->has_miniapp_mode() &&
        document->miniapp_mode().type() == proto::threads::MiniAppMode::SPREADSHEET) {
      // A row whose table has no known tab position gets the empty string and so sorts ahead of
      // the others.
      const auto tab = [&](const Section* row) {
        const auto found = tab_positions.find(row->parents().container_id());
        return found == tab_positions.end() ? std::string() : found->second;
      };
      // Stable, so rows of one table keep their index order. With r1 and r3 in tab "b" and r2 in
      // tab "a", the order r1, r2, r3 becomes r2, r1, r3.
      std::stable_sort(rows.begin(), rows.end(),
                       [&](const Section* a, const Section* b) { return tab(a) < tab(b); });
    }
    // Cut after the sort, so the leading tabs are served first: with 80 rows in the first tab and
    // 60 in the second, all 80 and then 20 of the second keep their cells.
    if (rows.size() > SPREADSHEET_ROWS_) rows.resize(SPREADSHEET_ROWS_);
    // LoadCellSections takes the rows of one table at a time. Within a table the order from above
    // is kept; the tables themselves follow their ids.
    std::map<std::string, std::vector<std::string>> rows_by_table;
    for (const Section* row : rows)
      rows_by_table[row->parents().container_id()].push_back(row->id());
    for (const auto& [table_id, row_ids] : rows_by_table) {
      // The empty column set means every column.
      LoadCellSections(document_id, thread_id, table_id, row_ids, {});
    }
  }
  for (const std::string& id : element_config_ids) LoadElementManifest(id);
}

// Picks an anchor position in the message index, then loads a window around it, or the end of the
// list when there is no anchor.
void JsSyncerLoader::LoadThreadMessages(const std::string& thread_id, const Thread& thread,
                                        const std::string& anchor_id) {
  const std::vector<std::string> ids = EntryIds(LoadIndex("Message/" + thread_id, false));
  const int count = static_cast<int>(ids.size());

  std::optional<int> anchor;
  if (!anchor_id.empty()) {
    const auto found = std::find(ids.begin(), ids.end(), anchor_id);
    // An anchor that is not in the index leaves the position unset, so the end of the list is
    // loaded. The channel search below is not tried in that case.
    if (found != ids.end()) anchor = static_cast<int>(found - ids.begin());
  } else if (thread.thread_class() == proto::threads::ThreadEnum::CHANNEL) {
    // A channel opens at the newest message that the user has already seen.
    for (int i = count - 1; i >= 0 && i >= count - CHANNEL_ANCHOR_SCAN_; --i) {
      // Read into a local straight from the database: going through LoadObject would put each
      // message that is merely examined into the response.
      Message message;
      if (!db_->LoadObject(ids[i], &message, /*follow_temp_ids=*/true)) message.Clear();
      if (message.sent_sequence() <= thread.seen_message_sequence()) {
        // If none of the scanned messages was seen, the anchor stays unset. With 200 messages,
        // positions 199 down to 124 are looked at.
        anchor = i;
        break;
      }
    }
  }
  // Both ends are clamped to the list. If the window were 20, then 100 messages with an anchor at
  // 90 would give 70 to 99, and without an anchor 80 to 99. An empty list gives last -1 and first
  // 0, so the loop does not run.
  const int last = anchor ? std::min(*anchor + MESSAGE_WINDOW_, count - 1) : count - 1;
  const int first =
      anchor ? std::max(*anchor - MESSAGE_WINDOW_, 0) : std::max(count - MESSAGE_WINDOW_, 0);
  for (int i = last; i >= first; --i) LoadObject(ids[i], false);
  // Must follow the loads above, because it works from the messages that are in the response by
  // now.
  LoadMessageAnnotations();
}

// Looks at every message in the response, whichever load put it there. Ids are gathered first and
// loaded after the loop, since loading replies adds to the same list of messages that the loop
// walks.
void JsSyncerLoader::LoadMessageAnnotations() {
  std::set<std::string> replied;
  std::set<std::string> annotations;
  for (const Message& message : response_->objects().messages()) {
    if (message.has_replies()) {
      // The message's own id serves below as the annotation id under which its replies are
      // indexed.
      replied.insert(message.id());
    } else if (message.annotation().has_id() && message.annotation().is_last_for_annotation()) {
      annotations.insert(message.annotation().id());
    }
  }
  for (const std::string& id : annotations) LoadIndex("Message/annotation/" + id, false);
  for (const std::string& id : replied) {
    const std::vector<std::string> replies = EntryIds(LoadIndex("Message/annotation/" + id, false));
    const int last = static_cast<int>(replies.size()) - 1;
    // With 12 replies, last is 11 and positions 11 down to 7 are loaded. With none, last is -1 and
    // nothing is.
    for (int i = last; i >= 0 && i > last - REPLIES_PER_MESSAGE_; --i)
      LoadObject(replies[i], false);
  }
}

void JsSyncerLoader::LoadElementManifest(const std::string& element_config_id) {
  LoadObject(element_config_id, false);
  // Added before the read, which fills it in place. On a miss it stays in the response as an empty
  // parcel, and the key waits in manifest_keys_ until Load asks for the missing parcels.
  Parcel* parcel = response_->add_parcels();
  if (db_->storage()->ReadParcel(Parcel::ELEMENT_RESOURCE_MANIFEST, parcel, element_config_id)) {
    Editor::ConvertParcelForJs(parcel);
    return;
  }
  parcel->Clear();
  manifest_keys_.push_back(element_config_id);
}

// Folder entries take precedence: threads named in the request get their thumbnails only when it
// holds no folder entry at all.
void JsSyncerLoader::LoadFolderGridScroll() {
  bool any_folder_object = false;
  for (const std::string& id : request_->object_ids()) {
    if (ID::Type(id) != proto::id::FOLDER_OBJECT) continue;
    LoadFolderObject(id);
    // Set by the kind of the id, even if the entry turns out to lead nowhere.
    any_folder_object = true;
  }
  if (any_folder_object) return;
  for (const std::string& id : request_->object_ids()) {
    if (ID::Type(id) == proto::id::THREAD) LoadThreadThumbnail(id);
  }
}

void JsSyncerLoader::LoadMessageListScroll() {
  for (const std::string& id : request_->object_ids()) {
    if (ID::Type(id) == proto::id::MESSAGE) LoadObject(id, false);
  }
  LoadMessageAnnotations();
}

// Loads the user, the company, the other accounts and the general lists first. The folders and
// contacts after that depend on the user having a sidebar folder.
void JsSyncerLoader::LoadSidebar(const std::string& user_id) {
  const User* loaded = LoadAs<User>(user_id);
  const User& user = loaded != nullptr ? *loaded : User::default_instance();
  // An empty company id means none.
  if (!user.company_data().id().empty()) LoadObject(user.company_data().id(), false);
  for (const User::Account& account : user.accounts()) {
    // The user itself was loaded at the top.
    if (account.user_id() != user_id) LoadObject(account.user_id(), false);
  }
  LoadIndex("Signal/all", false);
  LoadIndex("Workgroup/all", false);
  LoadIndex("UserRequest/all", false);
  if (!user.has_sidebar_folder_id()) return;

  const std::string& sidebar_folder_id = user.sidebar_folder_id();
  if (const Folder* sidebar = LoadAs<Folder>(sidebar_folder_id); sidebar != nullptr) {
    for (const auto& item : sidebar->generated_sidebar().sidebar_items()) {
      LoadObject(item.object_id(), false);
      // Adds the user and the thread behind the contact, which the plain load above does not
      // follow.
      if (item.object_type() == proto::affinity::CONTACT) LoadContact(item.object_id());
    }
  }
  if (user.has_starred_folder_id()) {
    LoadObject(user.starred_folder_id(), false);
    // With all_targets each entry is followed to its object without thumbnails. The first load of
    // an index settles this: a later LoadIndex of the same name returns the index as it stands.
    LoadIndex("FolderObject/folder/" + user.starred_folder_id(), /*all_targets=*/true);
  }
  if (user.has_shortcuts_folder_id()) {
    LoadObject(user.shortcuts_folder_id(), false);
    LoadIndex("FolderObject/folder/" + user.shortcuts_folder_id(), /*all_targets=*/true);
  }
  LoadIndex("FolderObject/folder/" + sidebar_folder_id, /*all_targets=*/true);
  // The recent contacts are taken without a cap; those by affinity stop at AFFINITY_CONTACTS_.
  for (const std::string& id : EntryIds(LoadIndex("Contact/recent", false))) LoadContact(id);
  const std::vector<std::string> by_affinity = EntryIds(LoadIndex("Contact/affinity", false));
  for (std::size_t i = 0; i < by_affinity.size() && i < AFFINITY_CONTACTS_; ++i) {
    LoadContact(by_affinity[i]);
  }
  LoadIndex("AddressBookContact/invited", false);
}

void JsSyncerLoader::LoadContact(const std::string& contact_id) {
  const Contact* contact = LoadAs<Contact>(contact_id);
  if (contact == nullptr) return;
  if (contact->has_user_id()) LoadObject(contact->user_id(), false);
  if (contact->has_thread_id()) LoadObject(contact->thread_id(), false);
}

void JsSyncerLoader::LoadFolder(const std::string& folder_id) {
  LoadObject(folder_id, false);
  LoadIndex("FolderObject/folder/" + folder_id, false);
}

void JsSyncerLoader::LoadWorkgroup(const std::string& workgroup_id) {
  LoadWorkgroupScreen(workgroup_id);
  if (metrics_ != nullptr) metrics_->RecordMetric("open_workgroup");
}

void JsSyncerLoader::LoadWorkgroupHomepage(const std::string& workgroup_id) {
  // Pins that were removed keep their entries, and are loaded too.
  if (const Workgroup* workgroup = LoadWorkgroupScreen(workgroup_id); workgroup != nullptr) {
    for (const auto& pinned : workgroup->pinned_threads()) LoadObject(pinned.thread_id(), false);
  }
  if (metrics_ != nullptr) metrics_->RecordMetric("open_workgroup");
}

// Shared by both workgroup screens. The thread list is loaded even if the workgroup is null. The
// returned pointer belongs to the response.
const Workgroup* JsSyncerLoader::LoadWorkgroupScreen(const std::string& workgroup_id) {
  const Workgroup* workgroup = LoadAs<Workgroup>(workgroup_id);
  LoadIndex("Thread/workgroup/" + workgroup_id, false);
  if (workgroup != nullptr && workgroup->has_folder_id()) LoadFolder(workgroup->folder_id());
  return workgroup;
}

// Names indexes only; which of their objects come along is decided in LoadIndexTargets, which for
// "Thread/shared" loads none.
void JsSyncerLoader::LoadAllDocuments() {
  LoadIndex("Folder/standard/shared", false);
  LoadIndex("Workgroup/all", false);
  LoadIndex("Thread/shared", false);
}

}  // namespace syncer
