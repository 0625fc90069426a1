// A stand-in for the desktop keyring that answers slowly: a minimal Secret
// Service (plain sessions, one unlocked collection, items in memory) that
// owns org.freedesktop.secrets on the session bus it is given and sends every
// reply, property reads included, only after a delay. With "writes", only the
// calls that change items (create, set, delete) wait; the change itself is
// made when the reply goes, so a client that gave up on the call meanwhile
// still finds it made. Either way calls are answered in the order they came,
// as a service with one queue answers them.
//
//   kelo_slow_secret_service <delay in ms> [writes]
//
// Prints "ready" once it owns the name; ends when its standard input closes.

#include <gio/gio.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// There is one collection, reachable under two paths: its own and the alias. Item paths are built
// below kCollection.
constexpr const char* kRoot = "/org/freedesktop/secrets";
constexpr const char* kCollection = "/org/freedesktop/secrets/collection/login";
constexpr const char* kAlias = "/org/freedesktop/secrets/aliases/default";

// Parsed once in main and used for every registration. GDBus checks incoming arguments against the
// `in` types, so `answer` unpacks them without testing, and the replies built there must have the
// `out` types given here. all_properties also walks the properties declared here.
const char* kXml = R"xml(<node>
  <interface name="org.freedesktop.Secret.Service">
    <method name="OpenSession"><arg type="s" direction="in"/><arg type="v" direction="in"/>
      <arg type="v" direction="out"/><arg type="o" direction="out"/></method>
    <method name="CreateCollection"><arg type="a{sv}" direction="in"/><arg type="s" direction="in"/>
      <arg type="o" direction="out"/><arg type="o" direction="out"/></method>
    <method name="SearchItems"><arg type="a{ss}" direction="in"/>
      <arg type="ao" direction="out"/><arg type="ao" direction="out"/></method>
    <method name="Unlock"><arg type="ao" direction="in"/><arg type="ao" direction="out"/><arg type="o" direction="out"/></method>
    <method name="Lock"><arg type="ao" direction="in"/><arg type="ao" direction="out"/><arg type="o" direction="out"/></method>
    <method name="GetSecrets"><arg type="ao" direction="in"/><arg type="o" direction="in"/>
      <arg type="a{o(oayays)}" direction="out"/></method>
    <method name="ReadAlias"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
    <method name="SetAlias"><arg type="s" direction="in"/><arg type="o" direction="in"/></method>
    <property name="Collections" type="ao" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Collection">
    <method name="Delete"><arg type="o" direction="out"/></method>
    <method name="SearchItems"><arg type="a{ss}" direction="in"/><arg type="ao" direction="out"/></method>
    <method name="CreateItem"><arg type="a{sv}" direction="in"/><arg type="(oayays)" direction="in"/>
      <arg type="b" direction="in"/><arg type="o" direction="out"/><arg type="o" direction="out"/></method>
    <property name="Items" type="ao" access="read"/>
    <property name="Label" type="s" access="readwrite"/>
    <property name="Locked" type="b" access="read"/>
    <property name="Created" type="t" access="read"/>
    <property name="Modified" type="t" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Item">
    <method name="Delete"><arg type="o" direction="out"/></method>
    <method name="GetSecret"><arg type="o" direction="in"/><arg type="(oayays)" direction="out"/></method>
    <method name="SetSecret"><arg type="(oayays)" direction="in"/></method>
    <property name="Locked" type="b" access="read"/>
    <property name="Attributes" type="a{ss}" access="readwrite"/>
    <property name="Label" type="s" access="readwrite"/>
    <property name="Created" type="t" access="read"/>
    <property name="Modified" type="t" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Session">
    <method name="Close"/>
  </interface>
</node>)xml";

// The secret is kept as raw bytes with their length, so it may contain NULs.
struct Item {
    std::string label;
    std::map<std::string, std::string> attributes;
    std::string secret;
    std::string content_type;
    // Id from export_object, needed to take the object off the bus when the item is deleted.
    guint registration = 0;
};

