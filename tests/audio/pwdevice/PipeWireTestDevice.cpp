// A sound card on a PipeWire server, for tests: a device object with audio
// nodes, as WirePlumber's ALSA monitor makes for a card, with nothing of ours
// but this file. The device and its nodes live as long as this process: its
// end is the card's unplugging.
//   pipewire-test-device DEVICE-NAME DESCRIPTION [option...]
//     --prop KEY=VALUE          a device property (device.bus=usb, device.api=alsa, ...)
//     --source NODE-NAME:N      a capture node of N channels (AUX0...)
//     --sink NODE-NAME:N        a playback node of N channels, with monitor ports
//     --node-prop KEY=VALUE     a property of every node made after it
// It prints "ready DEVICE-ID" once the nodes are made, then reads lines from
// standard input until it closes:
//     describe TEXT             the device's description becomes TEXT
// The server is the one libpipewire finds ($PIPEWIRE_REMOTE ...). Exit status 0 on success.
#include <pipewire/pipewire.h>
#include <spa/monitor/device.h>
#include <spa/monitor/utils.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

// libpipewire's and SPA's macros expand to C-style casts.
#pragma GCC diagnostic ignored "-Wold-style-cast"

namespace {

// A device object that lives inside this process and is handed to the server by pw_core_export.
// The props map is the only store of what the card says about itself: to change a property, change
// the map, then call emitInfo().
struct FakeDevice {
    spa_device iface{};
    spa_hook_list hooks{};
    std::map<std::string, std::string> props;

