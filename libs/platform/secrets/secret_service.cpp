/*
 * Saves, finds and deletes secrets in the desktop's Secret Service through libsecret, keyed by a
 * service and an account string. Each Keyring method opens its own Connection, builds an attribute
 * table, makes blocking libsecret calls and turns a GError into a SecretError. Its kind separates
 * a missing service (Unavailable), a refusal (Denied) and other failures (Status). A call can last
 * as long as the user takes to answer an unlock prompt.
 */
#include "platform/secrets/secret_service.h"

#include <libsecret/secret.h>

namespace pelm::platform {
namespace {

const SecretSchema* schema() {
  // SECRET_SCHEMA_DONT_MATCH_NAME makes searches compare the attributes alone, so an item with the
  // same service and account under another schema name also matches. The null entry ends the
  // attribute list.
  static const SecretSchema s = {"com.vyxdesign.Secret",
                                 SECRET_SCHEMA_DONT_MATCH_NAME,
                                 {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// Takes ownership of e and frees it. A null e is allowed and gives code 0 with the fixed text.
SecretError unavailable(GError* e) {
  SecretError out{.kind = SecretError::Kind::Unavailable, .code = e ? e->code : 0,
                  .message = e ? e->message : "no Secret Service"};
  if (e) g_error_free(e);
  return out;
}

// Locked items whose unlock was refused, and dismissed prompts, are denials.
SecretError from_gerror(GError* e) {
  // Here e must not be null. It is freed on both ways out, so callers must not touch it
  // afterwards. Codes are unique only within a domain, hence the paired tests below.
  SecretError out{.kind = SecretError::Kind::Status, .code = e->code, .message = e->message};
  if (e->domain == SECRET_ERROR && e->code == SECRET_ERROR_IS_LOCKED) out.kind = SecretError::Kind::Denied;
  if (e->domain == G_IO_ERROR && e->code == G_IO_ERROR_CANCELLED) out.kind = SecretError::Kind::Denied;
  if (e->domain == G_DBUS_ERROR &&
      (e->code == G_DBUS_ERROR_SERVICE_UNKNOWN || e->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER))
    return unavailable(e);
  if (e->domain == G_DBUS_ERROR && e->code == G_DBUS_ERROR_ACCESS_DENIED) out.kind = SecretError::Kind::Denied;
  g_error_free(e);
  return out;
}

// The table stores bare pointers and frees nothing: its values point into the two strings, which
// must stay unchanged while it is in use. Copying the views also supplies the terminating zero
// that C strings need.
struct Attributes {
  GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
  std::string service, account;
  Attributes(std::string_view s, std::string_view a) : service(s), account(a) {
    g_hash_table_insert(table, const_cast<char*>("service"), service.data());
    g_hash_table_insert(table, const_cast<char*>("account"), account.data());
  }
  ~Attributes() { g_hash_table_unref(table); }
};

// The Secret Service of the session bus, with a session open.
struct Connection {
  SecretService* service = nullptr;
  ~Connection() {
    if (service) g_object_unref(service);
  }
};

std::expected<void, SecretError> connect(Connection& c) {
  GError* e = nullptr;
  c.service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &e);
  if (!c.service) return std::unexpected(unavailable(e));
  // If this step fails, c still holds the service and its destructor releases it.
  if (!secret_service_ensure_session_sync(c.service, nullptr, &e)) return std::unexpected(from_gerror(e));
  return {};
}

// Frees the list and drops the reference held on each item; a null list is fine.
void free_items(GList* items) { g_list_free_full(items, g_object_unref); }

}  // namespace

std::expected<std::optional<base::SecretText>, SecretError> Keyring::lookup(std::string_view service,
                                                                                  std::string_view account) const {
  Connection c;
  if (auto ok = connect(c); !ok) return std::unexpected(ok.error());
  Attributes attrs(service, account);
  GError* e = nullptr;
  // The flags ask for all matches but neither unlock them nor load their secrets, so both steps
  // follow for the first item, the only one used.
  GList* items = secret_service_search_sync(c.service, schema(), attrs.table, SECRET_SEARCH_ALL, nullptr, &e);
  if (e) return std::unexpected(from_gerror(e));
  // No match is a success with an empty optional.
  if (!items) return std::optional<base::SecretText>();
  SecretItem* item = SECRET_ITEM(items->data);
  if (secret_item_get_locked(item)) {
    GList* one = g_list_append(nullptr, item);
    GList* unlocked = nullptr;
    secret_service_unlock_sync(c.service, one, nullptr, &unlocked, &e);
    // Frees just the list cell; the reference to item belongs to items.
    g_list_free(one);
    const bool ok = unlocked != nullptr;
    free_items(unlocked);
    if (e && !ok) {
      free_items(items);
      SecretError err = from_gerror(e);
      // An unlock that failed for some other reason still left the item locked, so Status is
      // reported as Denied, while Unavailable is kept.
      if (err.kind == SecretError::Kind::Status) err.kind = SecretError::Kind::Denied;
      return std::unexpected(err);
    }
    if (e) g_error_free(e);
    // The next libsecret call needs a null error pointer, and g_error_free does not clear it.
    e = nullptr;
    if (!ok || secret_item_get_locked(item)) {  // the prompt was dismissed or could not be shown
      free_items(items);
      return std::unexpected(SecretError{.kind = SecretError::Kind::Denied, .message = "the keyring stayed locked"});
    }
  }
  if (!secret_item_load_secret_sync(item, nullptr, &e)) {
    free_items(items);
    return std::unexpected(from_gerror(e));
  }
  SecretValue* value = secret_item_get_secret(item);
  std::optional<base::SecretText> out;
  if (value) {
    gsize n = 0;
    const gchar* bytes = secret_value_get(value, &n);
    out.emplace(std::string_view(bytes, n));
    secret_value_unref(value);  // libsecret wipes its own copy
  } else {
    // An item without a value still counts as found, unlike the empty optional for no match.
    out.emplace();
  }
  free_items(items);
  return out;
}

std::expected<void, SecretError> Keyring::store(std::string_view service, std::string_view account,
                                                      std::string_view label, std::string_view value) const {
  Connection c;
  if (auto ok = connect(c); !ok) return std::unexpected(ok.error());
  Attributes attrs(service, account);
  // A string_view need not end in a zero, which the label argument requires.
  const std::string l(label);
  SecretValue* v = secret_value_new(value.data(), gssize(value.size()), "text/plain");
  GError* e = nullptr;
  const gboolean ok =
      secret_service_store_sync(c.service, schema(), attrs.table, SECRET_COLLECTION_DEFAULT, l.c_str(), v, nullptr, &e);
  secret_value_unref(v);
  if (!ok) {
    // A failure without a GError has nothing for from_gerror to read, so it is reported as a
    // refusal.
    if (!e) return std::unexpected(SecretError{.kind = SecretError::Kind::Denied, .message = "the keyring stayed locked"});
    return std::unexpected(from_gerror(e));
  }
  return {};
}

std::expected<bool, SecretError> Keyring::remove(std::string_view service, std::string_view account) const {
  Connection c;
  if (auto ok = connect(c); !ok) return std::unexpected(ok.error());
  Attributes attrs(service, account);
  GError* e = nullptr;
  const gboolean removed = secret_service_clear_sync(c.service, schema(), attrs.table, nullptr, &e);
  // FALSE can mean an error or nothing to delete; e tells them apart, and the second returns false
  // as a success.
  if (e) return std::unexpected(from_gerror(e));
  return removed != FALSE;
}

}  // namespace pelm::platform