// `info` and `bus` are set in main before the first export_object, which reads both. All of this
// state is touched only from main and from callbacks of its main loop, on one thread, so there are
// no locks.
GDBusNodeInfo* info = nullptr;
GDBusConnection* bus = nullptr;
guint delay_ms = 0;
bool only_writes_wait = false;
// Shared by sessions and items: if the first session gets s1, an item created next gets i2.
// Numbers are not reused, so a deleted item's path does not come back.
unsigned next_id = 1;
// Sorted by path as text, which is also the order of search results and of `Items`: i10 comes
// before i2.
std::map<std::string, Item> items;  // by object path
// Declared ahead because export_object needs it, while its definition needs on_call, which comes
// after `answer`.
const GDBusInterfaceVTable* vtable();

GDBusInterfaceInfo* interface(const char* name) { return g_dbus_node_info_lookup_interface(info, name); }

// Only objects that can disappear again need their id, so CreateItem alone asks for it. Sessions
// and the fixed objects stay registered until the process ends.
void export_object(const std::string& path, const char* iface, guint* id = nullptr) {
    guint got = g_dbus_connection_register_object(bus, path.c_str(), interface(iface), vtable(), nullptr, nullptr, nullptr);
    if (id) *id = got;
}

// The "&s" strings point into `dict`. Assigning them to std::string copies them, so callers may
// drop the variant right after this returns.
std::map<std::string, std::string> read_attributes(GVariant* dict) {
    std::map<std::string, std::string> out;
    GVariantIter iter;
    const char *k, *v;
    g_variant_iter_init(&iter, dict);
    while (g_variant_iter_next(&iter, "{&s&s}", &k, &v)) out[k] = v;
    return out;
}

// Returns a floating reference, as the other helpers that build variants do. The g_variant_new or
// builder call that takes it in becomes its owner, so callers do not unref it.
GVariant* attributes_variant(const std::map<std::string, std::string>& attributes) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{ss}"));
    for (const auto& [k, v] : attributes) g_variant_builder_add(&b, "{ss}", k.c_str(), v.c_str());
    return g_variant_builder_end(&b);
}

// The builder is given its type up front, so an empty list is still a valid "ao". SearchItems
// relies on that for its list of locked items.
GVariant* paths_variant(const std::vector<std::string>& paths) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("ao"));
    for (const auto& p : paths) g_variant_builder_add(&b, "o", p.c_str());
    return g_variant_builder_end(&b);
}

// An item matches if it has every wanted pair; further attributes do not matter. An item with
// {a=1, b=2} matches {a=1} but not {a=1, c=3}, and an empty query matches every item.
std::vector<std::string> matching(const std::map<std::string, std::string>& wanted) {
    std::vector<std::string> out;
    for (const auto& [path, item] : items) {
        bool all = true;
        for (const auto& [k, v] : wanted) {
            auto it = item.attributes.find(k);
            if (it == item.attributes.end() || it->second != v) all = false;
        }
        if (all) out.push_back(path);
    }
    return out;
}

// The fields are session, parameters, value and content type. Only plain sessions are accepted, so
// there are no cipher parameters and that array has length 0. The value goes out by length, not up
// to a NUL.
GVariant* secret_variant(const std::string& session, const Item& item) {
    return g_variant_new("(o@ay@ays)", session.c_str(), g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                         g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, item.secret.data(), item.secret.size(), 1),
                         item.content_type.c_str());
}

// Returns null for an unknown property or an item that is gone. `Get` turns that into an error,
// while `GetAll` leaves the property out.
GVariant* property(const std::string& path, const std::string& iface, const std::string& name) {
    if (iface == "org.freedesktop.Secret.Service" && name == "Collections") return paths_variant({kCollection});
    if (iface == "org.freedesktop.Secret.Collection") {
        if (name == "Items") {
            std::vector<std::string> all;
            for (const auto& [p, _] : items) all.push_back(p);
            return paths_variant(all);
        }
        if (name == "Label") return g_variant_new_string("Login");
        if (name == "Locked") return g_variant_new_boolean(FALSE);
        if (name == "Created" || name == "Modified") return g_variant_new_uint64(0);
    }
    if (iface == "org.freedesktop.Secret.Item") {
        auto it = items.find(path);
        if (it == items.end()) return nullptr;
        if (name == "Locked") return g_variant_new_boolean(FALSE);
        if (name == "Attributes") return attributes_variant(it->second.attributes);
        if (name == "Label") return g_variant_new_string(it->second.label.c_str());
        if (name == "Created" || name == "Modified") return g_variant_new_uint64(0);
    }
    return nullptr;
}

