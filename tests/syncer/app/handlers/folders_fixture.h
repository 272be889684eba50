// A store with the signed-in user and their special folders, and short ways to file threads and
// folders in it, for the tests of the folder, pin, thread and workgroup handlers.

#pragma once

#include <gmock/gmock.h>

#include <map>
#include <string>
#include <vector>

#include "tests/syncer/app/handlers/handlers_fixture.h"

namespace syncer {

// The base constructor has already opened the store and built the handlers when this one runs, so
// it can write at once. Only the user and the starred folder are stored. The other special folders
// exist just as ids in the user record, and a test that needs one as an object has to write it.
class FoldersTest : public HandlersTest {
 protected:
  FoldersTest() {
    User user;
    user.set_id(USER_ID_);
    user.set_starred_folder_id(starred_id_);
    user.set_shortcuts_folder_id(shortcuts_id_);
    user.set_archive_folder_id(archive_id_);
    user.set_sidebar_folder_id(sidebar_id_);
    user.set_personal_folder_id(personal_id_);
    user.set_desktop_folder_id(desktop_id_);
    user.set_trash_folder_id(trash_id_);
    user.set_company_id(company_id_);
    EXPECT_TRUE(Write(user));
    Folder starred = MakeFolder(starred_id_);
    starred.set_folder_class(proto::folders::FolderEnum::STARRED);
    EXPECT_TRUE(Write(starred));
  }

  // Numbers 1 to 7 belong to the special folders declared below, so a test's own folders need
  // other numbers.
  static std::string FolderId(int number) { return ServerId(proto::id::FOLDER, number); }
  static std::string ThreadId(int number) { return ServerId(proto::id::THREAD, number); }
  static std::string EntryId(int number) { return ServerId(proto::id::FOLDER_OBJECT, number); }

  // Builds a folder without storing it. The path covers one level only: a parent P and an id F
  // give "P,F", whatever lies above P. For deeper trees the caller has to set the full path.
  static Folder MakeFolder(
      const std::string& id,
      proto::folders::FolderEnum::Type type = proto::folders::FolderEnum::PRIVATE,
      const std::string& parent_id = "") {
    Folder folder;
    folder.set_id(id);
    folder.set_folder_type(type);
    folder.set_full_path(parent_id.empty() ? id : parent_id + "," + id);
    if (!parent_id.empty()) folder.set_parent_id(parent_id);
    return folder;
  }
  static FolderObject MakeEntry(int number, const std::string& folder_id,
                                const std::string& object_id, const std::string& position) {
    FolderObject entry;
    entry.set_id(EntryId(number));
    entry.set_folder_id(folder_id);
    entry.set_object_id(object_id);
    // The type is set for folders alone; for any other kind of object, such as a thread, the field
    // stays unset.
    if (ID::Type(object_id) == proto::id::FOLDER) {
      entry.set_object_type(proto::folders::FolderObjectEnum::FOLDER);
    }
    entry.set_position(position);
    return entry;
  }
  // Files an object in a folder under a server id.
  FolderObject StoreEntry(int number, const std::string& folder_id, const std::string& object_id,
                          const std::string& position) {
    const FolderObject entry = MakeEntry(number, folder_id, object_id, position);
    EXPECT_TRUE(Write(entry));
    return entry;
  }
  // A missing object fails the test but does not stop it: the caller goes on with an empty T, so
  // further checks on its fields may fail as well.
  template <typename T>
  T Stored(const std::string& id) const {
    const std::optional<T> object = Load<T>(id);
    EXPECT_TRUE(object) << id;
    return object.value_or(T());
  }
  // The entries of a folder, highest position first, as their object ids.
  std::vector<std::string> FiledObjects(const std::string& folder_id) const {
    std::vector<std::string> objects;
    // The order comes from the index as it is read; nothing is sorted here.
    for (const std::string& id : ReadIndex("FolderObject/folder/" + folder_id)) {
      objects.push_back(Stored<FolderObject>(id).object_id());
    }
    return objects;
  }
  // What waits to be sent to the service.
  std::vector<std::string> DirtyIds() const {
    std::vector<std::string> ids;
    // A Slice only points at bytes owned elsewhere, so each id is copied into a string before the
    // callback returns.
    db_.storage()->ForEachDirtyId(nullptr,
                                  [&](const leveldb::Slice& id) { ids.push_back(id.ToString()); });
    return ids;
  }
  template <typename Response, typename Request>
  std::optional<Response> Run(proto::handlers::Handler handler, const Request& request) {
    // The changes end with this call. A test that wants to look at them has to use Call with its
    // own set.
    Changes changes(Changes::LOCAL);
    return Call<Response>(handler, request, &changes);
  }

