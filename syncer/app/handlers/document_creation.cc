// CREATE_DOCUMENT: a new document with its thread, the user's membership and its folder entries.
// The folder decides who sees the document first, and whether a second folder files it too.

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "proto/rollouts.pb.h"
#include "proto/syncer.pb.h"
#include "syncer/app/handlers/handlers.h"
#include "syncer/app/handlers/object_builders.h"
#include "syncer/app/services/metrics.h"
#include "syncer/core/base/clock.h"
#include "syncer/core/base/id.h"
#include "syncer/core/state/preferences.h"

namespace syncer {
namespace {

// The inbox shows the faces of at most this many people beside a new document.
constexpr int SNIPPET_PICTURES_ = 3;

// Where a new document goes besides its own folder, and whether only its author sees it.
struct Placement {
  // CreateDocument sets this from the folder's type before reading it, and may still clear it for
  // a desktop folder.
  bool personal = true;
  // Empty when no second folder files the document; the loop that builds the folder entries skips
  // an empty id.
  std::string second_folder_id;
};

}  // namespace

// Works in three stages: choose the placement from the folder, build the thread, document,
// membership and folder entries in memory, then write them all at once. Every early return comes
// before the write, so a failed load or entry leaves no half-made document in the store.
bool Handlers::CreateDocument(const proto::handlers::CreateDocument_Request& request,
                              proto::handlers::CreateDocument_Response* response,
                              Changes* changes) {
  const std::optional<User> user = Load<User>(user_id_, /*follow_temp_ids=*/false);
  if (!user) return false;
  const std::optional<Folder> folder =
      Load<Folder>(request.has_folder_id() ? request.folder_id() : user->personal_folder_id(),
                   /*follow_temp_ids=*/true);
  if (!folder) return false;
  std::vector<std::shared_ptr<Workgroup>> workgroups;
  if (!GetRootFolderWorkgroup(*folder, &workgroups)) return false;

  Placement placement;
  // The starting point for any folder: a document is personal unless its folder is SHARED. Of the
  // cases below, only the desktop one changes this.
  placement.personal = folder->folder_type() != proto::folders::FolderEnum::SHARED;
  if (folder->id() == user->desktop_folder_id()) {
    // The company's domain-wide folder shows what its people put on their desktops.
    std::optional<Company> company;
    if (!user->company_data().id().empty()) {
      company = Load<Company>(user->company_data().id(), /*follow_temp_ids=*/true);
    }
    // Without a company, or with a company that has no such folder, a desktop document gets no
    // second entry and keeps the setting derived from the folder's type.
    if (company && !company->domain_sharing_folder_id().empty()) {
      placement.second_folder_id = company->domain_sharing_folder_id();
      placement.personal = false;
    }
  } else if (folder->id() == user->starred_folder_id()) {
    // A document created among the starred ones is filed in the personal folder too, so the star
    // is not its only place.
    placement.second_folder_id = user->personal_folder_id();
  } else if (folder->inherit_mode() == proto::folders::FolderEnum::INHERIT) {
    // A document in a workgroup's tree that the user is no member of stays within the user's
    // reach through the archive, when the company's people may edit the workgroup's documents.
    std::set<std::string> parent_users;
    // The members are gathered from the parent, not from the folder itself, because an INHERIT
    // folder is the case at hand.
    CollectFolderMemberUserIds(folder->parent_id(), &parent_users);
    if (!parent_users.contains(user_id_)) {
      for (const std::shared_ptr<Workgroup>& workgroup : workgroups) {
        const auto& privacy = workgroup->company_privacy_settings();
        // All four conditions must hold for the same workgroup. The first that meets them settles
        // the matter, since there is only one archive folder to add.
        if (workgroup->company_id() == user->company_id() &&
            workgroup->has_company_privacy_settings() &&
            privacy.privacy_type() == proto::teams::WorkgroupEnum::OPEN &&
            privacy.company_mode() == proto::teams::WorkgroupEnum::EDIT) {
          placement.second_folder_id = user->archive_folder_id();
          break;
        }
      }
    }
  }

  // Read once, so that the inbox position, the document's update time and the membership carry the
  // same moment.
  const std::int64_t now = timestamp();
  // One code serves twice: the thread's temporary id is built from it, and the document keeps it
  // as its shard characters.
  const std::string short_code = ID::EncodeShortCode(ID::RandomShortCodeNumber());

  Thread thread;
  thread.set_id(ID::NewTempThreadId(short_code));
  MarkDirty(&thread, {Thread::kIdFieldNumber});
  thread.set_author_id(user_id_);
  thread.set_inbox_position(now);
  thread.add_permits(proto::access::ALL);
  thread.add_reachable_permits(proto::access::ALL);
  thread.set_personal(placement.personal);
  // The caller gets the temporary id, the only one the thread has at this point.
  response->set_thread_id(thread.id());

  Document document;
  document.set_id(ID::NewTempId(proto::id::DOCUMENT));
  MarkDirty(&document, {Document::kIdFieldNumber});
  document.set_thread_id(thread.id());
  document.set_root_id(thread.id());
  document.set_title(request.title());
  document.set_updated_usec(now);
  document.set_has_spreadsheets_cell_formats(true);
  document.set_has_10x_format(request.has_10x_format());
  document.set_country_code(request.country_code());
  document.set_copy_document_id(request.copy_document_id());
  document.set_shard_chars(short_code);
  // A copy takes its style options from the source, and a new document takes them from the
  // rollouts. A source that cannot be loaded does not stop the creation; the copy just goes
  // without the style options and the cell status.
  if (request.has_copy_document_id()) {
    const std::optional<Document> source =
        Load<Document>(request.copy_document_id(), /*follow_temp_ids=*/true);
    if (source) {
      // The cells follow later, copied by the service.
      if (source->table_metadatas().metadatas_size() > 0) {
        // Set only when the source has tables; otherwise there are no cells to wait for and the
        // status stays unset.
        document.set_copy_cells_status(proto::threads::CopyCellsStatus::INCOMPLETE);
      }
      if (source->has_document_style_options()) {
        *document.mutable_document_style_options() = source->document_style_options();
      }
    }
  } else {
    // Each rollout only switches a style off. When neither is on, the style options stay unset
    // instead of being written with default values.
    proto::rollouts::RolloutState rollouts;
    db_->preferences()->GetRolloutState(&rollouts);
    if (rollouts.no_capitalize_h3()) {
      document.mutable_document_style_options()->set_capitalize_h3(false);
    }
    if (rollouts.no_bold_checklist_parents()) {
      document.mutable_document_style_options()->set_bold_checklist_parents(false);
    }
  }
  // The first theme found is taken: the request's, then the user's default, then the fixed one.
  // The document therefore always has a theme type.
  if (request.has_theme()) {
    document.mutable_theme()->set_type(request.theme());
  } else if (user->user_preferences().has_default_theme()) {
    document.mutable_theme()->set_type(user->user_preferences().default_theme().type());
  } else {
    document.mutable_theme()->set_type(proto::threads::Theme::BRIGHTVALE_THEME);
  }
  if (request.has_miniapp_mode_type() &&
      request.miniapp_mode_type() != proto::threads::MiniAppMode::NONE) {
    document.mutable_miniapp_mode()->set_type(request.miniapp_mode_type());
  }
  if (request.has_print_options()) *document.mutable_print_options() = request.print_options();
  // Closes the link between the two: the document already holds the thread's id, and the thread
  // could take the document's only once that was made.
  thread.set_document_id(document.id());

  ThreadMember membership = CreatorThreadMember(thread.id(), user_id_, now);
  // Notification settings come from the folder the document is created in; the second folder has
  // no say.
  membership.set_folder_notification_level(folder->notification_level());
  if (folder->has_notification_settings()) {
    *membership.mutable_folder_notification_settings() = folder->notification_settings();
  }

  // The thread's id is a thread's, so both entries can be built.
  std::vector<std::shared_ptr<FolderObject>> entries;
  // Each folder gets its own entry, with a position worked out from that folder's own list, so the
  // document can stand at different places in the two.
  for (const std::string& folder_id : {folder->id(), placement.second_folder_id}) {
    if (folder_id.empty()) continue;
    std::shared_ptr<FolderObject> entry =
        CreateFolderObject(folder_id, thread.id(), proto::access::ThreadAccess::OWN);
    if (!entry) return false;
    entry->set_position(FolderObjectPosition(ReadIndex("FolderObject/folder/" + folder_id),
                                             request.insert_at_end()));
    entries.push_back(std::move(entry));
  }

  Thread::InboxRecord* record = thread.mutable_inbox_record();
  record->set_effective_title("Untitled");
  // A personal document shows no faces. Otherwise the author comes first and the others follow in
  // the order of their ids. With author u2 and members u1 to u4, the record gets u2, u1 and u3,
  // and the loop stops at u4 because three are in.
  if (!placement.personal) {
    record->add_snippet_picture_user_ids(user_id_);
    std::set<std::string> members;
    CollectFolderMemberUserIds(folder->id(), &members);
    for (const std::string& member : members) {
      if (record->snippet_picture_user_ids_size() >= SNIPPET_PICTURES_) break;
      if (member != user_id_) record->add_snippet_picture_user_ids(member);
    }
  }
  if (request.has_miniapp_mode_type()) record->set_miniapp_mode_type(request.miniapp_mode_type());

  metrics_->RecordMetric("create_document", {{"folder_id", folder->id()}});

  // The list holds plain pointers to the locals above and to the entries, all of which must stay
  // alive until the write returns.
  std::vector<const google::protobuf::Message*> objects = {&thread, &document, &membership};
  for (const auto& entry : entries) objects.push_back(entry.get());
  return storage().Write(objects, changes);
}

}  // namespace syncer