GVariant* all_properties(const std::string& path, const std::string& iface) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
    if (GDBusInterfaceInfo* i = interface(iface.c_str())) {
        // `properties` is null for an interface that declares none, such as Session. A property
        // declared in the XML but not handled in `property` is silently missing from the result.
        for (GDBusPropertyInfo** p = i->properties; p && *p; ++p) {
            if (GVariant* v = property(path, iface, (*p)->name)) g_variant_builder_add(&b, "{sv}", (*p)->name, v);
        }
    }
    return g_variant_builder_end(&b);
}

// Works out the answer at once; sends it after the delay.
void answer(GDBusMethodInvocation* invocation, const std::string& path, const std::string& iface,
            const std::string& method, GVariant* params) {
    // Called from answer_due, so `items` is read and changed when the reply goes, not when the
    // call came in. Each path below must reply exactly once, because a reply uses up the
    // invocation. For property calls `iface` is the Properties interface itself; the one asked
    // about is the first argument, read into `of`.
    if (iface == "org.freedesktop.DBus.Properties") {
        const char* of = nullptr;
        const char* name = nullptr;
        if (method == "GetAll") {
            g_variant_get(params, "(&s)", &of);
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a{sv})", all_properties(path, of)));
        } else if (method == "Get") {
            g_variant_get(params, "(&s&s)", &of, &name);
            GVariant* v = property(path, of, name);
            if (!v) {
                g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownProperty", name);
            } else {
                g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", v));
            }
        } else {
            g_dbus_method_invocation_return_value(invocation, nullptr);  // Set: accepted, ignored
        }
        return;
    }
    if (method == "OpenSession") {
        const char* algorithm = nullptr;
        g_variant_get_child(params, 0, "&s", &algorithm);
        if (std::string(algorithm) != "plain") {  // the client then asks for a plain session
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NotSupported", algorithm);
            return;
        }
        // Sessions are not remembered. The object is exported so that `Close` has somewhere to
        // arrive, and later calls merely get the session path they name echoed in the secret.
        std::string session = std::string(kRoot) + "/session/s" + std::to_string(next_id++);
        export_object(session, "org.freedesktop.Secret.Session");
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("(vo)", g_variant_new_string(""), session.c_str()));
    } else if (method == "SearchItems" && iface == "org.freedesktop.Secret.Service") {
        // Both interfaces have a SearchItems, with different replies. The service returns unlocked
        // and locked items, the second list being empty because nothing here is locked; the
        // collection's version, in the next branch, returns one list.
        GVariant* wanted = g_variant_get_child_value(params, 0);
        auto found = matching(read_attributes(wanted));
        g_variant_unref(wanted);
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("(@ao@ao)", paths_variant(found), paths_variant({})));
    } else if (method == "SearchItems") {
        GVariant* wanted = g_variant_get_child_value(params, 0);
        auto found = matching(read_attributes(wanted));
        g_variant_unref(wanted);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ao)", paths_variant(found)));
    } else if (method == "Unlock" || method == "Lock") {
        // Reports every object asked for as done and changes nothing: `Locked` stays false even
        // after a Lock. The path "/" stands for "no prompt needed" in the Secret Service protocol,
        // here and in the replies below.
        GVariant* objects = g_variant_get_child_value(params, 0);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(@aoo)", objects, "/"));
    } else if (method == "GetSecrets") {
        GVariant* wanted = g_variant_get_child_value(params, 0);
        const char* session = nullptr;
        g_variant_get_child(params, 1, "&o", &session);
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("a{o(oayays)}"));
        GVariantIter iter;
        const char* p = nullptr;
        g_variant_iter_init(&iter, wanted);
        // Paths without an item are left out of the result; they do not make the call fail.
        while (g_variant_iter_next(&iter, "&o", &p)) {
            if (auto it = items.find(p); it != items.end())
                g_variant_builder_add(&b, "{o@(oayays)}", p, secret_variant(session, it->second));
        }
        g_variant_unref(wanted);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a{o(oayays)})", g_variant_builder_end(&b)));
    } else if (method == "ReadAlias") {
        // Every alias name leads to the one collection, and SetAlias below stores nothing.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kCollection));
    } else if (method == "SetAlias") {
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (method == "CreateCollection") {
        // Nothing is created: the caller gets the existing collection, whatever properties it
        // asked for.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(oo)", kCollection, "/"));
    } else if (method == "CreateItem") {
        GVariant* props = g_variant_get_child_value(params, 0);
        GVariant* secret = g_variant_get_child_value(params, 1);
        gboolean replace = FALSE;
        g_variant_get_child(params, 2, "b", &replace);
        Item item;
        // The properties are keyed by their full interface name. If attributes or label are
        // absent, or have another type, the item keeps them empty.
        if (GVariant* a = g_variant_lookup_value(props, "org.freedesktop.Secret.Item.Attributes", G_VARIANT_TYPE("a{ss}"))) {
            item.attributes = read_attributes(a);
            g_variant_unref(a);
        }
        if (GVariant* l = g_variant_lookup_value(props, "org.freedesktop.Secret.Item.Label", G_VARIANT_TYPE_STRING)) {
            item.label = g_variant_get_string(l, nullptr);
            g_variant_unref(l);
        }
        // Child 2 of (oayays) is the value and child 3 the content type; session and parameters
        // are not looked at. The byte pointer belongs to `value`, so the bytes are copied before
        // the unref.
        GVariant* value = g_variant_get_child_value(secret, 2);
        gsize n = 0;
        const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(value, &n, 1));
        item.secret.assign(bytes, n);
        g_variant_unref(value);
        const char* type = nullptr;
        g_variant_get_child(secret, 3, "&s", &type);
        item.content_type = type;
        g_variant_unref(secret);
        g_variant_unref(props);
        std::string item_path;
        // Replacing needs equal attribute sets, unlike the subset test in `matching`: a new {a=1}
        // does not replace {a=1, b=2}. If several items are equal, the last one in path order is
        // replaced.
        if (replace) {
            for (const auto& [p, existing] : items)
                if (existing.attributes == item.attributes) item_path = p;
        }
        if (item_path.empty()) {
            item_path = std::string(kCollection) + "/i" + std::to_string(next_id++);
            export_object(item_path, "org.freedesktop.Secret.Item", &item.registration);
        } else {
            // The object is already on the bus under this path, so it is not exported again. Its
            // id has to move to the new item: without it, registration would be 0 and a later
            // Delete could not take the object off the bus.
            item.registration = items[item_path].registration;
        }
        items[item_path] = std::move(item);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(oo)", item_path.c_str(), "/"));
    } else if (method == "Delete" && iface == "org.freedesktop.Secret.Item") {
        // Unregistered before the erase, because the id lives in the entry. An item that is
        // already gone still gets a normal reply.
        if (auto it = items.find(path); it != items.end()) {
            g_dbus_connection_unregister_object(bus, it->second.registration);
            items.erase(it);
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", "/"));
    } else if (method == "GetSecret") {
        const char* session = nullptr;
        g_variant_get_child(params, 0, "&o", &session);
        auto it = items.find(path);
        // Possible even though the object was exported when the call arrived: with a Delete ahead
        // in the queue, the item is gone by the time this call is answered.
        if (it == items.end()) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.Secret.Error.NoSuchObject", path.c_str());
        } else {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(@(oayays))", secret_variant(session, it->second)));
        }
    } else if (method == "Close") {
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NotSupported", method.c_str());
    }
}

