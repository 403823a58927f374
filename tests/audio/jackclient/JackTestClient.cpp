// Another program on the JACK server, for tests: it labels ports, or offers
// physical ports as a device does, with nothing of ours but this file.
//   jack-test-client set PORT LABEL     sets PORT's pretty-name
//   jack-test-client remove PORT        removes it
//   jack-test-client device NAME C P [reverse]
//       registers C capture and P playback ports (in reverse order with
//       "reverse"), prints "ready" and keeps them until standard input closes
//   jack-test-client watch PORT
//       prints "ready", then a line "changed" for every change of PORT's
//       metadata, until standard input closes
// The server is $JACK_DEFAULT_SERVER. Exit status 0 on success.
#include <jack/jack.h>
#include <jack/metadata.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

jack_client_t* open(const char* name) {
    const char* server = std::getenv("JACK_DEFAULT_SERVER");
    jack_status_t status{};
    return jack_client_open(name, JackOptions(JackNoStartServer | JackServerName), &status,
                            server ? server : "default");
}

int label(const char* port, const char* text) {
    jack_client_t* client = open("labeller");
    if (!client)
        return 10;
    // Activated, and deactivated before closing: PipeWire's libjack can lose
    // a write of a client that closes at once.
    jack_activate(client);
    jack_port_t* p = jack_port_by_name(client, port);
    int status = 11;
    if (p) {
        const jack_uuid_t uuid = jack_port_uuid(p);
        status = text ? jack_set_property(client, uuid, JACK_METADATA_PRETTY_NAME, text, nullptr)
                      : jack_remove_property(client, uuid, JACK_METADATA_PRETTY_NAME);
    }
    usleep(100 * 1000);
    jack_deactivate(client);
    jack_client_close(client);
    return status == 0 ? 0 : 12;
}

int stayUntilInputCloses(jack_client_t* client) {
    if (jack_activate(client) != 0)
        return 11;
    std::puts("ready");
    std::fflush(stdout);
    char buffer[64];
    while (read(0, buffer, sizeof buffer) > 0) {
    }
    jack_client_close(client);
    return 0;
}

int device(const char* name, int captures, int playbacks, bool reverse) {
    jack_client_t* client = open(name);
    if (!client)
        return 10;
    auto add = [&](const char* stem, int i, unsigned long flags) {
        const std::string port = stem + std::to_string(i);
        jack_port_register(client, port.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                           flags | JackPortIsPhysical | JackPortIsTerminal, 0);
    };
    for (int n = 1; n <= captures; ++n)
        add("capture_", reverse ? captures + 1 - n : n, JackPortIsOutput);
    for (int n = 1; n <= playbacks; ++n)
        add("playback_", reverse ? playbacks + 1 - n : n, JackPortIsInput);
    return stayUntilInputCloses(client);
}

jack_uuid_t watched = 0;

void onProperty(jack_uuid_t subject, const char*, jack_property_change_t, void*) {
    if (subject == watched) {
        // Only async-signal-safe calls: this runs on libjack's thread.
        const char line[] = "changed\n";
        [[maybe_unused]] const ssize_t n = write(1, line, sizeof line - 1);
    }
}

int watch(const char* port) {
    jack_client_t* client = open("watcher");
    if (!client)
        return 10;
    jack_port_t* p = jack_port_by_name(client, port);
    if (!p)
        return 11;
    watched = jack_port_uuid(p);
    jack_set_property_change_callback(client, onProperty, nullptr);
    return stayUntilInputCloses(client);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && !std::strcmp(argv[1], "set"))
        return label(argv[2], argv[3]);
    if (argc == 3 && !std::strcmp(argv[1], "remove"))
        return label(argv[2], nullptr);
    if ((argc == 5 || argc == 6) && !std::strcmp(argv[1], "device"))
        return device(argv[2], std::atoi(argv[3]), std::atoi(argv[4]),
                      argc == 6 && !std::strcmp(argv[5], "reverse"));
    if (argc == 3 && !std::strcmp(argv[1], "watch"))
        return watch(argv[2]);
    std::fputs(
        "usage: jack-test-client set PORT LABEL | remove PORT | device NAME C P [reverse] | watch PORT\n",
        stderr);
    return 2;
}