  // Saves every local edit as the service would answer it: the temporary ids that `names` lists
  // give way to their server ids, in the objects' own ids and in every top-level reference to
  // them. True when the merge succeeded.
  bool Save(const std::map<std::string, std::string>& names) {
    Payload request;
    std::string client_id;
    std::int64_t client_sequence = 0;
    Changes claimed(Changes::LOCAL);
    db_.storage()->ClaimDirtyObjects(&request, &client_id, &client_sequence, &claimed);
    // The answer starts as a copy of the claimed objects, and only the copy is renamed. The
    // request stays as it was claimed, because the merge takes both.
    Payload response = request;
    const google::protobuf::Reflection* payload = response.GetReflection();
    std::vector<const google::protobuf::FieldDescriptor*> fields;
    payload->ListFields(response, &fields);
    for (const google::protobuf::FieldDescriptor* field : fields) {
      // Objects sit in repeated message fields, one field for each type; anything else in the
      // payload is left as it is. ListFields returns only fields that are set, so types without
      // edits are not visited.
      if (!field->is_repeated() || field->message_type() == nullptr) continue;
      for (int i = 0; i < payload->FieldSize(response, field); ++i) {
        Rename(payload->MutableRepeatedMessage(&response, field, i), names);
      }
    }
    Changes merged(Changes::NETWORK);
    return db_.storage()->SavePayloads(request, response, &merged);
  }
  // Edits one object in place. With T mapped to S, an object whose id is T gets the id S and the
  // temp_id T, and a folder_id of T becomes S. Strings inside nested messages or repeated fields
  // are not touched.
  static void Rename(google::protobuf::Message* object,
                     const std::map<std::string, std::string>& names) {
    const google::protobuf::Descriptor* descriptor = object->GetDescriptor();
    const google::protobuf::Reflection* reflection = object->GetReflection();
    for (int i = 0; i < descriptor->field_count(); ++i) {
      const google::protobuf::FieldDescriptor* field = descriptor->field(i);
      // Skipping temp_id matters because the loop may reach it after the id was replaced. It then
      // holds the temporary id, which is a key in names, and would be overwritten with the server
      // id.
      if (field->is_repeated() || field->type() != google::protobuf::FieldDescriptor::TYPE_STRING ||
          field->name() == "temp_id" || !reflection->HasField(*object, field)) {
        continue;
      }
      const auto name = names.find(reflection->GetString(*object, field));
      if (name == names.end()) continue;
      if (field->name() == "id") {
        // The old id is kept beside the new one. The type must have a temp_id field, since the
        // lookup gives null otherwise.
        reflection->SetString(object, descriptor->FindFieldByName("temp_id"), name->first);
      }
      reflection->SetString(object, field, name->second);
    }
    // Every object with a sequence gets 1, whether or not anything in it was renamed. SetInt64
    // requires the field to be an int64.
    const google::protobuf::FieldDescriptor* sequence = descriptor->FindFieldByName("sequence");
    if (sequence) reflection->SetInt64(object, sequence, 1);
  }

  // Members are initialized before the constructor body runs, so the user record can already refer
  // to these ids.
  const std::string starred_id_ = FolderId(1);
  const std::string shortcuts_id_ = FolderId(2);
  const std::string archive_id_ = FolderId(3);
  const std::string sidebar_id_ = FolderId(4);
  const std::string personal_id_ = FolderId(5);
  const std::string desktop_id_ = FolderId(6);
  const std::string trash_id_ = FolderId(7);
  const std::string company_id_ = ServerId(proto::id::COMPANY, 1);
};

}  // namespace syncer
