// The editor's initialisation options: who and where it runs, the service's addresses, the feature
// flags, and the seed data that lets the window's first view render without a data load.

#include <utility>

#include "desktop/win/application/guid.h"
#include "desktop/win/application/host_text.h"
#include "desktop/win/application/window.h"
#include "proto/handlers.pb.h"
#include "proto/syncer.pb.h"
#include "syncer/app/application.h"
#include "syncer/app/handlers/handlers.h"
#include "syncer/core/base/id.h"
#include "syncer/core/base/log.h"
#include "syncer/core/database/database.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/model/type.h"
#include "syncer/core/search/autocomplete.h"
#include "syncer/core/state/preferences.h"
#include "syncer/core/storage/storage.h"

namespace tuvo {
namespace {

using BulkLoad = syncer::LoadData_Request_BulkLoad;

// The type is set even when it is the default, so that the written request names it.
BulkLoad* AddBulkLoad(syncer::LoadData_Request* request, BulkLoad::Type type) {
  BulkLoad* load = request->add_bulk_loads();
  load->set_type(type);
  return load;
}

// What the window needs first of the object that it opens on, by the object's kind. An object that
// is not stored adds nothing.
void AddLoadsForObject(const syncer::Storage& storage, const std::string& id,
                       syncer::LoadData_Request* request) {
  switch (syncer::ID::Type(id)) {
    case proto::id::THREAD:
      AddBulkLoad(request, BulkLoad::THREAD)->set_arg0(id);
      return;
    case proto::id::DOCUMENT:
      if (const auto document = storage.Load<syncer::Document>(id, true)) {
        AddBulkLoad(request, BulkLoad::THREAD)->set_arg0(document->thread_id());
      }
      return;
    case proto::id::SECTION:
      if (const auto section = storage.Load<syncer::Section>(id, true)) {
        AddBulkLoad(request, BulkLoad::THREAD)->set_arg0(section->thread_id());
      }
      return;
    case proto::id::MESSAGE:
      if (const auto message = storage.Load<syncer::Message>(id, true)) {
        BulkLoad* load = AddBulkLoad(request, BulkLoad::THREAD);
        load->set_arg0(message->thread_id());
        load->set_arg1(id);
      }
      return;
    case proto::id::FOLDER:
      AddBulkLoad(request, BulkLoad::FOLDER)->set_arg0(id);
      return;
    case proto::id::CELL_SECTION: {
      const std::string row_id = syncer::ID::GetRowId(id);
      const auto row = storage.Load<syncer::Section>(row_id, true);
      if (!row) return;
      AddBulkLoad(request, BulkLoad::THREAD)->set_arg0(row->thread_id());
      syncer::LoadData_Request_CellSectionLoad* cells = request->add_cell_section_loads();
      cells->set_document_id(row->document_id());
      cells->set_thread_id(row->thread_id());
      cells->add_row_ids(row_id);
      return;
    }
    default:
      return;
  }
}

}  // namespace

std::string NativeBridge::Window::InitOptions(const std::optional<std::string>& object_id,
                                              const std::optional<std::string>& secret_path,
                                              bool open_signals_on_load,
                                              bool open_mole_on_load) const {
  syncer::InitOptions options;
  options.set_user_id(database_->user_id());
  options.set_random_seed(NewGuid());
  options.set_show_signals_on_load(open_signals_on_load);
  options.set_open_mole_on_load(open_mole_on_load);
  database_->preferences()->GetRolloutState(options.mutable_rollout_state());

  syncer::InitOptions_Environment* environment = options.mutable_environment();
  environment->set_type(syncer::InitOptions_Environment::DESKTOP_NATIVE);
  environment->set_device_type(proto::http::Device::WINDOWS);
  environment->set_system_version(system_version_);
  environment->set_build_auto_increment(build_number_);

  syncer::UrlPrefixes* prefixes = options.mutable_url_prefixes();
  prefixes->set_server_web_prefix(host_->web_base_url());
  prefixes->set_server_resource_prefix(host_->api_base_url());
  prefixes->set_cdn_prefix(host_->cdn_base_url() + "/");
  *options.mutable_host() = *host_;

  FillSeedData(&options, object_id, secret_path);

  std::string text;
  if (options.SerializePartialToPbLiteString(&text)) return text;
  // The writer stops at a stored string that is not UTF-8, and the seed data is where stored
  // strings are: the editor is better off loading its first view itself than reading half options.
  LOG(WARN) << "The initialisation options could not be written with their seed data.";
  options.clear_seed_data();
  options.clear_seed_data_request();
  if (options.SerializePartialToPbLiteString(&text)) return text;
  LOG(ERROR) << "The initialisation options could not be written.";
  return "";
}

void NativeBridge::Window::FillSeedData(syncer::InitOptions* options,
                                        const std::optional<std::string>& object_id,
                                        const std::optional<std::string>& secret_path) const {
  const std::string& user_id = database_->user_id();
  proto::handlers::LoadData_Request request;
  syncer::LoadData_Request* seed = request.mutable_load_data_request();
  seed->add_object_ids(user_id);
  AddBulkLoad(seed, BulkLoad::INBOX);
  AddBulkLoad(seed, BulkLoad::SIDEBAR)->set_arg0(user_id);

  std::string id;
  if (!object_id && secret_path) {
    id = database_->autocomplete()->GetIdForSecretPath(ValidUtf8(*secret_path)).value_or("");
  } else if (object_id && !object_id->empty()) {
    // The object's own id, so that a temporary id that the service has replaced opens the object.
    id = ValidUtf8(*object_id);
    const std::unique_ptr<syncer::Type> handler = syncer::Type::Get(id);
    const std::unique_ptr<google::protobuf::Message> object = handler->New();
    if (object && database_->LoadObject(id, object.get(), /*follow_temp_ids=*/true)) {
      id = handler->id(*object);
    }
  }
  if (!id.empty()) {
    options->set_initial_object_id(id);
    if (!syncer::ID::IsNavigationId(id)) seed->add_object_ids(id);
    AddLoadsForObject(*database_->storage(), id, seed);
  }
  if (secret_path) options->set_initial_object_secret_path(ValidUtf8(*secret_path));

  proto::handlers::LoadData_Response response;
  syncer::Changes changes(syncer::Changes::LOCAL);
  if (!application_->handlers()->LoadData(request, &response, &changes)) return;
  *options->mutable_seed_data_request() = *seed;
  options->mutable_seed_data()->Swap(response.mutable_load_data_response());
}

}  // namespace tuvo
