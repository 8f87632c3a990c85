// The interface of objects that can be written into a keyed archive (base/KeyedArchiver.h) and
// built again from one (base/KeyedUnarchiver.h, base/ArchiveClassRegistry.h).
#pragma once

#include <string>

namespace base {

class KeyedArchiver;

class Archivable {
 public:
  virtual ~Archivable() = default;

  // The class name the archive records for this object. Decoding looks it up in an
  // ArchiveClassRegistry and checks it against the caller's allow list, so it must stay stable
  // across releases: stored archives carry it.
  virtual std::string archiveClassName() const = 0;

  // Writes the object's state with the coder's encode* methods. Keys are the object's own: they
  // never clash with the keys of the object that holds it.
  virtual void encodeWithCoder(KeyedArchiver& coder) const = 0;
};

}  // namespace base
