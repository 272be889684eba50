// What the stand-in service knows of the objects that it holds: where each kind sits in a payload,
// the header fields that every kind shares, how the service names an object, and its checksums.
//
// This is the service's side of the protocol, written from the schema alone: it shares no code
// with the engine, so that a test against it checks the engine rather than agreeing with it.
// Pure functions; thread-safe.

#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "proto/id.pb.h"
#include "proto/syncer.pb.h"

namespace standin {

using Object = google::protobuf::Message;

// The payload's list of the kind's objects, or null for a kind that a payload does not carry.
const google::protobuf::FieldDescriptor* PayloadList(proto::id::Type kind);
// Every object of the payload, list by list, with the kind of its list.
void ForEachObject(const syncer::Payload& payload,
                   const std::function<void(proto::id::Type, const Object&)>& visit);
// A new, empty object at the end of the kind's list. The kind must have one.
Object* AddObject(proto::id::Type kind, syncer::Payload* payload);

// Header fields by name. A kind that lacks the field reads as empty or 0, and ignores the write.
std::string GetString(const Object& object, std::string_view name);
void SetString(Object* object, std::string_view name, std::string_view value);
std::int64_t GetInt64(const Object& object, std::string_view name);
void SetInt64(Object* object, std::string_view name, std::int64_t value);
void SetFixed64(Object* object, std::string_view name, std::uint64_t value);
// `dirty` and `pending` together: the fields that a client says it has changed.
std::vector<int> ChangedFields(const Object& object);

// Whether the id is one that a client made up, which the service replaces.
bool IsTempId(std::string_view id);
// The first three characters of every id under a root come from the root's id.
std::string ServerId(std::string_view root_prefix, proto::id::Type kind, std::uint64_t serial);
// Three characters of base 62, different for every `serial` below 62 cubed.
std::string RootPrefix(std::uint64_t serial);

// The root whose checksum the object counts in: a thread for its messages, sections and members,
// the object itself for a thread and for an object that names no root.
std::string RootOf(proto::id::Type kind, const Object& object);
// Whether the engine keeps checksums of the kind at all.
bool IsChecksummed(proto::id::Type kind);

// The service's checksum of one version of an object: never 0 and never the engine's marker 666.
std::uint64_t PartChecksum(const Object& object);

// Fields numbered from here on are the client's own and never reach the service.
inline constexpr int FIRST_LOCAL_FIELD_ = 200;

}  // namespace standin
