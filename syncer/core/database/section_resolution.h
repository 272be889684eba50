// The neighbours that a document section's display fields are derived from: an ordered list of
// sections, addressed by position and by id. Database::ResolveSection reads them through this, so
// that one rule serves the sections of a stored document and those quoted in a message.
//
// A source only reads; it borrows what it reads from, which must outlive it. Not thread-safe
// beyond what its containers allow.

#pragma once

#include <google/protobuf/repeated_ptr_field.h>

#include <map>
#include <string>
#include <vector>

#include "proto/syncer.pb.h"

namespace syncer {

class Database;

class SectionsResolveDataSource {
 public:
  // Copies the section with that id into `section`; false when there is none.
  virtual bool LoadSection(const std::string& id, Section* section) const = 0;
  // The id at a position below Count().
  virtual const std::string& IdAt(int position) const = 0;
  // The position of the section with that id, or -1.
  virtual int IndexOf(const std::string& id) const = 0;
  virtual int Count() const = 0;

 protected:
  ~SectionsResolveDataSource() = default;
};

// The sections of a stored document: their ids in order, and the position of each; the sections
// themselves are read from the store, following temporary ids.
class DatabaseSectionsResolveDataSource final : public SectionsResolveDataSource {
 public:
  DatabaseSectionsResolveDataSource(const Database& database, const std::vector<std::string>& ids,
                                    const std::map<std::string, int>& positions)
      : database_(database), ids_(ids), positions_(positions) {}

  bool LoadSection(const std::string& id, Section* section) const override;
  const std::string& IdAt(int position) const override { return ids_[position]; }
  int IndexOf(const std::string& id) const override;
  int Count() const override { return static_cast<int>(ids_.size()); }

 private:
  const Database& database_;
  const std::vector<std::string>& ids_;
  const std::map<std::string, int>& positions_;
};

// The sections that a message's annotation quotes. Where an id repeats, the first counts.
class MessageAnnotationSectionsResolveDataSource final : public SectionsResolveDataSource {
 public:
  explicit MessageAnnotationSectionsResolveDataSource(
      const google::protobuf::RepeatedPtrField<Section>& sections)
      : sections_(sections) {}

  bool LoadSection(const std::string& id, Section* section) const override;
  const std::string& IdAt(int position) const override { return sections_[position].id(); }
  int IndexOf(const std::string& id) const override;
  int Count() const override { return sections_.size(); }

 private:
  const google::protobuf::RepeatedPtrField<Section>& sections_;
};

}  // namespace syncer
