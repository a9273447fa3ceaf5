// Entities: values owned by the application and reached through handles. A strong handle
// (`Entity<T>`) keeps its entity alive; a weak handle (`WeakEntity<T>`) does not, and answers
// "gone" once the last strong handle is released. Entities change only through
// `App::update`, which hands the value and a `Context` (notify, observe, handles of itself).
//
//   Entity<Counter> c = app.new_entity<Counter>(0);
//   app.update(c, [](Counter& v, Context<Counter>& cx) { ++v.n; cx.notify(); });
//   WeakEntity<Counter> weak = c.downgrade();
//   if (auto strong = weak.upgrade()) use(strong->read());   // none when gone
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace pelm::gui {

class App;

namespace internal {
struct EntitySlotBase {
  uint64_t id = 0;
  bool updating = false;
  virtual ~EntitySlotBase() = default;
};

template <class T>
struct EntitySlot final : EntitySlotBase {
  template <class... A>
  explicit EntitySlot(uint64_t entity_id, A&&... args) : value(std::forward<A>(args)...) {
    id = entity_id;
  }
  T value;
};
}  // namespace internal

template <class T>
class WeakEntity;

template <class T>
class Entity {
 public:
  uint64_t id() const { return slot_->id; }
  const T& read() const { return slot_->value; }
  WeakEntity<T> downgrade() const;
  bool operator==(const Entity& o) const { return slot_ == o.slot_; }

  // For the framework: the slot behind the handle.
  const std::shared_ptr<internal::EntitySlot<T>>& slot() const { return slot_; }
  explicit Entity(std::shared_ptr<internal::EntitySlot<T>> slot) : slot_(std::move(slot)) {}

 private:
  std::shared_ptr<internal::EntitySlot<T>> slot_;
};

template <class T>
class WeakEntity {
 public:
  WeakEntity() = default;
  explicit WeakEntity(const std::shared_ptr<internal::EntitySlot<T>>& slot)
      : slot_(slot), id_(slot ? slot->id : 0) {}
  // A strong handle, or none when the entity has been released.
  std::optional<Entity<T>> upgrade() const {
    if (auto s = slot_.lock()) return Entity<T>(std::move(s));
    return std::nullopt;
  }
  bool gone() const { return slot_.expired(); }
  uint64_t id() const { return id_; }

 private:
  std::weak_ptr<internal::EntitySlot<T>> slot_;
  uint64_t id_ = 0;
};

template <class T>
WeakEntity<T> Entity<T>::downgrade() const {
  return WeakEntity<T>(slot_);
}

}  // namespace pelm::gui