// The strings are copies and `params` is a reference of its own, because what GDBus passes to
// on_call is only lent for that call. answer_due drops the reference after the answer.
struct Pending {
    GDBusMethodInvocation* invocation;
    std::string path, iface, method;
    GVariant* params;
    gint64 due_us;  // monotonic time of the answer
};

// Calls not answered yet, in the order they came: each is answered at its
// due time, never before one that came earlier.
std::deque<Pending> queue;

void schedule_head();

gboolean answer_due(gpointer) {
    // Read once: a call that becomes due while this loop runs is left to the next timer.
    const gint64 now = g_get_monotonic_time();
    while (!queue.empty() && queue.front().due_us <= now) {
        Pending p = std::move(queue.front());
        queue.pop_front();
        answer(p.invocation, p.path, p.iface, p.method, p.params);
        g_variant_unref(p.params);
    }
    // Each timer is good for one run. The next wait depends on the new head of the queue, so a
    // fresh timer is set instead of repeating this one.
    schedule_head();
    return G_SOURCE_REMOVE;
}

void schedule_head() {
    if (queue.empty()) return;
    // The due time may already have passed; a negative wait cast to guint would become a huge one.
    const gint64 wait_us = std::max<gint64>(0, queue.front().due_us - g_get_monotonic_time());
    // Rounded up to whole milliseconds: 1500 us gives (1500 + 999) / 1000 = 2 ms. Rounded down,
    // the timer could fire before the head is due and would only have to be set again.
    g_timeout_add(static_cast<guint>((wait_us + 999) / 1000), answer_due, nullptr);
}