    // Sends the whole map, not just what changed. The items only borrow the map's strings, and
    // dict and info are on the stack, so a listener must use or copy them before its callback
    // returns.
    void emitInfo() {
        std::vector<spa_dict_item> items;
        for (const auto& [k, v] : props)
            items.push_back(SPA_DICT_ITEM_INIT(k.c_str(), v.c_str()));
        const spa_dict dict = SPA_DICT_INIT(items.data(), static_cast<std::uint32_t>(items.size()));
        spa_device_info info = SPA_DEVICE_INFO_INIT();
        // Marks the properties as the part of info that is filled in; without this bit a listener
        // has no cause to read props.
        info.change_mask = SPA_DEVICE_CHANGE_MASK_PROPS;
        info.props = &dict;
        spa_device_emit_info(&hooks, &info);
    }
};

// A new listener must learn the present state at once. Isolating the list leaves it alone on the
// hooks while emitInfo() runs, so earlier listeners are not told again; the join then puts them
// back.
int addListener(void* object, spa_hook* listener, const spa_device_events* events, void* data) {
    auto* self = static_cast<FakeDevice*>(object);
    spa_hook_list save;
    spa_hook_list_isolate(&self->hooks, &save, listener, events, data);
    self->emitInfo();
    spa_hook_list_join(&self->hooks, &save);
    return 0;
}

// Nothing here is done later, so the result for seq goes out before the call returns.
int sync(void* object, int seq) {
    spa_device_emit_result(&static_cast<FakeDevice*>(object)->hooks, seq, 0, 0, nullptr);
    return 0;
}

// Success without any result: the device has no parameters to list.
int enumParams(void*, int, std::uint32_t, std::uint32_t, std::uint32_t, const spa_pod*) {
    return 0;
}

int setParam(void*, std::uint32_t, std::uint32_t, const spa_pod*) {
    return -ENOTSUP;
}

// What the core's callbacks share with roundtrip(). doneSeq starts at a value no sync has
// answered, and failed is never reset, so every roundtrip after a core error returns false.
struct Session {
    pw_main_loop* loop = nullptr;
    pw_core* core = nullptr;
    int doneSeq = -1;
    bool failed = false;
};

void onDone(void* data, std::uint32_t id, int seq) {
    auto* s = static_cast<Session*>(data);
    if (id == PW_ID_CORE) {
        s->doneSeq = seq;
        pw_main_loop_quit(s->loop);
    }
}

// An error on the core ends the waiting loop, or roundtrip() would wait for an answer that never
// comes. An error on another object is only printed.
void onError(void* data, std::uint32_t id, int, int res, const char* message) {
    std::fprintf(stderr, "error on %u: %s (%d)\n", id, message, res);
    auto* s = static_cast<Session*>(data);
    if (id == PW_ID_CORE) {
        s->failed = true;
        pw_main_loop_quit(s->loop);
    }
}

// Returns once the server has handled everything sent before the sync. The loop compares numbers
// because a run may be ended by the answer to another sync; then it runs again.
bool roundtrip(Session& s) {
    const int seq = pw_core_sync(s.core, PW_ID_CORE, 0);
    while (s.doneSeq != seq && !s.failed)
        pw_main_loop_run(s.loop);
    return !s.failed;
}

struct NodeSpec {
    bool source = true;
    std::string name;
    int channels = 0;
    std::map<std::string, std::string> extra;
};

// The caller owns the result and frees it. The positions follow the channel count: 3 gives "[ AUX0
// AUX1 AUX2 ]".
pw_properties* nodeProps(const NodeSpec& n, const std::string& description, std::uint32_t deviceID) {
    std::string positions = "[";
    for (int i = 0; i < n.channels; ++i)
        positions += " AUX" + std::to_string(i);
    positions += " ]";
    // The list must end with nullptr. The description's temporary string lives until the call is
    // over, and pw_properties_new() takes copies.
    pw_properties* p =
        pw_properties_new("factory.name", "support.null-audio-sink", "node.name", n.name.c_str(),
                          "node.description", (description + (n.source ? " Input" : " Output")).c_str(),
                          "media.class", n.source ? "Audio/Source/Virtual" : "Audio/Sink", "audio.position",
                          positions.c_str(), "adapter.auto-port-config",
                          "{ mode = dsp monitor = true control = false position = preserve }", nullptr);
    pw_properties_setf(p, "audio.channels", "%d", n.channels);
    // Ties the node to its card, which is why nodes can be made only after the device has its id.
    pw_properties_setf(p, "device.id", "%u", deviceID);
    // Set last, so a --node-prop replaces a value from above with the same key.
    for (const auto& [k, v] : n.extra)
        pw_properties_set(p, k.c_str(), v.c_str());
    return p;
}

// Cuts at the last separator, so a node name may itself hold colons: "a:b:2" gives "a:b" and "2".
// Without a separator a and b stay as they were.
bool splitPair(const char* arg, char sep, std::string& a, std::string& b) {
    const char* at = std::strrchr(arg, sep);
    if (!at)
        return false;
    a.assign(arg, at);
    b.assign(at + 1);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s DEVICE-NAME DESCRIPTION [option...]\n", argv[0]);
        return 2;
    }
    FakeDevice device;
    device.props["device.name"] = argv[1];
    device.props["device.description"] = argv[2];
    device.props["media.class"] = "Audio/Device";
    std::vector<NodeSpec> nodes;
    // Copied into each NodeSpec as it is added, so a --node-prop reaches the nodes after it on the
    // command line and not those before.
    std::map<std::string, std::string> nodeExtra;
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        std::string a, b;
        if (option == "--prop" && splitPair(argv[i + 1], '=', a, b))
            device.props[a] = b;
        else if (option == "--node-prop" && splitPair(argv[i + 1], '=', a, b))
            nodeExtra[a] = b;
        else if ((option == "--source" || option == "--sink") && splitPair(argv[i + 1], ':', a, b))
            nodes.push_back({option == "--source", a, std::stoi(b), nodeExtra});
        else {
            std::fprintf(stderr, "bad option %s %s\n", argv[i], argv[i + 1]);
            return 2;
        }
    }

    pw_init(&argc, &argv);
    Session s;
    s.loop = pw_main_loop_new(nullptr);
    pw_context* context = pw_context_new(pw_main_loop_get_loop(s.loop), nullptr, 0);
    s.core = pw_context_connect(context, nullptr, 0);
    if (!s.core) {
        std::fprintf(stderr, "no PipeWire server\n");
        return 10;
    }
    spa_hook coreListener{};
    // Static, because the listener keeps a pointer to this table; the events not set here stay
    // null and are skipped.
    static const pw_core_events coreEvents = [] {
        pw_core_events e{};
        e.version = PW_VERSION_CORE_EVENTS;
        e.done = onDone;
        e.error = onError;
        return e;
    }();
    pw_core_add_listener(s.core, &coreListener, &coreEvents, &s);

    static const spa_device_methods methods = [] {
        spa_device_methods m{};
        m.version = SPA_VERSION_DEVICE_METHODS;
        m.add_listener = addListener;
        m.sync = sync;
        m.enum_params = enumParams;
        m.set_param = setParam;
        return m;
    }();
    device.iface.iface = SPA_INTERFACE_INIT(SPA_TYPE_INTERFACE_Device, SPA_VERSION_DEVICE, &methods, &device);
    // Must come before the export, through which listeners are added to this list.
    spa_hook_list_init(&device.hooks);
    auto* exported =
        static_cast<pw_proxy*>(pw_core_export(s.core, SPA_TYPE_INTERFACE_Device, nullptr, &device.iface, 0));
    // The id read next exists only once the server has bound the exported device, so its answers
    // must be in first.
    if (!exported || !roundtrip(s) || !roundtrip(s))
        return 11;
    const std::uint32_t deviceID = pw_proxy_get_bound_id(exported);

    std::vector<pw_proxy*> made;
    for (const NodeSpec& n : nodes) {
        pw_properties* p = nodeProps(n, argv[2], deviceID);
        made.push_back(static_cast<pw_proxy*>(
            pw_core_create_object(s.core, "adapter", PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, &p->dict, 0)));
        // The properties went out with the request, so each set can be freed at once.
        pw_properties_free(p);
    }
    if (!roundtrip(s) || !roundtrip(s))
        return 12;
    std::printf("ready %u\n", deviceID);
    // Standard output is buffered when it is a pipe; unflushed, the line would not reach a test
    // waiting for it.
    std::fflush(stdout);

    std::string line;
    char c = 0;
    while (read(0, &c, 1) == 1) {
        if (c != '\n') {
            line += c;
            continue;
        }
        // "describe " is 9 characters, so "describe Desk" leaves "Desk". Other lines are dropped.
        if (line.rfind("describe ", 0) == 0) {
            device.props["device.description"] = line.substr(9);
            device.emitInfo();
            // The loop runs only inside roundtrip(), so this carries the change to the server
            // before "described" is printed.
            roundtrip(s);
            std::puts("described");
            std::fflush(stdout);
        }
        line.clear();
    }
    for (pw_proxy* p : made)
        if (p)
            pw_proxy_destroy(p);
    pw_proxy_destroy(exported);
    // Lets the server handle the removals while the connection is still open. After it things go
    // in reverse order of making: listener, core, context, loop.
    roundtrip(s);
    spa_hook_remove(&coreListener);
    pw_core_disconnect(s.core);
    pw_context_destroy(context);
    pw_main_loop_destroy(s.loop);
    pw_deinit();
    return 0;
}
