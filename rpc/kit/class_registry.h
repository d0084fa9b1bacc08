#pragma once
// Class entries rebuild objects that write themselves onto call streams. The
// per-runtime object factory looks in its own map, then in the process-wide
// descriptor registry; the registry also keeps entries by interface id.
// Only registered classes can be made from stream input, and an entry says
// whether it may be (the runtime's event classes may not).

#include <map>

#include "base/sync/mutex.h"
#include "rpc/core/unknown.h"

namespace quiver {

class i_class_factory_t : public i_unknown_t {
 public:
  static constexpr guid_t interface_id{0x8b86ba2fd8b2069eull, 0xc4ddb6ac75056816ull};
  virtual unknown_ref_t create_instance() = 0;
  // Whether a call stream may ask for this class.
  virtual bool from_stream() const { return true; }
};
using class_factory_ref_t = base::auto_acquire_t<i_class_factory_t>;

class i_object_factory_t : public i_unknown_t {
 public:
  static constexpr guid_t interface_id{0x5dfa4bf7ee0defbbull, 0x10734bdd11f2da10ull};
  virtual void register_class(const guid_t& id, i_class_factory_t* entry) = 0;
  virtual bool unregister_class(const guid_t& id) = 0;
  virtual unknown_ref_t create_object(const guid_t& id) = 0;
  virtual class_factory_ref_t get_class_factory(const guid_t& id) = 0;
};
using object_factory_ref_t = base::auto_acquire_t<i_object_factory_t>;

class i_class_by_iid_registry_t : public i_unknown_t {
 public:
  static constexpr guid_t interface_id{0x41bf1f419bf8d9cbull, 0x7250c4c5a8dcb46aull};
  virtual void register_class(const guid_t& iid, i_class_factory_t* entry) = 0;
  virtual unknown_ref_t create_object(const guid_t& iid) = 0;
  virtual class_factory_ref_t get_class_factory(const guid_t& iid) = 0;
};

// A class entry for T (default-constructible, counted through object_t).
template <class T, bool stream_allowed = true>
class class_entry_t final : public object_t<i_class_factory_t> {
 public:
  unknown_ref_t create_instance() override {
    T* made = new T();
    return adopt<i_unknown_t>(made->query_interface(base_interface_id));
  }
  bool from_stream() const override { return stream_allowed; }
};

// One map from id to entry.
class class_map_t {
 public:
  void put(const guid_t& id, i_class_factory_t* entry);
  bool remove(const guid_t& id);
  class_factory_ref_t find(const guid_t& id) const;

 private:
  std::map<guid_t, class_factory_ref_t> entries_;
};

// Per runtime; used on the runtime's thread only, so no lock.
class object_factory_t final : public object_t<i_object_factory_t> {
 public:
  // Registers the pipe event and the named event classes.
  object_factory_t();
  void register_class(const guid_t& id, i_class_factory_t* entry) override;
  bool unregister_class(const guid_t& id) override;
  unknown_ref_t create_object(const guid_t& id) override;
  class_factory_ref_t get_class_factory(const guid_t& id) override;

 private:
  class_map_t classes_;
};

// Process-wide. Its primary face works on the class map; the second face
// (same operation names, so a member object) on the interface map. Each map
// has its own mutex and no operation holds both.
class descriptor_registry_t final : public static_object_t<i_object_factory_t> {
 public:
  descriptor_registry_t() : by_iid_(*this) {}
  i_unknown_t* query_interface(const guid_t& id) override;
  void register_class(const guid_t& id, i_class_factory_t* entry) override;
  bool unregister_class(const guid_t& id) override;
  unknown_ref_t create_object(const guid_t& id) override;
  class_factory_ref_t get_class_factory(const guid_t& id) override;

  i_class_by_iid_registry_t* by_iid() { return &by_iid_; }

 private:
  class by_iid_t final : public static_object_t<i_class_by_iid_registry_t> {
   public:
    explicit by_iid_t(descriptor_registry_t& owner) : owner_(owner) {}
    i_unknown_t* query_interface(const guid_t& id) override { return owner_.query_interface(id); }
    void register_class(const guid_t& iid, i_class_factory_t* entry) override;
    unknown_ref_t create_object(const guid_t& iid) override;
    class_factory_ref_t get_class_factory(const guid_t& iid) override;

   private:
    descriptor_registry_t& owner_;
  };

  base::mutex_t class_mutex_;
  class_map_t classes_;
  base::mutex_t iid_mutex_;
  class_map_t iids_;
  by_iid_t by_iid_;
};

i_object_factory_t* get_descriptor_registry();
i_class_by_iid_registry_t* get_descriptor_registry_by_iid();

}  // namespace quiver