void on_call(GDBusConnection*, const char*, const char* path, const char* iface, const char* method, GVariant* params,
             GDBusMethodInvocation* invocation, gpointer) {
    // Logged on arrival, so the log shows when calls came in and not when they were answered.
    if (std::getenv("KELO_SLOW_SECRET_SERVICE_LOG")) std::fprintf(stderr, "call %s %s.%s\n", path, iface, method);
    const std::string name = method;
    const bool waits = !only_writes_wait || name == "CreateItem" || name == "SetSecret" || name == "Delete";
    // Widened before multiplying: in 32 bits, delays above 4294967 ms would overflow as
    // microseconds.
    gint64 due = g_get_monotonic_time() + (waits ? gint64(delay_ms) * 1000 : 0);
    // Keeps due times from decreasing along the queue, which lets answer_due look only at the
    // head. With "writes" and a delay of 200 ms, a CreateItem at 0 ms is due at 200; a search at
    // 50 ms would be due at once but is moved to 200, and so finds the new item.
    if (!queue.empty()) due = std::max(due, queue.back().due_us);
    queue.push_back({invocation, path, iface, method, g_variant_ref(params), due});
    // A timer is pending whenever the queue holds something. Only the first call into an empty
    // queue sets one; later calls are reached through schedule_head in answer_due.
    if (queue.size() == 1) schedule_head();
}

const GDBusInterfaceVTable* vtable() {
    // No property functions: property calls come to on_call too, and wait.
    static const GDBusInterfaceVTable v{on_call, nullptr, nullptr, {}};
    return &v;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3 || (argc == 3 && std::string(argv[2]) != "writes")) {
        std::fprintf(stderr, "usage: kelo_slow_secret_service <delay in ms> [writes]\n");
        return 2;
    }
    // Text that is not a number gives 0, that is, no delay.
    delay_ms = static_cast<guint>(std::strtoul(argv[1], nullptr, 10));
    only_writes_wait = argc == 3;
    GError* error = nullptr;
    info = g_dbus_node_info_new_for_xml(kXml, &error);
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!info || !bus) {
        std::fprintf(stderr, "kelo_slow_secret_service: %s\n", error ? error->message : "no bus");
        return 1;
    }
    // Exported before the name is requested, so a client that sees the name finds the objects
    // there. The alias is registered as a second object with the collection's interface.
    export_object(kRoot, "org.freedesktop.Secret.Service");
    export_object(kCollection, "org.freedesktop.Secret.Collection");
    export_object(kAlias, "org.freedesktop.Secret.Collection");
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // Without queueing, a name that already has an owner leads straight to the second callback,
    // which ends the loop. "ready" is then never printed, and a parent waiting for that line reads
    // end of file instead.
    g_bus_own_name_on_connection(
        bus, "org.freedesktop.secrets", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
        [](GDBusConnection*, const char*, gpointer) {
            std::printf("ready\n");
            // Standard output is usually a pipe here and so fully buffered. Without the flush the
            // parent would wait for a line that stays in the buffer.
            std::fflush(stdout);
        },
        [](GDBusConnection*, const char* name, gpointer l) {
            std::fprintf(stderr, "kelo_slow_secret_service: could not own %s\n", name);
            g_main_loop_quit(static_cast<GMainLoop*>(l));
        },
        loop, nullptr);
    // Ends with its standard input, so it never outlives the test that started it.
    GIOChannel* in = g_io_channel_unix_new(0);
    g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), [](GIOChannel* c, GIOCondition, gpointer l) -> gboolean {
        char buf[256];
        gsize n = 0;
        // Input is read only to be thrown away, since unread bytes would wake the watch again and
        // again. Only end of file or an error stops the loop.
        GIOStatus s = g_io_channel_read_chars(c, buf, sizeof buf, &n, nullptr);
        if (s == G_IO_STATUS_EOF || s == G_IO_STATUS_ERROR) {
            g_main_loop_quit(static_cast<GMainLoop*>(l));
            return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
    }, loop);
    // Calls, timers and the end of input are all handled from inside this loop.
    g_main_loop_run(loop);
    return 0;
}
